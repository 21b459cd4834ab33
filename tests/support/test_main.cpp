// main() of every test program: environment defaults, the application object, trust in the
// tenant simulator's CA, private preferences, a private configuration folder and an in-memory
// credential store.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <gtest/gtest.h>

#include "platform/tls.h"
#include "tests/support/test_env.h"

namespace {

// The names of the threads of the process other than the main one.
QStringList otherThreads() {
  const QDir tasks(QStringLiteral("/proc/self/task"));
  const QString self = QString::number(qint64(getpid()));
  QStringList names;
  for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
    if (id != self && comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll().trimmed());
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  // A configuration folder of this process alone: what Qt keeps between runs (a file dialog's
  // last folder and history in QtProject.conf) never reaches another test, nor the user's own.
  QByteArray configTemplate = QDir::tempPath().toLocal8Bit() + "/tesmo-test-config.XXXXXX";
  const char* const privateConfig = mkdtemp(configTemplate.data());
  if (privateConfig) qputenv("XDG_CONFIG_HOME", privateConfig);
  // Tests against the simulator run side by side on several simulators (tests/CMakeLists.txt),
  // one test per simulator at a time: the files the program keeps in its data folder (key
  // bindings, meeting backgrounds, ringtones) are shared only by the tests of one simulator, as
  // they were when those tests ran one after another.
  const QByteArray simSlot = qgetenv("TESMO_SIM_SLOT");
  if (!simSlot.isEmpty()) {
    const QByteArray dataHome = qEnvironmentVariableIsEmpty("XDG_DATA_HOME")
                                    ? QDir::homePath().toLocal8Bit() + "/.local/share"
                                    : qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome + "/tesmo-sim-slot-" + simSlot);
  }
  auto setDefault = [](const char* name, const char* value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
  };
  setDefault("QT_QPA_PLATFORM", "offscreen");
  testenv::setSimEnvironmentDefaults();
  setDefault("TESMO_SIM_DIR", TESMO_TEST_SIM_DIR);
  setDefault("QT_LOGGING_RULES", "qt.qpa.*=false");

  int rc = 0;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TESMO_APP_VERSION));
    if (QFile::exists(qEnvironmentVariable(platform::kExtraCaEnv))) platform::applyExtraCaFromEnvironment();
    testenv::resetStores();
    ::testing::InitGoogleTest(&argc, argv);
    rc = RUN_ALL_TESTS();
    // What the last test left queued runs now, as a later test's event loop would have run it
    // (no event loop runs after the last test): a request a freed meeting client aborted
    // resumes its coroutine by a queued call, and only then lets go of the client's transport
    // and its network manager; objects left to be deleted go too. Each round may queue more.
    for (int round = 0; round < 5; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Qt's network threads end with their managers, before the application object is gone: one
  // still running at exit runs TLS code while the process tears OpenSSL down (a keep-alive
  // connection closed by the server is enough), which corrupts the heap now and then. A thread
  // whose manager went is given a moment to finish ending (Qt does not join it); one of a
  // manager that was never freed stays.
  QStringList network;
  for (int wait = 0; wait < 200; ++wait) {
    network = otherThreads().filter(QStringLiteral("QNetworkAccess"));
    if (network.isEmpty()) break;
    usleep(10000);
  }
  if (privateConfig) QDir(QString::fromLocal8Bit(privateConfig)).removeRecursively();
  if (!network.isEmpty()) {
    fprintf(stderr, "test program: %d network thread(s) of Qt outlived the application object (%s)\n",
            int(network.size()), qPrintable(network.join(QStringLiteral(", "))));
    return rc == 0 ? 1 : rc;
  }
  return rc;
}
