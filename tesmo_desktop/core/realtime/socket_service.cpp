/*
 * Runs the real-time connection to the tenant host and turns its events into signals, mode values
 * and parked-slot state. The softphone's status drives it: a logged-in status tries to connect,
 * and a sign-out ends the session's state. A connect waits for the dashboard identity, or for the
 * fallback timer that goes ahead without it. One socket is held at a time in socket_, and its
 * handlers compare themselves with that pointer. Steps that wait carry generation_, which moves on
 * at sign-out and disposal, so that late results are dropped. When the client gives up for good, a
 * back-off timer starts the channel over.
 */
#include "tesmo_desktop/core/realtime/socket_service.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <utility>

#include "platform/credential_store.h"
#include "platform/log.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/session/device_registration_service.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("SocketService"));

// A chat event as its subscribers take it: {"event": name, "data": the first argument}, in
// a map of these two names (copied as it is: no names compared).
const QVariantMap& blankChatEvent() {
  static const QVariantMap blank{{QStringLiteral("data"), QVariant()}, {QStringLiteral("event"), QVariant()}};
  return blank;
}

void logAs(const char* operation, const QString& message) {
  platform::logLine(QStringLiteral("SocketService.") + QLatin1String(operation), message);
}

QString compactJson(const QJsonValue& value) {
  if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  if (value.isUndefined()) return QString();
  // A scalar is wrapped in an array because QJsonDocument holds only an object or an array at its
  // top level. The brackets are then cut off: 5 is written as [5] and returned as 5.
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QCoro::Task<SocketService::TextResult> readInstallId() {
  const QString id = co_await DeviceRegistrationService::installId();
  // An empty id becomes none with a reason, so connectSocket can log why and still go on with an
  // empty device id.
  if (id.isEmpty()) co_return SocketService::TextResult{std::nullopt, QStringLiteral("no install id stored")};
  co_return SocketService::TextResult{id, {}};
}

QCoro::Task<SocketService::TextResult> readSessionCookie() {
  const auto cookie = co_await platform::CredentialStore::instance().read(QString::fromLatin1(kSessionCookieKey));
  // The error text stays empty, so connectSocket does not log a missing cookie; it just connects
  // without the header.
  co_return SocketService::TextResult{cookie, {}};
}

// One value per way of handling, not per event name: several names share server, callControl or
// chat and are told apart by their name later.
enum class Inbound {
  parkStatus,
  status,
  profile,
  presenceSnapshot,
  ringProgress,
  queueConfigBoard,
  queueCallboard,
  queueAgentboard2,
  notificationReceiver,
  callControl,
  server,
  chat,
};

// Built once on first use. A name that is not in the table is dropped in handleInboundEvent before
// its arguments are decoded.
const QHash<QString, Inbound>& inboundTable() {
  static const QHash<QString, Inbound> table = [] {
    QHash<QString, Inbound> t{
        {QStringLiteral("parkStatus"), Inbound::parkStatus},
        {QStringLiteral("status"), Inbound::status},
        {QStringLiteral("profile"), Inbound::profile},
        {QStringLiteral("presenceSnapshot"), Inbound::presenceSnapshot},
        {QStringLiteral("ringProgress"), Inbound::ringProgress},
        {QStringLiteral("queueConfigBoard"), Inbound::queueConfigBoard},
        {QStringLiteral("queueCallboard"), Inbound::queueCallboard},
        {QStringLiteral("queueAgentboard2"), Inbound::queueAgentboard2},
        {QStringLiteral("notification-receiver"), Inbound::notificationReceiver},
        {QStringLiteral("sipKill"), Inbound::server},
        {QStringLiteral("accessChanged"), Inbound::server},
        {QStringLiteral("missedCall2"), Inbound::server},
        {QStringLiteral("lastActive"), Inbound::server},
        {QStringLiteral("chameleon-receiver"), Inbound::server},
    };
    // These names come from the same lists the class hands out, so a name added to one of them is
    // routed here without a further edit.
    for (const QString& name : SocketService::callControlEventNames()) t.insert(name, Inbound::callControl);
    for (const QString& name : SocketService::chatEventNames()) t.insert(name, Inbound::chat);
    return t;
  }();
  return table;
}

}  // namespace

const QStringList& SocketService::chatEventNames() {
  static const QStringList names{
      QStringLiteral("login session"),
      QStringLiteral("queueError"),
      QStringLiteral("queueOnline"),
      QStringLiteral("searchResponse"),
      QStringLiteral("searchFilteredResponse"),
      QStringLiteral("queue_listener"),
      QStringLiteral("queue_update"),
      QStringLiteral("queue_updatedata"),
      QStringLiteral("queue"),
      QStringLiteral("queue2"),
      QStringLiteral("queue3"),
      QStringLiteral("queue4"),
      QStringLiteral("queue5"),
      QStringLiteral("queue6"),
      QStringLiteral("queue7"),
      QStringLiteral("queue8"),
      QStringLiteral("typing_listener"),
      QStringLiteral("queue_settings"),
      QStringLiteral("queueChatSettings"),
      QStringLiteral("group chat list"),
      QStringLiteral("group chat created"),
      QStringLiteral("group chat updated"),
      QStringLiteral("group chat deleted"),
      QStringLiteral("group chat messages"),
      QStringLiteral("group chat message"),
      QStringLiteral("group chat read"),
      QStringLiteral("group chat search results"),
      QStringLiteral("agent group global search results"),
  };
  return names;
}

// The names emitChatEvent agrees to send; any other name is logged and refused there.
const QStringList& SocketService::chatEmitNames() {
  static const QStringList names{QStringLiteral("communicate"),  QStringLiteral("communicate3"), QStringLiteral("communicate4"),
                                 QStringLiteral("communicate5"), QStringLiteral("communicate6"), QStringLiteral("communicate7"),
                                 QStringLiteral("communicate8")};
  return names;
}

// The counterpart for emitCallEvent. A new call event has to be added here before it can be sent.
const QStringList& SocketService::callEmitNames() {
  static const QStringList names{QStringLiteral("parkAttended"), QStringLiteral("unparkAttendedTransfer"),
                                 QStringLiteral("parkAttendedTransfer"), QStringLiteral("kickCallConference"),
                                 QStringLiteral("recoverAttendedTransfer")};
  return names;
}

const QStringList& SocketService::callControlEventNames() {
  static const QStringList names{QStringLiteral("attendedConsultAnswered"), QStringLiteral("declineAttendedTransfer"),
                                 QStringLiteral("parkAttendedTransfer2")};
  return names;
}

// The timers are built from scheduler_, and members are initialised in the order of their
// declaration, so scheduler_ has to stay declared ahead of the four timers.
SocketService::SocketService(SipStatusSource* sip, QObject* parent)
    : QObject(parent),
      sip_(sip),
      parkedSlots_(kParkSlots),
      socketFactory_(&SocketService::defaultSocketFactory),
      installIdSource_(&readInstallId),
      cookieReader_(&readSessionCookie),
      scheduler_(&socketio::Scheduler::system()),
      fallbackTimer_(scheduler_),
      retryTimer_(scheduler_),
      recoveryTimer_(scheduler_),
      stableTimer_(scheduler_),
      random_([] { return QRandomGenerator::global()->generateDouble(); }) {
  qRegisterMetaType<tesmo::SocketCallControlEvent>();
  // Without a softphone source there is no host or extension to connect with, and connectSocket
  // returns at once.
  if (!sip_) return;
  sipSubscription_ = connect(sip_, &SipStatusSource::statusChanged, this, &SocketService::onSipStatus);
  // The softphone may be past its login before this object exists, and no signal would come for
  // that, so the present status is handled by hand.
  if (sip_->status() != AppConnectionStatus::notLoggedIn) onSipStatus(sip_->status());
}

SocketService::~SocketService() { dispose(); }

// Null goes back to the system scheduler. The timers are given the scheduler one by one, so a new
// timer member must be added here too. An acknowledgement already pending in emitWithAck keeps the
// scheduler it began with.
void SocketService::setScheduler(socketio::Scheduler* scheduler) {
  scheduler_ = scheduler ? scheduler : &socketio::Scheduler::system();
  fallbackTimer_.setScheduler(scheduler_);
  retryTimer_.setScheduler(scheduler_);
  recoveryTimer_.setScheduler(scheduler_);
  stableTimer_.setScheduler(scheduler_);
}

// The client retries by itself with these delays. The recovery in this class is a second layer
// that steps in only once the client is no longer active.
socketio::Client* SocketService::defaultSocketFactory(const QUrl& url, const socketio::OrderedMap& auth, const Headers& headers,
                                                      QObject* parent) {
  socketio::Options options;
  options.reconnection = true;
  options.reconnectionDelayMs = kReconnectDelayMs;
  options.reconnectionDelayMaxMs = kReconnectDelayMaxMs;
  options.randomizationFactor = kRandomizationFactor;
  options.timeoutMs = kConnectTimeoutMs;
  options.path = QStringLiteral("/socket.io");
  options.auth = auth;
  options.extraHeaders = headers;
  return new socketio::Client(url, options, parent);
}

// ---------------------------------------------------------------------------------------
// Connection and identity
// ---------------------------------------------------------------------------------------

bool SocketService::hasIdentity() const {
  // The identity counts only for the account it was stored under. After a change from extension
  // 101 to 102 the stored key no longer matches, so the token of 101 is not sent for 102.
  if (!walltoken_ || !sip_) return false;
  const QString key = sip_->extension() + QLatin1Char('@') + sip_->domain();
  // The key is a lone "@" when extension and domain are both empty; that must not pass as a known
  // account.
  return identityKey_ == key && key != QLatin1String("@");
}

// Each status other than notLoggedIn leads to a connect attempt. Repeating it is fine, because
// connectSocket returns when a socket exists or one is being made.
void SocketService::onSipStatus(AppConnectionStatus status) {
  if (disposed_) return;
  if (status == AppConnectionStatus::notLoggedIn) {
    resetForSignOut();
    return;
  }
  // The softphone online again while the channel waits to start over: now, not later.
  if (status == AppConnectionStatus::online && recoveryTimer_.isActive()) recoverNow();
  // Without a known identity this attempt ends at once; the fallback armed next covers a start-up
  // load that does not answer.
  startConnect(false);
  armIdentityFallback();
  if (status == AppConnectionStatus::online) {
    // Coming online gives the myDevices lookup a fresh retry.
    myDevicesRetryCount_ = 0;
    resolveRegistrationCallIdSoon();
  }
}

void SocketService::armIdentityFallback() {
  // A running timer is left alone, so a row of status changes cannot keep pushing the fallback
  // further away.
  if (hasIdentity() || socket_ || fallbackTimer_.isActive()) return;
  fallbackTimer_.start(std::chrono::milliseconds(kIdentityFallbackMs), [this]() {
    // The state is checked again because an identity, a socket or a sign-out may have come during
    // the wait.
    if (socket_ || hasIdentity() || !sip_ || sip_->status() == AppConnectionStatus::notLoggedIn) return;
    log(QStringLiteral("/api/index has not answered — connecting without the walltoken and agentuuid"));
    startConnect(true);
  });
}

void SocketService::startConnect(bool allowIncomplete) {
  // Runs on by itself; the generation and the guards below drop a result that came too late.
  connectSocket(allowIncomplete);
}

// Reads the install id and the cookie one after the other, then builds the handshake and opens the
// socket. Host and extension are copied first and compared with the softphone's after the waits,
// so a change of account in between ends this attempt.
QCoro::Task<void> SocketService::connectSocket(bool allowIncomplete) {
  if (!sip_ || disposed_) co_return;
  const QString host = sip_->domain();
  const QString extension = sip_->extension();
  if (host.isEmpty() || extension.isEmpty() || sip_->status() == AppConnectionStatus::notLoggedIn) co_return;
  // connecting_ keeps a second attempt out while this one waits for its reads, when socket_ is
  // still null.
  if (!(hasIdentity() || allowIncomplete) || socket_ || connecting_) co_return;
  connecting_ = true;
  const quint64 generation = generation_;
  QPointer<SocketService> self(this);

  const TextResult id = co_await installIdSource_();
  // The object may be deleted during the wait; no member may be touched before this check.
  if (!self) co_return;
  QString installId;
  if (id.value) installId = *id.value;
  else log(QStringLiteral("install id unavailable: ") + id.error);

  const TextResult cookieRead = co_await cookieReader_();
  if (!self) co_return;
  std::optional<QString> cookie = cookieRead.value;
  if (!cookie && !cookieRead.error.isEmpty()) log(QStringLiteral("session cookie unavailable: ") + cookieRead.error);

  // Cleared ahead of the checks below, so an attempt that ends in one of them does not block the
  // next.
  connecting_ = false;
  if (generation != generation_ || socket_ || disposed_ || !sip_) co_return;
  if (host != sip_->domain() || extension != sip_->extension()) co_return;

  // Asked again after the waits. An identity that arrived meanwhile goes into this handshake even
  // when the fallback started it; otherwise token and agentuuid are sent empty.
  const bool complete = hasIdentity();
  const socketio::OrderedMap auth = buildSocketAuth(complete ? walltoken_.value_or(QString()) : QString(), host, extension,
                                                    complete ? agentuuid_ : QString(), installId);
  Headers headers;
  if (cookie && !cookie->isEmpty()) headers.append({QByteArrayLiteral("cookie"), cookie->toUtf8()});

  // Kept so that setDashboardIdentity can see which parts this handshake lacked.
  lastAuth_ = auth;
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(host);
  url.setPort(kPort);
  socketHost_ = host;
  socketio::Client* socket = socketFactory_(url, auth, headers, this);
  if (!socket) co_return;
  socket_ = socket;
  recoveryTimer_.stop();  // a new socket is what a pending start-over was waiting for
  // The handlers are attached before open, so no early signal of the socket is missed.
  registerListeners(socket);
  socket->open();
}

void SocketService::registerListeners(socketio::Client* socket) {
  connect(socket, &socketio::Client::connected, this, [this, socket]() {
    // Every handler makes this comparison first, so a signal from a socket that has been replaced
    // changes nothing.
    if (socket != socket_) return;
    log(QStringLiteral("connected to ") + socketHost_);
    isConnected_ = true;
    // A connection that holds for a while ends the recovery back-off; one the server drops
    // at once does not, so a server that keeps refusing is not asked every 3 s.
    stableTimer_.start(std::chrono::milliseconds(kRecoveryStableMs), [this]() { recoveryBackoff_.reset(); });
    Q_EMIT changed();
    Q_EMIT channelConnected();
    // The lookup needs both an open channel and an online softphone. It is started here and in
    // onSipStatus, so whichever comes last gets it going.
    resolveRegistrationCallIdSoon();
  });
  connect(socket, &socketio::Client::disconnected, this, [this, socket](const QString& reason) {
    if (socket != socket_) return;
    log(QStringLiteral("disconnected"));
    isConnected_ = false;
    // A connection that ended before the stable time was up must not reset the back-off
    // afterwards.
    stableTimer_.stop();
    Q_EMIT changed();
    checkSocketAlive(socket, QStringLiteral("disconnected (") + reason + QLatin1Char(')'));
  });
  connect(socket, &socketio::Client::connectError, this, [this, socket](const QString& error, const QJsonValue&) {
    if (socket != socket_) return;
    log(QStringLiteral("connect error: ") + error);
    checkSocketAlive(socket, QStringLiteral("connect refused (") + error + QLatin1Char(')'));
  });
  connect(socket, &socketio::Client::inboundEvent, this, [this, socket](const socketio::InboundEvent& event) {
    if (socket != socket_) return;
    handleInboundEvent(event);
  });
  // The socket stays closed after it (checkSocketAlive starts over later, with the back-off).
  connect(socket, &socketio::Client::messageTooLarge, this, [this, socket]() {
    if (socket != socket_) return;
    log(QStringLiteral("the server sent a message larger than the channel takes — starting over after a growing delay"));
    // The signal goes out once and then not again until a sign-out clears the flag, since the same
    // message may well come back after each start-over. The log line is written each time.
    if (std::exchange(tooLargeReported_, true)) return;
    Q_EMIT messageTooLarge();
  });
}

void SocketService::checkSocketAlive(socketio::Client* socket, const QString& why) {
  // The client decides about its own retry right after the signal; look once it has.
  QPointer<socketio::Client> watched(socket);
  QMetaObject::invokeMethod(
      this,
      [this, watched, why]() {
        // A client that is still active is left to its own retry. The comparison with socket_ also
        // ends a check that was queued for a socket replaced in the meantime.
        if (disposed_ || !watched || watched != socket_ || watched->isActive()) return;
        // Closed for good (the server's DISCONNECT or a refused CONNECT): this socket will
        // never connect again, and while it exists no new one would be made.
        teardownSocket();
        // teardownSocket does not signal by itself, so listeners learn of the lost channel here.
        Q_EMIT changed();
        scheduleRecovery(why);
      },
      Qt::QueuedConnection);
}

void SocketService::scheduleRecovery(const QString& why) {
  // The delay grows from call to call until the back-off is reset, either by a connection that
  // held for kRecoveryStableMs or by a sign-out.
  const int delay = recoveryBackoff_.next(random_ ? random_() : 0.0);
  log(QStringLiteral("the server ended the channel: %1 — starting over in %2 ms").arg(why).arg(delay));
  recoveryTimer_.start(std::chrono::milliseconds(delay), [this]() { recoverNow(); });
}

void SocketService::recoverNow() {
  // This is reached from the timer and also early from onSipStatus; in the second case the timer
  // would otherwise still fire.
  recoveryTimer_.stop();
  if (disposed_ || socket_ || !sip_ || sip_->status() == AppConnectionStatus::notLoggedIn) return;
  log(QStringLiteral("starting the channel over"));
  // The last socket was made with the identity known then or by the fallback without it;
  // either way a new one may go without it (and carries it when it is known).
  startConnect(true);
}

// Stores the identity and then goes one of three ways. Without a socket it tries to connect; with
// a handshake that needs nothing more it hands the values over for the next reconnect; with a
// handshake that lacked something now known it reconnects once.
void SocketService::setDashboardIdentity(const QString& agentuuid, const QString& walltoken) {
  if (disposed_ || !sip_) return;
  const QString extension = sip_->extension();
  const QString host = sip_->domain();
  if (extension.isEmpty() || host.isEmpty()) return;
  // An empty token is stored as well. hasIdentity asks only whether a token was set, so the
  // connect then goes ahead as complete.
  walltoken_ = walltoken;
  agentuuid_ = agentuuid;
  identityKey_ = extension + QLatin1Char('@') + host;
  fallbackTimer_.stop();
  if (!socket_ || !lastAuth_) {
    startConnect(false);
    return;
  }
  // A part is missing only if the handshake sent it empty and the new value is not empty. Going
  // from an empty token to T1 asks for a reconnect; going from T1 to T2 does not.
  const bool tokenMissing = asText(socketio::valueOf(*lastAuth_, QStringLiteral("token"))).isEmpty() && !walltoken.isEmpty();
  const bool agentMissing = asText(socketio::valueOf(*lastAuth_, QStringLiteral("agentuuid"))).isEmpty() && !agentuuid.isEmpty();
  if ((!tokenMissing && !agentMissing) || reconnectedForIdentity_) {
    // Only the next reconnect uses the new identity; the connection stays as it is.
    socket_->setAuth(buildSocketAuth(walltoken, asText(socketio::valueOf(*lastAuth_, QStringLiteral("channel"))),
                                     asText(socketio::valueOf(*lastAuth_, QStringLiteral("extension"))), agentuuid,
                                     asText(socketio::valueOf(*lastAuth_, QStringLiteral("deviceId")))));
    return;
  }
  // Stays set until sign-out, so repeated loads of the start-up data cannot make the channel
  // reconnect again and again.
  reconnectedForIdentity_ = true;
  log(QStringLiteral("identity arrived after an incomplete connect — reconnecting once"));
  // The old socket has to go first, because connectSocket returns while socket_ is set.
  teardownSocket();
  startConnect(true);
}

// setDashboardIdentity reads token, channel, extension, agentuuid and deviceId back out of the
// result by these names, so a renamed key has to be changed there as well.
socketio::OrderedMap SocketService::buildSocketAuth(const QString& token, const QString& channel, const QString& extension,
                                                    const QString& agentuuid, const QString& deviceId) {
  return {
      {QStringLiteral("token"), token},
      {QStringLiteral("channel"), channel},
      {QStringLiteral("extension"), extension},
      {QStringLiteral("agentuuid"), agentuuid},
      {QStringLiteral("pushToken"), QString()},
      {QStringLiteral("deviceId"), deviceId},
  };
}

// ---------------------------------------------------------------------------------------
// Registration Call-ID (myDevices)
// ---------------------------------------------------------------------------------------

void SocketService::resolveRegistrationCallIdSoon() {
  // The lookup started now takes the place of a pending retry, which would ask a second time.
  retryTimer_.stop();
  resolveRegistrationCallId();
}

void SocketService::resolveRegistrationCallId() { lookupRegistrationCallId(); }

// Asks the server for the account's devices and stores the Call-ID that belongs to this install.
// handleServerEvent compares sipKill events with it, so they have no effect until this has
// succeeded.
QCoro::Task<void> SocketService::lookupRegistrationCallId() {
  if (disposed_ || !socket_ || !isConnected_ || !sip_ || sip_->status() != AppConnectionStatus::online) co_return;
  const quint64 generation = generation_;
  QPointer<socketio::Client> socket = socket_;
  QPointer<SocketService> self(this);
  const TextResult id = co_await installIdSource_();
  if (!self) co_return;
  // Without an install id there is nothing to match the devices against.
  if (!id.value) co_return;
  const QString installId = *id.value;
  // A sign-out or another socket during the wait makes this lookup pointless; a new connection
  // starts its own.
  if (generation != generation_ || socket != socket_ || !socket_) co_return;
  emitWithAck(QStringLiteral("myDevices"), QJsonObject(), [self, generation, socket, installId](std::optional<QJsonValue> answer) {
    // The same conditions are checked once more, because the answer can arrive long after the
    // request, or not until the timeout.
    if (!self || generation != self->generation_ || socket != self->socket_ || !socket) return;
    const std::optional<QJsonObject> decoded = answer ? decodeSocketObject(*answer) : std::nullopt;
    if (decoded && decoded->value(QStringLiteral("ok")) == QJsonValue(true)) {
      const std::optional<QString> callId = registrationCallIdFromMyDevices(*answer, installId);
      if (callId) {
        self->registrationCallId_ = callId;
        log(QStringLiteral("registration Call-ID resolved"));
      } else if (self->myDevicesRetryCount_ == 0) {
        // A first miss is followed by one more try after kMyDevicesRetryMs. A second miss is only
        // logged, and the count returns to 0 at the next online status.
        self->myDevicesRetryCount_ = 1;
        self->retryTimer_.start(std::chrono::milliseconds(kMyDevicesRetryMs), [self]() {
          if (self) self->resolveRegistrationCallId();
        });
      } else {
        log(QStringLiteral("this install is not listed by myDevices — sipKill stays inactive until the next registration"));
      }
      return;
    }
    // The lookup runs on every connect, so the reason is logged once and then kept quiet until a
    // sign-out.
    if (self->myDevicesUnavailableLogged_) return;
    self->myDevicesUnavailableLogged_ = true;
    const QString reason = decoded ? asText(decoded->value(QStringLiteral("reason"))) : QString();
    log(QStringLiteral("myDevices unavailable (") + (reason.isEmpty() ? QStringLiteral("no answer") : reason) +
        QStringLiteral(") — sipKill stays inactive"));
  });
}

// Calls done once: with the answer, or with none when time runs out or nothing could be sent. The
// timer and the acknowledgement share one Pending, and the first of them to arrive settles it.
void SocketService::emitWithAck(const QString& event, const QJsonValue& data, std::function<void(std::optional<QJsonValue>)> done,
                                int timeoutMs) {
  struct Pending {
    bool finished = false;
    socketio::Scheduler::Handle timer = 0;
  };
  auto pending = std::make_shared<Pending>();
  // The callbacks hold the scheduler, Pending and done but not this object, so they may run after
  // it is gone. A done that uses the service has to check for that itself, as
  // lookupRegistrationCallId does.
  socketio::Scheduler* scheduler = scheduler_;
  auto finish = [pending, scheduler, done = std::move(done)](std::optional<QJsonValue> answer) {
    if (pending->finished) return;  // a late acknowledgement is ignored
    pending->finished = true;
    if (pending->timer) scheduler->cancel(pending->timer);
    done(std::move(answer));
  };
  // The timer is set before sending, so its handle is already stored when an acknowledgement or a
  // failed send calls finish.
  pending->timer = scheduler->schedule(std::chrono::milliseconds(timeoutMs), [finish]() { finish(std::nullopt); });
  const qint64 ackId = socket_ ? socket_->emitWithAck(event, QJsonArray{data}, [finish](const QJsonArray& args) {
    // An acknowledgement without arguments is passed on as null, which is not the same as none:
    // null says the server answered, none that it did not.
    finish(args.isEmpty() ? QJsonValue(QJsonValue::Null) : args.at(0));
  })
                               : -1;
  // A negative id means nothing was sent, so the caller hears at once and does not sit out the
  // timeout.
  if (ackId < 0) finish(std::nullopt);
}

// Picks, among the online devices whose agent text contains "- " and the install id, the one with
// the highest expiresIn. Of two matches with 120 and 300 the second wins; on a tie the one listed
// first stays.
std::optional<QString> SocketService::registrationCallIdFromMyDevices(const QJsonValue& answer, const QString& installId) {
  if (installId.isEmpty()) return std::nullopt;
  const std::optional<QJsonObject> decoded = decodeSocketObject(answer);
  if (!decoded || decoded->value(QStringLiteral("ok")) != QJsonValue(true)) return std::nullopt;
  const QJsonValue devices = decoded->value(QStringLiteral("devices"));
  if (!devices.isArray()) return std::nullopt;
  const QString tail = QStringLiteral("- ") + installId;
  std::optional<QString> best;
  qint64 bestExpires = 0;
  for (const QJsonValue& item : devices.toArray()) {
    if (!item.isObject()) continue;
    const QJsonObject device = item.toObject();
    const QString agent = asText(device.value(QStringLiteral("agent")));
    const QString callId = asText(device.value(QStringLiteral("callId")));
    // An entry without a Call-ID could not be compared with a sipKill, and those marked as mobile
    // are not this desktop install.
    if (callId.isEmpty() || callId.startsWith(QLatin1String("mobile:"))) continue;
    if (!agent.contains(tail)) continue;
    const QJsonValue statusValue = device.value(QStringLiteral("status"));
    // A device that carries no status member at all counts as online.
    const QString status = statusValue.isUndefined() ? QStringLiteral("online") : asText(statusValue);
    if (status != QLatin1String("online")) continue;
    bool ok = false;
    qint64 expires = asText(device.value(QStringLiteral("expiresIn"))).trimmed().toLongLong(&ok);
    if (!ok) expires = 0;
    // The test on best lets the first match in even when its expiry is 0 or unreadable.
    if (!best || expires > bestExpires) {
      best = callId;
      bestExpires = expires;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------
// Tear-down
// ---------------------------------------------------------------------------------------

void SocketService::teardownSocket() {
  // socket_ is cleared and the signals are cut before close, so closing cannot run the handlers
  // above, which would start a recovery for a connection given up on purpose.
  if (socket_) {
    socketio::Client* socket = socket_;
    socket_ = nullptr;
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->close();
    socket->deleteLater();  // may be inside one of its own signals
  }
  // setDashboardIdentity takes an empty lastAuth_ to mean that there is no handshake to compare
  // with, so it must go together with the socket.
  lastAuth_.reset();
  isConnected_ = false;
  stableTimer_.stop();
}

void SocketService::disconnectChannel() {
  teardownSocket();
  // The list always holds kParkSlots entries, empty ones here. The parkStatus handler writes by
  // index and relies on that size.
  parkedSlots_ = QStringList(kParkSlots);
  Q_EMIT changed();
}

void SocketService::resetForSignOut() {
  // Makes connects and lookups that are still waiting drop their results, even if the same account
  // signs in again right away.
  ++generation_;
  fallbackTimer_.stop();
  retryTimer_.stop();
  recoveryTimer_.stop();
  stableTimer_.stop();
  recoveryBackoff_.reset();
  registrationCallId_.reset();
  myDevicesUnavailableLogged_ = false;
  reconnectedForIdentity_ = false;
  // An attempt that is still waiting will end on the generation check. The flag is cleared now so
  // the next sign-in need not wait for it.
  connecting_ = false;
  chameleonMode_.reset();
  permissionMode_.reset();
  callControl_.reset();
  tooLargeReported_ = false;
  disconnectChannel();
}

void SocketService::dispose() {
  // The destructor calls this too, so a second call has to do nothing.
  if (disposed_) return;
  ++generation_;
  fallbackTimer_.stop();
  retryTimer_.stop();
  recoveryTimer_.stop();
  stableTimer_.stop();
  // Cut ahead of the tear-down, so no status change can start a new connect from here on.
  QObject::disconnect(sipSubscription_);
  teardownSocket();
  parkedSlots_ = QStringList(kParkSlots);
  disposed_ = true;  // the streams are closed: nothing is published from here on
}

// ---------------------------------------------------------------------------------------
// Inbound events
// ---------------------------------------------------------------------------------------

void SocketService::handleInbound(const QString& name, const QJsonArray& args) {
  if (disposed_) return;
  const auto it = inboundTable().constFind(name);
  if (it == inboundTable().constEnd()) return;
  // An event without arguments gives Undefined and not null, so that handlers can tell it from one
  // that sent null.
  const QJsonValue payload = args.isEmpty() ? QJsonValue(QJsonValue::Undefined) : args.at(0);
  switch (it.value()) {
    case Inbound::parkStatus: {
      if (!payload.isArray()) return;
      const QJsonArray list = payload.toArray();
      // All slots are written each time. With two entries received, index 2 and up are emptied,
      // and entries beyond kParkSlots are ignored.
      for (int i = 0; i < kParkSlots; ++i) parkedSlots_[i] = i < list.size() ? asText(list.at(i)) : QString();
      Q_EMIT changed();
      return;
    }
    case Inbound::status:
      log(QStringLiteral("status event ") + compactJson(payload));
      if (payload.isObject()) Q_EMIT statusEvent(payload.toObject().toVariantMap());
      else log(QStringLiteral("status data was not an object"));
      return;
    case Inbound::profile:
      log(QStringLiteral("profile event ") + compactJson(payload));
      // A profile without an extension member is logged but not passed on.
      if (payload.isObject() && payload.toObject().contains(QStringLiteral("extension")))
        Q_EMIT profileEvent(payload.toObject().toVariantMap());
      return;
    case Inbound::presenceSnapshot:
      // A malformed snapshot sends no signal at all, unlike the ring and queue boards below, which
      // publish an empty list.
      if (const auto list = parsePresenceSnapshot(payload)) Q_EMIT presenceSnapshot(*list);
      return;
    case Inbound::ringProgress: {
      QString error;
      const QList<QVariantMap> rows = parseRingProgress(payload, &error);
      log(QStringLiteral("ringProgress: %1 rows").arg(rows.size()));
      if (!error.isEmpty()) log(QStringLiteral("failed to parse ringProgress: ") + error);
      // Signalled after a parse error too, with no rows; QueueStatsService then counts 0 active
      // calls.
      Q_EMIT ringProgress(rows);
      return;
    }
    case Inbound::queueConfigBoard: {
      QString error;
      const QList<QVariantMap> rows = decodeSocketList(payload, &error);
      log(QStringLiteral("queueConfigBoard: %1 rows").arg(rows.size()));
      if (!error.isEmpty()) log(QStringLiteral("failed to parse queueConfigBoard: ") + error);
      Q_EMIT queueConfigBoard(rows);
      return;
    }
    case Inbound::queueCallboard: {
      QString error;
      const QList<QVariantMap> rows = decodeSocketList(payload, &error);
      log(QStringLiteral("queueCallboard: %1 rows").arg(rows.size()));
      if (!error.isEmpty()) log(QStringLiteral("failed to parse json list: ") + error);
      Q_EMIT queueCallboard(rows);
      return;
    }
    case Inbound::queueAgentboard2: {
      QString error;
      const QMap<QString, QString> names = parseQueueAgentboard(payload, &error);
      log(QStringLiteral("queueAgentboard2: %1 agents").arg(names.size()));
      if (!error.isEmpty()) log(QStringLiteral("failed to parse queueAgentboard2: ") + error);
      Q_EMIT queueAgentboard(names);
      return;
    }
    case Inbound::notificationReceiver:
      if (payload.isObject()) Q_EMIT deviceNotification(payload.toObject().toVariantMap());
      return;
    case Inbound::callControl:
      log(QStringLiteral("call control event ") + name + QLatin1Char(' ') + compactJson(payload));
      Q_EMIT callControlEvent(SocketCallControlEvent{name, payload.toVariant()});
      return;
    case Inbound::server:
      handleServerEvent(name, payload);
      return;
    case Inbound::chat:
      log(u"chat event ", name);
      deliverChatEvent(name, payload.toVariant());
      return;
  }
}

void SocketService::handleInboundEvent(const socketio::InboundEvent& event) {
  if (disposed_) return;
  const auto it = inboundTable().constFind(event.name());
  if (it == inboundTable().constEnd()) return;
  // False means that nothing has been signalled yet, so the ordinary path can take the event
  // without delivering it twice. Any new case in the fast path has to keep to this.
  if (handleInboundFast(event, int(it.value()))) return;
  // Everything else, and whatever the fast reader does not take, as the arguments are read
  // for every event (nothing when they are malformed).
  if (const std::optional<QJsonArray> args = event.arguments()) handleInbound(event.name(), *args);
}

// kind is an Inbound value passed as int, because the enum is local to this source and the class
// declaration cannot name it.
bool SocketService::handleInboundFast(const socketio::InboundEvent& event, int kind) {
  const Inbound inbound = Inbound(kind);
  if (inbound != Inbound::queueCallboard && inbound != Inbound::queueConfigBoard && inbound != Inbound::chat) return false;
  std::optional<socketio::EventArguments> args = socketio::EventArguments::read(event.payload());
  // Arguments the fast reader cannot take are left to the ordinary path, which decides whether
  // they are malformed.
  if (!args) return false;
  switch (inbound) {
    case Inbound::queueConfigBoard: {
      const std::optional<QList<QVariantMap>> rows = decodeSocketList(*args, 0);
      if (!rows) return false;
      log(QStringLiteral("queueConfigBoard: %1 rows").arg(rows->size()));
      Q_EMIT queueConfigBoard(*rows);
      return true;
    }
    case Inbound::queueCallboard: {
      const std::optional<QList<QVariantMap>> rows = decodeSocketList(*args, 0);
      if (!rows) return false;
      log(QStringLiteral("queueCallboard: %1 rows").arg(rows->size()));
      Q_EMIT queueCallboard(*rows);
      return true;
    }
    case Inbound::chat: {
      const QString name = event.name();
      log(u"chat event ", name);
      deliverChatEvent(name, args->takeValue(0));
      return true;
    }
    default:
      return false;
  }
}

void SocketService::deliverChatEvent(const QString& name, QVariant&& data) {
  // The map of the last event is filled again when it is no one else's (a subscriber that
  // keeps an event shares its map); it is taken out while the event is delivered, so that an
  // event delivered from inside a subscriber makes its own.
  QVariantMap event = std::exchange(chatEvent_, QVariantMap());
  // An event delivered from inside a subscriber finds chatEvent_ empty and so starts from the
  // blank here.
  if (!event.isDetached() || event.size() != 2) event = blankChatEvent();
  // QVariantMap keeps its keys sorted, so the first entry is "data" and the second "event". The
  // values are written through the iterators without a lookup; another key in the blank would
  // break this order.
  auto it = event.begin();  // a copy of the blank is made here
  const auto dataIt = it++;
  dataIt.value() = std::move(data);
  it.value() = name;
  Q_EMIT chatEvent(event);
  if (!event.isDetached()) return;  // kept by a subscriber: the next event makes a new one
  dataIt.value() = QVariant();  // the event's data is let go now, not at the next event
  it.value() = QVariant();
  chatEvent_ = std::move(event);
}

// Gives none when there is no extensions array, but an empty list for an array without objects in
// it. The caller signals only in the second case.
std::optional<QList<QVariantMap>> SocketService::parsePresenceSnapshot(const QJsonValue& payload) {
  if (!payload.isObject()) return std::nullopt;
  const QJsonValue extensions = payload.toObject().value(QStringLiteral("extensions"));
  if (!extensions.isArray()) return std::nullopt;
  QList<QVariantMap> out;
  for (const QJsonValue& item : extensions.toArray()) {
    if (item.isObject()) out.append(item.toObject().toVariantMap());
  }
  return out;
}

QList<QVariantMap> SocketService::parseRingProgress(const QJsonValue& payload, QString* error) {
  const auto decoded = decodeSocketJsonText(payload, error);
  if (!decoded) return {};
  const QJsonValue value = *decoded;
  if (!value.isObject()) return {};
  const QJsonObject object = value.toObject();
  const QJsonValue rowCount = object.value(QStringLiteral("row_count"));
  // A numeric row_count of 0 wins over whatever rows holds. If the count is missing or sent as
  // text, the rows alone decide.
  if (rowCount.isDouble() && rowCount.toDouble() == 0) return {};
  const QJsonValue rows = object.value(QStringLiteral("rows"));
  QList<QVariantMap> out;
  if (!rows.isArray()) return out;
  for (const QJsonValue& item : rows.toArray()) {
    if (item.isObject()) out.append(item.toObject().toVariantMap());
  }
  return out;
}

QMap<QString, QString> SocketService::parseQueueAgentboard(const QJsonValue& payload, QString* error) {
  const auto decoded = decodeSocketJsonText(payload, error);
  if (!decoded) return {};
  const QJsonValue value = *decoded;
  QMap<QString, QString> out;
  if (!value.isArray()) return out;
  for (const QJsonValue& item : value.toArray()) {
    if (!item.isObject()) continue;
    const QJsonObject agent = item.toObject();
    const QString extension = asText(agent.value(QStringLiteral("extension")));
    // The extension is the key of the result, so an agent without one cannot be listed.
    if (extension.isEmpty()) continue;
    // Trimming removes the space left by a missing part: "Ana" with an empty last name gives
    // "Ana". If both are empty, the extension stands in for the name.
    const QString name =
        (asText(agent.value(QStringLiteral("firstname"))) + QLatin1Char(' ') + asText(agent.value(QStringLiteral("lastname")))).trimmed();
    out.insert(extension, name.isEmpty() ? extension : name);
  }
  return out;
}

void SocketService::handleServerEvent(const QString& name, const QJsonValue& payload) {
  if (disposed_) return;
  // Empty while the softphone has no extension. missedCall2, lastActive and chameleon-receiver are
  // then ignored, as nothing shows whether they concern this user.
  const QString own = sip_ ? sip_->extension() : QString();
  if (name == QLatin1String("sipKill")) {
    const auto kill = SipKillEvent::parse(payload);
    if (!kill) return;
    // A kill counts only if it names the Call-ID found by the myDevices lookup, so one aimed at
    // another device of the same extension does not sign this one out. Before that lookup has
    // succeeded every sipKill is ignored.
    if (!registrationCallId_ || registrationCallId_->isEmpty() || *registrationCallId_ != kill->callId) return;
    // The extension is a second check, left out when either side does not know it.
    if (!kill->extension.isEmpty() && !own.isEmpty() && kill->extension != own) return;
    log(QStringLiteral("sipKill names this session — signing out"));
    Q_EMIT forcedSignOut(kSipKillMessage);
    return;
  }
  if (name == QLatin1String("accessChanged")) {
    const auto change = AccessChange::parse(payload);
    if (!change) return;
    // The comparison holds only for an explicit false. A missing enabled is an empty optional and
    // must not sign the user out, which a plain "not" test would do.
    if (change->enabled == false) {
      log(QStringLiteral("extension disabled — signing out"));
      Q_EMIT forcedSignOut(kDisabledMessage);
      return;
    }
    if (change->webapp == false) {
      log(QStringLiteral("web app access turned off — no effect on the desktop (desktop registrations are not web-kind)"));
    }
    // Only a value that is present and differs from the stored one is taken, so repeated events do
    // not signal again.
    if (change->callcontrol && change->callcontrol != callControl_) {
      callControl_ = change->callcontrol;
      Q_EMIT changed();
    }
    return;
  }
  if (name == QLatin1String("missedCall2")) {
    const auto object = decodeSocketObject(payload);
    if (!object || own.isEmpty() || asText(object->value(QStringLiteral("extension"))) != own) return;
    const std::optional<qint64> count = asInt(asText(object->value(QStringLiteral("missedcall"))));
    // The server's number replaces the softphone's count; it is not added to it. An unreadable
    // number gives 0.
    if (sip_) sip_->setMissedCallsFromServer(int(count.value_or(0)));
    return;
  }
  if (name == QLatin1String("lastActive")) {
    if (own.isEmpty() || payload.isUndefined()) return;
    // The payload may have any JSON form, so it is turned into text and searched for the
    // extension.
    const QString text = payload.isString() ? payload.toString() : compactJson(payload);
    if (text.contains(own)) Q_EMIT ownCallActivity();
    return;
  }
  if (name == QLatin1String("chameleon-receiver")) {
    const auto object = decodeSocketObject(payload);
    if (!object || own.isEmpty() || asText(object->value(QStringLiteral("extension"))) != own) return;
    const std::optional<qint64> action = asInt(asText(object->value(QStringLiteral("action"))));
    if (!action) return;
    const auto parsed = ChameleonAction::fromAction(*action);
    if (!parsed) return;
    if (parsed->chameleonMode) applyChameleonMode(*parsed->chameleonMode, true);
    if (parsed->permissionMode) applyPermissionMode(*parsed->permissionMode, true);
  }
}

// ---------------------------------------------------------------------------------------
// Modes
// ---------------------------------------------------------------------------------------

void SocketService::applyChameleonMode(int value, bool fromServer) {
  // An unset mode never equals a value, so the first one always passes. A first value from the
  // start-up data sends changed but not the mode signal: seeding 1 is silent in that sense, while
  // a later seed of 2, or any new value from the server, sends both.
  if (chameleonMode_ == value) return;
  const bool hadValue = chameleonMode_.has_value();
  chameleonMode_ = value;
  // These modes are stored and signalled like the others; only the log text differs.
  if (value >= 3 && value <= 6) {
    log(QStringLiteral("dialer mode %1 is not available on the desktop yet — keeping the normal dialer").arg(value));
  } else {
    log(QStringLiteral("dialer mode is now %1").arg(value));
  }
  Q_EMIT changed();
  if (fromServer || hadValue) Q_EMIT chameleonModeChanges(value);
}

void SocketService::applyPermissionMode(int value, bool fromServer) {
  if (permissionMode_ == value) return;
  const bool hadValue = permissionMode_.has_value();
  permissionMode_ = value;
  log(QStringLiteral("role is now %1").arg(value));
  Q_EMIT changed();
  // The rule is the one of the dialer mode: a start-up value that fills an empty mode is not
  // announced as a change of role.
  if (fromServer || hadValue) Q_EMIT permissionModeChanges(value);
}

// A mode missing from the start-up data leaves the present one as it is.
void SocketService::seedModes(std::optional<int> chameleonMode, std::optional<int> permissionMode) {
  if (disposed_) return;
  if (chameleonMode) applyChameleonMode(*chameleonMode, false);
  if (permissionMode) applyPermissionMode(*permissionMode, false);
}

// ---------------------------------------------------------------------------------------
// Outbound events
// ---------------------------------------------------------------------------------------

bool SocketService::sendEvent(const QString& event, const QJsonValue& data) {
  // A socket also exists while it is still connecting or retrying, so isConnected_ is asked as
  // well. The data becomes the event's single argument.
  return socket_ && isConnected_ && socket_->emitEvent(event, QJsonArray{data});
}

bool SocketService::emitChatEvent(const QString& name, const OrderedJson& payload) {
  if (!socket_ || !isConnected_) {
    logAs("emitChatEvent", QStringLiteral("ignored ") + name + QStringLiteral(" — not connected"));
    return false;
  }
  if (!chatEmitNames().contains(name)) {
    logAs("emitChatEvent", QStringLiteral("blocked unsupported event ") + name);
    return false;
  }
  logAs("emitChatEvent", QStringLiteral("emit ") + name);
  return socket_->emitEventJson(name, payload.toJson());
}

bool SocketService::emitCallEvent(const QString& name, const QString& payload) {
  if (!callEmitNames().contains(name)) {
    logAs("emitCallEvent", QStringLiteral("blocked unsupported event ") + name);
    return false;
  }
  if (!socket_ || !isConnected_) {
    logAs("emitCallEvent", QStringLiteral("ignored ") + name + QStringLiteral(" — not connected"));
    return false;
  }
  logAs("emitCallEvent", QStringLiteral("emit ") + name + QLatin1Char(' ') + payload);
  // The payload goes out as one JSON string; it is not parsed into an object first.
  return sendEvent(name, payload);
}

bool SocketService::emitFavorite(const QString& extension, bool favorite) {
  if (!socket_ || !isConnected_) {
    logAs("emitFavorite", QStringLiteral("ignored — not connected"));
    return false;
  }
  return sendEvent(favorite ? QStringLiteral("favorite") : QStringLiteral("unfavorite"), extension);
}

// True means that answered gets the outcome: none if the time runs out or the send fails,
// otherwise whether the server agreed. When this returns false, answered is not called.
bool SocketService::emitFavorite(const QString& extension, bool favorite,
                                 std::function<void(std::optional<bool>)> answered) {
  if (!socket_ || !isConnected_) {
    logAs("emitFavorite", QStringLiteral("ignored — not connected"));
    return false;
  }
  const QString event = favorite ? QStringLiteral("favorite") : QStringLiteral("unfavorite");
  emitWithAck(
      event, extension,
      [answered = std::move(answered)](std::optional<QJsonValue> answer) {
        if (!answer) return answered(std::nullopt);
        if (answer->isBool()) return answered(answer->toBool());
        if (answer->isObject()) {
          const QJsonValue ok = answer->toObject().value(QStringLiteral("ok"));
          // An object counts as success unless ok is a plain false or an error member is present.
          // An empty object and one with ok true give true; ok false, or an error next to ok true,
          // gives false.
          return answered(!(ok.isBool() && !ok.toBool()) && !answer->toObject().contains(QStringLiteral("error")));
        }
        // A bare acknowledgement, which arrives here as null, counts as success; text, numbers and
        // arrays count as failure.
        answered(answer->isNull() || answer->isUndefined());
      },
      kFavoriteAckMs);
  return true;
}

bool SocketService::parkCall(const QString& callId, int slot) {
  if (!socket_ || !isConnected_) {
    logAs("parkCall", QStringLiteral("ignored — socket not connected"));
    return false;
  }
  logAs("parkCall", QStringLiteral("emit park id=%1 slot=%2").arg(callId).arg(slot));
  // The slot is sent as text, so slot 3 goes out as "3"; retrieveParkedCall does the same.
  return sendEvent(QStringLiteral("park"), QJsonObject{{QStringLiteral("id"), callId}, {QStringLiteral("slot"), QString::number(slot)}});
}

bool SocketService::retrieveParkedCall(int slot) {
  if (!socket_ || !isConnected_) {
    logAs("retrieveParkedCall", QStringLiteral("ignored — socket not connected"));
    return false;
  }
  logAs("retrieveParkedCall", QStringLiteral("emit parkTransfer slot=%1").arg(slot));
  return sendEvent(QStringLiteral("parkTransfer"), QString::number(slot));
}

bool SocketService::emitSupervisorAction(const QString& name, const QString& agentExtension) {
  if (!socket_ || !isConnected_) {
    logAs("emitSupervisorAction", QStringLiteral("ignored — not connected"));
    return false;
  }
  logAs("emitSupervisorAction", QStringLiteral("emit %1 agent=%2").arg(name, agentExtension));
  // No acknowledgement is asked for, so true says only that the socket took the event, not that
  // the server acted on it.
  return sendEvent(name, agentExtension);
}

}  // namespace tesmo
