#include "tesmo_desktop/features/wrapup_call/wrapup_call_wiring.h"

#include "tesmo_desktop/features/shell/widgets/window_events.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"

namespace tesmo {

void wireWrapupCall(WindowEvents* windowEvents) {
  if (!windowEvents) return;
  windowEvents->setExitGuard([](std::function<void()> proceed) { return confirmDiscardWrapupWindows(std::move(proceed)); });
}

}  // namespace tesmo
