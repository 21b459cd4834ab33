#pragma once
// What the desktop says about appearance: whether it prefers a dark colour scheme, and
// whether it asks for animations to be turned off. Read from the desktop portal's settings
// over D-Bus (org.freedesktop.portal.Settings) when a portal is present; light and animated
// otherwise. Changes the portal announces are followed.
#include <QObject>
#include <QDBusMessage>
#include <QVariant>

namespace tesmo {

class SystemAppearance : public QObject {
  Q_OBJECT
 public:
  static SystemAppearance& instance();

  bool prefersDark() const { return prefersDark_; }
  bool reducedMotion() const { return reducedMotion_; }
  // Animation length to use for a designed duration: 0 when the platform asks for no motion.
  int animationMs(int designedMs) const { return reducedMotion_ ? 0 : designedMs; }

  // Sets the values directly (used where no portal can answer, such as headless tests).
  void override(bool prefersDark, bool reducedMotion);

 Q_SIGNALS:
  void changed();

 private Q_SLOTS:
  void onSettingChanged(const QDBusMessage& message);

 private:
  SystemAppearance();
  void query();
  void apply(const QString& group, const QString& key, const QVariant& value);

  bool prefersDark_ = false;
  bool reducedMotion_ = false;
};

}  // namespace tesmo
