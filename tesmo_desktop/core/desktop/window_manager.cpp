#include "tesmo_desktop/core/desktop/window_manager.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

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

std::optional<QRect> QtWindowManager::frameGeometry() const {
  if (!window_ || !window_->isVisible() || isWayland()) return std::nullopt;
  return window_->frameGeometry();
}

std::optional<QRect> QtWindowManager::workArea() const {
  if (!window_ || isWayland()) return std::nullopt;
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->availableGeometry();
}

QMargins QtWindowManager::frameMargins() const {
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  return handle && window_->isVisible() ? handle->frameMargins() : QMargins();
}

void QtWindowManager::placeBottomRight() {
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The whole frame (title bar and borders of the window manager included) goes into the
  // corner; a move of a window places its frame.
  const QMargins frame = frameMargins();
  const QSize outer = window_->size().grownBy(frame);
  // A window larger than the work area keeps its top left corner on it.
  const QPoint target(std::max(area.left(), area.right() + 1 - outer.width()),
                      std::max(area.top(), area.bottom() + 1 - outer.height()));
  if (window_->frameGeometry().topLeft() != target) window_->move(target);
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && alignPending_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Expose:
      case QEvent::UpdateRequest:
        // The window manager tells its frame only once it has framed the shown window.
        if (window_->isVisible()) startFrameWait();
        if (!frameMargins().isNull()) {
          alignPending_ = false;
          window_->removeEventFilter(this);
          placeBottomRight();
        }
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

WindowOpResult QtWindowManager::alignBottomRight() {
  if (!window_) return gone();
  if (isWayland()) return WindowOpResult::failure(QStringLiteral("the window system places windows itself"));
  placeBottomRight();
  // Before the window manager has framed the window its frame is unknown: placed by its
  // content for now, and once more when the frame is known (within a short while of showing,
  // so a later move by the user is never undone). Without a window manager the frame stays
  // empty and the first placement holds.
  if (frameMargins().isNull()) {
    alignPending_ = true;
    frameWaitStarted_ = false;
    window_->installEventFilter(this);
    if (window_->isVisible()) startFrameWait();
  }
  return {};
}

// The wait for the frame counts from the showing of the window, not from the request: a
// program slow to show its first window still gets its corner.
void QtWindowManager::startFrameWait() {
  if (frameWaitStarted_) return;
  frameWaitStarted_ = true;
  QPointer<QtWindowManager> self(this);
  QTimer::singleShot(kFrameWaitMs, this, [self] {
    if (!self || !self->alignPending_) return;
    self->alignPending_ = false;
    if (self->window_) self->window_->removeEventFilter(self);
  });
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
