#pragma once
// What the control plane keeps of past meetings: the history list, recordings, the automatic
// summary and the participants' reviews.
#include <QDateTime>
#include <QString>
#include <optional>

#include "tesmo_meet/src/models/meet_json.h"

namespace tesmo::meet {

struct MeetCollaborationHistoryEntry {
  QString meetingId;
  QString title = QStringLiteral("Meeting");  // "title", else "slug"
  std::optional<QDateTime> startedAt;
  std::optional<QDateTime> endedAt;
  std::optional<QDateTime> createdAt;
  bool hasChat = false;
  bool hasWhiteboard = false;
  bool hasRecordings = false;
  bool hasTranscript = false;
  bool hasSummary = false;
  bool hasReviews = false;
  static MeetCollaborationHistoryEntry read(MeetRecordReader& reader);
};

struct MeetRecording {
  static inline const QString kDefaultFileName = QStringLiteral("meeting-recording.mp4");
  QString id;
  QString status;
  QString fileName = kDefaultFileName;
  static MeetRecording read(MeetRecordReader& reader);
  // The name to offer in the save dialog: the last part of the file name when it holds a
  // path, without control characters; the default name when nothing usable is left.
  QString saveFileName() const;
};

// A file name from the server made safe for a save dialog (see MeetRecording::saveFileName).
QString meetSafeFileName(const QString& name, const QString& fallback);

struct MeetSummary {
  QString status = QStringLiteral("unavailable");
  std::optional<QString> plainText;
  static MeetSummary read(MeetRecordReader& reader);
};

struct MeetReview {
  int rating = 0;
  QString comment;
  std::optional<QString> participantName;
  static MeetReview read(MeetRecordReader& reader);
};

}  // namespace tesmo::meet
