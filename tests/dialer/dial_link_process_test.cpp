// Two real processes: the program runs signed in to the simulator (under Xvfb), a second
// launch with a tel: link hands the link over; the running window asks "Call +15550100?" and,
// confirmed with the keyboard, dials. (The 90 s wait of a link that finds the program offline
// runs on a manual clock in dialer_unit_test.cpp.)
#include <QProcess>
#include <csignal>
#include <sys/types.h>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

using testenv::Sim;

QString program() { return testenv::binaryDir() + QStringLiteral("/bin/tesmo-desktop"); }

class DialLinkProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    Sim::reset();
  }
  void TearDown() override {
    if (second.state() != QProcess::NotRunning) second.kill();
    // The program goes first, so that xvfb-run ends its X server behind it.
    const qint64 app = programPid();
    if (app > 0 && first.state() != QProcess::NotRunning) ::kill(pid_t(app), SIGTERM);
    if (first.state() != QProcess::NotRunning && !first.waitForFinished(15000)) {
      if (app > 0) ::kill(pid_t(app), SIGKILL);
      first.waitForFinished(5000);
    }
  }

  // The program's own process id (the shell under xvfb-run becomes the program).
  qint64 programPid() const {
    const int at = output.indexOf("pid=");
    if (at < 0) return 0;
    return output.mid(at + 4, output.indexOf('\n', at) - at - 4).trimmed().toLongLong();
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TESMO_PREFERENCES_FILE"), runtime.filePath(QStringLiteral("prefs.json")));
    env.insert(QStringLiteral("TESMO_EXTRA_CA_FILE"), testenv::simCaFile());
    env.insert(QStringLiteral("TESMO_AUDIO_SINK"), QStringLiteral("fakesink sync=true"));
    env.insert(QStringLiteral("TESMO_ICE_ADDRESSES"), QStringLiteral("127.0.0.1"));
    return env;
  }

  // The running program under its own X server; returns the display it got.
  void startFirst(const QStringList& arguments) {
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral("xvfb-run"),
                QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x900x24 -ac"),
                            QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("echo \"display=$DISPLAY\"; echo \"pid=$$\"; exec \"$0\" \"$@\""), program()} +
                    arguments);
    ASSERT_TRUE(first.waitForStarted(5000));
  }

  bool waitForOutput(const QByteArray& text, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return testenv::waitUntil([&] {
      first.waitForReadyRead(50);
      output += first.readAll();
      return output.contains(text) || first.state() == QProcess::NotRunning;
    }, timeout) && output.contains(text);
  }

  QString display() const {
    const int at = output.indexOf("display=");
    if (at < 0) return {};
    return QString::fromUtf8(output.mid(at + 8, output.indexOf('\n', at) - at - 8)).trimmed();
  }

  void launchSecond(const QString& link) {
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(program(), {link});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(second.waitForFinished(15000));
    const QByteArray out = second.readAll();
    EXPECT_EQ(second.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("handed 1 argument(s) to the running instance")) << out.toStdString();
  }

  // Return on the running window's X server; true once the dialer dials the link's number.
  bool confirmWithReturn() {
    const QString x = display();
    if (x.isEmpty()) return false;
    QProcess key;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x);
    key.setProcessEnvironment(env);
    key.setProcessChannelMode(QProcess::MergedChannels);
    bool dialled = false;
    for (int attempt = 0; attempt < 5 && !dialled; ++attempt) {
      key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
      key.waitForFinished(5000);
      dialled = waitForOutput("DialerScreen: dialing +15550100", std::chrono::seconds(2));
    }
    return dialled;
  }

  void startSignedIn() {
    Sim::call("POST", QStringLiteral("/__sim/autologin-token"), {{"token", "dial-link-token"}, {"username", "alice"}});
    startFirst({QStringLiteral("tesmo://autologin?token=dial-link-token&domain=") + testenv::simHost()});
    ASSERT_TRUE(waitForOutput("main window shown")) << output.toStdString();
  }

  // The window asks first (the confirmation is on by default) and dials nothing yet.
  void expectConfirmationAsked() {
    ASSERT_TRUE(waitForOutput("DialLinkRouter: link for +15550100 (autoDial=true)")) << output.toStdString();
    ASSERT_TRUE(waitForOutput("DialLinkRouter: online: +15550100 goes to the dialer", std::chrono::seconds(40)))
        << output.toStdString();
    ASSERT_TRUE(waitForOutput("DialerScreen: asking \"Call +15550100?\"")) << output.toStdString();
    EXPECT_FALSE(output.contains("DialerScreen: dialing"));
  }

  // The real-time channel's role and the keys' lamps arrive after registering and lay the
  // window out anew.
  void waitForRoleAndLamps() {
    ASSERT_TRUE(waitForOutput("SocketService: role is now", std::chrono::seconds(20))) << output.toStdString();
    ASSERT_TRUE(waitForOutput("BlfService: loaded", std::chrono::seconds(20))) << output.toStdString();
  }

  void expectDialledWithReturn() {
    // Confirmed with the keyboard: the Call button has the focus.
    ASSERT_TRUE(confirmWithReturn()) << output.toStdString();
    // The call is placed: the ring-back of an outgoing call starts.
    EXPECT_TRUE(waitForOutput("AudioService: Starting ringtone: sounds/dial.wav", std::chrono::seconds(10)))
        << output.toStdString();
  }

  QTemporaryDir runtime;
  QProcess first;
  QProcess second;
  QByteArray output;
};

TEST_F(DialLinkProcesses, ASecondLaunchWithATelLinkAsksInTheRunningWindowAndDialsOnceConfirmed) {
  startSignedIn();
  // Signed in and registered: the status goes online; the window has its final layout.
  ASSERT_TRUE(waitForOutput("state=registered", std::chrono::seconds(40))) << output.toStdString();
  waitForRoleAndLamps();

  launchSecond(QStringLiteral("tel:+15550100"));
  expectConfirmationAsked();
  expectDialledWithReturn();
}

TEST_F(DialLinkProcesses, AConfirmationAskedBeforeTheRoleAndTheLampsArriveKeepsTheKeyboard) {
  startSignedIn();
  // The link comes while the program is still signing in: the confirmation shows as soon as the
  // phone is registered, and the role and the lamps lay the window out anew under it.
  launchSecond(QStringLiteral("tel:+15550100"));
  expectConfirmationAsked();
  waitForRoleAndLamps();
  // Whatever the new layout did, the confirmation still has the keyboard: Return dials.
  expectDialledWithReturn();
}

}  // namespace
