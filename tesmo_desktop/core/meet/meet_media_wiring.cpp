/*
 * Builds a background-effects backend on the given engine and puts it in the meetings package's
 * process-wide hook.
 */
#include "tesmo_desktop/core/meet/meet_media_wiring.h"

#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_meet/src/media/meet_background_effects.h"

namespace tesmo {

void wireMeetMedia(MeetService* meetService, platform::Engine* engine) {
  if (!meetService) return;
  meet::setMeetBackgroundBackendHook(std::make_shared<meet::MeetDesktopBackgroundBackend>(engine));
}

}  // namespace tesmo
