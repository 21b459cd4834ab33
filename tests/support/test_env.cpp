/*
 * Gives tests their surroundings: where the simulator is, fresh preference and credential stores,
 * waiting on the event loop, log capture and requests to the simulator's control interface. The
 * simulator's host and files come from environment variables read at each call, so
 * setSimEnvironmentDefaults() has to run before anything that relies on the defaults. Control
 * calls of Sim build their JSON, go through the blocking simRequest() and turn its answer back
 * into JSON. Stores and captured log lines are process-wide state, which each resetStores() or new
 * LogCapture starts afresh.
 */
#include "tests/support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <qcoro/qcoronetworkreply.h>
#include <unistd.h>
#include <utility>

#include "platform/preferences.h"
#include "platform/tls.h"

namespace testenv {
namespace {

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
QStringList& capturedLines() {
  static QStringList lines;
  return lines;
}
int& captureDepth() {
  static int depth = 0;
  return depth;
}

}  // namespace

QString simHost() { return qEnvironmentVariable("TESMO_SIM_HOST", QStringLiteral("127.0.0.1")); }
QString simCaFile() { return qEnvironmentVariable("TESMO_SIM_STATE") + QStringLiteral("/certs/ca.pem"); }
QString sourceDir() { return QStringLiteral(TESMO_TEST_SOURCE_DIR); }
QString binaryDir() { return QStringLiteral(TESMO_TEST_BINARY_DIR); }

void startPeerProcess(QProcess& process, const QString& program, const QStringList& arguments) {
  // Dropping the capability from the bounding set needs root, as the real-time priority did.
  static const QString setpriv = ::geteuid() == 0 ? QStandardPaths::findExecutable(QStringLiteral("setpriv")) : QString();
  if (setpriv.isEmpty()) {
    process.start(program, arguments);
    return;
  }
  // Gives for example setpriv --bounding-set -sys_nice node script.js; setpriv then replaces
  // itself with the program, so the QProcess still controls the peer directly.
  process.start(setpriv, QStringList{QStringLiteral("--bounding-set"), QStringLiteral("-sys_nice"), program} + arguments);
}

void setSimEnvironmentDefaults() {
  auto setDefault = [](const char* name, const QByteArray& value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
  };
  setDefault("TESMO_SIM_HOST", TESMO_TEST_SIM_HOST);
  setDefault("TESMO_SIM_STATE", TESMO_TEST_SIM_STATE);
  // Comes last because simCaFile() builds its path from TESMO_SIM_STATE.
  setDefault(platform::kExtraCaEnv, simCaFile().toLocal8Bit());
}

namespace {
std::shared_ptr<platform::MemoryCredentialStore>& currentStore() {
  static std::shared_ptr<platform::MemoryCredentialStore> store;
  return store;
}
}  // namespace

std::shared_ptr<platform::MemoryCredentialStore> credentials() {
  if (!currentStore()) resetStores();
  return currentStore();
}

void resetStores() {
  // Static, so the folder lasts to the end of the process, and the counter gives each reset a file
  // name not used before.
  static QTemporaryDir dir;
  static int counter = 0;
  platform::Preferences::useFile(dir.filePath(QStringLiteral("prefs-%1.json").arg(++counter)));
  // Code that still holds the earlier store keeps it alive but sees nothing written to the new
  // one.
  currentStore() = std::make_shared<platform::MemoryCredentialStore>();
  platform::CredentialStore::setInstance(currentStore());
}

namespace {
// Waits last this many times longer where everything runs slower (the sanitizer build sets
// TESMO_TEST_WAIT_SCALE); 1 by default.
double waitScale() {
  static const double scale = [] {
    bool ok = false;
    const double value = qEnvironmentVariable("TESMO_TEST_WAIT_SCALE").toDouble(&ok);
    // A value of 3 makes a 5 s limit 15 s; text that is no number, 0.5 or 50 leaves the limits as
    // they are.
    return ok && value >= 1.0 && value <= 20.0 ? value : 1.0;
  }();
  return scale;
}
}  // namespace

// The condition is tested before the first events are handled, after each round and once more past
// the limit, so a change made in the last round still counts. The limit is checked between rounds,
// so a slow handler can overrun it.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  const qint64 limit = qint64(double(timeout.count()) * waitScale());
  while (!pred()) {
    if (timer.elapsed() > limit) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

LogCapture::LogCapture() {
  std::lock_guard lock(logMutex());
  // The lines are shared, so a capture started inside another one also empties what the outer one
  // has gathered.
  capturedLines().clear();
  ++captureDepth();
  previous_ = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() {
  std::lock_guard lock(logMutex());
  --captureDepth();
  // Captures have to end in reverse order of their start, or the last one to go puts the capture
  // handler back in.
  qInstallMessageHandler(previous_);
}

// Holds a mutex that cannot be locked twice by one thread, so nothing in here may log through Qt.
void LogCapture::handler(QtMsgType, const QMessageLogContext&, const QString& message) {
  std::lock_guard lock(logMutex());
  capturedLines().append(message);
  fprintf(stderr, "%s\n", qPrintable(message));
}

QStringList LogCapture::lines() const {
  std::lock_guard lock(logMutex());
  return capturedLines();
}

bool LogCapture::contains(const QString& text) const {
  for (const QString& line : lines()) {
    if (line.contains(text)) return true;
  }
  return false;
}

QStringList LogCapture::linesContainingAny(const QStringList& needles) const {
  QStringList hits;
  for (const QString& line : lines()) {
    for (const QString& needle : needles) {
      // An empty needle is contained in every line and would match them all; the break lists a
      // line once however many needles it holds.
      if (!needle.isEmpty() && line.contains(needle)) {
        hits << line;
        break;
      }
    }
  }
  return hits;
}

namespace {

// The control client's manager. Qt runs its connections on a network thread of its own, which
// holds the simulator's keep-alive TLS connection: the manager goes while the application object
// still exists (as one of its clean-ups), so that thread ends then. Left running, it woke up when
// the simulator closed the idle connection (5 s after the last request) and ran TLS code while
// the exiting process tore OpenSSL down.
QNetworkAccessManager& controlClient() {
  static QNetworkAccessManager* nam = nullptr;
  if (!nam) {
    nam = new QNetworkAccessManager();
    qAddPostRoutine([] { delete std::exchange(nam, nullptr); });
  }
  return *nam;
}

QByteArray simRequest(const QByteArray& method, const QString& path, const QByteArray& body) {
  QNetworkAccessManager* nam = &controlClient();
  QNetworkRequest request(QUrl(QStringLiteral("https://%1:8443%2").arg(simHost(), path)));
  request.setRawHeader("Content-Type", "application/json");
  QNetworkReply* reply = nam->sendCustomRequest(request, method, body);
  // Runs an event loop until the reply is finished, so other events and slots of the program can
  // run meanwhile.
  QCoro::waitFor(qCoro(reply).waitForFinished());
  const QByteArray answer = reply->readAll();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  reply->deleteLater();
  // No answer at all gives status 0 and ends the process as well. The reply is still there for the
  // message, as deleteLater() waits for the event loop.
  if (status != 200) {
    qFatal("tenant simulator control %s %s failed: %d %s", method.constData(), qPrintable(path), status,
           qPrintable(reply->errorString()));
  }
  return answer;
}

}  // namespace

QJsonObject Sim::call(const QByteArray& method, const QString& path, const QJsonObject& body) {
  return QJsonDocument::fromJson(simRequest(method, path, QJsonDocument(body).toJson())).object();
}

QJsonArray Sim::callList(const QByteArray& method, const QString& path) {
  return QJsonDocument::fromJson(simRequest(method, path, {})).array();
}

void Sim::reset() { call("POST", QStringLiteral("/__sim/reset")); }
QJsonArray Sim::requests() { return callList("GET", QStringLiteral("/__sim/requests")); }

QJsonArray Sim::requestsTo(const QString& path, const QString& method) {
  QJsonArray out;
  for (const QJsonValue& v : requests()) {
    const QJsonObject r = v.toObject();
    if (r.value(QStringLiteral("path")).toString() != path) continue;
    if (!method.isEmpty() && r.value(QStringLiteral("method")).toString() != method) continue;
    out.append(r);
  }
  return out;
}

void Sim::clearRequests() { call("DELETE", QStringLiteral("/__sim/requests")); }

void Sim::failNext(int count, const QString& path, int status) {
  QJsonObject body{{QStringLiteral("count"), count}, {QStringLiteral("status"), status}};
  if (!path.isEmpty()) body.insert(QStringLiteral("path"), path);
  call("POST", QStringLiteral("/__sim/fail-next"), body);
}

void Sim::answer(const QJsonObject& scripted) { call("POST", QStringLiteral("/__sim/answer"), scripted); }
void Sim::expireSessions() { call("POST", QStringLiteral("/__sim/expire-sessions")); }

// Header names compare without regard to case and the first match wins. An empty result means
// missing or empty; hasHeader() tells the two apart.
QString Sim::header(const QJsonObject& request, const QString& name) {
  for (const QJsonValue& h : request.value(QStringLiteral("headers")).toArray()) {
    const QJsonArray pair = h.toArray();
    if (pair.at(0).toString().compare(name, Qt::CaseInsensitive) == 0) return pair.at(1).toString();
  }
  return {};
}

bool Sim::hasHeader(const QJsonObject& request, const QString& name) {
  for (const QJsonValue& h : request.value(QStringLiteral("headers")).toArray()) {
    if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QStringList Sim::fields(const QJsonObject& request) {
  QStringList out;
  for (const QJsonValue& v : request.value(QStringLiteral("fields")).toArray()) out << v.toString();
  return out;
}

}  // namespace testenv
