#include "tesmo_desktop/features/meetings/services/meet_text_translator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>

#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_catalog.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo {

namespace {

// The table's keys by their English text ("%1" where a key takes its text argument); where two
// keys share an English text, the meetings package's own key wins.
const QHash<QString, const AppLocalizationsKey*>& keysByEnglish() {
  static const QHash<QString, const AppLocalizationsKey*> keys = [] {
    QHash<QString, const AppLocalizationsKey*> out;
    const auto en = lookupAppLocalizations(AppLocale::language(QStringLiteral("en")));
    for (const bool meetKeys : {true, false}) {
      for (const AppLocalizationsKey& key : appLocalizationsCatalog()) {
        if (QLatin1String(key.name).startsWith(QLatin1String("meet")) != meetKeys) continue;
        if (key.kind != AppLocalizationsKey::Plain && key.kind != AppLocalizationsKey::Text) continue;
        const QString english = key.text(*en, QStringLiteral("%1"));
        if (!out.contains(english)) out.insert(english, &key);
      }
    }
    return out;
  }();
  return keys;
}

}  // namespace

MeetTextTranslator::MeetTextTranslator(LanguageService* language, QObject* parent) : QTranslator(parent), language_(language) {
  setObjectName(QStringLiteral("meetTextTranslator"));
  table_ = lookupAppLocalizations(language ? language->locale() : AppLocale::language(QStringLiteral("en")));
  if (language) connect(language, &LanguageService::changed, this, &MeetTextTranslator::takeLanguage);
  QCoreApplication::installTranslator(this);
}

void MeetTextTranslator::takeLanguage() {
  if (!language_) return;
  table_ = lookupAppLocalizations(language_->locale());
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
}

QString MeetTextTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
  if (!table_ || !context || !sourceText || qstrcmp(context, meet::kMeetTextContext) != 0) return {};
  const AppLocalizationsKey* key = keysByEnglish().value(QString::fromUtf8(sourceText));
  if (!key) return {};
  return key->text(*table_, QStringLiteral("%1"));
}

}  // namespace tesmo
