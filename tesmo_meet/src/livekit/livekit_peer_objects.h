#pragma once
// What the peer connections of this process hold in GStreamer (a check that a left meeting
// freed them).

namespace tesmo::meet::livekit {

// The pipelines and webrtcbins made by peer connections (LiveKitPeer) that GStreamer has not
// freed yet, closed connections whose objects are still referenced among them.
int liveKitPeerMediaObjects();

}  // namespace tesmo::meet::livekit
