#pragma once
// A Socket.IO v5 client over Engine.IO v4, WebSocket transport only, on the default
// namespace. It behaves like the reference JavaScript client where this program relies on
// it: the auth map in the CONNECT packet, events and acknowledgements with ids, the
// server's ping interval and time-out, disconnect reasons, and automatic reconnection with
// exponential back-off and jitter. Emits are never buffered: while not connected they are
// refused (the caller decides what to do).
//
// Reconnection follows the reference client: after a lost transport, a ping time-out or a
// failed attempt the client tries again after the back-off delay; after the server refused
// the CONNECT (CONNECT_ERROR), sent a DISCONNECT, or after close(), it stays closed until
// open() is called again. So it does after a message larger than its limit: the server would
// send the same again at once, and the owner decides when (and how rarely) to try again.
#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <utility>

#include "socketio/packet.h"
#include "socketio/scheduler.h"

class QWebSocket;

namespace socketio {

// The reconnection delay: delay * 2^attempt, randomised by +-factor, capped at the maximum.
class Backoff {
 public:
  Backoff(int minMs, int maxMs, double jitter) : min_(minMs), max_(maxMs), jitter_(jitter) {}
  // The next delay; random is a number in [0, 1).
  int next(double random);
  void reset() { attempts_ = 0; }
  int attempts() const { return attempts_; }

 private:
  int min_;
  int max_;
  double jitter_;
  int attempts_ = 0;
};

// The largest message taken from the server: an event can carry a team-chat file of up to
// 20 MiB as Base64 (27,962,028 bytes of text) with its JSON around it. A larger frame or
// message drops the connection (Qt's own limit is about 2 GiB). The tenant's Socket.IO server
// takes messages of the same size from the client (maxHttpBufferSize of the simulator's
// server, tools/tenant-sim/socket.js).
inline constexpr quint64 kMaxMessageBytes = 32 * 1024 * 1024;

struct Options {
  QString path = QStringLiteral("/socket.io");
  bool reconnection = true;
  int reconnectionAttempts = -1;  // -1: without limit
  int reconnectionDelayMs = 1000;
  int reconnectionDelayMaxMs = 5000;
  double randomizationFactor = 0.5;
  int timeoutMs = 20000;  // from the start of an attempt to the Engine.IO handshake
  quint64 maxMessageBytes = kMaxMessageBytes;
  // Sent with the WebSocket upgrade request, names exactly as given (e.g. lower-case "cookie").
  QList<std::pair<QByteArray, QByteArray>> extraHeaders;
  OrderedMap auth;
  Scheduler* scheduler = nullptr;   // nullptr: Qt timers
  std::function<double()> random;   // [0, 1); default: the global generator
};

class Client : public QObject {
  Q_OBJECT
 public:
  using AckCallback = std::function<void(const QJsonArray& args)>;

  // url: "https://host:port" (or http/ws/wss); the path comes from the options.
  Client(QUrl url, Options options, QObject* parent = nullptr);
  ~Client() override;

  // Starts connecting (no-op while connecting, connected or waiting to reconnect).
  void open();
  // Disconnects (sending DISCONNECT when connected) and stops reconnecting.
  void close();

  bool isConnected() const { return connected_; }
  bool isActive() const;
  // The namespace session id given by the server, empty while not connected.
  QString id() const { return sid_; }
  QUrl url() const { return url_; }
  const Options& options() const { return options_; }

  // The auth map of the next CONNECT packet (the current connection is not touched).
  void setAuth(OrderedMap auth) { options_.auth = std::move(auth); }
  const OrderedMap& auth() const { return options_.auth; }

  // Sends an event; false (nothing sent) while not connected.
  bool emitEvent(const QString& event, const QJsonArray& args = {});
  // Sends an event whose one argument is given as JSON text, so that an object's members reach
  // the server in the order they were written; false (nothing sent) while not connected.
  bool emitEventJson(const QString& event, const QByteArray& argumentJson);
  // Sends an event that asks for an acknowledgement; the callback gets the ack's arguments.
  // Returns the ack id, or -1 when not connected. A pending callback is dropped on close.
  qint64 emitWithAck(const QString& event, const QJsonArray& args, AckCallback callback);
  // Forgets a pending acknowledgement callback.
  void cancelAck(qint64 ackId) { acks_.remove(ackId); }
  // Answers a server event that asked for an acknowledgement.
  bool sendAck(qint64 ackId, const QJsonArray& args = {});

  // Engine.IO URL of the WebSocket transport for a base URL and path.
  static QUrl engineUrl(const QUrl& base, const QString& path);

 Q_SIGNALS:
  void connected();
  // "io server disconnect", "io client disconnect", "ping timeout", "transport close", "transport error"
  void disconnected(const QString& reason);
  // A failed attempt (transport error, time-out) or the server's CONNECT_ERROR (message, data).
  void connectError(const QString& message, const QJsonValue& data);
  // An inbound event; ackId >= 0 when the server asks for an acknowledgement. Its arguments
  // are read only while something listens to this signal.
  void eventReceived(const QString& name, const QJsonArray& args, qint64 ackId);
  // The same event, its arguments not read yet (after eventReceived when both are listened
  // to): the receiver reads what it needs and drops the event when they are malformed.
  void inboundEvent(const socketio::InboundEvent& event);
  void reconnectScheduled(int attempt, int delayMs);
  // The server sent a message larger than maxMessageBytes: the connection is dropped and the
  // client stays closed (before disconnected or connectError).
  void messageTooLarge();

 private:
  enum class State { closed, opening, open, connected };

  void startAttempt();
  void onText(const QString& text);
  void onSocketPacket(const QString& frame, qsizetype from);
  void onEvent(const InboundEvent& event);
  void onTransportGone(const QString& reason);
  void onOversized(quint64 gen, const QString& qtReason);
  void onAttemptFailed(const QString& reason);
  void closeTransport(bool graceful = false);
  void scheduleReconnect();
  void resetPingTimer();
  bool sendFrame(const QByteArray& frame);

  QUrl url_;
  Options options_;
  Backoff backoff_;
  QPointer<QWebSocket> ws_;
  quint64 transportGen_ = 0;
  State state_ = State::closed;
  bool connected_ = false;
  bool skipReconnect_ = false;
  bool reconnecting_ = false;
  QString sid_;
  QString lastTransportError_;
  int pingIntervalMs_ = 25000;
  int pingTimeoutMs_ = 20000;
  qint64 nextAckId_ = 0;
  QHash<qint64, AckCallback> acks_;
  OneShotTimer connectTimer_;
  OneShotTimer pingTimer_;
  OneShotTimer reconnectTimer_;
};

}  // namespace socketio
