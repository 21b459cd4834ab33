#pragma once
// The spinner of the meeting screens: a three-quarter arc with round ends that turns while it
// shows. MeetSpinner is the widget; a button that draws its own face paints the arc with
// paintMeetSpinnerArc and turns it with a MeetSpinnerTurn.
#include <QColor>
#include <QObject>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace tesmo::meet {

// How fast an arc turns: `step` degrees every `intervalMs`.
struct MeetSpinnerSpeed {
  int intervalMs = 50;
  int step = 30;
};

// Draws the arc in box, turned by angle degrees (clockwise).
void paintMeetSpinnerArc(QPainter& painter, const QRectF& box, const QColor& color, qreal lineWidth, int angle);

// The turning angle of a widget that paints an arc: while running, advances the angle and
// repaints the widget.
class MeetSpinnerTurn : public QObject {
  Q_OBJECT
 public:
  explicit MeetSpinnerTurn(QWidget* owner, MeetSpinnerSpeed speed = {});
  void setRunning(bool running);
  int angle() const { return angle_; }

 private:
  QWidget* owner_;
  QTimer timer_;
  int step_;
  int angle_ = 0;
};

// A square spinner of the given side; the arc stands `inset` pixels inside its edges. It turns
// while shown and lets the mouse through.
class MeetSpinner : public QWidget {
  Q_OBJECT
 public:
  MeetSpinner(int size, qreal lineWidth, qreal inset, MeetSpinnerSpeed speed, QWidget* parent = nullptr);
  // A fixed colour (white until set).
  void setColor(const QColor& color);
  // The accent colour of the meeting theme where the spinner stands, read on every paint.
  void followAccent();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  MeetSpinnerTurn turn_;
  qreal lineWidth_;
  qreal inset_;
  QColor color_ = Qt::white;
  bool followAccent_ = false;
};

}  // namespace tesmo::meet
