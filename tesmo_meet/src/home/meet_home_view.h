#pragma once
// The meetings home on screen: the main card with the start or join form, the host's running
// meetings with rejoin, copy link and end, and the recent meeting content. It keeps no state of
// its own: it draws the home state (meet_home_state.h) and calls its operations.
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <optional>

#include "tesmo_meet/src/home/meet_home_state.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tesmo::meet {

class MeetHomePolicyDisclosure;
class MeetJoinAction;
class MeetLobbyCard;
class MeetLobbyLayout;
class MeetParticipantIdentity;
class MeetWebinarDetails;

// The address of the webinar lobby's banner (or the presenter's photo) of the room the home
// looked up; none without one.
std::optional<QUrl> meetHomeLobbyImage(const MeetHomeState& state, bool banner);

class MeetHomeView : public QWidget {
  Q_OBJECT
 public:
  explicit MeetHomeView(MeetHomeState* state, QWidget* parent = nullptr);

  MeetHomeState* state() const { return state_; }
  QPushButton* primaryButton() const;
  QLineEdit* titleField() const { return titleField_; }
  QLineEdit* linkField() const { return linkField_; }
  QLineEdit* nameField() const { return nameField_; }
  QLineEdit* emailField() const { return emailField_; }
  // The label above a field and the error under it (null for a field without one).
  QLabel* fieldLabel(QLineEdit* field) const;
  QLabel* fieldError(QLineEdit* field) const { return fieldErrors_.value(field); }
  // The rows of the running meetings, by meeting id.
  QWidget* activeMeetingRow(const QString& meetingId) const;
  QListWidget* historyList() const { return historyList_; }
  // The "Meeting controls" disclosure (shown in start mode where the server offers it).
  MeetHomePolicyDisclosure* policyDisclosure() const { return policy_; }
  // The webinar card of the looked-up room, or null.
  MeetWebinarDetails* webinarDetails() const { return webinar_; }
  // A card of the embedding page placed first in the join panel, above the running meetings and
  // the start or join card (framed like the home's own cards); null removes the one shown. The
  // view takes ownership.
  void setExtraCard(QWidget* card);
  QWidget* extraCard() const { return extraCard_; }
  // The preview column of the lobby beside the cards (stacked above them under the breakpoint
  // width); it holds the microphone and camera choices, so the card's own toggles go. The view
  // takes ownership.
  void setPreviewColumn(QWidget* column);
  QWidget* previewColumn() const;
  bool sideBySide() const;
  // The page: the preview column and the cards, and the mark under them.
  MeetLobbyLayout* lobbyLayout() const { return layout_; }
  MeetParticipantIdentity* identity() const { return identity_; }
  MeetJoinAction* joinAction() const { return primary_; }

 Q_SIGNALS:
  // A recent meeting was chosen (to review what it left behind).
  void historyEntryChosen(const QString& meetingId);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void rebuildActiveRows();
  void rebuildHistory();
  void rebuildWebinar();
  void applyColors();
  void showFieldError(const std::optional<MeetHomeFieldError>& error);
  // Runs an operation of the state from a button; nothing it does escapes the slot.
  void launch(QCoro::Task<void>&& task);

  QPointer<MeetHomeState> state_;
  QPushButton* startMode_ = nullptr;
  QPushButton* joinMode_ = nullptr;
  QWidget* modeRow_ = nullptr;
  MeetParticipantIdentity* identity_ = nullptr;
  QWidget* startFields_ = nullptr;
  QLineEdit* titleField_ = nullptr;
  QWidget* joinFields_ = nullptr;
  QLabel* awaitingHost_ = nullptr;
  QLineEdit* nameField_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* emailLabel_ = nullptr;
  // Under each field, what a join found wrong with it.
  QHash<QLineEdit*, QLabel*> fieldErrors_;
  std::optional<MeetHomeFieldError> shownFieldError_;
  QPointer<QScrollArea> scroll_;
  QLineEdit* emailField_ = nullptr;
  QLineEdit* linkField_ = nullptr;
  QLabel* lookupNotice_ = nullptr;
  QLabel* waitingAhead_ = nullptr;
  QPushButton* microphone_ = nullptr;
  QPushButton* camera_ = nullptr;
  QWidget* mediaRow_ = nullptr;
  MeetJoinAction* primary_ = nullptr;
  MeetLobbyCard* activeCard_ = nullptr;
  QPushButton* activeRefresh_ = nullptr;
  QLabel* activeError_ = nullptr;
  QPushButton* activeRetry_ = nullptr;
  QVBoxLayout* activeRows_ = nullptr;
  QStringList shownKey_;
  QHash<QString, QWidget*> rowsById_;
  MeetLobbyCard* historyCard_ = nullptr;
  QPushButton* historyLoad_ = nullptr;
  QPushButton* historyRefresh_ = nullptr;
  QLabel* historyEmpty_ = nullptr;
  QListWidget* historyList_ = nullptr;
  QList<std::pair<QString, QString>> shownHistory_;  // meeting id and text of each item shown
  QVBoxLayout* panel_ = nullptr;
  QWidget* mainCard_ = nullptr;
  QPointer<QWidget> extraFrame_;
  QPointer<QWidget> extraCard_;
  MeetLobbyLayout* layout_ = nullptr;
  QWidget* policyBlock_ = nullptr;
  QFrame* policyDivider_ = nullptr;
  MeetHomePolicyDisclosure* policy_ = nullptr;
  QVBoxLayout* webinarSlot_ = nullptr;
  MeetWebinarDetails* webinar_ = nullptr;  // a child of the join fields
  qint64 webinarSkewMs_ = 0;
};

}  // namespace tesmo::meet
