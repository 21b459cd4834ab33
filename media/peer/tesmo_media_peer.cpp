// tesmo-media-peer: the far party of a call's media, for tests. It answers (or makes) an SDP
// offer, plays a sine tone, and reports what it hears. Signalling (a SIP far party, a test) drives
// it with one JSON object per line on stdin; it answers with one JSON object per line on stdout.
//
//   usage: tesmo-media-peer [--tone HZ] [--volume 0..1] [--codecs opus,pcmu] [--ice-address IP]...
//
// Commands                                      Replies / events
//   {"cmd":"offer"}                              {"event":"local-description","type":"offer","sdp":...}
//   {"cmd":"answer","sdp":OFFER}                 {"event":"local-description","type":"answer","sdp":...}
//   {"cmd":"remote-answer","sdp":ANSWER}         {"event":"remote-applied"}
//   {"cmd":"hold","on":true|false}               (a new offer, as for "offer")
//   {"cmd":"mute","on":true|false}               {"event":"ok"}
//   {"cmd":"dtmf","tones":"123#"}                {"event":"ok"} or {"event":"error",...}
//   {"cmd":"stats"}                              {"event":"stats","framesSent":..,"framesReceived":..,
//                                                 "receivedLevelDb":..,"firstAudioMs":..,"direction":..}
//   {"cmd":"quit"}                               (exits)
// Unasked events: {"event":"dtmf","digit":"5"}, {"event":"first-audio","ms":N},
// {"event":"direction","value":"sendonly"}, {"event":"failed","reason":...}, {"event":"state","value":...}.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QSocketNotifier>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "media/media_engine.h"
#include "media/media_session.h"

using namespace tesmo::media;

namespace {

// Compact JSON escapes line breaks inside strings, so a multi-line SDP still travels as one output
// line and the newline added here is the only one. The flush is needed because stdout to a pipe is
// block-buffered: without it the driving process could wait for a reply still held in this
// process.
void emitLine(const QJsonObject& o) {
  const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  std::fwrite(line.constData(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// JSON has no infinity or NaN, and the measured levels start at minus infinity, so such values are
// replaced before they enter an object.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// Sets up the engine, the options and the session, then leaves everything to the event loop: stdin
// lines become calls on the session, and its signals become stdout lines. Exit status is 1 when
// the engine does not start, 2 when no codec is usable, and 0 after a quit command or the end of
// stdin.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Far party of a call's media, driven by JSON lines on stdin"));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("tone"), QStringLiteral("Frequency of the tone played"), QStringLiteral("hz"), QStringLiteral("440")});
  parser.addOption({QStringLiteral("volume"), QStringLiteral("Amplitude of the tone (0..1)"), QStringLiteral("v"), QStringLiteral("0.5")});
  parser.addOption({QStringLiteral("codecs"), QStringLiteral("Codecs accepted, in order"), QStringLiteral("list"), QStringLiteral("opus,pcmu")});
  parser.addOption({QStringLiteral("ice-address"), QStringLiteral("Gather ICE candidates only on this address"), QStringLiteral("ip")});
  // Ends the process itself for --help or an unknown option, so such a run prints plain text and
  // no JSON event.
  parser.process(app);

  QString error;
  if (!MediaEngine::initialize(&error)) {
    emitLine({{QStringLiteral("event"), QStringLiteral("failed")}, {QStringLiteral("reason"), error}});
    return 1;
  }

  MediaSessionOptions options;
  options.source = MediaSessionOptions::Source::tone;
  options.sink = MediaSessionOptions::Sink::discard;
  options.toneFrequency = parser.value(QStringLiteral("tone")).toDouble();
  options.toneVolume = parser.value(QStringLiteral("volume")).toDouble();
  options.iceAddresses = parser.values(QStringLiteral("ice-address"));
  // The options start out with both codecs, so the list is emptied first; otherwise --codecs could
  // add entries but never restrict or reorder them.
  options.codecs.clear();
  // Order is kept as preference and unknown names are skipped: "PCMU, foo,opus" gives pcmu, then
  // opus. Only a list with no known name at all is refused below.
  for (const QString& c : parser.value(QStringLiteral("codecs")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    if (c.trimmed().compare(QLatin1String("opus"), Qt::CaseInsensitive) == 0) options.codecs << AudioCodec::opus;
    else if (c.trimmed().compare(QLatin1String("pcmu"), Qt::CaseInsensitive) == 0) options.codecs << AudioCodec::pcmu;
  }
  if (options.codecs.isEmpty()) {
    emitLine({{QStringLiteral("event"), QStringLiteral("failed")}, {QStringLiteral("reason"), QStringLiteral("no known codec in --codecs")}});
    return 2;
  }

  // Lives on the stack after the application object, so it is destroyed before it. Its signals are
  // connected before stdin is watched, so no command can cause an event that goes unreported.
  MediaSession session(options);
  QObject::connect(&session, &MediaSession::localDescriptionReady, [](SdpType type, const QString& sdp) {
    emitLine({{QStringLiteral("event"), QStringLiteral("local-description")},
              {QStringLiteral("type"), type == SdpType::offer ? QStringLiteral("offer") : QStringLiteral("answer")},
              {QStringLiteral("sdp"), sdp}});
  });
  QObject::connect(&session, &MediaSession::remoteDescriptionApplied,
                   [] { emitLine({{QStringLiteral("event"), QStringLiteral("remote-applied")}}); });
  QObject::connect(&session, &MediaSession::negotiationFailed, [](const QString& reason) {
    emitLine({{QStringLiteral("event"), QStringLiteral("failed")}, {QStringLiteral("reason"), reason}});
  });
  QObject::connect(&session, &MediaSession::dtmfReceived, [](QChar digit) {
    emitLine({{QStringLiteral("event"), QStringLiteral("dtmf")}, {QStringLiteral("digit"), QString(digit)}});
  });
  QObject::connect(&session, &MediaSession::firstAudioReceived, [](qint64 ms) {
    emitLine({{QStringLiteral("event"), QStringLiteral("first-audio")}, {QStringLiteral("ms"), ms}});
  });
  QObject::connect(&session, &MediaSession::directionChanged, [](MediaDirection d) {
    emitLine({{QStringLiteral("event"), QStringLiteral("direction")}, {QStringLiteral("value"), directionName(d)}});
  });
  QObject::connect(&session, &MediaSession::stateChanged, [](MediaSession::State s) {
    // The text sent is the enumerator's own name, taken from the Q_ENUM data. Renaming a State
    // value therefore changes what the driving process reads.
    emitLine({{QStringLiteral("event"), QStringLiteral("state")},
              {QStringLiteral("value"), QString::fromLatin1(QMetaEnum::fromType<MediaSession::State>().valueToKey(int(s)))}});
  });

  // Runs one command. Offer, answer, remote-answer and hold print nothing here: their outcome
  // comes later through the session's signals, as a description, remote-applied or failed event.
  // The other commands, except quit, are answered before this returns.
  auto handle = [&](const QJsonObject& o) {
    const QString cmd = o.value(QStringLiteral("cmd")).toString();
    if (cmd == QLatin1String("offer")) {
      session.createOffer();
    } else if (cmd == QLatin1String("answer")) {
      session.acceptOffer(o.value(QStringLiteral("sdp")).toString());
    } else if (cmd == QLatin1String("remote-answer")) {
      session.acceptAnswer(o.value(QStringLiteral("sdp")).toString());
    } else if (cmd == QLatin1String("hold")) {
      // A missing or non-boolean "on" counts as true, so {"cmd":"hold"} alone holds; releasing
      // needs an explicit false. Mute below reads it the same way.
      session.setHold(o.value(QStringLiteral("on")).toBool(true));
    } else if (cmd == QLatin1String("mute")) {
      session.setMuted(o.value(QStringLiteral("on")).toBool(true));
      emitLine({{QStringLiteral("event"), QStringLiteral("ok")}});
    } else if (cmd == QLatin1String("dtmf")) {
      // True means the tones were queued, so "ok" can be printed before they have gone out.
      if (session.sendDtmf(o.value(QStringLiteral("tones")).toString())) {
        emitLine({{QStringLiteral("event"), QStringLiteral("ok")}});
      } else {
        emitLine({{QStringLiteral("event"), QStringLiteral("error")},
                  {QStringLiteral("reason"), QStringLiteral("not keypad tones, or telephone events not negotiated")}});
      }
    } else if (cmd == QLatin1String("stats")) {
      const MediaStats s = session.stats();
      // Counters are cast to double, the number type of JSON values here, which is exact up to
      // 2^53. A level that is still minus infinity is reported as -200, firstAudioMs stays -1
      // until audio is heard, and codec is an empty string while none is negotiated.
      emitLine({{QStringLiteral("event"), QStringLiteral("stats")},
                {QStringLiteral("framesSent"), double(s.framesSent)},
                {QStringLiteral("framesReceived"), double(s.framesReceived)},
                {QStringLiteral("dtmfPacketsSent"), double(s.dtmfPacketsSent)},
                {QStringLiteral("receivedLevelDb"), finiteOr(s.receivedLevelDb, -200.0)},
                {QStringLiteral("sentLevelDb"), finiteOr(s.sentLevelDb, -200.0)},
                {QStringLiteral("firstAudioMs"), double(s.firstAudioMs)},
                {QStringLiteral("direction"), directionName(session.direction())},
                {QStringLiteral("codec"), session.sendCodec() ? codecName(*session.sendCodec()) : QString()}});
    } else if (cmd == QLatin1String("quit")) {
      // Only asks the event loop to end. Control returns to the reading loop, so complete lines
      // already buffered behind this command are still handled.
      QCoreApplication::quit();
    } else {
      emitLine({{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("reason"), QStringLiteral("unknown command")}});
    }
  };

  // Bytes read but not yet ended by a newline; they are kept between activations because one read
  // need not match one command.
  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[65536];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // End of input stops the peer, so it does not outlive a driver that closes the pipe. The
    // notifier is disabled because a descriptor at end of file stays readable and would keep
    // firing.
    if (n <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    pending.append(buf, n);
    int nl;
    // Handles each complete line and leaves the rest for the next read. If one read ends in
    // {"cmd":"sta and the next brings ts"}, a newline and {"cmd, the stats command runs on the
    // second read and {"cmd stays pending.
    while ((nl = pending.indexOf('\n')) >= 0) {
      const QByteArray line = pending.left(nl).trimmed();
      // Removed before the line is parsed, so the continue statements below cannot meet the same
      // line again.
      pending.remove(0, nl + 1);
      if (line.isEmpty()) continue;
      QJsonParseError perr;
      const QJsonDocument doc = QJsonDocument::fromJson(line, &perr);
      // Covers both text that does not parse, which leaves a null document, and valid JSON of
      // another kind such as an array. The bad line costs one error event and reading goes on.
      if (!doc.isObject()) {
        emitLine({{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("reason"), QStringLiteral("not a JSON object")}});
        continue;
      }
      handle(doc.object());
    }
  });
  return app.exec();
}
