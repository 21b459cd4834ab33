#pragma once
// The list searches of the history screens. Each entry gets one lower-cased search text once
// per load (its row texts and the texts of its time, joined by line breaks, which a query
// never holds); typing then only looks for the query in those texts.
#include <QString>

#include "tesmo_desktop/core/utils/time_format.h"
#include "tesmo_desktop/features/call_logs/utils/call_log_presentation.h"
#include "tesmo_desktop/features/voicemails/models/voicemail_model.h"

namespace tesmo {

// The texts timestampMatches looks in, lower-cased and joined; empty for 0.
QString timestampSearchText(const AppLocalizations& l10n, qint64 seconds, const LocalClock& clock = LocalClock::system());
QString callLogSearchText(const CallLogPresentation& presentation, qint64 startEpoch, const AppLocalizations& l10n,
                          const LocalClock& clock = LocalClock::system());
QString voicemailSearchText(const VoicemailModel& voicemail, const AppLocalizations& l10n,
                            const LocalClock& clock = LocalClock::system());
// Positions of the texts that hold the (normalized) query; all of them for an empty query.
QList<int> matchingPositions(const QStringList& searchTexts, int count, const QString& query);

// The query as the searches use it: trimmed and lower-cased.
inline QString normalizedQuery(const QString& query) { return query.trimmed().toLower(); }

}  // namespace tesmo
