// The LiveKit room session against the stand-in media server holding it to a real server's
// rules, with a real LiveKit client (@livekit/rtc-node) in the room: the simulcast layer each
// tile gets, paused and unsubscribed video, resuming (ICE restarted, state reported) or joining
// anew after every kind of loss with the user's mute state kept, a network cut, a refreshed
// token, relay-only ICE through the simulator's TURN server, the server's mute and unpublish,
// the self view and the track ids the background effects work on.
#include <QElapsedTimer>
#include <atomic>

#include "platform/local_video_tracks.h"

#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tests/meet/livekit_sim_fixture.h"
#include "tests/support/x_display.h"

namespace {

using namespace livekit_sim;
using tesmo::meet::livekit::LkTrackSource;

// coturn's relay ports (tools/tenant-sim/turn.env).
constexpr int kRelayPortLow = 50000;
constexpr int kRelayPortHigh = 50999;

class LiveKitServerRulesTest : public LiveKitMediaSimTest {
 protected:
  static void setRules(const QJsonObject& rules) { media("POST", QStringLiteral("rules"), rules); }

  // A real LiveKit client as the admitted guest Bo, connected (null when it could not join).
  std::unique_ptr<RtcNodePeer> joinBo(MeetToken* token = nullptr, const QStringList& options = {}) {
    const MeetToken bo = admittedGuest(QStringLiteral("Bo"));
    if (token) *token = bo;
    auto peer = std::make_unique<RtcNodePeer>(hostToken.serverUrl, bo.token, options);
    if (!peer->waitFor(QStringLiteral("connected")).has_value()) return nullptr;
    return peer;
  }
  // How the real client names our track of that source ("identity/source").
  QString ours(const char* source) const { return hostToken.participantId + QLatin1Char('/') + QLatin1String(source); }

  // What `identity` receives of a track, as the stand-in forwards it (empty: not subscribed).
  QJsonObject subscriptionOf(const QString& identity, const QString& trackSid) {
    for (const QJsonValue& s : participantIn(identity).value(QStringLiteral("subscriptions")).toArray())
      if (s.toObject().value(QStringLiteral("trackSid")).toString() == trackSid) return s.toObject();
    return {};
  }
  QJsonObject waitForSubscription(const QString& identity, const QString& trackSid, std::function<bool(const QJsonObject&)> pred) {
    QJsonObject last;
    testenv::waitUntil(
        [&] {
          last = subscriptionOf(identity, trackSid);
          return pred(last);
        },
        std::chrono::seconds(30));
    return last;
  }
  // What `identity` receives of a track once the server chose `layer` for it and forwards what
  // it is to: the chosen layer while the publisher sends it, else the highest layer below it that
  // the publisher sends (a real client's encoder short of processor time or bandwidth leaves its
  // top layers out, and the server falls back as LiveKit does). The answer carries "served", the
  // layer it is to be served, and "servedWidth", that layer's width as the publisher sends it.
  QJsonObject waitForLayer(const QString& identity, const QString& trackSid, const QString& publisher, const QString& layer) {
    QJsonObject last;
    testenv::waitUntil(
        [&] {
          QJsonObject track;
          for (const QJsonValue& t : participantIn(publisher).value(QStringLiteral("tracks")).toArray())
            if (t.toObject().value(QStringLiteral("sid")).toString() == trackSid) track = t.toObject();
          const QJsonObject sent = track.value(QStringLiteral("layers")).toObject();
          const QStringList order{QStringLiteral("q"), QStringLiteral("h"), QStringLiteral("f")};
          QString served = layer;
          if (sent.value(layer).toObject().value(QStringLiteral("bitrate")).toInt() == 0)
            for (qsizetype i = order.indexOf(layer) - 1; i >= 0; --i)
              if (sent.value(order[i]).toObject().value(QStringLiteral("bitrate")).toInt() > 0) {
                served = order[i];
                break;
              }
          const int servedWidth = sent.value(served).toObject().value(QStringLiteral("width")).toInt();
          last = subscriptionOf(identity, trackSid);
          last.insert(QStringLiteral("served"), served);
          last.insert(QStringLiteral("servedWidth"), servedWidth);
          return last.value(QStringLiteral("target")).toString() == layer && last.value(QStringLiteral("layer")).toString() == served &&
                 last.value(QStringLiteral("bitrate")).toInt() > 0 && servedWidth > 0 &&
                 last.value(QStringLiteral("width")).toInt() == servedWidth;
        },
        std::chrono::seconds(30));
    return last;
  }
  // Checks what waitForLayer answered: the server chose `layer` and forwards what it is to.
  static void expectServed(const QJsonObject& got, const QString& layer) {
    EXPECT_EQ(got.value(QStringLiteral("target")).toString(), layer) << QJsonDocument(got).toJson().toStdString();
    EXPECT_EQ(got.value(QStringLiteral("layer")).toString(), got.value(QStringLiteral("served")).toString());
    EXPECT_GT(got.value(QStringLiteral("bitrate")).toInt(), 0);
    EXPECT_EQ(got.value(QStringLiteral("width")).toInt(), got.value(QStringLiteral("servedWidth")).toInt());
  }
  static QJsonObject departureOf(const QString& identity) {
    QJsonObject found;
    for (const QJsonValue& d : media("GET", QStringLiteral("departures")).toArray())
      if (d.toObject().value(QStringLiteral("identity")).toString() == identity) found = d.toObject();
    return found;
  }
  // What our session decodes of a remote stream of that participant (the last measured size).
  static QSize decodedOf(const LiveKitMeetRoomSession& session, const QString& identity) {
    for (const LiveKitRemoteMediaStats& s : session.remoteMediaStats())
      if (s.participantIdentity == identity && s.videoFrames > 0) return {s.videoWidth, s.videoHeight};
    return {};
  }
  static MeetRoomParticipant remoteNamed(const LiveKitMeetRoomSession& session, const QString& identity) {
    for (const MeetRoomParticipant& p : session.participants())
      if (p.identity == identity) return p;
    return {};
  }
  // Records every connection state the session goes to from now on.
  static QList<MeetConnectionState>* watchStates(LiveKitMeetRoomSession& session) {
    auto* states = new QList<MeetConnectionState>;
    QObject::connect(&session, &MeetRoomSession::changed, &session, [&session, states, last = session.connectionState()]() mutable {
      if (session.connectionState() == last) return;
      last = session.connectionState();
      states->append(last);
    });
    QObject::connect(&session, &QObject::destroyed, [states] { delete states; });
    return states;
  }
};

// The tile the screen shows chooses the layer of a real client's simulcast camera: the lowest
// until the screen says anything, 640 x 360 for a large tile, 320 x 180 for a small one; an
// invisible tile costs nothing (paused at the server) and a paused video is unsubscribed. With
// the rule off, the stand-in shows its old leniency: the top layer without asking. What our
// session decodes is what the server forwards: the chosen layer, or the highest below it that
// the real client's encoder sends on a busy machine. The camera is 960 x 540, the smallest a real
// client sends in three layers (320, 640 and 960 wide).
TEST_F(LiveKitServerRulesTest, LayersFollowWhatTheScreenShows) {
  MeetToken bo;
  const auto peer = joinBo(&bo);
  ASSERT_TRUE(peer);
  peer->send({{"cmd", "publish"}, {"audio", false}, {"width", 960}, {"height", 540}, {"simulcast", true}});
  const QJsonObject camera = waitForTrack(bo.participantId, QStringLiteral("CAMERA"), [](const QJsonObject& t) {
    const QJsonObject layers = t.value(QStringLiteral("layers")).toObject();
    return layers.size() == 3 && layers.value(QStringLiteral("h")).toObject().value(QStringLiteral("width")).toInt() == 640;
  });
  ASSERT_EQ(camera.value(QStringLiteral("layers")).toObject().size(), 3);
  // The layers the client announced, which the server chooses among.
  QMap<QString, int> announced;
  for (const QJsonValue& l : camera.value(QStringLiteral("announcedLayers")).toArray())
    announced.insert(l.toObject().value(QStringLiteral("quality")).toString(), l.toObject().value(QStringLiteral("width")).toInt());
  EXPECT_EQ(announced, (QMap<QString, int>{{QStringLiteral("LOW"), 320}, {QStringLiteral("MEDIUM"), 640}, {QStringLiteral("HIGH"), 960}}));
  const QString cameraSid = camera.value(QStringLiteral("sid")).toString();
  const QString me = hostToken.participantId;
  const QString boId = bo.participantId;

  {
    setRules({{"adaptiveStream", false}});
    LiveKitMeetRoomSession lenient(testMedia());
    join(lenient, optionsFor(hostToken));
    expectServed(waitForLayer(me, cameraSid, boId, QStringLiteral("f")), QStringLiteral("f"));
    testenv::run(lenient.close());
    setRules({{"adaptiveStream", true}});
  }

  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken));
  EXPECT_TRUE(participantIn(me).value(QStringLiteral("adaptiveStream")).toBool());
  const QJsonObject lowest = waitForLayer(me, cameraSid, boId, QStringLiteral("q"));
  expectServed(lowest, QStringLiteral("q"));
  EXPECT_EQ(lowest.value(QStringLiteral("height")).toInt(), 180);
  const QString boSid = remoteNamed(session, boId).sid;
  ASSERT_FALSE(boSid.isEmpty());

  struct Tile {
    QSize size;
    QString layer;
  };
  for (const Tile& tile : {Tile{{640, 360}, QStringLiteral("h")}, Tile{{320, 180}, QStringLiteral("q")},
                           Tile{{1920, 1080}, QStringLiteral("f")}, Tile{{600, 340}, QStringLiteral("h")}}) {
    SCOPED_TRACE(tile.layer.toStdString());
    session.setRemoteVideoSettings(boSid, MeetVideoSource::camera, {true, tile.size, false});
    const QJsonObject got = waitForLayer(me, cameraSid, boId, tile.layer);
    expectServed(got, tile.layer);
    const int width = got.value(QStringLiteral("width")).toInt();
    EXPECT_TRUE(testenv::waitUntil([&] { return decodedOf(session, boId).width() == width; }, std::chrono::seconds(20)))
        << decodedOf(session, boId).width() << " of " << width;
  }

  // The top layer does not arrive (as from an encoder short of processor time or bandwidth): a
  // large tile is served the best layer below it, and the top one once it arrives again.
  {
    session.setRemoteVideoSettings(boSid, MeetVideoSource::camera, {true, {320, 180}, false});
    expectServed(waitForLayer(me, cameraSid, boId, QStringLiteral("q")), QStringLiteral("q"));
    const QJsonObject withhold{{"room", meetingId}, {"identity", boId}, {"trackSid", cameraSid}, {"rids", QJsonArray{"f"}}};
    media("POST", QStringLiteral("withhold-layers"), withhold);
    EXPECT_TRUE(testenv::waitUntil([&] {
      const QJsonObject sent = trackOf(boId, QStringLiteral("CAMERA")).value(QStringLiteral("layers")).toObject();
      return sent.value(QStringLiteral("f")).toObject().value(QStringLiteral("bitrate")).toInt() == 0;
    }));
    session.setRemoteVideoSettings(boSid, MeetVideoSource::camera, {true, {1920, 1080}, false});
    const QJsonObject below = waitForLayer(me, cameraSid, boId, QStringLiteral("f"));
    expectServed(below, QStringLiteral("f"));
    EXPECT_NE(below.value(QStringLiteral("layer")).toString(), QStringLiteral("f"));
    const int width = below.value(QStringLiteral("width")).toInt();
    EXPECT_TRUE(testenv::waitUntil([&] { return decodedOf(session, boId).width() == width; }, std::chrono::seconds(20)))
        << decodedOf(session, boId).width() << " of " << width;
    QJsonObject all = withhold;
    all.insert(QStringLiteral("rids"), QJsonArray{});
    media("POST", QStringLiteral("withhold-layers"), all);
    expectServed(waitForLayer(me, cameraSid, boId, QStringLiteral("f")), QStringLiteral("f"));
  }

  // Off screen: paused at the server, nothing is sent; the participant still shows a camera.
  session.setRemoteVideoSettings(boSid, MeetVideoSource::camera, {false, {640, 360}, false});
  const QJsonObject paused = waitForSubscription(me, cameraSid, [](const QJsonObject& s) {
    return s.value(QStringLiteral("paused")).toBool() && s.value(QStringLiteral("bitrate")).toInt() == 0;
  });
  EXPECT_TRUE(paused.value(QStringLiteral("paused")).toBool());
  EXPECT_EQ(paused.value(QStringLiteral("bitrate")).toInt(), 0);
  EXPECT_TRUE(remoteNamed(session, boId).camera);
  session.setRemoteVideoSettings(boSid, MeetVideoSource::camera, {true, {640, 360}, false});
  expectServed(waitForLayer(me, cameraSid, boId, QStringLiteral("h")), QStringLiteral("h"));

  // Paused by the user: unsubscribed (the participant shows without video), then back.
  session.setRemoteVideoSettings(boSid, MeetVideoSource::camera, {true, {640, 360}, true});
  EXPECT_TRUE(testenv::waitUntil([&] { return subscriptionOf(me, cameraSid).isEmpty(); }));
  EXPECT_TRUE(participantIn(me).value(QStringLiteral("unsubscribed")).toArray().contains(cameraSid));
  EXPECT_FALSE(remoteNamed(session, boId).camera);
  std::unique_ptr<QWidget> none(meetVideoViewOf(&session, remoteNamed(session, boId)));
  EXPECT_EQ(none->size(), QSize(0, 0));
  session.setRemoteVideoSettings(boSid, MeetVideoSource::camera, {true, {640, 360}, false});
  const QJsonObject back = waitForLayer(me, cameraSid, boId, QStringLiteral("h"));
  expectServed(back, QStringLiteral("h"));
  EXPECT_TRUE(testenv::waitUntil([&] { return remoteNamed(session, boId).camera; }));
  std::unique_ptr<QWidget> view(meetVideoViewOf(&session, remoteNamed(session, boId)));
  auto* shown = qobject_cast<MeetVideoView*>(view.get());
  ASSERT_NE(shown, nullptr);
  const QSize forwarded(back.value(QStringLiteral("width")).toInt(), back.value(QStringLiteral("height")).toInt());
  EXPECT_TRUE(testenv::waitUntil([&] { return shown->frames() > 3 && shown->frame().size() == forwarded; }, std::chrono::seconds(20)))
      << shown->frames() << " frames";
  EXPECT_EQ(shown->frame().size(), forwarded);
  testenv::run(session.close());
}

// After every kind of loss the session comes back (the same participant after a resume with its
// ICE restarted and its state reported, a new one after a full rejoin), with the user's muted
// microphone still muted and the camera still sending, as the real client sees it.
TEST_F(LiveKitServerRulesTest, ReconnectsKeepTheUsersMuteState) {
  const QString me = hostToken.participantId;
  const QString micKey = ours("microphone");
  const QString camKey = ours("camera");
  struct Case {
    const char* name;
    QString control;
    QJsonObject body;
    bool resume;                   // the same participant
    bool strictResume = true;      // the stand-in restarts ICE on resume (its rule)
  };
  const QJsonObject who{{"identity", me}};
  auto with = [&](QJsonObject body) {
    body.insert(QStringLiteral("identity"), me);
    return body;
  };
  for (const Case& c : {Case{"dropped signal", QStringLiteral("drop"), who, true},
                        Case{"dropped ICE", QStringLiteral("ice-drop"), who, true},
                        Case{"leave: resume", QStringLiteral("leave"), with({{"action", "resume"}}), true},
                        Case{"leave: reconnect", QStringLiteral("leave"), with({{"action", "reconnect"}}), false},
                        Case{"dropped signal, lenient server", QStringLiteral("drop"), who, true, false}}) {
    SCOPED_TRACE(c.name);
    setRules({{"resume", c.strictResume}});
    const auto bo = joinBo();
    ASSERT_TRUE(bo);
    RtcNodePeer& peer = *bo;
    LiveKitMeetRoomSession session(testMedia());
    join(session, optionsFor(hostToken, true, true));
    ASSERT_FALSE(testenv::run(session.setMicrophoneEnabled(false)));
    const QString sid = session.participants().value(0).sid;
    const QJsonObject mutedBefore = peer.publication(micKey, [](const QJsonObject& p) { return p.value(QStringLiteral("muted")).toBool(); });
    ASSERT_TRUE(mutedBefore.value(QStringLiteral("muted")).toBool());
    ASSERT_GT(peer.track(camKey, [](const QJsonObject& t) { return t.value(QStringLiteral("frames")).toInt() > 5; })
                  .value(QStringLiteral("frames")).toInt(), 5);
    QList<MeetConnectionState>* states = watchStates(session);

    QJsonObject body = c.body;
    body.insert(QStringLiteral("room"), meetingId);
    media("POST", c.control, body);
    ASSERT_TRUE(testenv::waitUntil([&] { return states->size() >= 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(*states, (QList<MeetConnectionState>{MeetConnectionState::reconnecting, MeetConnectionState::connected}));
    EXPECT_FALSE(session.microphoneEnabled());
    EXPECT_TRUE(session.cameraEnabled());
    EXPECT_EQ(session.participants().value(0).sid == sid, c.resume);

    const QJsonObject server = participantIn(me);
    if (c.resume) {
      EXPECT_EQ(server.value(QStringLiteral("resumes")).toInt(), 1);
      const QJsonObject state = server.value(QStringLiteral("syncStates")).toArray().last().toObject();
      EXPECT_TRUE(state.value(QStringLiteral("answer")).toBool());
      EXPECT_TRUE(state.value(QStringLiteral("offer")).toBool());
      QStringList published;
      for (const QJsonValue& t : state.value(QStringLiteral("publishTracks")).toArray())
        published << t.toObject().value(QStringLiteral("sid")).toString() + (t.toObject().value(QStringLiteral("muted")).toBool() ? " muted" : "");
      published.sort();
      QStringList expected{session.localTrackSid(LkTrackSource::camera), session.localTrackSid(LkTrackSource::microphone) + " muted"};
      expected.sort();
      EXPECT_EQ(published, expected);
      EXPECT_EQ(state.value(QStringLiteral("dataChannels")).toArray().size(), 4);
      const QJsonObject restarts = server.value(QStringLiteral("iceRestarts")).toObject();
      EXPECT_EQ(restarts.value(QStringLiteral("publisher")).toInt(), 1);
      EXPECT_EQ(restarts.value(QStringLiteral("subscriber")).toInt(), c.strictResume ? 1 : 0);
    } else {
      EXPECT_FALSE(departureOf(me).isEmpty());
      EXPECT_EQ(server.value(QStringLiteral("resumes")).toInt(), 0);
    }
    EXPECT_EQ(server.value(QStringLiteral("pathsDead")).toObject(), (QJsonObject{{"publisher", false}, {"subscriber", false}}));

    // Our camera sends again, and the real client sees the microphone still muted (the
    // publication it lists now) and the camera.
    EXPECT_GT(waitForTrack(me, QStringLiteral("CAMERA"), [&](const QJsonObject& t) {
                return t.value(QStringLiteral("sid")).toString() == session.localTrackSid(LkTrackSource::camera) &&
                       t.value(QStringLiteral("layers")).toObject().value(QStringLiteral("h")).toObject().value(QStringLiteral("bitrate")).toInt() > 0;
              }).value(QStringLiteral("layers")).toObject().value(QStringLiteral("h")).toObject().value(QStringLiteral("bitrate")).toInt(),
              0);
    const QJsonObject mic = peer.publication(micKey, [&](const QJsonObject& p) {
      return !p.isEmpty() && p.value(QStringLiteral("participantSid")).toString() == session.participants().value(0).sid;
    });
    EXPECT_TRUE(mic.value(QStringLiteral("muted")).toBool());
    EXPECT_FALSE(peer.publication(camKey, [](const QJsonObject& p) { return !p.isEmpty(); }).value(QStringLiteral("muted")).toBool());
    EXPECT_TRUE(peer.framesGrow(camKey, 20));
    // And the server's packets arrive.
    QList<MeetRoomDataEvent> events;
    QObject::connect(session.roomData(), &MeetRoomDataStream::received, [&](const MeetRoomDataEvent& e) { events << e; });
    EXPECT_TRUE(testenv::waitUntil([&] {
      media("POST", QStringLiteral("data"), {{"room", meetingId}, {"topic", MeetTopics::chat}, {"payload", R"({"n":1})"}, {"destinationIdentities", QJsonArray{me}}});
      return testenv::waitUntil([&] { return !events.isEmpty(); }, std::chrono::milliseconds(500));
    }));
    testenv::run(session.close());
    ASSERT_TRUE(testenv::waitUntil([&] { return participantIn(me).isEmpty(); }));
  }

  // The server's leave with the action to disconnect ends the session.
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken));
  media("POST", QStringLiteral("leave"), {{"room", meetingId}, {"identity", me}, {"action", "disconnect"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return session.connectionState() == MeetConnectionState::disconnected; }));
  EXPECT_EQ(session.disconnectReason(), MeetDisconnectReason::server);
  testenv::run(session.close());
}

// A full rejoin publishes what the user shares now: the screen shared after joining is shared
// again (the real client receives its new track's frames), a share stopped before the rejoin
// stays stopped, and the microphone muted since joining stays muted each time.
TEST_F(LiveKitServerRulesTest, FullRejoinRestoresTheScreenShareAsItIsNow) {
  testenv::XDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "no Xvfb display";
  const auto sources = tesmo::meet::listX11ScreenSources(display.name());
  ASSERT_FALSE(sources.isEmpty());
  const auto bo = joinBo();
  ASSERT_TRUE(bo);
  RtcNodePeer& peer = *bo;
  const QString me = hostToken.participantId;
  const QString micKey = ours("microphone");
  const QString camKey = ours("camera");
  const QString screenKey = ours("screen_share");
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken, true, true));
  ASSERT_FALSE(testenv::run(session.setMicrophoneEnabled(false)));
  ASSERT_TRUE(peer.publication(micKey, [](const QJsonObject& p) { return p.value(QStringLiteral("muted")).toBool(); })
                  .value(QStringLiteral("muted")).toBool());
  ASSERT_FALSE(testenv::run(session.setScreenShareEnabled(true, MeetScreenShareSelection{sources[0].id})));
  const QString firstScreenSid = session.localTrackSid(LkTrackSource::screenShare);
  ASSERT_FALSE(firstScreenSid.isEmpty());
  ASSERT_GT(peer.track(screenKey, [&](const QJsonObject& t) {
                  return t.value(QStringLiteral("sid")).toString() == firstScreenSid && t.value(QStringLiteral("frames")).toInt() > 5;
                }).value(QStringLiteral("frames")).toInt(), 5);

  // The server sends us away to join anew; waits until we are back as a new participant whose
  // camera reaches the real client (the screen, when shared, is published after it).
  auto rejoin = [&] {
    const QString before = session.participants().value(0).sid;
    QList<MeetConnectionState>* states = watchStates(session);
    media("POST", QStringLiteral("leave"), {{"room", meetingId}, {"identity", me}, {"action", "reconnect"}});
    if (!testenv::waitUntil([&] { return states->size() >= 2; }, std::chrono::seconds(30))) return QString();
    EXPECT_EQ(*states, (QList<MeetConnectionState>{MeetConnectionState::reconnecting, MeetConnectionState::connected}));
    const QString now = session.participants().value(0).sid;
    EXPECT_NE(now, before);
    const QString camSid = session.localTrackSid(LkTrackSource::camera);
    EXPECT_GT(peer.track(camKey, [&](const QJsonObject& t) {
                    return !camSid.isEmpty() && t.value(QStringLiteral("sid")).toString() == camSid &&
                           t.value(QStringLiteral("frames")).toInt() > 5;
                  }).value(QStringLiteral("frames")).toInt(), 5);
    // The real client lists the new participant's microphone muted.
    const QJsonObject mic = peer.publication(micKey, [&](const QJsonObject& p) {
      return p.value(QStringLiteral("participantSid")).toString() == now;
    });
    EXPECT_EQ(mic.value(QStringLiteral("participantSid")).toString(), now);
    EXPECT_TRUE(mic.value(QStringLiteral("muted")).toBool());
    EXPECT_FALSE(session.microphoneEnabled());
    return now;
  };

  // Shared at the rejoin: shared again, as a new track whose frames the real client receives.
  const QString second = rejoin();
  ASSERT_FALSE(second.isEmpty());
  EXPECT_TRUE(testenv::waitUntil([&] { return session.screenShareEnabled(); }, std::chrono::seconds(20)));
  const QString screenSid = session.localTrackSid(LkTrackSource::screenShare);
  EXPECT_FALSE(screenSid.isEmpty());
  EXPECT_NE(screenSid, firstScreenSid);
  const QJsonObject screen = peer.track(screenKey, [&](const QJsonObject& t) {
    return !screenSid.isEmpty() && t.value(QStringLiteral("sid")).toString() == screenSid && t.value(QStringLiteral("frames")).toInt() > 5;
  });
  EXPECT_GT(screen.value(QStringLiteral("frames")).toInt(), 5);
  EXPECT_EQ(screen.value(QStringLiteral("frameWidth")).toInt(), 1280);
  EXPECT_EQ(screen.value(QStringLiteral("frameHeight")).toInt(), 720);
  EXPECT_TRUE(peer.framesGrow(screenKey, 10));
  EXPECT_TRUE(session.participants().value(0).screen);

  // Stopped before the next rejoin: it does not come back.
  EXPECT_FALSE(testenv::run(session.setScreenShareEnabled(false)));
  ASSERT_TRUE(testenv::waitUntil([&] { return trackOf(me, QStringLiteral("SCREEN_SHARE")).isEmpty(); }, std::chrono::seconds(20)));
  const QString third = rejoin();
  ASSERT_FALSE(third.isEmpty());
  EXPECT_FALSE(session.screenShareEnabled());
  EXPECT_TRUE(session.localTrackSid(LkTrackSource::screenShare).isEmpty());
  EXPECT_FALSE(session.participants().value(0).screen);
  EXPECT_TRUE(trackOf(me, QStringLiteral("SCREEN_SHARE")).isEmpty());
  EXPECT_TRUE(peer.publication(screenKey, [](const QJsonObject&) { return true; }).isEmpty());
  testenv::run(session.close());
}

// A real client on one peer connection gets each new track on a section that carried one before:
// the screen shared anew after each stop reaches it every time, its first frame taken as newer
// than the last one of the share before (each share starts its own numbering, at random).
TEST_F(LiveKitServerRulesTest, AScreenSharedAgainReachesAClientOnTheSectionOfTheShareBefore) {
  testenv::XDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "no Xvfb display";
  const auto sources = tesmo::meet::listX11ScreenSources(display.name());
  ASSERT_FALSE(sources.isEmpty());
  MeetToken boToken;
  const auto bo = joinBo(&boToken);
  ASSERT_TRUE(bo);
  RtcNodePeer& peer = *bo;
  const QString me = hostToken.participantId;
  const QString screenKey = ours("screen_share");
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken, false, false));
  QString section;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_FALSE(testenv::run(session.setScreenShareEnabled(true, MeetScreenShareSelection{sources[0].id})));
    const QString sid = session.localTrackSid(LkTrackSource::screenShare);
    ASSERT_FALSE(sid.isEmpty());
    const QJsonObject seen = peer.track(screenKey, [&](const QJsonObject& t) {
      return t.value(QStringLiteral("sid")).toString() == sid && t.value(QStringLiteral("frames")).toInt() > 5;
    });
    EXPECT_GT(seen.value(QStringLiteral("frames")).toInt(), 5);
    EXPECT_EQ(seen.value(QStringLiteral("frameWidth")).toInt(), 1280);
    // The same section each time (the one the first share freed).
    const QString mid = waitForSubscription(boToken.participantId, sid, [](const QJsonObject& s) {
                          return !s.value(QStringLiteral("mid")).toString().isEmpty();
                        }).value(QStringLiteral("mid")).toString();
    EXPECT_FALSE(mid.isEmpty());
    if (round == 0) section = mid;
    else EXPECT_EQ(mid, section);
    ASSERT_FALSE(testenv::run(session.setScreenShareEnabled(false)));
    ASSERT_TRUE(testenv::waitUntil([&] { return trackOf(me, QStringLiteral("SCREEN_SHARE")).isEmpty(); }, std::chrono::seconds(20)));
  }
  testenv::run(session.close());
}

// A network cut of ten seconds (nothing answers, the paths die): the session keeps trying and
// comes back; the camera the user switched off meanwhile is off for the others too.
TEST_F(LiveKitServerRulesTest, SurvivesATenSecondNetworkCut) {
  const auto bo = joinBo();
  ASSERT_TRUE(bo);
  RtcNodePeer& peer = *bo;
  const QString me = hostToken.participantId;
  const QString camKey = ours("camera");
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken, true, true));
  ASSERT_FALSE(testenv::run(session.setMicrophoneEnabled(false)));
  ASSERT_GT(peer.track(camKey, [](const QJsonObject& t) { return t.value(QStringLiteral("frames")).toInt() > 5; })
                .value(QStringLiteral("frames")).toInt(), 5);

  QElapsedTimer cut;
  cut.start();
  media("POST", QStringLiteral("outage"), {{"room", meetingId}, {"identity", me}, {"ms", 10000}});
  ASSERT_TRUE(testenv::waitUntil([&] { return session.connectionState() == MeetConnectionState::reconnecting; }));
  EXPECT_FALSE(testenv::run(session.setCameraEnabled(false)));  // while nothing gets through
  ASSERT_TRUE(testenv::waitUntil([&] { return session.connectionState() != MeetConnectionState::reconnecting; },
                                 std::chrono::seconds(45)));
  EXPECT_EQ(session.connectionState(), MeetConnectionState::connected);
  EXPECT_GE(cut.elapsed(), 10000);
  EXPECT_TRUE(peer.publication(ours("microphone"), [](const QJsonObject& p) { return p.value(QStringLiteral("muted")).toBool(); })
                  .value(QStringLiteral("muted")).toBool());
  EXPECT_TRUE(peer.publication(camKey, [](const QJsonObject& p) { return p.value(QStringLiteral("muted")).toBool(); })
                  .value(QStringLiteral("muted")).toBool());

  // The camera on again: the others see it.
  EXPECT_FALSE(testenv::run(session.setCameraEnabled(true)));
  EXPECT_FALSE(peer.publication(camKey, [](const QJsonObject& p) { return !p.value(QStringLiteral("muted")).toBool(); })
                   .value(QStringLiteral("muted")).toBool());
  EXPECT_TRUE(peer.framesGrow(camKey, 20));
  testenv::run(session.close());
}

// The server refreshes the access token (the one the session joined with expires): the next
// reconnect uses the new one.
TEST_F(LiveKitServerRulesTest, ReconnectUsesTheRefreshedToken) {
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken));
  QList<MeetConnectionState>* states = watchStates(session);
  const QString me = hostToken.participantId;
  // Both on the signal connection, in this order.
  media("POST", QStringLiteral("refresh-token"), {{"room", meetingId}, {"identity", me}});
  media("POST", QStringLiteral("leave"), {{"room", meetingId}, {"identity", me}, {"action", "resume"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return states->size() >= 2; }, std::chrono::seconds(30)));
  EXPECT_EQ(*states, (QList<MeetConnectionState>{MeetConnectionState::reconnecting, MeetConnectionState::connected}));
  EXPECT_EQ(participantIn(me).value(QStringLiteral("resumes")).toInt(), 1);
  testenv::run(session.close());
}

// Relay-only ICE, for our client and for the real one: everything goes through the simulator's
// coturn (over UDP, or over TCP when the join answer names only TURN over TCP), and the media
// still flows both ways.
TEST_F(LiveKitServerRulesTest, RelayOnlyIceThroughTurn) {
  for (const char* turn : {"udp+tcp", "tcp"}) {
    SCOPED_TRACE(turn);
    setRules({{"turn", turn}});
    MeetToken bo;
    const auto relayed = joinBo(&bo, {QStringLiteral("--relay")});
    ASSERT_TRUE(relayed);
    RtcNodePeer& peer = *relayed;
    peer.send({{"cmd", "publish"}});
    LiveKitMediaOptions m = testMedia();
    m.relayOnly = true;
    LiveKitMeetRoomSession session(m);
    join(session, optionsFor(hostToken, true, true));
    const QString me = hostToken.participantId;
    EXPECT_TRUE(testenv::waitUntil(
        [&] {
          const auto stats = session.remoteMediaStats();
          return std::count_if(stats.begin(), stats.end(), [](const LiveKitRemoteMediaStats& s) {
                   return s.audioBuffers > 5 || s.videoFrames > 5;
                 }) == 2;
        },
        std::chrono::seconds(45)));
    const QJsonObject heard = peer.statsOf(me, [](const QJsonObject& s) {
      return s.value(QStringLiteral("videoFrames")).toInt() > 10 && s.value(QStringLiteral("audioFrames")).toInt() > 50;
    });
    EXPECT_GT(heard.value(QStringLiteral("videoFrames")).toInt(), 10);
    for (const QString& who : {me, bo.participantId}) {
      SCOPED_TRACE(who.toStdString());
      const QJsonObject p = participantIn(who);
      // A client on the /rtc/v1 path (the rtc-node peer) has one peer connection for both ways.
      QStringList connections{QStringLiteral("publisher")};
      if (p.value(QStringLiteral("signalPath")).toString() != QLatin1String("/rtc/v1")) connections << QStringLiteral("subscriber");
      for (const QString& pc : connections) {
        EXPECT_EQ(p.value(QStringLiteral("candidateTypes")).toObject().value(pc).toArray(), QJsonArray{"relay"}) << pc;
        const QString address = p.value(QStringLiteral("paths")).toObject().value(pc).toObject().value(QStringLiteral("address")).toString();
        const int port = address.section(QLatin1Char(':'), -1).toInt();
        EXPECT_TRUE(port >= kRelayPortLow && port <= kRelayPortHigh) << pc << " " << address;
      }
    }
    testenv::run(session.close());
    media("POST", QStringLiteral("reset"));
  }
}

// A join that fails once the server holds us leaves at once (nobody sees a participant that
// never came). Here: relay-only ICE while the stand-in names no TURN server, as it did before
// (its old leniency).
TEST_F(LiveKitServerRulesTest, FailedJoinLeavesAtOnce) {
  setRules({{"turn", "off"}});
  LiveKitMediaOptions m = testMedia();
  m.relayOnly = true;
  LiveKitMeetRoomSession session(m);
  MeetResult<MeetDone> outcome;
  join(session, optionsFor(hostToken), &outcome);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(session.connectionState(), MeetConnectionState::failed);
  EXPECT_TRUE(testenv::waitUntil([&] { return !departureOf(hostToken.participantId).isEmpty(); }, std::chrono::seconds(3)));
  EXPECT_EQ(departureOf(hostToken.participantId).value(QStringLiteral("reason")).toString(), QStringLiteral("JOIN_FAILURE"));
  testenv::run(session.close());
}

// A host's mute through the server stops our capture and the others see the microphone muted;
// the user turning it on again starts it anew. The server taking the camera away stops it too;
// switching it on publishes a new track. A request to unmute is left to the user.
TEST_F(LiveKitServerRulesTest, ServerMuteAndUnpublishApplyLocally) {
  const auto bo = joinBo();
  ASSERT_TRUE(bo);
  RtcNodePeer& peer = *bo;
  const QString me = hostToken.participantId;
  const QString micKey = ours("microphone");
  const QString camKey = ours("camera");
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken, true, true));
  ASSERT_TRUE(testenv::waitUntil([&] { return session.localCaptureRunning(LkTrackSource::microphone); }));
  ASSERT_GT(peer.track(micKey, [](const QJsonObject& t) { return t.value(QStringLiteral("frames")).toInt() > 20; })
                .value(QStringLiteral("frames")).toInt(), 20);

  media("POST", QStringLiteral("mute"), {{"room", meetingId}, {"identity", me}, {"source", "microphone"}});
  EXPECT_TRUE(testenv::waitUntil([&] { return !session.microphoneEnabled(); }));
  EXPECT_FALSE(session.localCaptureRunning(LkTrackSource::microphone));
  EXPECT_FALSE(session.participants().value(0).mic);
  EXPECT_TRUE(peer.publication(micKey, [](const QJsonObject& p) { return p.value(QStringLiteral("muted")).toBool(); })
                  .value(QStringLiteral("muted")).toBool());
  // The server's unmute (it marks the track unmuted): the session keeps it muted and says so.
  media("POST", QStringLiteral("mute"), {{"room", meetingId}, {"identity", me}, {"source", "microphone"}, {"muted", false}});
  EXPECT_TRUE(waitForTrack(me, QStringLiteral("MICROPHONE"), [](const QJsonObject& t) { return t.value(QStringLiteral("muted")).toBool(); })
                  .value(QStringLiteral("muted")).toBool());
  EXPECT_FALSE(session.microphoneEnabled());
  EXPECT_FALSE(session.localCaptureRunning(LkTrackSource::microphone));

  const QString micSid = session.localTrackSid(LkTrackSource::microphone);
  EXPECT_FALSE(testenv::run(session.setMicrophoneEnabled(true)));
  EXPECT_TRUE(session.localCaptureRunning(LkTrackSource::microphone));
  EXPECT_EQ(session.localTrackSid(LkTrackSource::microphone), micSid);
  EXPECT_FALSE(peer.publication(micKey, [](const QJsonObject& p) { return !p.value(QStringLiteral("muted")).toBool(); })
                   .value(QStringLiteral("muted")).toBool(true));
  EXPECT_NEAR(peer.track(micKey, [](const QJsonObject& t) { return std::abs(t.value(QStringLiteral("audioRms")).toDouble() + 9.03) <= 1.5; })
                  .value(QStringLiteral("audioRms")).toDouble(),
              -9.03, 1.5);

  const QString camSid = session.localTrackSid(LkTrackSource::camera);
  media("POST", QStringLiteral("unpublish"), {{"room", meetingId}, {"identity", me}, {"source", "camera"}});
  EXPECT_TRUE(testenv::waitUntil([&] { return !session.cameraEnabled(); }));
  EXPECT_FALSE(session.localCaptureRunning(LkTrackSource::camera));
  EXPECT_TRUE(session.localTrackSid(LkTrackSource::camera).isEmpty());
  EXPECT_FALSE(session.participants().value(0).camera);
  EXPECT_TRUE(peer.publication(camKey, [](const QJsonObject& p) { return p.isEmpty(); }).isEmpty());
  EXPECT_FALSE(testenv::run(session.setCameraEnabled(true)));
  EXPECT_TRUE(session.cameraEnabled());
  EXPECT_NE(session.localTrackSid(LkTrackSource::camera), camSid);
  EXPECT_EQ(peer.publication(camKey, [](const QJsonObject& p) { return !p.isEmpty(); }).value(QStringLiteral("sid")).toString(),
            session.localTrackSid(LkTrackSource::camera));
  EXPECT_GT(peer.track(camKey, [](const QJsonObject& t) { return t.value(QStringLiteral("frames")).toInt() > 10; })
                .value(QStringLiteral("frames")).toInt(), 10);
  testenv::run(session.close());
}

// A processor that records the camera track it was set on.
class RecordingProcessor : public MeetBackgroundTrackProcessor {
 public:
  QString name() const override { return QStringLiteral("recording"); }
  QCoro::Task<MeetStepError> init(QString trackId) override {
    tracks << trackId;
    co_return std::nullopt;
  }
  QCoro::Task<MeetStepError> switchEffect(MeetBackgroundEffect) override { co_return std::nullopt; }
  QCoro::Task<MeetStepError> attachToPublishedTrack() override { co_return std::nullopt; }
  QCoro::Task<void> destroy() override { co_return; }
  QStringList tracks;
};
class RecordingBackend : public MeetBackgroundBackend {
 public:
  QCoro::Task<bool> supported() override { co_return true; }
  std::shared_ptr<MeetBackgroundTrackProcessor> createProcessor() override { return processor; }
  std::shared_ptr<RecordingProcessor> processor = std::make_shared<RecordingProcessor>();
};

// Counts the frames that pass a local video track.
struct FrameCounter : platform::VideoFrameProcessor {
  const platform::VideoFrame* onFrame(const platform::VideoFrame& frame) override {
    ++frames;
    return &frame;
  }
  std::atomic<int> frames{0};
};

// The self view shows the frames our published camera sends, from its own capture, while it is
// published; the camera track carries our id in its msid (the server matches it by that), and
// the background effects work on that id, also after a full rejoin publishes it anew.
TEST_F(LiveKitServerRulesTest, SelfViewAndTheCameraTrackId) {
  auto backend = std::make_shared<RecordingBackend>();
  setMeetBackgroundBackendHook(backend);
  const std::shared_ptr<void> unhook(nullptr, [](void*) { setMeetBackgroundBackendHook(nullptr); });
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken, true, true));
  const QString me = hostToken.participantId;
  const QJsonObject camera = waitForTrack(me, QStringLiteral("CAMERA"), [](const QJsonObject&) { return true; });
  const QJsonObject mic = waitForTrack(me, QStringLiteral("MICROPHONE"), [](const QJsonObject&) { return true; });
  for (const QJsonObject& t : {camera, mic}) {
    EXPECT_EQ(t.value(QStringLiteral("matchedBy")).toString(), QStringLiteral("cid"));
    EXPECT_EQ(t.value(QStringLiteral("msidTrack")).toString(), t.value(QStringLiteral("cid")).toString());
  }
  const QString cameraId = session.localTrackId(LkTrackSource::camera);
  EXPECT_EQ(camera.value(QStringLiteral("cid")).toString(), cameraId);
  EXPECT_EQ(mic.value(QStringLiteral("cid")).toString(), session.localTrackId(LkTrackSource::microphone));

  ASSERT_TRUE(testenv::waitUntil([&] { return session.backgroundEffects()->capability().state == MeetBackgroundCapabilityState::available; }));
  EXPECT_FALSE(testenv::run(session.backgroundEffects()->setBackgroundEffect(meetBackgroundEffectById(QStringLiteral("blur"), {}))));
  EXPECT_EQ(backend->processor->tracks, QStringList{cameraId});

  // The camera's frames pass the local video track listed under that id.
  auto counter = std::make_shared<FrameCounter>();
  ASSERT_TRUE(platform::LocalMediaTracks::instance().videoTrack(cameraId));
  platform::LocalMediaTracks::instance().videoTrack(cameraId)->addProcessor(counter);
  EXPECT_TRUE(testenv::waitUntil([&] { return counter->frames > 5; }));

  // A full rejoin publishes the camera anew under a new id: the listed track and the effects
  // follow it there, and the old id is gone from the list.
  media("POST", QStringLiteral("leave"), {{"room", meetingId}, {"identity", me}, {"action", "reconnect"}});
  QString newId;
  ASSERT_TRUE(testenv::waitUntil(
      [&] {
        newId = session.localTrackId(LkTrackSource::camera);
        return session.connectionState() == MeetConnectionState::connected && !newId.isEmpty() && newId != cameraId;
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(testenv::waitUntil([&] { return backend->processor->tracks == QStringList{cameraId, newId}; }))
      << backend->processor->tracks.join(QLatin1Char(' ')).toStdString();
  EXPECT_FALSE(platform::LocalMediaTracks::instance().videoTrack(cameraId));
  ASSERT_TRUE(platform::LocalMediaTracks::instance().videoTrack(newId));
  auto again = std::make_shared<FrameCounter>();
  platform::LocalMediaTracks::instance().videoTrack(newId)->addProcessor(again);
  EXPECT_TRUE(testenv::waitUntil([&] { return again->frames > 5; }));

  std::unique_ptr<QWidget> self(meetVideoViewOf(&session, session.participants().value(0)));
  auto* shown = qobject_cast<MeetVideoView*>(self.get());
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] { return shown->frames() > 5; }, std::chrono::seconds(20)));
  EXPECT_EQ(shown->frame().size(), QSize(640, 360));
  // Switched off: no new self view; on again: the view shows the camera again.
  EXPECT_FALSE(testenv::run(session.setCameraEnabled(false)));
  std::unique_ptr<QWidget> none(meetVideoViewOf(&session, session.participants().value(0)));
  EXPECT_EQ(none->size(), QSize(0, 0));
  const int framesOff = shown->frames();
  EXPECT_FALSE(testenv::run(session.setCameraEnabled(true)));
  EXPECT_TRUE(testenv::waitUntil([&] { return shown->frames() > framesOff + 5; }, std::chrono::seconds(20)));
  testenv::run(session.close());
}

}  // namespace
