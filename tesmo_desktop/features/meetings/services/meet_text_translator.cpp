#include "tesmo_desktop/features/meetings/services/meet_text_translator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>

#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_catalog.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo {

namespace {

// A count no text holds, to find where a plural form writes its count.
constexpr qint64 kCountMark = 987654321;

// The English forms of a plural key with "%1" in place of the count: the form for 1 and the form
// for any other count (a form that does not write the count is left out).
QStringList pluralEnglish(const AppLocalizationsKey& key, const AppLocalizations& en) {
  QStringList out;
  const QString one = key.text(en, qint64(1));
  if (one.count(QLatin1Char('1')) == 1) out << QString(one).replace(QLatin1Char('1'), QStringLiteral("%1"));
  const QString other = key.text(en, kCountMark);
  if (other.contains(QString::number(kCountMark))) out << QString(other).replace(QString::number(kCountMark), QStringLiteral("%1"));
  return out;
}

// The table's keys by their English text ("%1" where a key takes its text argument or count);
// where two keys share an English text, the meetings package's own key wins.
const QHash<QString, const AppLocalizationsKey*>& keysByEnglish() {
  static const QHash<QString, const AppLocalizationsKey*> keys = [] {
    QHash<QString, const AppLocalizationsKey*> out;
    const auto en = lookupAppLocalizations(AppLocale::language(QStringLiteral("en")));
    for (const bool meetKeys : {true, false}) {
      for (const AppLocalizationsKey& key : appLocalizationsCatalog()) {
        if (QLatin1String(key.name).startsWith(QLatin1String("meet")) != meetKeys) continue;
        QStringList english;
        if (key.kind == AppLocalizationsKey::Plain || key.kind == AppLocalizationsKey::Text)
          english << key.text(*en, QStringLiteral("%1"));
        else if (key.kind == AppLocalizationsKey::Plural && meetKeys)
          english = pluralEnglish(key, *en);
        for (const QString& text : std::as_const(english))
          if (!out.contains(text)) out.insert(text, &key);
      }
    }
    return out;
  }();
  return keys;
}

}  // namespace

MeetTextTranslator::MeetTextTranslator(LanguageService* language, QObject* parent) : QTranslator(parent), language_(language) {
  setObjectName(QStringLiteral("meetTextTranslator"));
  const AppLocale locale = language ? language->locale() : AppLocale::language(QStringLiteral("en"));
  table_ = lookupAppLocalizations(locale);
  meet::setMeetLocale(locale.toQLocale());
  if (language) connect(language, &LanguageService::changed, this, &MeetTextTranslator::takeLanguage);
  QCoreApplication::installTranslator(this);
}

void MeetTextTranslator::takeLanguage() {
  if (!language_) return;
  table_ = lookupAppLocalizations(language_->locale());
  meet::setMeetLocale(language_->locale().toQLocale());
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
}

QString MeetTextTranslator::translate(const char* context, const char* sourceText, const char*, int n) const {
  if (!table_ || !context || !sourceText || qstrcmp(context, meet::kMeetTextContext) != 0) return {};
  const AppLocalizationsKey* key = keysByEnglish().value(QString::fromUtf8(sourceText));
  if (!key) return {};
  if (key->kind == AppLocalizationsKey::Plural) return n >= 0 ? key->text(*table_, qint64(n)) : QString();
  return key->text(*table_, QStringLiteral("%1"));
}

}  // namespace tesmo
