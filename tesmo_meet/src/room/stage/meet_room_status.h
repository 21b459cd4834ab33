#pragma once
// What a room too small for video shows: the compact status in place of the header and the
// tiles (the running time, then who is speaking or how many are in the call), and the chip that
// says "Reconnecting…" over the top of the room while the connection is being restored.
#include <QList>
#include <QString>
#include <QWidget>

#include "tesmo_meet/src/core/meet_event.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/session/meet_room_participant.h"

class QLabel;

namespace tesmo::meet {

class MeetElapsedTimer;
class MeetSpinner;


// The status line: "<name> is speaking" for the first speaking participant in the given order,
// else "<count> in call". Names are taken as given (the caller applies the privacy rule).
QString meetCompactStatusText(const QList<MeetRoomParticipant>& participants);

// The main area of the status layout: centred, the elapsed time (16 px semibold, when the room
// has a timer) 4 px above the status line.
class MeetCompactStatus : public QWidget {
  Q_OBJECT
 public:
  explicit MeetCompactStatus(QWidget* parent = nullptr);
  // The timer event (none: no time shown) and the participants as the room shows them.
  void setStatus(const std::optional<MeetEvent>& timer, const QList<MeetRoomParticipant>& participants,
                 const MeetColors& colors);
  QString text() const;
  MeetElapsedTimer* elapsed() const { return elapsed_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  MeetElapsedTimer* elapsed_ = nullptr;
  QLabel* line_ = nullptr;
  QList<MeetRoomParticipant> participants_;
  QRgb textColor_ = 0;
};

// "Reconnecting…" with a small turning arc, a pill that floats centred 12 px below the top edge
// of the widget it belongs to (its parent), above the room's other layers.
class MeetReconnectingChip : public QWidget {
  Q_OBJECT
 public:
  explicit MeetReconnectingChip(QWidget* parent);
  void setColors(const MeetColors& colors);
  // Centres it along the top of its parent.
  void place();
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_ = nullptr;
  MeetSpinner* spinner_ = nullptr;
  QRgb fill_ = 0;
};

}  // namespace tesmo::meet
