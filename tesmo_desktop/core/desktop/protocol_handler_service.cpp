/*
 * Asks the native side over a method channel whether the program handles tel links, and requests
 * that role. refresh() stores the answer of query() and signals a change; claim() and release()
 * both end with a refresh. canClaim() and shouldPrompt() decide whether the user should be asked
 * at all. The service may be destroyed while a reply is pending, so coroutines that use members
 * after an await check a QPointer first. The last part opens the desktop's own
 * default-applications settings.
 */
#include "tesmo_desktop/core/desktop/protocol_handler_service.h"

#include <QProcess>
#include <QStandardPaths>

#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ProtocolHandlerService"));

}  // namespace

ProtocolHandlerService::ProtocolHandlerService(platform::Engine* engine, QObject* parent)
    : QObject(parent), engine_(engine) {}

// Can still return null when there is no main engine either; each caller checks for that.
platform::Engine* ProtocolHandlerService::engine() const { return engine_ ? engine_.data() : platform::Engine::main(); }

// Uses no member after its await, so it needs no guard against the service being destroyed
// meanwhile.
QCoro::Task<TelHandlerState> ProtocolHandlerService::query() {
  platform::Engine* e = engine();
  if (!e) co_return TelHandlerState::unknown;
  platform::MethodChannel channel(e, QString::fromLatin1(kChannelName));
  const platform::MethodResult reply = co_await channel.invokeMethod(QStringLiteral("isDefaultForTel"));
  switch (reply.kind) {
    case platform::MethodResult::Kind::notImplemented:
      co_return TelHandlerState::unknown;
    case platform::MethodResult::Kind::error:
      log(QStringLiteral("isDefaultForTel failed: ") + reply.errorMessage);
      co_return TelHandlerState::unknown;
    case platform::MethodResult::Kind::success:
      break;
  }
  // An empty reply means unknown without a log line; a value of the wrong type is logged as
  // malformed.
  if (!reply.value.isValid() || reply.value.isNull()) co_return TelHandlerState::unknown;
  if (reply.value.typeId() != QMetaType::Bool) {
    log(QStringLiteral("isDefaultForTel: malformed native reply"));
    co_return TelHandlerState::unknown;
  }
  co_return reply.value.toBool() ? TelHandlerState::claimed : TelHandlerState::notClaimed;
}

QCoro::Task<TelHandlerState> ProtocolHandlerService::refresh() {
  QPointer<ProtocolHandlerService> self(this);
  const TelHandlerState next = co_await query();
  // The caller still gets the answer, but there is no service left to store it in.
  if (!self) co_return next;
  // Listeners hear only of real changes; asking again with the same answer is silent.
  if (next != state_) {
    state_ = next;
    Q_EMIT stateChanged(next);
  }
  co_return next;
}

QCoro::Task<ClaimResult> ProtocolHandlerService::claim() {
  QPointer<ProtocolHandlerService> self(this);
  ClaimResult result = ClaimResult::failed;
  std::optional<QString> reason;
  platform::Engine* e = engine();
  if (!e) {
    result = ClaimResult::unavailable;
    reason = QStringLiteral("plugin not registered");
  } else {
    platform::MethodChannel channel(e, QString::fromLatin1(kChannelName));
    const platform::MethodResult reply = co_await channel.invokeMethod(QStringLiteral("claimTel"));
    // From here on members are used, so a destroyed service ends the call.
    if (!self) co_return ClaimResult::failed;
    if (reply.kind == platform::MethodResult::Kind::notImplemented) {
      result = ClaimResult::unavailable;
      reason = QStringLiteral("plugin not registered");
    } else if (reply.kind == platform::MethodResult::Kind::error) {
      result = ClaimResult::failed;
      reason = reply.errorMessage;
      log(QStringLiteral("claimTel failed: ") + reply.errorMessage);
    } else if (reply.value.isValid() && !reply.value.isNull() && reply.value.typeId() != QMetaType::QVariantMap) {
      // Only a value of another type is malformed. An empty reply goes on to the last branch,
      // where it reads as an empty map and gives failed with no reason.
      result = ClaimResult::failed;
      reason = QStringLiteral("malformed native reply: expected a map");
      log(*reason);
    } else {
      const QVariantMap map = reply.value.toMap();
      const QString text = map.value(QStringLiteral("result")).toString();
      if (text == QLatin1String("claimed")) result = ClaimResult::claimed;
      else if (text == QLatin1String("needsUserAction")) result = ClaimResult::needsUserAction;
      else if (text == QLatin1String("blockedByOs")) result = ClaimResult::blockedByOs;
      else if (text == QLatin1String("unavailable")) result = ClaimResult::unavailable;
      else result = ClaimResult::failed;
      // The reason is independent of the result, so a successful claim can carry one too.
      const QVariant error = map.value(QStringLiteral("error"));
      if (error.isValid() && !error.isNull()) {
        reason = error.toString();
        log(QStringLiteral("claimTel — ") + *reason);
      }
    }
  }
  // Set before the refresh, so a listener of stateChanged() finds the reason that belongs to this
  // claim. An attempt without a reason clears the previous one.
  lastReason_ = reason;
  // The state is asked for again and not derived from the result of the claim.
  co_await refresh();
  co_return result;
}

QCoro::Task<ClaimResult> ProtocolHandlerService::release() {
  // Nothing is requested from the native side: the state is brought up to date and the caller is
  // told that the user has to act.
  co_await refresh();
  co_return ClaimResult::needsUserAction;
}

QCoro::Task<bool> ProtocolHandlerService::canClaim() {
  // The first answer is kept for the life of the service.
  if (canClaim_) co_return *canClaim_;
  QPointer<ProtocolHandlerService> self(this);
  platform::Engine* e = engine();
  bool answer = false;
  if (e) {
    platform::MethodChannel channel(e, QString::fromLatin1(kChannelName));
    const platform::MethodResult reply = co_await channel.invokeMethod(QStringLiteral("canClaim"));
    if (!self) co_return false;
    if (reply.isSuccess() && reply.value.typeId() == QMetaType::Bool) answer = reply.value.toBool();
  }
  // A missing engine, an error or a reply of another type is remembered as false as well.
  canClaim_ = answer;
  co_return answer;
}

QCoro::Task<bool> ProtocolHandlerService::shouldPrompt() {
  QPointer<ProtocolHandlerService> self(this);
  if (!co_await canClaim()) co_return false;
  // The check of self must come first, since the service may have gone while canClaim() was
  // waiting.
  if (!self || promptConsidered_) co_return false;
  // Set before the next await, so a second call made in the meantime returns false. When claiming
  // is impossible the function has already returned and the flag stays unset.
  promptConsidered_ = true;
  if (platform::Preferences::instance().getBool(QString::fromLatin1(kTelHandlerPromptShownKey), false)) co_return false;
  const TelHandlerState state = co_await query();
  // An unknown state also leads to a prompt. The preference is not written here; the caller
  // records the prompt with markPromptShown().
  co_return state != TelHandlerState::claimed;
}

void ProtocolHandlerService::markPromptShown() {
  platform::Preferences::instance().setBool(QString::fromLatin1(kTelHandlerPromptShownKey), true);
}

std::optional<QStringList> ProtocolHandlerService::systemCallSettingsCommand(const QString& currentDesktop) {
  // Desktop name (as in XDG_CURRENT_DESKTOP) -> candidate commands, first installed one wins.
  struct Candidate {
    const char* desktop;
    QStringList command;
  };
  // Rows for the same desktop are tried from top to bottom: for kde, systemsettings comes before
  // kcmshell5.
  const QList<Candidate> candidates{
      {"gnome", {QStringLiteral("gnome-control-center"), QStringLiteral("default-apps")}},
      {"unity", {QStringLiteral("gnome-control-center"), QStringLiteral("default-apps")}},
      {"budgie", {QStringLiteral("gnome-control-center"), QStringLiteral("default-apps")}},
      {"kde", {QStringLiteral("systemsettings"), QStringLiteral("kcm_componentchooser")}},
      {"kde", {QStringLiteral("kcmshell5"), QStringLiteral("componentchooser")}},
      {"xfce", {QStringLiteral("xfce4-mime-settings")}},
      {"cinnamon", {QStringLiteral("cinnamon-settings"), QStringLiteral("default")}},
      {"mate", {QStringLiteral("mate-default-applications-properties")}},
      {"lxqt", {QStringLiteral("lxqt-config-file-associations")}},
  };
  // "ubuntu:GNOME" becomes "ubuntu" and "gnome"; the first matches no row, the second does. The
  // order of the names counts before the order of the rows.
  const QStringList desktops = currentDesktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString& desktop : desktops) {
    for (const Candidate& c : candidates) {
      if (desktop != QLatin1String(c.desktop)) continue;
      const QString program = QStandardPaths::findExecutable(c.command.first());
      // A program that is not installed is passed over and the search goes on with the next row.
      if (program.isEmpty()) continue;
      QStringList command = c.command;
      // The full path that was found replaces the bare name; the arguments stay as listed.
      command[0] = program;
      return command;
    }
  }
  return std::nullopt;
}

bool ProtocolHandlerService::openSystemCallSettings() {
  const auto command = systemCallSettingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
  if (!command) {
    log(QStringLiteral("no default-applications settings known for this desktop"));
    return false;
  }
  // True means only that the program was started, not that it showed the right page.
  const bool started = QProcess::startDetached(command->first(), command->mid(1));
  if (!started) log(QStringLiteral("could not start %1").arg(command->first()));
  return started;
}

}  // namespace tesmo
