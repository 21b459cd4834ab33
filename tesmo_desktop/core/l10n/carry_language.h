#pragma once
// Sheets and dialogs lie over the whole window, outside the frame that holds the window's
// language. carryLanguage gives a layer's content the language of the widget that opened it,
// and keeps it in step when the language changes while the layer is open: the one way every
// layer takes its language.
#include <QObject>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"

namespace tesmo {

inline void carryLanguage(const QObject* opener, QObject* content) {
  AppLocalizationsScope* source = AppLocalizationsScope::find(opener);
  if (!source || !content) return;
  AppLocalizationsScope* scope = AppLocalizationsScope::install(content, source->locale());
  QObject::connect(source, &AppLocalizationsScope::localeChanged, scope, [source, scope] { scope->setLocale(source->locale()); });
}

}  // namespace tesmo
