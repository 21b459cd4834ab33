#pragma once
// The rows the history screens put in their lists: a call-log row, a voicemail row (with the
// player's state of the open one) and the slot of the open voicemail's player.
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/features/call_logs/utils/call_log_presentation.h"
#include "tesmo_desktop/features/call_logs/widgets/history_list.h"
#include "tesmo_desktop/features/voicemails/models/voicemail_model.h"

namespace tesmo {

class CallerNames;
class VoicemailPlayerController;

HistoryRow callLogRow(const CallLogModel& entry, const CallLogPresentation& presentation, const AppLocalizations& l10n,
                      int sourceIndex);
// Describes entries for the user with extension ownExtension (the other party named as the dialer names it) and
// appends each to items with its presentation and its row (numbered on from the items there).
void appendCallLogRows(QList<CallLogModel> entries, const QString& ownExtension, CallerNames* names, const AppLocalizations& l10n,
                       QList<CallLogModel>& items, QList<CallLogPresentation>& presented, QList<HistoryRow>& rows);
// leadingIcon: the timeline marks its voicemail rows with a voicemail icon.
HistoryRow voicemailRow(const VoicemailModel& voicemail, const AppLocalizations& l10n, bool leadingIcon, int sourceIndex);
// Sets the open state of a voicemail row from the player; appends the player's slot row after
// an open one.
void appendVoicemailRow(QList<HistoryRow>& rows, HistoryRow row, const VoicemailPlayerController& player,
                        const AppLocalizations& l10n);

}  // namespace tesmo
