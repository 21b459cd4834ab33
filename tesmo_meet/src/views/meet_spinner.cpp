/*
 * Paints a three-quarter arc and turns it with a timer. The timer advances an angle and asks the
 * owner to repaint, and the owner's paint reads that angle; the spinner widget runs the timer only
 * between its show and hide events, so a hidden one asks for no repaints.
 */
#include "tesmo_meet/src/views/meet_spinner.h"

#include <QPainter>

#include "tesmo_meet/src/rules/meet_theme.h"

namespace tesmo::meet {

void paintMeetSpinnerArc(QPainter& painter, const QRectF& box, const QColor& color, qreal lineWidth, int angle) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  // Qt counts arcs counterclockwise in sixteenths of a degree, so the negated angle turns the arc
  // clockwise: 30 gives a start of -480.
  painter.drawArc(box, -angle * 16, 270 * 16);
  painter.restore();
}

MeetSpinnerTurn::MeetSpinnerTurn(QWidget* owner, MeetSpinnerSpeed speed)
    : QObject(owner), owner_(owner), step_(speed.step) {
  timer_.setInterval(speed.intervalMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Wraps within a circle: 330 plus a step of 30 is 0 again.
    angle_ = (angle_ + step_) % 360;
    owner_->update();
  });
}

void MeetSpinnerTurn::setRunning(bool running) {
  if (running)
    timer_.start();
  else
    timer_.stop();
}

MeetSpinner::MeetSpinner(int size, qreal lineWidth, qreal inset, MeetSpinnerSpeed speed, QWidget* parent)
    : QWidget(parent), turn_(this, speed), lineWidth_(lineWidth), inset_(inset) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MeetSpinner::setColor(const QColor& color) {
  color_ = color;
  followAccent_ = false;
  update();
}

void MeetSpinner::followAccent() {
  followAccent_ = true;
  update();
}

void MeetSpinner::showEvent(QShowEvent*) { turn_.setRunning(true); }

void MeetSpinner::hideEvent(QHideEvent*) { turn_.setRunning(false); }

void MeetSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor color = followAccent_ ? QColor(MeetTheme::colors(this).accent) : color_;
  paintMeetSpinnerArc(p, QRectF(rect()).adjusted(inset_, inset_, -inset_, -inset_), color, lineWidth_, turn_.angle());
}

}  // namespace tesmo::meet
