#pragma once
// The meetings' local media as the running program has it: the background-effects backend on
// the main engine's "tesmo_video_effects" channel (answered by the native video-effects
// plug-in once one is registered; until then effects report themselves unavailable).
namespace platform {
class Engine;
}

namespace tesmo {

class MeetService;

// Nothing without the meeting service.
void wireMeetMedia(MeetService* meetService, platform::Engine* engine);

}  // namespace tesmo
