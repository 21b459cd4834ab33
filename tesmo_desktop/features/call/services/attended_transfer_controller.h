#pragma once
// The client half of the server-side attended transfer. The desktop never places a second SIP
// call for it: through named call-control events on the real-time channel it asks the
// telephony server to park the caller and connect the user's call to the target
// ("parkAttended"), to swap between the two ("unparkAttendedTransfer"), to bridge the parties
// or bring the caller back ("parkAttendedTransfer"), to drop a consult leg that still rings
// ("kickCallConference") and to call the user back when the call was lost mid-transfer
// ("recoverAttendedTransfer"). The server answers with "attendedConsultAnswered",
// "declineAttendedTransfer" and "parkAttendedTransfer2", and its ring progress.
//
// The controller holds the transfer state the call view shows, and relabels the current call
// so that it always names the party the user is talking to. It reaches the rest of the
// program only through the operations it is given.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace socketio {
class Scheduler;
}

namespace tesmo {

enum class AttendedLeg { original, destination };

struct TransferParty {
  QString phone;  // number or extension; the payload of the call-control events
  QString name;   // may be empty

  QString label() const { return name.trimmed().isEmpty() ? phone : name; }
  bool operator==(const TransferParty&) const = default;
};

struct AttendedTransferState {
  bool active = false;
  AttendedLeg focused = AttendedLeg::destination;
  std::optional<TransferParty> original;
  std::optional<TransferParty> destination;
  bool destinationAnswered = false;

  static AttendedTransferState idle() { return {}; }
  AttendedTransferState copyWith(std::optional<AttendedLeg> focusedLeg, std::optional<bool> answered) const {
    AttendedTransferState s = *this;
    if (focusedLeg) s.focused = *focusedLeg;
    if (answered) s.destinationAnswered = *answered;
    return s;
  }
  bool operator==(const AttendedTransferState&) const = default;
};

class AttendedTransferController : public QObject {
  Q_OBJECT
 public:
  using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
  struct Operations {
    // Sends a call-control event; true when it went out on a connected channel (the name
    // "emit" is taken by Qt).
    std::function<bool(const QString& event, const QString& payload)> send;
    // The user's own extension, read at every use.
    std::function<QString()> ownExtension;
    // The id of the user's current call (empty without one), read when a hang-up is decided.
    std::function<QString()> currentCallId;
    // Hangs up the call with that id while it is still the current one; any other call (one
    // that rang after the transfer's call ended) is left alone.
    std::function<void(const QString& callId)> hangUp;
    std::function<void()> playTransferTone;
    // Arms the auto-answer of the server's call-back, from the party expected to call.
    std::function<void(std::optional<QString> expectedParty)> armRecovery;
    // Shows the current call as that party; an absent queue keeps the call's queue label.
    std::function<void(const TransferParty& party, std::optional<QString> queueExtension)> relabel;
    // Waits (default: a real timer); the clock in milliseconds (default: a steady clock).
    Delay delay;
    std::function<qint64()> now;
  };

  static constexpr std::chrono::milliseconds kCancelSwapWait{800};
  static constexpr std::chrono::milliseconds kCompleteHangUpDelay{1000};
  static constexpr std::chrono::milliseconds kEndDuringTransferWait{1000};
  static constexpr std::chrono::milliseconds kConsultCleanUpDelay{1500};
  static constexpr qint64 kRingProgressFreshMs = 4000;

  explicit AttendedTransferController(Operations operations, QObject* parent = nullptr);

  // A delay on a scheduler (tests: a manual one), resumed from the scheduler's own callback.
  static Delay delayOn(socketio::Scheduler* scheduler);

  const AttendedTransferState& state() const { return state_; }
  bool cancelRunning() const { return cancelling_; }

  bool start(const TransferParty& destination, const TransferParty& original);
  void swap(AttendedLeg leg);
  // Bridges the focused party with the other one; the user's call (the one current now) is
  // hung up 1 s later.
  void complete();
  QCoro::Task<void> cancel();
  // The user's hang-up during a transfer: cancel, wait 1 s, hang up the call that was current
  // when the user asked.
  QCoro::Task<void> endDuringTransfer();

  void onConsultAnswered();
  void onDeclined(const QVariant& data);
  void onParked(const QVariant& data, bool hasCurrentCall);
  void onCallEnded();
  void onRingProgress(const QList<QVariantMap>& rows);

  // True when the latest ring progress shows the own extension and the destination in one row.
  bool consultBridgeIntact(const QString& destination) const;
  static bool isPartyNumber(const QString& text);
  static QString stripDomain(const QString& text);

  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void set(const AttendedTransferState& state);
  bool emitEvent(const QString& event, const QString& payload);
  void relabel(const TransferParty& party, std::optional<QString> queue = std::nullopt);
  QString currentCallId() const;
  void hangUp(const QString& callId);
  QCoro::Task<void> hangUpAfterComplete(QString payload, QString callId);
  QCoro::Task<void> endRingingConsultAfterBridge(QString destination);
  qint64 now() const;

  Operations ops_;
  AttendedTransferState state_;
  bool cancelling_ = false;
  bool disposed_ = false;
  QList<QVariantMap> ringRows_;
  std::optional<qint64> ringRowsAt_;
  // Counts the server's answers (ring progress, parked legs), so a completed transfer that
  // heard nothing before its hang-up can say so.
  quint64 serverProgress_ = 0;
};

}  // namespace tesmo
