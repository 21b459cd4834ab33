#include "tesmo_desktop/core/l10n/app_localizations_scope.h"

#include <QHash>
#include <QMutex>
#include <memory>
#include <stdexcept>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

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

bool AppLocalizations::pluralIsOne(qint64 count) const {
  // CLDR plural rules of the language (ICU). Only the category "one" has its own form in the
  // tables; every other category takes the form "other".
  static QMutex mutex;
  static QHash<QString, std::shared_ptr<icu::PluralRules>> rules;
  std::shared_ptr<icu::PluralRules> rule;
  {
    QMutexLocker lock(&mutex);
    auto it = rules.find(localeName_);
    if (it == rules.end()) {
      UErrorCode status = U_ZERO_ERROR;
      std::shared_ptr<icu::PluralRules> created(
          icu::PluralRules::forLocale(icu::Locale(localeName_.toLatin1().constData()), status));
      if (U_FAILURE(status)) created.reset();
      it = rules.insert(localeName_, created);
    }
    rule = it.value();
  }
  if (!rule) return count == 1;
  const icu::UnicodeString category = rule->select(static_cast<double>(count));
  return category == icu::UnicodeString(u"one");
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) {
  return AppLocalizations::supportedLanguageCodes().contains(locale.languageCode);
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) {
  return AppLocalizations::supportedLanguageCodes().contains(QLocale::languageToCode(locale.language()));
}

}  // namespace tesmo
