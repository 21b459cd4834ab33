/*
 * Carries SIP messages over one QWebSocket at a time and reports the state of the connection. open
 * moves from disconnected to connecting; the handshake then ends in connected or, after a timeout,
 * an error or a wrong subprotocol, in disconnected with a reason. The socket handlers compare
 * their socket with socket_, so a late signal of a given-up socket changes nothing. Failures call
 * dropSocket before setState, so a slot of stateChanged finds the old socket gone and may call
 * open again.
 */
#include "sip/sip_transport.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

namespace tesmo::sip {

QString toString(TransportState state) {
  switch (state) {
    case TransportState::connecting: return QStringLiteral("connecting");
    case TransportState::connected: return QStringLiteral("connected");
    case TransportState::disconnected: return QStringLiteral("disconnected");
  }
  return {};
}

WebSocketTransport::WebSocketTransport(WebSocketOptions options, QObject* parent)
    : SipTransport(parent), options_(std::move(options)) {
  connectTimer_ = new QTimer(this);
  connectTimer_->setSingleShot(true);
  connect(connectTimer_, &QTimer::timeout, this, [this] {
    if (state_ != TransportState::connecting) return;
    dropSocket();
    setState(TransportState::disconnected, QStringLiteral("connect timed out"));
  });
}

WebSocketTransport::~WebSocketTransport() { dropSocket(); }

QByteArray WebSocketTransport::viaTransport() const {
  // The scheme of the URL decides, in any letter case; everything other than wss counts as WS.
  return options_.url.scheme().compare(QLatin1String("wss"), Qt::CaseInsensitive) == 0 ? "WSS" : "WS";
}

void WebSocketTransport::open() {
  if (state_ != TransportState::disconnected) return;
  QString origin;
  QNetworkRequest request(options_.url);
  for (const auto& [name, value] : options_.extraHeaders) {
    // QWebSocket takes the origin in its constructor, so the value is held back here; with several
    // Origin entries the last one wins.
    if (name.compare("Origin", Qt::CaseInsensitive) == 0) origin = QString::fromUtf8(value);
    else if (name.compare("Host", Qt::CaseInsensitive) == 0) continue;  // written by Qt from the URL
    else request.setRawHeader(name, value);
  }
  // Set after the extra headers, so it replaces a User-Agent given among them.
  if (!options_.userAgent.isEmpty()) request.setRawHeader("User-Agent", options_.userAgent);

  auto* socket = new QWebSocket(origin, QWebSocketProtocol::VersionLatest, this);
  socket_ = socket;
  // Qt's own limit is about 2 GiB per message: a server could make us hold that much.
  socket->setMaxAllowedIncomingFrameSize(options_.maxMessageBytes);
  socket->setMaxAllowedIncomingMessageSize(options_.maxMessageBytes);
  // Acting here does not wait for disconnected, which makes the same check in case it comes first.
  connect(socket, &QWebSocket::aboutToClose, this, [this, socket] {
    if (socket == socket_ && socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
      // After the current frame is handled: Qt is still inside its own close.
      QTimer::singleShot(0, this, [this, socket = QPointer<QWebSocket>(socket)] {
        if (socket && socket == socket_) dropOversized(socket);
      });
    }
  });
  connect(socket, &QWebSocket::connected, this, [this, socket] {
    if (socket != socket_) return;
    connectTimer_->stop();
    // A server can complete the upgrade without choosing a subprotocol, and the string is then
    // empty.
    if (socket->subprotocol() != QLatin1String("sip")) {
      dropSocket();
      setState(TransportState::disconnected, QStringLiteral("server did not accept the sip subprotocol"));
      return;
    }
    setState(TransportState::connected, {});
  });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] {
    if (socket != socket_) return;
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
      dropOversized(socket);
      return;
    }
    // The close reason given by the server is preferred; the error text of the socket fills in
    // when there is none.
    const QString reason = socket->closeReason().isEmpty() ? socket->errorString() : socket->closeReason();
    dropSocket();
    setState(TransportState::disconnected, reason);
  });
  connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
    if (socket != socket_) return;
    const QString reason = socket->errorString();
    // An error that leaves the socket in another state is not reported here; the disconnected
    // handler or the connect timer ends the connection then.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
      dropSocket();
      setState(TransportState::disconnected, reason);
    }
  });
  connect(socket, &QWebSocket::textMessageReceived, this,
          [this, socket](const QString& text) {
            if (socket == socket_) Q_EMIT messageReceived(text.toUtf8());
          });
  connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& data) {
    if (socket == socket_) Q_EMIT messageReceived(data);
  });

  QWebSocketHandshakeOptions handshake;
  handshake.setSubprotocols({QStringLiteral("sip")});
  // State and timer are set before the socket opens. A failure raised inside open must find the
  // state connecting, or setState would see disconnected as unchanged and report nothing.
  setState(TransportState::connecting, {});
  connectTimer_->start(options_.connectTimeoutMs);
  socket->open(request, handshake);
}

void WebSocketTransport::dropOversized(QWebSocket* socket) {
  qDebug().noquote() << QStringLiteral("SipTransport: the server sent a message larger than %1 bytes (%2); connection dropped")
                            .arg(options_.maxMessageBytes)
                            .arg(socket->closeReason());
  dropSocket();
  setState(TransportState::disconnected, QStringLiteral("message from the server too large"));
}

// Clears socket_ and cuts the signals before abort, since abort can make the socket emit
// disconnected and the loss would be handled twice. Deletion is deferred because callers may be
// inside a signal of this very socket. state_ is left alone: callers that report follow up with
// setState.
void WebSocketTransport::dropSocket() {
  connectTimer_->stop();
  if (!socket_) return;
  QWebSocket* socket = socket_;
  socket_ = nullptr;
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void WebSocketTransport::close() {
  connectTimer_->stop();
  if (socket_) {
    QWebSocket* socket = socket_;
    // With socket_ cleared, the destructor's dropSocket leaves the closing socket alone.
    socket_ = nullptr;
    socket->disconnect(this);
    socket->setParent(nullptr);  // outlives this transport until its close is done
    // A polite close lets queued frames (an un-REGISTER) go out first.
    if (socket->state() == QAbstractSocket::ConnectedState) {
      connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
      socket->close();
      // Limits the wait for the peer to 2 s. The socket is the context object, so the timer does
      // nothing once the socket has been deleted.
      QTimer::singleShot(2000, socket, [socket] { socket->abort(); socket->deleteLater(); });
    } else {
      socket->abort();
      socket->deleteLater();
    }
  }
  // Written directly and not through setState, so that no stateChanged is emitted.
  state_ = TransportState::disconnected;
}

bool WebSocketTransport::send(const QByteArray& message) {
  if (state_ != TransportState::connected || !socket_) return false;
  // SIP messages are UTF-8 text and go as text frames; a message that is not valid UTF-8
  // (a binary body) goes as a binary frame, which RFC 7118 allows, so no byte is altered.
  const QString text = QString::fromUtf8(message);
  // fromUtf8 turns an invalid byte into U+FFFD, so the text converted back differs from the
  // message and the binary branch is taken.
  const qint64 sent = text.toUtf8() == message ? socket_->sendTextMessage(text) : socket_->sendBinaryMessage(message);
  // A positive count means the bytes were handed to the socket, not that the server has them.
  return sent > 0;
}

void WebSocketTransport::setState(TransportState state, const QString& reason) {
  if (state_ == state) return;
  state_ = state;
  // Emitted last, because a slot may call open or close and change state_ again.
  Q_EMIT stateChanged(state, reason);
}

}  // namespace tesmo::sip
