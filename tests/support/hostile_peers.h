#pragma once
// Peers that misbehave on purpose, and the measure of what they cost us.
//
// HostileWebSocketServer speaks just enough WebSocket (RFC 6455) over plain TCP on loopback to
// accept the upgrade (echoing a requested subprotocol such as "sip") and then lets the test
// send what no well-behaved server would: a frame whose header announces gigabytes, or a text
// message that never ends. The filler is made as it is sent, with the socket's write buffer
// kept small, so the server itself holds almost nothing of what it sends.
//
// PeakRss measures the growth of this process's peak resident memory from its creation on
// (Linux: VmHWM, reset through /proc/self/clear_refs).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include <QTcpServer>
#include <QTcpSocket>

namespace testenv {

// Sanitizer builds keep freed memory in quarantine for a while: bounds on peak memory allow
// for it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

class HostileWebSocketServer : public QObject {
  Q_OBJECT
 public:
  explicit HostileWebSocketServer(QObject* parent = nullptr);
  ~HostileWebSocketServer() override;

  // "ws://127.0.0.1:<port>" + path.
  QString url(const QString& path = QStringLiteral("/")) const;
  bool hasClient() const { return client_ != nullptr && upgraded_; }
  // The client closed or dropped the TCP connection.
  bool clientGone() const { return clientGone_; }
  // Text messages the client sent (unmasked).
  const QStringList& received() const { return received_; }
  qint64 bytesSent() const { return sent_; }

  // Called once the upgrade has been answered.
  std::function<void()> onUpgraded;
  // Called with each text message from the client.
  std::function<void(const QString&)> onText;

  // One whole text message in one frame.
  void sendText(const QByteArray& text);
  // One whole binary message in one frame.
  void sendBinary(const QByteArray& bytes);
  // A text message of `total` bytes of filler in frames of frameBytes that never sets FIN
  // (the message never ends); stops when the client goes or total is reached.
  void streamEndlessMessage(qint64 total, qint64 frameBytes = 64 * 1024);
  // One frame whose header announces `announced` bytes; up to `total` bytes of its payload
  // follow (fewer when the client goes first).
  void streamHugeFrame(qint64 announced, qint64 total);

 private:
  void onConnection();
  void onReadable();
  void pump();
  void writeFrame(quint8 opcode, bool fin, const QByteArray& payload);
  static QByteArray frameHeader(quint8 opcode, bool fin, quint64 length);

  QTcpServer* server_;
  QPointer<QTcpSocket> client_;
  QByteArray inbox_;
  bool upgraded_ = false;
  bool clientGone_ = false;
  QStringList received_;
  QByteArray fragment_;
  qint64 sent_ = 0;
  // What pump() still has to send: raw payload bytes (headers written when it starts).
  qint64 pending_ = 0;
  qint64 frameBytes_ = 0;
  bool endless_ = false;
};

class PeakRss {
 public:
  // Resets the peak to the current resident size and remembers it.
  PeakRss();
  // Growth of the peak since construction, in bytes.
  qint64 growth() const;
  // The reset took: the peak started at the resident size of the moment.
  bool resetWorked() const { return resetWorked_; }
  static qint64 currentKb(const char* field);

 private:
  qint64 startKb_ = 0;
  bool resetWorked_ = false;
};

}  // namespace testenv
