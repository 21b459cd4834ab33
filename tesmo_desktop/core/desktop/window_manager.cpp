#include "tesmo_desktop/core/desktop/window_manager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace tesmo {
namespace {

bool isWayland() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

}  // namespace

QtWindowManager::QtWindowManager(QWidget* window) : window_(window) {}

WindowOpResult QtWindowManager::gone() const { return WindowOpResult::failure(QStringLiteral("the window is gone")); }

bool QtWindowManager::isFullScreen() const { return window_ && window_->isFullScreen(); }
bool QtWindowManager::isMaximized() const { return window_ && window_->isMaximized(); }
bool QtWindowManager::isVisible() const { return window_ && window_->isVisible(); }

WindowOpResult QtWindowManager::setFullScreen(bool value) {
  if (!window_) return gone();
  if (value) {
    window_->showFullScreen();
  } else if (window_->isFullScreen()) {
    window_->showNormal();
  }
  return {};
}

WindowOpResult QtWindowManager::unmaximize() {
  if (!window_) return gone();
  if (window_->isMaximized()) window_->showNormal();
  return {};
}

// A window that is not resizable is held at its current size within the limits.
void QtWindowManager::applySizeLimits() {
  if (!resizable_) {
    const QSize fixed = window_->size().expandedTo(minimum_).boundedTo(maximum_);
    window_->setMinimumSize(fixed);
    window_->setMaximumSize(fixed);
    return;
  }
  window_->setMinimumSize(minimum_);
  window_->setMaximumSize(maximum_);
}

WindowOpResult QtWindowManager::setMaximumSize(QSize size) {
  if (!window_) return gone();
  maximum_ = size;
  applySizeLimits();
  return {};
}

WindowOpResult QtWindowManager::setMinimumSize(QSize size) {
  if (!window_) return gone();
  minimum_ = size;
  applySizeLimits();
  return {};
}

WindowOpResult QtWindowManager::setSize(QSize size) {
  if (!window_) return gone();
  const QSize target = size.expandedTo(minimum_).boundedTo(maximum_);
  // The current limits of a fixed window would refuse the new size: open them first.
  window_->setMinimumSize(minimum_);
  window_->setMaximumSize(maximum_);
  window_->resize(target);
  applySizeLimits();
  return {};
}

WindowOpResult QtWindowManager::setResizable(bool value) {
  if (!window_) return gone();
  resizable_ = value;
  applySizeLimits();
  return {};
}

WindowOpResult QtWindowManager::setMaximizable(bool value) {
  if (!window_) return gone();
  maximizable_ = value;
  if (window_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint) == value) return {};
  const bool wasVisible = window_->isVisible();
  window_->setWindowFlag(Qt::WindowMaximizeButtonHint, value);
  // Changing a window flag hides the native window; bring it back as it was.
  if (wasVisible) window_->show();
  return {};
}

WindowOpResult QtWindowManager::setPosition(QPoint position) {
  if (!window_) return gone();
  // Wayland compositors place windows themselves; a move request is ignored there.
  if (isWayland()) return WindowOpResult::failure(QStringLiteral("the window system places windows itself"));
  window_->move(position);
  return {};
}

WindowOpResult QtWindowManager::alignBottomRight() {
  if (!window_) return gone();
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return WindowOpResult::failure(QStringLiteral("no screen"));
  const QRect area = screen->availableGeometry();
  const QRect frame = window_->frameGeometry();
  const QSize outer = frame.isValid() && frame.size().isValid() ? frame.size() : window_->size();
  return setPosition(QPoint(area.right() + 1 - outer.width(), area.bottom() + 1 - outer.height()));
}

WindowOpResult QtWindowManager::setTitle(const QString& title) {
  if (!window_) return gone();
  window_->setWindowTitle(title);
  return {};
}

WindowOpResult QtWindowManager::show() {
  if (!window_) return gone();
  window_->show();
  return {};
}

WindowOpResult QtWindowManager::hide() {
  if (!window_) return gone();
  window_->hide();
  return {};
}

WindowOpResult QtWindowManager::focus() {
  if (!window_) return gone();
  window_->raise();
  window_->activateWindow();
  return {};
}

bool QtWindowManager::supportsAlwaysOnTop() const {
  // Wayland has no client request for stay-on-top; compositors ignore the hint.
  return !isWayland();
}

WindowOpResult QtWindowManager::setAlwaysOnTop(bool value) {
  if (!window_) return gone();
  if (!supportsAlwaysOnTop()) {
    return WindowOpResult::failure(QStringLiteral("the window system does not keep windows on top"));
  }
  const bool wasVisible = window_->isVisible();
  window_->setWindowFlag(Qt::WindowStaysOnTopHint, value);
  // Changing a window flag hides the native window; bring it back as it was.
  if (wasVisible) window_->show();
  return {};
}

bool QtWindowManager::isAlwaysOnTop() const {
  return window_ && window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

}  // namespace tesmo
