#pragma once
// The in-call screen: who the user is talking to (name, number, picture, the queue the call
// came through), the state of the call with a clock that keeps counting through hold, and
// every in-call control: answer and decline, mute, the audio output, the keypad, hold, blind
// and attended transfer, conference, parking, hang up. One screen per opened call; the
// layouts show it (in the right rail of the navigation window, in place of the dialer in the
// compact window) when their call-screen slot says so.
//
// It shows one of three views, chosen on every refresh: the conference view while the
// softphone is in conference mode, the attended-transfer view while an attended transfer runs,
// else the normal view. It closes itself 2 s after its call ended (5 s after it failed, with the
// reason the far end or the server gave) when no other call is current, and at once after its
// first frame when its call is no longer the current one.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/core/telephony/conference_state.h"
#include "tesmo_desktop/features/call/services/call_queue_identity.h"
#include "tesmo_desktop/features/call/services/conference_service.h"
#include "tesmo_desktop/features/call/widgets/call_action_button.h"

class QLabel;
class QStackedWidget;

namespace tesmo {

class AddParticipantSheet;
class AttendedTransferView;
class AudioOutputPicker;
class CallActionButton;
class CallAvatar;
class CallControls;
class CallParkingPanel;
class CallSessionService;
class ConferencePoller;
class ConferenceView;
class CurrentCallTracker;
class GlassBottomSheet;
class InCallKeypad;
class KeyHighlights;
class QueueChip;
class SipService;
class TransferSheet;
enum class KeyBindingAction;
struct AppServices;

// A directory contact found for a number.
struct CallContact {
  QString fullName;
  std::optional<QString> imageUrl;
};

// The more-options sheet: Keypad, Hold, Transfer, Conference.
class CallMoreSheet : public QWidget {
  Q_OBJECT
 public:
  explicit CallMoreSheet(QWidget* parent = nullptr);
  CallActionButton* keypadButton = nullptr;
  CallActionButton* holdButton = nullptr;
  CallActionButton* transferButton = nullptr;
  CallActionButton* conferenceButton = nullptr;
};

class CallScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCloseDelayMs = 2000;
  // A failed call's reason (not registered, not found, busy) stays long enough to read.
  static constexpr int kFailedCloseDelayMs = 5000;
  enum class View { normal, attendedTransfer, conference };

  // embeddedInRail: set in the navigation window's right rail, clear in the compact window.
  // services: the root's services (none: the screen shows the call and offers Answer,
  // Decline and Hang up only).
  CallScreen(CurrentCallTracker* calls, CallEvent event, bool embeddedInRail, QWidget* parent = nullptr,
             const AppServices* services = nullptr);
  ~CallScreen() override;

  // The timers of screens built from now on run on this scheduler (tests: a manual one;
  // none: Qt timers).
  static void setTimerScheduler(socketio::Scheduler* scheduler);

  const CallEvent& callEvent() const { return event_; }
  QString callId() const { return callId_; }
  CallStatus status() const { return status_; }
  bool embeddedInRail() const { return embeddedInRail_; }
  View view() const { return view_; }
  SipService* sip() const;
  CallSessionService* sessions() const;
  const AppServices* services() const { return services_; }

  // --- what the screen shows ---------------------------------------------------------
  const CallerIdentity& identity() const { return identity_; }
  QString remoteNumber() const { return identity_.number; }
  // The name shown for the other party (contact, caller name, number, or "Unknown").
  QString resolveDisplayName() const;
  // The primary line of the normal view.
  QString callerText() const;
  // The queue chip's label ("Sales (9001)"); empty when the call came through no queue.
  QString queueLabel() const;
  QString statusText() const;
  QColor statusColor() const;
  int elapsedSeconds() const { return elapsed_; }
  bool clockRunning() const;
  bool isMuted() const { return muted_; }
  bool isHeld() const { return held_; }
  QString keypadDigits() const { return digits_; }
  // The number without a feature-code prefix ("*99", "*98", "*").
  static QString normalizeExtension(const QString& number);
  // "mm:ss", minutes unbounded (127:07).
  static QString formatDuration(int seconds);
  std::optional<CallContact> contactFor(const QString& number) const;
  // The hero avatar's diameter for an available height.
  static int avatarDiameter(int availableHeight, bool hasQueue, bool hasSecondLine);

  // --- controls ------------------------------------------------------------------------
  CallActionButton* answerButton() const { return answer_; }
  CallActionButton* declineButton() const { return decline_; }
  CallActionButton* hangUpButton() const { return hangUp_; }
  CallActionButton* muteButton() const { return mute_; }
  CallActionButton* speakerButton() const { return speaker_; }
  CallActionButton* moreButton() const { return more_; }
  CallParkingPanel* parkingPanel() const { return parking_; }
  AttendedTransferView* attendedView() const { return attendedView_; }
  ConferenceView* conferenceView() const { return conferenceView_; }
  ConferencePoller* conferencePoller() const { return poller_; }

  void toggleMute();
  void toggleHold();
  // One keypad tone: sent on the call, sounded, appended to the keypad digits.
  void handleDtmfKey(const QString& key);
  void clearDigits();

  // The sheets (each returns the one already open, when one is).
  CallMoreSheet* openMoreSheet();
  CallMoreSheet* moreSheet() const { return moreSheet_.data(); }
  InCallKeypad* openKeypad();
  InCallKeypad* keypad() const;
  // Re-reads the audio outputs, then opens the picker.
  QCoro::Task<void> openSpeakerSelection();
  AudioOutputPicker* speakerPicker() const;
  TransferSheet* openTransferSheet();
  AddParticipantSheet* openAddParticipantSheet();
  TransferSheet* transferSheet() const;
  AddParticipantSheet* addParticipantSheet() const;
  // The popups open above the screen now.
  int openPopupCount() const;

  // Conference participants shown before the first poll (the user and the other party).
  QList<ConferenceParticipant> initialParticipants() const;
  void startConferencePolling();
  void stopConferencePolling();
  void kickParticipant(const ConferenceParticipant& participant);
  // Looks up the directory contacts of a number once.
  void loadContacts(const QString& number);

  // Rebuilds the shown view from the services.
  void refresh();

 Q_SIGNALS:
  // The screen closed itself (the layout then asks its call-screen slot what to show).
  void closed();
  // Every refresh (tests wait on it).
  void refreshed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildNormalView();
  void refreshNormal();
  void updateIdentity();
  void onEvent(const CallEvent& event);
  void onKeyAction(KeyBindingAction action);
  void onConferenceAdded(const ConferenceCreateResponse& created, const QList<ConferenceParticipant>& base);
  void onLiveParticipants(const QList<ConferenceParticipant>& live);
  void startClock();
  void stopClock();
  void tick();
  void closePopups();
  void scheduleClose();
  QString failedText() const;
  void close();
  GlassBottomSheet* openSheet(QWidget* content, bool scrollControlled);
  QCoro::Task<void> lookUpTeam(QString number, QString normalized);
  void teachName(const QString& number, const QString& name);
  std::optional<QString> currentCallId() const;

  QPointer<CurrentCallTracker> calls_;
  CallControls* controls_ = nullptr;
  QPointer<CallSessionService> sessions_;
  const AppServices* services_ = nullptr;
  socketio::Scheduler* scheduler_;
  CallEvent event_;
  QString callId_;
  CallStatus status_;
  bool embeddedInRail_;
  bool closed_ = false;
  bool firstFrameChecked_ = false;
  View view_ = View::normal;
  CallerIdentity identity_;

  int elapsed_ = 0;
  bool clockOn_ = false;
  socketio::OneShotTimer clock_;
  socketio::OneShotTimer closeTimer_;
  bool muted_ = false;
  bool held_ = false;
  bool farEndRinging_ = false;
  QString digits_;
  KeyHighlights* flashes_ = nullptr;
  QHash<QString, CallContact> contacts_;
  QSet<QString> lookedUp_;
  ConferenceService conferenceService_;
  ConferencePoller* poller_ = nullptr;

  QStackedWidget* stack_ = nullptr;
  QWidget* normal_ = nullptr;
  AttendedTransferView* attendedView_ = nullptr;
  ConferenceView* conferenceView_ = nullptr;
  CallParkingPanel* parking_ = nullptr;
  QWidget* hero_ = nullptr;
  CallAvatar* avatar_ = nullptr;
  ElidingLabel* primary_ = nullptr;
  QLabel* secondary_ = nullptr;
  QueueChip* queueChip_ = nullptr;
  QLabel* status_label_ = nullptr;
  QWidget* ringingRow_ = nullptr;
  QWidget* liveRow_ = nullptr;
  CallActionButton* answer_ = nullptr;
  CallActionButton* decline_ = nullptr;
  CallActionButton* mute_ = nullptr;
  CallActionButton* speaker_ = nullptr;
  CallActionButton* more_ = nullptr;
  CallActionButton* hangUp_ = nullptr;

  QList<QPointer<GlassBottomSheet>> popups_;
  QPointer<CallMoreSheet> moreSheet_;
  QPointer<InCallKeypad> keypad_;
  QPointer<AudioOutputPicker> picker_;
  QPointer<TransferSheet> transferSheet_;
  QPointer<AddParticipantSheet> addSheet_;
};

}  // namespace tesmo
