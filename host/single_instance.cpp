/*
 * Holds both ends of a short exchange over a local socket. The later launch sends a length and a
 * JSON array of its arguments, then waits for one byte; the running instance gathers the bytes
 * until the message is complete, sends that byte and emits the arguments. Both ends take the
 * socket's name from serverName() and check the owner of its file first. A program calls
 * handOver() before listen(), and again if listen() fails because another instance got there
 * first.
 */
#include "host/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>
#include <unistd.h>

#include "platform/log.h"

namespace host {
namespace {

const platform::Logger log(QStringLiteral("host"));
constexpr char kAck = 'k';

// The length counts the bytes of the JSON, not its own four: for the one argument tel:1 the JSON
// is ["tel:1"], 9 bytes, so 00 00 00 09 goes ahead and 13 bytes are sent.
QByteArray frame(const QStringList& arguments) {
  const QByteArray json = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(json.size()), out.data());
  return out + json;
}

// The socket file behind a server name.
QString socketPath(const QString& name) {
  return QDir::isAbsolutePath(name) ? name : QDir(QDir::tempPath()).filePath(name);
}

// A socket that another user placed under our name is never spoken to: links can carry
// sign-in tokens.
bool isSomeoneElses(const QString& name) {
  const QFileInfo info(socketPath(name));
  // A missing file is nobody's, so a first launch can go on to listen.
  return info.exists() && info.ownerId() != ::getuid();
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  // Takes effect when the server starts to listen, so it is set before that.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

QString SingleInstance::serverName() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QFileInfo dir(runtime);
  if (!runtime.isEmpty() && dir.isAbsolute() && dir.isDir() && dir.isWritable() && dir.ownerId() == ::getuid()) {
    return QDir(runtime).filePath(QStringLiteral("tesmo-desktop.sock"));
  }
  return QStringLiteral("tesmo-desktop-%1").arg(::getuid());
}

// Blocks without an event loop. Each of the three waits has the full timeout, so the default of
// 3000 ms can add up to 9 seconds.
bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs) {
  const QString name = serverName();
  if (isSomeoneElses(name)) {
    log(QStringLiteral("the instance socket %1 belongs to another user; not handing over").arg(socketPath(name)));
    return false;
  }
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeoutMs)) return false;
  const QByteArray message = frame(arguments);
  // The limit applies to the JSON alone, as on the receiving end; the 4 is the length in front.
  if (message.size() > kMaxMessageBytes + 4) {
    log(QStringLiteral("arguments too long to hand over"));
    return false;
  }
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.read(1) == QByteArray(1, kAck);
}

bool SingleInstance::listen() {
  const QString name = serverName();
  if (isSomeoneElses(name)) return false;
  if (server_.listen(name)) return true;
  // A socket left behind by an instance that ended without cleaning up: nobody answers it.
  QLocalSocket probe;
  probe.connectToServer(name);
  // An answer means a live instance, whose socket file must stay: removing it would cut that
  // instance off from later launches.
  if (probe.waitForConnected(500)) return false;
  QLocalServer::removeServer(name);
  return server_.listen(name);
}

void SingleInstance::onConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    QPointer<QLocalSocket> guard(socket);
    // A message can arrive in pieces, so the bytes are kept between signals for as long as the
    // connection lives.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that sends nothing useful is dropped after a while.
    QTimer::singleShot(5000, socket, [guard] {
      if (guard) guard->abort();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      if (buffer->size() < 4) return;
      const quint32 size = qFromBigEndian<quint32>(buffer->constData());
      // Checked before the rest is awaited; it also keeps 4 + size below from overflowing.
      if (size > kMaxMessageBytes) {
        log(QStringLiteral("dropped an oversized message from a second launch"));
        socket->abort();
        return;
      }
      if (buffer->size() < static_cast<qsizetype>(4 + size)) return;
      const QJsonDocument doc = QJsonDocument::fromJson(buffer->mid(4, size));
      buffer->clear();
      if (!doc.isArray()) {
        socket->abort();
        return;
      }
      QStringList arguments;
      for (const QJsonValue& value : doc.array()) {
        if (value.isString()) arguments.append(value.toString());
      }
      // The answer goes out before the signal, so the later launch can end without waiting for
      // what the receivers do.
      socket->write(QByteArray(1, kAck));
      socket->flush();
      Q_EMIT argumentsReceived(arguments);
    });
  }
}

}  // namespace host
