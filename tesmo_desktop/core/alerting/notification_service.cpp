/*
 * Shows desktop notifications for incoming calls and chat messages through the host and carries
 * out the clicks that come back. handleCallEvent keeps the set of ringing calls, and each call
 * notification's id is mapped to its call. A click enters through handleNativeCallback, and
 * handleAction sorts it into chat or call. Answer and Decline look their call up in that map and
 * set, so both must be up to date before a click is acted on.
 */
#include "tesmo_desktop/core/alerting/notification_service.h"

#include <QDateTime>
#include <QPointer>

#include "platform/log.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {

namespace {
const platform::Logger log{QStringLiteral("NotificationService")};

// A missing member or one of another type reads as empty, so a malformed click matches no action.
QString textOf(const QVariantMap& args, const QString& key) {
  const QVariant value = args.value(key);
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The host draws the buttons; their texts come from the App's language.
QVariantMap actionLabels(const AppLocalizations& l10n) {
  return {{QStringLiteral("answer"), l10n.callActionAnswer()},
          {QStringLiteral("decline"), l10n.callActionDecline()},
          {QStringLiteral("show"), l10n.notificationShow()},
          {QStringLiteral("open"), l10n.notificationOpen()},
          {QStringLiteral("reply"), l10n.notificationReply()},
          {QStringLiteral("replyPlaceholder"), l10n.notificationReplyPlaceholder()},
          {QStringLiteral("send"), l10n.notificationSend()}};
}
}  // namespace

NotificationService::NotificationService(CallEventSource* calls, NotificationSettingsService* settings,
                                         platform::Engine* engine, QObject* parent)
    : QObject(parent), settings_(settings), channel_(engine ? engine : platform::Engine::main(), kChannel) {
  if (calls) connect(calls, &CallEventSource::callEvent, this, &NotificationService::handleCallEvent);
  // The channel handler may be called after the service is gone, so it holds a guarded pointer and
  // then answers notImplemented.
  QPointer<NotificationService> self(this);
  channel_.setMethodCallHandler([self](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
    if (!self) co_return platform::MethodResult::notImplemented();
    co_return co_await self->handleNativeCallback(std::move(call));
  });
}

// If the clock stands still or jumps back, the id still grows: after 1000, a clock at 990 gives
// 1001.
qint64 NotificationService::nowMs() {
  // Two calls within one millisecond still get two ids.
  lastIdMs_ = std::max(QDateTime::currentMSecsSinceEpoch(), lastIdMs_ + 1);
  return lastIdMs_;
}

AppLocale NotificationService::locale() const {
  return locale_ ? locale_() : AppLocale::language(QStringLiteral("en"));
}

// The match is exact. Both default actions, a click on the notification itself, only bring up the
// window and never answer the call.
CallNotificationIntent NotificationService::callNotificationIntent(const QString& action) {
  if (action == QLatin1String("ANSWER")) return CallNotificationIntent::answer;
  if (action == QLatin1String("DECLINE")) return CallNotificationIntent::decline;
  if (action == kDefaultActionMac || action == kDefaultActionDesktop) return CallNotificationIntent::show;
  return CallNotificationIntent::none;
}

// A display name wins over the address: "Front Desk" <sip:201@host> gives Front Desk without the
// quotes. With no name, or an empty one, the user part is used, so <sip:201;x=1@host> gives 201.
QString NotificationService::callerLabel(const QString& remoteIdentity) {
  const QString identity = remoteIdentity.trimmed();
  const int angle = identity.indexOf(QLatin1Char('<'));
  if (angle > 0) {
    QString name = identity.left(angle).trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
      name = name.mid(1, name.size() - 2).trimmed();
    }
    if (!name.isEmpty()) return name;
  }
  QString uri = angle >= 0 ? identity.mid(angle + 1) : identity;
  const int close = uri.indexOf(QLatin1Char('>'));
  if (close >= 0) uri.truncate(close);
  // At most one scheme is removed, in any letter case.
  for (const QLatin1String scheme : {QLatin1String("sips:"), QLatin1String("sip:"), QLatin1String("tel:")}) {
    if (uri.startsWith(scheme, Qt::CaseInsensitive)) {
      uri = uri.mid(scheme.size());
      break;
    }
  }
  const int at = uri.indexOf(QLatin1Char('@'));
  QString user = at >= 0 ? uri.left(at) : QString();
  // Parameters inside the user part are cut off from the first semicolon.
  const int param = user.indexOf(QLatin1Char(';'));
  if (param >= 0) user.truncate(param);
  return user.isEmpty() ? QStringLiteral("Unknown") : user;
}

std::optional<QString> NotificationService::callOfNotification(const QString& notificationId) const {
  const auto it = callOfNotification_.constFind(notificationId);
  // The notification must be known and its call must still ring; otherwise there is no call to act
  // on.
  if (it == callOfNotification_.constEnd() || !ringingCalls_.contains(it.value())) return std::nullopt;
  return it.value();
}

void NotificationService::handleCallEvent(const CallEvent& event) {
  switch (event.status) {
    case CallStatus::incoming:
      // Recorded even when notifications are switched off, since the setting is tested only when
      // showing.
      ringingCalls_.insert(event.callId);
      showIncomingCallNotification(event);
      return;
    case CallStatus::connected:
    case CallStatus::ended:
    case CallStatus::failed: {
      // An answered call no longer rings either, so a later click on its notification counts as
      // stale.
      ringingCalls_.remove(event.callId);
      for (auto it = callOfNotification_.begin(); it != callOfNotification_.end();) {
        // erase() returns the next entry, so the loop must not advance again after it.
        it = it.value() == event.callId ? callOfNotification_.erase(it) : std::next(it);
      }
      if (activeCallNotificationId_) closeCallNotification();
      return;
    }
    default:
      return;
  }
}

void NotificationService::showIncomingCallNotification(const CallEvent& event) {
  if (!settings_ || !settings_->desktopEnabled()) return;
  const std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(locale());
  QString body = l10n->notificationCallBodyHidden();
  // With caller ID off, the body keeps the hidden text and the caller's name never reaches the
  // host.
  if (settings_->showCallerId()) {
    // A label function that was set takes precedence over parsing the remote identity. If it gives
    // an empty text, the translated word for unknown is shown.
    QString caller = callerLabel_ ? callerLabel_(event) : callerLabel(remoteIdentity_ ? remoteIdentity_(event) : QString());
    if (caller.isEmpty()) caller = l10n->commonUnknown();
    body = l10n->notificationCallBody(caller);
  }
  const QString id = QStringLiteral("incoming_call_") + QString::number(nowMs());
  activeCallNotificationId_ = id;
  // Stored before the host is asked to show it, so that a click can find its call.
  callOfNotification_.insert(id, event.callId);
  const QVariantMap args{{QStringLiteral("id"), id},
                         {QStringLiteral("title"), l10n->notificationCallTitle()},
                         {QStringLiteral("body"), body},
                         {QStringLiteral("kind"), QStringLiteral("call")},
                         {QStringLiteral("actionLabels"), actionLabels(*l10n)}};
  // Not waited for: the ringing call must not depend on the notification service.
  channel_.invokeMethod(QStringLiteral("show"), args);
}

// The caller must make sure that an id is set. It is cleared before the request, so the same
// notification is not closed twice.
void NotificationService::closeCallNotification() {
  const QString id = *activeCallNotificationId_;
  activeCallNotificationId_.reset();
  channel_.invokeMethod(QStringLiteral("close"), QVariantMap{{QStringLiteral("id"), id}});
}

QCoro::Task<void> NotificationService::showChatNotification(QString title, QString body, QString threadId) {
  if (!settings_ || !settings_->chatEnabled()) co_return;
  // Messages of one thread share an id, for example "chat_7" for thread 7; a message without a
  // thread gets a new id each time.
  const QString id = QStringLiteral("chat_") + (threadId.isEmpty() ? QString::number(nowMs()) : threadId);
  const QVariantMap args{{QStringLiteral("id"), id},
                         {QStringLiteral("title"), title},
                         {QStringLiteral("body"), body},
                         {QStringLiteral("kind"), QStringLiteral("chat")},
                         {QStringLiteral("threadId"), threadId},
                         {QStringLiteral("actionLabels"), actionLabels(*lookupAppLocalizations(locale()))}};
  const platform::MethodResult result = co_await channel_.invokeMethod(QStringLiteral("show"), args);
  if (result.kind == platform::MethodResult::Kind::error) {
    log(QStringLiteral("chat notification failed: ") + result.errorCode + QStringLiteral(" ") + result.errorMessage);
  }
}

QCoro::Task<platform::MethodResult> NotificationService::handleNativeCallback(platform::MethodCall call) {
  if (call.method != QLatin1String("onAction")) co_return platform::MethodResult::notImplemented();
  co_await handleAction(call.arguments.toMap());
  // Sent only after the action has finished, including its wait for the window.
  co_return platform::MethodResult::success();
}

QCoro::Task<void> NotificationService::handleAction(QVariantMap args) {
  QPointer<NotificationService> self(this);
  const QString id = textOf(args, QStringLiteral("id"));
  const QString action = textOf(args, QStringLiteral("action"));
  const QString category = textOf(args, QStringLiteral("category"));
  const QString kind = textOf(args, QStringLiteral("kind"));
  const QString threadId = textOf(args, QStringLiteral("threadId"));

  // Either mark is enough to make it a chat click; everything else is treated as a call action.
  if (category == QLatin1String("CHAT_MESSAGE") || kind == QLatin1String("chat")) {
    // A reply is sent without bringing up the window, and a blank one is dropped.
    if (action == QLatin1String("REPLY")) {
      const QString text = textOf(args, QStringLiteral("text")).trimmed();
      if (!text.isEmpty() && onChatReply) onChatReply(threadId, text);
      co_return;
    }
    if (windowActions_.show) windowActions_.show();  // not waited for
    if (settings_ && settings_->autoFocusWindow() && windowActions_.focus) {
      co_await windowActions_.focus();
      // The callbacks are members, so they may be used after the wait only if the service still
      // exists.
      if (!self) co_return;
    }
    if (onChatOpen) onChatOpen(threadId);
    co_return;
  }

  const CallNotificationIntent intent = callNotificationIntent(action);
  if (intent == CallNotificationIntent::none) co_return;
  // Showing the window needs no ringing call, so it also works from an old notification.
  if (intent == CallNotificationIntent::show) {
    co_await showCallWindow();
    co_return;
  }
  // Answer and Decline act on the call this notification was shown for, and only while it
  // still rings; a late click on an old notification must not touch a newer call.
  const std::optional<QString> callId = callOfNotification(id);
  if (!callId) {
    log(QStringLiteral("ignoring ") + action + QStringLiteral(" of a notification whose call no longer rings"));
    // Tells listeners that the click had no effect, with the notification's id and what was
    // wanted.
    Q_EMIT staleCallAction(id, intent);
    co_return;
  }
  if (intent == CallNotificationIntent::answer) {
    // The window comes up before the call is answered, and that wait is why the call is tested
    // again below.
    co_await showCallWindow();
    if (!self) co_return;
    // The call may have ended while the window came up.
    if (!ringingCalls_.contains(*callId)) {
      Q_EMIT staleCallAction(id, intent);
      co_return;
    }
    if (callActions_.answer) callActions_.answer(*callId);
  } else if (callActions_.decline) {
    // Declining needs no window and no wait, so the test above still holds.
    callActions_.decline(*callId);
  }
}

QCoro::Task<void> NotificationService::showCallWindow() {
  QPointer<NotificationService> self(this);
  if (windowActions_.show) {
    // Showing must finish before the focus is asked for. The window is shown in any case, but
    // takes the focus only if the setting allows it.
    co_await windowActions_.show();
    if (!self) co_return;
  }
  if (settings_ && settings_->autoFocusWindow() && windowActions_.focus) co_await windowActions_.focus();
}

}  // namespace tesmo
