/*
 * Answers the channel's calls by running xdg-mime as a child process and awaiting it in
 * coroutines, so the event loop goes on meanwhile. A claim first rules out a sandbox and a missing
 * desktop entry, then sets tel and reads the association back; that reading, not the command's
 * exit code, decides the answer. The other schemes follow once tel is confirmed and do not change
 * the answer. The plug-in can be destroyed while a command runs, so the claims hold a QPointer to
 * it and test that before going on.
 */
#include "host/protocol_handler_plugin.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include "platform/log.h"
#include "platform/method_channel.h"

namespace host {
namespace {

const platform::Logger log(QStringLiteral("ProtocolHandlerPlugin"));

QString desktopEntry() { return QString::fromLatin1(ProtocolHandlerPlugin::kDesktopEntry); }

QString mimeTypeOf(const QString& scheme) { return QStringLiteral("x-scheme-handler/") + scheme; }

}  // namespace

// tel has to stay first: claimAliases() skips the first entry and claims the rest.
const QStringList& ProtocolHandlerPlugin::schemes() {
  static const QStringList list{QStringLiteral("tel"), QStringLiteral("callto"), QStringLiteral("sip"),
                                QStringLiteral("sips")};
  return list;
}

ProtocolHandlerPlugin::ProtocolHandlerPlugin(QObject* parent) : QObject(parent) {}
ProtocolHandlerPlugin::~ProtocolHandlerPlugin() = default;

// One mark is enough, and a variable that is set but empty counts as well.
bool ProtocolHandlerPlugin::isSandboxed() {
  return qEnvironmentVariableIsSet("FLATPAK_ID") || QFile::exists(QStringLiteral("/.flatpak-info")) ||
         qEnvironmentVariableIsSet("SNAP");
}

// Callers test exitCode, which starts at -1, so each early return below reads as a failure without
// setting it.
QCoro::Task<ProtocolHandlerPlugin::CommandResult> ProtocolHandlerPlugin::runXdgMime(QStringList arguments) {
  CommandResult result;
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (program.isEmpty()) {
    result.errorText = QStringLiteral("xdg-mime is not installed");
    co_return result;
  }
  QProcess process;
  // Keeps messages on standard error out of the output, which isDefault() compares with the
  // entry's name.
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setProgram(program);
  process.setArguments(arguments);
  auto coro = qCoro(process);
  if (!co_await coro.start()) {
    result.errorText = QStringLiteral("xdg-mime could not be started: ") + process.errorString();
    co_return result;
  }
  result.started = true;
  if (!co_await coro.waitForFinished(kCommandTimeoutMs)) {
    // The process object is local, so the child is killed and given up to a second to end before
    // the object goes. This wait is the blocking one and holds the thread meanwhile.
    process.kill();
    process.waitForFinished(1000);
    result.errorText = QStringLiteral("xdg-mime did not finish within %1 ms").arg(kCommandTimeoutMs);
    co_return result;
  }
  // After a crash exitCode() means nothing, so -1 marks the failure.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  if (result.exitCode != 0) {
    const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    result.errorText = QStringLiteral("xdg-mime exited with code %1%2")
                           .arg(result.exitCode)
                           .arg(err.isEmpty() ? QString() : QStringLiteral(": ") + err);
  }
  co_return result;
}

QCoro::Task<bool> ProtocolHandlerPlugin::isDefault(QString scheme) {
  const CommandResult result =
      co_await runXdgMime({QStringLiteral("query"), QStringLiteral("default"), mimeTypeOf(scheme)});
  // A query that failed counts as "not the default"; the caller cannot tell the two apart.
  if (result.exitCode != 0) co_return false;
  // The answer may list several entries separated by ";".
  const QString first = result.output.section(QLatin1Char(';'), 0, 0).trimmed();
  // "tesmo-desktop.desktop;other.desktop" matches, the same two in the other order do not, and
  // neither does an empty answer.
  co_return first == desktopEntry();
}

QCoro::Task<std::optional<QString>> ProtocolHandlerPlugin::claimOne(QString scheme) {
  const CommandResult result = co_await runXdgMime({QStringLiteral("default"), desktopEntry(), mimeTypeOf(scheme)});
  if (result.exitCode == 0) co_return std::nullopt;
  co_return result.errorText.isEmpty() ? QStringLiteral("xdg-mime failed") : result.errorText;
}

QCoro::Task<QVariantMap> ProtocolHandlerPlugin::claim() {
  if (isSandboxed()) {
    const QString reason = QStringLiteral("The Flatpak or Snap sandbox forbids changing the default applications");
    log(QStringLiteral("cannot claim tel: — ") + reason);
    co_return QVariantMap{{QStringLiteral("result"), QStringLiteral("blockedByOs")},
                          {QStringLiteral("error"), reason}};
  }
  if (QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopEntry()).isEmpty()) {
    const QString reason =
        QStringLiteral("the desktop entry %1 is not installed (scripts/install-desktop-entry installs it)")
            .arg(desktopEntry());
    log(QStringLiteral("cannot claim tel: — ") + reason);
    co_return QVariantMap{{QStringLiteral("result"), QStringLiteral("failed")}, {QStringLiteral("error"), reason}};
  }
  QPointer<ProtocolHandlerPlugin> self(this);
  // An error is kept but does not end the claim: if the association turns out to be ours, the
  // answer is still "claimed".
  const std::optional<QString> error = co_await claimOne(QStringLiteral("tel"));
  if (!self) {
    co_return QVariantMap{{QStringLiteral("result"), QStringLiteral("failed")},
                          {QStringLiteral("error"), QStringLiteral("plugin deallocated")}};
  }
  bool taken = co_await isDefault(QStringLiteral("tel"));
  // A first look that does not find our entry is repeated once after kConfirmDelayMs, so a change
  // that shows up late still counts. The pointer is tested again after the sleep, before the
  // object is used.
  if (!taken && self) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(kConfirmDelayMs));
    if (self) taken = co_await isDefault(QStringLiteral("tel"));
  }
  if (!self) {
    co_return QVariantMap{{QStringLiteral("result"), QStringLiteral("failed")},
                          {QStringLiteral("error"), QStringLiteral("plugin deallocated")}};
  }
  if (taken) {
    // The task is not awaited: it runs to its first suspension here and goes on from the event
    // loop later.
    claimAliases();  // in the background; the answer does not wait for it
    co_return QVariantMap{{QStringLiteral("result"), QStringLiteral("claimed")}};
  }
  const QString text = error ? *error : QStringLiteral("no error reported, but the association did not change");
  log(QStringLiteral("tel claim did not take: ") + text);
  co_return QVariantMap{{QStringLiteral("result"), QStringLiteral("needsUserAction")}, {QStringLiteral("error"), text}};
}

QCoro::Task<void> ProtocolHandlerPlugin::claimAliases() {
  QPointer<ProtocolHandlerPlugin> self(this);
  // Each claim is awaited before the next starts, so this loop never has two xdg-mime processes at
  // once. A failed alias does not stop the rest.
  for (const QString& scheme : schemes().mid(1)) {
    if (!self) co_return;
    const auto error = co_await claimOne(scheme);
    if (error) log(QStringLiteral("alias %1 not claimed: %2").arg(scheme, *error));
  }
}

void ProtocolHandlerPlugin::registerOn(platform::Engine& engine) {
  platform::MethodChannel channel(&engine, QString::fromLatin1(kChannelName), platform::ChannelSide::host);
  // The handler can be called after the plug-in is gone, so it holds a weak pointer and answers
  // GONE then.
  QPointer<ProtocolHandlerPlugin> weak(this);
  channel.setMethodCallHandler([weak](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
    if (!weak) co_return platform::MethodResult::error(QStringLiteral("GONE"), QStringLiteral("Plugin deallocated"));
    if (call.method == QLatin1String("isDefaultForTel")) {
      co_return platform::MethodResult::success(co_await weak->isDefault(QStringLiteral("tel")));
    }
    // This looks at the sandbox alone: with no desktop entry installed it is true, yet claimTel
    // answers "failed".
    if (call.method == QLatin1String("canClaim")) co_return platform::MethodResult::success(!isSandboxed());
    if (call.method == QLatin1String("claimTel")) co_return platform::MethodResult::success(co_await weak->claim());
    co_return platform::MethodResult::notImplemented();
  });
}

ProtocolHandlerPlugin* registerProtocolHandlerPlugin(platform::Engine& engine) {
  auto* plugin = new ProtocolHandlerPlugin(&engine);
  plugin->registerOn(engine);
  return plugin;
}

}  // namespace host
