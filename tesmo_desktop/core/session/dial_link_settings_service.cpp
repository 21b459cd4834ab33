#include "tesmo_desktop/core/session/dial_link_settings_service.h"

#include <QTimer>

#include "platform/preferences.h"

namespace tesmo {

DialLinkSettingsService::DialLinkSettingsService(QObject* parent) : QObject(parent) {
  // Loaded after construction, like every settings service; listeners hear when it is done.
  QTimer::singleShot(0, this, &DialLinkSettingsService::load);
}

void DialLinkSettingsService::load() {
  confirmWebLinkDial_ = platform::Preferences::instance().getBool(QString::fromLatin1(kDialLinkConfirmKey), true);
  Q_EMIT changed();
}

void DialLinkSettingsService::setConfirmWebLinkDial(bool value) {
  if (value == confirmWebLinkDial_) return;
  confirmWebLinkDial_ = value;
  Q_EMIT changed();
  platform::Preferences::instance().setBool(QString::fromLatin1(kDialLinkConfirmKey), value);
}

}  // namespace tesmo
