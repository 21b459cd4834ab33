#pragma once
// Makes one language's table available to every widget below a root object, the way screens
// reach their texts: AppLocalizations::of(widget) walks up to the nearest scope.
#include <QObject>
#include <memory>

#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {

class AppLocalizationsScope : public QObject {
  Q_OBJECT
 public:
  // Installs a scope for locale on root, or switches root's existing scope to locale.
  static AppLocalizationsScope* install(QObject* root, const AppLocale& locale);
  // The nearest scope at or above context, or nullptr.
  static AppLocalizationsScope* find(const QObject* context);

  const AppLocalizations& table() const { return *table_; }
  const AppLocale& locale() const { return locale_; }
  void setLocale(const AppLocale& locale);

 Q_SIGNALS:
  // The table was replaced: screens rebuild their texts.
  void localeChanged();

 private:
  AppLocalizationsScope(QObject* root, const AppLocale& locale);
  AppLocale locale_;
  std::unique_ptr<AppLocalizations> table_;
};

// The localisation delegate of the application: which languages it serves and their tables.
struct AppLocalizationsDelegate {
  static bool isSupported(const AppLocale& locale);
  static bool isSupported(const QLocale& locale);
  // Never waits; throws like lookupAppLocalizations for a language without a table.
  static std::unique_ptr<AppLocalizations> load(const AppLocale& locale) { return lookupAppLocalizations(locale); }
  static bool shouldReload() { return false; }
};

}  // namespace tesmo
