/*
 * Runs a private session bus with Evolution Data Server on it, as child processes with a home
 * folder of their own, and changes the contacts of its system address book. startBus comes first,
 * since it yields the address that all else connects to, and startEds must have succeeded before
 * contacts are added or removed. Every call made from here goes over one named connection, whose
 * bus name tells the writer's calls from the others when the output of dbus-monitor is read. The
 * destructor stops the processes and puts the earlier bus address back.
 */
#include "tests/contacts/eds_session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QProcessEnvironment>
#include <optional>
#include <utility>

#include "tests/support/test_env.h"

namespace testenv {
namespace {

// Qt keeps connections by name: connectToBus with this name opens the connection once and then
// hands back the same one, whatever address is passed. The destructor must therefore drop it, or
// the next session would talk to the bus of the last.
const QString kConnection = QStringLiteral("tesmo_test_eds_writer");

// Whether somebody holds the name on the bus. The connection is checked first because interface()
// may be null without one; a failed query reads as false.
bool owned(const QString& address, const QString& name) {
  QDBusConnection bus = QDBusConnection::connectToBus(address, kConnection);
  return bus.isConnected() && bus.interface()->isServiceRegistered(name).value();
}

}  // namespace

// The address is read before startBus overwrites it, for the destructor to restore.
EdsSession::EdsSession() : previousAddress_(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {}

EdsSession::~EdsSession() {
  QDBusConnection::disconnectFromBus(kConnection);
  // Clients stop before the bus they are connected to, and the factory before the registry it
  // reads from. Processes that were never created are null here.
  for (auto* p : {monitor_.get(), factory_.get(), registry_.get(), bus_.get()}) {
    if (!p || p->state() == QProcess::NotRunning) continue;
    p->terminate();
    // A process gets 3 seconds to end by itself and is then killed, so one that hangs holds up the
    // destructor for 5 seconds at most.
    if (!p->waitForFinished(3000)) {
      p->kill();
      p->waitForFinished(2000);
    }
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_);
}

// The environment for the child processes: this process's own, with the home and the XDG folders
// moved under home_, so that the services' files do not land in the user's own folders. The
// folders are made on every call, which does nothing when they exist.
QStringList EdsSession::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString home = home_.path();
  for (const char* dir : {"data", "config", "cache", "run"}) QDir(home).mkpath(QString::fromLatin1(dir));
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
  // Still empty when the bus daemon itself is started; the processes after it get the private
  // address.
  if (!address_.isEmpty()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
  return env.toStringList();
}

bool EdsSession::startBus() {
  if (!home_.isValid()) return false;
  QFile::setPermissions(home_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  bus_ = std::make_unique<QProcess>();
  bus_->setEnvironment(environment());
  // The address is read as the first line of standard output, so error messages must not be mixed
  // into it.
  bus_->setProcessChannelMode(QProcess::SeparateChannels);
  // With --nofork the daemon stays the process that QProcess started, so the destructor can stop
  // it.
  bus_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!bus_->waitForStarted(5000)) return false;
  // Also ends when the daemon dies early; the line read next is then empty and the start fails
  // there.
  if (!waitUntil([&] { return bus_->canReadLine() || bus_->state() == QProcess::NotRunning; }, std::chrono::seconds(5))) return false;
  address_ = QString::fromUtf8(bus_->readLine()).trimmed();
  if (address_.isEmpty()) return false;
  // From here on this process too finds the private bus as its session bus, and so does the
  // program under test running in it.
  qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
  return QDBusConnection::connectToBus(address_, kConnection).isConnected();
}

bool EdsSession::startEds() {
  // The address book factory reads the sources from the registry as it starts, and gives up
  // when no registry is on the bus yet: the registry goes first (on a loaded machine it can
  // take seconds to take its name).
  auto start = [&](std::unique_ptr<QProcess>& process, const QString& program, const QString& name) {
    process = std::make_unique<QProcess>();
    process->setEnvironment(environment());
    process->start(program, {});
    if (!process->waitForStarted(5000)) return false;
    // Being started is not enough: a service can be called only once it holds its bus name. The
    // wait ends early if the process dies, and the name is asked for once more because the wait
    // can end without it.
    waitUntil([&] { return owned(address_, name) || process->state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    return owned(address_, name);
  };
  // The && keeps the factory from being started when the registry failed.
  return start(registry_, QStringLiteral("/usr/libexec/evolution-source-registry"), QStringLiteral("org.gnome.evolution.dataserver.Sources5")) &&
         start(factory_, QStringLiteral("/usr/libexec/evolution-addressbook-factory"),
               QStringLiteral("org.gnome.evolution.dataserver.AddressBook10"));
}

// The unique name the bus gave the connection, of the form ":1.5", which is also what dbus-monitor
// prints as the sender.
QString EdsSession::writerName() const { return QDBusConnection::connectToBus(address_, kConnection).baseService(); }

namespace {

// The computer's own book, opened for this session's writer: its object path and owner.
std::optional<std::pair<QString, QString>> openSystemBook(QDBusConnection& bus) {
  // Opening takes two steps: the factory answers with an object path and the bus name that owns
  // it, then Open is called on that object. Later calls must go to this owner and path, not to the
  // factory's name. Each call blocks for up to 20 seconds.
  const QDBusMessage opened = bus.call(QDBusMessage::createMethodCall(
      QStringLiteral("org.gnome.evolution.dataserver.AddressBook10"), QStringLiteral("/org/gnome/evolution/dataserver/AddressBookFactory"),
      QStringLiteral("org.gnome.evolution.dataserver.AddressBookFactory"), QStringLiteral("OpenAddressBook")) << QStringLiteral("system-address-book"), QDBus::Block, 20000);
  if (opened.type() != QDBusMessage::ReplyMessage) return std::nullopt;
  const QString path = opened.arguments().value(0).toString();
  const QString owner = opened.arguments().value(1).toString();
  if (bus.call(QDBusMessage::createMethodCall(owner, path, QStringLiteral("org.gnome.evolution.dataserver.AddressBook"), QStringLiteral("Open")),
               QDBus::Block, 20000)
          .type() != QDBusMessage::ReplyMessage)
    return std::nullopt;
  return std::make_pair(path, owner);
}

}  // namespace

bool EdsSession::removeContacts(const QStringList& uids) {
  QDBusConnection bus = QDBusConnection::connectToBus(address_, kConnection);
  const auto book = openSystemBook(bus);
  if (!book) return false;
  QDBusMessage remove = QDBusMessage::createMethodCall(book->second, book->first, QStringLiteral("org.gnome.evolution.dataserver.AddressBook"),
                                                       QStringLiteral("RemoveContacts"));
  // uint matters: Qt sends it as D-Bus type "u", while a plain 0 would go out as "i" and change
  // the call's signature.
  remove << uids << uint(0);
  return bus.call(remove, QDBus::Block, 20000).type() == QDBusMessage::ReplyMessage;
}

bool EdsSession::startMonitor() {
  monitor_ = std::make_unique<QProcess>();
  monitor_->setEnvironment(environment());
  // With --profile dbus-monitor prints one line per message, its fields split by tabs, which
  // programCalls relies on. The match rules, one per interface, let through method calls only, so
  // no replies or signals.
  QStringList args{QStringLiteral("--address"), address_, QStringLiteral("--profile")};
  for (const char* interface : {"AddressBookFactory", "AddressBook", "AddressBookView"}) {
    args << QStringLiteral("type='method_call',interface='org.gnome.evolution.dataserver.%1'").arg(QLatin1String(interface));
  }
  QObject::connect(monitor_.get(), &QProcess::readyReadStandardOutput, [this] { monitorOutput_ += monitor_->readAllStandardOutput(); });
  monitor_->start(QStringLiteral("dbus-monitor"), args);
  if (!monitor_->waitForStarted(5000)) return false;
  // Ready once it has said who it is on the bus (the header line comes first).
  return waitUntil([&] { return monitorOutput_.contains("NameLost"); }, std::chrono::seconds(10));
}

// The names of the address-book methods called by anyone but this writer, in order, since the
// monitor started. Nothing is used up: a second call returns the earlier names again. Without a
// monitor the list is empty.
QStringList EdsSession::programCalls() {
  if (monitor_) monitorOutput_ += monitor_->readAllStandardOutput();
  const QString writer = writerName();
  QStringList out;
  for (const QByteArray& line : monitorOutput_.split('\n')) {
    const QList<QByteArray> f = line.split('\t');
    // In a method call's line, field 0 is "mc", field 3 the sender and field 7 the method. Headers
    // and other kinds of lines are skipped here.
    if (f.size() < 8 || f[0] != "mc") continue;
    if (QString::fromUtf8(f[3]) == writer) continue;
    out << QString::fromUtf8(f[7]).trimmed();
  }
  return out;
}

bool EdsSession::addContacts(const QStringList& vcards) {
  QDBusConnection bus = QDBusConnection::connectToBus(address_, kConnection);
  const QDBusMessage opened = bus.call(QDBusMessage::createMethodCall(
      QStringLiteral("org.gnome.evolution.dataserver.AddressBook10"), QStringLiteral("/org/gnome/evolution/dataserver/AddressBookFactory"),
      QStringLiteral("org.gnome.evolution.dataserver.AddressBookFactory"), QStringLiteral("OpenAddressBook")) << QStringLiteral("system-address-book"), QDBus::Block, 20000);
  if (opened.type() != QDBusMessage::ReplyMessage) return false;
  const QString path = opened.arguments().value(0).toString();
  const QString owner = opened.arguments().value(1).toString();
  const QString book = QStringLiteral("org.gnome.evolution.dataserver.AddressBook");
  if (bus.call(QDBusMessage::createMethodCall(owner, path, book, QStringLiteral("Open")), QDBus::Block, 20000).type() !=
      QDBusMessage::ReplyMessage)
    return false;
  QDBusMessage create = QDBusMessage::createMethodCall(owner, path, book, QStringLiteral("CreateContacts"));
  create << vcards << uint(0);
  const QDBusMessage reply = bus.call(create, QDBus::Block, 20000);
  if (reply.type() != QDBusMessage::ReplyMessage) return false;
  // Added to what earlier calls created; a call that fails returns before this and leaves the list
  // as it was.
  created_ += reply.arguments().value(0).toStringList();
  return true;
}

}  // namespace testenv
