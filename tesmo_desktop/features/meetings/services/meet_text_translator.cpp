#include "tesmo_desktop/features/meetings/services/meet_text_translator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>

#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_catalog.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo {

namespace {

// Numbers no text holds, to find where a text writes an integer argument.
constexpr qint64 kCountMark = 987654321;
constexpr qint64 kSecondMark = 987654322;
// Stand-ins for text arguments while a form for the count 1 is looked at ("%1" holds a 1 itself).
const QString kFirstTextMark = QStringLiteral("\u00a7first\u00a7");
const QString kSecondTextMark = QStringLiteral("\u00a7second\u00a7");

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

// The arguments of a key with two, as the meetings package writes them: "%1" and "%2" for the
// text arguments and for integers other than the plural count, which is count (or a mark).
QVariantList twoArguments(const AppLocalizationsKey& key, const QVariant& count, bool textMarks) {
  const auto one = [&](bool integer, bool plural, qint64 mark, const QString& textMark, const char* place) -> QVariant {
    if (plural) return count;
    if (integer) return mark;
    return textMarks ? textMark : QString::fromLatin1(place);
  };
  const bool firstPlural = key.pluralParam && qstrcmp(key.pluralParam, key.param) == 0;
  const bool secondPlural = key.pluralParam && qstrcmp(key.pluralParam, key.param2) == 0;
  return {one(key.paramIsInteger, firstPlural, kCountMark, kFirstTextMark, "%1"),
          one(key.param2IsInteger, secondPlural, kSecondMark, kSecondTextMark, "%2")};
}

// A text of a key with two arguments with the marks of its integer arguments made "%1" and "%2".
QString placeIntegers(QString text) {
  return text.replace(QString::number(kCountMark), QStringLiteral("%1")).replace(QString::number(kSecondMark), QStringLiteral("%2"));
}

// The English forms of a key with two arguments: as placeIntegers, and for a plural count the
// form for 1 (where it writes the digit) besides the form for any other count.
QStringList twoArgumentsEnglish(const AppLocalizationsKey& key, const AppLocalizations& en) {
  if (!key.pluralParam) return {placeIntegers(key.text(en, twoArguments(key, {}, false)))};
  const QString countPlace = qstrcmp(key.pluralParam, key.param) == 0 ? QStringLiteral("%1") : QStringLiteral("%2");
  QStringList out;
  QString one = key.text(en, twoArguments(key, qint64(1), true))
                    .replace(QString::number(kCountMark), kFirstTextMark)
                    .replace(QString::number(kSecondMark), kSecondTextMark);
  if (one.count(QLatin1Char('1')) == 1) {
    one.replace(QLatin1Char('1'), countPlace);
    out << one.replace(kFirstTextMark, QStringLiteral("%1")).replace(kSecondTextMark, QStringLiteral("%2"));
  }
  const qint64 otherMark = countPlace == QLatin1String("%1") ? kCountMark : kSecondMark;
  out << placeIntegers(key.text(en, twoArguments(key, otherMark, false)));
  return out;
}

// The table's keys by their English text ("%1" where a key takes its text argument or count,
// "%1" and "%2" for a key with two arguments); where two keys share an English text, the
// meetings package's own key wins.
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
        else if (key.kind == AppLocalizationsKey::TwoArguments && meetKeys)
          english = twoArgumentsEnglish(key, *en);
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
  if (key->kind == AppLocalizationsKey::TwoArguments) {
    // A plural count is written in by the table; the other arguments stay "%1" and "%2".
    if (key->pluralParam && n < 0) return {};
    return placeIntegers(key->text(*table_, twoArguments(*key, qint64(n), false)));
  }
  return key->text(*table_, QStringLiteral("%1"));
}

}  // namespace tesmo
