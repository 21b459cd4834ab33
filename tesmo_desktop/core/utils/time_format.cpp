#include "tesmo_desktop/core/utils/time_format.h"

#include <array>

namespace tesmo {

namespace {

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kShortWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QDateTime localTime(qint64 seconds, const QTimeZone& zone) {
  return QDateTime::fromSecsSinceEpoch(seconds, zone.isValid() ? zone : QTimeZone::systemTimeZone());
}

// "12:05 AM", "12:00 PM", "1:07 PM".
QString clockText(const QTime& t) {
  const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(hour12)
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString shortWeekday(const QDate& d) { return QLatin1String(kShortWeekdays[d.dayOfWeek() - 1]); }
QString shortMonth(const QDate& d) { return QLatin1String(kShortMonths[d.month() - 1]); }

// Calendar days from the timestamp's local date to today's local date (past positive). Dates,
// not 24-hour spans, so that a change of daylight saving time moves nothing.
qint64 dayDifference(const QDate& date, const LocalClock& clock) {
  const QDate today = clock.now.toTimeZone(clock.zone.isValid() ? clock.zone : QTimeZone::systemTimeZone()).date();
  return date.daysTo(today);
}

}  // namespace

QString formatEventTime(const AppLocalizations& l10n, qint64 seconds, const LocalClock& clock) {
  if (seconds == 0) return {};
  const QDateTime t = localTime(seconds, clock.zone);
  const QDate date = t.date();
  const QString time = clockText(t.time());
  const qint64 diff = dayDifference(date, clock);
  if (diff == 0) return l10n.timeToday() + QStringLiteral(", ") + time;
  if (diff == 1) return l10n.timeYesterday() + QStringLiteral(", ") + time;
  if (diff >= 2 && diff <= 6) return shortWeekday(date) + QStringLiteral(", ") + time;
  const QDate today = date.addDays(diff);
  if (date.year() == today.year()) return QStringLiteral("%1 %2, %3").arg(shortMonth(date)).arg(date.day()).arg(time);
  return QStringLiteral("%1 %2, %3, %4").arg(shortMonth(date)).arg(date.day()).arg(date.year()).arg(time);
}

QString formatCallLogTime(const AppLocalizations& l10n, qint64 seconds, const LocalClock& clock) {
  if (seconds == 0) return {};
  const QDateTime t = localTime(seconds, clock.zone);
  const QDate date = t.date();
  const QString time = clockText(t.time());
  const qint64 diff = dayDifference(date, clock);
  if (diff == 0) return time;
  if (diff == 1) return l10n.timeYesterday() + QStringLiteral(", ") + time;
  return QStringLiteral("%1, %2/%3, %4").arg(shortWeekday(date)).arg(date.month()).arg(date.day()).arg(time);
}

QString fullTimestamp(qint64 seconds, const QTimeZone& zone) {
  if (seconds == 0) return {};
  const QDateTime t = localTime(seconds, zone);
  const QDate date = t.date();
  return QStringLiteral("%1 %2, %3 at %4")
      .arg(QLatin1String(kMonths[date.month() - 1]))
      .arg(date.day())
      .arg(date.year())
      .arg(clockText(t.time()));
}

QString formatCallDuration(qint64 seconds) {
  if (seconds < 0) seconds = 0;
  const qint64 hours = seconds / 3600;
  const qint64 minutes = (seconds % 3600) / 60;
  const qint64 secs = seconds % 60;
  auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (hours == 0) return two(minutes) + QLatin1Char(':') + two(secs);
  return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(secs);
}

bool timestampMatches(const AppLocalizations& l10n, qint64 seconds, const QString& query, const LocalClock& clock) {
  if (seconds == 0 || query.isEmpty()) return false;
  if (formatEventTime(l10n, seconds, clock).toLower().contains(query)) return true;
  if (formatCallLogTime(l10n, seconds, clock).toLower().contains(query)) return true;
  if (fullTimestamp(seconds, clock.zone).toLower().contains(query)) return true;
  const QDate date = localTime(seconds, clock.zone).date();
  const QString plain = QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
  const QString padded = QStringLiteral("%1/%2/%3")
                             .arg(date.month(), 2, 10, QLatin1Char('0'))
                             .arg(date.day(), 2, 10, QLatin1Char('0'))
                             .arg(date.year());
  return plain.contains(query) || padded.contains(query);
}

}  // namespace tesmo
