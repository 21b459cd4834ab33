#pragma once
// A frame that runs its action when clicked inside it, or on Enter, Return or Space while it has
// the focus, as long as it is enabled (a sheet's row, a background's card).
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>

namespace tesmo::meet {

class MeetTapFrame : public QFrame {
 public:
  MeetTapFrame(std::function<void()> onTap, bool enabled, QWidget* parent)
      : QFrame(parent), onTap_(std::move(onTap)) {
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
  }
  void activate() {
    if (isEnabled() && onTap_) onTap_();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint())) activate();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) activate();
    else QFrame::keyPressEvent(event);
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace tesmo::meet
