// The desktop's appearance read from a desktop portal on the session bus: a fake portal
// (org.freedesktop.portal.Settings) answers Read and announces changes.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tests/support/test_env.h"

namespace {

// The portal's own bus connection, as a separate process would have.
QDBusConnection portalBus() {
  // Connecting again under the same name gives the same connection, so the object, the service
  // name and the signals sent by the fake all share one bus identity.
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
}

class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  QHash<QString, QVariant> values;  // "group/key" -> value

  // The value is stored before the signal goes out, so a Read that the signal provokes already
  // finds the new one. The signal wraps the value in a single variant, while Read nests two.
  void change(const QString& group, const QString& key, const QVariant& value) {
    values.insert(group + QLatin1Char('/') + key, value);
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                             QStringLiteral("org.freedesktop.portal.Settings"),
                                             QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    portalBus().send(signal);
  }

 public Q_SLOTS:
  // Portals answer a variant that holds the value in a variant of its own.
  QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message) {
    const auto it = values.constFind(group + QLatin1Char('/') + key);
    if (it == values.constEnd()) {
      portalBus().send(message.createErrorReply(
          QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
      return {};
    }
    // For a stored 1u the caller receives variant(variant(1u)) and has to unwrap twice to reach
    // the number.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*it)));
  }
};

TEST(DesktopPortal, DarkModeAndReducedMotionFollowThePortal) {
  auto bus = portalBus();
  if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
  FakePortal portal;
  // The colour scheme is an unsigned number, hence 1u for dark and 2u further down for light.
  // Animations use the opposite sense: enable-animations false has to come out as reducedMotion()
  // true.
  portal.values.insert(QStringLiteral("org.freedesktop.appearance/color-scheme"), QVariant::fromValue(1u));
  portal.values.insert(QStringLiteral("org.gnome.desktop.interface/enable-animations"), false);
  // The object is exported before the service name is claimed, so whoever sees the name on the bus
  // can already call Read.
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                 QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

  // The values, the object and the name must all be in place before this line, as the first query
  // depends on them.
  auto& appearance = tesmo::SystemAppearance::instance();  // first use: asks the portal
  ASSERT_TRUE(testenv::waitUntil([&] { return appearance.prefersDark() && appearance.reducedMotion(); }));
  EXPECT_EQ(appearance.animationMs(280), 0);

  // From here on the instance has to follow the signals: the test never asks it to read again.
  portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(2u));
  ASSERT_TRUE(testenv::waitUntil([&] { return !appearance.prefersDark(); }));
  portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
  ASSERT_TRUE(testenv::waitUntil([&] { return !appearance.reducedMotion(); }));
  EXPECT_EQ(appearance.animationMs(280), 280);
  bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

}  // namespace

#include "portal_test.moc"
