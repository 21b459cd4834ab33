/*
 * Holds the interface language, tells listeners when it changes and stores the choice. The saved
 * code is read once, from the event loop, and setLocale() handles later changes. Both accept only
 * locales built from the table in languageOptions().
 */
#include "tesmo_desktop/core/desktop/language_service.h"

#include <QMetaObject>

#include "platform/preferences.h"

namespace tesmo {

LanguageService::LanguageService(QObject* parent) : QObject(parent) {
  // Queued, so whoever creates the service can connect to changed() before the saved language is
  // announced.
  QMetaObject::invokeMethod(this, &LanguageService::loadSavedLocale, Qt::QueuedConnection);
}

const QList<AppLocale>& LanguageService::supportedLocales() {
  // Derived from the picker's rows, so a language added there is supported at once and both lists
  // keep the same order.
  static const QList<AppLocale> locales = [] {
    QList<AppLocale> out;
    for (const auto& option : languageOptions()) out.append(AppLocale::language(option.code));
    return out;
  }();
  return locales;
}

const QList<LanguageOption>& LanguageService::languageOptions() {
  static const QList<LanguageOption> options = {
      {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("English"), QStringLiteral("us")},
      {QStringLiteral("es"), QStringLiteral("Español"), QStringLiteral("Spanish"), QStringLiteral("es")},
      {QStringLiteral("fr"), QStringLiteral("Français"), QStringLiteral("French"), QStringLiteral("fr")},
      {QStringLiteral("de"), QStringLiteral("Deutsch"), QStringLiteral("German"), QStringLiteral("de")},
      {QStringLiteral("pt"), QStringLiteral("Português"), QStringLiteral("Portuguese"), QStringLiteral("br")},
      {QStringLiteral("ja"), QStringLiteral("日本語"), QStringLiteral("Japanese"), QStringLiteral("jp")},
      {QStringLiteral("zh"), QStringLiteral("中文"), QStringLiteral("Chinese"), QStringLiteral("cn")},
  };
  return options;
}

void LanguageService::loadSavedLocale() {
  const auto saved = platform::Preferences::instance().getOptionalString(kPreferenceKey);
  if (!saved) return;  // never chosen: stay English, nobody is told
  // A saved code that matches no supported locale ends up as English, and changed() is still
  // emitted.
  locale_ = AppLocale::language(QStringLiteral("en"));
  for (const auto& candidate : supportedLocales()) {
    if (candidate.languageCode == *saved) {
      locale_ = candidate;
      break;
    }
  }
  Q_EMIT changed();
}

void LanguageService::setLocale(const AppLocale& locale) {
  // The whole locale is compared, not just its language code.
  if (!supportedLocales().contains(locale)) return;
  locale_ = locale;
  Q_EMIT changed();
  platform::Preferences::instance().setString(kPreferenceKey, locale.languageCode);
}

}  // namespace tesmo
