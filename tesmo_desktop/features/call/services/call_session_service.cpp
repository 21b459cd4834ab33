/*
 * Keeps, per call id, the identity shown for a call and whether it was transferred, and links the
 * phone, the socket and the attended-transfer controller. Call events and callboard pushes both
 * lead to tryCallboardQueue, which may add a queue to an identity the SIP texts left without one;
 * the controller reaches back through relabel to replace the identity. An end event removes the
 * caller's rows from the board at once, but the per-call entries only after a delay. init has to
 * run before the handlers, as it creates the controller they use.
 */
#include "tesmo_desktop/features/call/services/call_session_service.h"

#include "platform/log.h"
#include "socketio/scheduler.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("CallSessionService"));

QPointer<CallSessionService>& slot() {
  static QPointer<CallSessionService> instance;
  return instance;
}

qint64 steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ends(CallStatus status) { return status == CallStatus::ended || status == CallStatus::failed; }

}  // namespace

CallSessionService::CallSessionService(AudioService* audio, SipService* sip, SocketService* socket, QObject* parent)
    : QObject(parent), phone_(CallSessionPhone::forSipService(sip)), scheduler_(&socketio::Scheduler::system()) {
  init(audio, socket);
}

// Takes over the phone, which may be null; a null scheduler or an empty clock falls back to the
// system scheduler and the steady clock.
CallSessionService::CallSessionService(AudioService* audio, std::unique_ptr<CallSessionPhone> phone, SocketService* socket,
                                       socketio::Scheduler* scheduler, std::function<qint64()> now, QObject* parent)
    : QObject(parent),
      phone_(std::move(phone)),
      scheduler_(scheduler ? scheduler : &socketio::Scheduler::system()),
      now_(std::move(now)) {
  init(audio, socket);
}

CallSessionService::~CallSessionService() { dispose(); }

void CallSessionService::init(AudioService* audio, SocketService* socket) {
  audio_ = audio;
  socket_ = socket;
  // The operations are stored in the controller and may run after a delay, so they hold a guarded
  // pointer and do nothing, or return a plain default, once this object is gone.
  QPointer<CallSessionService> self(this);
  AttendedTransferController::Operations ops;
  ops.send = [self](const QString& event, const QString& payload) {
    return self && self->socket_ && self->socket_->emitCallEvent(event, payload);
  };
  ops.ownExtension = [self] { return self && self->phone_ ? self->phone_->extension() : QString(); };
  ops.currentCallId = [self] {
    const std::optional<CallParty> current = self && self->phone_ ? self->phone_->currentCall() : std::nullopt;
    return current ? current->callId : QString();
  };
  ops.hangUp = [self](const QString& callId) {
    if (self && self->phone_) self->phone_->hangup(callId);
  };
  ops.playTransferTone = [self] {
    if (self && self->audio_) self->audio_->playTransferTone();
  };
  ops.armRecovery = [self](std::optional<QString> expectedParty) {
    if (self && self->phone_) self->phone_->armRecoveryCall(std::move(expectedParty));
  };
  ops.relabel = [self](const TransferParty& party, std::optional<QString> queue) {
    if (self) self->relabel(party, std::move(queue));
  };
  ops.delay = AttendedTransferController::delayOn(scheduler_);
  ops.now = [self] { return self ? self->now() : steadyNowMs(); };
  attended_ = new AttendedTransferController(std::move(ops), this);
  controllerConnection_ = connect(attended_, &AttendedTransferController::changed, this, &CallSessionService::changed);

  // Connected only after attended_ exists, since the handlers use it without a check.
  if (CallEventSource* events = phone_ ? phone_->events() : nullptr) {
    subscriptions_ << connect(events, &CallEventSource::callEvent, this, &CallSessionService::onCallEvent);
  }
  if (socket_) {
    subscriptions_ << connect(socket_, &SocketService::callControlEvent, this, &CallSessionService::onSocketEvent);
    subscriptions_ << connect(socket_, &SocketService::ringProgress, attended_, &AttendedTransferController::onRingProgress);
    subscriptions_ << connect(socket_, &SocketService::queueCallboard, this, &CallSessionService::onQueueCallboard);
  }
  slot() = this;
}

CallSessionService* CallSessionService::current() { return slot().data(); }

qint64 CallSessionService::now() const { return now_ ? now_() : steadyNowMs(); }

void CallSessionService::dispose() {
  if (disposed_) return;
  disposed_ = true;
  for (const QMetaObject::Connection& subscription : std::as_const(subscriptions_)) disconnect(subscription);
  subscriptions_.clear();
  disconnect(controllerConnection_);
  attended_->dispose();
  // A newer instance may have taken the slot in init; it must stay current.
  if (slot().data() == this) slot() = nullptr;
}

// --- identities --------------------------------------------------------------------------

CallerIdentity CallSessionService::identityFor(const CallParty& call) {
  // A stored identity wins over parsing again, which would undo a label set by relabel or a queue
  // found on the callboard.
  if (!call.callId.isEmpty()) {
    const auto cached = identities_.constFind(call.callId);
    if (cached != identities_.constEnd()) return *cached;
  }
  const CallerIdentity identity = parseCallerIdentity(call.displayName, call.remoteUri, queueNames_.keys());
  // A call the stack has told nothing about yet is not fixed to an empty identity.
  const bool known = call.displayName.has_value() || !call.remoteUri.isEmpty();
  if (!call.callId.isEmpty() && known) identities_.insert(call.callId, identity);
  return identity;
}

CallerIdentity CallSessionService::identityFor(const CallEvent& event) {
  if (event.call) return identityFor(callPartyOf(*event.call));
  if (phone_) return identityFor(phone_->partyOf(event));
  // Without a phone only the id is known; identityFor does not store such an empty party, so a
  // later event can still fill it in.
  CallParty party;
  party.callId = event.callId;
  return identityFor(party);
}

void CallSessionService::loadQueues(const QVariantList& queues) {
  queueNames_ = queueNamesFromApi(queues);
  Q_EMIT changed();
}

void CallSessionService::onCallEvent(const CallEvent& event) {
  if (!phone_) return;
  const CallParty party = phone_->partyOf(event);
  const QString id = party.callId.isEmpty() ? event.callId : party.callId;
  if (id.isEmpty()) return;
  if (ends(event.status)) {
    attended_->onCallEnded();
    // The board may be pushed again before it drops this call's rows: they must not name the
    // queue of the caller's next call.
    const QSet<QString> ended = callboardRowsOf(identityFor(party).number, callboard_);
    // United, not replaced: rows of earlier ended calls may still be on the board. They are
    // removed from the stored rows as well, because the next call may look before another push
    // arrives.
    endedCallboardRows_.unite(ended);
    callboard_.removeIf([&ended](const QVariantMap& row) { return ended.contains(asText(row.value(QStringLiteral("uuid")))); });
    QPointer<CallSessionService> self(this);
    // Until this fires, identityFor and wasTransferred can still answer for the ended call.
    scheduler_->schedule(kEndedCallKeep, [self, id] {
      if (self) self->forgetEndedCall(id);
    });
    Q_EMIT changed();
    return;
  }
  const CallerIdentity identity = identityFor(party);
  // For an incoming call, each event before the end repeats the lookup until a queue is found or
  // the call's time window closes.
  if (!identity.queue && party.incoming && !phone_->isRecoveredCall(id)) tryCallboardQueue(id);
}

void CallSessionService::forgetEndedCall(const QString& callId) {
  // The same call may be current again (a recovered call keeps its id): then all stays.
  const std::optional<CallParty> current = phone_ ? phone_->currentCall() : std::nullopt;
  if (current && current->callId == callId) return;
  // The three stores are cleared together; a window left behind would keep its old deadline for a
  // later call with the same id.
  identities_.remove(callId);
  transferred_.remove(callId);
  callboardWindows_.remove(callId);
}

void CallSessionService::onQueueCallboard(const QList<QVariantMap>& rows) {
  // Rows of ended calls stay out for as long as the board still shows them.
  QSet<QString> shown;
  callboard_.clear();
  for (const QVariantMap& row : rows) {
    const QString uuid = asText(row.value(QStringLiteral("uuid")));
    if (!uuid.isEmpty()) shown.insert(uuid);
    if (uuid.isEmpty() || !endedCallboardRows_.contains(uuid)) callboard_.append(row);
  }
  // Forgets uuids the board has dropped, which keeps the set from growing. With ended {a, b} and a
  // push of b and c, callboard_ holds c and the set becomes {b}.
  endedCallboardRows_.intersect(shown);
  const std::optional<CallParty> current = phone_ ? phone_->currentCall() : std::nullopt;
  if (current && !current->callId.isEmpty()) tryCallboardQueue(current->callId);
}

void CallSessionService::tryCallboardQueue(const QString& callId) {
  const std::optional<CallParty> current = phone_ ? phone_->currentCall() : std::nullopt;
  if (!current || current->callId != callId) return;
  const CallerIdentity identity = identityFor(*current);
  if (identity.queue) return;
  auto window = callboardWindows_.find(callId);
  // The deadline is set by the first attempt and not moved by later ones, so a row that turns up
  // long after cannot name a queue for this call. An attempt exactly at the deadline still counts.
  if (window == callboardWindows_.end()) window = callboardWindows_.insert(callId, now() + kCallboardWindowMs);
  if (now() > *window) return;
  if (const std::optional<QString> queue = queueFromCallboard(identity.number, callboard_)) {
    log(QStringLiteral("queue %1 of call %2 from the callboard").arg(*queue, callId));
    identities_.insert(callId, identity.withQueue(queue));
    Q_EMIT changed();
  }
}

void CallSessionService::onSocketEvent(const SocketCallControlEvent& event) {
  if (event.name == QLatin1String("attendedConsultAnswered")) {
    attended_->onConsultAnswered();
  } else if (event.name == QLatin1String("declineAttendedTransfer")) {
    attended_->onDeclined(event.data);
  } else if (event.name == QLatin1String("parkAttendedTransfer2")) {
    attended_->onParked(event.data, phone_ && phone_->currentCall().has_value());
  }
}

void CallSessionService::relabel(const TransferParty& party, std::optional<QString> queueExtension) {
  const std::optional<CallParty> current = phone_ ? phone_->currentCall() : std::nullopt;
  if (!current || current->callId.isEmpty()) return;
  // The given queue wins; otherwise the one already shown is read before the entry is overwritten.
  // Example: a call shown as 5551234567 in queue 9001 and relabelled to 201 without a queue
  // becomes 201, still in 9001.
  const std::optional<QString> queue = queueExtension ? queueExtension : identityFor(*current).queue;
  identities_.insert(current->callId, CallerIdentity{party.phone, party.name, queue});
  Q_EMIT changed();
}

// --- transfers ---------------------------------------------------------------------------

bool CallSessionService::startAttendedTransfer(const QString& number, const QString& name) {
  const std::optional<CallParty> current = phone_ ? phone_->currentCall() : std::nullopt;
  if (!current) return false;
  // Uses the identity as shown, so the controller gets the number without queue marker or glued
  // queue, or the party of an earlier relabel.
  const CallerIdentity identity = identityFor(*current);
  return attended_->start(TransferParty{number, name}, TransferParty{identity.number, identity.name});
}

bool CallSessionService::blindTransfer(const QString& target) {
  const std::optional<CallParty> current = phone_ ? phone_->currentCall() : std::nullopt;
  if (!current || current->callId.isEmpty()) return false;
  QPointer<CallSessionService> self(this);
  // The id is kept now because another call may be current when the result arrives; the mark must
  // go to the call that was transferred.
  const QString callId = current->callId;
  return phone_->blindTransfer(target, [self, callId, target](BlindTransferResult result) {
    if (!self) return;
    if (result == BlindTransferResult::accepted) {
      self->transferred_.insert(callId);
      if (self->audio_) self->audio_->playTransferTone();
      Q_EMIT self->changed();
    } else if (!self->disposed_) {
      Q_EMIT self->transferFailed(target);
    }
  });
}

bool CallSessionService::wasTransferred(const std::optional<QString>& callId) const {
  // No id means not transferred. The mark disappears when forgetEndedCall clears the call.
  return callId && transferred_.contains(*callId);
}

}  // namespace tesmo
