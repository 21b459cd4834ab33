/*
 * Keeps a SIP account registered over one transport and passes requests in both directions. start
 * builds the transport and the transaction layer, a connect leads to a REGISTER when the settings
 * ask for it, and the granted lifetime arms the timer for the next one. Each outgoing request is
 * wrapped in an object that answers digest challenges itself and then reports one outcome.
 * generation_ grows with each start and stop; the transport and registration handlers compare it
 * with a saved value, so that leftovers of an earlier run do not touch the present one. Incoming
 * requests go to requestHandler_ first and get a default answer when it declines.
 */
#include "sip/sip_user_agent.h"

#include <qcoro/qcorosignal.h>

#include "sip/digest_auth.h"

namespace tesmo::sip {

QString toString(RegistrationState state) {
  switch (state) {
    case RegistrationState::none: return QStringLiteral("none");
    case RegistrationState::registered: return QStringLiteral("registered");
    case RegistrationState::unregistered: return QStringLiteral("unregistered");
    case RegistrationState::registrationFailed: return QStringLiteral("registrationFailed");
  }
  return {};
}

namespace {

// The longest time unregister waits for an answer before it returns.
constexpr int kUnregisterWaitMs = 5000;
const QByteArray kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS, REFER, NOTIFY, MESSAGE, INFO, UPDATE";

QByteArray quotedDisplayName(const QString& name) {
  QByteArray v = name.toUtf8();
  // Backslashes are doubled before quotes are escaped; in the other order the backslash added for
  // a quote would be doubled too. The name a"b becomes "a\"b".
  v.replace("\\", "\\\\").replace("\"", "\\\"");
  return '"' + v + '"';
}

}  // namespace

// ---------------------------------------------------------------------------------------
OutgoingRequest::OutgoingRequest(SipUserAgent* ua, SipMessage request)
    : QObject(ua), ua_(ua), request_(std::move(request)) {}

// Runs for the first try and again from onFinal after a challenge, each time with a new client
// transaction for the current request_. The outcome arrives on the signals connected below.
void OutgoingRequest::send() {
  ClientTransaction* tx = ua_->transactions_ ? ua_->transactions_->sendRequest(request_) : nullptr;
  if (!tx) {
    // Reported from the event loop, because the caller has not yet had a chance to connect to
    // failedLocally.
    QTimer::singleShot(0, this, [this] {
      if (done_) return;
      Q_EMIT failedLocally(QStringLiteral("Connection Error"));
      finish();
    });
    return;
  }
  connect(tx, &ClientTransaction::provisionalResponse, this, &OutgoingRequest::provisional);
  connect(tx, &ClientTransaction::finalResponse, this, &OutgoingRequest::onFinal);
  connect(tx, &ClientTransaction::timedOut, this, [this] {
    if (done_) return;
    Q_EMIT failedLocally(QStringLiteral("Request Timeout"));
    finish();
  });
  connect(tx, &ClientTransaction::transportError, this, [this](const QString&) {
    if (done_) return;
    Q_EMIT failedLocally(QStringLiteral("Connection Error"));
    finish();
  });
}

void OutgoingRequest::onFinal(const SipMessage& response) {
  if (done_) return;
  const int code = response.statusCode();
  // Once three challenges have been answered, a further 401 or 407 falls through and is reported
  // like any other final answer.
  if ((code == 401 || code == 407) && authAttempts_ < 3) {
    const QByteArray challengeName = code == 401 ? "WWW-Authenticate" : "Proxy-Authenticate";
    std::optional<DigestChallenge> challenge;
    // A server may offer several challenges; the first one that parses is answered.
    for (const QByteArray& value : response.headerValues(challengeName)) {
      challenge = DigestChallenge::parse(value);
      if (challenge) break;
    }
    // One try per challenge; a second only when the server says the nonce went stale.
    if (challenge && (authAttempts_ == 0 || (challenge->stale && challenge->nonce != lastNonce_))) {
      ++authAttempts_;
      lastNonce_ = challenge->nonce;
      const SipUaSettings& s = ua_->settings_;
      DigestInput input;
      input.method = request_.method();
      input.uri = request_.requestUri();
      input.username = s.authorizationUser.toUtf8();
      input.password = s.password.toUtf8();
      input.body = request_.body();
      request_.removeHeader("Authorization");
      request_.removeHeader("Proxy-Authorization");
      const QByteArray headerName = code == 401 ? "Authorization" : "Proxy-Authorization";
      request_.addHeader(headerName, digestAuthorization(*challenge, input));
      if (request_.method() == "REGISTER") {
        for (const QByteArray& value : response.headerValues(challengeName)) {
          if (DigestChallenge::parse(value)) {
            // The raw challenge is cached so that the next REGISTER can carry credentials at once
            // and skip a round trip. The 1 is the nonce count used up by this try, so
            // authorizeRegister goes on with 2.
            ua_->registerChallenge_ = SipUserAgent::CachedChallenge{headerName, value, 1};
            break;
          }
        }
      }
      quint32 cseq = request_.cseq() + 1;
      // REGISTERs share one Call-ID, so their numbers come from the counter of the agent: if
      // number 1 is challenged, the retry takes 2 and the next refresh 3. With a plain + 1 the
      // refresh would use 2 again.
      if (request_.method() == "REGISTER") cseq = quint32(ua_->nextRegisterCseq().toUInt());
      request_.setHeader("CSeq", QByteArray::number(cseq) + ' ' + request_.method());
      QByteArray via = request_.topVia();
      const std::optional<QByteArray> oldBranch = headerParam(via, "branch");
      // The retry is a new transaction. Under the old branch the server would take it for a
      // retransmission of the request it has just refused.
      if (oldBranch) via.replace("branch=" + *oldBranch, "branch=" + newBranch());
      request_.setHeader("Via", via);
      send();
      return;
    }
  }
  Q_EMIT answered(response);
  finish();
}

// done_ is set first, so that later signals of a client transaction are ignored. finished comes
// after the outcome signal, which lets a waiter such as unregister find its result already stored.
void OutgoingRequest::finish() {
  done_ = true;
  Q_EMIT finished();
  deleteLater();
}

// ---------------------------------------------------------------------------------------
SipUserAgent::SipUserAgent(QObject* parent) : QObject(parent) {
  refreshTimer_.setSingleShot(true);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] {
    // A refresh that falls due without a connection is skipped; onTransportState can register
    // again after the next connect.
    if (started_ && isConnected()) sendRegister(settings_.registerExpires);
  });
}

SipUserAgent::~SipUserAgent() { stop(); }

bool SipUserAgent::isConnected() const {
  return started_ && transport_ && transport_->state() == TransportState::connected;
}

bool SipUserAgent::isConnecting() const {
  return started_ && transport_ && transport_->state() == TransportState::connecting;
}

void SipUserAgent::start(const SipUaSettings& settings) {
  // A start while running is a restart: the old transport and its transactions go before any field
  // is set again.
  stop();
  settings_ = settings;
  started_ = true;
  registered_ = false;
  ++generation_;
  // A random name under .invalid, a domain reserved never to resolve. The server reaches this
  // client over the open connection, so no real address is needed, and onRegisterAnswer uses the
  // name to find our own Contact.
  viaHost_ = randomToken(6) + ".invalid";
  contactUser_ = settings_.authorizationUser.toUtf8();
  // Without an authorization user the user part of the SIP URI is taken: sip:1001@host gives 1001.
  if (contactUser_.isEmpty()) contactUser_ = uriUser(settings_.sipUri.toUtf8());
  // Call-ID, From tag and a growing CSeq are shared by the REGISTERs of one run, so that the
  // registrar can tell a newer one from an older one.
  registerCallId_ = randomToken(12);
  registerFromTag_ = randomToken(5);
  registerCseq_ = 0;
  // A challenge cached for the earlier settings must not be answered with the new credentials.
  registerChallenge_.reset();

  if (transportFactory_) {
    transport_ = transportFactory_(settings_, this);
  } else {
    WebSocketOptions options;
    options.url = settings_.webSocketUrl;
    options.extraHeaders = settings_.webSocketExtraHeaders;
    options.userAgent = settings_.httpUserAgent.toUtf8();
    transport_ = new WebSocketTransport(options, this);
  }
  transactions_ = new TransactionLayer(transport_, this);
  transactions_->setTimeoutMs(transactionTimeoutMs_);
  connect(transport_, &SipTransport::stateChanged, this, &SipUserAgent::onTransportState);
  connect(transactions_, &TransactionLayer::requestReceived, this, &SipUserAgent::onRequest);
  // Opened last: WebSocketTransport reports connecting before open returns, and slots connected
  // after that would miss it.
  transport_->open();
}

// Tears down in a fixed order. The un-REGISTER needs the transport, so it goes first; then the
// state is cleared, the transactions fail, and the transport closes last. A second call returns at
// once.
void SipUserAgent::stop() {
  if (!started_) return;
  refreshTimer_.stop();
  if (registered_ && isConnected()) {
    // Best effort: the registrar drops our binding; the answer is not waited for.
    transactions_->sendStateless(makeRegister(0));
  }
  started_ = false;
  registered_ = false;
  // Raised before failAll, so that the handlers of a running REGISTER ignore the failure and do
  // not report registrationFailed for a wanted stop.
  ++generation_;
  registerInFlight_ = nullptr;
  if (transactions_) {
    // Cuts only the signals from the layer to this agent; failAll still reaches the outgoing
    // requests, which report a connection error to their owners.
    transactions_->disconnect(this);
    transactions_->failAll(QStringLiteral("stopped"));
    transactions_->deleteLater();
    transactions_ = nullptr;
  }
  if (transport_) {
    transport_->disconnect(this);
    transport_->close();
    transport_->deleteLater();
    transport_ = nullptr;
  }
}

// Raises the counter before reading it, so the first REGISTER after start has number 1. Each call
// uses up a number.
QByteArray SipUserAgent::nextRegisterCseq() { return QByteArray::number(++registerCseq_); }

QByteArray SipUserAgent::contactUri() const { return "sip:" + contactUser_ + "@" + viaHost_ + ";transport=ws"; }

QByteArray SipUserAgent::fromHeader(const QByteArray& tag) const {
  QByteArray from;
  if (!settings_.displayName.isEmpty()) from = quotedDisplayName(settings_.displayName) + ' ';
  return from + "<" + settings_.sipUri.toUtf8() + ">;tag=" + tag;
}

// Builds a request with the headers common to all methods. An empty callId or fromTag is replaced
// by a random one, which suits a request outside a dialog; inside a dialog the caller passes both.
// The value of to is written as given, so it needs its own angle brackets and, in a dialog, the
// tag of the peer.
SipMessage SipUserAgent::createRequest(const QByteArray& method, const QByteArray& requestUri, const QByteArray& to,
                                       const QByteArray& callId, quint32 cseq, const QByteArray& fromTag) const {
  SipMessage r = SipMessage::request(method, requestUri);
  const QByteArray via = transport_ ? transport_->viaTransport() : QByteArray("WSS");
  r.addHeader("Via", "SIP/2.0/" + via + ' ' + viaHost_ + ";branch=" + newBranch());
  r.addHeader("Max-Forwards", "70");
  r.addHeader("To", to);
  r.addHeader("From", fromHeader(fromTag.isEmpty() ? randomToken(5) : fromTag));
  r.addHeader("Call-ID", callId.isEmpty() ? randomToken(12) : callId);
  r.addHeader("CSeq", QByteArray::number(cseq) + ' ' + method);
  if (!settings_.userAgent.isEmpty()) r.addHeader("User-Agent", settings_.userAgent.toUtf8());
  return r;
}

// Returns null when the agent is not running. Otherwise the object deletes itself after finished,
// so a caller that keeps the pointer longer needs a QPointer.
OutgoingRequest* SipUserAgent::sendRequest(const SipMessage& request) {
  if (!started_ || !transactions_) return nullptr;
  auto* out = new OutgoingRequest(this, request);
  out->send();
  return out;
}

bool SipUserAgent::sendStateless(const SipMessage& message) {
  return started_ && transactions_ && transactions_->sendStateless(message);
}

void SipUserAgent::onTransportState(TransportState state, const QString& reason) {
  if (!started_) return;
  const quint64 generation = generation_;
  if (state == TransportState::disconnected) {
    refreshTimer_.stop();
    // The old value is saved because registered_ has to be false already when slots run, while the
    // report at the end still depends on it.
    const bool wasRegistered = registered_;
    registered_ = false;
    Q_EMIT transportStateChanged(state);
    // A slot may have called stop or start; transactions_ would then be null or belong to the new
    // run.
    if (generation != generation_) return;
    if (transactions_) transactions_->failAll(reason);
    if (wasRegistered && generation == generation_)
      Q_EMIT registrationStateChanged(RegistrationState::unregistered, QStringLiteral("Connection Error"));
    return;
  }
  Q_EMIT transportStateChanged(state);
  if (generation != generation_) return;
  // Runs at each connect, so a transport that is opened again registers again.
  if (state == TransportState::connected && settings_.registerOnStart) registerNow();
}

SipError SipUserAgent::registerNow() {
  if (!started_) return QStringLiteral("no user agent");
  if (!isConnected()) return QStringLiteral("transport not connected");
  // A REGISTER already under way counts as success, and its answer serves this call too. A running
  // un-REGISTER does not hold back a new registration.
  if (registerInFlight_ && registerInFlightExpires_ > 0) return std::nullopt;
  sendRegister(settings_.registerExpires);
  return std::nullopt;
}

// Makes a REGISTER for the given lifetime in seconds; 0 asks the registrar to drop the binding.
// Each call uses up a CSeq number and, with a cached challenge, a nonce count, so it should be
// made only for a message that will be sent.
SipMessage SipUserAgent::makeRegister(int expires) {
  const QByteArray aor = "<" + settings_.sipUri.toUtf8() + ">";
  SipMessage req = createRequest("REGISTER", settings_.registrarServer.toUtf8(), aor, registerCallId_,
                                 quint32(nextRegisterCseq().toUInt()), registerFromTag_);
  req.addHeader("Contact", "<" + contactUri() + ">;expires=" + QByteArray::number(expires));
  req.addHeader("Expires", QByteArray::number(expires));
  req.addHeader("Allow", kAllow);
  req.addHeader("Supported", "path");
  authorizeRegister(req);
  return req;
}

// Adds credentials for the cached challenge before the server asks. If the server no longer
// accepts the nonce, its new challenge is handled by OutgoingRequest::onFinal.
void SipUserAgent::authorizeRegister(SipMessage& request) {
  if (!registerChallenge_) return;
  const std::optional<DigestChallenge> challenge = DigestChallenge::parse(registerChallenge_->challenge);
  if (!challenge) return;
  DigestInput input;
  input.method = request.method();
  input.uri = request.requestUri();
  input.username = settings_.authorizationUser.toUtf8();
  input.password = settings_.password.toUtf8();
  // Each reuse of a nonce needs a higher count, or the server may reject the request as a replay.
  input.nonceCount = ++registerChallenge_->nonceCount;
  request.setHeader(registerChallenge_->header, digestAuthorization(*challenge, input));
}

void SipUserAgent::sendRegister(int expires) {
  OutgoingRequest* out = sendRequest(makeRegister(expires));
  if (!out) return;
  registerInFlight_ = out;
  registerInFlightExpires_ = expires;
  const quint64 generation = generation_;
  connect(out, &OutgoingRequest::answered, this, [this, out, expires, generation](const SipMessage& response) {
    if (generation != generation_) return;
    // Cleared before the answer is handled, so that a slot of registrationStateChanged can call
    // registerNow without finding this request still in flight. The comparison protects a newer
    // REGISTER that has taken its place.
    if (registerInFlight_ == out) registerInFlight_ = nullptr;
    onRegisterAnswer(response, expires);
  });
  connect(out, &OutgoingRequest::failedLocally, this, [this, out, expires, generation](const QString& cause) {
    if (generation != generation_) return;
    if (registerInFlight_ == out) registerInFlight_ = nullptr;
    // An un-REGISTER that gets no answer is not a failed registration and is not reported as one.
    if (expires > 0) onRegisterFailed(cause);
  });
}

// Turns the final answer to a REGISTER into the registration state. requestedExpires tells the two
// uses apart: 0 for an un-REGISTER, above 0 for a registration or refresh.
void SipUserAgent::onRegisterAnswer(const SipMessage& response, int requestedExpires) {
  const int code = response.statusCode();
  if (code >= 200 && code < 300) {
    if (requestedExpires == 0) {
      const bool was = registered_;
      registered_ = false;
      refreshTimer_.stop();
      if (was) Q_EMIT registrationStateChanged(RegistrationState::unregistered, QStringLiteral("Unregistered"));
      return;
    }
    int granted = -1;
    for (const QByteArray& contact : response.headerValues("Contact")) {
      // The registrar lists every binding of the account, those of other devices included. Only
      // the one with our random host tells how long our own lasts.
      if (!contact.contains(viaHost_)) continue;
      bool ok = false;
      const int v = headerParam(contact, "expires").value_or(QByteArray()).toInt(&ok);
      if (ok) granted = v;
    }
    // Without a usable expires parameter the Expires header counts, and without that the value
    // asked for. If 600 was asked and our Contact says expires=120, then 120 is granted and the
    // refresh comes after 100 s.
    if (granted < 0) {
      bool ok = false;
      const int v = response.header("Expires").trimmed().toInt(&ok);
      granted = ok ? v : requestedExpires;
    }
    // A 2xx that grants no time leaves no binding, so it must not count as registered.
    if (granted <= 0) {
      const bool was = registered_;
      registered_ = false;
      if (was) Q_EMIT registrationStateChanged(RegistrationState::unregistered, QStringLiteral("Expired"));
      return;
    }
    registered_ = true;
    scheduleRefresh(granted);
    Q_EMIT registrationStateChanged(RegistrationState::registered, QString());
    return;
  }
  if (code == 423 && requestedExpires > 0) {
    bool ok = false;
    const int minimum = response.header("Min-Expires").trimmed().toInt(&ok);
    // If 60 was asked and Min-Expires is 300, a new REGISTER asks for 300. A minimum that is not
    // above the request goes on as a failure, since asking for the same again could loop.
    if (ok && minimum > requestedExpires) {
      sendRegister(minimum);
      return;
    }
  }
  if (requestedExpires == 0) return;  // a refused un-REGISTER changes nothing here
  // A 401 or 407 gets this far only when OutgoingRequest has given up answering challenges.
  const QString cause = (code == 401 || code == 407)
                            ? QStringLiteral("Authentication Error")
                            : QStringLiteral("%1 %2").arg(code).arg(QString::fromUtf8(response.reasonPhrase()));
  onRegisterFailed(cause);
}

void SipUserAgent::onRegisterFailed(const QString& cause) {
  registered_ = false;
  refreshTimer_.stop();
  Q_EMIT registrationStateChanged(RegistrationState::registrationFailed, cause);
}

void SipUserAgent::scheduleRefresh(int grantedExpires) {
  // Refresh well before expiry: 20 s early for usual expiries, halfway for short ones.
  const int seconds = grantedExpires >= 60 ? grantedExpires - 20 : std::max(1, grantedExpires / 2);
  refreshTimer_.start(seconds * 1000);
}

QCoro::Task<SipError> SipUserAgent::unregister() {
  if (!isConnected()) co_return QStringLiteral("transport not connected");
  // A refresh during the wait would bring the binding back.
  refreshTimer_.stop();
  QPointer<OutgoingRequest> out = sendRequest(makeRegister(0));
  if (!out) co_return QStringLiteral("no user agent");
  // Shared with the slots below, because an answer may arrive after the wait has run out and the
  // coroutine frame is gone. The first value is what the caller gets in that case.
  auto result = std::make_shared<SipError>(QStringLiteral("no answer"));
  const quint64 generation = generation_;
  QPointer<SipUserAgent> self(this);
  connect(out, &OutgoingRequest::answered, this, [this, result, generation](const SipMessage& response) {
    if (response.statusCode() >= 200 && response.statusCode() < 300) *result = std::nullopt;
    else *result = QStringLiteral("%1 %2").arg(response.statusCode()).arg(QString::fromUtf8(response.reasonPhrase()));
    // A late answer still updates the registration state, as long as the agent has not been
    // stopped or restarted since.
    if (generation == generation_) onRegisterAnswer(response, 0);
  });
  connect(out, &OutgoingRequest::failedLocally, this, [result](const QString& cause) { *result = cause; });
  co_await qCoro(out.data(), &OutgoingRequest::finished, std::chrono::milliseconds(kUnregisterWaitMs));
  // Only the shared result is read after the wait, since the agent may have been destroyed
  // meanwhile.
  co_return SipError(*result);
}

// The returned error covers only a request that could not be started, and then neither callback
// runs. Otherwise the outcome comes through onSuccess or onFailure, either of which may be empty.
SipError SipUserAgent::sendOptions(const QByteArray& target, const QByteArray& contentType,
                                   std::function<void(const SipMessage&)> onSuccess,
                                   std::function<void(Originator, const QString&)> onFailure) {
  if (!started_) return QStringLiteral("no user agent");
  if (!isConnected()) return QStringLiteral("transport not connected");
  SipMessage req = createRequest("OPTIONS", target, "<" + target + ">");
  req.addHeader("Accept", "application/sdp");
  if (!contentType.isEmpty()) req.addHeader("Content-Type", contentType);
  OutgoingRequest* out = sendRequest(req);
  if (!out) return QStringLiteral("no user agent");
  connect(out, &OutgoingRequest::answered, this, [onSuccess, onFailure](const SipMessage& response) {
    // Provisional answers do not arrive through answered, so below 300 means a 2xx.
    if (response.statusCode() < 300) {
      if (onSuccess) onSuccess(response);
    } else if (onFailure) {
      onFailure(Originator::remote, QString::fromUtf8(response.reasonPhrase()));
    }
  });
  connect(out, &OutgoingRequest::failedLocally, this, [onFailure](const QString& cause) {
    if (onFailure) onFailure(Originator::local, cause);
  });
  return std::nullopt;
}

void SipUserAgent::onRequest(ServerTransaction* tx) {
  const QByteArray method = tx->request().method();
  // A handler that returns true has taken over the transaction and has to answer it; nothing more
  // is sent here.
  if (requestHandler_ && requestHandler_(tx)) return;
  // An ACK takes no response, so an unhandled one is dropped.
  if (method == "ACK") return;
  if (method == "OPTIONS") {
    SipMessage r = tx->makeResponse(200, "OK");
    r.addHeader("Allow", kAllow);
    r.addHeader("Accept", "application/sdp");
    if (!settings_.userAgent.isEmpty()) r.addHeader("User-Agent", settings_.userAgent.toUtf8());
    tx->send(r);
  } else if (method == "MESSAGE" || method == "NOTIFY") {
    tx->respond(200, "OK");
  } else if (method == "INVITE") {
    refusedLog_.log(QStringLiteral("incoming call refused with 480: nothing takes calls"));
    tx->respond(480, "Temporarily Unavailable");
  } else if (method == "BYE" || method == "INFO" || method == "UPDATE" || method == "REFER") {
    // These methods belong to an existing call or dialog, and the handler has claimed none for
    // this request.
    tx->respond(481, "Call/Transaction Does Not Exist");
  } else {
    SipMessage r = tx->makeResponse(405, "Method Not Allowed");
    // A 405 has to name the methods that are accepted.
    r.addHeader("Allow", kAllow);
    tx->send(r);
  }
}

}  // namespace tesmo::sip
