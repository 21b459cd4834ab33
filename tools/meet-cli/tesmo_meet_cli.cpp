// tesmo-meet-cli: joins a meeting's media room as a named participant with our LiveKit
// client, optionally publishes a test tone and a test picture, and prints what happens (state
// changes, participants, server data packets, what arrives of the others' media) until the
// time is up or the room ends.
//
//   TESMO_MEET_TOKEN=<room access token> tesmo-meet-cli --url wss://HOST:7880 [--name NAME]
//       [--tone] [--video] [--seconds N] [--until-media] [--prepare-media] [--play] [--ice-address ADDR]
//       [--relay] [--ca FILE]
//
// --play sends the others' audio through the program's playback (mixer, echo probe, output; the
// output a null sink) while measuring it, so that the process costs what the program's
// receiving costs (scripts/meet-receive-cpu).
//
// --until-media leaves as soon as audio and video from another participant arrived and prints
// the join's times first (for comparing join times, scripts/meet-join-time).
//
// --prepare-media makes the media's one-time start-up (GStreamer, the plug-ins, the DTLS
// certificate) before the join's clock starts, as the program has it once the meetings page
// has been shown or a first call or meeting has used media; without it the process joins cold.
//
// The token is read from the environment (or --token-file), never from the command line,
// where every user of the machine could read it. For the tenant simulator, a token comes from
// its control plane, or from tools/tenant-sim/livekit/mint-token.js.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <qcoro/qcorotask.h>

#include "media/media_engine.h"
#include "platform/tls.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"

using namespace tesmo::meet;

namespace {

void print(const QString& line) {
  QTextStream out(stdout);
  out << line << Qt::endl;
}

QString describe(const MeetRoomParticipant& p) {
  QStringList flags;
  if (p.isLocal) flags << QStringLiteral("local");
  if (p.mic) flags << QStringLiteral("mic");
  if (p.camera) flags << QStringLiteral("camera");
  if (p.speaking) flags << QStringLiteral("speaking");
  return QStringLiteral("%1 (%2)%3").arg(p.name, p.identity, flags.isEmpty() ? QString() : QStringLiteral(" [") + flags.join(QLatin1Char(' ')) + QLatin1Char(']'));
}

QCoro::Task<int> run(LiveKitMeetRoomSession& session, MeetRoomConnectOptions options, int seconds, bool untilMedia) {
  QElapsedTimer joining;
  joining.start();
  const auto result = co_await session.connectRoom(options);
  if (!result.ok()) {
    print(QStringLiteral("could not join: %1 (%2)").arg(result.errorText(), session.failure() ? session.failure()->cause : QString()));
    co_return 1;
  }
  const qint64 connectedMs = joining.elapsed();
  QTimer stats;
  QObject::connect(&stats, &QTimer::timeout, &session, [&session] {
    for (const LiveKitRemoteMediaStats& s : session.remoteMediaStats()) {
      print(QStringLiteral("media from %1: audio %2 buffers, level %3 dB; video %4 frames %5x%6; first audio after %7 ms")
                .arg(s.participantIdentity)
                .arg(s.audioBuffers)
                .arg(s.audioLevelDb, 0, 'f', 1)
                .arg(s.videoFrames)
                .arg(s.videoWidth)
                .arg(s.videoHeight)
                .arg(s.firstAudioMs));
    }
  });
  stats.start(2000);
  QEventLoop loop;
  QTimer end;
  end.setSingleShot(true);
  QObject::connect(&end, &QTimer::timeout, &loop, [&loop] { loop.exit(0); });
  if (seconds > 0) end.start(seconds * 1000);
  QObject::connect(&session, &MeetRoomSession::changed, &loop, [&session, &loop] {
    if (session.connectionState() == MeetConnectionState::disconnected) loop.exit(0);
  });
  // The session notes when media first arrives; looking every few milliseconds changes nothing
  // in those times.
  QTimer media;
  QObject::connect(&media, &QTimer::timeout, &loop, [&] {
    // Each received stream counts on its own: the earliest audio and the earliest video.
    qint64 audio = -1, video = -1;
    for (const LiveKitRemoteMediaStats& s : session.remoteMediaStats()) {
      if (s.firstAudioMs >= 0 && (audio < 0 || s.firstAudioMs < audio)) audio = s.firstAudioMs;
      if (s.firstVideoMs >= 0 && (video < 0 || s.firstVideoMs < video)) video = s.firstVideoMs;
    }
    if (audio < 0 || video < 0) return;
    print(QStringLiteral("join times: connected %1 ms, first audio %2 ms, first video %3 ms").arg(connectedMs).arg(audio).arg(video));
    loop.exit(0);
  });
  if (untilMedia) media.start(5);
  const int code = loop.exec();
  if (session.connectionState() != MeetConnectionState::disconnected) co_await session.disconnectRoom();
  co_await session.close();
  co_return code;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tesmo-meet-cli"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Joins a meeting's media room and prints what happens."));
  parser.addHelpOption();
  const QCommandLineOption url(QStringLiteral("url"), QStringLiteral("The media server (wss://host:port)."), QStringLiteral("url"));
  const QCommandLineOption tokenFile(QStringLiteral("token-file"), QStringLiteral("A file holding the room access token (else TESMO_MEET_TOKEN)."), QStringLiteral("file"));
  const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("The display name to publish."), QStringLiteral("name"));
  const QCommandLineOption tone(QStringLiteral("tone"), QStringLiteral("Publish a 440 Hz test tone as the microphone."));
  const QCommandLineOption video(QStringLiteral("video"), QStringLiteral("Publish a test picture as the camera."));
  const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Leave after this many seconds (0: stay)."), QStringLiteral("n"), QStringLiteral("30"));
  const QCommandLineOption untilMedia(QStringLiteral("until-media"),
                                      QStringLiteral("Leave once audio and video from another participant arrived, printing the join's times."));
  const QCommandLineOption play(QStringLiteral("play"),
                                QStringLiteral("Play the others' audio through the program's playback (to a null output) while measuring it."));
  const QCommandLineOption ice(QStringLiteral("ice-address"), QStringLiteral("Gather ICE candidates on this address only."), QStringLiteral("addr"));
  const QCommandLineOption relay(QStringLiteral("relay"), QStringLiteral("Only relayed ICE candidates (through the server's TURN)."));
  const QCommandLineOption ca(QStringLiteral("ca"), QStringLiteral("Trust this CA certificate file too."), QStringLiteral("file"));
  const QCommandLineOption prepareMedia(QStringLiteral("prepare-media"),
                                        QStringLiteral("Make the media's one-time start-up before the join's clock starts."));
  parser.addOptions({url, tokenFile, name, tone, video, seconds, untilMedia, prepareMedia, play, ice, relay, ca});
  parser.process(app);

  if (parser.isSet(ca) && platform::trustExtraCaFile(parser.value(ca)) <= 0) return 2;
  QString token = qEnvironmentVariable("TESMO_MEET_TOKEN");
  if (parser.isSet(tokenFile)) {
    QFile f(parser.value(tokenFile));
    if (!f.open(QIODevice::ReadOnly)) {
      print(QStringLiteral("cannot read %1").arg(parser.value(tokenFile)));
      return 2;
    }
    token = QString::fromUtf8(f.readAll()).trimmed();
  }
  if (!parser.isSet(url) || token.isEmpty()) {
    print(QStringLiteral("need --url and a token (TESMO_MEET_TOKEN or --token-file)"));
    return 2;
  }

  LiveKitMediaOptions media;
  if (parser.isSet(ice)) media.iceAddresses = {parser.value(ice)};
  media.relayOnly = parser.isSet(relay);
  media.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
  media.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
  media.measureRemoteMedia = true;
  media.measureThroughPlayback = parser.isSet(play);
  LiveKitMeetRoomSession session(media);

  QString lastState;
  QStringList lastPeople;
  QObject::connect(&session, &MeetRoomSession::changed, &session, [&] {
    const QString state = meetConnectionStateName(session.connectionState());
    if (state != lastState) {
      lastState = state;
      print(QStringLiteral("state: ") + state +
            (session.disconnectReason() ? QStringLiteral(" (") + meetDisconnectReasonName(*session.disconnectReason()) + QLatin1Char(')') : QString()));
    }
    QStringList people;
    for (const MeetRoomParticipant& p : session.participants()) people << describe(p);
    if (people != lastPeople) {
      lastPeople = people;
      print(QStringLiteral("participants: ") + people.join(QStringLiteral(", ")));
    }
  });
  QObject::connect(session.roomData(), &MeetRoomDataStream::received, &session, [](const MeetRoomDataEvent& e) {
    print(QStringLiteral("data on %1: %2").arg(e.topic, QString::fromUtf8(QJsonDocument(e.json).toJson(QJsonDocument::Compact))));
  });

  QObject::connect(&session, &LiveKitMeetRoomSession::participantData, &session,
                   [](const QString& identity, const QString& topic, const QByteArray& payload) {
                     print(QStringLiteral("data from %1 on %2: %3").arg(identity, topic, QString::fromUtf8(payload)));
                   });

  if (parser.isSet(prepareMedia)) tesmo::media::MediaEngine::waitPrepared(tesmo::media::MediaUse::meeting);

  MeetRoomConnectOptions options;
  options.credentials = MeetRoomCredentials{parser.value(url), token};
  options.microphone = parser.isSet(tone);
  options.camera = parser.isSet(video);
  if (parser.isSet(name)) options.displayName = parser.value(name);
  return QCoro::waitFor(run(session, options, parser.value(seconds).toInt(), parser.isSet(untilMedia)));
}
