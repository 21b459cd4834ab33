/*
 * Runs a D-Bus daemon as a child process and, on that bus, a Python notification server that tests
 * question and steer. The daemon prints its address, which goes to clients and, through the
 * environment, to the server process. The server object keeps a reference to the bus, so the bus
 * must be created first and outlive it. Questions and simulated user actions are blocking calls,
 * each on a new connection.
 */
#include "tests/support/private_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QUuid>

#include "tests/support/test_env.h"

namespace testenv {

PrivateBus::PrivateBus() {
  daemon_.setProgram(QStringLiteral("dbus-daemon"));
  // Without forking, the daemon stays the direct child of this QProcess, so terminate() and kill()
  // reach it. The address goes to descriptor 1, standard output, where the constructor reads it.
  daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  daemon_.setProcessChannelMode(QProcess::SeparateChannels);
  daemon_.start();
  if (!daemon_.waitForStarted(5000)) return;
  // The wait also ends when the daemon exits early. If no line was printed, the address stays
  // empty and isRunning() is false.
  waitUntil([&] { return daemon_.canReadLine() || daemon_.state() != QProcess::Running; }, std::chrono::seconds(5));
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  // Qt keeps named connections in a process-wide registry until they are disconnected by name, so
  // the ones handed out are released here, before their daemon ends.
  for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000)) daemon_.kill();
    daemon_.waitForFinished(1000);
  }
}

QDBusConnection PrivateBus::connect(const QString& name) const {
  // connectToBus() returns the existing connection for a name already in use. The random suffix
  // gives two requests for "app" two separate clients.
  const QString unique = name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128);
  connections_.append(unique);
  return QDBusConnection::connectToBus(address_, unique);
}

FakeNotifyd::FakeNotifyd(const PrivateBus& bus, const QString& capabilities) : bus_(bus) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Only the child's environment changes; the test process keeps its own session bus.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  process_.setProcessEnvironment(env);
  process_.setProgram(QStringLiteral("/usr/bin/python3"));
  process_.setArguments({sourceDir() + QStringLiteral("/tests/support/fake_notifyd.py"), QStringLiteral("--caps"),
                         capabilities});
  process_.start();
  if (!process_.waitForStarted(5000)) return;
  QDBusConnection probe = control();
  // Ready needs both the registered name and a live process: a server that exits early ends the
  // wait too, but then the second test gives false.
  ready_ = waitUntil(
      [&] {
        return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value() ||
               process_.state() != QProcess::Running;
      },
      // Python and its D-Bus modules start in about a second on an idle machine, over ten on a
      // busy two-processor one: the wait ends as soon as the server is on the bus.
      std::chrono::seconds(60)) &&
      process_.state() == QProcess::Running;
}

FakeNotifyd::~FakeNotifyd() { stop(); }

void FakeNotifyd::stop() {
  // Makes a second stop harmless, as when the destructor follows an explicit stop().
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) process_.kill();
  process_.waitForFinished(1000);
}

QDBusConnection FakeNotifyd::control() const {
  static int counter = 0;
  return bus_.connect(QStringLiteral("fake-notifyd-control-") + QString::number(++counter));
}

namespace {
QDBusMessage controlCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                        QStringLiteral("/org/freedesktop/Notifications"),
                                        QStringLiteral("net.tesmo.test.FakeNotifyd"), method);
}
}  // namespace

QJsonArray FakeNotifyd::calls() const {
  const QDBusMessage reply = control().call(controlCall(QStringLiteral("Calls")), QDBus::Block, 5000);
  // A failed call and a server with nothing recorded both come back as an empty array.
  if (reply.arguments().isEmpty()) return {};
  return QJsonDocument::fromJson(reply.arguments().first().toString().toUtf8()).array();
}

QJsonArray FakeNotifyd::callsNamed(const QString& name) const {
  QJsonArray out;
  for (const auto& call : calls()) {
    if (call.toObject().value(QStringLiteral("call")).toString() == name) out.append(call);
  }
  return out;
}

void FakeNotifyd::invokeAction(uint id, const QString& key) const {
  control().call(controlCall(QStringLiteral("InvokeAction")) << id << key, QDBus::Block, 5000);
}

void FakeNotifyd::reply(uint id, const QString& text) const {
  control().call(controlCall(QStringLiteral("Reply")) << id << text, QDBus::Block, 5000);
}

void FakeNotifyd::dismiss(uint id) const {
  control().call(controlCall(QStringLiteral("Dismiss")) << id, QDBus::Block, 5000);
}

}  // namespace testenv
