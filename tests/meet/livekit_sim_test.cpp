// The LiveKit room session against the simulator's stand-in media server, with the media
// credentials that the simulator's control plane hands out, and a real LiveKit client
// (@livekit/rtc-node) as the other participant: joining, the participants, leaving and the
// server's reasons, giving up on a lost server, server data packets, and media both ways. The
// server's stricter rules (layers, reconnects, TURN, its mute) are in livekit_server_rules_sim_test.
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "tests/meet/livekit_sim_fixture.h"
#include "tests/support/x_display.h"

namespace {

using namespace livekit_sim;

TEST_F(LiveKitSimTest, JoinsWithTheControlPlaneTokenAndLeaves) {
  LiveKitMeetRoomSession session(testMedia());
  EXPECT_TRUE(session.participants().isEmpty());
  const auto states = join(session, optionsFor(hostToken));
  EXPECT_EQ(states, (QList<MeetConnectionState>{MeetConnectionState::connecting, MeetConnectionState::connected}));
  const auto participants = session.participants();
  ASSERT_EQ(participants.size(), 1);
  EXPECT_TRUE(participants[0].isLocal);
  EXPECT_EQ(participants[0].identity, hostToken.participantId);
  EXPECT_EQ(participants[0].name, QStringLiteral("Alice"));
  EXPECT_EQ(participants[0].role, MeetParticipantRole::host);  // from the token's metadata
  // The server's peer connections for us are up, and so are its data channels.
  EXPECT_TRUE(testenv::waitUntil([&] {
    return participantIn(hostToken.participantId).value(QStringLiteral("subscriber")).toString() == QLatin1String("connected");
  }));

  testenv::run(session.disconnectRoom());
  EXPECT_EQ(session.connectionState(), MeetConnectionState::disconnected);
  EXPECT_EQ(session.disconnectReason(), MeetDisconnectReason::left);
  EXPECT_TRUE(testenv::waitUntil([&] { return participantIn(hostToken.participantId).isEmpty(); }));
  testenv::run(session.close());
  testenv::run(session.close());  // a second close does nothing
}

TEST_F(LiveKitSimTest, RefusedTokensAndClosedSessionsFail) {
  struct Case {
    const char* name;
    QString url;
    QString token;
  };
  const QString url = hostToken.serverUrl;
  QString forged = hostToken.token;
  forged[forged.size() - 3] = forged[forged.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  for (const Case& c : {Case{"forged signature", url, forged}, Case{"no token", url, QString()},
                        Case{"nobody listening", QStringLiteral("wss://%1:7999").arg(testenv::simHost()), hostToken.token},
                        Case{"unencrypted to another machine", QStringLiteral("ws://media.example:7880"), hostToken.token}}) {
    SCOPED_TRACE(c.name);
    LiveKitMeetRoomSession session(testMedia());
    MeetRoomConnectOptions options = optionsFor(hostToken);
    options.credentials = MeetRoomCredentials{c.url, c.token};
    MeetResult<MeetDone> outcome;
    const auto states = join(session, options, &outcome);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(states, (QList<MeetConnectionState>{MeetConnectionState::connecting, MeetConnectionState::failed}));
    ASSERT_TRUE(session.failure().has_value());
    EXPECT_EQ(session.failure()->code, MeetFailureCode::mediaUnavailable);
    EXPECT_EQ(session.failure()->message, QStringLiteral("Could not establish the media connection."));
    EXPECT_FALSE(session.failure()->cause.isEmpty());
  }

  LiveKitMeetRoomSession closed(testMedia());
  testenv::run(closed.close());
  const auto result = testenv::run(closed.connectRoom(optionsFor(hostToken)));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.errorText(), QStringLiteral("MeetRoomSession is closed"));
  EXPECT_EQ(closed.connectionState(), MeetConnectionState::idle);
}

// A token minted without a display name: the session publishes the application's name when
// the token allows it (the server and the others then show it), and only logs otherwise.
TEST_F(LiveKitSimTest, PublishesTheLocalNameWhenTheTokenAllows) {
  auto mint = [](const QStringList& extra) {
    QProcess node;
    node.start(QStringLiteral("node"), QStringList{testenv::sourceDir() + QStringLiteral("/tools/tenant-sim/livekit/mint-token.js")} + extra);
    EXPECT_TRUE(node.waitForFinished(20000));
    return QString::fromUtf8(node.readAllStandardOutput()).trimmed();
  };
  const QString url = hostToken.serverUrl;
  {
    LiveKitMeetRoomSession session(testMedia());
    join(session, optionsFor(MeetToken{mint({"p-ana", "names-room"}), url, "p-ana"}));
    EXPECT_EQ(session.participants().value(0).name, QStringLiteral("Alice"));
    EXPECT_TRUE(testenv::waitUntil([&] { return participantIn("p-ana").value(QStringLiteral("name")).toString() == "Alice"; }));
    testenv::run(session.close());
  }
  {
    testenv::LogCapture log;
    LiveKitMeetRoomSession session(testMedia());
    join(session, optionsFor(MeetToken{mint({"p-bo", "names-room", "--no-rename"}), url, "p-bo"}));
    EXPECT_EQ(session.participants().value(0).name, QStringLiteral("Alice"));  // shown locally all the same
    EXPECT_TRUE(log.contains(QStringLiteral(
        "the access token does not allow a rename, so the other participants will keep seeing \"p-bo\".")));
    EXPECT_EQ(participantIn("p-bo").value(QStringLiteral("name")).toString(), QString());
    testenv::run(session.close());
  }
}

// A screen that gives up while joining closes the session: the join that completes later
// starts no media and leaves the room.
TEST_F(LiveKitSimTest, CloseDuringConnectStartsNoMedia) {
  LiveKitMeetRoomSession session(testMedia());
  int changes = 0;
  QObject::connect(&session, &MeetRoomSession::changed, [&changes] { ++changes; });
  auto task = session.connectRoom(optionsFor(hostToken, true, true));
  // Close once the server has seen the join.
  ASSERT_TRUE(testenv::waitUntil([&] { return !participantIn(hostToken.participantId).isEmpty(); }));
  const int changesBeforeClose = changes;
  testenv::run(session.close());
  const auto result = testenv::run(std::move(task));
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.errorText(), QStringLiteral("MeetRoomSession is closed"));
  EXPECT_FALSE(session.microphoneEnabled());
  EXPECT_FALSE(session.cameraEnabled());
  EXPECT_EQ(changes, changesBeforeClose);  // nothing notified after close
  EXPECT_TRUE(testenv::waitUntil([&] { return participantIn(hostToken.participantId).isEmpty(); }));
}

TEST_F(LiveKitSimTest, ServerReasonsEndTheSession) {
  struct Case {
    const char* name;
    QString control;
    bool withIdentity;
    MeetDisconnectReason reason;
  };
  for (const Case& c : {Case{"removed", QStringLiteral("remove"), true, MeetDisconnectReason::removed},
                        Case{"room ended", QStringLiteral("end"), false, MeetDisconnectReason::roomEnded}}) {
    SCOPED_TRACE(c.name);
    LiveKitMeetRoomSession session(testMedia());
    join(session, optionsFor(hostToken));
    QJsonObject body{{"room", meetingId}};
    if (c.withIdentity) body.insert(QStringLiteral("identity"), hostToken.participantId);
    media("POST", c.control, body);
    ASSERT_TRUE(testenv::waitUntil([&] { return session.connectionState() == MeetConnectionState::disconnected; }));
    EXPECT_EQ(session.disconnectReason(), c.reason);
    testenv::run(session.close());
  }
}

// The media server goes away: the reconnect attempts go on with back-off for half a minute
// (a short outage is survived), then the session ends with a network reason.
TEST_F(LiveKitSimTest, LostServerEndsWithNetwork) {
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken));
  QList<MeetConnectionState> after;
  // Counted from the moment the session noticed the loss (which may come before the stop
  // script returns).
  QElapsedTimer lost;
  QObject::connect(&session, &MeetRoomSession::changed, [&] {
    if (after.isEmpty() || after.last() != session.connectionState()) {
      after << session.connectionState();
      if (session.connectionState() == MeetConnectionState::reconnecting && !lost.isValid()) lost.start();
    }
  });
  const QString hooks = qEnvironmentVariable("TESMO_SIM_DIR");
  ASSERT_EQ(QProcess::execute(QStringLiteral("bash"), {hooks + QStringLiteral("/stop.d/livekit.sh")}), 0);
  const bool ended = testenv::waitUntil([&] { return session.connectionState() == MeetConnectionState::disconnected; },
                                        std::chrono::seconds(90));
  EXPECT_GE(lost.isValid() ? lost.elapsed() : 0, 30000);
  // The server comes back for the tests that follow.
  EXPECT_EQ(QProcess::execute(QStringLiteral("bash"), {hooks + QStringLiteral("/start.d/livekit.sh")}), 0);
  ASSERT_TRUE(ended);
  EXPECT_EQ(after, (QList<MeetConnectionState>{MeetConnectionState::reconnecting, MeetConnectionState::disconnected}));
  EXPECT_EQ(session.disconnectReason(), MeetDisconnectReason::network);
  testenv::run(session.close());
}

// Server packets reach the room-data stream once with their topic; participant-sent ones (also
// on a server topic), non-objects, malformed UTF-8 and packets without a topic do not.
TEST_F(LiveKitSimTest, ServerDataPacketsOnly) {
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken));
  QList<MeetRoomDataEvent> events;
  QObject::connect(session.roomData(), &MeetRoomDataStream::received, [&](const MeetRoomDataEvent& e) { events << e; });
  ASSERT_TRUE(testenv::waitUntil([&] {
    const QJsonObject channels = participantIn(hostToken.participantId).value(QStringLiteral("dataChannels")).toObject();
    return channels.value(QStringLiteral("reliable")).toString() == QLatin1String("open");
  }));
  auto push = [&](const QJsonObject& extra) {
    QJsonObject body{{"room", meetingId}};
    for (auto it = extra.begin(); it != extra.end(); ++it) body.insert(it.key(), it.value());
    EXPECT_EQ(media("POST", QStringLiteral("data"), body).toObject().value(QStringLiteral("delivered")).toInt(), 1);
  };
  push({{"topic", MeetTopics::chat}, {"payload", R"({"senderIdentity":"x","payload":"hi"})"}, {"senderIdentity", "bob"}});
  push({{"topic", MeetTopics::chat}, {"payload", "[1,2]"}});
  push({{"topic", MeetTopics::chat}, {"payloadBase64", QString::fromLatin1(QByteArray("{\"a\":\"\xC3\x28\"}").toBase64())}});
  push({{"topic", ""}, {"payload", R"({"a":1})"}});
  push({{"topic", MeetTopics::chat}, {"payload", R"({"id":"m1","text":"hello"})"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return !events.isEmpty(); }));
  // Reliable packets arrive in order: the last one is the only one let through.
  QTest::qWait(300);
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0].topic, MeetTopics::chat);
  EXPECT_EQ(events[0].json, (QJsonObject{{"id", "m1"}, {"text", "hello"}}));

  testenv::run(session.close());
  EXPECT_TRUE(session.roomData()->isClosed());
}

// Media and data through the stand-in with a real LiveKit client as the other participant:
// our tone and test picture reach it (level and frames measured), its tone and picture reach
// us, participants' packets go both ways by topic (and stay out of the room-data stream), and
// the server's packet reaches both once.
TEST_F(LiveKitSimTest, MediaAndDataWithARealClient) {
  const MeetToken bo = admittedGuest(QStringLiteral("Bo"));
  RtcNodePeer peer(hostToken.serverUrl, bo.token);
  ASSERT_TRUE(peer.waitFor(QStringLiteral("connected")).has_value());
  peer.send({{"cmd", "publish"}});
  ASSERT_TRUE(peer.waitFor(QStringLiteral("published"), [](const QJsonObject& e) {
    return e.value(QStringLiteral("kind")).toString() == QLatin1String("video");
  }).has_value());

  // Our session joins a room where the real client already publishes: the join time.
  LiveKitMeetRoomSession session(testMedia());
  QList<std::pair<QString, QString>> fromParticipants;
  QObject::connect(&session, &LiveKitMeetRoomSession::participantData,
                   [&](const QString& identity, const QString& topic, const QByteArray& payload) {
                     fromParticipants.append({identity, topic + QLatin1Char(' ') + QString::fromUtf8(payload)});
                   });
  QList<MeetRoomDataEvent> events;
  QObject::connect(session.roomData(), &MeetRoomDataStream::received, [&](const MeetRoomDataEvent& e) { events << e; });
  join(session, optionsFor(hostToken, true, true));
  ASSERT_TRUE(testenv::waitUntil(
      [&] {
        const auto stats = session.remoteMediaStats();
        return stats.size() == 2 && std::all_of(stats.begin(), stats.end(), [](const LiveKitRemoteMediaStats& s) {
                 return s.audioBuffers > 5 || s.videoFrames > 5;
               });
      },
      std::chrono::seconds(45)));  // generous: the machine may be busy
  qint64 firstAudioMs = -1;
  for (const LiveKitRemoteMediaStats& s : session.remoteMediaStats()) {
    EXPECT_EQ(s.participantIdentity, bo.participantId);
    if (s.audioBuffers > 0) {
      // Its tone: a sine at half of full scale, 20 log10(0.5 / sqrt 2) = -9.03 dB.
      EXPECT_NEAR(s.audioLevelDb, -9.03, 1.5);
      firstAudioMs = s.firstAudioMs;
    }
    if (s.videoFrames > 0) {
      EXPECT_EQ(s.videoWidth, 320);
      EXPECT_EQ(s.videoHeight, 180);
    }
  }
  EXPECT_GT(firstAudioMs, 0);
  std::printf("join time, connect to first remote audio: %lld ms\n", static_cast<long long>(firstAudioMs));
  const auto people = session.participants();
  ASSERT_EQ(people.size(), 2);
  EXPECT_TRUE(people[0].mic && people[0].camera);  // ours, published
  EXPECT_TRUE(people[1].mic && people[1].camera);  // the real client's, subscribed
  EXPECT_EQ(people[1].name, QStringLiteral("Bo"));
  // Its camera in a view; no screen share of it, and no view of a participant who is not there.
  std::unique_ptr<QWidget> view(meetVideoViewOf(&session, people[1]));
  auto* shown = qobject_cast<MeetVideoView*>(view.get());
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] { return shown->frames() > 3; }, std::chrono::seconds(30)));
  EXPECT_EQ(shown->frame().size(), QSize(320, 180));
  std::unique_ptr<QWidget> noScreen(meetVideoViewOf(&session, people[1], MeetVideoSource::screenShare));
  EXPECT_EQ(noScreen->size(), QSize(0, 0));
  MeetRoomParticipant gone = people[1];
  gone.sid = QStringLiteral("PA_gone");
  std::unique_ptr<QWidget> noOne(meetVideoViewOf(&session, gone));
  EXPECT_EQ(noOne->size(), QSize(0, 0));

  // The real client hears and sees us.
  const QJsonObject heard = peer.statsOf(hostToken.participantId, [](const QJsonObject& s) {
    // a second of sound past the start
    return s.value(QStringLiteral("videoFrames")).toInt() > 10 && s.value(QStringLiteral("audioFrames")).toInt() > 150;
  });
  // Our tone: a sine at half of full scale too.
  EXPECT_NEAR(heard.value(QStringLiteral("audioRms")).toDouble(), -9.03, 1.5);
  EXPECT_EQ(heard.value(QStringLiteral("width")).toInt(), 640);
  EXPECT_EQ(heard.value(QStringLiteral("height")).toInt(), 360);

  // Participants' packets by topic, both ways; one on a server topic stays out of roomData().
  ASSERT_TRUE(testenv::waitUntil([&] { return session.publishData(QStringLiteral("demo.topic"), "from us"); }));
  const auto got = peer.waitFor(QStringLiteral("data"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->value(QStringLiteral("topic")).toString(), QStringLiteral("demo.topic"));
  EXPECT_EQ(got->value(QStringLiteral("payload")).toString(), QStringLiteral("from us"));
  EXPECT_EQ(got->value(QStringLiteral("from")).toString(), hostToken.participantId);
  peer.send({{"cmd", "data"}, {"topic", MeetTopics::chat}, {"payload", R"({"text":"spoofed"})"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return !fromParticipants.isEmpty(); }));
  EXPECT_EQ(fromParticipants[0], (std::pair<QString, QString>{bo.participantId, MeetTopics::chat + QStringLiteral(R"( {"text":"spoofed"})")}));

  // A server packet reaches both once.
  media("POST", QStringLiteral("data"), {{"room", meetingId}, {"topic", MeetTopics::policy}, {"payload", R"({"version":2})"}});
  const auto server = peer.waitFor(QStringLiteral("data"), [](const QJsonObject& e) {
    return e.value(QStringLiteral("topic")).toString() == MeetTopics::policy;
  });
  ASSERT_TRUE(server.has_value());
  EXPECT_TRUE(server->value(QStringLiteral("from")).isNull());
  ASSERT_TRUE(testenv::waitUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0].topic, MeetTopics::policy);
  EXPECT_EQ(events[0].json, (QJsonObject{{"version", 2}}));
  testenv::run(session.close());
}

// What was measured of a remote stream goes with the stream: the real client's camera and tone
// are measured while they run, and once it left nothing of it is.
TEST_F(LiveKitSimTest, TheStatisticsOfARemoteStreamGoWhenItEnds) {
  const MeetToken bo = admittedGuest(QStringLiteral("Bo"));
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken, false, false));
  RtcNodePeer peer(hostToken.serverUrl, bo.token);
  ASSERT_TRUE(peer.waitFor(QStringLiteral("connected")).has_value());
  peer.send({{"cmd", "publish"}});
  const auto measured = [&](bool video) {
    int n = 0;
    for (const LiveKitRemoteMediaStats& s : session.remoteMediaStats())
      if ((video ? s.videoFrames : s.audioBuffers) > 0) ++n;
    return n;
  };
  ASSERT_TRUE(testenv::waitUntil([&] { return measured(true) == 1 && measured(false) == 1; }, std::chrono::seconds(45)));
  for (const LiveKitRemoteMediaStats& s : session.remoteMediaStats()) EXPECT_EQ(s.participantIdentity, bo.participantId);

  peer.send({{"cmd", "leave"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return session.participants().size() == 1; }, std::chrono::seconds(20)));
  EXPECT_TRUE(session.remoteMediaStats().isEmpty());
  testenv::run(session.close());
}

// A remote participant's tracks are announced as their media comes, as the server mutes and
// unmutes them and as they go, each before the `changed` that shows it, naming the participant,
// the track and its source.
TEST_F(LiveKitSimTest, RemoteTrackEventsComeInTheirOrderBeforeTheChangeThatShowsThem) {
  const MeetToken bo = admittedGuest(QStringLiteral("Bo"));
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken, false, false));
  const auto cameraShown = [&] {
    const auto people = session.participants();
    return people.size() == 2 && people[1].camera;
  };
  // Every event of Bo's camera with whether the participants show the camera then, and a mark
  // for each `changed` after an event.
  QStringList log;
  QList<MeetRemoteTrack> named;
  const auto note = [&](const MeetRemoteTrack& t, const QString& what) {
    if (t.source != MeetTrackSource::camera) return;
    named << t;
    log << what + (cameraShown() ? QStringLiteral(" (shown)") : QStringLiteral(" (not shown)"));
  };
  QObject::connect(&session, &MeetRoomSession::trackSubscribed, [&](const MeetRemoteTrack& t) { note(t, "subscribed"); });
  QObject::connect(&session, &MeetRoomSession::trackMuted,
                   [&](const MeetRemoteTrack& t, bool muted) { note(t, muted ? "muted" : "unmuted"); });
  QObject::connect(&session, &MeetRoomSession::trackUnsubscribed, [&](const MeetRemoteTrack& t) { note(t, "unsubscribed"); });
  QObject::connect(&session, &MeetRoomSession::changed, [&] {
    if (!log.isEmpty() && log.last() != QLatin1String("changed")) log << QStringLiteral("changed");
  });
  // The first `events` events came, and the `changed` after the last of them.
  const auto settled = [&](qsizetype events) {
    return log.size() - log.count(QStringLiteral("changed")) >= events && log.last() == QLatin1String("changed");
  };
  RtcNodePeer peer(hostToken.serverUrl, bo.token);
  ASSERT_TRUE(peer.waitFor(QStringLiteral("connected")).has_value());
  peer.send({{"cmd", "publish"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return settled(1); }, std::chrono::seconds(45)));
  EXPECT_TRUE(cameraShown());

  const auto mute = [&](bool muted) {
    media("POST", QStringLiteral("mute"), {{"room", meetingId}, {"identity", bo.participantId}, {"source", "CAMERA"}, {"muted", muted}});
  };
  mute(true);
  ASSERT_TRUE(testenv::waitUntil([&] { return settled(2); }));
  EXPECT_FALSE(cameraShown());
  // The client obeys the server's mute with a mute of its own; the unmute comes after it.
  QTest::qWait(500);
  mute(false);
  ASSERT_TRUE(testenv::waitUntil([&] { return settled(3); }));
  EXPECT_TRUE(cameraShown());
  media("POST", QStringLiteral("unpublish"), {{"room", meetingId}, {"identity", bo.participantId}, {"source", "CAMERA"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return settled(4); }));
  EXPECT_FALSE(cameraShown());

  // Each event finds the participants as it says, and a `changed` follows it.
  EXPECT_EQ(log, (QStringList{"subscribed (shown)", "changed", "muted (not shown)", "changed", "unmuted (shown)", "changed",
                              "unsubscribed (not shown)", "changed"}));
  const QString boSid = session.participants().value(1).sid;
  ASSERT_FALSE(named.isEmpty());
  EXPECT_FALSE(named[0].trackSid.isEmpty());
  for (const MeetRemoteTrack& t : named)
    EXPECT_EQ(t, (MeetRemoteTrack{bo.participantId, boSid, named[0].trackSid, MeetTrackSource::camera}));
  testenv::run(session.close());
}

// A participant who leaves takes everything the session kept of it: its tracks end (each said
// once), what arrived of them and what the screen asked for its videos go, the feed of its camera
// ends (its view keeps the last picture), and the same person back under a new sid starts afresh.
TEST_F(LiveKitSimTest, ALeaveDropsEverythingOfTheParticipant) {
  const MeetToken bo = admittedGuest(QStringLiteral("Bo"));
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken, false, false));
  QStringList ended;
  QObject::connect(&session, &MeetRoomSession::trackUnsubscribed,
                   [&](const MeetRemoteTrack& t) { ended << meetTrackSourceName(t.source); });
  auto peer = std::make_unique<RtcNodePeer>(hostToken.serverUrl, bo.token);
  ASSERT_TRUE(peer->waitFor(QStringLiteral("connected")).has_value());
  peer->send({{"cmd", "publish"}});
  ASSERT_TRUE(testenv::waitUntil(
      [&] {
        const auto stats = session.remoteMediaStats();
        return stats.size() == 2 && std::all_of(stats.begin(), stats.end(), [](const LiveKitRemoteMediaStats& s) {
                 return s.audioBuffers > 0 || s.videoFrames > 0;
               });
      },
      std::chrono::seconds(45)));
  const QString boSid = session.participants().value(1).sid;
  session.setRemoteVideoSettings(boSid, MeetVideoSource::camera, {true, {320, 180}, false});
  const LiveKitRemoteParticipant* held = session.remoteParticipant(boSid);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->identity(), bo.participantId);
  EXPECT_EQ(held->tracks().size(), 2);
  EXPECT_TRUE(held->wish(MeetVideoSource::camera).has_value());
  std::unique_ptr<MeetVideoView> view(meetVideoViewOf(&session, session.participants().value(1)));
  QPointer<MeetVideoFeed> feed = view->feed();
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(held->videoTrack(MeetVideoSource::camera)->feed, feed);
  int feedEnds = 0;
  QObject::connect(feed, &MeetVideoFeed::ended, [&] { ++feedEnds; });
  ASSERT_TRUE(testenv::waitUntil([&] { return view->frames() > 0; }, std::chrono::seconds(30)));

  peer->send({{"cmd", "leave"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return session.participants().size() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(session.remoteParticipant(boSid), nullptr);
  EXPECT_TRUE(session.remoteMediaStats().isEmpty());
  ended.sort();
  EXPECT_EQ(ended, (QStringList{"camera", "microphone"}));
  EXPECT_EQ(feedEnds, 1);
  EXPECT_TRUE(testenv::waitUntil([&] { return feed.isNull(); }));
  EXPECT_FALSE(view->frame().isNull());
  // What the screen says of a participant who left is not kept for anyone.
  session.setRemoteVideoSettings(boSid, MeetVideoSource::camera, {true, {640, 360}, true});
  EXPECT_EQ(session.remoteParticipant(boSid), nullptr);

  peer.reset();
  RtcNodePeer back(hostToken.serverUrl, bo.token);
  ASSERT_TRUE(back.waitFor(QStringLiteral("connected")).has_value());
  ASSERT_TRUE(testenv::waitUntil([&] { return session.participants().size() == 2; }, std::chrono::seconds(20)));
  const QString againSid = session.participants().value(1).sid;
  EXPECT_NE(againSid, boSid);
  const LiveKitRemoteParticipant* again = session.remoteParticipant(againSid);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->identity(), bo.participantId);
  EXPECT_TRUE(again->wishes().isEmpty());
  EXPECT_TRUE(again->tracks().isEmpty());
  testenv::run(session.close());
}

// ----- local media -----

// The other participant sees our camera in two simulcast layers (as our offer announces them
// and as the server measures them), hears our processed microphone, and sees our shared screen
// at 1280 x 720 until we stop sharing.
TEST_F(LiveKitMediaSimTest, CameraLayersScreenShareAndMicrophoneReachARealClient) {
  testenv::XDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "no Xvfb display";
  const MeetToken bo = admittedGuest(QStringLiteral("Bo"));
  RtcNodePeer peer(hostToken.serverUrl, bo.token);
  ASSERT_TRUE(peer.waitFor(QStringLiteral("connected")).has_value());

  LiveKitMeetRoomSession session(deviceMedia(true));
  join(session, optionsFor(hostToken, true, true));
  // The devices of the catalogue, the first of each kind chosen.
  EXPECT_EQ(session.devices().cameras.size(), 2);
  EXPECT_EQ(session.devices().selectedCameraId, QStringLiteral("test-cam-a"));
  EXPECT_EQ(session.devices().selectedMicrophoneId, QStringLiteral("test-mic-a"));
  const QString me = hostToken.participantId;

  // The camera: the offer's simulcast line, the announced layers, and each layer as received.
  const QJsonObject camera = waitForTrack(me, QStringLiteral("CAMERA"), [](const QJsonObject& t) {
    const QJsonObject layers = t.value(QStringLiteral("layers")).toObject();
    return layers.value(QStringLiteral("q")).toObject().value(QStringLiteral("bitrate")).toInt() > 0 &&
           layers.value(QStringLiteral("h")).toObject().value(QStringLiteral("bitrate")).toInt() > 0 &&
           layers.value(QStringLiteral("q")).toObject().value(QStringLiteral("width")).toInt() > 0 &&
           layers.value(QStringLiteral("h")).toObject().value(QStringLiteral("width")).toInt() > 0;
  });
  EXPECT_EQ(camera.value(QStringLiteral("simulcast")).toString(), QStringLiteral("send q;h"));
  EXPECT_EQ(camera.value(QStringLiteral("announcedLayers")).toArray(),
            (QJsonArray{QJsonObject{{"quality", "LOW"}, {"width", 320}, {"height", 180}, {"bitrate", 160000}},
                        QJsonObject{{"quality", "MEDIUM"}, {"width", 640}, {"height", 360}, {"bitrate", 450000}}}));
  const QJsonObject low = camera.value(QStringLiteral("layers")).toObject().value(QStringLiteral("q")).toObject();
  const QJsonObject high = camera.value(QStringLiteral("layers")).toObject().value(QStringLiteral("h")).toObject();
  EXPECT_EQ(low.value(QStringLiteral("width")).toInt(), 320);
  EXPECT_EQ(low.value(QStringLiteral("height")).toInt(), 180);
  EXPECT_EQ(high.value(QStringLiteral("width")).toInt(), 640);
  EXPECT_EQ(high.value(QStringLiteral("height")).toInt(), 360);
  // Rates near each layer's target (the encoder settles within a few seconds; wide bounds for a
  // busy machine), the low layer clearly below the high one.
  std::printf("camera layers: q %d bit/s, h %d bit/s\n", low.value(QStringLiteral("bitrate")).toInt(),
              high.value(QStringLiteral("bitrate")).toInt());
  EXPECT_LT(low.value(QStringLiteral("bitrate")).toInt(), 320000);
  EXPECT_LT(high.value(QStringLiteral("bitrate")).toInt(), 900000);
  EXPECT_LT(low.value(QStringLiteral("bitrate")).toInt(), high.value(QStringLiteral("bitrate")).toInt());
  EXPECT_FALSE(trackOf(me, QStringLiteral("MICROPHONE")).value(QStringLiteral("disableDtx")).toBool());

  const QJsonObject seenCamera = seenBy(peer, me + QStringLiteral("/camera"), [](const QJsonObject& t) {
    return t.value(QStringLiteral("frames")).toInt() > 10;
  });
  EXPECT_TRUE(seenCamera.value(QStringLiteral("simulcasted")).toBool());
  EXPECT_EQ(seenCamera.value(QStringLiteral("width")).toInt(), 640);
  EXPECT_EQ(seenCamera.value(QStringLiteral("frameWidth")).toInt(), 640);
  EXPECT_EQ(seenCamera.value(QStringLiteral("frameHeight")).toInt(), 360);

  // The microphone: the voice processing applied and read back from the capture; switched off
  // on the live microphone (the same publication), the tone arrives at its own level.
  EXPECT_EQ(session.appliedAudioProcessing().ns, MeetAudioProcessingState::applied);
  EXPECT_EQ(session.appliedAudioProcessing().agc, MeetAudioProcessingState::applied);
  EXPECT_NE(session.appliedAudioProcessing().ec, MeetAudioProcessingState::unknown);
  const QString micSid = trackOf(me, QStringLiteral("MICROPHONE")).value(QStringLiteral("sid")).toString();
  EXPECT_FALSE(testenv::run(session.setAudioProcessing(MeetAudioProcessingOptions::all(false))));
  EXPECT_FALSE(session.audioProcessingBusy());
  EXPECT_EQ(session.appliedAudioProcessing(),
            (MeetAppliedAudioProcessing{MeetAudioProcessingState::notApplied, MeetAudioProcessingState::notApplied,
                                        MeetAudioProcessingState::notApplied}));
  // The peer reports the level of the last 10 ms it received: while the capture switches over (and
  // on a busy machine, concealed packets) single frames read lower, so wait for the settled level.
  const QJsonObject heard = seenBy(peer, me + QStringLiteral("/microphone"), [](const QJsonObject& t) {
    return t.value(QStringLiteral("frames")).toInt() > 150 &&
           std::abs(t.value(QStringLiteral("audioRms")).toDouble() + 9.03) <= 1.5;
  });
  EXPECT_NEAR(heard.value(QStringLiteral("audioRms")).toDouble(), -9.03, 1.5);
  EXPECT_EQ(trackOf(me, QStringLiteral("MICROPHONE")).value(QStringLiteral("sid")).toString(), micSid);

  // The screen: the picker's sources on the display, the screen shared as one 1280 x 720 layer.
  const auto sources = tesmo::meet::listX11ScreenSources(display.name());
  ASSERT_FALSE(sources.isEmpty());
  EXPECT_FALSE(sources[0].window);
  EXPECT_EQ(sources[0].width, 1920);
  EXPECT_TRUE(testenv::waitUntil([&] {
    const auto now = tesmo::meet::listX11ScreenSources(display.name());
    return std::any_of(now.begin(), now.end(), [](const auto& s) { return s.window && s.title == QLatin1String("xclock"); });
  }));
  EXPECT_FALSE(testenv::run(session.setScreenShareEnabled(true, MeetScreenShareSelection{sources[0].id})));
  EXPECT_TRUE(session.screenShareEnabled());
  const QJsonObject seenScreen = seenBy(peer, me + QStringLiteral("/screen_share"), [](const QJsonObject& t) {
    return t.value(QStringLiteral("frames")).toInt() > 5;
  });
  EXPECT_EQ(seenScreen.value(QStringLiteral("frameWidth")).toInt(), 1280);
  EXPECT_EQ(seenScreen.value(QStringLiteral("frameHeight")).toInt(), 720);
  EXPECT_TRUE(session.participants().value(0).screen);

  // Stopping the share unpublishes it.
  EXPECT_FALSE(testenv::run(session.setScreenShareEnabled(false)));
  EXPECT_TRUE(testenv::waitUntil([&] { return trackOf(me, QStringLiteral("SCREEN_SHARE")).isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(session.participants().value(0).screen);
  EXPECT_FALSE(trackOf(me, QStringLiteral("CAMERA")).isEmpty());
  testenv::run(session.close());
}

// Muting and a device switch in the middle of a meeting keep each publication (the same track,
// still arriving at the other participant).
TEST_F(LiveKitMediaSimTest, MuteAndDeviceSwitchKeepThePublication) {
  const MeetToken bo = admittedGuest(QStringLiteral("Bo"));
  RtcNodePeer peer(hostToken.serverUrl, bo.token);
  ASSERT_TRUE(peer.waitFor(QStringLiteral("connected")).has_value());
  LiveKitMeetRoomSession session(deviceMedia(false));
  join(session, optionsFor(hostToken, true, true));
  const QString me = hostToken.participantId;
  const QString micSid = waitForTrack(me, QStringLiteral("MICROPHONE"), [](const QJsonObject&) { return true; }).value(QStringLiteral("sid")).toString();
  const QString camSid = waitForTrack(me, QStringLiteral("CAMERA"), [](const QJsonObject&) { return true; }).value(QStringLiteral("sid")).toString();
  ASSERT_FALSE(micSid.isEmpty());
  ASSERT_FALSE(camSid.isEmpty());
  const int framesBefore = seenBy(peer, me + QStringLiteral("/camera"), [](const QJsonObject& t) {
    return t.value(QStringLiteral("frames")).toInt() > 5;
  }).value(QStringLiteral("frames")).toInt();

  // Mute and unmute: the publication stays, its muted flag follows.
  EXPECT_FALSE(testenv::run(session.setMicrophoneEnabled(false)));
  EXPECT_FALSE(session.microphoneEnabled());
  EXPECT_FALSE(session.participants().value(0).mic);
  EXPECT_TRUE(waitForTrack(me, QStringLiteral("MICROPHONE"), [](const QJsonObject& t) { return t.value(QStringLiteral("muted")).toBool(); })
                  .value(QStringLiteral("muted")).toBool());
  EXPECT_TRUE(seenBy(peer, me + QStringLiteral("/microphone"), [](const QJsonObject& t) { return t.value(QStringLiteral("muted")).toBool(); })
                  .value(QStringLiteral("muted")).toBool());
  EXPECT_FALSE(testenv::run(session.setMicrophoneEnabled(true)));
  EXPECT_TRUE(session.participants().value(0).mic);
  const QJsonObject unmuted = waitForTrack(me, QStringLiteral("MICROPHONE"), [](const QJsonObject& t) { return !t.value(QStringLiteral("muted")).toBool(); });
  EXPECT_EQ(unmuted.value(QStringLiteral("sid")).toString(), micSid);
  EXPECT_FALSE(testenv::run(session.setCameraEnabled(false)));
  EXPECT_FALSE(session.cameraEnabled());
  EXPECT_FALSE(testenv::run(session.setCameraEnabled(true)));
  EXPECT_EQ(waitForTrack(me, QStringLiteral("CAMERA"), [](const QJsonObject& t) { return !t.value(QStringLiteral("muted")).toBool(); })
                .value(QStringLiteral("sid")).toString(),
            camSid);

  // Switching the camera and the microphone: same tracks, and the picture keeps coming.
  testenv::run(session.selectDevice(MeetDeviceKind::camera, QStringLiteral("test-cam-b")));
  EXPECT_FALSE(session.deviceBusy());
  EXPECT_EQ(session.devices().selectedCameraId, QStringLiteral("test-cam-b"));
  testenv::run(session.selectDevice(MeetDeviceKind::microphone, QStringLiteral("test-mic-b")));
  EXPECT_EQ(session.devices().selectedMicrophoneId, QStringLiteral("test-mic-b"));
  testenv::run(session.selectDevice(MeetDeviceKind::speaker, QStringLiteral("test-speaker-b")));
  EXPECT_EQ(session.devices().selectedSpeakerId, QStringLiteral("test-speaker-b"));
  // An id that is not listed changes nothing.
  testenv::run(session.selectDevice(MeetDeviceKind::camera, QStringLiteral("no-such-camera")));
  EXPECT_EQ(session.devices().selectedCameraId, QStringLiteral("test-cam-b"));
  EXPECT_TRUE(seenBy(peer, me + QStringLiteral("/camera"), [&](const QJsonObject& t) {
    return t.value(QStringLiteral("frames")).toInt() > framesBefore + 30;
  }).value(QStringLiteral("frames")).toInt() > framesBefore + 30);
  EXPECT_GT(seenBy(peer, me + QStringLiteral("/microphone"), [](const QJsonObject& t) {
    return t.value(QStringLiteral("audioRms")).toDouble() > -40;
  }).value(QStringLiteral("audioRms")).toDouble(), -40);
  EXPECT_EQ(trackOf(me, QStringLiteral("CAMERA")).value(QStringLiteral("sid")).toString(), camSid);
  EXPECT_EQ(trackOf(me, QStringLiteral("MICROPHONE")).value(QStringLiteral("sid")).toString(), micSid);
  testenv::run(session.close());
}

// A token whose sources leave out the camera: the session refuses the camera (as the server
// would) and publishes the microphone.
TEST_F(LiveKitMediaSimTest, TokenWithoutCameraRefusesTheCamera) {
  const QString token = mintToken(QStringLiteral("restricted"), meetingId, {QStringLiteral("--sources=microphone")});
  ASSERT_FALSE(token.isEmpty());
  LiveKitMeetRoomSession session(deviceMedia(false));
  MeetRoomConnectOptions options;
  options.credentials = MeetRoomCredentials{hostToken.serverUrl, token};
  options.microphone = true;
  options.camera = true;
  join(session, options);
  EXPECT_FALSE(session.canPublishCamera());
  EXPECT_TRUE(session.canPublishMicrophone());
  EXPECT_TRUE(testenv::run(session.setCameraEnabled(true)).has_value());
  EXPECT_FALSE(session.cameraEnabled());
  EXPECT_FALSE(waitForTrack(QStringLiteral("restricted"), QStringLiteral("MICROPHONE"), [](const QJsonObject&) { return true; }).isEmpty());
  EXPECT_TRUE(trackOf(QStringLiteral("restricted"), QStringLiteral("CAMERA")).isEmpty());
  testenv::run(session.close());
}

// The level in dB of full scale of the last `seconds` of a file of mono 16-bit samples at 48 kHz
// (no value while the file is shorter).
std::optional<double> levelOfFileTail(const QString& path, double seconds) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const qint64 bytes = qint64(seconds * 48000) * 2;
  if (file.size() < bytes) return std::nullopt;
  file.seek(file.size() - bytes);
  const QByteArray data = file.read(bytes);
  const auto* samples = reinterpret_cast<const qint16*>(data.constData());
  double sum = 0;
  const qsizetype n = data.size() / 2;
  for (qsizetype i = 0; i < n; ++i) sum += double(samples[i]) * samples[i];
  return 20 * std::log10(std::max(1e-9, std::sqrt(sum / double(std::max<qsizetype>(n, 1))) / 32768.0));
}

// What the others say is played: the real client's tone goes through the mixer into the audio
// output at the level it was sent (an output that writes what it plays into a file). Also while
// its media is measured through the playback (the receive benchmark's client): it is played the
// same way, and its level and first arrival are measured on the way.
struct PlayedCase {
  const char* name;
  bool measure;
};
void PrintTo(const PlayedCase& c, std::ostream* os) { *os << c.name; }
class LiveKitPlaybackSimTest : public LiveKitMediaSimTest, public ::testing::WithParamInterface<PlayedCase> {};

TEST_P(LiveKitPlaybackSimTest, TheOthersAudioIsPlayed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString played = dir.filePath(QStringLiteral("speaker.raw"));
  const QByteArray sinkBefore = qgetenv("TESMO_AUDIO_SINK");
  qputenv("TESMO_AUDIO_SINK", QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                                             "filesink location=\"%1\"")
                                  .arg(played)
                                  .toUtf8());
  LiveKitMediaOptions media = testMedia();
  media.measureRemoteMedia = GetParam().measure;
  media.measureThroughPlayback = GetParam().measure;
  LiveKitMeetRoomSession session(media);
  join(session, optionsFor(hostToken, false, false));
  if (sinkBefore.isEmpty()) qunsetenv("TESMO_AUDIO_SINK");
  else qputenv("TESMO_AUDIO_SINK", sinkBefore);

  const MeetToken bo = admittedGuest(QStringLiteral("Bo"));
  RtcNodePeer peer(hostToken.serverUrl, bo.token);
  ASSERT_TRUE(peer.waitFor(QStringLiteral("connected")).has_value());
  peer.send({{"cmd", "publish"}});
  // Its tone: a sine at half of full scale, 20 log10(0.5 / sqrt 2) = -9.03 dB.
  std::optional<double> level;
  EXPECT_TRUE(testenv::waitUntil(
      [&] {
        level = levelOfFileTail(played, 0.2);
        return level && std::abs(*level + 9.03) < 1.5;
      },
      std::chrono::seconds(45)))
      << "the speaker's level: " << (level ? *level : -999);
  if (GetParam().measure) {
    // Measured before the mixer: the tone as sent (its stereo level is the same).
    std::optional<LiveKitRemoteMediaStats> audio;
    for (const LiveKitRemoteMediaStats& s : session.remoteMediaStats())
      if (s.audioBuffers > 0) audio = s;
    ASSERT_TRUE(audio.has_value()) << "no audio measured";
    EXPECT_GE(audio->firstAudioMs, 0);
    EXPECT_NEAR(audio->audioLevelDb, -9.03, 1.5);
  }
  testenv::run(session.close());
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveKitPlaybackSimTest,
                         ::testing::Values(PlayedCase{"AsInTheProgram", false}, PlayedCase{"MeasuredThroughThePlayback", true}),
                         [](const ::testing::TestParamInfo<PlayedCase>& info) { return std::string(info.param.name); });

}  // namespace
