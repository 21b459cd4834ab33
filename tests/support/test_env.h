#pragma once
// Shared helpers of the test programs.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <ostream>
#include <functional>
#include <memory>
#include <mutex>
#include <qcoro/qcorotask.h>

#include "platform/credential_store.h"

// Readable values in test failure messages.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }

namespace testenv {

// The loopback address and the CA of the tenant simulator.
QString simHost();
QString simCaFile();
QString sourceDir();
QString binaryDir();

// Starts a real peer's process (node with LiveKit's libwebrtc, or Chromium) without the right to
// real-time scheduling. Run as root, libwebrtc gives its encoder threads SCHED_FIFO: on a machine
// of two processors their encoding then takes nearly all of both, and the program under test, the
// simulator and the media server wait behind it for minutes. As every other thread, they share
// the processors here.
void startPeerProcess(QProcess& process, const QString& program, const QStringList& arguments);

// Environment defaults of a program against the simulator, to set before its QApplication:
// the simulator's address and state folder of this build, and its CA as the extra CA the
// program trusts.
void setSimEnvironmentDefaults();

// The in-memory credential store every test program starts with.
std::shared_ptr<platform::MemoryCredentialStore> credentials();
// A fresh preferences file and credential store (call in SetUp).
void resetStores();

// Runs a task to its end on a local event loop.
template <typename T>
T run(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}
inline void run(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

// Processes events until pred holds or the time runs out; returns pred().
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Captures every debug/warning line of the process while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  QStringList lines() const;
  bool contains(const QString& text) const;
  // Lines that contain any of the needles.
  QStringList linesContainingAny(const QStringList& needles) const;

 private:
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
  QtMessageHandler previous_ = nullptr;
};

// Control client of the tenant simulator (synchronous; runs a local event loop).
class Sim {
 public:
  static QJsonObject call(const QByteArray& method, const QString& path, const QJsonObject& body = {});
  static QJsonArray callList(const QByteArray& method, const QString& path);
  static void reset();
  static QJsonArray requests();
  // Recorded requests to one path (method optional).
  static QJsonArray requestsTo(const QString& path, const QString& method = {});
  static void clearRequests();
  static void failNext(int count, const QString& path = {}, int status = 401);
  static void answer(const QJsonObject& scripted);
  static void expireSessions();
  // A header of a recorded request (first match, case-insensitive); empty when absent.
  static QString header(const QJsonObject& request, const QString& name);
  static bool hasHeader(const QJsonObject& request, const QString& name);
  static QStringList fields(const QJsonObject& request);
};

}  // namespace testenv
