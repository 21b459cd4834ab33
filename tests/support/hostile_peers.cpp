/*
 * Provides a small WebSocket server on the loopback interface that can send messages without end
 * or frames of huge announced length, and a gauge for the peak memory of the process. The server
 * does the handshake and the framing itself on a plain TCP socket, for one client at a time. Large
 * streams are written by pump() in pieces, driven on by the socket's bytesWritten signal. The
 * gauge reads the process's own figures, so whatever the server buffers counts in them too.
 */
#include "tests/support/hostile_peers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace testenv {
namespace {

// pump() adds nothing while this much is unsent. The check comes before a write, so the buffer can
// exceed it by about one piece.
constexpr qint64 kWriteBufferBytes = 256 * 1024;

QByteArray filler(qint64 bytes) { return QByteArray(qsizetype(bytes), 'a'); }

}  // namespace

HostileWebSocketServer::HostileWebSocketServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
  // Port 0 lets the system choose a free port, which url() then reads back.
  server_->listen(QHostAddress::LocalHost, 0);
  connect(server_, &QTcpServer::newConnection, this, &HostileWebSocketServer::onConnection);
}

HostileWebSocketServer::~HostileWebSocketServer() {
  if (client_) client_->abort();
}

QString HostileWebSocketServer::url(const QString& path) const {
  return QStringLiteral("ws://127.0.0.1:%1%2").arg(server_->serverPort()).arg(path);
}

void HostileWebSocketServer::onConnection() {
  QTcpSocket* socket = server_->nextPendingConnection();
  if (!socket) return;
  if (client_) {  // one client at a time: a reconnect replaces the old one
    client_->abort();
    client_->deleteLater();
  }
  client_ = socket;
  // The state is reset after the old socket's abort(), which can emit disconnected while client_
  // still points to that socket and so set clientGone_.
  upgraded_ = false;
  clientGone_ = false;
  inbox_.clear();
  fragment_.clear();
  pending_ = 0;
  connect(socket, &QTcpSocket::readyRead, this, &HostileWebSocketServer::onReadable);
  connect(socket, &QTcpSocket::bytesWritten, this, &HostileWebSocketServer::pump);
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
    if (socket == client_) clientGone_ = true;
  });
}

void HostileWebSocketServer::onReadable() {
  if (!client_) return;
  inbox_ += client_->readAll();
  if (!upgraded_) {
    // The request may arrive in pieces, so nothing is parsed before its blank line. Bytes behind
    // it stay in inbox_ as the start of the frames.
    const qsizetype end = inbox_.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = inbox_.left(end);
    inbox_.remove(0, end + 4);
    static const QRegularExpression keyRe(QStringLiteral("(?im)^Sec-WebSocket-Key:\\s*(\\S+)"));
    // Takes the first protocol offered: "a, b" gives "a".
    static const QRegularExpression protocolRe(QStringLiteral("(?im)^Sec-WebSocket-Protocol:\\s*([^,\\r\\n]+)"));
    const QString text = QString::fromLatin1(head);
    const QByteArray key = keyRe.match(text).captured(1).toLatin1();
    const QString protocol = protocolRe.match(text).captured(1).trimmed();
    // The WebSocket standard fixes this text and the hash; a client refuses the connection when
    // the value does not fit its key.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    QByteArray answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " + accept + "\r\n";
    if (!protocol.isEmpty()) answer += "Sec-WebSocket-Protocol: " + protocol.toLatin1() + "\r\n";
    answer += "\r\n";
    client_->write(answer);
    upgraded_ = true;
    // Runs before frames that came along with the request are read, and may already send.
    if (onUpgraded) onUpgraded();
  }
  // Frames from the client: masked, small (control frames and short texts).
  for (;;) {
    // The returns for missing bytes leave inbox_ as it is, so the next read starts again at the
    // frame's first byte.
    if (inbox_.size() < 2) return;
    const auto* b = reinterpret_cast<const uchar*>(inbox_.constData());
    const bool fin = b[0] & 0x80;
    const int opcode = b[0] & 0x0f;
    quint64 length = b[1] & 0x7f;
    qsizetype pos = 2;
    // Lengths up to 125 stand in the second byte itself. 126 means that two more bytes hold the
    // length and 127 that eight do, high byte first: 300 comes as 126, 1, 44.
    if (length == 126) {
      if (inbox_.size() < 4) return;
      length = qFromBigEndian<quint16>(b + 2);
      pos = 4;
    } else if (length == 127) {
      if (inbox_.size() < 10) return;
      length = qFromBigEndian<quint64>(b + 2);
      pos = 10;
    }
    const bool masked = b[1] & 0x80;
    const qsizetype maskPos = pos;
    if (masked) pos += 4;
    if (quint64(inbox_.size() - pos) < length) return;
    QByteArray payload = inbox_.mid(pos, qsizetype(length));
    if (masked) {
      // The four mask bytes repeat over the payload, so byte 5 uses mask byte 1. They are read
      // from inbox_, which is why the frame is removed only afterwards.
      for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ inbox_[maskPos + (i % 4)]);
    }
    inbox_.remove(0, pos + qsizetype(length));
    if (opcode == 0x8) {  // close: answer it and end
      if (client_) {
        // The first two payload bytes are the close code, sent back as the answer. Anything the
        // client sent behind the close frame is not read.
        writeFrame(0x8, true, payload.left(2));
        client_->disconnectFromHost();
      }
      return;
    }
    if (opcode == 0x9) {  // ping
      writeFrame(0xA, true, payload);
      continue;
    }
    // Collects text frames and their continuations until the one with the end mark. A ping in
    // between leaves fragment_ alone; binary and pong frames are skipped.
    if (opcode == 0x1 || opcode == 0x0) {
      fragment_ += payload;
      if (fin) {
        const QString message = QString::fromUtf8(fragment_);
        fragment_.clear();
        received_ << message;
        if (onText) onText(message);
      }
    }
  }
}

// The mask bit stays clear, as the standard demands of a server. A length of 125 takes one byte,
// 126 takes three and 65536 takes nine.
QByteArray HostileWebSocketServer::frameHeader(quint8 opcode, bool fin, quint64 length) {
  QByteArray h;
  h += char((fin ? 0x80 : 0x00) | opcode);
  if (length < 126) {
    h += char(length);
  } else if (length <= 0xffff) {
    h += char(126);
    uchar l[2];
    qToBigEndian<quint16>(quint16(length), l);
    h += QByteArray(reinterpret_cast<const char*>(l), 2);
  } else {
    h += char(127);
    uchar l[8];
    qToBigEndian<quint64>(length, l);
    h += QByteArray(reinterpret_cast<const char*>(l), 8);
  }
  return h;
}

void HostileWebSocketServer::writeFrame(quint8 opcode, bool fin, const QByteArray& payload) {
  if (!client_) return;
  client_->write(frameHeader(opcode, fin, quint64(payload.size())) + payload);
  // Counts payload bytes only, without frame headers, and includes the answers to ping and close.
  sent_ += payload.size();
}

void HostileWebSocketServer::sendText(const QByteArray& text) { writeFrame(0x1, true, text); }

void HostileWebSocketServer::sendBinary(const QByteArray& bytes) { writeFrame(0x2, true, bytes); }

void HostileWebSocketServer::streamEndlessMessage(qint64 total, qint64 frameBytes) {
  endless_ = true;
  frameBytes_ = frameBytes;
  pending_ = total;
  // The first frame opens the text message; every later one continues it, none ends it.
  const qint64 first = std::min(frameBytes, total);
  writeFrame(0x1, false, filler(first));
  pending_ -= first;
  pump();
}

void HostileWebSocketServer::streamHugeFrame(qint64 announced, qint64 total) {
  endless_ = false;
  frameBytes_ = 64 * 1024;
  pending_ = total;
  // The header announces a length independent of what follows. When total is smaller than
  // announced, the client is left waiting for the rest of the frame.
  if (client_) client_->write(frameHeader(0x1, true, quint64(announced)));
  pump();
}

// Runs once when a stream starts and again whenever the socket has written something. Each piece
// is a continuation frame of its own for an endless message, but bare payload for a huge frame,
// whose header is already out.
void HostileWebSocketServer::pump() {
  while (pending_ > 0 && client_ && client_->state() == QAbstractSocket::ConnectedState &&
         client_->bytesToWrite() < kWriteBufferBytes) {
    const qint64 n = std::min(pending_, frameBytes_);
    pending_ -= n;
    if (endless_) {
      writeFrame(0x0, false, filler(n));
    } else {
      client_->write(filler(n));
      sent_ += n;
    }
  }
  // Without a connected client the rest of the stream is given up.
  if (!client_ || client_->state() != QAbstractSocket::ConnectedState) pending_ = 0;
}

PeakRss::PeakRss() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) clear.write("5");  // peak := current
  clear.close();
  startKb_ = currentKb("VmHWM:");
  // After a reset the peak lies close to the current use, here within 4 MiB. A peak of 300000 kB
  // against 120000 kB in use shows that the old peak is still there.
  resetWorked_ = startKb_ > 0 && startKb_ - currentKb("VmRSS:") < 4 * 1024;
}

// Compares peaks, so memory that was freed again in the meantime still counts. The figures are in
// kB, the result in bytes.
qint64 PeakRss::growth() const { return (currentKb("VmHWM:") - startKb_) * 1024; }

// From a line such as "VmHWM:   123456 kB" it takes 123456. An unreadable file or an absent field
// gives 0.
qint64 PeakRss::currentKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
  }
  return 0;
}

}  // namespace testenv
