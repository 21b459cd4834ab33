#pragma once
// The floating own camera on phones: it rests in a corner of the stage area (bottom-right at
// first), follows the pointer or finger while dragged, and on release glides (180 ms, easing out)
// to the corner nearest to where it was let go. A tap (a press and release without moving past
// the drag distance) asks for the own camera to be pinned. The corner lives as long as the tile
// floats: forget() starts it over at the bottom-right.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>

#include "tesmo_meet/src/room/stage/meet_stage_geometry.h"

class QPropertyAnimation;
class QWidget;

namespace tesmo::meet {

class MeetPipDrag : public QObject {
  Q_OBJECT
 public:
  explicit MeetPipDrag(QObject* parent = nullptr);

  // Puts `tile` at its place in `area` (the stage area it floats over, in its parent's
  // coordinates) and takes its pointer input.
  void place(QWidget* tile, QRect area);
  // The tile no longer floats.
  void forget();
  MeetPipCorner corner() const { return corner_; }
  bool dragging() const { return dragging_; }

 Q_SIGNALS:
  void tapped();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRect boxAt(QPointF offset) const;

  QPointer<QWidget> tile_;
  QRect area_;
  MeetPipCorner corner_ = MeetPipCorner::bottomRight;
  QPointF offset_;
  QPointF pressedAt_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPropertyAnimation* glide_ = nullptr;
};

}  // namespace tesmo::meet
