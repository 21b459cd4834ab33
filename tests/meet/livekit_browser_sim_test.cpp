// The stand-in media server with the client guests really use: LiveKit's browser client
// (livekit-client, current release) in Debian's Chromium (tests/support/browser_participant.h),
// beside our room session. The browser joins on /rtc/v1 with one peer connection (or on /rtc
// when the server has no /rtc/v1), its offers are answered with their ids, both sides see and
// hear each other; a publisher is told which simulcast layers somebody receives (dynacast); a
// camera in AV1 (which nothing here decodes) is shown as such; and the control plane's data
// packets reach the media room without anybody handing them on. A browser's keyframe request
// reaches the publisher.
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include "tests/meet/livekit_sim_fixture.h"
#include "tests/support/browser_participant.h"

namespace {

using namespace livekit_sim;
using testenv::BrowserParticipant;

class LiveKitBrowserTest : public LiveKitMediaSimTest {
 protected:
  static void setRules(const QJsonObject& rules) { media("POST", QStringLiteral("rules"), rules); }

  // A browser in the room as the admitted guest `name` (null when the browser could not start or
  // join; the reason is recorded).
  std::unique_ptr<BrowserParticipant> joinBrowser(const QString& name, const QJsonObject& options = {},
                                                  MeetToken* token = nullptr) {
    const MeetToken guest = admittedGuest(name);
    if (token) *token = guest;
    auto browser = std::make_unique<BrowserParticipant>();
    if (!browser->ready()) {
      ADD_FAILURE() << browser->startError().toStdString();
      return nullptr;
    }
    if (!browser->join(guest.serverUrl, guest.token, options)) return nullptr;
    return browser;
  }

  // What the browser publishes of a source, as the stand-in receives it (empty when nothing).
  QJsonObject publishedBy(const QString& identity, const QString& source, std::function<bool(const QJsonObject&)> pred) {
    return waitForTrack(identity, source, std::move(pred));
  }
  static int packetsOf(const QJsonObject& track) {
    int sum = track.value(QStringLiteral("received")).toObject().value(QStringLiteral("packets")).toInt();
    for (const QJsonValue& layer : track.value(QStringLiteral("layers")).toObject()) sum += layer.toObject().value(QStringLiteral("packets")).toInt();
    return sum;
  }
  // What our session decodes of a participant's camera (the last measured size).
  static QSize decodedOf(const LiveKitMeetRoomSession& session, const QString& identity) {
    for (const LiveKitRemoteMediaStats& s : session.remoteMediaStats())
      if (s.participantIdentity == identity && s.videoFrames > 0) return {s.videoWidth, s.videoHeight};
    return {};
  }
  static double audioLevelOf(const LiveKitMeetRoomSession& session, const QString& identity) {
    double level = -200;
    for (const LiveKitRemoteMediaStats& s : session.remoteMediaStats())
      if (s.participantIdentity == identity && s.audioBuffers > 0) level = std::max(level, s.audioLevelDb);
    return level;
  }
  static QString sidOf(const LiveKitMeetRoomSession& session, const QString& identity) {
    for (const MeetRoomParticipant& p : session.participants())
      if (p.identity == identity) return p.sid;
    return {};
  }
  // Whether every simulcast layer the browser sends of its camera is (in)active as asked.
  static bool layersAre(BrowserParticipant& browser, const QHash<QString, bool>& active) {
    const QJsonArray layers =
        browser.stats().value(QStringLiteral("local")).toObject().value(QStringLiteral("camera")).toObject().value(QStringLiteral("layers")).toArray();
    if (layers.isEmpty()) return false;
    for (const QJsonValue& l : layers) {
      const QString rid = l.toObject().value(QStringLiteral("rid")).toString();
      if (active.contains(rid) && l.toObject().value(QStringLiteral("active")).toBool() != active.value(rid)) return false;
    }
    return true;
  }
};

// The browser joins on either signal path (one peer connection on /rtc/v1; two on /rtc against a
// server without /rtc/v1), its publication goes through at once (its offers answered with their
// ids: it waits for the answer with its offer's id), and it and our session see and hear each
// other.
TEST_F(LiveKitBrowserTest, ABrowserJoinsOnEitherSignalPathAndBothSidesSeeAndHearEachOther) {
  for (const bool v1 : {true, false}) {
    SCOPED_TRACE(v1 ? "/rtc/v1" : "/rtc");
    media("POST", QStringLiteral("reset"));
    setRules({{"v1", v1}});
    MeetToken webToken;
    auto web = joinBrowser(QStringLiteral("Web"), {}, &webToken);
    ASSERT_TRUE(web);
    const QString webId = webToken.participantId;
    const QJsonObject joined = participantIn(webId);
    EXPECT_EQ(joined.value(QStringLiteral("signalPath")).toString(), v1 ? QStringLiteral("/rtc/v1") : QStringLiteral("/rtc"));
    EXPECT_EQ(joined.value(QStringLiteral("subscriber")).toString(), v1 ? QStringLiteral("none") : QStringLiteral("connected"));
    ASSERT_TRUE(web->run(QStringLiteral("camera")));
    ASSERT_TRUE(web->run(QStringLiteral("microphone")));
    EXPECT_GT(packetsOf(publishedBy(webId, QStringLiteral("CAMERA"), [](const QJsonObject& t) { return packetsOf(t) > 50; })), 50);
    EXPECT_GT(packetsOf(publishedBy(webId, QStringLiteral("MICROPHONE"), [](const QJsonObject& t) { return packetsOf(t) > 50; })), 50);

    LiveKitMeetRoomSession session(testMedia());
    join(session, optionsFor(hostToken, true, true));
    const QString me = hostToken.participantId;
    // The browser decodes our picture and hears our tone.
    const QJsonObject camera = web->remote(me + QStringLiteral("/camera"), [](const QJsonObject& t) {
      return t.value(QStringLiteral("framesDecoded")).toInt() > 20;
    });
    EXPECT_GT(camera.value(QStringLiteral("framesDecoded")).toInt(), 20);
    EXPECT_EQ(camera.value(QStringLiteral("codec")).toString(), QStringLiteral("video/VP8"));
    const QJsonObject tone = web->remote(me + QStringLiteral("/microphone"), [](const QJsonObject& t) {
      return t.value(QStringLiteral("audioLevel")).toDouble() > 0.05;
    });
    EXPECT_GT(tone.value(QStringLiteral("audioLevel")).toDouble(), 0.05);
    // We decode the browser's camera and hear its tone.
    EXPECT_TRUE(testenv::waitUntil([&] { return !decodedOf(session, webId).isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(testenv::waitUntil([&] { return audioLevelOf(session, webId) > -40; }, std::chrono::seconds(30)))
        << audioLevelOf(session, webId);
    EXPECT_EQ(session.remoteVideoCodec(sidOf(session, webId), MeetVideoSource::camera), QStringLiteral("VP8"));

    // Every offer of the browser was answered with its id (ids count from 1), and on two
    // connections the browser answered the server's offers with theirs.
    const QJsonObject ids = participantIn(webId).value(QStringLiteral("offerIds")).toObject();
    const QJsonArray answered = ids.value(QStringLiteral("answered")).toArray();
    ASSERT_FALSE(answered.isEmpty());
    for (int i = 0; i < answered.size(); ++i) EXPECT_EQ(answered[i].toInt(), i + 1);
    if (!v1) EXPECT_FALSE(ids.value(QStringLiteral("answers")).toArray().isEmpty());
    for (const QJsonValue& id : ids.value(QStringLiteral("answers")).toArray()) EXPECT_GT(id.toInt(), 0);
    // Nothing had to be restarted for it.
    EXPECT_FALSE(web->waitForEvent(QStringLiteral("reconnecting"), {}, std::chrono::milliseconds(1)));
    EXPECT_FALSE(web->waitForEvent(QStringLiteral("signalReconnecting"), {}, std::chrono::milliseconds(1)));
    EXPECT_EQ(participantIn(webId).value(QStringLiteral("sid")).toString(), joined.value(QStringLiteral("sid")).toString());
    testenv::run(session.disconnectRoom());
  }
}

// Dynacast: a browser publishing simulcast is told which layers to send. Nobody receives at first
// (every layer stops), then our session at its lowest layer (that one comes back), then at the
// middle one (it comes, and the lowest keeps coming: as LiveKit has it, every layer up to the
// highest one received, so that a subscriber can fall back on a lower one when the encoder leaves
// a layer out); with the rule off it is never told and keeps sending every layer.
TEST_F(LiveKitBrowserTest, APublisherSendsOnlyTheLayersSomebodyReceives) {
  for (const bool dynacast : {true, false}) {
    SCOPED_TRACE(dynacast ? "dynacast" : "no dynacast");
    media("POST", QStringLiteral("reset"));
    setRules({{"dynacast", dynacast}});
    MeetToken webToken;
    auto web = joinBrowser(QStringLiteral("Web"), {}, &webToken);
    ASSERT_TRUE(web);
    ASSERT_TRUE(web->run(QStringLiteral("camera")));
    const QString webId = webToken.participantId;
    const QJsonObject track = publishedBy(webId, QStringLiteral("CAMERA"), [](const QJsonObject& t) { return packetsOf(t) > 0; });
    ASSERT_EQ(track.value(QStringLiteral("simulcast")).toString(), QStringLiteral("send q;h;f"));
    if (dynacast) {
      EXPECT_TRUE(testenv::waitUntil([&] { return layersAre(*web, {{"q", false}, {"h", false}, {"f", false}}); }, std::chrono::seconds(30)));
    }
    LiveKitMeetRoomSession session(testMedia());
    join(session, optionsFor(hostToken));
    // Until the screen says more, the server sends the lowest layer.
    EXPECT_TRUE(testenv::waitUntil([&] { return !decodedOf(session, webId).isEmpty(); }, std::chrono::seconds(30)));
    if (dynacast) {
      EXPECT_TRUE(testenv::waitUntil([&] { return layersAre(*web, {{"q", true}, {"h", false}, {"f", false}}); }, std::chrono::seconds(30)));
      const QJsonObject told = trackOf(webId, QStringLiteral("CAMERA")).value(QStringLiteral("dynacast")).toObject();
      EXPECT_EQ(told, (QJsonObject{{"LOW", true}, {"MEDIUM", false}, {"HIGH", false}}));
      session.setRemoteVideoSettings(sidOf(session, webId), MeetVideoSource::camera, {true, {640, 360}, false});
      EXPECT_TRUE(testenv::waitUntil([&] { return layersAre(*web, {{"q", true}, {"h", true}, {"f", false}}); }, std::chrono::seconds(30)));
      // ...and so it stays past the server's delay before it turns a layer off (3 s).
      EXPECT_FALSE(testenv::waitUntil([&] { return !layersAre(*web, {{"q", true}, {"h", true}, {"f", false}}); }, std::chrono::seconds(5)));
      EXPECT_EQ(trackOf(webId, QStringLiteral("CAMERA")).value(QStringLiteral("dynacast")).toObject(),
                (QJsonObject{{"LOW", true}, {"MEDIUM", true}, {"HIGH", false}}));
    } else {
      EXPECT_TRUE(layersAre(*web, {{"q", true}, {"h", true}, {"f", true}}));
      EXPECT_TRUE(trackOf(webId, QStringLiteral("CAMERA")).value(QStringLiteral("dynacast")).isNull());
    }
    testenv::run(session.disconnectRoom());
  }
}

// A camera in a codec nothing here decodes (AV1 from the browser) stays subscribed and shows a
// text in place of its picture, with one line in the log, instead of a tile that stays black.
TEST_F(LiveKitBrowserTest, AVideoNothingHereDecodesShowsItCannotBeShown) {
  MeetToken webToken;
  auto web = joinBrowser(QStringLiteral("Web"), {{"videoCodec", "av1"}, {"simulcast", false}}, &webToken);
  ASSERT_TRUE(web);
  ASSERT_TRUE(web->run(QStringLiteral("camera")));
  const QString webId = webToken.participantId;
  EXPECT_EQ(publishedBy(webId, QStringLiteral("CAMERA"), [](const QJsonObject& t) { return packetsOf(t) > 0; })
                .value(QStringLiteral("codec"))
                .toString(),
            QStringLiteral("av1"));
  testenv::LogCapture logs;
  LiveKitMeetRoomSession session(testMedia());
  join(session, optionsFor(hostToken));
  ASSERT_TRUE(testenv::waitUntil([&] { return !session.remoteVideoUndecodable(sidOf(session, webId), MeetVideoSource::camera).isEmpty(); },
                                 std::chrono::seconds(30)));
  EXPECT_EQ(session.remoteVideoUndecodable(sidOf(session, webId), MeetVideoSource::camera), QStringList{QStringLiteral("AV1")});
  MeetRoomParticipant web_;
  for (const MeetRoomParticipant& p : session.participants())
    if (p.identity == webId) web_ = p;
  EXPECT_TRUE(web_.camera);
  std::unique_ptr<QWidget> view(meetVideoViewOf(&session, web_, MeetVideoSource::camera));
  auto* shown = qobject_cast<MeetVideoView*>(view.get());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->placeholder(), QStringLiteral("This video can't be shown here: it comes in AV1, which this app cannot decode."));
  EXPECT_GT(view->width(), 0);
  EXPECT_EQ(logs.linesContainingAny({QStringLiteral("cannot show a video of ") + webId + QStringLiteral(": it comes in AV1")}).size(), 1)
      << logs.lines().join(QLatin1Char('\n')).toStdString();
  testenv::run(session.disconnectRoom());
}

// The control plane publishes every data packet a change makes into the media room (as server
// data: no sender), to everybody or to the participants it names; nobody hands them on. With
// publishing off (a test's switch) nothing arrives.
TEST_F(LiveKitBrowserTest, TheControlPlanesPacketsReachTheMediaRoomByThemselves) {
  MeetToken webToken;
  auto web = joinBrowser(QStringLiteral("Web"), {}, &webToken);
  ASSERT_TRUE(web);
  const auto chat = [&](const QString& text) {
    return valueOf(testenv::run(host->sendChatMessage(meetingId, {}, text, QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
  };
  Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", false}});
  chat(QStringLiteral("not published"));
  Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", true}});
  chat(QStringLiteral("published"));
  ASSERT_TRUE(web->waitForEvent(QStringLiteral("data"), [](const QJsonObject& e) {
    return e.value(QStringLiteral("payload")).toString().contains(QLatin1String("\"published\""));
  }));
  // Packets come in order on the reliable channel: the one made while publishing was off never came.
  const QStringList packets = web->dataReceived(QStringLiteral("tesmo.meet.chat.v1"));
  ASSERT_EQ(packets.size(), 1);
  const QJsonObject payload = QJsonDocument::fromJson(packets.first().toUtf8()).object();
  EXPECT_EQ(payload.value(QStringLiteral("message")).toObject().value(QStringLiteral("body")).toString(), QStringLiteral("published"));
  for (const QJsonObject& e : web->events)
    if (e.value(QStringLiteral("event")).toString() == QLatin1String("data")) EXPECT_TRUE(e.value(QStringLiteral("from")).isNull());
}

}  // namespace

// A browser that lost packets of a camera it receives asks for a key frame, and the server hands
// the request on to the publisher (a LiveKit client whose encoder makes key frames only when
// asked): the picture comes back. The browser sends and receives on one connection and publishes
// its own camera there, so its requests come from the SSRC of that camera.
TEST_F(LiveKitBrowserTest, ABrowsersKeyFrameRequestReachesThePublisher) {
  MeetToken webToken;
  auto web = joinBrowser(QStringLiteral("Web"), {}, &webToken);
  ASSERT_TRUE(web);
  ASSERT_TRUE(web->run(QStringLiteral("camera")));
  const QString webId = webToken.participantId;
  ASSERT_FALSE(publishedBy(webId, QStringLiteral("CAMERA"), [](const QJsonObject& t) { return packetsOf(t) > 0; }).isEmpty());
  const MeetToken bo = admittedGuest(QStringLiteral("Bo"));
  RtcNodePeer peer(hostToken.serverUrl, bo.token);
  ASSERT_TRUE(peer.waitFor(QStringLiteral("connected")).has_value());
  peer.send({{"cmd", "publish"}, {"audio", false}, {"video", true}});
  ASSERT_TRUE(peer.waitFor(QStringLiteral("published")).has_value());
  const QString boId = bo.participantId;
  const QString key = boId + QStringLiteral("/camera");
  // Past the key frames the server asks for by itself for a new subscriber (about 4 s).
  ASSERT_GT(web->remote(key, [](const QJsonObject& t) { return t.value(QStringLiteral("framesDecoded")).toInt() > 120; },
                        std::chrono::seconds(60))
                .value(QStringLiteral("framesDecoded"))
                .toInt(),
            120);
  const auto subscription = [&] {
    for (const QJsonValue& s : participantIn(webId).value(QStringLiteral("subscriptions")).toArray())
      if (s.toObject().value(QStringLiteral("publisher")).toString() == boId &&
          s.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("video"))
        return s.toObject();
    return QJsonObject{};
  };
  const auto forwarded = [&] { return trackOf(boId, QStringLiteral("CAMERA")).value(QStringLiteral("keyframeRequestsForwarded")).toInt(); };
  const int asked = subscription().value(QStringLiteral("keyframeRequests")).toInt();
  const int before = forwarded();
  // Packets lost on the way to the browser for a moment.
  const QJsonObject loss{{"room", meetingId}, {"identity", webId}, {"publisher", boId}, {"source", "camera"}};
  QJsonObject on = loss;
  on.insert(QStringLiteral("on"), true);
  media("POST", QStringLiteral("loss"), on);
  EXPECT_TRUE(testenv::waitUntil([&] { return subscription().value(QStringLiteral("lost")).toInt() > 10; }));
  QJsonObject off = loss;
  off.insert(QStringLiteral("on"), false);
  media("POST", QStringLiteral("loss"), off);
  EXPECT_TRUE(testenv::waitUntil([&] { return subscription().value(QStringLiteral("keyframeRequests")).toInt() > asked; },
                                 std::chrono::seconds(30)))
      << QJsonDocument(subscription()).toJson().toStdString();
  EXPECT_TRUE(testenv::waitUntil([&] { return forwarded() > before; })) << forwarded();
  // The picture comes back on the browser.
  EXPECT_TRUE(web->framesGrow(key, 10));
}
