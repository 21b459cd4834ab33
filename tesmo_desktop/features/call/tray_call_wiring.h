#pragma once
// The tray call indicator of the root: created once the tray icon exists, following the
// softphone's call events, naming the caller as the call sessions know them (not at all when
// the notification settings hide caller identity), in the language of the language service.
#include "tesmo_desktop/features/app_services.h"

class QObject;

namespace tesmo {

class TrayIcon;
class TrayCallIndicator;

// The indicator (owned by owner); none without a tray icon or a softphone.
TrayCallIndicator* wireTrayCallIndicator(const AppServices& services, TrayIcon* tray, QObject* owner);

}  // namespace tesmo
