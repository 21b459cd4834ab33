#pragma once
// Desktop notifications through the freedesktop Notifications service on the session bus
// (org.freedesktop.Notifications), and the host's side of the channels
// "tesmo/notifications" and "tesmo/notification_permission" built on it.
//
// Incoming-call notifications carry the actions Answer and Decline (and a click on the
// notification itself); chat notifications carry an inline Reply where the server offers
// it ("inline-reply" capability), otherwise a click opens the thread. Notifications are
// known by the App's own text ids; the server's numeric ids stay in here.
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace platform {

class Engine;

class DesktopNotifications : public QObject {
  Q_OBJECT
 public:
  static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
  static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

  // Action ids reported to the App.
  static inline const QString kAnswer = QStringLiteral("ANSWER");
  static inline const QString kDecline = QStringLiteral("DECLINE");
  static inline const QString kReply = QStringLiteral("REPLY");
  static inline const QString kDefaultAction = QStringLiteral("default");  // a click on the notification
  static inline const QString kCallCategory = QStringLiteral("INCOMING_CALL");
  static inline const QString kChatCategory = QStringLiteral("CHAT_MESSAGE");

  struct Request {
    QString id;
    QString title;
    QString body;
    QString kind = QStringLiteral("call");
    QString threadId;
    // The buttons' texts in the App's language by role: answer, decline, show, open, reply,
    // replyPlaceholder, send. A role without one is written in English.
    QVariantMap actionLabels;
  };
  struct ShowResult {
    enum class Kind { shown, notAllowed, error };
    Kind kind = Kind::shown;
    QString error;
  };

  explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QString appName = QStringLiteral("Tesmo Desktop"), QObject* parent = nullptr);

  // Posts (or replaces, for an id already on screen) one notification.
  QCoro::Task<ShowResult> show(Request request);
  // Takes the notification with this id away; unknown ids are fine.
  QCoro::Task<void> close(QString id);
  // Notifications can be shown when a notification service owns its bus name.
  QCoro::Task<bool> serviceAvailable();
  // The server's capabilities (asked once per server).
  QCoro::Task<QStringList> capabilities();

  // Ids of the notifications this object has on screen (tests, diagnostics).
  QStringList activeIds() const { return byAppId_.keys(); }

 Q_SIGNALS:
  // The user acted on one of our notifications: action is ANSWER, DECLINE, REPLY or
  // "default" (a click on the notification itself); text is the typed reply.
  void actionInvoked(const QString& id, const QString& action, const QString& category, const QString& kind,
                     const QString& threadId, const QString& text);
  void closed(const QString& id);

 private Q_SLOTS:
  void onActionInvoked(uint serverId, const QString& actionKey);
  void onNotificationReplied(uint serverId, const QString& text);
  void onNotificationClosed(uint serverId, uint reason);
  void onServiceOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  struct Entry {
    QString appId;
    QString kind;
    QString threadId;
  };
  void forget(uint serverId);
  void report(uint serverId, const QString& action, const QString& text);

  QDBusConnection bus_;
  QString appName_;
  std::optional<QStringList> capabilities_;
  QHash<QString, uint> byAppId_;
  QHash<uint, Entry> byServerId_;
  QSet<QString> pending_;        // shows waiting for the server's answer
  QSet<QString> closeWhenShown_;  // closed while their show was still pending
};

// Answers "tesmo/notifications" ("show", "close") and "tesmo/notification_permission"
// ("checkPermission", "requestPermission") on the host side of the engine, and calls
// "onAction" on the App side when the user acts on a notification. The "onAction" map
// holds "id" (the App's notification id), "action", "category", "kind", "threadId", "text".
void registerNotificationChannels(Engine* engine, DesktopNotifications* notifications);

}  // namespace platform
