/*
 * Runs a Socket.IO client over one WebSocket at a time, with reconnects that back off. An attempt
 * opens the socket, waits for the Engine.IO handshake, sends the Socket.IO CONNECT and counts as
 * connected once the server confirms it. Incoming text goes through onText to onSocketPacket and
 * from there to signals or acknowledgement callbacks. Failures and drops pass through
 * closeTransport, which resets the connection state, and then to scheduleReconnect, unless
 * skipReconnect_ forbids a retry. The transportGen_ counter ties socket and timer callbacks to the
 * attempt that created them, so late ones are ignored.
 */
#include "socketio/client.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <cmath>

namespace socketio {

// Doubles the base delay with each call, then shifts it by a random share whose direction depends
// on the parity of floor(random * 10). With min_ 1000, jitter_ 0.5 and no earlier attempts, random
// 0.25 gives 1000 - 125 = 875, and random 0.75 gives 1000 + 375 = 1375.
int Backoff::next(double random) {
  double ms = double(min_) * std::pow(2.0, double(attempts_++));
  if (jitter_ > 0) {
    const double deviation = std::floor(random * jitter_ * ms);
    ms = ((int(std::floor(random * 10)) & 1) == 0) ? ms - deviation : ms + deviation;
  }
  // The cap comes after the jitter, so an upward shift cannot exceed max_, and it is applied to
  // the double so that a large value is cut before the cast to int.
  return int(std::min<double>(ms, double(max_)));
}

QUrl Client::engineUrl(const QUrl& base, const QString& path) {
  QUrl url = base;
  const QString scheme = base.scheme().toLower();
  url.setScheme(scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? QStringLiteral("wss")
                                                                                    : QStringLiteral("ws"));
  QString p = path.isEmpty() ? QStringLiteral("/socket.io") : path;
  if (!p.startsWith(QLatin1Char('/'))) p.prepend(QLatin1Char('/'));
  if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
  url.setPath(p);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
  query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
  url.setQuery(query);
  return url;
}

Client::Client(QUrl url, Options options, QObject* parent)
    : QObject(parent),
      url_(std::move(url)),
      options_(std::move(options)),
      backoff_(options_.reconnectionDelayMs, options_.reconnectionDelayMaxMs, options_.randomizationFactor),
      connectTimer_(options_.scheduler),
      pingTimer_(options_.scheduler),
      reconnectTimer_(options_.scheduler) {
  if (!options_.random) options_.random = [] { return QRandomGenerator::global()->generateDouble(); };
}

Client::~Client() {
  skipReconnect_ = true;
  closeTransport();
}

// The wait between two attempts counts as active, so open() does nothing while a reconnect is
// pending.
bool Client::isActive() const { return state_ != State::closed || reconnectTimer_.isActive(); }

void Client::open() {
  if (isActive()) return;
  // Server refusals, server disconnects, oversized messages and close() leave this flag set;
  // opening again lifts the ban on retries.
  skipReconnect_ = false;
  reconnecting_ = false;
  startAttempt();
}

void Client::close() {
  skipReconnect_ = true;
  reconnecting_ = false;
  reconnectTimer_.stop();
  // Read before closeTransport() clears connected_; the DISCONNECT packet "41" must likewise go
  // out while ws_ is still set.
  const bool wasConnected = connected_;
  if (wasConnected) sendFrame("41");
  closeTransport(/*graceful=*/true);
  backoff_.reset();
  if (wasConnected) Q_EMIT disconnected(QStringLiteral("io client disconnect"));
}

void Client::startAttempt() {
  closeTransport();
  state_ = State::opening;
  lastTransportError_.clear();
  // The callbacks below capture this number. closeTransport() raises the counter, so whatever an
  // abandoned socket or timer still delivers no longer matches.
  const quint64 gen = ++transportGen_;
  auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  ws_ = ws;
  ws->setMaxAllowedIncomingFrameSize(options_.maxMessageBytes);
  ws->setMaxAllowedIncomingMessageSize(options_.maxMessageBytes);
  connect(ws, &QWebSocket::aboutToClose, this, [this, gen, ws] {
    if (gen != transportGen_ || ws->closeCode() != QWebSocketProtocol::CloseCodeTooMuchData) return;
    // After Qt has finished its own close of the socket.
    const QString reason = ws->closeReason();
    QTimer::singleShot(0, this, [this, gen, reason] { onOversized(gen, reason); });
  });
  connect(ws, &QWebSocket::textMessageReceived, this, [this, gen](const QString& text) {
    if (gen == transportGen_) onText(text);
  });
  connect(ws, &QWebSocket::binaryMessageReceived, this, [](const QByteArray&) {
    // Binary attachments are not part of this program's traffic; ignored.
  });
  connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, gen, ws](QAbstractSocket::SocketError) {
    if (gen != transportGen_) return;
    // Kept for the disconnected handler, which uses it to tell an error from an ordinary close.
    lastTransportError_ = ws->errorString();
    // A failed upgrade or TLS failure may not be followed by disconnected(); end the attempt here.
    if (state_ == State::opening) onAttemptFailed(lastTransportError_);
  });
  connect(ws, &QWebSocket::disconnected, this, [this, gen, ws]() {
    if (gen != transportGen_) return;
    if (ws->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
      onOversized(gen, ws->closeReason());
      return;
    }
    if (state_ == State::opening) {
      onAttemptFailed(lastTransportError_.isEmpty() ? QStringLiteral("websocket error") : lastTransportError_);
    } else {
      onTransportGone(lastTransportError_.isEmpty() ? QStringLiteral("transport close") : QStringLiteral("transport error"));
    }
  });
  QNetworkRequest request(engineUrl(url_, options_.path));
  for (const auto& [name, value] : options_.extraHeaders) request.setRawHeader(name, value);
  // The deadline runs until the Engine.IO open packet arrives, not just until the socket is up,
  // because state_ stays opening until onText handles that packet.
  connectTimer_.start(std::chrono::milliseconds(options_.timeoutMs), [this, gen]() {
    if (gen == transportGen_ && state_ == State::opening) onAttemptFailed(QStringLiteral("timeout"));
  });
  ws->open(request);
}

// Brings the client back to closed and emits none of its signals; callers report the outcome
// themselves. Pending acknowledgement callbacks are dropped without being called.
void Client::closeTransport(bool graceful) {
  ++transportGen_;
  connectTimer_.stop();
  pingTimer_.stop();
  acks_.clear();
  connected_ = false;
  sid_.clear();
  state_ = State::closed;
  if (ws_) {
    QWebSocket* ws = ws_;
    ws_ = nullptr;
    // Cuts the handlers first, so that closing or aborting below cannot re-enter this client.
    ws->disconnect(this);
    if (graceful && ws->state() == QAbstractSocket::ConnectedState) {
      // Let what was written (the DISCONNECT packet) reach the server before the close frame.
      connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
      // Fallback for a server that never completes the close. The socket is still a child of the
      // client, so destroying the client ends it sooner.
      QTimer::singleShot(2000, ws, &QObject::deleteLater);
      ws->close();
    } else {
      ws->abort();
      ws->deleteLater();
    }
  }
}

// Reached from both aboutToClose and disconnected for the same socket. The first to arrive tears
// the transport down and changes the generation, so the second returns here.
void Client::onOversized(quint64 gen, const QString& qtReason) {
  if (gen != transportGen_) return;
  qDebug().noquote() << QStringLiteral("SocketIoClient: the server sent a message larger than %1 bytes (%2); connection dropped")
                            .arg(options_.maxMessageBytes)
                            .arg(qtReason);
  lastTransportError_ = QStringLiteral("message from the server too large");
  // Trying again at once would only fetch the same message again.
  skipReconnect_ = true;
  QPointer<Client> self(this);
  Q_EMIT messageTooLarge();
  if (!self) return;
  if (state_ == State::opening) onAttemptFailed(lastTransportError_);
  else onTransportGone(QStringLiteral("transport error"));
}

// Leaves the backoff untouched, so that consecutive failed attempts wait longer and longer.
void Client::onAttemptFailed(const QString& reason) {
  closeTransport();
  QPointer<Client> self(this);
  Q_EMIT connectError(reason, QJsonValue());
  // The handler may have deleted the client. If it called close() or open() instead,
  // scheduleReconnect() sees skipReconnect_ or a state other than closed and does nothing.
  if (!self) return;
  reconnecting_ = false;
  scheduleReconnect();
}

// Ends a transport whose handshake had succeeded, so the delays start again from the minimum.
// disconnected is emitted only if the server had also confirmed the CONNECT.
void Client::onTransportGone(const QString& reason) {
  const bool wasConnected = connected_;
  closeTransport();
  backoff_.reset();
  reconnecting_ = false;
  QPointer<Client> self(this);
  if (wasConnected) Q_EMIT disconnected(reason);
  if (!self) return;
  scheduleReconnect();
}

void Client::scheduleReconnect() {
  if (!options_.reconnection || skipReconnect_ || reconnecting_ || state_ != State::closed) return;
  // A negative limit means no limit. With a limit of 3, the first attempt and three retries may
  // fail; the next call resets the count and gives up without a signal.
  if (options_.reconnectionAttempts >= 0 && backoff_.attempts() >= options_.reconnectionAttempts) {
    backoff_.reset();
    return;
  }
  const int delay = backoff_.next(options_.random());
  reconnecting_ = true;
  const int attempt = backoff_.attempts();
  QPointer<Client> self(this);
  Q_EMIT reconnectScheduled(attempt, delay);
  // A handler that called close() has cleared reconnecting_, and the timer must then not start.
  if (!self || !reconnecting_) return;
  reconnectTimer_.start(std::chrono::milliseconds(delay), [this]() {
    reconnecting_ = false;
    if (skipReconnect_) return;
    startAttempt();
  });
}

// Treats the server as lost when no ping comes within interval plus timeout, for example 25000 +
// 20000 = 45000 ms. Only the handshake and pings restart the wait; other traffic does not.
void Client::resetPingTimer() {
  const quint64 gen = transportGen_;
  pingTimer_.start(std::chrono::milliseconds(pingIntervalMs_ + pingTimeoutMs_), [this, gen]() {
    if (gen == transportGen_) onTransportGone(QStringLiteral("ping timeout"));
  });
}

// True means the socket took the frame, not that the server received it. State open is accepted
// because the CONNECT frame itself is sent before connected_ is set.
bool Client::sendFrame(const QByteArray& frame) {
  if (!ws_ || state_ == State::closed || state_ == State::opening) return false;
  return ws_->sendTextMessage(QString::fromUtf8(frame)) >= 0;
}

void Client::onText(const QString& text) {
  if (text.isEmpty()) return;
  switch (text.at(0).unicode()) {
    case '0': {  // open
      if (state_ != State::opening) return;
      const EngineOpen handshake = decodeOpen(QStringView(text).mid(1));
      pingIntervalMs_ = handshake.pingIntervalMs;
      pingTimeoutMs_ = handshake.pingTimeoutMs;
      connectTimer_.stop();
      // Must precede sendFrame() below, which refuses to send while the state is opening.
      state_ = State::open;
      if (reconnecting_) reconnecting_ = false;
      backoff_.reset();
      resetPingTimer();
      sendFrame(connectFrame(options_.auth));
      return;
    }
    case '1':  // close
      onTransportGone(QStringLiteral("transport close"));
      return;
    case '2':  // ping: the server pings in v4, the client answers
      resetPingTimer();
      sendFrame("3");
      return;
    case '4':
      onSocketPacket(text, 1);
      return;
    default:  // pong, upgrade, noop
      return;
  }
}

void Client::onSocketPacket(const QString& frame, qsizetype from) {
  // In 42["a"] the 4 was consumed by onText, so from is 1 and the 2 found there marks an event.
  if (from < frame.size() && frame.at(from) == QLatin1Char('2')) {
    // Events, most of the traffic, go on with their arguments left for the receiver to read.
    const std::optional<InboundEvent> event = InboundEvent::fromFrame(frame, from);
    if (!event || event->nsp() != QLatin1String("/") || !connected_) return;
    onEvent(*event);
    return;
  }
  const std::optional<Packet> packet = decodePacket(QStringView(frame).sliced(from));
  if (!packet || packet->nsp != QLatin1String("/")) return;
  QPointer<Client> self(this);
  switch (packet->type) {
    case PacketType::connect: {
      if (state_ != State::open) return;
      sid_ = packet->data.toObject().value(QStringLiteral("sid")).toString();
      state_ = State::connected;
      connected_ = true;
      Q_EMIT connected();
      return;
    }
    case PacketType::connectError: {
      // The server's middleware refused the CONNECT: like the reference client, no retry.
      QString message;
      QJsonValue data;
      if (packet->data.isObject()) {
        message = packet->data.toObject().value(QStringLiteral("message")).toString();
        data = packet->data.toObject().value(QStringLiteral("data"));
      } else {
        message = packet->data.toString();
      }
      skipReconnect_ = true;
      // Closing before the signal lets a handler call open() straight away, since isActive() is
      // already false.
      closeTransport();
      Q_EMIT connectError(message, data);
      return;
    }
    case PacketType::disconnect: {
      if (!connected_) return;
      skipReconnect_ = true;
      closeTransport();
      Q_EMIT disconnected(QStringLiteral("io server disconnect"));
      return;
    }
    case PacketType::ack: {
      const auto it = acks_.find(packet->id);
      if (it == acks_.end()) return;
      // Taken out of the map before the call, because the callback may send further requests or
      // close the client, both of which change acks_. A repeated answer with the same id finds
      // nothing.
      const AckCallback callback = std::move(it.value());
      acks_.erase(it);
      if (callback) callback(packet->data.toArray());
      return;
    }
    default:
      return;
  }
  Q_UNUSED(self);
}

// Parses the arguments only if eventReceived has a listener. In that case malformed arguments
// suppress inboundEvent as well; otherwise the event is passed on unparsed.
void Client::onEvent(const InboundEvent& event) {
  if (isSignalConnected(QMetaMethod::fromSignal(&Client::eventReceived))) {
    const std::optional<QJsonArray> args = event.arguments();
    if (!args) return;  // malformed: no event at all
    QPointer<Client> self(this);
    Q_EMIT eventReceived(event.name(), *args, event.ackId());
    if (!self) return;
  }
  Q_EMIT inboundEvent(event);
}

bool Client::emitEvent(const QString& event, const QJsonArray& args) {
  if (!connected_) return false;
  return sendFrame(eventFrame(event, args));
}

// Splices ready-made JSON into the frame without parsing it: for event "move" and {"a":1},
// 42["move"] loses its bracket and becomes 42["move",{"a":1}]. The caller must supply valid,
// non-empty JSON.
bool Client::emitEventJson(const QString& event, const QByteArray& argumentJson) {
  if (!connected_) return false;
  QByteArray frame = eventFrame(event, {});  // 42["event"]
  frame.chop(1);
  frame += ',' + argumentJson + ']';
  return sendFrame(frame);
}

// Returns the id used to match the answer, or -1 if nothing was sent, in which case the callback
// is not stored. An id is used up even when sending fails.
qint64 Client::emitWithAck(const QString& event, const QJsonArray& args, AckCallback callback) {
  if (!connected_) return -1;
  const qint64 id = nextAckId_++;
  if (!sendFrame(eventFrame(event, args, id))) return -1;
  acks_.insert(id, std::move(callback));
  return id;
}

bool Client::sendAck(qint64 ackId, const QJsonArray& args) {
  if (!connected_ || ackId < 0) return false;
  return sendFrame(ackFrame(ackId, args));
}

}  // namespace socketio
