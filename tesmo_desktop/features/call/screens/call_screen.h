#pragma once
// The call view the layouts show while a call is open: who is on the other end (as the call
// sessions name the caller), the queue the call came through, the state of the call, and
// Answer / Decline (incoming) or Hang up. It closes itself 2 s after its call ended or failed
// when no call is current, and at once when another call becomes current.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/features/call/services/call_queue_identity.h"

class QLabel;
class QPushButton;

namespace tesmo {

class AddParticipantSheet;
class CallControls;
class CallSessionService;
class TransferSheet;
struct AppServices;
class ContactAvatar;
class CurrentCallTracker;

class CallScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCloseDelayMs = 2000;

  // embeddedInRail: set in the navigation window's right rail, clear in the compact window.
  // services: the root's services, for the transfer and add-participant sheets (none: the
  // screen offers neither).
  CallScreen(CurrentCallTracker* calls, CallEvent event, bool embeddedInRail, QWidget* parent = nullptr,
             const AppServices* services = nullptr);

  const CallEvent& event() const { return event_; }
  bool embeddedInRail() const { return embeddedInRail_; }
  QString callerText() const;
  // The queue chip's label ("Sales (9001)"); empty when the call came through no queue.
  QString queueLabel() const;
  const CallerIdentity& identity() const { return identity_; }
  QPushButton* answerButton() const { return answer_; }
  QPushButton* declineButton() const { return decline_; }
  QPushButton* hangUpButton() const { return hangUp_; }
  QPushButton* transferButton() const { return transfer_; }
  QPushButton* conferenceButton() const { return conference_; }
  // Opens the sheet over the window (the open one, when one is open already).
  TransferSheet* openTransferSheet();
  AddParticipantSheet* openAddParticipantSheet();
  TransferSheet* transferSheet() const;
  AddParticipantSheet* addParticipantSheet() const;

 Q_SIGNALS:
  // The screen closed itself (the layout then asks its call-screen slot what to show).
  void closed();

 private:
  void onEvent(const CallEvent& event);
  void showIdentity();
  void showState();
  void close();

  QPointer<CurrentCallTracker> calls_;
  CallControls* controls_ = nullptr;
  QPointer<CallSessionService> sessions_;
  CallerIdentity identity_;
  ContactAvatar* avatar_ = nullptr;
  QLabel* queueChip_ = nullptr;
  CallEvent event_;
  bool embeddedInRail_;
  bool closed_ = false;
  QLabel* name_ = nullptr;
  QLabel* number_ = nullptr;
  QLabel* state_ = nullptr;
  QPushButton* answer_ = nullptr;
  QPushButton* decline_ = nullptr;
  QPushButton* hangUp_ = nullptr;
  QPushButton* transfer_ = nullptr;
  QPushButton* conference_ = nullptr;
  const AppServices* services_ = nullptr;
  QPointer<TransferSheet> transferSheet_;
  QPointer<AddParticipantSheet> addSheet_;
  QTimer closeTimer_;
  QTimer clock_;
  qint64 connectedAtMs_ = -1;
};

}  // namespace tesmo
