// The C entry points of the processing library, which the channel plug-in looks up when it loads it.
#include "tesmo_video_effects/background_effect.h"
#include "tesmo_video_effects/tesmo_background_processor.h"

extern "C" __attribute__((visibility("default"))) bool tesmo_video_effects_supported() {
  return tesmo::video_effects::TesmoBackgroundProcessor::isSupported();
}

extern "C" __attribute__((visibility("default"))) tesmo::video_effects::BackgroundEffect* tesmo_video_effects_new_processor() {
  return new tesmo::video_effects::TesmoBackgroundProcessor();
}
