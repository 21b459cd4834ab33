// The date and time texts and the plural category "one" against ICU itself: the App writes them
// from a table generated out of ICU's CLDR data at build time, and must answer exactly as ICU's
// own formatters (DateTimePatternGenerator's best pattern of each skeleton, the long date with
// the short time, PluralRules) do, for every locale name the App's callers pass.
#include <gtest/gtest.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/plurrule.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QLocale>
#include <QTimeZone>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/plural_rules.h"
#include "tesmo_desktop/core/utils/time_format.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::AppLocale;
using tesmo::AppLocalizations;
using tesmo::LocalClock;

// The texts as ICU writes them from the local fields of a moment, a formatter per locale and
// skeleton ("full": the long date with the short time), narrow no-break spaces as plain ones.
class IcuFormats {
 public:
  QString format(const QString& localeName, const std::string& skeleton, const QDateTime& local) {
    std::unique_ptr<icu::DateFormat>& formatter = formatters_[{localeName, skeleton}];
    if (!formatter) formatter = make(localeName, skeleton);
    const QDateTime fields(local.date(), local.time(), QTimeZone::utc());
    icu::UnicodeString out;
    formatter->format(static_cast<UDate>(fields.toMSecsSinceEpoch()), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return QString::fromStdString(utf8).replace(QChar(0x202F), QLatin1Char(' '));
  }

 private:
  static std::unique_ptr<icu::DateFormat> make(const QString& localeName, const std::string& skeleton) {
    const icu::Locale locale(localeName.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> formatter;
    if (skeleton == "full") {
      formatter.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong, icu::DateFormat::kShort, locale));
    } else {
      std::unique_ptr<icu::DateTimePatternGenerator> generator(
          icu::DateTimePatternGenerator::createInstance(locale, status));
      const icu::UnicodeString pattern =
          generator->getBestPattern(icu::UnicodeString(skeleton.c_str(), -1, US_INV), status);
      formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    }
    EXPECT_TRUE(U_SUCCESS(status) && formatter) << localeName.toStdString() << " " << skeleton;
    formatter->setTimeZone(*icu::TimeZone::getGMT());
    return formatter;
  }

  std::map<std::pair<QString, std::string>, std::unique_ptr<icu::DateFormat>> formatters_;
};

IcuFormats& icu() {
  static IcuFormats formats;
  return formats;
}

const QStringList kLanguages = AppLocalizations::supportedLanguageCodes();

// What the callers pass: a language's code (AppLocalizations::localeName) and QLocale's name
// for it ("en_US", "pt_BR", "zh_CN": the chat views' QLocale(localeName()).name()).
QStringList localeNames() {
  QStringList names = kLanguages;
  for (const QString& language : kLanguages) names << QLocale(language).name();
  return names;
}

// The moments of the comparison: every month and every weekday over several years, at the
// hours where the 12-hour clock turns (0, 1, 11, 12, 13, 23) and minutes 0 and 59.
std::vector<QDateTime> moments(const QTimeZone& zone) {
  std::vector<QDateTime> all;
  std::set<int> weekdays;
  for (const int year : {1999, 2000, 2009, 2024, 2025, 2031}) {
    for (int month = 1; month <= 12; ++month) {
      const QDate day(year, month, 1 + (month * 5 + year) % 28);
      weekdays.insert(day.dayOfWeek());
      for (const int hour : {0, 1, 11, 12, 13, 23}) {
        for (const int minute : {0, 59}) all.emplace_back(day, QTime(hour, minute), zone);
      }
    }
  }
  EXPECT_EQ(weekdays.size(), 7u);
  return all;
}

// Today's composition of the call lists' texts, with ICU's answers as the parts.
QString icuEventTime(const AppLocalizations& l10n, const QDateTime& t, const QDate& today) {
  const QString lang = l10n.localeName();
  const QString time = icu().format(lang, "jmm", t);
  const qint64 diff = t.date().daysTo(today);
  if (diff == 0) return l10n.timeToday() + QStringLiteral(", ") + time;
  if (diff == 1) return l10n.timeYesterday() + QStringLiteral(", ") + time;
  if (diff >= 2 && diff <= 6) return icu().format(lang, "EEE", t) + QStringLiteral(", ") + time;
  return icu().format(lang, t.date().year() == today.year() ? "MMMd" : "yMMMd", t) + QStringLiteral(", ") + time;
}

QString icuCallLogTime(const AppLocalizations& l10n, const QDateTime& t, const QDate& today) {
  const QString lang = l10n.localeName();
  const QString time = icu().format(lang, "jmm", t);
  const qint64 diff = t.date().daysTo(today);
  if (diff == 0) return time;
  if (diff == 1) return l10n.timeYesterday() + QStringLiteral(", ") + time;
  return icu().format(lang, "MEd", t) + QStringLiteral(", ") + time;
}

TEST(TimeFormatIcu, CallListTextsInEveryLanguage) {
  const QTimeZone zone("Europe/Berlin");
  // A Sunday shortly before midnight, and New Year's morning: today, yesterday, the days of this
  // week, this year, other years and days still to come.
  for (const QDateTime& now :
       {QDateTime(QDate(2024, 3, 31), QTime(23, 50), zone), QDateTime(QDate(2025, 1, 1), QTime(0, 10), zone)}) {
    const LocalClock clock{zone, now};
    std::vector<QDateTime> all = moments(zone);
    for (int back = 0; back <= 8; ++back) {
      for (const int hour : {0, 1, 11, 12, 13, 23}) {
        all.emplace_back(now.date().addDays(-back), QTime(hour, back % 2 ? 59 : 0), zone);
      }
    }
    for (const QString& language : kLanguages) {
      const auto l10n = tesmo::lookupAppLocalizations(AppLocale::language(language));
      ASSERT_EQ(l10n->localeName(), language);
      for (const QDateTime& t : all) {
        const qint64 seconds = t.toSecsSinceEpoch();
        const QString at = language + " " + t.toString(Qt::ISODate) + " now " + now.toString(Qt::ISODate);
        EXPECT_EQ(tesmo::formatEventTime(*l10n, seconds, clock), icuEventTime(*l10n, t, now.date()))
            << at.toStdString();
        EXPECT_EQ(tesmo::formatCallLogTime(*l10n, seconds, clock), icuCallLogTime(*l10n, t, now.date()))
            << at.toStdString();
        EXPECT_EQ(tesmo::fullTimestamp(*l10n, seconds, zone), icu().format(language, "full", t)) << at.toStdString();
      }
    }
  }
}

TEST(TimeFormatIcu, ChatTextsForEveryLocaleName) {
  const QTimeZone zone("America/New_York");
  for (const QString& name : localeNames()) {
    for (const QDateTime& t : moments(zone)) {
      const QString at = name + " " + t.toString(Qt::ISODate);
      EXPECT_EQ(tesmo::formatClockTime(name, t), icu().format(name, "jmm", t)) << at.toStdString();
      // Date and clock of the moment in the computer's zone.
      const QDateTime utc = t.toUTC();
      const QDateTime local = utc.toLocalTime();
      EXPECT_EQ(tesmo::formatShortDateTime(name, utc),
                icu().format(name, "yMd", local) + QStringLiteral(", ") + icu().format(name, "jmm", local))
          << at.toStdString();
      EXPECT_EQ(tesmo::formatDayOfYear(name, t.date(), true), icu().format(name, "yMMMd", t)) << at.toStdString();
      EXPECT_EQ(tesmo::formatDayOfYear(name, t.date(), false), icu().format(name, "MMMd", t)) << at.toStdString();
    }
  }
}

// The search looks in the texts above: it must find what ICU's texts hold, and nothing else.
TEST(TimeFormatIcu, SearchFindsWhatTheTextsHold) {
  const QTimeZone zone("Asia/Tokyo");
  const QDateTime now(QDate(2024, 3, 31), QTime(12, 0), zone);
  const LocalClock clock{zone, now};
  for (const QString& language : kLanguages) {
    const auto l10n = tesmo::lookupAppLocalizations(AppLocale::language(language));
    for (const QDateTime& t :
         {QDateTime(QDate(2024, 3, 5), QTime(13, 7), zone), QDateTime(QDate(2023, 11, 27), QTime(0, 59), zone),
          QDateTime(QDate(2024, 3, 29), QTime(11, 0), zone)}) {
      const QString texts = (icuEventTime(*l10n, t, now.date()) + "|" + icuCallLogTime(*l10n, t, now.date()) + "|" +
                             icu().format(language, "full", t))
                                .toLower();
      QStringList queries = {"pm", "am", "mar", "mär", "年", "水", "11:", "3/5/2024", "03/29"};
      for (const char* skeleton : {"full", "MMMd", "EEE"}) queries << icu().format(language, skeleton, t).toLower();
      for (const QString& query : queries) {
        const bool inTexts =
            texts.contains(query) ||
            QString("%1/%2/%3").arg(t.date().month()).arg(t.date().day()).arg(t.date().year()).contains(query) ||
            t.date().toString("MM/dd/yyyy").contains(query);
        EXPECT_EQ(tesmo::timestampMatches(*l10n, t.toSecsSinceEpoch(), query, clock), inTexts)
            << language.toStdString() << " " << t.toString(Qt::ISODate).toStdString() << " " << query.toStdString();
      }
    }
  }
}

// A locale name the table lacks is written as its language ("en_GB" as "en", "de-AT" as "de").
TEST(TimeFormatIcu, OtherRegionsAsTheirLanguage) {
  const QDateTime t(QDate(2024, 3, 5), QTime(13, 7), QTimeZone::utc());
  for (const auto& [other, language] : std::vector<std::pair<QString, QString>>{
           {"en_GB", "en"}, {"de_AT", "de"}, {"de-CH", "de"}, {"fr_CA", "fr"}, {"pt_PT", "pt"}, {"es_MX", "es"}}) {
    EXPECT_EQ(tesmo::formatClockTime(other, t), icu().format(language, "jmm", t)) << other.toStdString();
    EXPECT_EQ(tesmo::formatDayOfYear(other, t.date(), true), icu().format(language, "yMMMd", t)) << other.toStdString();
  }
  // An unknown language: the computer's language if the table has it, else English.
  const QString system = QLocale::system().name().section('_', 0, 0);
  const QString fallback = kLanguages.contains(system) ? system : QStringLiteral("en");
  for (const QString& unknown : {QStringLiteral("xx"), QStringLiteral("C"), QString()}) {
    EXPECT_EQ(tesmo::formatDayOfYear(unknown, t.date(), true), icu().format(fallback, "yMMMd", t))
        << unknown.toStdString();
  }
}

TEST(TimeFormatIcu, PluralCategoryOne) {
  std::vector<qint64> counts;
  for (qint64 n = 0; n <= 100000; ++n) counts.push_back(n);
  for (qint64 n = 1000000; n > 0 && n <= std::numeric_limits<qint64>::max() / 10; n *= 10) {
    counts.insert(counts.end(), {n - 1, n, n + 1});
  }
  counts.insert(counts.end(), {-1, -2, -100, qint64{1} << 31, qint64{1} << 53, (qint64{1} << 53) + 1,
                               std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()});
  QStringList names = localeNames();
  for (const QString& name : names) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(name.toLatin1().constData()), status));
    ASSERT_TRUE(U_SUCCESS(status)) << name.toStdString();
    int ones = 0;
    for (const qint64 n : counts) {
      const bool one = rules->select(static_cast<double>(n)) == icu::UnicodeString(u"one");
      ones += one;
      ASSERT_EQ(tesmo::pluralCategoryIsOne(name, n), one) << name.toStdString() << " " << n;
    }
    EXPECT_LE(ones, 3) << name.toStdString();  // 1 and -1, and 0 in some languages
  }
  // A language without rules of its own has no "one", as CLDR's root.
  EXPECT_FALSE(tesmo::pluralCategoryIsOne("xx", 1));
}

}  // namespace
