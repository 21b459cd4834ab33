/*
 * Holds the notification switches and the per-contact mute list in memory and mirrors them to the
 * platform preferences. The constructor fills the fields from the stored values, so later reads
 * never touch the store. A change made through a setter updates the field first, then emits
 * changed(), then writes the preference. An attached permission service feeds its own changes into
 * the same changed() signal, so listeners need just one connection.
 */
#include "tesmo_desktop/core/alerting/notification_settings_service.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/alerting/notification_permission_service.h"

namespace tesmo {

namespace {
const platform::Logger log{QStringLiteral("NotificationSettingsService")};
}

// The text stored for each mute entry; loadFromPrefs() compares against the same "silent", so the
// two must stay in step.
QString toString(MutePreference preference) {
  return preference == MutePreference::silent ? QStringLiteral("silent") : QStringLiteral("none");
}

NotificationSettingsService::NotificationSettingsService(QObject* parent) : QObject(parent) { loadFromPrefs(); }

void NotificationSettingsService::loadFromPrefs() {
  auto& prefs = platform::Preferences::instance();
  // A key that was never stored counts as switched on, so a first start has all four switches on.
  desktopEnabled_ = prefs.getOptionalBool(kDesktopEnabledKey).value_or(true);
  chatEnabled_ = prefs.getOptionalBool(kChatEnabledKey).value_or(true);
  showCallerId_ = prefs.getOptionalBool(kShowCallerIdKey).value_or(true);
  autoFocusWindow_ = prefs.getOptionalBool(kAutoFocusWindowKey).value_or(true);
  mutedContacts_.clear();
  if (const auto stored = prefs.getOptionalString(kMutedContactsKey)) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
    // Text that does not parse, or parses to something other than an object such as an array, is
    // logged and leaves the mute list empty; the four switches keep what was read above.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
      log(QStringLiteral("Error decoding muted contacts: ") +
          (error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object")));
    } else {
      const QJsonObject object = doc.object();
      for (auto it = object.begin(); it != object.end(); ++it) {
        // Only the exact string "silent" mutes a contact; another string, a number or a null loads
        // as none.
        const bool silent = it.value().isString() && it.value().toString() == QLatin1String("silent");
        mutedContacts_.insert(it.key(), silent ? MutePreference::silent : MutePreference::none);
      }
    }
  }
  Q_EMIT changed();
}

// Rewrites the whole list as one compact JSON object, for example {"1001":"silent"}, so a removed
// contact disappears from the store too.
void NotificationSettingsService::storeMutedContacts() {
  QJsonObject object;
  for (auto it = mutedContacts_.cbegin(); it != mutedContacts_.cend(); ++it) object.insert(it.key(), toString(it.value()));
  platform::Preferences::instance().setString(kMutedContactsKey,
                                              QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QCoro::Task<void> NotificationSettingsService::setDesktopEnabled(bool enabled) {
  desktopEnabled_ = enabled;
  Q_EMIT changed();
  platform::Preferences::instance().setBool(kDesktopEnabledKey, enabled);
  // Runs after the switch is stored, and only when turning on with a permission service attached;
  // turning off completes without a check.
  if (enabled && permission_) {
    QPointer<NotificationPermissionService> permission = permission_;
    co_await permission->check();
  }
}

QCoro::Task<void> NotificationSettingsService::setShowCallerId(bool show) {
  showCallerId_ = show;
  Q_EMIT changed();
  platform::Preferences::instance().setBool(kShowCallerIdKey, show);
  co_return;
}

QCoro::Task<void> NotificationSettingsService::setAutoFocusWindow(bool focus) {
  autoFocusWindow_ = focus;
  Q_EMIT changed();
  platform::Preferences::instance().setBool(kAutoFocusWindowKey, focus);
  co_return;
}

MutePreference NotificationSettingsService::getMutePreference(const QString& contactKey) const {
  if (contactKey.isEmpty()) return MutePreference::none;
  return mutedContacts_.value(contactKey, MutePreference::none);
}

QCoro::Task<void> NotificationSettingsService::setMutePreference(QString contactKey, MutePreference preference) {
  // No entry means none, so unmuting removes the contact instead of storing a "none" for it.
  if (preference == MutePreference::none) {
    mutedContacts_.remove(contactKey);
  } else {
    mutedContacts_.insert(contactKey, preference);
  }
  // Listeners run before the write below, so they should read this service and not the stored
  // preference.
  Q_EMIT changed();
  storeMutedContacts();
  co_return;
}

QCoro::Task<void> NotificationSettingsService::resetToDefaults() {
  desktopEnabled_ = chatEnabled_ = showCallerId_ = autoFocusWindow_ = true;
  mutedContacts_.clear();
  Q_EMIT changed();
  auto& prefs = platform::Preferences::instance();
  // The switches are stored as an explicit true, while the mute list's key is removed, which loads
  // as an empty list.
  for (const QString& key : {kDesktopEnabledKey, kChatEnabledKey, kShowCallerIdKey, kAutoFocusWindowKey}) {
    prefs.setBool(key, true);
  }
  prefs.remove(kMutedContactsKey);
  co_return;
}

void NotificationSettingsService::attachPermissionService(NotificationPermissionService* permission) {
  // Dropping the earlier connection keeps a replaced service from still triggering changed(), and
  // a repeated attach from triggering it twice. Passing null just ends the relay.
  if (permissionConnection_) disconnect(permissionConnection_);
  permission_ = permission;
  if (permission) {
    permissionConnection_ = connect(permission, &NotificationPermissionService::changed, this,
                                    &NotificationSettingsService::changed);
  }
}

}  // namespace tesmo
