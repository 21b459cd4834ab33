#pragma once
// Times and days as the team chat views show them.
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tesmo {

// "12:05 AM", "3:04 PM": 12-hour clock, no leading zero on the hour.
inline QString teamChatTime(const QDateTime& time) {
  const int h = time.time().hour();
  const int h12 = h % 12 == 0 ? 12 : h % 12;
  return QString::number(h12) + QLatin1Char(':') + QStringLiteral("%1").arg(time.time().minute(), 2, 10, QLatin1Char('0')) +
         (h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

// The date separator: today, yesterday (the day of the moment 24 hours ago), else "Mar 5, 2024".
inline QString teamChatDayLabel(const QDate& day, const QDateTime& now, const QString& today, const QString& yesterday,
                                const QLocale& locale) {
  if (day == now.date()) return today;
  if (day == now.addSecs(-24 * 3600).date()) return yesterday;
  return locale.toString(day, QStringLiteral("MMM d, yyyy"));
}

}  // namespace tesmo
