/*
 * Moves the main window between a compact and a navigation layout and stores the chosen mode in
 * the preferences. A switch reads the frame, applies the new mode's limits and size through the
 * window manager, then shifts the window so that its nearest corner stays put. The mode has to be
 * loaded before it is applied, or the default navigation mode is used. A window operation that
 * fails is logged and the remaining steps still run.
 */
#include "tesmo_desktop/core/desktop/window_mode_service.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/window_manager.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("WindowModeService"));

// A failed window operation is logged and the sequence goes on.
void safe(const WindowOpResult& result, const char* what) {
  if (!result.ok) log(QStringLiteral("window op failed: %1 (%2)\n%3").arg(result.error, QLatin1String(what), QStringLiteral("at WindowModeService::applyConstraints")));
}

}  // namespace

// The stored text; modeFromText compares with the same "dialerOnly" literal, so both must change
// together.
QString toString(WindowMode mode) {
  return mode == WindowMode::dialerOnly ? QStringLiteral("dialerOnly") : QStringLiteral("navigations");
}

// The window manager is not owned and is used without a null check, so it must outlive the calls
// made here.
WindowModeService::WindowModeService(WindowManager* windowManager, QObject* parent)
    : QObject(parent), windowManager_(windowManager) {}

WindowMode WindowModeService::modeFromText(const QString& text) {
  return text == QStringLiteral("dialerOnly") ? WindowMode::dialerOnly : WindowMode::navigations;
}

void WindowModeService::load() {
  mode_ = modeFromText(platform::Preferences::instance().getString(kModeKey));
  Q_EMIT changed();
}

// A stored 700 x 900 gives 800 x 900, since each side is raised to its own minimum; a width stored
// without a height is ignored.
QSize WindowModeService::rememberedNavSize(const platform::Preferences& prefs) {
  const auto width = prefs.getOptionalDouble(kWidthKey);
  const auto height = prefs.getOptionalDouble(kHeightKey);
  if (!width || !height) return kNavSize;
  return QSize(qRound(std::max(*width, double(kNavMinimum.width()))),
               qRound(std::max(*height, double(kNavMinimum.height()))));
}

void WindowModeService::applyConstraints(WindowMode mode, bool rememberWindowSize, bool restoreSize) {
  WindowManager& wm = *windowManager_;
  if (wm.isFullScreen()) safe(wm.setFullScreen(false), "leave full screen");
  if (wm.isMaximized()) safe(wm.unmaximize(), "unmaximize");
  // The limits of the previous mode are opened first, since they could refuse the size of the new
  // one.
  safe(wm.setMaximumSize(kUnbounded), "maximum size");
  safe(wm.setMinimumSize(QSize(0, 0)), "minimum size");
  if (mode == WindowMode::dialerOnly) {
    safe(wm.setMinimumSize(kCompactSize), "minimum size");
    safe(wm.setSize(kCompactSize), "size");
    safe(wm.setMaximumSize(kCompactSize), "maximum size");
    safe(wm.setResizable(false), "resizable");
    safe(wm.setMaximizable(false), "maximizable");
  } else {
    safe(wm.setMinimumSize(kNavMinimum), "minimum size");
    if (rememberWindowSize) {
      safe(wm.setMaximumSize(kUnbounded), "maximum size");
      safe(wm.setResizable(true), "resizable");
      safe(wm.setMaximizable(true), "maximizable");
      // Without a restore the window keeps its present size, apart from what the minimum forces.
      if (restoreSize) safe(wm.setSize(rememberedNavSize(platform::Preferences::instance())), "size");
    } else {
      safe(wm.setSize(kNavSize), "size");
      safe(wm.setMaximumSize(kNavSize), "maximum size");
      safe(wm.setResizable(false), "resizable");
      safe(wm.setMaximizable(false), "maximizable");
    }
  }
  safe(wm.show(), "show");
}

// Example: a 290 wide frame ending at the right edge of a 1920 wide area starts at 1630. Grown to
// 920 it would reach past the edge, so its left becomes 1919 + 1 - 920 = 1000. The 1 is added
// because QRect::right() is left + width - 1.
void WindowModeService::keepCorner(const std::optional<QRect>& before) {
  WindowManager& wm = *windowManager_;
  const std::optional<QRect> after = wm.frameGeometry();
  const std::optional<QRect> area = wm.workArea();
  if (!before || !after || !area || after->size() == before->size()) return;
  const bool right = before->center().x() > area->center().x();
  const bool bottom = before->center().y() > area->center().y();
  QPoint topLeft(right ? before->right() + 1 - after->width() : before->left(),
                 bottom ? before->bottom() + 1 - after->height() : before->top());
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires; a frame wider than the area starts at its left edge.
  topLeft.setX(std::clamp(topLeft.x(), area->left(), std::max(area->left(), area->right() + 1 - after->width())));
  topLeft.setY(std::clamp(topLeft.y(), area->top(), std::max(area->top(), area->bottom() + 1 - after->height())));
  if (topLeft != after->topLeft()) safe(wm.setPosition(topLeft), "position");
}

void WindowModeService::applyCurrentMode(bool rememberWindowSize) {
  applyConstraints(mode_, rememberWindowSize, false);
}

void WindowModeService::toggle(bool rememberWindowSize) {
  // Slots of changed() run inside the switch, so a toggle or reapply called from one returns here.
  if (isSwitching_) return;
  isSwitching_ = true;
  const WindowMode next = mode_ == WindowMode::dialerOnly ? WindowMode::navigations : WindowMode::dialerOnly;
  platform::Preferences::instance().setString(kModeKey, toString(next));
  const std::optional<QRect> before = windowManager_->frameGeometry();
  if (next == WindowMode::navigations) {
    // The window grows before the navigation layout shows.
    applyConstraints(next, rememberWindowSize, true);
    keepCorner(before);
    mode_ = next;
    Q_EMIT changed();
  } else {
    // The compact layout shows before the window shrinks.
    mode_ = next;
    Q_EMIT changed();
    applyConstraints(next, rememberWindowSize, true);
    keepCorner(before);
  }
  isSwitching_ = false;
  // Emitted again because isSwitching() has just become false.
  Q_EMIT changed();
}

void WindowModeService::reapply(bool rememberWindowSize) {
  if (isSwitching_) return;
  isSwitching_ = true;
  applyConstraints(mode_, rememberWindowSize, false);
  isSwitching_ = false;
}

}  // namespace tesmo
