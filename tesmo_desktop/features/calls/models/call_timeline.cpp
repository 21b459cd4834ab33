/*
 * Merges the two loaded lists into one timeline of indexes and decides which list needs its next
 * page first.
 */
#include "tesmo_desktop/features/calls/models/call_timeline.h"

#include <algorithm>

namespace tesmo {

QList<CallTimelineItem> mergeCallTimeline(const QList<CallLogModel>& logs, const QList<VoicemailModel>& voicemails) {
  QList<CallTimelineItem> items;
  items.reserve(logs.size() + voicemails.size());
  for (int i = 0; i < logs.size(); ++i) items.append({CallTimelineItem::Kind::log, i, logs[i].startEpoch});
  for (int i = 0; i < voicemails.size(); ++i) {
    items.append({CallTimelineItem::Kind::voicemail, i, voicemails[i].createdEpoch});
  }
  // A stable sort keeps the positions of equal times.
  std::stable_sort(items.begin(), items.end(),
                   [](const CallTimelineItem& a, const CallTimelineItem& b) { return a.time > b.time; });
  return items;
}

std::optional<CallTimelineSource> nextTimelineSource(const CallTimelinePaging& p) {
  const bool logsMore = p.logsLoaded < p.logsTotal;
  const bool voicemailsMore = p.voicemailsLoaded < p.voicemailsTotal;
  if (!logsMore && !voicemailsMore) return std::nullopt;
  if (logsMore != voicemailsMore) return logsMore ? CallTimelineSource::callLogs : CallTimelineSource::voicemails;
  // A source with nothing loaded has no last time to compare, so its first page comes first.
  if (p.logsLoaded == 0) return CallTimelineSource::callLogs;
  if (p.voicemailsLoaded == 0) return CallTimelineSource::voicemails;
  // Continues the source that stops at the newer time, since its next entries may belong above the
  // other's last one. With the last log at 1000 and the last voicemail at 2000, voicemails are
  // next; equal times choose the call logs.
  return p.lastVoicemailTime > p.lastLogTime ? CallTimelineSource::voicemails : CallTimelineSource::callLogs;
}

}  // namespace tesmo
