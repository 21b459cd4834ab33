#pragma once
// Asked before the program ends or the account signs out (the tray's Exit, installing an
// update, "Reset & quit", signing out): other windows of the program may hold input the user
// has not saved. A feature installs the question at wiring time; every way out asks it first.
#include <functional>

namespace tesmo {

class LeaveGuard {
 public:
  // True when nothing stands in the way (proceed is not called). False while the user is being
  // asked: `proceed` then runs once every question was answered by letting the input go, and
  // never when the user keeps it.
  using Guard = std::function<bool(std::function<void()> proceed)>;

  // Replaces the question (an empty guard: nothing is ever in the way).
  static void install(Guard guard);
  // As the guard answers; true without a guard.
  static bool check(std::function<void()> proceed);
  // Runs `leave` now when nothing stands in the way, else once the user has let the input go.
  static void ask(std::function<void()> leave);
};

}  // namespace tesmo
