#pragma once
// Asked before the program ends or the account signs out or switches (the tray's Exit, installing
// an update, "Reset & quit", signing out, a sign-in link of another account): other windows of
// the program may hold input the user has not saved. A feature installs the question at wiring
// time; every way out asks it first.
#include <functional>

namespace tesmo {

class LeaveGuard {
 public:
  // True when nothing stands in the way (neither callback is called). False while the user is
  // being asked: `proceed` then runs once every question was answered by letting the input go;
  // when the user keeps it, `kept` runs instead (when given) and `proceed` never does.
  using Guard = std::function<bool(std::function<void()> proceed, std::function<void()> kept)>;

  // Replaces the question (an empty guard: nothing is ever in the way).
  static void install(Guard guard);
  // As the guard answers; true without a guard.
  static bool check(std::function<void()> proceed, std::function<void()> kept = {});
  // Runs `leave` now when nothing stands in the way, else once the user has let the input go.
  static void ask(std::function<void()> leave);
};

}  // namespace tesmo
