/*
 * Runs the simulator's hook scripts and signals the server's process group, finding both through
 * environment variables read on each call. Log checks go by byte offset: take logSize() before the
 * action and pass it to waitForLog(), so that earlier lines cannot match.
 */
#include "tests/support/kamailio_control.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "tests/support/test_env.h"

namespace testenv::kamailio {
namespace {

QString stateDir() { return qEnvironmentVariable("TESMO_SIM_STATE"); }
QString simDir() { return qEnvironmentVariable("TESMO_SIM_DIR"); }

// A script still running after 30 s counts as failed, and the QProcess destructor then kills its
// bash.
bool runScript(const QString& script) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TESMO_SIM_HOST"), simHost());
  env.insert(QStringLiteral("TESMO_SIM_STATE"), stateDir());
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(QStringLiteral("bash"), {simDir() + QLatin1Char('/') + script});
  return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool signalGroup(const char* signal) {
  QFile pidFile(stateDir() + QStringLiteral("/kamailio/kamailio.mainpid"));
  if (!pidFile.open(QIODevice::ReadOnly)) return false;
  const QString pid = QString::fromUtf8(pidFile.readAll()).trimmed();
  if (pid.isEmpty()) return false;
  // The minus addresses the whole group: pid 4321 gives "kill -STOP -- -4321", where "--" keeps
  // -4321 from being read as an option.
  return QProcess::execute(QStringLiteral("kill"), {QString::fromLatin1(signal), QStringLiteral("--"), QLatin1Char('-') + pid}) == 0;
}

}  // namespace

bool stop() { return runScript(QStringLiteral("stop.d/kamailio.sh")); }
bool start() { return runScript(QStringLiteral("start.d/kamailio.sh")); }
bool pause() { return signalGroup("-STOP"); }
bool resume() { return signalGroup("-CONT"); }

QString logPath() { return stateDir() + QStringLiteral("/kamailio/kamailio.log"); }

// A missing log counts as 0, so a later logSince() reads the new file from its start.
qint64 logSize() {
  QFile file(logPath());
  return file.exists() ? file.size() : 0;
}

QString logSince(qint64 offset) {
  QFile file(logPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  if (file.size() < offset) offset = 0;  // the server was restarted with a new log
  file.seek(offset);
  return QString::fromUtf8(file.readAll());
}

bool waitForLog(qint64 offset, const QString& text, std::chrono::milliseconds timeout) {
  // Each check rereads the tail, so a line caught half written can still match later.
  return waitUntil([&] { return logSince(offset).contains(text); }, timeout);
}

}  // namespace testenv::kamailio
