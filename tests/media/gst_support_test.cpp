// The GStreamer glue the call and the meeting share: references held by handles, steps posted to
// the Qt thread, a sink swapped in a playing pipeline, and the roll-back of a build.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>

#include "media/gst_support.h"
#include "platform/gstreamer_start.h"
#include "tests/support/test_env.h"

namespace {

namespace gst = tesmo::media::gst;
using gst::Ref;

guint refCount(gpointer object) { return G_OBJECT(object)->ref_count; }

// Set when GStreamer frees an object.
void watchFreed(gpointer object, std::atomic<bool>* freed) {
  *freed = false;
  g_object_weak_ref(G_OBJECT(object), [](gpointer data, GObject*) { *static_cast<std::atomic<bool>*>(data) = true; }, freed);
}

class GstSupport : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::GstreamerStart::instance().waitReady()); }
};

TEST_F(GstSupport, ReferencesBalance) {
  GstElement* bin = GST_ELEMENT(gst_object_ref_sink(gst_parse_bin_from_description("identity name=inner", FALSE, nullptr)));
  ASSERT_NE(bin, nullptr);
  GstElement* inner = gst_bin_get_by_name(GST_BIN(bin), "inner");
  const guint innerBase = refCount(inner);
  {
    Ref<GstElement> shared = Ref<GstElement>::share(bin);
    EXPECT_EQ(refCount(bin), 2u);
    Ref<GstElement> moved = std::move(shared);
    EXPECT_FALSE(shared);
    EXPECT_EQ(moved.get(), bin);
    EXPECT_EQ(refCount(bin), 2u);
    moved = Ref<GstElement>::adopt(GST_ELEMENT(gst_object_ref(bin)));  // the old reference is dropped
    EXPECT_EQ(refCount(bin), 2u);
    // Handles for a child and a pad hold one reference each, given back when they go.
    {
      const Ref<GstElement> child = gst::child(bin, "inner");
      const Ref<GstPad> pad = gst::staticPad(child.get(), "src");
      EXPECT_EQ(child.get(), inner);
      EXPECT_EQ(refCount(inner), innerBase + 1);
      EXPECT_TRUE(pad);
    }
    EXPECT_EQ(refCount(inner), innerBase);
    EXPECT_FALSE(gst::child(bin, "absent"));
    EXPECT_FALSE(gst::staticPad(nullptr, "src"));
    GstElement* released = moved.release();
    EXPECT_FALSE(moved);
    EXPECT_EQ(refCount(bin), 2u);
    gst_object_unref(released);
  }
  EXPECT_EQ(refCount(bin), 1u);
  gst_object_unref(inner);
  std::atomic<bool> freed{false};
  watchFreed(bin, &freed);
  gst_object_unref(bin);
  EXPECT_TRUE(freed);
}

TEST_F(GstSupport, ErrorTexts) {
  GstStructure* none = gst_structure_new_empty("application/x-gst-promise");
  EXPECT_EQ(gst::replyError(none), QString());
  EXPECT_EQ(gst::replyError(nullptr, QStringLiteral("unknown")), QString());
  GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "refused by the far end");
  GstStructure* failed = gst_structure_new("application/x-gst-promise", "error", G_TYPE_ERROR, error, nullptr);
  g_error_free(error);
  EXPECT_EQ(gst::replyError(failed), QStringLiteral("refused by the far end"));
  GstStructure* unreadable = gst_structure_new("application/x-gst-promise", "error", G_TYPE_ERROR, nullptr, nullptr);
  EXPECT_EQ(gst::replyError(unreadable, QStringLiteral("unknown")), QStringLiteral("unknown"));
  gst_structure_free(none);
  gst_structure_free(failed);
  gst_structure_free(unreadable);

  const gst::Parsed broken = gst::parseBin(QStringLiteral("identity ! !"), true, "cannot build it");
  EXPECT_EQ(broken.bin, nullptr);
  EXPECT_FALSE(broken.error.isEmpty());
  EXPECT_NE(broken.error, QStringLiteral("cannot build it"));  // GStreamer's own reason
  const gst::Parsed built = gst::parseBin(QStringLiteral("identity"), true, "cannot build it");
  ASSERT_NE(built.bin, nullptr);
  EXPECT_TRUE(built.error.isEmpty());
  gst_object_unref(gst_object_ref_sink(built.bin));

  GError* busError = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "device gone");
  GstMessage* message = gst_message_new_error(nullptr, busError, "debug");
  g_error_free(busError);
  EXPECT_EQ(gst::messageError(message, "?"), QStringLiteral("device gone"));
  gst_message_unref(message);
}

// A step posted from another thread runs on the receiver's thread; nothing runs once the poster
// is closed or the receiver is gone, neither what was queued before nor what is posted after.
TEST_F(GstSupport, PostedStepsRunOnTheReceiversThreadWhileItLives) {
  {
    QObject receiver;
    gst::QtPoster poster(&receiver);
    std::atomic<int> ran{0};
    Qt::HANDLE ranOn = nullptr;
    std::thread([&] {
      for (int i = 0; i < 3; ++i)
        poster.post([&, i] {
          EXPECT_EQ(ran.load(), i);  // in order
          ranOn = QThread::currentThreadId();
          ++ran;
        });
    }).join();
    EXPECT_EQ(ran.load(), 0);  // queued, not run on the posting thread
    EXPECT_TRUE(testenv::waitUntil([&] { return ran.load() == 3; }));
    EXPECT_EQ(ranOn, QThread::currentThreadId());
  }

  struct Case {
    const char* what;
    bool closeFirst;    // the receiver's owner closes the poster
    bool deleteFirst;   // the receiver is deleted
    bool postAfter;     // a step is posted after that, too
  } cases[] = {
      {"closed with steps queued", true, false, true},
      {"receiver deleted with steps queued", false, true, true},
      {"closed, then receiver deleted", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* receiver = new QObject;
    gst::QtPoster poster(receiver);
    std::atomic<int> ran{0};
    std::thread([&] { poster.post([&] { ++ran; }); }).join();
    if (c.closeFirst) poster.close();
    if (c.deleteFirst) delete receiver;
    if (c.postAfter) std::thread([&] { poster.post([&] { ++ran; }); }).join();
    testenv::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(poster.isClosed(), c.closeFirst);
    if (!c.deleteFirst) delete receiver;
  }

  // later(): on the receiver's thread after the call returns, unless the receiver went.
  auto* kept = new QObject;
  auto* gone = new QObject;
  QObject* ranWith = nullptr;
  bool goneRan = false;
  gst::later(kept, [&](QObject* r) { ranWith = r; });
  gst::later(gone, [&](QObject*) { goneRan = true; });
  EXPECT_EQ(ranWith, nullptr);
  delete gone;
  EXPECT_TRUE(testenv::waitUntil([&] { return ranWith != nullptr; }));
  EXPECT_EQ(ranWith, kept);
  EXPECT_FALSE(goneRan);
  delete kept;
}

// Counts the buffers a fakesink is handed.
std::atomic<int>* countBuffers(GstElement* sink) {
  auto* count = new std::atomic<int>(0);
  g_object_set(sink, "signal-handoffs", TRUE, nullptr);
  g_signal_connect_data(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer data) {
                          ++*static_cast<std::atomic<int>*>(data);
                        }),
                        count, [](gpointer data, GClosure*) { delete static_cast<std::atomic<int>*>(data); }, GConnectFlags(0));
  return count;
}

TEST_F(GstSupport, SinkSwapWhilePlaying) {
  GstElement* pipeline = gst_parse_launch("audiotestsrc is-live=true ! identity name=up ! fakesink name=old sync=false", nullptr);
  ASSERT_NE(pipeline, nullptr);
  const Ref<GstElement> up = gst::child(pipeline, "up");
  GstElement* old = gst::child(pipeline, "old").get();  // the pipeline's
  std::atomic<int>* oldBuffers = countBuffers(old);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  // Nobody reads the bus (the pipeline reads it no more once playing): its messages would hold
  // the elements that posted them.
  gst_bus_set_flushing(Ref<GstBus>::adopt(gst_pipeline_get_bus(GST_PIPELINE(pipeline))).get(), TRUE);
  ASSERT_TRUE(testenv::waitUntil([&] { return oldBuffers->load() > 2; }));
  std::atomic<bool> oldFreed{false};
  watchFreed(old, &oldFreed);

  // Given up: the running sink stays and the new one is freed.
  GstElement* unused = gst_element_factory_make("fakesink", nullptr);
  std::atomic<bool> unusedFreed{false};
  watchFreed(unused, &unusedFreed);
  std::atomic<bool> asked{false};
  gst::swapSinkWhenIdle(pipeline, up.get(), unused, [&](GstElement*) -> std::optional<GstElement*> {
    asked = true;
    return std::nullopt;
  });
  EXPECT_TRUE(testenv::waitUntil([&] { return unusedFreed.load(); }));
  EXPECT_TRUE(asked.load());
  EXPECT_FALSE(oldFreed);

  // Swapped: the old sink is out of the pipeline and freed, the new one plays.
  std::atomic<GstElement*> current{old};
  GstElement* fresh = gst_element_factory_make("fakesink", "fresh");
  g_object_set(fresh, "sync", FALSE, nullptr);
  std::atomic<int>* freshBuffers = countBuffers(fresh);
  gst::swapSinkWhenIdle(pipeline, up.get(), fresh,
                        [&](GstElement* f) -> std::optional<GstElement*> { return current.exchange(f); });
  EXPECT_TRUE(testenv::waitUntil([&] { return freshBuffers->load() > 2; }));
  EXPECT_TRUE(oldFreed);
  EXPECT_EQ(current.load(), fresh);
  EXPECT_FALSE(gst::child(pipeline, "old"));
  EXPECT_TRUE(gst::child(pipeline, "fresh"));

  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// Offers of a webrtcbin without a remote side (its media sections).
QStringList offeredSections(GstElement* webrtc) {
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
  gst_promise_wait(promise);
  GstWebRTCSessionDescription* offer = nullptr;
  if (const GstStructure* reply = gst_promise_get_reply(promise))
    gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
  gst_promise_unref(promise);
  QStringList sections;
  if (!offer) return {QStringLiteral("no offer")};
  for (guint i = 0; i < gst_sdp_message_medias_len(offer->sdp); ++i)
    sections << QString::fromUtf8(gst_sdp_media_get_media(gst_sdp_message_get_media(offer->sdp, i)));
  gst_webrtc_session_description_free(offer);
  return sections;
}

// A build that adds an encoder bin, a pad of webrtcbin (with its transceiver), a link, a request
// pad of its own and a record, as a track's set-up does.
TEST_F(GstSupport, RollbackTakesOutWhatTheStepsAdded) {
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "committed" : "rolled back");
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    ASSERT_NE(webrtc, nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
    GstElement* encoder = nullptr;
    std::atomic<bool> encoderFreed{false};
    QStringList undone;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    Ref<GstElement> split;  // the encoder's tee, looked at after the build
    {
      gst::Rollback rollback;
      rollback.undo([&] { undone << QStringLiteral("first"); });
      const gst::Parsed parsed = gst::parseBin(
          QStringLiteral("audiotestsrc is-live=true ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=111 ! tee name=split"),
          false, "?");
      encoder = parsed.bin;
      ASSERT_NE(encoder, nullptr) << parsed.error.toStdString();
      gst_bin_add(GST_BIN(pipeline), encoder);
      rollback.added(pipeline, encoder);
      watchFreed(encoder, &encoderFreed);
      split = gst::child(encoder, "split");
      const Ref<GstPad> branch = Ref<GstPad>::adopt(gst_element_request_pad_simple(split.get(), "src_%u"));
      ASSERT_TRUE(branch);
      rollback.requested(split.get(), branch.get());
      gst_element_add_pad(encoder, gst_ghost_pad_new("src", branch.get()));

      const Ref<GstPad> sink = Ref<GstPad>::adopt(gst_element_request_pad_simple(webrtc, "sink_%u"));
      ASSERT_TRUE(sink);
      rollback.requestedFromWebrtc(webrtc, sink.get());
      g_object_get(sink.get(), "transceiver", &transceiver, nullptr);
      ASSERT_NE(transceiver, nullptr);
      GstCaps* prefs = gst_caps_from_string("application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000");
      g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", prefs, nullptr);
      gst_caps_unref(prefs);
      const Ref<GstPad> src = gst::staticPad(encoder, "src");
      ASSERT_EQ(gst_pad_link(src.get(), sink.get()), GST_PAD_LINK_OK);
      rollback.linked(src.get(), sink.get());
      rollback.undo([&] { undone << QStringLiteral("last"); });
      EXPECT_EQ(split.get()->numsrcpads, 1u);
      if (committed) rollback.commit();
    }
    if (committed) {
      EXPECT_TRUE(undone.isEmpty());
      EXPECT_EQ(GST_BIN_NUMCHILDREN(pipeline), 2);
      EXPECT_EQ(webrtc->numsinkpads, 1u);
      EXPECT_FALSE(encoderFreed);
      EXPECT_EQ(offeredSections(webrtc), QStringList{QStringLiteral("audio")});
    } else {
      EXPECT_EQ(undone, (QStringList{QStringLiteral("last"), QStringLiteral("first")}));  // in reverse
      EXPECT_EQ(GST_BIN_NUMCHILDREN(pipeline), 1);
      EXPECT_EQ(webrtc->numsinkpads, 0u);
      EXPECT_TRUE(encoderFreed);
      EXPECT_EQ(split.get()->numsrcpads, 0u);
      // The transceiver webrtcbin keeps is offered no more.
      GstWebRTCRTPTransceiverDirection direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_NONE;
      GstCaps* prefs = nullptr;
      g_object_get(transceiver, "direction", &direction, "codec-preferences", &prefs, nullptr);
      EXPECT_EQ(direction, GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE);
      EXPECT_EQ(prefs, nullptr);
      if (prefs) gst_caps_unref(prefs);
      EXPECT_EQ(offeredSections(webrtc), QStringList{});
    }
    gst_object_unref(transceiver);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
}

}  // namespace
