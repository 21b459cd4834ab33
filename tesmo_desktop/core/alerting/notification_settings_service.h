/*
 * Getters answer from fields that are loaded once at construction, and the setters keep those
 * fields and the stored preferences in step. A single changed() signal covers the switches, the
 * mute list and the attached permission service, without saying which of them changed, so a
 * listener has to read back what it needs.
 */
#pragma once
// The user's notification preferences and the per-contact mute list.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/alerting/notification_permission_service.h"

namespace tesmo {

// The value none is also the answer for a contact that has no entry.
enum class MutePreference { none, silent };
QString toString(MutePreference preference);

class NotificationSettingsService : public QObject {
  Q_OBJECT
 public:
  // These names are the storage format: renaming one makes values already stored under it
  // unreachable, and the setting falls back to its default.
  static inline const QString kDesktopEnabledKey = QStringLiteral("notif_desktop_enabled");
  static inline const QString kChatEnabledKey = QStringLiteral("notif_chat_enabled");
  static inline const QString kShowCallerIdKey = QStringLiteral("notif_show_caller_id");
  static inline const QString kAutoFocusWindowKey = QStringLiteral("notif_auto_focus_window");
  static inline const QString kMutedContactsKey = QStringLiteral("notif_muted_contacts");

  // Reads the stored preferences at once.
  explicit NotificationSettingsService(QObject* parent = nullptr);

  bool desktopEnabled() const { return desktopEnabled_; }
  bool chatEnabled() const { return chatEnabled_; }
  bool showCallerId() const { return showCallerId_; }
  bool autoFocusWindow() const { return autoFocusWindow_; }
  // Returned by value, so a caller's edits do not reach the service.
  QHash<QString, MutePreference> mutedContacts() const { return mutedContacts_; }

  QCoro::Task<void> setDesktopEnabled(bool enabled);
  QCoro::Task<void> setShowCallerId(bool show);
  QCoro::Task<void> setAutoFocusWindow(bool focus);
  // An empty key gives none without a lookup.
  MutePreference getMutePreference(const QString& contactKey) const;
  QCoro::Task<void> setMutePreference(QString contactKey, MutePreference preference);
  QCoro::Task<void> resetToDefaults();

  // Passes every change of the permission service on to this service's listeners.
  void attachPermissionService(NotificationPermissionService* permission);
  NotificationPermissionService* permissionService() const { return permission_; }

 Q_SIGNALS:
  void changed();

 private:
  void loadFromPrefs();
  void storeMutedContacts();

  bool desktopEnabled_ = true;
  bool chatEnabled_ = true;
  bool showCallerId_ = true;
  bool autoFocusWindow_ = true;
  QHash<QString, MutePreference> mutedContacts_;
  // Not owned; the QPointer turns null by itself when the permission service is destroyed.
  QPointer<NotificationPermissionService> permission_;
  // Kept so that attaching another service can end the previous relay.
  QMetaObject::Connection permissionConnection_;
};

}  // namespace tesmo
