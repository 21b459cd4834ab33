/*
 * Runs an attended transfer by sending events through the supplied operations and keeping one
 * state: whether a transfer is active, its two parties, the focused leg and whether the
 * destination answered. The user's steps (start, swap, complete, cancel) send first and change the
 * state only when the send succeeded. Incoming news and the end of the call arrive through the
 * on... handlers, which change the same state, even while a step is waiting. Steps with a wait are
 * coroutines, so after each wait they check that the controller still exists before using it.
 */
#include "tesmo_desktop/features/call/services/attended_transfer_controller.h"

#include <QRegularExpression>
#include <coroutine>

#include "platform/log.h"
#include "socketio/scheduler.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("AttendedTransferController"));

// Event names; the payload sent with each is the phone of one party of the transfer.
const QString kParkAttended = QStringLiteral("parkAttended");
const QString kUnpark = QStringLiteral("unparkAttendedTransfer");
const QString kPark = QStringLiteral("parkAttendedTransfer");
const QString kKick = QStringLiteral("kickCallConference");
const QString kRecover = QStringLiteral("recoverAttendedTransfer");

// Resumes the waiting coroutine from the scheduler's own callback.
struct SchedulerSleep {
  socketio::Scheduler* scheduler;
  std::chrono::milliseconds delay;
  // Suspends even for a zero delay, so the code after the wait runs from a scheduler callback and
  // not inside the caller.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    scheduler->schedule(delay, [waiting] { waiting.resume(); });
  }
  void await_resume() const noexcept {}
};

QCoro::Task<void> sleepOn(socketio::Scheduler* scheduler, std::chrono::milliseconds delay) {
  co_await SchedulerSleep{scheduler, delay};
}

// Empty text is false. Only ASCII 0-9 count, so "9001" passes while "+9001" and digits of other
// scripts do not.
bool allAsciiDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// The value occurs in the text as a whole run of digits, not inside a longer number.
bool mentions(const QString& text, const QString& value) {
  // The value is escaped because numbers may contain "*" or "+", which are operators in a pattern.
  // "101" is found in "101@host" but not in "1012".
  const QRegularExpression pattern(QStringLiteral("(^|[^0-9])") + QRegularExpression::escape(value) +
                                   QStringLiteral("([^0-9]|$)"));
  return pattern.match(text).hasMatch();
}

}  // namespace

AttendedTransferController::AttendedTransferController(Operations operations, QObject* parent)
    : QObject(parent), ops_(std::move(operations)) {
  // The coroutines await ops_.delay without testing it, so it must be set from here on; the other
  // operations are tested at each use.
  if (!ops_.delay) ops_.delay = delayOn(&socketio::Scheduler::system());
}

// Only the pointer is captured, so the scheduler must outlive the returned function and its
// pending waits.
AttendedTransferController::Delay AttendedTransferController::delayOn(socketio::Scheduler* scheduler) {
  return [scheduler](std::chrono::milliseconds delay) { return sleepOn(scheduler, delay); };
}

qint64 AttendedTransferController::now() const {
  if (ops_.now) return ops_.now();
  // A steady clock keeps ages right when the system time is changed; only differences between two
  // values mean anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void AttendedTransferController::set(const AttendedTransferState& state) {
  state_ = state;
  if (!disposed_) Q_EMIT changed();
}

// False both when no send function is set and when the send fails; callers then treat the step as
// not done.
bool AttendedTransferController::emitEvent(const QString& event, const QString& payload) {
  return ops_.send && ops_.send(event, payload);
}

void AttendedTransferController::relabel(const TransferParty& party, std::optional<QString> queue) {
  if (ops_.relabel) ops_.relabel(party, std::move(queue));
}

QString AttendedTransferController::currentCallId() const { return ops_.currentCallId ? ops_.currentCallId() : QString(); }

void AttendedTransferController::hangUp(const QString& callId) {
  if (callId.isEmpty()) {
    log(QStringLiteral("no call to hang up"));
    return;
  }
  if (ops_.hangUp) ops_.hangUp(callId);
}

// A false result means nothing changed: a transfer was already active or the send failed. On
// success the focus is on the destination, which counts as not yet answered.
bool AttendedTransferController::start(const TransferParty& destination, const TransferParty& original) {
  if (state_.active) return false;
  if (!emitEvent(kParkAttended, destination.phone)) return false;
  set(AttendedTransferState{true, AttendedLeg::destination, original, destination, false});
  relabel(destination);
  return true;
}

void AttendedTransferController::swap(AttendedLeg leg) {
  if (!state_.active || leg == state_.focused) return;
  const std::optional<TransferParty> party = leg == AttendedLeg::original ? state_.original : state_.destination;
  if (!party) return;
  // The event carries the party being switched to, not the one being left.
  if (emitEvent(kUnpark, party->phone)) set(state_.copyWith(leg, std::nullopt));
}

void AttendedTransferController::complete() {
  if (!state_.active || !state_.destinationAnswered) return;
  const std::optional<TransferParty> party =
      state_.focused == AttendedLeg::original ? state_.original : state_.destination;
  if (!party) return;
  // Sends the focused party. The state goes idle before the delayed hang-up, so onCallEnded()
  // finds no active transfer then and sends no recovery event.
  if (!emitEvent(kPark, party->phone)) return;
  // The call this transfer belongs to: the hang-up below never reaches a call that rings later.
  const QString callId = currentCallId();
  set(AttendedTransferState::idle());
  if (ops_.playTransferTone) ops_.playTransferTone();
  QCoro::connect(hangUpAfterComplete(party->phone, callId), this, [] {});
}

// The strings are taken by value because the coroutine runs on after complete() has returned.
QCoro::Task<void> AttendedTransferController::hangUpAfterComplete(QString payload, QString callId) {
  QPointer<AttendedTransferController> self(this);
  // onParked() and onRingProgress() raise this counter, so an unchanged value after the wait means
  // neither brought news.
  const quint64 progressBefore = serverProgress_;
  co_await ops_.delay(kCompleteHangUpDelay);
  if (!self) co_return;
  // The server does not confirm the bridge; the hang-up follows all the same. Without any
  // word from it in the meantime the bridge may well have failed, and the log says so.
  if (serverProgress_ == progressBefore) {
    log(QStringLiteral("no progress from the server within 1 s of parkAttendedTransfer ") + payload +
        QStringLiteral(" — the bridge may have failed; hanging up as asked"));
  }
  hangUp(callId);
}

// Always ends by parking the original party with the destination focused. With original 101,
// destination 202 and the focus on 101, it sends unparkAttendedTransfer 202, waits, then sends
// parkAttendedTransfer 101; with the focus on 202 it sends only the latter.
QCoro::Task<void> AttendedTransferController::cancel() {
  if (cancelling_ || !state_.active || !state_.original) co_return;
  QPointer<AttendedTransferController> self(this);
  // Blocks a second cancel during the wait below; every exit on which the controller still exists
  // clears it.
  cancelling_ = true;
  const AttendedTransferState atStart = state_;
  const std::optional<TransferParty> destination = state_.destination;
  if (state_.focused == AttendedLeg::original && destination) {
    if (!emitEvent(kUnpark, destination->phone)) {
      cancelling_ = false;
      co_return;
    }
    set(state_.copyWith(AttendedLeg::destination, std::nullopt));
    co_await ops_.delay(kCancelSwapWait);
    if (!self) co_return;
    // The transfer ended meanwhile (declined, call lost), or another one began.
    if (!state_.active || state_.original != atStart.original || state_.destination != atStart.destination) {
      cancelling_ = false;
      co_return;
    }
  }
  const std::optional<TransferParty> original = state_.original;
  // If this send fails, the transfer stays active and can be cancelled again.
  if (original && emitEvent(kPark, original->phone)) {
    set(AttendedTransferState::idle());
    relabel(*original);
    if (destination) QCoro::connect(endRingingConsultAfterBridge(destination->phone), this, [] {});
  }
  cancelling_ = false;
}

QCoro::Task<void> AttendedTransferController::endRingingConsultAfterBridge(QString destination) {
  QPointer<AttendedTransferController> self(this);
  co_await ops_.delay(kConsultCleanUpDelay);
  if (!self) co_return;
  // Without any rows yet, or with rows too old, the bridge counts as unproven and the destination
  // is kicked.
  const bool fresh = ringRowsAt_ && now() - *ringRowsAt_ < kRingProgressFreshMs;
  if (fresh && consultBridgeIntact(destination)) co_return;
  emitEvent(kKick, destination);
}

QCoro::Task<void> AttendedTransferController::endDuringTransfer() {
  QPointer<AttendedTransferController> self(this);
  // Read before the waits, since another call may be the current one by the time of the hang-up.
  const QString callId = currentCallId();
  co_await cancel();
  if (!self) co_return;
  co_await ops_.delay(kEndDuringTransferWait);
  if (!self) co_return;
  hangUp(callId);
}

void AttendedTransferController::onConsultAnswered() {
  if (state_.active && !state_.destinationAnswered) set(state_.copyWith(std::nullopt, true));
}

void AttendedTransferController::onDeclined(const QVariant& data) {
  // Accepts either a map with an "extension" entry or the bare value.
  const QVariant value = data.typeId() == QMetaType::QVariantMap ? data.toMap().value(QStringLiteral("extension")) : data;
  const QString party = stripDomain(asText(value));
  if (!state_.active || !state_.destination) return;
  // A decline that names no party counts for the current destination; one that names another
  // number is ignored.
  if (!party.isEmpty() && party != state_.destination->phone) return;
  const std::optional<TransferParty> original = state_.original;
  set(AttendedTransferState::idle());
  if (original) relabel(*original);
}

void AttendedTransferController::onParked(const QVariant& data, bool hasCurrentCall) {
  if (data.typeId() != QMetaType::QVariantMap) return;
  // Counted before the current-call check, so the news also reaches a waiting
  // hangUpAfterComplete() when no call is left.
  ++serverProgress_;
  if (!hasCurrentCall) return;
  const QVariantMap map = data.toMap();
  const QString legA = stripDomain(asText(map.value(QStringLiteral("legA"))));
  const QString legB = stripDomain(asText(map.value(QStringLiteral("legB"))));
  const QString own = ops_.ownExtension ? ops_.ownExtension() : QString();
  if (own.isEmpty()) return;
  // The other party is the leg that is not the own extension: with own 100, legs "100@host" and
  // "202@host" give 202. If neither leg is the own one, the result is empty and the next check
  // rejects it.
  const QString other = legA == own ? legB : (legB == own ? legA : QString());
  if (!isPartyNumber(other)) return;
  const QString queue = stripDomain(asText(map.value(QStringLiteral("queue"))));
  relabel(TransferParty{other, QString()}, allAsciiDigits(queue) ? std::optional<QString>(queue) : std::nullopt);
}

void AttendedTransferController::onCallEnded() {
  // Lets a later transfer be cancelled even if an earlier cancel() is still in its wait.
  cancelling_ = false;
  if (state_.active && state_.original) {
    const QString phone = state_.original->phone;
    // Recovery is armed only when the request went out; the state goes idle either way.
    if (emitEvent(kRecover, phone) && ops_.armRecovery) ops_.armRecovery(phone);
  }
  if (state_.active) set(AttendedTransferState::idle());
}

void AttendedTransferController::onRingProgress(const QList<QVariantMap>& rows) {
  // Each report replaces the previous rows entirely, so an empty one clears them.
  ringRows_ = rows;
  ringRowsAt_ = now();
  ++serverProgress_;
}

bool AttendedTransferController::consultBridgeIntact(const QString& destination) const {
  const QString own = ops_.ownExtension ? ops_.ownExtension() : QString();
  if (own.isEmpty() || destination.isEmpty()) return false;
  static const QStringList keys{QStringLiteral("name"),    QStringLiteral("b_name"),        QStringLiteral("presence_id"),
                                QStringLiteral("b_presence_id"), QStringLiteral("cid_num"), QStringLiteral("b_cid_num"),
                                QStringLiteral("dest"),    QStringLiteral("b_dest")};
  for (const QVariantMap& row : ringRows_) {
    QStringList parts;
    for (const QString& key : keys) parts << asText(row.value(key));
    // The space keeps digits of neighbouring fields from joining into one number. Both numbers
    // must occur in the same row, though they may be in different fields.
    const QString text = parts.join(QLatin1Char(' '));
    if (mentions(text, own) && mentions(text, destination)) return true;
  }
  return false;
}

// An optional leading "+", then at least one digit, "*" or "#"; empty text fails.
bool AttendedTransferController::isPartyNumber(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^\\+?[0-9*#]+$"));
  return pattern.match(text).hasMatch();
}

// "101@host" gives "101"; text without "@" is only trimmed.
QString AttendedTransferController::stripDomain(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1Char('@'));
  return (at < 0 ? text : text.left(at)).trimmed();
}

// Only silences changed(); the state still updates and waiting coroutines still run on.
void AttendedTransferController::dispose() { disposed_ = true; }

}  // namespace tesmo
