/*
 * Looks for the text table anew at each call, starting from the root widget, and falls back to an
 * English table built once on first use.
 */
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_texts.h"

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/root_frame.h"

namespace tesmo {

const AppLocalizations& wrapupTexts() {
  if (AppLocalizationsScope* scope = AppLocalizationsScope::find(RootFrame::widget())) return scope->table();
  static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(QLocale(QLocale::English));
  return *english;
}

}  // namespace tesmo
