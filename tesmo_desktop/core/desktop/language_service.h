#pragma once
// The language the user chose for the interface, kept under the preference "language_code".
// A change notifier: the root rebuilds the window and the tray menu with the new table when
// changed() fires; code without a widget looks its texts up with lookupAppLocalizations(locale()).
#include <QList>
#include <QObject>
#include <QString>

#include "tesmo_desktop/core/l10n/app_locale.h"

namespace tesmo {

// One row of the language picker.
struct LanguageOption {
  QString code;
  QString nativeName;
  QString englishName;
  QString flagCountry;  // ISO country code of the flag shown beside the name
};

class LanguageService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kPreferenceKey = QStringLiteral("language_code");

  // Starts with English and reads the saved language from the preferences once the event loop
  // runs (the first frames may show English until then).
  explicit LanguageService(QObject* parent = nullptr);

  const AppLocale& locale() const { return locale_; }
  QString languageCode() const { return locale_.languageCode; }

  // en, es, fr, de, pt, ja, zh: language codes only.
  static const QList<AppLocale>& supportedLocales();
  // The picker's rows, in the order of supportedLocales().
  static const QList<LanguageOption>& languageOptions();

  // Switches the interface to locale (listeners run first), then stores its language code.
  // A locale that is not one of supportedLocales() (a country or script included) is ignored.
  void setLocale(const AppLocale& locale);

 Q_SIGNALS:
  void changed();

 private:
  void loadSavedLocale();

  AppLocale locale_ = AppLocale::language(QStringLiteral("en"));
};

}  // namespace tesmo
