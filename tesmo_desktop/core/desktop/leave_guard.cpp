/*
 * Keeps one program-wide question that can hold back leaving until the user has decided about
 * unsaved input.
 */
#include "tesmo_desktop/core/desktop/leave_guard.h"

namespace tesmo {
namespace {

LeaveGuard::Guard& installed() {
  static LeaveGuard::Guard guard;
  return guard;
}

}  // namespace

void LeaveGuard::install(Guard guard) { installed() = std::move(guard); }

bool LeaveGuard::check(std::function<void()> proceed, std::function<void()> kept) {
  const Guard guard = installed();  // a copy: the question may install another one
  return guard ? guard(std::move(proceed), std::move(kept)) : true;
}

void LeaveGuard::ask(std::function<void()> leave) {
  if (!leave) return;
  // Passes a copy, so leave is still callable here when check() returns true.
  if (check(leave)) leave();
}

}  // namespace tesmo
