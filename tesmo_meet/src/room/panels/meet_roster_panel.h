#pragma once
// The participants panel of the meeting room (docked at the right, opened from the header's
// "Participants" button): one search field over the guests waiting to join, the participants
// asking to use a device, the raised hands in queue order and everybody in the meeting, each
// with the moderation the viewer may do. The join-request card floats over the stage while
// somebody waits. MeetRosterDock puts both into the room screen.
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/room/state/meet_room_roster.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tesmo::meet {

enum class MeetActionIcon;
class MeetAvatar;
class MeetHostControlPanel;
class MeetRoomInvite;
class MeetRoomWhiteboard;
class MeetRoomState;

// A modal question over parent with "Cancel" and a confirming button; true only on that button.
QCoro::Task<bool> meetConfirm(QWidget* parent, QString title, QString text, QString confirmLabel);

class MeetRosterPanel : public QWidget {
  Q_OBJECT
 public:
  MeetRosterPanel(MeetRoomState* state, MeetRoomRoster* roster, QWidget* parent = nullptr);

  // Rebuilds the lists when what they show changed.
  void refresh();
  QLineEdit* search() const { return search_; }
  // The shown section headings, in order (tests and screen readers).
  QStringList headings() const { return headings_; }
  // The line shown when nothing matches the search (empty when hidden).
  QString noMatchText() const;
  // The invite section's place (shown above the lists while meeting info is on).
  QWidget* infoArea() const { return infoArea_; }
  bool meetingInfoShown() const { return showInfo_; }
  void setMeetingInfoShown(bool shown);
  // The header's button that switches to host control; hidden unless the viewer may open it.
  QToolButton* hostControlButton() const { return hostControl_; }

 Q_SIGNALS:
  void closeRequested();
  void hostControlRequested();
  void meetingInfoToggled(bool shown);

 protected:
  // The rows' icons are drawn in the theme's colours: a theme switched to rebuilds them.
  void changeEvent(QEvent* event) override;

 private:
  QString signature() const;
  void rebuildLists();
  QWidget* row(MeetAvatar* avatar, const QString& title, const QString& subtitle);
  QToolButton* iconButton(const QString& text, const QString& tooltip);
  QPushButton* textButton(const QString& text, const QString& tooltip, bool primary, QWidget* parent);
  QLabel* mediaState(MeetActionIcon icon, const QString& said, const QString& name, QWidget* parent);

  QPointer<MeetRoomState> state_;
  QPointer<MeetRoomRoster> roster_;
  QLineEdit* search_ = nullptr;
  QLabel* noMatch_ = nullptr;
  QWidget* infoArea_ = nullptr;
  QToolButton* info_ = nullptr;
  QToolButton* hostControl_ = nullptr;
  QWidget* lists_ = nullptr;
  QVBoxLayout* listsLayout_ = nullptr;
  QString shownSignature_;
  QStringList headings_;
  bool showInfo_ = false;
};

// The card over the room's main area (the stage, the whiteboard or a presented file, whichever
// shows) that names who waits to join, with "Decline", "Admit" and, with two or more waiting,
// "Admit all". Only a presented file filling the room leaves it out.
class MeetJoinRequestCard : public QFrame {
  Q_OBJECT
 public:
  MeetJoinRequestCard(MeetRoomState* state, MeetRoomRoster* roster, QWidget* stage);
  void refresh();
  QString text() const;
  // The views that may take the stage's place (the whiteboard, a presented file's workspace).
  void addArea(QWidget* area);
  // A presented file fills the room: the card steps aside until it no longer does.
  void setSuppressed(bool suppressed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void place();
  // place() after the current event (a resized area lays its tiles out after its filters ran).
  void schedulePlace();
  void applyColors();
  // The main area's view that shows now, if any.
  QWidget* shownArea() const;
  bool placePending_ = false;

  QPointer<MeetRoomState> state_;
  QPointer<MeetRoomRoster> roster_;
  QList<QPointer<QWidget>> areas_;  // the stage first
  bool suppressed_ = false;
  QLabel* label_ = nullptr;
  QPushButton* admitAll_ = nullptr;
};

// The participants panel's place in the room: the header button, the dock at the right and the
// join-request card over the stage.
class MeetRosterDock : public QObject {
  Q_OBJECT
 public:
  MeetRosterDock(MeetRoomState* state, QWidget* screen);
  void attach(QBoxLayout* body, QBoxLayout* header, QWidget* stage);

  MeetRoomRoster* roster() const { return roster_; }
  MeetRosterPanel* panel() const { return panel_; }
  MeetJoinRequestCard* card() const { return card_; }
  // The invite section that the panel's meeting-info button shows.
  MeetRoomInvite* invite() const { return invite_; }
  // The second side panel: host control, in the same dock.
  MeetHostControlPanel* hostControl() const { return hostControl_; }
  void showHostControl(bool shown);
  void setWhiteboard(MeetRoomWhiteboard* whiteboard);
  QPushButton* button() const { return button_; }
  QWidget* dock() const { return dock_; }
  bool isOpen() const;
  void toggle();
  void refresh();

 Q_SIGNALS:
  void openChanged(bool open);

 private:
  QPointer<MeetRoomState> state_;
  QPointer<QWidget> screen_;
  MeetRoomRoster* roster_ = nullptr;
  MeetRosterPanel* panel_ = nullptr;
  MeetJoinRequestCard* card_ = nullptr;
  MeetRoomInvite* invite_ = nullptr;
  MeetHostControlPanel* hostControl_ = nullptr;
  QPushButton* button_ = nullptr;
  QWidget* dock_ = nullptr;
};

}  // namespace tesmo::meet
