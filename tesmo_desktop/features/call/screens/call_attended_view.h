#pragma once
// The call screen's view while an attended transfer runs: the party being transferred and the
// party consulted, which of them the user is talking to, the call clock, and the controls of
// the transfer (switch parties, complete once the consulted party answered, cancel and take
// the call back, end everything). It keeps no state: it is rebuilt from the attended-transfer
// controller of the call sessions whenever they change.
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace tesmo {

class CallActionButton;
class ElidingLabel;
class CallScreen;
struct TransferParty;
enum class AttendedLeg;

// One party of the transfer; the card that is not focused switches to its party on a click.
class AttendedPartyCard : public QWidget {
  Q_OBJECT
 public:
  AttendedPartyCard(QWidget* parent = nullptr);
  void set(bool focused, const QString& icon, const QString& name, const QString& phone, const QString& caption,
           const std::optional<QString>& imageUrl, const QString& swapHint);
  bool isFocused() const { return focused_; }
  QString name() const;
  QString avatarLetter() const;

 Q_SIGNALS:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool focused_ = false;
  class CallAvatar* avatar_;
  ElidingLabel* name_;
  QLabel* phone_;
  QLabel* captionIcon_;
  QLabel* caption_;
  QString icon_;
};

class AttendedTransferView : public QWidget {
  Q_OBJECT
 public:
  explicit AttendedTransferView(CallScreen* screen);
  void refresh();
  void updateClock();

  AttendedPartyCard* originalCard() const { return original_; }
  AttendedPartyCard* destinationCard() const { return destination_; }
  QPushButton* completeButton() const { return complete_; }
  QPushButton* cancelButton() const { return cancel_; }
  CallActionButton* speakerButton() const { return speaker_; }
  CallActionButton* muteButton() const { return mute_; }
  CallActionButton* hangUpButton() const { return hangUp_; }
  QString talkingToText() const;
  bool completeAllowed() const;
  // The letter of a party's avatar: none for a name of digits and keypad signs or "unknown".
  static QString avatarLetterFor(const QString& name);

 private:
  QString partyName(const TransferParty& party) const;
  // The speaker and mute buttons' looks, in the theme now in force.
  void paintActions();

  CallScreen* screen_;
  QLabel* clock_;
  ElidingLabel* title_;
  ElidingLabel* talkingTo_;
  AttendedPartyCard* original_;
  AttendedPartyCard* destination_;
  CallActionButton* speaker_;
  CallActionButton* mute_;
  CallActionButton* hangUp_;
  QPushButton* complete_;
  QPushButton* cancel_;
};

}  // namespace tesmo
