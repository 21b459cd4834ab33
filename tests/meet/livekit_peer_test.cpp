// A publishing peer connection without a server: a track that cannot be added leaves nothing in
// the pipeline or webrtcbin behind, and the next offer carries only the tracks that were added.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>

#include "tesmo_meet/src/livekit/livekit_peer.h"
#include "tesmo_meet/src/livekit/livekit_peer_objects.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet::livekit;

LkPeerOptions loopbackOptions() {
  LkPeerOptions o;
  o.iceAddresses = {QStringLiteral("127.0.0.1")};
  return o;
}

LkSendTrackOptions audioTrack(const QString& id, const QString& source) {
  LkSendTrackOptions o;
  o.trackId = id;
  o.source = source;
  return o;
}

LkSendTrackOptions simulcastTrack(const QString& id, const QString& source) {
  LkSendTrackOptions o;
  o.video = true;
  o.trackId = id;
  o.source = source;
  o.encodings = {{QStringLiteral("q"), 160, 90, 15, 100000}, {QStringLiteral("h"), 320, 180, 15, 300000}};
  return o;
}

// The offer's media sections.
QStringList mediaSectionsOf(const QString& sdp) {
  QStringList sections = sdp.split(QRegularExpression(QStringLiteral("\r?\nm=")));
  sections.removeFirst();
  return sections;
}

TEST(LiveKitPeerTracks, AFailedStepLeavesNoBinPadOrMediaSectionBehind) {
  LiveKitPeer peer(LkPeerRole::publisher, loopbackOptions());
  QString error;
  ASSERT_TRUE(peer.start(&error)) << error.toStdString();
  const LkPeerHeld fresh = liveKitPeerHeld(peer);
  ASSERT_EQ(fresh.pipelineElements, 1);  // webrtcbin
  ASSERT_EQ(fresh.webrtcSinkPads, 0);

  const QString missing = QStringLiteral("filesrc location=/nonexistent/tesmo-capture");
  struct Case {
    const char* what;
    LkSendTrackOptions options;
    QString error;            // part of the error text
    bool transceiverBefore;   // the step fails before webrtcbin is asked for a pad
  } cases[] = {
      {"a camera without a device", simulcastTrack(QStringLiteral("cam-none"), QString()), QStringLiteral("no capture device"), true},
      {"a capture that cannot be built", audioTrack(QStringLiteral("mic-unbuilt"), QStringLiteral("audiotestsrc !")),
       QStringLiteral("syntax error"), false},
      {"a microphone that will not start", audioTrack(QStringLiteral("mic-dead"), missing),
       QStringLiteral("would not start"), false},
      {"a simulcast camera that will not start", simulcastTrack(QStringLiteral("cam-dead"), missing),
       QStringLiteral("would not start"), false},
  };
  int transceivers = fresh.transceivers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString why;
    EXPECT_EQ(peer.addSendTrack(c.options, &why), 0);
    EXPECT_TRUE(why.contains(c.error)) << why.toStdString();
    const LkPeerHeld after = liveKitPeerHeld(peer);
    EXPECT_EQ(after.pipelineElements, fresh.pipelineElements);
    EXPECT_EQ(after.webrtcSinkPads, 0);
    // webrtcbin keeps a transceiver once made (it has no way to drop one): made before the failed
    // step, it is left out of the offers (below).
    if (c.transceiverBefore) EXPECT_EQ(after.transceivers, transceivers);
    transceivers = after.transceivers;
  }

  QString why;
  const int microphone = peer.addSendTrack(audioTrack(QStringLiteral("mic-ok"), QStringLiteral("audiotestsrc is-live=true wave=silence")), &why);
  ASSERT_NE(microphone, 0) << why.toStdString();
  const int camera = peer.addSendTrack(simulcastTrack(QStringLiteral("cam-ok"), QStringLiteral("videotestsrc is-live=true")), &why);
  ASSERT_NE(camera, 0) << why.toStdString();
  EXPECT_EQ(liveKitPeerHeld(peer).webrtcSinkPads, 2);
  EXPECT_TRUE(peer.captureRunning(microphone));

  QSignalSpy offers(&peer, &LiveKitPeer::localDescription);
  QSignalSpy failures(&peer, &LiveKitPeer::failedWith);
  peer.negotiate();
  ASSERT_TRUE(testenv::waitUntil([&] { return !offers.isEmpty() || !failures.isEmpty(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(failures.isEmpty()) << failures.first().first().toString().toStdString();
  const QString offer = offers.first().at(1).toString();
  const QStringList sections = mediaSectionsOf(offer);
  ASSERT_EQ(sections.size(), 2) << offer.toStdString();
  EXPECT_TRUE(sections[0].startsWith(QLatin1String("audio")));
  EXPECT_TRUE(sections[0].contains(QLatin1String("msid:mic-ok mic-ok"))) << sections[0].toStdString();
  EXPECT_TRUE(sections[1].startsWith(QLatin1String("video")));
  EXPECT_TRUE(sections[1].contains(QLatin1String("a=msid:cam-ok cam-ok"))) << sections[1].toStdString();
  for (const char* failed : {"cam-none", "mic-unbuilt", "mic-dead", "cam-dead"})
    EXPECT_FALSE(offer.contains(QLatin1String(failed))) << failed;
  peer.close();
}

// A track added after a failed one is whole: its capture runs, and a source that will not start
// in its place leaves that capture running.
TEST(LiveKitPeerTracks, ATrackAddedAfterAFailedOneIsWhole) {
  LiveKitPeer peer(LkPeerRole::publisher, loopbackOptions());
  QString error;
  ASSERT_TRUE(peer.start(&error)) << error.toStdString();
  QString why;
  EXPECT_EQ(peer.addSendTrack(audioTrack(QStringLiteral("mic-dead"), QStringLiteral("filesrc location=/nonexistent/tesmo")), &why), 0);
  const int slot = peer.addSendTrack(audioTrack(QStringLiteral("mic-ok"), QStringLiteral("audiotestsrc is-live=true wave=silence")), &why);
  ASSERT_NE(slot, 0) << why.toStdString();
  EXPECT_TRUE(peer.captureRunning(slot));
  EXPECT_FALSE(peer.replaceSource(slot, QStringLiteral("filesrc location=/nonexistent/tesmo"), &why));
  EXPECT_TRUE(why.contains(QLatin1String("would not start"))) << why.toStdString();
  EXPECT_TRUE(peer.captureRunning(slot));
  EXPECT_EQ(liveKitPeerHeld(peer).webrtcSinkPads, 1);
  peer.close();
}

}  // namespace
