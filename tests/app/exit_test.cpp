// Exit from the tray ends the real program cleanly. The program runs in a process of its own
// under Xvfb against the tenant simulator and signs in with a sign-in link; this test is the
// desktop's tray host (a StatusNotifierWatcher on the session bus, as the panels of KDE, GNOME
// with AppIndicator and others are) and clicks the tray menu's Exit through its dbusmenu, as a
// user's click in the panel does.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/kamailio_control.h"
#include "tests/support/test_env.h"

namespace {

using testenv::Sim;

// The tray host's side of the StatusNotifierItem protocol: it says a host is there and
// records the items that register.
class TrayWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

 public:
  bool isHostRegistered() const { return true; }
  QStringList items() const { return items_; }
  int protocolVersion() const { return 0; }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& service) {
    // An item names its bus name, or only its object path on the caller's connection.
    items_ << (service.startsWith(QLatin1Char('/')) ? message().service() : service);
    Q_EMIT StatusNotifierItemRegistered(service);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  QStringList items_;
};

// One entry of a dbusmenu layout: (id, properties, children).
struct MenuEntry {
  int id = 0;
  QVariantMap properties;
  QList<MenuEntry> children;
};

void readEntry(const QDBusArgument& argument, MenuEntry& entry) {
  argument.beginStructure();
  argument >> entry.id;
  argument >> entry.properties;
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    MenuEntry childEntry;
    readEntry(child.variant().value<QDBusArgument>(), childEntry);
    entry.children.append(childEntry);
  }
  argument.endArray();
  argument.endStructure();
}

std::optional<int> idOfLabel(const MenuEntry& entry, const QString& label) {
  if (entry.properties.value(QStringLiteral("label")).toString() == label) return entry.id;
  for (const MenuEntry& child : entry.children) {
    if (const auto id = idOfLabel(child, label)) return id;
  }
  return std::nullopt;
}

// An X server of our own; -displayfd picks a free display and tells it once it is ready.
class Xvfb {
 public:
  Xvfb() {
    process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp")});
    if (!process_.waitForStarted(5000)) return;
    QByteArray out;
    testenv::waitUntil([&] {
      out += process_.readAllStandardOutput();
      return out.contains('\n') || process_.state() != QProcess::Running;
    });
    if (out.contains('\n')) display_ = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
  }
  ~Xvfb() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
  }
  QString display() const { return display_; }

 private:
  QProcess process_;
  QString display_;
};

class TrayExit : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::reset();
    ASSERT_TRUE(home.isValid());
    bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "needs a session bus (scripts/with-session)";
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")))
        << "another tray host owns the watcher name";
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                       QDBusConnection::ExportAllProperties));
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(5000);
    }
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  }

  void start(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TESMO_PREFERENCES_FILE"), home.filePath(QStringLiteral("prefs.json")));
    env.insert(QStringLiteral("TESMO_EXTRA_CA_FILE"), testenv::simCaFile());
    env.insert(QStringLiteral("TESMO_AUDIO_SINK"), QStringLiteral("fakesink sync=true"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(testenv::binaryDir() + QStringLiteral("/bin/tesmo-desktop"), arguments);
    ASSERT_TRUE(program.waitForStarted(5000));
  }
  // Reads the program's output until it holds text (or the program ended).
  bool waitForOutput(const QString& text, std::chrono::milliseconds timeout) {
    return testenv::waitUntil(
        [&] {
          output += program.readAll();
          return output.contains(text.toUtf8()) || program.state() == QProcess::NotRunning;
        },
        timeout) &&
           output.contains(text.toUtf8());
  }
  std::string out() const { return output.toStdString(); }

  QTemporaryDir home;
  Xvfb x;
  QDBusConnection bus{QString()};
  TrayWatcher watcher;
  QProcess program;
  QByteArray output;
};

TEST_F(TrayExit, ExitFromTheTraySignsOutOfSipAndEndsTheProgramWithCodeZero) {
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  const qint64 kamailioLog = testenv::kamailio::logSize();
  start({QStringLiteral("tesmo://autologin?token=tok-alice-1&domain=") + testenv::simHost()});

  // Signed in with the link, registered with the SIP server, and the tray icon is in the panel.
  ASSERT_TRUE(waitForOutput(QStringLiteral("registrationStateChanged: state=registered"), std::chrono::seconds(60)))
      << out();
  ASSERT_TRUE(testenv::waitUntil([&] { return !watcher.items().isEmpty(); }, std::chrono::seconds(20))) << out();
  const QString item = watcher.items().first();

  QDBusMessage menuProperty = QDBusMessage::createMethodCall(
      item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  menuProperty << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
  const QDBusMessage menuReply = bus.call(menuProperty, QDBus::Block, 10000);
  ASSERT_EQ(menuReply.type(), QDBusMessage::ReplyMessage) << menuReply.errorMessage();
  const QString menuPath =
      menuReply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
  ASSERT_FALSE(menuPath.isEmpty());

  QDBusMessage getLayout = QDBusMessage::createMethodCall(item, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                          QStringLiteral("GetLayout"));
  getLayout << 0 << -1 << QStringList();
  const QDBusMessage layoutReply = bus.call(getLayout, QDBus::Block, 10000);
  ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage) << layoutReply.errorMessage();
  MenuEntry root;
  readEntry(layoutReply.arguments().value(1).value<QDBusArgument>(), root);
  const auto exitId = idOfLabel(root, QStringLiteral("Exit"));
  ASSERT_TRUE(exitId.has_value()) << "no Exit in the tray menu";
  EXPECT_TRUE(idOfLabel(root, QStringLiteral("Show App")).has_value());

  // The user clicks Exit in the panel.
  QDBusMessage click = QDBusMessage::createMethodCall(item, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                      QStringLiteral("Event"));
  click << *exitId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
  bus.asyncCall(click);

  ASSERT_TRUE(testenv::waitUntil([&] {
    output += program.readAll();
    return program.state() == QProcess::NotRunning;
  }, std::chrono::seconds(30))) << "the program is still running after Exit\n" << out();
  output += program.readAll();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << out();
  EXPECT_EQ(program.exitCode(), 0) << out();
  EXPECT_TRUE(output.contains("Frame: exit from the tray")) << out();
  EXPECT_FALSE(output.contains("invalid nullptr parameter")) << out();
  // The exit signed the extension out of the SIP server.
  EXPECT_TRUE(testenv::kamailio::waitForLog(kamailioLog, QStringLiteral("SIMLOG registered user=[1001] expires=[0]")));
}

}  // namespace

#include "exit_test.moc"
