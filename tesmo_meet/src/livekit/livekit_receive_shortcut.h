#pragma once
// Received packets past webrtcbin's receive queue. webrtcbin receives every packet of a transport
// on the ICE source's thread and hands it through a queue to a second thread, which decrypts it
// and sorts it into the streams' jitter buffers (each with a thread of its own again). The queue
// is there for the time the transport is held back (before ICE connects, or while webrtcbin
// blocks its output): the ICE source's thread must keep running then, for the connectivity
// checks, while the queue keeps or drops what comes.
#include <gst/gst.h>

namespace tesmo::meet::livekit {

// From now on a packet that finds `queue` empty and its output not held back goes straight on
// from the thread that brought it: one thread switch less per packet. What arrives during a hold
// waits in the queue as before, and what comes after it waits behind it until the queue is empty
// (the order stays). A packet whose way on fails leaves every later one to the queue, which then
// meets and reports the same failure as it always did. Once per queue; false when it had one.
bool shortcutQueue(GstElement* queue);

// Shortcuts the receive queues of webrtcbin's transports (once connected: before that their
// output is held back anyway). Answers how many were new.
int shortcutReceiveQueues(GstElement* webrtc);

}  // namespace tesmo::meet::livekit
