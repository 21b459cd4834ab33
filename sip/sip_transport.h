#pragma once
// The connection that carries SIP messages. WebSocketTransport is SIP over (secure)
// WebSocket (RFC 7118): subprotocol "sip", one message per text frame, TLS verified with
// the default configuration. The interface lets tests put an in-memory peer in its place.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

class QWebSocket;
class QTimer;

namespace tesmo::sip {

enum class TransportState { connecting, connected, disconnected };
QString toString(TransportState state);

class SipTransport : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~SipTransport() override = default;

  virtual void open() = 0;
  // Closes without reporting (the owner knows).
  virtual void close() = 0;
  virtual bool send(const QByteArray& message) = 0;
  virtual TransportState state() const = 0;
  // The Via transport token: "WSS" or "WS".
  virtual QByteArray viaTransport() const = 0;

 Q_SIGNALS:
  void stateChanged(tesmo::sip::TransportState state, const QString& reason);
  void messageReceived(const QByteArray& message);
};

// The largest SIP message taken from the server: SIP servers keep whole messages in buffers of
// 64 KiB (Kamailio's BUF_SIZE is 65535), so nothing larger is a message of theirs.
inline constexpr quint64 kMaxSipMessageBytes = 64 * 1024;

struct WebSocketOptions {
  QUrl url;
  // Extra handshake headers. "Origin" is sent as the handshake's Origin; "Host" is the one
  // Qt writes from the URL (host:port), so a Host entry must agree with the URL.
  QList<QPair<QByteArray, QByteArray>> extraHeaders;
  QByteArray userAgent;  // HTTP User-Agent of the handshake
  int connectTimeoutMs = 10000;
  // A frame or message from the server above this size drops the connection.
  quint64 maxMessageBytes = kMaxSipMessageBytes;
};

class WebSocketTransport : public SipTransport {
  Q_OBJECT
 public:
  explicit WebSocketTransport(WebSocketOptions options, QObject* parent = nullptr);
  ~WebSocketTransport() override;

  void open() override;
  void close() override;
  bool send(const QByteArray& message) override;
  TransportState state() const override { return state_; }
  QByteArray viaTransport() const override;

 private:
  void setState(TransportState state, const QString& reason);
  void dropSocket();
  void dropOversized(QWebSocket* socket);

  WebSocketOptions options_;
  QPointer<QWebSocket> socket_;
  TransportState state_ = TransportState::disconnected;
  QTimer* connectTimer_ = nullptr;
};

}  // namespace tesmo::sip
