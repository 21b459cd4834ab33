/*
 * Builds the lower-cased texts that the history searches look in, and picks the entries whose text
 * holds the query. Call logs and voicemails share timestampSearchText, so a date is found the same
 * way in both. matchingPositions compares as is, so the query has to be normalized beforehand.
 */
#include "tesmo_desktop/features/call_logs/utils/history_search.h"

namespace tesmo {

QString timestampSearchText(const AppLocalizations& l10n, qint64 seconds, const LocalClock& clock) {
  if (seconds == 0) return {};
  const QDate date = QDateTime::fromSecsSinceEpoch(seconds, clock.zone).date();
  // Numeric dates go in both plain and padded, so 7 March 2024 is found by "3/7/2024" and by
  // "03/07/2024".
  QStringList parts{formatEventTime(l10n, seconds, clock).toLower(), formatCallLogTime(l10n, seconds, clock).toLower(),
                    fullTimestamp(l10n, seconds, clock.zone).toLower(),
                    QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year()),
                    QStringLiteral("%1/%2/%3")
                        .arg(date.month(), 2, 10, QLatin1Char('0'))
                        .arg(date.day(), 2, 10, QLatin1Char('0'))
                        .arg(date.year())};
  return parts.join(QLatin1Char('\n'));
}

QString callLogSearchText(const CallLogPresentation& p, qint64 startEpoch, const AppLocalizations& l10n,
                          const LocalClock& clock) {
  return p.title.toLower() + QLatin1Char('\n') + p.number.toLower() + QLatin1Char('\n') + p.detail.toLower() +
         QLatin1Char('\n') + timestampSearchText(l10n, startEpoch, clock);
}

QString voicemailSearchText(const VoicemailModel& v, const AppLocalizations& l10n, const LocalClock& clock) {
  return v.callerIdName.toLower() + QLatin1Char('\n') + v.callerIdNumber.toLower() + QLatin1Char('\n') +
         timestampSearchText(l10n, v.createdEpoch, clock);
}

QList<int> matchingPositions(const QStringList& searchTexts, int count, const QString& query) {
  QList<int> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    // An empty query accepts each position without reading searchTexts; any other query needs at
    // least count texts.
    if (query.isEmpty() || searchTexts[i].contains(query)) out.append(i);
  }
  return out;
}

}  // namespace tesmo
