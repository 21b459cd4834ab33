// One program per user: a second launch hands its arguments to the running instance, which
// shows its windows. Tested with the real program in separate processes.
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/links_plugin.h"
#include "host/single_instance.h"
#include "host/windows.h"
#include "platform/method_channel.h"
#include "tests/support/test_env.h"

namespace {

QString program() { return testenv::binaryDir() + QStringLiteral("/bin/tesmo-desktop"); }

// Gives each test a temporary runtime folder, shared by the test process and the programs it
// launches, so a listener here and a launched program meet there and not at a copy the user has
// running.
class SecondLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    // Must be read before the overwrite below, because TearDown restores this value for later
    // tests in the same process.
    previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  }
  void TearDown() override { qputenv("XDG_RUNTIME_DIR", previous); }

  // The program's environment: this private runtime folder and a private preferences file.
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TESMO_PREFERENCES_FILE"), runtime.filePath(QStringLiteral("prefs.json")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The program talks to no tenant here; the simulator's CA may not even exist yet.
    env.remove(QStringLiteral("TESMO_EXTRA_CA_FILE"));
    return env;
  }
  void launch(QProcess& process, const QStringList& arguments) const {
    // Log lines may go to standard error; merged, one readAll() returns them together with
    // standard output, which the tests search.
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program(), arguments);
    // A failed ASSERT_ leaves only this helper, not the calling test, which goes on to its own
    // waits and fails there.
    ASSERT_TRUE(process.waitForStarted(5000));
  }

  QTemporaryDir runtime;
  QByteArray previous;
};

TEST_F(SecondLaunch, HandsATelLinkToTheRunningInstanceWhichShowsItsHiddenWindow) {
  // The test process itself plays the running instance here, so the signal and the widgets can be
  // inspected directly; only the later launches are real programs.
  host::SingleInstance instance;
  ASSERT_TRUE(instance.listen());
  QSignalSpy received(&instance, &host::SingleInstance::argumentsReceived);
  QWidget window;
  window.setProperty("tesmoWindow", true);
  QWidget extra;  // the window of a further engine, such as the wrap-up window
  platform::Engine* extraEngine = platform::Engine::create(QStringLiteral("wrapup"), {QStringLiteral("{}")});
  // The parent ties the engine to this widget, which is what sets it apart from stray, and also
  // deletes the engine when the widget goes out of scope.
  extraEngine->setParent(&extra);
  QWidget stray;  // neither the main window nor an engine's: never shown by a reopen
  // Without a context object the lambda runs inside the emission, so the windows have been
  // reopened by the time received.wait() returns.
  QObject::connect(&instance, &host::SingleInstance::argumentsReceived, [] { host::reopenWindows(); });

  QProcess second;
  launch(second, {QStringLiteral("tel:+4930123456")});
  // This wait runs the event loop in which the instance takes the connection. It has to come
  // before waitForFinished(), which blocks without running that loop.
  ASSERT_TRUE(received.wait(10000)) << second.readAll().toStdString();
  EXPECT_EQ(received.first().first().toStringList(), QStringList{QStringLiteral("tel:+4930123456")});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(extra.isVisible());
  EXPECT_FALSE(stray.isVisible());

  // With a window visible, another launch shows nothing more.
  extra.hide();
  QProcess third;
  launch(third, {});
  // wait() counts only an emission made from now on, so this also shows that a launch with an
  // empty argument list is announced.
  ASSERT_TRUE(received.wait(10000));
  ASSERT_TRUE(third.waitForFinished(10000));
  EXPECT_FALSE(extra.isVisible());
}

TEST_F(SecondLaunch, TwoRealProcesses) {
  QProcess first;
  launch(first, {});
  QByteArray firstOutput;
  // Also stops when the program ends early, so a crash does not cost the full 30 seconds; the
  // assertion after it tells the two outcomes apart.
  ASSERT_TRUE(testenv::waitUntil([&] {
    first.waitForReadyRead(50);
    // Appended, not replaced: a line may arrive in pieces, and later checks search everything read
    // since the start.
    firstOutput += first.readAll();
    return firstOutput.contains("main window shown at 920x660") || first.state() == QProcess::NotRunning;
  }, std::chrono::seconds(30)));
  ASSERT_TRUE(firstOutput.contains("main window shown at 920x660")) << firstOutput.toStdString();

  QProcess second;
  launch(second, {QStringLiteral("tesmo://autologin?token=Secret-Token-77&domain=h.example")});
  // Blocking is fine here, since the first instance runs its own event loop in another process.
  ASSERT_TRUE(second.waitForFinished(15000));
  const QByteArray secondOutput = second.readAll();
  EXPECT_EQ(second.exitCode(), 0) << secondOutput.toStdString();
  EXPECT_TRUE(secondOutput.contains("handed 1 argument(s) to the running instance")) << secondOutput.toStdString();
  EXPECT_FALSE(secondOutput.contains("main window shown"));
  ASSERT_TRUE(testenv::waitUntil([&] {
    first.waitForReadyRead(50);
    firstOutput += first.readAll();
    return firstOutput.contains("another launch: 1 argument(s)");
  }, std::chrono::seconds(10))) << firstOutput.toStdString();
  // The App's link service took it. (Each log line is a write of its own: what follows "another
  // launch" is only checked once the last of them has been read.)
  ASSERT_TRUE(testenv::waitUntil([&] {
    first.waitForReadyRead(50);
    firstOutput += first.readAll();
    return firstOutput.contains("DeepLinkService: Received URI: tesmo://autologin");
  }, std::chrono::seconds(10))) << firstOutput.toStdString();
  EXPECT_TRUE(firstOutput.contains("handing a tesmo: link to the App"));
  EXPECT_FALSE(firstOutput.contains("does not take links"));
  EXPECT_FALSE(firstOutput.contains("Secret-Token-77"));  // sign-in tokens are never logged
  first.terminate();
  // Checks only that the program ends after the terminate request, not which exit code it gives.
  ASSERT_TRUE(first.waitForFinished(10000));
}

TEST_F(SecondLaunch, ALeftoverSocketDoesNotBlockTheNextStart) {
  {
    QFile stale(host::SingleInstance::serverName());
    // Closing the QFile at the end of the block leaves the file on disk, so listen() finds its
    // path already taken.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));  // a socket file nobody answers
  }
  host::SingleInstance instance;
  EXPECT_TRUE(instance.listen());
  QLocalSocket client;
  client.connectToServer(host::SingleInstance::serverName());
  // A successful connection proves that listen() replaced the plain file with a live socket at the
  // same path, rather than merely returning true.
  EXPECT_TRUE(client.waitForConnected(3000));
}

TEST_F(SecondLaunch, ASocketOfAnotherUserIsNeverUsed) {
  const QString path = host::SingleInstance::serverName();
  {
    QFile squatter(path);
    ASSERT_TRUE(squatter.open(QIODevice::WriteOnly));
  }
  // Giving a file away needs privileges, so a run as an ordinary user skips the rest of this test.
  if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a file to another user here";
  // Has to exist before handOver() runs in order to catch its message.
  testenv::LogCapture logs;
  // False means the arguments, a sign-in token among them, were not delivered to the socket's
  // owner.
  EXPECT_FALSE(host::SingleInstance::handOver({QStringLiteral("tesmo://autologin?token=t&domain=h")}));
  EXPECT_TRUE(logs.contains(QStringLiteral("belongs to another user")));
  host::SingleInstance instance;
  // Unlike the leftover file in the previous test, which belongs to the same user and is replaced,
  // this one makes listen() give up.
  EXPECT_FALSE(instance.listen());
  EXPECT_TRUE(QFile::exists(path));  // not removed either
}

TEST(LinksPlugin, RecognisesTheProgramsLinkSchemes) {
  // Schemes match in any case and the text is kept as typed, so "TEL:123" comes back unchanged and
  // in its original position. The last address is dropped although it contains "/meet/m/abc123",
  // because its path starts with "/docs".
  const QStringList arguments{QStringLiteral("--flag"), QStringLiteral("TEL:123"), QStringLiteral("callto:1"),
                              QStringLiteral("sip:1002@h"), QStringLiteral("sips:a@b"), QStringLiteral("tesmo://meet/x"),
                              QStringLiteral("https://example.com"), QStringLiteral("/home/a/file"),
                              QStringLiteral("https://m.example.com/meet/m/abc123"),
                              QStringLiteral("https://m.example.com/docs/meet/m/abc123")};
  // A meeting page address is handed over too (the program checks it in full).
  EXPECT_EQ(host::LinksPlugin::linksIn(arguments),
            (QStringList{QStringLiteral("TEL:123"), QStringLiteral("callto:1"), QStringLiteral("sip:1002@h"),
                         QStringLiteral("sips:a@b"), QStringLiteral("tesmo://meet/x"),
                         QStringLiteral("https://m.example.com/meet/m/abc123")}));
}

TEST(LinksPlugin, EveryEngineGetsThePluginAndOnlyTheMainOneTheInitialLink) {
  // Comes before the engines are created below; a main engine left by an earlier test must get the
  // plug-in as well, which the loop checks.
  host::LinksPlugin::registerForAllEngines();
  host::LinksPlugin::instance().setInitialLink(QStringLiteral("tel:1"));
  // Stays empty when a main engine already exists, so the test deletes only an engine it created
  // itself.
  std::unique_ptr<platform::Engine> ownMain;
  platform::Engine* main = platform::Engine::main();
  if (!main) {
    ownMain.reset(platform::Engine::create(QStringLiteral("main")));
    main = ownMain.get();
  }
  std::unique_ptr<platform::Engine> extra(platform::Engine::create(QStringLiteral("wrapup"), {QStringLiteral("{}")}));
  for (platform::Engine* engine : {main, extra.get()}) {
    EXPECT_TRUE(engine->hasMessageHandler(platform::ChannelSide::host, host::LinksPlugin::kChannel));
  }
  platform::MethodChannel mainChannel(main, host::LinksPlugin::kChannel);
  platform::MethodChannel extraChannel(extra.get(), host::LinksPlugin::kChannel);
  EXPECT_EQ(testenv::run(mainChannel.invokeMethod(QStringLiteral("getInitialLink"))).value, QVariant(QStringLiteral("tel:1")));
  const auto fromExtra = testenv::run(extraChannel.invokeMethod(QStringLiteral("getInitialLink")));
  // Success with a null value shows that the plug-in answered and had no link for this engine; a
  // missing handler would not pass as that.
  EXPECT_TRUE(fromExtra.isSuccess());
  EXPECT_TRUE(fromExtra.value.isNull());
}

}  // namespace
