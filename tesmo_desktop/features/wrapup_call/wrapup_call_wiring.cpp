#include "tesmo_desktop/features/wrapup_call/wrapup_call_wiring.h"

#include "tesmo_desktop/core/desktop/leave_guard.h"
#include "tesmo_desktop/features/shell/widgets/window_events.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"

namespace tesmo {

void wireWrapupCall(WindowEvents* windowEvents) {
  // Every way out of the program or the account (the tray's Exit, an update's installer,
  // "Reset & quit", signing out, switching account) asks the wrap-up windows first.
  LeaveGuard::install([](std::function<void()> proceed, std::function<void()> kept) {
    return confirmDiscardWrapupWindows(std::move(proceed), std::move(kept));
  });
  if (windowEvents) {
    windowEvents->setExitGuard([](std::function<void()> proceed) { return LeaveGuard::check(std::move(proceed)); });
  }
}

}  // namespace tesmo
