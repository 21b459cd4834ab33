/*
 * Writes timestamps, moments, days and call durations as display text. The date functions pick a
 * locale's row in the CLDR table, and format then walks one of that row's patterns, appending
 * names and numbers. The two list functions first count the calendar days up to the clock's now,
 * to choose between today, yesterday and a date form. timestampMatches builds the same texts
 * again, so a search finds what a row shows. Durations use no locale.
 */
#include "tesmo_desktop/core/utils/time_format.h"

#include <QLocale>
#include <string_view>

#include "tesmo_desktop/core/l10n/cldr_table.h"

namespace tesmo {

namespace {

using cldr::DatePattern;

// A default-constructed zone is invalid and falls back to the computer's zone; dayDifference does
// the same, so both dates are taken in one zone.
QDateTime localTime(qint64 seconds, const QTimeZone& zone) {
  return QDateTime::fromSecsSinceEpoch(seconds, zone.isValid() ? zone : QTimeZone::systemTimeZone());
}

const cldr::DateLocale* findDateLocale(std::string_view name) {
  for (std::size_t i = 0; i < cldr::kDateLocaleCount; ++i) {
    if (name == cldr::kDateLocales[i].name) return &cldr::kDateLocales[i];
  }
  return nullptr;
}

// The locale itself, else its language ("en_GB" is written as "en").
const cldr::DateLocale* findDateLocaleOrLanguage(const QString& localeName) {
  // "de-AT" is looked up as "de_AT", then by the part before the first underscore, "de". The views
  // point into this byte array, which has to live until the lookups are done.
  const QByteArray name = localeName.toLatin1().replace('-', '_');
  if (const cldr::DateLocale* found = findDateLocale(std::string_view(name.constData(), name.size()))) return found;
  const qsizetype cut = name.indexOf('_');
  return cut > 0 ? findDateLocale(std::string_view(name.constData(), cut)) : nullptr;
}

// Date and time texts in a language's own form (CLDR's patterns and names, taken from ICU when
// the App is built): "1:07 PM" or "13:07", "Wed" or "Mi.", "Mar 5" or "5. März". A locale the
// table lacks is written as its language, else as the computer's language, else in English.
const cldr::DateLocale& dateLocale(const QString& localeName) {
  if (const cldr::DateLocale* found = findDateLocaleOrLanguage(localeName)) return *found;
  // Worked out once, at the first locale the table lacks; a later change of the computer's
  // language is not picked up while the program runs.
  static const cldr::DateLocale& fallback = []() -> const cldr::DateLocale& {
    if (const cldr::DateLocale* system = findDateLocaleOrLanguage(QLocale::system().name())) return *system;
    if (const cldr::DateLocale* english = findDateLocale("en")) return *english;
    // The last resort needs a table with at least one row.
    return cldr::kDateLocales[0];
  }();
  return fallback;
}

// Pads with zeros but never cuts: 5 with two digits gives "05", 2024 with one digit gives "2024".
void appendNumber(QByteArray& out, int value, int minDigits) {
  const QByteArray digits = QByteArray::number(value);
  if (digits.size() < minDigits) out.append(minDigits - digits.size(), '0');
  out.append(digits);
}

// The local fields of the moment written with one of the locale's patterns.
QString format(const cldr::DateLocale& locale, DatePattern which, const QDateTime& local) {
  // The fields are read as the moment holds them, without a change of zone, so callers convert to
  // the wanted zone first.
  const QDate date = local.date();
  const QTime time = local.time();
  const int hour = time.hour();
  QByteArray out;
  // The table stores names as offsets into one pool of zero-terminated strings; append copies up
  // to the zero.
  auto name = [&](std::uint32_t offset) { out.append(cldr::kStrings + offset); };
  cldr::forEachPatternPart(
      cldr::kStrings + locale.patterns[which],
      [&](std::string_view literal) { out.append(literal.data(), static_cast<qsizetype>(literal.size())); },
      [&](char letter, int count) {
        const int form = cldr::fieldNameForm(letter, count);
        switch (letter) {
          case 'y':
            // Two letters mean the last two digits, so 2005 becomes "05"; any other count is only
            // a minimum width.
            if (count == 2) {
              appendNumber(out, date.year() % 100, 2);
            } else {
              appendNumber(out, date.year(), count);
            }
            break;
          case 'M':
          case 'L':
            // A negative form means the month is written as a number, otherwise the form selects
            // one of the locale's lists of names.
            if (form >= 0) {
              name(locale.months[form][date.month() - 1]);
            } else {
              appendNumber(out, date.month(), count);
            }
            break;
          case 'E':
          case 'c':
            // The lists start with Sunday: Qt's 7 becomes 0, while Wednesday stays 3.
            name(locale.weekdays[form][date.dayOfWeek() % 7]);  // Qt counts from Monday as 1
            break;
          case 'd':
            appendNumber(out, date.day(), count);
            break;
          // The four hour letters differ at the edges: midnight is 12 for h, 0 for H and K, and 24
          // for k; noon is 12 for h, H and k, and 0 for K.
          case 'h':
            appendNumber(out, hour % 12 == 0 ? 12 : hour % 12, count);
            break;
          case 'H':
            appendNumber(out, hour, count);
            break;
          case 'K':
            appendNumber(out, hour % 12, count);
            break;
          case 'k':
            appendNumber(out, hour == 0 ? 24 : hour, count);
            break;
          case 'm':
            appendNumber(out, time.minute(), count);
            break;
          case 'a':
            name(locale.dayPeriods[hour < 12 ? 0 : 1]);
            break;
          default:
            break;  // the generator lets no other field into the table
        }
      });
  // Decoded once at the end, because the collected bytes are UTF-8 and a name such as "März" has
  // characters of more than one byte.
  return QString::fromUtf8(out);
}

// Calendar days from the timestamp's local date to today's local date (past positive). Dates,
// not 24-hour spans, so that a change of daylight saving time moves nothing.
qint64 dayDifference(const QDate& date, const LocalClock& clock) {
  // The clock's now may be in UTC, so it is moved to the display zone before its date is taken. At
  // 23:30 UTC a zone one hour ahead already has the next day, and the count would be one short.
  const QDate today = clock.now.toTimeZone(clock.zone.isValid() ? clock.zone : QTimeZone::systemTimeZone()).date();
  return date.daysTo(today);
}

}  // namespace

QString formatEventTime(const AppLocalizations& l10n, qint64 seconds, const LocalClock& clock) {
  if (seconds == 0) return {};
  const cldr::DateLocale& locale = dateLocale(l10n.localeName());
  const QDateTime t = localTime(seconds, clock.zone);
  const QDate date = t.date();
  const QString time = format(locale, cldr::kClock, t);
  const qint64 diff = dayDifference(date, clock);
  if (diff == 0) return l10n.timeToday() + QStringLiteral(", ") + time;
  if (diff == 1) return l10n.timeYesterday() + QStringLiteral(", ") + time;
  // Stops at 6 because 7 days ago has the same weekday name as today. Timestamps in the future
  // give a negative difference and fall through to the date form.
  if (diff >= 2 && diff <= 6) return format(locale, cldr::kWeekday, t) + QStringLiteral(", ") + time;
  // Adding the difference back gives today's date in the same zone. December 20, 2023 seen on
  // January 5, 2024 is 16 days back and in another year, so the year is written.
  const QDate today = date.addDays(diff);
  return format(locale, date.year() == today.year() ? cldr::kMonthDay : cldr::kYearMonthDay, t) + QStringLiteral(", ") +
         time;
}

QString formatCallLogTime(const AppLocalizations& l10n, qint64 seconds, const LocalClock& clock) {
  if (seconds == 0) return {};
  const cldr::DateLocale& locale = dateLocale(l10n.localeName());
  const QDateTime t = localTime(seconds, clock.zone);
  const QString time = format(locale, cldr::kClock, t);
  const qint64 diff = dayDifference(t.date(), clock);
  if (diff == 0) return time;
  if (diff == 1) return l10n.timeYesterday() + QStringLiteral(", ") + time;
  // Future days land here as well as those two or more days back.
  return format(locale, cldr::kWeekdayMonthDay, t) + QStringLiteral(", ") + time;
}

QString fullTimestamp(const AppLocalizations& l10n, qint64 seconds, const QTimeZone& zone) {
  if (seconds == 0) return {};
  return format(dateLocale(l10n.localeName()), cldr::kLongDateTime, localTime(seconds, zone));
}

QString formatClockTime(const QString& localeName, const QDateTime& time) {
  if (!time.isValid()) return {};
  return format(dateLocale(localeName), cldr::kClock, time);
}

QString formatShortDateTime(const QString& localeName, const QDateTime& time) {
  if (!time.isValid()) return {};
  const cldr::DateLocale& locale = dateLocale(localeName);
  const QDateTime local = time.toLocalTime();
  return format(locale, cldr::kNumericDate, local) + QStringLiteral(", ") + format(locale, cldr::kClock, local);
}

QString formatDayOfYear(const QString& localeName, const QDate& day, bool withYear) {
  if (!day.isValid()) return {};
  // The pattern shows only the day, so the time is a filler. Noon is used since some zones skip
  // midnight when daylight saving time begins.
  return format(dateLocale(localeName), withYear ? cldr::kYearMonthDay : cldr::kMonthDay, QDateTime(day, QTime(12, 0)));
}

QString formatCallDuration(qint64 seconds) {
  if (seconds < 0) seconds = 0;
  const qint64 hours = seconds / 3600;
  // 3725 seconds give 1 hour, 125 / 60 = 2 minutes and 5 seconds, written "01:02:05".
  const qint64 minutes = (seconds % 3600) / 60;
  const qint64 secs = seconds % 60;
  // Two is a minimum width, so 360000 seconds still show all three digits of their hours.
  auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (hours == 0) return two(minutes) + QLatin1Char(':') + two(secs);
  return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(secs);
}

bool timestampMatches(const AppLocalizations& l10n, qint64 seconds, const QString& query, const LocalClock& clock) {
  if (seconds == 0 || query.isEmpty()) return false;
  // Only the built text is lower-cased here, so a query with capitals would miss. The clock should
  // be the one the rows are written with, or "today" and "yesterday" match other rows than those
  // showing them.
  if (formatEventTime(l10n, seconds, clock).toLower().contains(query)) return true;
  if (formatCallLogTime(l10n, seconds, clock).toLower().contains(query)) return true;
  if (fullTimestamp(l10n, seconds, clock.zone).toLower().contains(query)) return true;
  const QDate date = localTime(seconds, clock.zone).date();
  // Month comes before day in every language here. The search is for a substring, so "1/2" finds
  // 1/2/2024 but also 1/20/2024 and 11/2/2024.
  const QString plain = QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
  const QString padded = QStringLiteral("%1/%2/%3")
                             .arg(date.month(), 2, 10, QLatin1Char('0'))
                             .arg(date.day(), 2, 10, QLatin1Char('0'))
                             .arg(date.year());
  return plain.contains(query) || padded.contains(query);
}

}  // namespace tesmo
