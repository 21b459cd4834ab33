#include "tesmo_meet/src/livekit/livekit_receive_shortcut.h"

#include <initializer_list>

namespace tesmo::meet::livekit {

namespace {

// A queue's output, and whether its packets still go straight on (used by the thread that
// pushes into the queue only).
struct Shortcut {
  GstPad* out;
  bool off = false;
};

// Whether the queue's output carries the same sticky event of a type as its input (none on
// either counts as the same): a newer one waits in the queue still.
bool passedOn(GstPad* in, GstPad* out, GstEventType type) {
  GstEvent* a = gst_pad_get_sticky_event(in, type, 0);
  GstEvent* b = gst_pad_get_sticky_event(out, type, 0);
  const bool same = a == b;
  if (a) gst_event_unref(a);
  if (b) gst_event_unref(b);
  return same;
}

GstPadProbeReturn onPacket(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* shortcut = static_cast<Shortcut*>(data);
  // Held back (a block sits on the queue's output), packets still waiting there, or the stream's
  // start, format or segment not out of the queue yet: the queue takes it.
  if (shortcut->off || gst_pad_is_blocked(shortcut->out)) return GST_PAD_PROBE_OK;
  guint waiting = 0;
  g_object_get(GST_PAD_PARENT(pad), "current-level-buffers", &waiting, nullptr);
  if (waiting > 0) return GST_PAD_PROBE_OK;
  for (GstEventType type : {GST_EVENT_STREAM_START, GST_EVENT_CAPS, GST_EVENT_SEGMENT})
    if (!passedOn(pad, shortcut->out, type)) return GST_PAD_PROBE_OK;
  const GstFlowReturn flow = gst_pad_push(shortcut->out, GST_PAD_PROBE_INFO_BUFFER(info));
  if (flow != GST_FLOW_OK) shortcut->off = true;
  GST_PAD_PROBE_INFO_FLOW_RETURN(info) = flow;
  return GST_PAD_PROBE_HANDLED;
}

}  // namespace

bool shortcutQueue(GstElement* queue) {
  if (g_object_get_data(G_OBJECT(queue), "tesmo-shortcut")) return false;
  GstPad* in = gst_element_get_static_pad(queue, "sink");
  GstPad* out = gst_element_get_static_pad(queue, "src");
  const bool made = in && out;
  if (made) {
    g_object_set_data(G_OBJECT(queue), "tesmo-shortcut", GINT_TO_POINTER(1));
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, onPacket, new Shortcut{GST_PAD(gst_object_ref(out))},
                      [](gpointer d) {
                        auto* shortcut = static_cast<Shortcut*>(d);
                        gst_object_unref(shortcut->out);
                        delete shortcut;
                      });
  }
  if (in) gst_object_unref(in);
  if (out) gst_object_unref(out);
  return made;
}

int shortcutReceiveQueues(GstElement* webrtc) {
  int made = 0;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstObject* parent = gst_object_get_parent(GST_OBJECT(element));
    const bool receiveQueue = parent && g_str_equal(G_OBJECT_TYPE_NAME(parent), "TransportReceiveBin") &&
                              g_str_equal(G_OBJECT_TYPE_NAME(element), "GstQueue");
    if (parent) gst_object_unref(parent);
    if (receiveQueue && shortcutQueue(element)) ++made;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return made;
}

}  // namespace tesmo::meet::livekit
