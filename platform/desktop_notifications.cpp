/*
 * Translates between the App's text ids and the numeric ids of the notification server, over
 * asynchronous D-Bus calls. A show checks that the service is there, fits buttons and body to its
 * capabilities, posts the notification and records the answer in two hashes, one for each
 * direction. Server signals are looked up in those hashes and leave as Qt signals, which the
 * channel code at the end forwards to the App. Since the object can be destroyed or called again
 * during any wait, coroutines that touch members afterwards check a QPointer first, and two sets
 * settle a close that overtakes its show.
 */
#include "platform/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>

#include "platform/log.h"
#include "platform/method_channel.h"

namespace platform {

namespace {

const Logger log{QStringLiteral("DesktopNotifications")};
// Applies to each bus call, not to a whole operation: a show makes up to three in a row, so it can
// take 3 x 5000 = 15000 ms, and a close that was held back adds a fourth.
constexpr int kCallTimeoutMs = 5000;

// Bodies are shown as markup by servers with "body-markup": a caller's display name must
// stay text.
QString escapeMarkup(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString appName, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), appName_(std::move(appName)) {
  // Signals are taken only from the current owner of the service name, so no other client
  // of the bus can act on our notifications.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationReplied"), this,
               SLOT(onNotificationReplied(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(onNotificationClosed(uint, uint)));
  // Fires when the service appears, disappears or changes hands, which is what keeps the cached
  // capabilities and ids tied to one server.
  auto* watcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifications::onServiceOwnerChanged);
}

QCoro::Task<bool> DesktopNotifications::serviceAvailable() {
  // The question goes to the bus daemon, not to the notification service, so it gets an answer
  // even when no such service is running.
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
                                << kService;
  const QDBusMessage reply = co_await bus_.asyncCall(call, kCallTimeoutMs);
  // An error reply, a time-out or an empty answer counts as not available. No member is used after
  // the wait, so this coroutine needs no QPointer.
  co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
      reply.arguments().first().toBool();
}

QCoro::Task<QStringList> DesktopNotifications::capabilities() {
  if (capabilities_) co_return *capabilities_;
  QPointer<DesktopNotifications> self(this);
  const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  const QDBusMessage reply = co_await bus_.asyncCall(call, kCallTimeoutMs);
  // A failure is not cached: the caller goes on with no capabilities this time, and the next call
  // asks again.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return QStringList();
  const QStringList caps = reply.arguments().first().toStringList();
  if (self) self->capabilities_ = caps;
  co_return caps;
}

QCoro::Task<DesktopNotifications::ShowResult> DesktopNotifications::show(Request request) {
  QPointer<DesktopNotifications> self(this);
  // From here on a close() of this id waits for the show and then closes it.
  pending_.insert(request.id);
  // Both marks must go on this early exit. A leftover pending_ entry would make later close()
  // calls for the id wait for a show that is already over.
  if (!co_await serviceAvailable()) {
    if (self) {
      pending_.remove(request.id);
      closeWhenShown_.remove(request.id);
    }
    co_return ShowResult{ShowResult::Kind::notAllowed, {}};
  }
  const QStringList caps = self ? co_await self->capabilities() : QStringList();
  if (!self) co_return ShowResult{ShowResult::Kind::error, QStringLiteral("notifications closed")};

  const bool chat = request.kind == QLatin1String("chat");
  // Falls back to English when the label is missing, not a string or blank: "  " gives "Reply",
  // while " Antwort " is used as it stands, spaces included.
  auto label = [&request](const char* role, const QString& english) {
    const QVariant text = request.actionLabels.value(QLatin1String(role));
    return text.typeId() == QMetaType::QString && !text.toString().trimmed().isEmpty() ? text.toString() : english;
  };
  QStringList actions;
  QVariantMap hints;
  // -1 leaves the display time to the server; chat notifications keep this value.
  int timeout = -1;
  if (chat) {
    // The list alternates key and label. The key is what the server sends back in ActionInvoked,
    // so these keys are also the action ids the App receives.
    actions << kDefaultAction << label("open", QStringLiteral("Open"));
    if (caps.contains(QLatin1String("inline-reply"))) {
      actions << QStringLiteral("inline-reply") << label("reply", QStringLiteral("Reply"));
      hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), label("replyPlaceholder", QStringLiteral("Reply\u2026")));
      hints.insert(QStringLiteral("x-kde-reply-submit-button-text"), label("send", QStringLiteral("Send")));
    }
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // The urgency hint has to travel as a D-Bus byte, hence uchar; a plain int would be sent as a
    // 32-bit integer. 1 is normal and 2, used for calls, is critical.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
  } else {
    actions << kAnswer << label("answer", QStringLiteral("Answer")) << kDecline << label("decline", QStringLiteral("Decline"))
            << kDefaultAction << label("show", QStringLiteral("Show"));
    hints.insert(QStringLiteral("category"), QStringLiteral("call.incoming"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));
    timeout = 0;  // stays until the call is answered or ends
  }
  // Escaped only for servers that parse markup: "Ann <3" becomes "Ann &lt;3" there, while a
  // plain-text server would show the escape itself.
  const QString body = caps.contains(QLatin1String("body-markup")) ? escapeMarkup(request.body) : request.body;
  // 0 asks the server for a new notification; a known id makes it replace the one on screen. Read
  // after the waits above, so it reflects closes that happened meanwhile.
  const uint replaces = byAppId_.value(request.id, 0);

  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // Order and types form the Notify signature: replaces must stay uint and timeout int. The empty
  // string is the icon argument.
  call << appName_ << replaces << QString() << request.title << body << actions << hints << timeout;
  const QDBusMessage reply = co_await bus_.asyncCall(call, kCallTimeoutMs);
  if (!self) co_return ShowResult{ShowResult::Kind::error, QStringLiteral("notifications closed")};
  // Must come before the close() at the end, which would otherwise find the id still pending and
  // merely mark it again.
  pending_.remove(request.id);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    closeWhenShown_.remove(request.id);
    const QString error = reply.errorMessage().isEmpty() ? QStringLiteral("no answer from the notification service")
                                                         : reply.errorMessage();
    log(QStringLiteral("Notify failed: ") + error);
    co_return ShowResult{ShowResult::Kind::error, error};
  }
  const uint serverId = reply.arguments().first().toUInt();
  // A server may answer a replacement with a new number. With "a" at 7 and an answer of 9, the
  // entry for 7 is dropped first, so that a late signal for 7 is no longer matched to "a".
  if (replaces && replaces != serverId) forget(replaces);
  byAppId_.insert(request.id, serverId);
  byServerId_.insert(serverId, Entry{request.id, request.kind, request.threadId});
  // remove() is true only when a close() came in during the wait. The show still reports success,
  // since the notification was posted.
  if (closeWhenShown_.remove(request.id)) co_await close(request.id);
  co_return ShowResult{};
}

QCoro::Task<void> DesktopNotifications::close(QString id) {
  if (pending_.contains(id)) {
    closeWhenShown_.insert(id);
    co_return;
  }
  const auto it = byAppId_.constFind(id);
  if (it == byAppId_.constEnd()) co_return;
  // Copied out because forget() erases the hash item the iterator points to.
  const uint serverId = it.value();
  // Forgotten before the call goes out: the server's NotificationClosed then finds no entry, so
  // closed() is not emitted for a close the App asked for.
  forget(serverId);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
  call << serverId;
  const QDBusMessage reply = co_await bus_.asyncCall(call, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) log(QStringLiteral("CloseNotification failed: ") + reply.errorMessage());
}

void DesktopNotifications::forget(uint serverId) {
  const auto it = byServerId_.find(serverId);
  if (it == byServerId_.end()) return;
  const QString appId = it->appId;
  byServerId_.erase(it);
  // The text id may already point to a newer notification; it is removed only while it still maps
  // to this number. If "a" has moved on to 9, forgetting 7 leaves it alone.
  if (byAppId_.value(appId) == serverId) byAppId_.remove(appId);
}

void DesktopNotifications::report(uint serverId, const QString& action, const QString& text) {
  const auto it = byServerId_.constFind(serverId);
  if (it == byServerId_.constEnd()) return;  // not ours, or already gone
  // A copy, because a slot connected to the signal may close the notification and so erase the
  // entry while its strings are still in use.
  const Entry entry = it.value();
  const QString category = entry.kind == QLatin1String("chat") ? kChatCategory : kCallCategory;
  Q_EMIT actionInvoked(entry.appId, action, category, entry.kind, entry.threadId, text);
}

void DesktopNotifications::onActionInvoked(uint serverId, const QString& actionKey) {
  if (actionKey == QLatin1String("inline-reply")) return;  // the text comes with NotificationReplied
  report(serverId, actionKey, QString());
}

// Reported as kReply, not under the server's "inline-reply" key, so the App sees one fixed action
// id for typed replies.
void DesktopNotifications::onNotificationReplied(uint serverId, const QString& text) { report(serverId, kReply, text); }

void DesktopNotifications::onNotificationClosed(uint serverId, uint) {
  const auto it = byServerId_.constFind(serverId);
  if (it == byServerId_.constEnd()) return;
  const QString appId = it->appId;
  // Removed before the signal, so a slot that calls activeIds() or shows the same id again no
  // longer meets the old entry.
  forget(serverId);
  Q_EMIT closed(appId);
}

void DesktopNotifications::onServiceOwnerChanged(const QString&, const QString&, const QString&) {
  // A new server knows none of our notifications and may offer other capabilities.
  capabilities_.reset();
  // pending_ and closeWhenShown_ stay: a show still in flight clears its own marks when its call
  // returns.
  byAppId_.clear();
  byServerId_.clear();
}

namespace {

// None for a missing key and for a value of another type, so a numeric id is refused rather than
// converted. An empty string counts as present.
std::optional<QString> textArg(const QVariantMap& args, const QString& key) {
  const auto it = args.constFind(key);
  if (it == args.constEnd() || it->typeId() != QMetaType::QString) return std::nullopt;
  return it->toString();
}

}  // namespace

void registerNotificationChannels(Engine* engine, DesktopNotifications* notifications) {
  QPointer<DesktopNotifications> backend(notifications);
  MethodChannel channel(engine, QStringLiteral("tesmo/notifications"), ChannelSide::host);
  channel.setMethodCallHandler([backend](MethodCall call) -> QCoro::Task<MethodResult> {
    const QVariantMap args = call.arguments.toMap();
    if (call.method == QLatin1String("show")) {
      const auto id = textArg(args, QStringLiteral("id"));
      const auto title = textArg(args, QStringLiteral("title"));
      if (!id || !title) co_return MethodResult::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Missing id/title"));
      // A destroyed backend answers like a missing service: false, not an error.
      if (!backend) co_return MethodResult::success(false);
      DesktopNotifications::Request request;
      request.id = *id;
      request.title = *title;
      request.body = textArg(args, QStringLiteral("body")).value_or(QString());
      // show() treats every kind other than "chat" as a call, so this default and unknown kinds
      // get the Answer and Decline buttons.
      request.kind = textArg(args, QStringLiteral("kind")).value_or(QStringLiteral("call"));
      request.threadId = textArg(args, QStringLiteral("threadId")).value_or(QString());
      request.actionLabels = args.value(QStringLiteral("actionLabels")).toMap();
      const auto result = co_await backend->show(request);
      switch (result.kind) {
        case DesktopNotifications::ShowResult::Kind::shown: co_return MethodResult::success(true);
        case DesktopNotifications::ShowResult::Kind::notAllowed: co_return MethodResult::success(false);
        case DesktopNotifications::ShowResult::Kind::error:
          break;
      }
      co_return MethodResult::error(QStringLiteral("NOTIF_ERROR"), result.error);
    }
    if (call.method == QLatin1String("close")) {
      const auto id = textArg(args, QStringLiteral("id"));
      if (!id) co_return MethodResult::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Missing id"));
      if (backend) co_await backend->close(*id);
      // True whatever happened: an unknown id, a close held back until its show ends and a failed
      // bus call, which is only logged, look the same to the App.
      co_return MethodResult::success(true);
    }
    co_return MethodResult::notImplemented();
  });

  MethodChannel permission(engine, QStringLiteral("tesmo/notification_permission"), ChannelSide::host);
  permission.setMethodCallHandler([backend](MethodCall call) -> QCoro::Task<MethodResult> {
    // On the desktop there is nothing to ask the user: notifications work when a
    // notification service is running.
    if (call.method == QLatin1String("checkPermission") || call.method == QLatin1String("requestPermission")) {
      co_return MethodResult::success(backend ? co_await backend->serviceAvailable() : false);
    }
    co_return MethodResult::notImplemented();
  });

  // The connection lives as long as notifications, which may outlast the engine; the weak
  // reference turns later actions into no-ops.
  QPointer<Engine> engineRef(engine);
  QObject::connect(notifications, &DesktopNotifications::actionInvoked, notifications,
                   [engineRef](const QString& id, const QString& action, const QString& category, const QString& kind,
                               const QString& threadId, const QString& text) {
                     if (!engineRef) return;
                     MethodChannel app(engineRef, QStringLiteral("tesmo/notifications"), ChannelSide::host);
                     const QVariantMap map{{QStringLiteral("id"), id},           {QStringLiteral("action"), action},
                                           {QStringLiteral("category"), category}, {QStringLiteral("kind"), kind},
                                           {QStringLiteral("threadId"), threadId}, {QStringLiteral("text"), text}};
                     // The host does not wait for the App's answer.
                     app.invokeMethod(QStringLiteral("onAction"), map);
                   });
}

}  // namespace platform
