#pragma once
// What the peer connections of this process hold in GStreamer (a check that a left meeting
// freed them, and that a track that could not be added left nothing behind).

namespace tesmo::meet::livekit {

class LiveKitPeer;

// The pipelines and webrtcbins made by peer connections (LiveKitPeer) that GStreamer has not
// freed yet, closed connections whose objects are still referenced among them.
int liveKitPeerMediaObjects();

// What one open peer connection holds now: the elements of its pipeline (webrtcbin among them),
// webrtcbin's sink pads (one per track sent), and its transceivers.
struct LkPeerHeld {
  int pipelineElements = 0;
  int webrtcSinkPads = 0;
  int transceivers = 0;
};
LkPeerHeld liveKitPeerHeld(const LiveKitPeer& peer);

}  // namespace tesmo::meet::livekit
