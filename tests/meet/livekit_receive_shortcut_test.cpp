// Received packets past webrtcbin's receive queue: straight on from the thread that brought them
// while the queue is empty and its output free, through the queue (in order, the bringing thread
// never held) while its output is held back, and through the queue for good once the way on
// failed. A queue in front of a sink stands for webrtcbin's; the test thread brings the packets.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tesmo_meet/src/livekit/livekit_receive_shortcut.h"

namespace {

using tesmo::meet::livekit::shortcutQueue;

struct Arrival {
  guint64 number;
  GThread* thread;
};

class ReceiveShortcutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

  void SetUp() override {
    pipeline = gst_pipeline_new(nullptr);
    queue = gst_element_factory_make("queue", nullptr);
    sink = gst_element_factory_make("fakesink", nullptr);
    ASSERT_TRUE(pipeline && queue && sink);
    g_object_set(sink, "sync", FALSE, "async", FALSE, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                       auto* self = static_cast<ReceiveShortcutTest*>(data);
                       std::lock_guard lock(self->mu);
                       self->arrivals.push_back({GST_BUFFER_OFFSET(buffer), g_thread_self()});
                     }),
                     this);
    gst_bin_add_many(GST_BIN(pipeline), queue, sink, nullptr);
    ASSERT_TRUE(gst_element_link(queue, sink));
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    feed = gst_pad_new("feed", GST_PAD_SRC);
    gst_pad_set_active(feed, TRUE);
    GstPad* in = gst_element_get_static_pad(queue, "sink");
    ASSERT_EQ(gst_pad_link(feed, in), GST_PAD_LINK_OK);
    gst_object_unref(in);
    gst_pad_push_event(feed, gst_event_new_stream_start("packets"));
    gst_pad_push_event(feed, gst_event_new_caps(gst_caps_new_empty_simple("application/x-rtp")));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(feed, gst_event_new_segment(&segment));
    ASSERT_TRUE(shortcutQueue(queue));
    EXPECT_FALSE(shortcutQueue(queue)) << "one shortcut per queue";
  }
  void TearDown() override {
    if (feed) {
      gst_pad_set_active(feed, FALSE);
      gst_object_unref(feed);
    }
    if (pipeline) {
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
    }
  }

  GstFlowReturn push(guint64 number) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 100, nullptr);
    GST_BUFFER_OFFSET(buffer) = number;
    return gst_pad_push(feed, buffer);
  }
  std::vector<Arrival> arrived() {
    std::lock_guard lock(mu);
    return arrivals;
  }
  // Waits until `count` packets arrived (or two seconds passed).
  std::vector<Arrival> waitFor(size_t count) {
    for (int i = 0; i < 400 && arrived().size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return arrived();
  }
  guint waiting() {
    guint n = 0;
    g_object_get(queue, "current-level-buffers", &n, nullptr);
    return n;
  }
  static std::vector<guint64> numbers(const std::vector<Arrival>& list) {
    std::vector<guint64> out;
    for (const Arrival& a : list) out.push_back(a.number);
    return out;
  }

  GstElement* pipeline = nullptr;
  GstElement* queue = nullptr;
  GstElement* sink = nullptr;
  GstPad* feed = nullptr;
  std::mutex mu;
  std::vector<Arrival> arrivals;
};

TEST_F(ReceiveShortcutTest, PacketsGoStraightOnAndWaitInOrderWhileHeldBack) {
  // The stream's first events leave through the queue's thread; once they are out, packets go on
  // from the thread that brings them.
  ASSERT_EQ(push(0), GST_FLOW_OK);
  ASSERT_EQ(waitFor(1).size(), 1u);
  for (guint64 n = 1; n <= 5; ++n) ASSERT_EQ(push(n), GST_FLOW_OK);
  std::vector<Arrival> list = waitFor(6);
  ASSERT_EQ(numbers(list), (std::vector<guint64>{0, 1, 2, 3, 4, 5}));
  for (size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i].thread, g_thread_self()) << "packet " << list[i].number;

  // Held back: the packets wait in the queue and the bringing thread is never held.
  GstPad* out = gst_element_get_static_pad(queue, "src");
  const gulong block = gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, nullptr, nullptr, nullptr);
  for (guint64 n = 6; n <= 9; ++n) ASSERT_EQ(push(n), GST_FLOW_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(arrived().size(), 6u) << "nothing passes a held-back output";
  EXPECT_GE(waiting(), 3u);

  // Free again: what waited comes first, in order; a packet brought while some still wait queues
  // behind them.
  gst_pad_remove_probe(out, block);
  gst_object_unref(out);
  list = waitFor(10);
  ASSERT_EQ(numbers(list), (std::vector<guint64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (size_t i = 6; i < list.size(); ++i) EXPECT_NE(list[i].thread, g_thread_self()) << "packet " << list[i].number;
  for (int i = 0; i < 400 && waiting() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(push(10), GST_FLOW_OK);
  list = waitFor(11);
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(list.back().number, 10u);
  EXPECT_EQ(list.back().thread, g_thread_self()) << "straight on again once the queue is empty";
}

TEST_F(ReceiveShortcutTest, AFailedWayOnLeavesThePacketsToTheQueue) {
  ASSERT_EQ(push(0), GST_FLOW_OK);
  ASSERT_EQ(waitFor(1).size(), 1u);
  ASSERT_EQ(push(1), GST_FLOW_OK);
  ASSERT_EQ(waitFor(2).back().thread, g_thread_self());

  // The output loses its sink: the bringing thread hears of it at once.
  GstPad* out = gst_element_get_static_pad(queue, "src");
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  ASSERT_TRUE(gst_pad_unlink(out, sinkPad));
  EXPECT_EQ(push(2), GST_FLOW_NOT_LINKED);
  // From then on the queue carries every packet (and meets any failure itself).
  ASSERT_EQ(gst_pad_link(out, sinkPad), GST_PAD_LINK_OK);
  gst_object_unref(out);
  gst_object_unref(sinkPad);
  ASSERT_EQ(push(3), GST_FLOW_OK);
  const std::vector<Arrival> list = waitFor(3);
  ASSERT_EQ(numbers(list), (std::vector<guint64>{0, 1, 3}));
  EXPECT_NE(list.back().thread, g_thread_self());
}

}  // namespace
