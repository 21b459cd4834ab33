#pragma once
// The desktop's meeting adapters as the running program has them: the meeting service holds
// the custom background store, the feed-position store and invite sharing, and makes the
// background-effects backend on the main engine's "tesmo_video_effects" channel (answered by the
// native video-effects plug-in), installed once at start and again by every meeting screen. The
// meetings package's texts follow the language the user chose.
namespace platform {
class Engine;
}

namespace tesmo {

struct AppServices;

void wireMeetings(AppServices& services, platform::Engine* engine);

}  // namespace tesmo
