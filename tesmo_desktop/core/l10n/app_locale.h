#pragma once
// A locale as the language settings see it: a language code and, rarely, a script and a country.
// The application's languages carry the language code alone; QLocale cannot express that (it
// always fills in a country), so the language settings compare these instead.
#include <QLocale>
#include <QString>

namespace tesmo {

struct AppLocale {
  QString languageCode;
  QString scriptCode;
  QString countryCode;

  static AppLocale language(const QString& code) { return AppLocale{code, {}, {}}; }

  // "en", "en_US", "zh_Hans_CN".
  QString name() const {
    QString out = languageCode;
    if (!scriptCode.isEmpty()) out += QLatin1Char('_') + scriptCode;
    if (!countryCode.isEmpty()) out += QLatin1Char('_') + countryCode;
    return out;
  }

  // The Qt locale for formatting and for Qt's own texts.
  QLocale toQLocale() const { return QLocale(name()); }

  friend bool operator==(const AppLocale&, const AppLocale&) = default;
};

}  // namespace tesmo
