#pragma once
// The wrap-up window is a window of its own, outside the main window's widgets: it takes the
// texts of the language the main window shows.
#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {

// The main window's table, or English before there is one.
const AppLocalizations& wrapupTexts();

}  // namespace tesmo
