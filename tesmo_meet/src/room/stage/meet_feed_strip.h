#pragma once
// The area of the stage's feed strip that takes the pointer: dragging across it (with the mouse,
// a pen or a finger) or turning the wheel over it scrolls the strip. Presses on the tiles in it
// reach it too (the tiles leave them unhandled), so the strip drags from anywhere on it; a drag
// that moved ends without its release reaching anything else.
#include <QPointF>
#include <QWidget>

namespace tesmo::meet {

class MeetFeedStripArea : public QWidget {
  Q_OBJECT
 public:
  // How far a wheel notch (120 eighths of a degree) scrolls, in logical pixels.
  static constexpr int kWheelStep = 60;
  explicit MeetFeedStripArea(QWidget* parent = nullptr);
  bool dragging() const { return dragging_; }

 Q_SIGNALS:
  // Scroll the strip on by `delta` logical pixels (negative: back towards its start).
  void scrollRequested(int delta);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // The wheel over a tile in the strip is the strip's (also when the tile's own wheel event
  // would not reach the strip).
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool scrollByWheel(QWheelEvent* event);

  bool pressed_ = false;
  bool dragging_ = false;
  QPointF last_;
  QPointF start_;
};

}  // namespace tesmo::meet
