/*
 * Matches SIP messages to the transactions they belong to. An outgoing request is stored under its
 * top Via branch plus method, and a response carrying the same pair in Via and CSeq is reported on
 * the signals of the waiting transaction. An incoming request becomes a server transaction under
 * the same kind of key, so a repeated one gets the stored last answer and does not reach the user
 * agent twice. Client transactions end in finishClient, which takes the entry out at once and
 * leaves the deletion to the event loop.
 */
#include "sip/sip_transaction.h"

#include <QRandomGenerator>

namespace tesmo::sip {

// Each byte becomes two hex digits, so 10 bytes give a token of 20 characters.
QByteArray randomToken(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  for (int i = 0; i < bytes; ++i) raw[i] = char(QRandomGenerator::system()->bounded(256));
  return raw.toHex();
}

// The prefix is the magic cookie of RFC 3261: it tells the peer that the branch is unique and can
// be used to match transactions.
QByteArray newBranch() { return "z9hG4bK" + randomToken(10); }

namespace {
// A CANCEL carries the branch of the INVITE it cancels, so the branch alone would mix the two up.
QByteArray keyOf(const QByteArray& branch, const QByteArray& method) { return branch + ' ' + method; }
}  // namespace

ClientTransaction::ClientTransaction(SipMessage request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {
  branch_ = request_.topViaBranch();
  method_ = request_.method();
  timer_.setSingleShot(true);
}

ServerTransaction::ServerTransaction(SipMessage request, TransactionLayer* layer)
    : QObject(layer), request_(std::move(request)), layer_(layer) {
  localTag_ = request_.toTag();
  // A request inside a dialog already names our tag in To. For a first request one tag is made
  // here, so that a 180 and the 200 after it carry the same one.
  if (localTag_.isEmpty()) localTag_ = randomToken(5);
}

SipMessage ServerTransaction::makeResponse(int code, const QByteArray& reason) const {
  SipMessage r = SipMessage::response(code, reason);
  // The header order is kept, because the response travels back along the Via lines from top to
  // bottom.
  for (const SipHeader& h : request_.headers()) {
    if (h.name == "Via" || h.name == "From" || h.name == "Call-ID" || h.name == "CSeq") r.addHeader(h.name, h.value);
    else if (h.name == "Record-Route" && code > 100 && code < 300) r.addHeader(h.name, h.value);  // dialog-making answers
  }
  QByteArray to = request_.header("To");
  // A 100 sets up no dialog and goes without a tag.
  if (request_.toTag().isEmpty() && code > 100) to += ";tag=" + localTag_;
  r.addHeader("To", to);
  return r;
}

bool ServerTransaction::send(const SipMessage& response) {
  // One final response per transaction. The transaction of an ACK arrives here with finalSent_
  // already set, which blocks every answer to it.
  if (!layer_ || finalSent_) return false;
  const QByteArray bytes = response.toBytes();
  const bool ok = layer_->transmit(bytes);
  // Kept even when the transmit failed, so that a retransmitted request can still get this answer
  // from handleRequest.
  lastResponse_ = bytes;
  if (response.statusCode() >= 200) {
    finalSent_ = true;
    // Reliable transport: non-INVITE transactions end at once (Timer J = 0); an INVITE
    // answered with an error waits for its ACK (Timer H), a 2xx ends it (the dialog ACKs).
    const bool waitAck = request_.method() == "INVITE" && response.statusCode() >= 300;
    // 64 * 500 ms gives the ACK 32 s to arrive. The zero delay still goes through the event loop,
    // so the caller can use this object until it returns there.
    QTimer::singleShot(waitAck ? 64 * kTimerT1Ms : 0, this, [this] {
      if (layer_) layer_->servers_.remove(key_);
      deleteLater();
    });
  }
  return ok;
}

bool ServerTransaction::respond(int code, const QByteArray& reason) { return send(makeResponse(code, reason)); }

TransactionLayer::TransactionLayer(SipTransport* transport, QObject* parent) : QObject(parent), transport_(transport) {
  connect(transport, &SipTransport::messageReceived, this, &TransactionLayer::onMessage);
}

TransactionLayer::~TransactionLayer() = default;

bool TransactionLayer::transmit(const QByteArray& bytes) { return transport_ && transport_->send(bytes); }

ClientTransaction* TransactionLayer::sendRequest(const SipMessage& request) {
  auto* tx = new ClientTransaction(request, this);
  const QByteArray key = keyOf(tx->branch_, tx->method_);
  clients_.insert(key, tx);
  connect(&tx->timer_, &QTimer::timeout, tx, [this, tx] {
    if (tx->finished_) return;
    Q_EMIT tx->timedOut();
    finishClient(tx);
  });
  if (!transmit(request.toBytes())) {
    // Put off by one turn, because the caller can connect to the signals only after this function
    // has returned.
    QTimer::singleShot(0, tx, [this, tx] {
      if (tx->finished_) return;
      Q_EMIT tx->transportError(QStringLiteral("transport not connected"));
      finishClient(tx);
    });
  } else {
    tx->timer_.start(timeoutMs_);
  }
  return tx;
}

bool TransactionLayer::sendStateless(const SipMessage& message) { return transmit(message.toBytes()); }

void TransactionLayer::finishClient(ClientTransaction* tx) {
  if (tx->finished_) return;
  tx->finished_ = true;
  tx->timer_.stop();
  clients_.remove(keyOf(tx->branch_, tx->method_));
  // Callers are often inside a signal of tx, so it must not be destroyed on the spot.
  tx->deleteLater();
}

void TransactionLayer::failAll(const QString& reason) {
  // The loop runs over a copy, since finishClient removes entries from clients_.
  const auto clients = clients_.values();
  for (const QPointer<ClientTransaction>& tx : clients) {
    if (!tx || tx->finished_) continue;
    Q_EMIT tx->transportError(reason);
    finishClient(tx);
  }
  clients_.clear();
  for (const QPointer<ServerTransaction>& st : servers_)
    if (st) st->deleteLater();
  servers_.clear();
}

void TransactionLayer::onMessage(const QByteArray& bytes) {
  // A frame of only CRLFs is a keep-alive (RFC 5626); nothing to parse.
  if (bytes.trimmed().isEmpty()) return;
  QByteArray error;
  const std::optional<SipMessage> message = parseSipMessage(bytes, &error);
  if (!message) {
    malformedLog_.log(QStringLiteral("malformed SIP message dropped (%1 bytes): %2")
                          .arg(bytes.size())
                          .arg(QString::fromUtf8(error)));
    Q_EMIT parseError(error);
    return;
  }
  if (message->isResponse()) handleResponse(*message);
  else handleRequest(*message);
}

void TransactionLayer::handleResponse(const SipMessage& response) {
  const QByteArray key = keyOf(response.topViaBranch(), response.cseqMethod());
  const QPointer<ClientTransaction> tx = clients_.value(key);
  if (!tx || tx->finished_) {
    strayLog_.log(QStringLiteral("response without a waiting request dropped: %1 to %2")
                      .arg(response.statusCode())
                      .arg(QString::fromUtf8(response.cseqMethod().left(32))));
    Q_EMIT strayResponse(response);
    return;
  }
  if (response.statusCode() < 200) {
    Q_EMIT tx->provisionalResponse(response);
    return;
  }
  // The ACK goes out before the slots run, as one of them may close the transport.
  if (tx->method_ == "INVITE" && response.statusCode() >= 300) sendAckForNon2xx(tx, response);
  Q_EMIT tx->finalResponse(response);
  // Checked again, because a slot may have destroyed the transaction.
  if (tx) finishClient(tx);
}

// Builds the ACK from the INVITE so that the server can match it: same top Via with its branch,
// same Route set and same CSeq number, so "5 INVITE" is followed by "5 ACK". To comes from the
// response, which carries the tag of the peer.
void TransactionLayer::sendAckForNon2xx(ClientTransaction* tx, const SipMessage& response) {
  const SipMessage& invite = tx->request_;
  SipMessage ack = SipMessage::request("ACK", invite.requestUri());
  ack.addHeader("Via", invite.topVia());
  for (const QByteArray& route : invite.headerValues("Route")) ack.addHeader("Route", route);
  ack.addHeader("Max-Forwards", "70");
  ack.addHeader("From", invite.header("From"));
  ack.addHeader("To", response.header("To"));
  ack.addHeader("Call-ID", invite.callId());
  ack.addHeader("CSeq", QByteArray::number(invite.cseq()) + " ACK");
  transmit(ack.toBytes());
}

void TransactionLayer::handleRequest(const SipMessage& request) {
  const QByteArray branch = request.topViaBranch();
  const QByteArray method = request.method();

  if (method == "ACK") {
    // The ACK of an error answer belongs to its INVITE transaction; a 2xx ACK goes up.
    const QPointer<ServerTransaction> invite = servers_.value(keyOf(branch, "INVITE"));
    if (invite && invite->finalSent_) {
      servers_.remove(invite->key_);
      invite->deleteLater();
      return;
    }
    // This transaction is not stored in servers_ and lives only until the event loop runs again,
    // so a receiver must not keep the pointer.
    auto* st = new ServerTransaction(request, this);
    st->finalSent_ = true;  // nothing may answer an ACK
    Q_EMIT requestReceived(st);
    st->deleteLater();
    return;
  }

  const QByteArray key = keyOf(branch, method);
  if (const QPointer<ServerTransaction> existing = servers_.value(key)) {
    // Without an answer so far the repeat is just dropped; the first copy is still being handled.
    if (!existing->lastResponse_.isEmpty()) transmit(existing->lastResponse_);
    return;  // retransmission
  }

  auto* st = new ServerTransaction(request, this);
  st->key_ = key;

  if (method == "CANCEL") {
    const QPointer<ServerTransaction> invite = servers_.value(keyOf(branch, "INVITE"));
    if (!invite || invite->finalSent_) {
      st->respond(481, "Call/Transaction Does Not Exist");
      return;
    }
    // The CANCEL gets its own 200, and that final answer also deletes st, which was not stored in
    // servers_. The INVITE stays open: its final answer is not sent here.
    st->respond(200, "OK");
    Q_EMIT invite->cancelled();
    return;
  }
  // Requests without a branch would all share one key per method, and the second would pass for a
  // retransmission of the first.
  if (!branch.isEmpty()) servers_.insert(key, st);
  Q_EMIT requestReceived(st);
}

}  // namespace tesmo::sip
