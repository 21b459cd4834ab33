#pragma once
// Short texts for server timestamps and call durations in the call lists, and the time part of
// the list searches. Timestamps are whole seconds since the Unix epoch, shown in local time.
// "Today" and "Yesterday" come from the language's table; clock, weekday and month are written
// in the language's own form ("1:07 PM" in English, "13:07" in German).
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {

// The time zone the texts are written in and the moment that counts as now. The default is the
// computer's zone and the current time; tests pass fixed ones.
struct LocalClock {
  QTimeZone zone;
  QDateTime now;
  static LocalClock system() { return {QTimeZone::systemTimeZone(), QDateTime::currentDateTimeUtc()}; }
};

// Merged calls timeline and voicemail rows: "Today, 1:07 PM", "Yesterday, 9:15 AM", "Wed, 1:07 PM",
// "Mar 5, 1:07 PM", "Mar 5, 2023, 1:07 PM"; empty for 0.
QString formatEventTime(const AppLocalizations& l10n, qint64 seconds, const LocalClock& clock = LocalClock::system());

// Call-log rows: "1:07 PM" for today, "Yesterday, 1:07 PM", else "Tue, 3/5, 1:07 PM"; empty for 0.
QString formatCallLogTime(const AppLocalizations& l10n, qint64 seconds, const LocalClock& clock = LocalClock::system());

// The long form shown as tooltip: "March 5, 2024 at 1:07 PM" ("5. März 2024 um 13:07"); empty for 0.
QString fullTimestamp(const AppLocalizations& l10n, qint64 seconds,
                      const QTimeZone& zone = QTimeZone::systemTimeZone());

// Chat and other views with a moment rather than a server timestamp, in the form of the language of
// localeName ("en", "de_DE"): the clock of the moment as it holds it, "3:50 PM" / "15:50"; date and
// clock in local time, "12/15/2026, 2:52 PM" / "15.12.2026, 14:52"; a day, "Mar 5" or
// "Mar 5, 2024" / "5. März 2024".
QString formatClockTime(const QString& localeName, const QDateTime& time);
QString formatShortDateTime(const QString& localeName, const QDateTime& time);
QString formatDayOfYear(const QString& localeName, const QDate& day, bool withYear);

// "00:00", "01:05", "59:59", "01:00:00", "100:00:00"; negative counts as 0.
QString formatCallDuration(qint64 seconds);

// Whether a row's time matches the (already lower-cased) search query: any of the texts above,
// or the date as 3/5/2024 or 03/05/2024, contains it. Never for 0 or an empty query.
bool timestampMatches(const AppLocalizations& l10n, qint64 seconds, const QString& query,
                      const LocalClock& clock = LocalClock::system());

}  // namespace tesmo
