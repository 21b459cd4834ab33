#include "tesmo_desktop/core/l10n/app_localizations_scope.h"

#include <memory>
#include <stdexcept>

namespace tesmo {

AppLocalizationsScope::AppLocalizationsScope(QObject* root, const AppLocale& locale)
    : QObject(root), locale_(locale), table_(lookupAppLocalizations(locale)) {
  setObjectName(QStringLiteral("AppLocalizationsScope"));
}

AppLocalizationsScope* AppLocalizationsScope::install(QObject* root, const AppLocale& locale) {
  if (auto* existing = root->findChild<AppLocalizationsScope*>(QString(), Qt::FindDirectChildrenOnly)) {
    existing->setLocale(locale);
    return existing;
  }
  return new AppLocalizationsScope(root, locale);
}

AppLocalizationsScope* AppLocalizationsScope::find(const QObject* context) {
  for (const QObject* o = context; o; o = o->parent()) {
    if (auto* scope = qobject_cast<AppLocalizationsScope*>(const_cast<QObject*>(o))) return scope;
    if (auto* scope = o->findChild<AppLocalizationsScope*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
  }
  return nullptr;
}

void AppLocalizationsScope::setLocale(const AppLocale& locale) {
  auto table = lookupAppLocalizations(locale);  // throws before anything changes
  locale_ = locale;
  table_ = std::move(table);
  Q_EMIT localeChanged();
}

const AppLocalizations& AppLocalizations::of(const QObject* context) {
  if (auto* scope = AppLocalizationsScope::find(context)) return scope->table();
  throw std::logic_error(
      "AppLocalizations::of() called outside a localisation scope: install an AppLocalizationsScope on the "
      "window that holds this widget");
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) {
  return AppLocalizations::supportedLanguageCodes().contains(locale.languageCode);
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) {
  return AppLocalizations::supportedLanguageCodes().contains(QLocale::languageToCode(locale.language()));
}

}  // namespace tesmo
