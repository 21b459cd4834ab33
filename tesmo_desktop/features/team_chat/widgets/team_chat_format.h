#pragma once
// Times and days as the team chat views show them.
#include <QDateTime>
#include <QLocale>
#include <QString>

#include "tesmo_desktop/core/utils/time_format.h"

namespace tesmo {

// The clock as the language writes it: "12:05 AM", "3:04 PM" in English, "15:04" in German.
inline QString teamChatTime(const QDateTime& time, const QLocale& locale) { return formatClockTime(locale.name(), time); }

// The date separator: today, yesterday (the day of the moment 24 hours ago), else "Mar 5, 2024"
// ("5. März 2024").
inline QString teamChatDayLabel(const QDate& day, const QDateTime& now, const QString& today, const QString& yesterday,
                                const QLocale& locale) {
  if (day == now.date()) return today;
  if (day == now.addSecs(-24 * 3600).date()) return yesterday;
  return formatDayOfYear(locale.name(), day, true);
}

}  // namespace tesmo
