#pragma once
// The merged calls timeline: call-log entries and voicemails in one list, newest first, and
// the choice of the source that the next page comes from.
#include <QList>
#include <variant>

#include "tesmo_desktop/features/call_logs/models/call_log_model.h"
#include "tesmo_desktop/features/voicemails/models/voicemail_model.h"

namespace tesmo {

// One entry of the timeline: a call log or a voicemail (by index into the loaded lists, so a
// merge copies nothing).
struct CallTimelineItem {
  enum class Kind { log, voicemail };
  Kind kind = Kind::log;
  int index = 0;      // position in its source's loaded list
  qint64 time = 0;    // whole seconds since 1970 UTC
  bool isLog() const { return kind == Kind::log; }
  bool operator==(const CallTimelineItem&) const = default;
};

enum class CallTimelineSource { callLogs, voicemails };

// All call logs then all voicemails, sorted by time, newest first; equal times keep that
// order (call logs before voicemails, each source in its loaded order).
QList<CallTimelineItem> mergeCallTimeline(const QList<CallLogModel>& logs, const QList<VoicemailModel>& voicemails);

// The source of the next page, or nothing when neither has more.
struct CallTimelinePaging {
  int logsLoaded = 0;
  qint64 logsTotal = 0;
  int voicemailsLoaded = 0;
  qint64 voicemailsTotal = 0;
  qint64 lastLogTime = 0;        // time of the last loaded call log
  qint64 lastVoicemailTime = 0;  // time of the last loaded voicemail
};
std::optional<CallTimelineSource> nextTimelineSource(const CallTimelinePaging& paging);

}  // namespace tesmo
