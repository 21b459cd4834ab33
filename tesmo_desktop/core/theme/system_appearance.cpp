/*
 * Keeps two desktop preferences, dark colours and reduced motion, in step with the settings portal
 * on the session bus. The constructor subscribes to changes and then asks for both current values.
 * Answers and change signals arrive later through the event loop and meet in apply, which stores a
 * value and emits changed only when it differs. Until an answer comes, both flags stay false.
 */
#include "tesmo_desktop/core/theme/system_appearance.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "platform/log.h"

namespace tesmo {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");

// Read answers a variant inside a variant (older portals) or a plain variant.
QVariant unwrap(QVariant value) {
  // Peels as many layers as there are: a variant holding a variant holding 1 ends as 1, and an
  // unwrapped value comes back as it is.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

SystemAppearance& SystemAppearance::instance() {
  // Never deleted, so no destructor touches D-Bus or Qt while the program's statics are torn down.
  static SystemAppearance* appearance = new SystemAppearance();
  return *appearance;
}

SystemAppearance::SystemAppearance() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribed before the first read, so a change made while the reads are under way is not
  // missed.
  bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QDBusMessage)));
  query();
}

void SystemAppearance::query() {
  auto bus = QDBusConnection::sessionBus();
  const std::pair<QString, QString> keys[] = {{kAppearance, QStringLiteral("color-scheme")},
                                              {kGnomeInterface, QStringLiteral("enable-animations")}};
  for (const auto& entry : keys) {
    const QString group = entry.first;
    const QString key = entry.second;
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    message << group << key;
    // Asynchronous, so construction does not wait for the portal; after 2000 ms without an answer
    // the reply becomes an error and the flag keeps its value.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, group, key](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      QDBusPendingReply<QDBusVariant> reply = *w;
      if (reply.isError()) return;  // no portal, or a portal without this key
      apply(group, key, reply.value().variant());
    });
  }
}

void SystemAppearance::onSettingChanged(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  if (args.size() != 3) return;
  apply(args[0].toString(), args[1].toString(), args[2]);
}

void SystemAppearance::apply(const QString& group, const QString& key, const QVariant& raw) {
  const QVariant value = unwrap(raw);
  if (group == kAppearance && key == QStringLiteral("color-scheme")) {
    // 0 no preference, 1 prefer dark, 2 prefer light.
    const bool dark = value.toUInt() == 1;
    if (dark == prefersDark_) return;
    prefersDark_ = dark;
  } else if (group == kGnomeInterface && key == QStringLiteral("enable-animations")) {
    // Stored inverted: animations enabled means reducedMotion_ is false.
    const bool reduced = !value.toBool();
    if (reduced == reducedMotion_) return;
    reducedMotion_ = reduced;
  } else {
    return;
  }
  Q_EMIT changed();
}

void SystemAppearance::override(bool prefersDark, bool reducedMotion) {
  // Both values are set before the one signal, so a listener never sees half of the change.
  if (prefersDark == prefersDark_ && reducedMotion == reducedMotion_) return;
  prefersDark_ = prefersDark;
  reducedMotion_ = reducedMotion;
  Q_EMIT changed();
}

}  // namespace tesmo
