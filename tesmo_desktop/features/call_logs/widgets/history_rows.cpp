/*
 * Turns call logs and voicemails into the HistoryRow values that the history lists show. Call logs
 * are described first and then land in three lists that grow together: the entries, their
 * presentations and their rows. A voicemail becomes one row, which appendVoicemailRow adds alone
 * or, if the player has that voicemail open, followed by a slot row for the player. The
 * sourceIndex in a row leads back to the entry it was made from.
 */
#include "tesmo_desktop/features/call_logs/widgets/history_rows.h"

#include <QPointer>
#include <algorithm>

#include "tesmo_desktop/core/utils/time_format.h"
#include "tesmo_desktop/features/call/services/caller_names.h"
#include "tesmo_desktop/features/voicemails/services/voicemail_player_controller.h"

namespace tesmo {

void appendCallLogRows(QList<CallLogModel> entries, const QString& ownExtension, CallerNames* names, const AppLocalizations& l10n,
                       QList<CallLogModel>& items, QList<CallLogPresentation>& presented, QList<HistoryRow>& rows) {
  // The lookup holds a guarded pointer, so a missing or destroyed CallerNames gives an empty name
  // instead of a dangling access.
  QPointer<CallerNames> known(names);
  const ColleagueNameLookup nameFor = [known](const QString& number) { return known ? known->nameFor(number) : QString(); };
  const QString unknown = l10n.callLogsUnknownCaller();
  const QString voicemail = l10n.voicemailsTitleShort();
  for (CallLogModel& entry : entries) {
    CallLogPresentation p = describeCallLogEntry(entry, ownExtension, nameFor, unknown, voicemail);
    // The size of items before the append is the new entry's index: with 50 items present, the
    // first new row gets sourceIndex 50. The entry is moved into items last, because the
    // presentation and the row are both made from it.
    rows.append(callLogRow(entry, p, l10n, int(items.size())));
    presented.append(std::move(p));
    items.append(std::move(entry));
  }
}

HistoryRow callLogRow(const CallLogModel& entry, const CallLogPresentation& p, const AppLocalizations& l10n,
                      int sourceIndex) {
  HistoryRow row;
  row.kind = HistoryRow::Kind::log;
  row.key = QStringLiteral("log-%1-%2").arg(entry.startEpoch).arg(p.number);
  row.title = p.title;
  // Initials come from the name only: a number alone shows a person.
  row.avatarName = p.name;
  row.line2 = p.statusLine(l10n.callLogsStatusMissed());
  row.glyphIcon = callLogGlyphIcon(p.glyph());
  row.missed = p.missed;
  row.timeText = formatCallLogTime(l10n, entry.startEpoch);
  row.tooltip = fullTimestamp(l10n, entry.startEpoch);
  row.callTooltip = l10n.callLogsCallTooltip(p.title);
  row.number = p.number;
  row.sourceIndex = sourceIndex;
  return row;
}

HistoryRow voicemailRow(const VoicemailModel& v, const AppLocalizations& l10n, bool leadingIcon, int sourceIndex) {
  HistoryRow row;
  row.kind = HistoryRow::Kind::voicemail;
  row.key = QStringLiteral("vm-") + v.voicemailMessageUuid;
  row.title = voicemailDisplayName(v);
  row.avatarName = voicemailAvatarName(v);
  row.line2 = formatCallLogTime(l10n, v.createdEpoch) + QStringLiteral(" \u2022 ") + formatCallDuration(v.duration);
  if (leadingIcon) row.glyphIcon = QStringLiteral("voicemail");
  row.unread = v.isUnread();
  row.tooltip = fullTimestamp(l10n, v.createdEpoch);
  row.callTooltip = l10n.callLogsCallTooltip(row.title);
  row.avatarTooltip = l10n.voicemailsPlayTooltip(row.title);
  row.number = v.callerIdNumber;
  row.sourceIndex = sourceIndex;
  return row;
}

void appendVoicemailRow(QList<HistoryRow>& rows, HistoryRow row, const VoicemailPlayerController& player,
                        const AppLocalizations& l10n) {
  // Cuts off the three characters of "vm-" that voicemailRow puts before the uuid, so the row
  // passed in must carry a key of that form.
  const QString uuid = row.key.mid(3);
  if (!player.isActive(uuid)) {
    rows.append(std::move(row));
    return;
  }
  row.active = true;
  row.avatarTooltip = l10n.voicemailsHideTooltip(row.title);
  HistoryRow slot;
  slot.kind = HistoryRow::Kind::player;
  slot.key = QStringLiteral("player-") + uuid;
  slot.active = true;
  // The slot points at the same voicemail as the row above it.
  slot.sourceIndex = row.sourceIndex;
  if (player.loading()) {
    slot.loadingText = l10n.voicemailsLoadingAudio();
    if (player.progress() > 0) {
      // The fraction is cut, not rounded: 0.426 gives 42%. Progress above 1 shows as 100%, and at
      // 0 the text has no percentage.
      const int percent = int(std::clamp(player.progress() * 100.0, 0.0, 100.0));
      slot.loadingText += QStringLiteral(" %1%").arg(percent);
    }
  }
  rows.append(std::move(row));
  rows.append(std::move(slot));
}

}  // namespace tesmo
