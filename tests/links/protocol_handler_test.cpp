// The default calling-app claim: the App's service over the channel, and the host's handler over
// the real xdg-mime in temporary XDG folders.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "host/protocol_handler_plugin.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/protocol_handler_service.h"
#include "tests/support/test_env.h"

namespace {

using host::ProtocolHandlerPlugin;
using platform::ChannelSide;
using platform::MethodChannel;
using platform::MethodResult;
using tesmo::ClaimResult;
using tesmo::ProtocolHandlerService;
using tesmo::TelHandlerState;

// The scripted host below answers on this name and the last plugin test calls on it directly. The
// service is handed only an engine, so the scripted answers reach it just because this name equals
// the one it uses.
const QString kChannel = QStringLiteral("net.tesmo.desktop/protocol_handler");

// Sets environment variables for the life of the object and puts the old values back.
class EnvGuard {
 public:
  void set(const char* name, const QByteArray& value) {
    // Saving comes before the write. The other way round, the value put back later would be the
    // test's own.
    remember(name);
    qputenv(name, value);
  }
  void unset(const char* name) {
    remember(name);
    qunsetenv(name);
  }
  // An empty optional means the variable did not exist, so it is removed again instead of being
  // left set to an empty string. Each name has one entry, so the order of restoring does not
  // matter.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) qputenv(name.constData(), *value);
      else qunsetenv(name.constData());
    }
  }

 private:
  void remember(const char* name) {
    // Only the first save of a name counts. The settings test at the end sets XDG_CURRENT_DESKTOP
    // four times through one guard, and the destructor must return to the value from before the
    // first of them. The comparison is by content, not by pointer.
    for (const auto& entry : saved_) {
      if (entry.first == name) return;
    }
    saved_.append({QByteArray(name), qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                                      : std::nullopt});
  }
  QList<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// A host side that answers from a script and counts the calls per method.
struct ScriptedHost {
  // The handler captures this object's address, so the host must stay where it is and live as long
  // as calls can arrive. Scripts can be changed between calls, since each call looks its answer up
  // anew.
  explicit ScriptedHost(platform::Engine* engine) : channel(engine, kChannel, ChannelSide::host) {
    channel.setMethodCallHandler([this](platform::MethodCall call) -> QCoro::Task<MethodResult> {
      // Counting comes before the lookup, so a method without a script is counted too. Such a
      // method answers notImplemented, as a host that lacks it would.
      calls[call.method] += 1;
      co_return answers.value(call.method, MethodResult::notImplemented());
    });
  }
  MethodChannel channel;
  QHash<QString, MethodResult> answers;
  QHash<QString, int> calls;
};

class ProtocolHandlerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    engine = platform::Engine::create(QStringLiteral("protocol-test"));
  }
  // Runs after the test body, whose local services and hosts are gone by then, so the engine
  // outlives everything built on it.
  void TearDown() override { delete engine; }
  platform::Engine* engine = nullptr;
};

TEST_F(ProtocolHandlerServiceTest, WithoutAHostHandlerNothingRaisesAndNothingIsClaimed) {
  ProtocolHandlerService service(engine);
  testenv::LogCapture logs;
  EXPECT_EQ(testenv::run(service.refresh()), TelHandlerState::unknown);
  EXPECT_EQ(service.state(), TelHandlerState::unknown);
  EXPECT_FALSE(testenv::run(service.canClaim()));
  EXPECT_EQ(testenv::run(service.claim()), ClaimResult::unavailable);
  // The reason tells a host that is absent from one that answered with an error, which would give
  // the error's own message instead.
  EXPECT_EQ(service.lastClaimReason(), QStringLiteral("plugin not registered"));
  EXPECT_FALSE(testenv::run(service.shouldPrompt()));
  // A missing handler is a normal condition and must stay silent. An error reply to the same
  // question does write this line, as the next test checks.
  EXPECT_TRUE(logs.linesContainingAny({QStringLiteral("isDefaultForTel failed")}).isEmpty());
}

TEST_F(ProtocolHandlerServiceTest, ClaimResultsAreMappedAndTheStateIsRefreshedEveryTime) {
  ScriptedHost host(engine);
  ProtocolHandlerService service(engine);
  QSignalSpy changes(&service, &ProtocolHandlerService::stateChanged);
  testenv::LogCapture logs;
  host.answers[QStringLiteral("isDefaultForTel")] = MethodResult::success(false);

  struct Case {
    MethodResult reply;
    ClaimResult expected;
    std::optional<QString> reason;
  };
  const QVariantMap needs{{QStringLiteral("result"), QStringLiteral("needsUserAction")},
                          {QStringLiteral("error"), QStringLiteral("pick it yourself")}};
  // The rows run in order on one service, so a row expecting no reason also proves that the
  // earlier reason was cleared: row one leaves a text and row two must find none. An unknown word,
  // an empty map and an empty reply count as failed, and so does the right word sent as a plain
  // string, because the reply must be a map.
  const std::vector<Case> cases{
      {MethodResult::success(needs), ClaimResult::needsUserAction, QStringLiteral("pick it yourself")},
      {MethodResult::success(QVariantMap{{QStringLiteral("result"), QStringLiteral("blockedByOs")}}),
       ClaimResult::blockedByOs, std::nullopt},
      {MethodResult::success(QVariantMap{{QStringLiteral("result"), QStringLiteral("whatever")}}), ClaimResult::failed,
       std::nullopt},
      {MethodResult::success(QVariantMap{}), ClaimResult::failed, std::nullopt},
      {MethodResult::success(), ClaimResult::failed, std::nullopt},
      {MethodResult::success(QStringLiteral("claimed")), ClaimResult::failed,
       QStringLiteral("malformed native reply: expected a map")},
      {MethodResult::error(QStringLiteral("BOOM"), QStringLiteral("host broke")), ClaimResult::failed,
       QStringLiteral("host broke")},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Counts from one, so a failure message names the row of the table.
    SCOPED_TRACE(++n);
    host.answers[QStringLiteral("claimTel")] = c.reply;
    EXPECT_EQ(testenv::run(service.claim()), c.expected);
    EXPECT_EQ(service.lastClaimReason(), c.reason);
  }
  // One question per claim, seven for seven rows: the state is asked again even when the claim
  // failed or the host returned an error.
  EXPECT_EQ(host.calls.value(QStringLiteral("isDefaultForTel")), int(cases.size()));
  EXPECT_EQ(changes.count(), 1);  // unknown -> notClaimed once, then unchanged
  EXPECT_TRUE(logs.contains(QStringLiteral("ProtocolHandlerService: claimTel — pick it yourself")));
  EXPECT_TRUE(logs.contains(QStringLiteral("ProtocolHandlerService: claimTel failed: host broke")));

  host.answers[QStringLiteral("claimTel")] =
      MethodResult::success(QVariantMap{{QStringLiteral("result"), QStringLiteral("claimed")}});
  // Both scripts change because they feed different results: claimTel decides what claim()
  // returns, while the state comes from the question asked after it. With the old answer here the
  // state would stay notClaimed.
  host.answers[QStringLiteral("isDefaultForTel")] = MethodResult::success(true);
  EXPECT_EQ(testenv::run(service.claim()), ClaimResult::claimed);
  EXPECT_EQ(service.state(), TelHandlerState::claimed);
  EXPECT_EQ(changes.count(), 2);

  // The count is already 8 here, seven rows and one success, so the test compares before and
  // after. Releasing must answer without sending a claim to the host.
  const int claimsBefore = host.calls.value(QStringLiteral("claimTel"));
  EXPECT_EQ(testenv::run(service.release()), ClaimResult::needsUserAction);
  EXPECT_EQ(host.calls.value(QStringLiteral("claimTel")), claimsBefore);

  host.answers[QStringLiteral("isDefaultForTel")] = MethodResult::error(QStringLiteral("E"), QStringLiteral("no idea"));
  EXPECT_EQ(testenv::run(service.query()), TelHandlerState::unknown);
  EXPECT_EQ(service.state(), TelHandlerState::claimed);  // query leaves the state alone
  EXPECT_TRUE(logs.contains(QStringLiteral("ProtocolHandlerService: isDefaultForTel failed: no idea")));
}

TEST_F(ProtocolHandlerServiceTest, ThePromptIsOfferedAtMostOncePerRunAndNeverAfterItWasShown) {
  ScriptedHost host(engine);
  host.answers[QStringLiteral("canClaim")] = MethodResult::success(true);
  host.answers[QStringLiteral("isDefaultForTel")] = MethodResult::success(false);
  {
    // The inner scope stands for one run of the program: what the service remembers in memory ends
    // with it, and only the stored preference passes to the next one.
    ProtocolHandlerService service(engine);
    // The first question is answered yes, the second no, although nothing was stored in between:
    // offering the prompt uses up the offer for this object even before it is marked as shown.
    EXPECT_TRUE(testenv::run(service.shouldPrompt()));
    EXPECT_FALSE(testenv::run(service.shouldPrompt()));
    service.markPromptShown();
  }
  EXPECT_TRUE(platform::Preferences::instance().getBool(QStringLiteral("tel_handler_prompt_shown")));
  {
    ProtocolHandlerService restarted(engine);
    EXPECT_FALSE(testenv::run(restarted.shouldPrompt()));
  }
  EXPECT_EQ(host.calls.value(QStringLiteral("canClaim")), 2);  // once per run

  // With the flag gone, the next refusal can only come from the host saying that the program is
  // already the default.
  platform::Preferences::instance().remove(QStringLiteral("tel_handler_prompt_shown"));
  host.answers[QStringLiteral("isDefaultForTel")] = MethodResult::success(true);
  ProtocolHandlerService alreadyDefault(engine);
  EXPECT_FALSE(testenv::run(alreadyDefault.shouldPrompt()));

  // Now the program is neither the default nor marked as prompted, which leaves canClaim as the
  // sole ground for refusing. A new service is needed because each one keeps the first canClaim
  // answer: 2 calls so far, plus one for each of these two services, makes 4.
  host.answers[QStringLiteral("canClaim")] = MethodResult::success(false);
  host.answers[QStringLiteral("isDefaultForTel")] = MethodResult::success(false);
  ProtocolHandlerService sandboxed(engine);
  EXPECT_FALSE(testenv::run(sandboxed.shouldPrompt()));
  EXPECT_FALSE(testenv::run(sandboxed.canClaim()));
  EXPECT_EQ(host.calls.value(QStringLiteral("canClaim")), 4);  // the false answer is remembered too
}

// The host's handler against the real xdg-mime, with every XDG folder in a temporary place.
class ProtocolHandlerPluginTest : public ::testing::Test {
 protected:
  // The variables are set before the engine, the plugin or a child process exists, and children
  // inherit them. The system folders are replaced as well as the user's, so applications installed
  // on the machine cannot change the result. The sandbox variables are removed because claiming is
  // refused while either is set.
  void SetUp() override {
    testenv::resetStores();
    ASSERT_TRUE(dir.isValid());
    env.set("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    env.set("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    env.set("XDG_DATA_DIRS", dir.filePath(QStringLiteral("system-data")).toUtf8());
    env.set("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("system-config")).toUtf8());
    env.unset("XDG_CURRENT_DESKTOP");
    env.unset("FLATPAK_ID");
    env.unset("SNAP");
    engine = platform::Engine::create(QStringLiteral("protocol-plugin-test"));
    plugin = host::registerProtocolHandlerPlugin(*engine);
    installOtherPhoneApp();
  }

  // Another calling application, the system-wide default for the four schemes.
  void installOtherPhoneApp() {
    QDir().mkpath(dir.filePath(QStringLiteral("system-data/applications")));
    QDir().mkpath(dir.filePath(QStringLiteral("system-config")));
    QFile entry(dir.filePath(QStringLiteral("system-data/applications/other-phone.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Other Phone\nExec=/bin/true %u\n"
                "MimeType=x-scheme-handler/tel;x-scheme-handler/callto;x-scheme-handler/sip;x-scheme-handler/sips;\n");
    // Closing writes out the buffered text, so a process started later reads the whole entry.
    entry.close();
    // This is the system-wide list. The user's own list under XDG_CONFIG_HOME ranks above it, so a
    // claim can win without touching this file, and the other application stays the default until
    // then.
    QFile defaults(dir.filePath(QStringLiteral("system-config/mimeapps.list")));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write("[Default Applications]\nx-scheme-handler/tel=other-phone.desktop\n"
                   "x-scheme-handler/callto=other-phone.desktop\nx-scheme-handler/sip=other-phone.desktop\n"
                   "x-scheme-handler/sips=other-phone.desktop\n");
  }
  void TearDown() override { delete engine; }

  // The script is a child process and sees the temporary XDG_DATA_HOME, so the entry and the icon
  // land under data/ in the test's folder. Its argument is the program the entry is to start.
  void installDesktopEntry() {
    QProcess p;
    p.start(testenv::sourceDir() + QStringLiteral("/scripts/install-desktop-entry"), {QStringLiteral("/bin/true")});
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The entry names the program's own icon, installed beside it.
    QFile entry(dir.filePath(QStringLiteral("data/applications/tesmo-desktop.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The line breaks on both sides demand the whole line, so an absolute path or a longer name
    // would not pass.
    EXPECT_TRUE(entry.readAll().contains("\nIcon=tesmo-desktop\n"));
    QFile icon(dir.filePath(QStringLiteral("data/icons/hicolor/scalable/apps/tesmo-desktop.svg")));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_TRUE(icon.readAll().startsWith("<svg"));
  }

  // Asks a separate process, so the answer comes from the files on disk and not from anything the
  // service remembers. A query that fails or finds no default gives an empty string, which matches
  // neither application.
  static QString xdgDefault(const QString& scheme) {
    QProcess p;
    p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                         QStringLiteral("x-scheme-handler/") + scheme});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  // Declared before the guard, so it is destroyed after it: the environment is restored first,
  // then the folder it pointed to is deleted.
  QTemporaryDir dir;
  EnvGuard env;
  platform::Engine* engine = nullptr;
  // Not freed in TearDown, which deletes just the engine. One test deletes it early to see how the
  // channel answers afterwards.
  ProtocolHandlerPlugin* plugin = nullptr;
};

TEST_F(ProtocolHandlerPluginTest, ClaimingMakesOurDesktopEntryTheDefaultForAllFourSchemes) {
  installDesktopEntry();
  // Installing the entry is not yet a claim. If it already were the default here, the checks after
  // the claim would prove nothing.
  ASSERT_EQ(xdgDefault(QStringLiteral("tel")), QStringLiteral("other-phone.desktop"));
  ProtocolHandlerService service(engine);
  EXPECT_EQ(testenv::run(service.refresh()), TelHandlerState::notClaimed);
  EXPECT_TRUE(testenv::run(service.canClaim()));
  EXPECT_TRUE(testenv::run(service.shouldPrompt()));

  EXPECT_EQ(testenv::run(service.claim()), ClaimResult::claimed);
  EXPECT_EQ(service.state(), TelHandlerState::claimed);
  EXPECT_EQ(xdgDefault(QStringLiteral("tel")), QStringLiteral("tesmo-desktop.desktop"));
  // The aliases follow in the background.
  EXPECT_TRUE(testenv::waitUntil([] {
    return xdgDefault(QStringLiteral("sips")) == QLatin1String("tesmo-desktop.desktop");
  }));
  // Not waited for: once sips has changed, callto and sip are expected to be done, so the test
  // relies on sips being the last alias written.
  EXPECT_EQ(xdgDefault(QStringLiteral("callto")), QStringLiteral("tesmo-desktop.desktop"));
  EXPECT_EQ(xdgDefault(QStringLiteral("sip")), QStringLiteral("tesmo-desktop.desktop"));
  QFile list(dir.filePath(QStringLiteral("config/mimeapps.list")));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_TRUE(list.readAll().contains("x-scheme-handler/tel=tesmo-desktop.desktop"));

  // A new service has no remembered state, so this answer has to come from the host reading the
  // defaults back.
  ProtocolHandlerService later(engine);
  EXPECT_EQ(testenv::run(later.query()), TelHandlerState::claimed);
  EXPECT_FALSE(testenv::run(later.shouldPrompt()));  // already the default
}

TEST_F(ProtocolHandlerPluginTest, ClaimFailsClearlyWithoutTheDesktopEntryAndLeavesTheDefaultsAlone) {
  ProtocolHandlerService service(engine);
  EXPECT_EQ(testenv::run(service.claim()), ClaimResult::failed);
  ASSERT_TRUE(service.lastClaimReason());
  EXPECT_TRUE(service.lastClaimReason()->contains(QStringLiteral("tesmo-desktop.desktop is not installed")));
  // The user's list does not exist before a claim, so its absence shows that nothing was written
  // at all.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("config/mimeapps.list"))));
  EXPECT_EQ(service.state(), TelHandlerState::notClaimed);
  EXPECT_EQ(xdgDefault(QStringLiteral("tel")), QStringLiteral("other-phone.desktop"));
}

TEST_F(ProtocolHandlerPluginTest, InsideASandboxClaimingIsBlocked) {
  installDesktopEntry();
  for (const char* variable : {"FLATPAK_ID", "SNAP"}) {
    SCOPED_TRACE(variable);
    // A guard for each round removes the first variable before the second is set, so each is shown
    // to block by itself. The plugin was registered while both were unset, so the host must look
    // at them when it is called.
    EnvGuard sandbox;
    sandbox.set(variable, "net.tesmo.Desktop");
    // New in each round, because a service keeps its first canClaim answer and would carry it over
    // to the second variable.
    ProtocolHandlerService service(engine);
    EXPECT_FALSE(testenv::run(service.canClaim()));
    EXPECT_EQ(testenv::run(service.claim()), ClaimResult::blockedByOs);
    EXPECT_TRUE(service.lastClaimReason().has_value());
    EXPECT_EQ(testenv::run(service.query()), TelHandlerState::notClaimed);  // the query still answers
  }
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("config/mimeapps.list"))));
  EXPECT_EQ(xdgDefault(QStringLiteral("tel")), QStringLiteral("other-phone.desktop"));
}

TEST_F(ProtocolHandlerPluginTest, UnknownMethodsAndAFreedPluginAnswerAsTheChannelExpects) {
  MethodChannel app(engine, kChannel);
  EXPECT_EQ(testenv::run(app.invokeMethod(QStringLiteral("releaseTel"))).kind, MethodResult::Kind::notImplemented);
  // The channel keeps a handler after the plugin is gone. A call then gets an error with the GONE
  // code instead of the notImplemented of an unknown method, and the service turns that error into
  // unknown.
  delete plugin;
  const MethodResult gone = testenv::run(app.invokeMethod(QStringLiteral("isDefaultForTel")));
  EXPECT_EQ(gone.kind, MethodResult::Kind::error);
  EXPECT_EQ(gone.errorCode, QStringLiteral("GONE"));
  EXPECT_EQ(gone.errorMessage, QStringLiteral("Plugin deallocated"));
  ProtocolHandlerService service(engine);
  EXPECT_EQ(testenv::run(service.query()), TelHandlerState::unknown);
}

TEST(SystemCallSettingsTest, OpensTheDesktopsDefaultApplicationsSettingsWhereOneIsKnown) {
  QTemporaryDir bin;
  const QString record = bin.filePath(QStringLiteral("args.txt"));
  QFile script(bin.filePath(QStringLiteral("gnome-control-center")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // arg() replaces %1 with the path of the record file and leaves %s for the shell. The script
  // prints each argument it receives on a line of its own.
  script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(record).toUtf8());
  // Linux refuses to run a file that is still open for writing, so it is closed before it is used.
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  EnvGuard env;
  // Replaces the whole search path, so a real settings program on the machine cannot be started.
  // The script still runs because its shell is named by absolute path.
  env.set("PATH", bin.path().toUtf8());
  // The variable is a list separated by colons, and the known desktop is its second item here, so
  // comparing the whole value would miss it.
  env.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  // No engine is needed: opening the settings starts a program and does not go over the channel.
  ProtocolHandlerService service(nullptr);
  EXPECT_TRUE(service.openSystemCallSettings());
  // The shell creates the file before it writes the line: read it afresh until the line is whole.
  QByteArray written;
  EXPECT_TRUE(testenv::waitUntil([&] {
    QFile args(record);
    written = args.open(QIODevice::ReadOnly) ? args.readAll() : QByteArray();
    return written.endsWith('\n');
  }));
  // The exact match also proves that there was one argument, since a second would have added a
  // line.
  EXPECT_EQ(written, QByteArray("default-apps\n"));

  for (const char* desktop : {"KDE", "Hyprland", ""}) {
    SCOPED_TRACE(desktop);
    env.set("XDG_CURRENT_DESKTOP", desktop);  // no settings program of that desktop on PATH, or none known
    EXPECT_FALSE(service.openSystemCallSettings());
  }
}

}  // namespace
