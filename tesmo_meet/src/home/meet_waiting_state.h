#pragma once
// The guest's waiting room without its view: after a join request the guest waits here until the
// host lets them in, turns them away, or the request runs out. It asks the control plane for
// media credentials with the guest token every 3 s (the first time at once, never two at a
// time, at most 100 times), counts answers it cannot read (from the second in a row the view
// warns), and ends with an outcome for every failure but "not admitted yet". Once admitted it
// hands the credentials to its host, which replaces the page by the room; when the application
// is hidden at that moment it first connects a room session (25 s at most) so that the guest
// is in before they look again. Only "Cancel and leave" withdraws the request: a page that goes
// away leaves it standing; an admission that answers after the guest chose to leave opens
// nothing.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/meet_event.h"
#include "tesmo_meet/src/core/meet_failure.h"
#include "tesmo_meet/src/core/meet_sound_player.h"
#include "tesmo_meet/src/models/meet_room_records.h"

namespace tesmo::meet {

class MeetRoomSession;

// What the waiting room shows when the request ends without admission.
struct MeetWaitingOutcome {
  QString title;
  QString detail;
  QString icon;  // a Material icon name
  bool operator==(const MeetWaitingOutcome&) const = default;
};

MeetWaitingOutcome meetWaitingOutcome(MeetFailureCode code);

// A session connected ahead while the application was hidden, or why it could not be.
struct MeetConnectedAhead {
  std::unique_ptr<MeetRoomSession> session;
  std::optional<MeetFailure> failure;  // recorded by the session, when it said why
  bool timedOut = false;
};

struct MeetWaitingParams {
  explicit MeetWaitingParams(MeetApiService api) : api(std::move(api)) {}
  MeetApiService api;
  QString meetingId;
  std::optional<QString> title;
  QString guestToken;
  QString displayName;
  // The guest's avatar: its colour seed (the display name when empty) and the address of their
  // picture (empty for none).
  QString avatarSeed;
  QString avatarUrl;
  bool microphoneOn = true;
  bool cameraOn = false;
  // The webinar the meeting is announced as, the code its pictures are asked by, and how far the
  // server's clock runs ahead of the device's (the countdown follows the server's).
  std::optional<MeetWebinarLobby> lobby;
  QString lobbyCode;
  qint64 serverSkewMs = 0;
  // Failure events of the wait (the meetings panel's event callback).
  std::function<void(const MeetEvent&)> onEvent;
  // Whether the application is hidden right now; never when unset.
  std::function<bool()> pageHidden;
  // Connects a room session with the admitted guest's credentials (microphone and camera off),
  // giving up after the time given.
  std::function<QCoro::Task<MeetConnectedAhead>(MeetToken, int limitMs)> connectAhead;
  std::shared_ptr<MeetSoundPlayer> soundPlayer;
  // Current time (UTC); the system clock when unset.
  std::function<QDateTime()> now;
  // The timers; the Qt timers when unset.
  socketio::Scheduler* scheduler = nullptr;
};

class MeetWaitingState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPollMs = 3000;
  static constexpr int kTickMs = 1000;
  static constexpr int kMaxTries = 100;
  static constexpr int kConnectAheadLimitMs = 25000;

  explicit MeetWaitingState(MeetWaitingParams params, QObject* parent = nullptr);
  // Withdraws a request still waiting (a page closed with the panel).
  ~MeetWaitingState() override;

  // Starts the poll (the first at once) and the ticker.
  void start();
  // Stops both timers and releases the preview (the request stays); safe to call again.
  void dispose();

  const MeetWaitingParams& params() const { return params_; }
  const std::optional<MeetWaitingOutcome>& outcome() const { return outcome_; }
  std::optional<MeetFailureCode> outcomeCode() const { return outcomeCode_; }
  int tries() const { return tries_; }
  int troubleCount() const { return troubleCount_; }
  bool pollInFlight() const { return pollInFlight_; }
  bool leaving() const { return leaving_; }
  bool microphoneOn() const { return micOn_; }
  bool cameraOn() const { return camOn_; }
  void toggleMicrophone();
  void toggleCamera();
  // The trouble notice shows from the second unreadable answer in a row.
  bool showTrouble() const { return !outcome_ && troubleCount_ >= 2; }
  // "" under 10 s, then "Waiting for N seconds", then whole minutes.
  QString waitedText() const;
  // The line under the heading.
  QString waitingLine() const;

  // After `admitted`: the credentials, whether the application was hidden then, and the session
  // connected ahead (taken once; the room owns it from then on).
  const std::optional<MeetToken>& admittedToken() const { return admittedToken_; }
  bool hiddenAtAdmission() const { return hiddenAtAdmission_; }
  std::unique_ptr<MeetRoomSession> takeSession();

  // One poll (the timer's tick); nothing while one is in flight or once settled.
  QCoro::Task<void> poll();
  // "Cancel and leave": stops, withdraws the request (its errors ignored), then closes.
  QCoro::Task<void> leave();
  // "Back to the lobby" after an outcome: closes without withdrawing again.
  void backToLobby();

 Q_SIGNALS:
  void changed();
  // The guest is in: the host replaces the page by the room.
  void admitted();
  // The page closes (back to the home).
  void closeRequested();
  // The camera and microphone preview must free the devices now: the guest was let in (the room
  // takes them), turned away, is leaving, or the page goes.
  void releasePreview();

 private:
  QCoro::Task<bool> connectWhileAway(MeetToken token);
  void settle(MeetFailureCode code);
  void emitFailure(const MeetFailure& failure);
  void stopTimers();
  socketio::Scheduler& scheduler() const;
  QDateTime now() const;

  MeetWaitingParams params_;
  socketio::Scheduler::Handle pollTimer_ = 0;
  socketio::Scheduler::Handle ticker_ = 0;
  bool pollInFlight_ = false;
  int tries_ = 0;
  int troubleCount_ = 0;
  QDateTime waitingStart_;
  std::optional<MeetWaitingOutcome> outcome_;
  std::optional<MeetFailureCode> outcomeCode_;
  bool micOn_ = true;
  bool camOn_ = false;
  // Set before the first await of leaving: an admission answered later opens nothing.
  bool leaving_ = false;
  bool left_ = false;
  bool disposed_ = false;
  bool admittedDone_ = false;
  std::optional<MeetToken> admittedToken_;
  bool hiddenAtAdmission_ = false;
  std::unique_ptr<MeetRoomSession> pendingSession_;
};

}  // namespace tesmo::meet
