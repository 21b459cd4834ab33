#pragma once
// The meeting room screen: it owns the room state (meet_room_state.h) and shows, in the meeting
// theme, the connecting view, the error view, or the room: its title and running time, who is
// there, the notices and the leave button. The room's questions (leave or end, capture notice,
// participation request) are modal dialogs over it.
#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/room/state/meet_room_presentation.h"
#include "tesmo_meet/src/room/stage/meet_stage_geometry.h"
#include "tesmo_meet/src/room/state/meet_room_whiteboard.h"

class QLabel;
class QListView;
class QPushButton;
class QBoxLayout;
class QStackedLayout;
class QTimer;
class QToolButton;

namespace tesmo::meet {

class MeetControlsBar;
class MeetRaisedHandChip;
class MeetReactionStageOverlay;
class MeetRoomHeaderActions;
class MeetCaptionBar;
class MeetRoomDrawer;
class MeetRoomMedia;
class MeetStageView;
class MeetCompactStatus;
class MeetReconnectingChip;

// The participants as the room shows them (names through the privacy rule), one row each.
class MeetParticipantListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit MeetParticipantListModel(MeetRoomState* state, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void refresh();
  QStringList names() const;

 private:
  QPointer<MeetRoomState> state_;
  QList<MeetRoomParticipant> rows_;
};

class MeetRoomChat;
class MeetRosterDock;
class MeetReviewView;

class MeetRoomScreen : public QWidget, public MeetRoomPrompts {
  Q_OBJECT
 public:
  // Takes the state and starts it.
  explicit MeetRoomScreen(std::unique_ptr<MeetRoomState> state, QWidget* parent = nullptr);
  ~MeetRoomScreen() override;

  MeetRoomState* state() const { return state_; }
  // The text of the view on screen (tests and screen readers).
  QString connectingText() const;
  QString errorText() const;
  QStringList participantNames() const { return model_->names(); }
  QString lastToast() const { return lastToast_; }
  // The main area with the participants' tiles.
  MeetStageView* stage() const { return stage_; }
  MeetControlsBar* controls() const { return controls_; }
  // What the media controls do (the bar, its tray and the room's sheets call it).
  MeetRoomMedia* media() const { return media_; }
  // The in-meeting chat (the chat button opens its panel).
  MeetRoomChat* chat() const { return chat_; }
  // The shared whiteboard of the room.
  MeetRoomWhiteboard* whiteboard() const { return whiteboard_; }
  // Presenting a file to the room.
  MeetRoomPresentation* presentation() const { return presentation_; }
  // The participants panel, its header button and the join-request card.
  MeetRosterDock* roster() const { return roster_; }
  // The header's chip naming the first raised hand (hidden while no hand is up).
  MeetRaisedHandChip* handChip() const { return handChip_; }
  // The room's reactions floating up over the whole room.
  MeetReactionStageOverlay* reactionOverlay() const { return reactionOverlay_; }
  // What a reviewer sees in place of the room once the meeting ended.
  MeetReviewView* reviewView() const { return reviewView_; }

  // Opens the participants panel, or host control (a second press on the open one closes it).
  void openSidePanel(bool hostControl);
  // The drawer that holds the participants or host-control panel while the room is too small to
  // dock it, and the one of the host's leave-or-end question.
  MeetRoomDrawer* sideDrawer() const { return sideDrawer_; }
  MeetRoomDrawer* leaveDrawer() const { return leaveDrawer_; }
  // The phone header's switch between the speaker and everybody.
  QToolButton* phoneGridButton() const { return phoneGridButton_; }
  // The sheet of every room action.
  void openMoreSheet();
  // The layout the room's size asks for now.
  MeetLayout roomLayout() const;
  MeetRoomHeaderActions* headerActions() const { return headerActions_; }
  MeetCaptionBar* captionBar() const { return captionBar_; }
  // The header row (title, time, hand chip, actions), the status layout's compact status in
  // place of the header and the main area, and the chip over the room while reconnecting.
  QWidget* header() const { return headerBar_; }
  MeetCompactStatus* compactStatus() const { return compactStatus_; }
  MeetReconnectingChip* reconnectingChip() const { return reconnecting_; }

  QCoro::Task<std::optional<LeaveChoice>> askLeave() override;
  QCoro::Task<CaptureChoice> askCapture(QString title, QString text) override;
  QCoro::Task<std::optional<QString>> askMediaRequest(QString title, QString text, QDateTime expiresAt) override;

 Q_SIGNALS:
  // The room route is to close (left, "Cancel", "Back").
  void closeRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Follows the window the room lies in: its coming on screen releases media held back.
  void followWindow();
  void rebuild();
  // The palette's pictures follow the participants' latest avatar addresses.
  void registerAvatars();
  void showToast(const QString& text);
  void applyColors();
  // The bar, the header's actions: their handlers, counts and arrangement follow the room.
  void refreshChrome();
  void scheduleChrome();
  void placeTitle();
  void keepToastsOffTiles();
  // Shows the participants panel (or host control): docked, or in the drawer in a small room.
  void showSidePanel(bool hostControl);
  // The docked panels' width for the room's width.
  void sizeDocks();
  // After a resize: a panel moves between the dock and the drawer (see openSidePanel).
  void placeSidePanel();

  MeetRoomState* state_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  QWidget* connectingView_ = nullptr;
  QLabel* connectingLabel_ = nullptr;
  QWidget* errorView_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QWidget* roomView_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  MeetElapsedTimer* elapsed_ = nullptr;
  MeetReconnectingChip* reconnecting_ = nullptr;
  QWidget* headerBar_ = nullptr;
  QWidget* bodyHost_ = nullptr;
  MeetCompactStatus* compactStatus_ = nullptr;
  QListView* list_ = nullptr;
  MeetParticipantListModel* model_ = nullptr;
  QPushButton* leaveButton_ = nullptr;
  MeetStageView* stage_ = nullptr;
  MeetControlsBar* controls_ = nullptr;
  MeetRoomMedia* media_ = nullptr;
  MeetPresenceToasts* toasts_ = nullptr;
  QLabel* toastLabel_ = nullptr;
  QTimer* toastTimer_ = nullptr;
  QString lastToast_;
  MeetRoomWhiteboard* whiteboard_ = nullptr;
  MeetRoomPresentation* presentation_ = nullptr;
  bool colorsPending_ = false;
  MeetRoomChat* chat_ = nullptr;
  MeetRoomHeaderActions* headerActions_ = nullptr;
  MeetCaptionBar* captionBar_ = nullptr;
  bool chromePending_ = false;
  QWidget* chatDock_ = nullptr;
  MeetRosterDock* roster_ = nullptr;
  MeetRaisedHandChip* handChip_ = nullptr;
  MeetReactionStageOverlay* reactionOverlay_ = nullptr;
  MeetRoomDrawer* sideDrawer_ = nullptr;
  MeetRoomDrawer* leaveDrawer_ = nullptr;
  // A docked panel the room hid when it became too small to dock; it docks again when it can.
  bool panelAwaitingDock_ = false;
  QToolButton* phoneGridButton_ = nullptr;
  // The room's column (header, main area, captions, controls) and its header row.
  QBoxLayout* roomColumn_ = nullptr;
  QBoxLayout* headerRow_ = nullptr;
  MeetReviewView* reviewView_ = nullptr;
  QPointer<QWidget> followedWindow_;
};

}  // namespace tesmo::meet
