#pragma once
// The room's controls bar: microphone, camera, screen share and leave, then participants. It
// fits its width: the buttons shrink down to 36 px, and below that the row keeps its smallest
// size and runs past the edges (meet_controls_fit.h holds the rule).
#include <QPointer>
#include <QWidget>

#include "tesmo_meet/src/room/meet_controls_fit.h"

class QToolButton;
class QPushButton;

namespace tesmo::meet {

class MeetRoomState;

class MeetControlsBar : public QWidget {
  Q_OBJECT
 public:
  // The leave button is the room's own (it keeps its name and handler); the bar places it.
  MeetControlsBar(MeetRoomState* state, QPushButton* leave, QWidget* parent = nullptr);

  // Takes the room's media state and counts anew.
  void refresh();
  const MeetControlsFit& fit() const { return fit_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  QToolButton* roundButton(const QString& name);
  void style(QToolButton* button, const QString& text, const QString& tooltip, QRgb background, QRgb foreground);

  QPointer<MeetRoomState> state_;
  QToolButton* microphone_ = nullptr;
  QToolButton* camera_ = nullptr;
  QToolButton* share_ = nullptr;
  QPushButton* leave_ = nullptr;
  QToolButton* participants_ = nullptr;
  MeetControlsFit fit_;
  int separatorX_ = -1;
};

}  // namespace tesmo::meet
