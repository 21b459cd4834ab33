#pragma once
// Desktop notifications of the App: an incoming call posts one with Answer and Decline, a
// chat message one with Reply (or a click that opens the thread). The call notification
// goes away when the call is answered or ends. Actions come back from the host over the
// channel "tesmo/notifications".
//
// Every call notification remembers the call it was shown for: Answer or Decline act on
// that call only while it is still ringing, never on a later call.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/method_channel.h"
#include "tesmo_desktop/core/l10n/app_locale.h"
#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

class NotificationSettingsService;

enum class CallNotificationIntent { answer, decline, show, none };

class NotificationService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kChannel = QStringLiteral("tesmo/notifications");
  static inline const QString kDefaultActionMac = QStringLiteral("com.apple.UNNotificationDefaultActionIdentifier");
  static inline const QString kDefaultActionDesktop = QStringLiteral("default");

  // The caller's SIP address text (e.g. "Alice" <sip:1001@host>) of a call event.
  using RemoteIdentityFn = std::function<QString(const CallEvent&)>;
  // What the notification's buttons do with the call they were shown for.
  struct CallActions {
    std::function<void(const QString& callId)> answer;
    std::function<void(const QString& callId)> decline;
  };
  // Bringing the main window forward: show (and wait until shown), then focus.
  struct WindowActions {
    std::function<QCoro::Task<void>()> show;
    std::function<QCoro::Task<void>()> focus;
  };

  // The channel lives on the given engine (the main window's by default).
  NotificationService(CallEventSource* calls, NotificationSettingsService* settings,
                      platform::Engine* engine = nullptr, QObject* parent = nullptr);

  void setRemoteIdentity(RemoteIdentityFn fn) { remoteIdentity_ = std::move(fn); }
  // The caller as the user should see it (name, else number); when set it names the caller
  // instead of the SIP address text.
  void setCallerLabel(RemoteIdentityFn fn) { callerLabel_ = std::move(fn); }
  // The language of the notifications' texts and buttons (English when unset).
  void setLocaleSource(std::function<AppLocale()> fn) { locale_ = std::move(fn); }
  void setCallActions(CallActions actions) { callActions_ = std::move(actions); }
  void setWindowActions(WindowActions actions) { windowActions_ = std::move(actions); }

  // Set by the root state: open a chat thread; send a quick reply to one.
  std::function<void(const QString& threadId)> onChatOpen;
  std::function<void(const QString& threadId, const QString& text)> onChatReply;

  // Posts a chat notification unless chat notifications are off; completes with the
  // host's answer.
  QCoro::Task<void> showChatNotification(QString title, QString body, QString threadId);

  std::optional<QString> activeCallNotificationId() const { return activeCallNotificationId_; }
  // The call a notification was shown for (none when unknown or no longer ringing).
  std::optional<QString> callOfNotification(const QString& notificationId) const;

  static CallNotificationIntent callNotificationIntent(const QString& action);
  // "Alice" for "Alice <sip:1001@host>", "1001" for "<sip:1001@host>", else "Unknown".
  static QString callerLabel(const QString& remoteIdentity);

 Q_SIGNALS:
  // An Answer or Decline that was not carried out because its call no longer rings.
  void staleCallAction(const QString& notificationId, tesmo::CallNotificationIntent intent);

 private:
  void handleCallEvent(const CallEvent& event);
  void showIncomingCallNotification(const CallEvent& event);
  void closeCallNotification();
  QCoro::Task<platform::MethodResult> handleNativeCallback(platform::MethodCall call);
  QCoro::Task<void> handleAction(QVariantMap args);
  QCoro::Task<void> showCallWindow();
  qint64 nowMs();
  AppLocale locale() const;

  NotificationSettingsService* settings_;
  platform::MethodChannel channel_;
  RemoteIdentityFn remoteIdentity_;
  RemoteIdentityFn callerLabel_;
  std::function<AppLocale()> locale_;
  CallActions callActions_;
  WindowActions windowActions_;
  std::optional<QString> activeCallNotificationId_;
  QHash<QString, QString> callOfNotification_;  // notification id -> call id
  QSet<QString> ringingCalls_;
  qint64 lastIdMs_ = 0;
};

}  // namespace tesmo
