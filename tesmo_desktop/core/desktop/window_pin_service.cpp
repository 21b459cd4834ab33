/*
 * Holds the pinned state, stores it and passes it to the window manager. Loading only sets the
 * state and tells listeners; applying it to the window is a separate call that must come after.
 */
#include "tesmo_desktop/core/desktop/window_pin_service.h"

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/window_manager.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("WindowPinService"));

void logFailure(const WindowOpResult& result) {
  log(QStringLiteral("setAlwaysOnTop failed: %1\n%2").arg(result.error, QStringLiteral("at WindowPinService")));
}

}  // namespace

WindowPinService::WindowPinService(WindowManager* windowManager, QObject* parent)
    : QObject(parent), windowManager_(windowManager) {}

bool WindowPinService::isAvailable() const { return windowManager_->supportsAlwaysOnTop(); }

// Where pinning is unavailable only the state in memory is cleared; the stored choice stays.
void WindowPinService::load() {
  isPinned_ = platform::Preferences::instance().getBool(kPinnedKey, false);
  // A pin the window system cannot honour is not shown as pinned.
  if (!isAvailable()) isPinned_ = false;
  Q_EMIT changed();
}

void WindowPinService::applyCurrentState() {
  if (!isAvailable()) return;
  const WindowOpResult result = windowManager_->setAlwaysOnTop(isPinned_);
  if (!result.ok) logFailure(result);
}

// Listeners see the new state before the window manager is asked. If it refuses, state and
// preference are both turned back and changed() is emitted a second time.
void WindowPinService::toggle() {
  auto& prefs = platform::Preferences::instance();
  isPinned_ = !isPinned_;
  Q_EMIT changed();
  prefs.setBool(kPinnedKey, isPinned_);
  const WindowOpResult result = windowManager_->setAlwaysOnTop(isPinned_);
  if (!result.ok) {
    logFailure(result);
    isPinned_ = !isPinned_;
    Q_EMIT changed();
    prefs.setBool(kPinnedKey, isPinned_);
  }
}

}  // namespace tesmo
