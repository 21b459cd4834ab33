/*
 * Reads the records of past meetings from the control plane's JSON and derives the file name
 * offered when a recording is saved. Each read fills a value key by key and returns it even if the
 * reader was marked malformed on the way, so the caller checks the reader before using the result.
 * Some keys are read without being kept.
 */
#include "tesmo_meet/src/models/meet_history_records.h"

#include "platform/safe_text.h"

#include <algorithm>
#include <climits>

namespace tesmo::meet {

MeetCollaborationHistoryEntry MeetCollaborationHistoryEntry::read(MeetRecordReader& r) {
  MeetCollaborationHistoryEntry e;
  e.meetingId = r.text(QStringLiteral("meetingId"));
  // An empty "title" still wins over "slug"; the default title stays only when both are missing or
  // null.
  if (r.has(QStringLiteral("title"))) {
    e.title = r.text(QStringLiteral("title"));
  } else if (r.has(QStringLiteral("slug"))) {
    e.title = r.text(QStringLiteral("slug"));
  }
  e.startedAt = r.instant(QStringLiteral("startedAt"));
  e.endedAt = r.instant(QStringLiteral("endedAt"));
  e.createdAt = r.instant(QStringLiteral("createdAt"));
  e.hasChat = r.flagTrue(QStringLiteral("hasChat"));
  e.hasWhiteboard = r.flagTrue(QStringLiteral("hasWhiteboard"));
  e.hasRecordings = r.flagTrue(QStringLiteral("hasRecordings"));
  e.hasTranscript = r.flagTrue(QStringLiteral("hasTranscript"));
  e.hasSummary = r.flagTrue(QStringLiteral("hasSummary"));
  e.hasReviews = r.flagTrue(QStringLiteral("hasReviews"));
  return e;
}

MeetRecording MeetRecording::read(MeetRecordReader& r) {
  MeetRecording rec;
  rec.id = r.text(QStringLiteral("id"));
  rec.status = r.text(QStringLiteral("status"));
  // Cleaned and shortened here, but a path is cut down to its last part only in saveFileName.
  rec.fileName = r.name(QStringLiteral("fileName"), kDefaultFileName, platform::kSafeFileNameChars);
  r.optionalInteger(QStringLiteral("bytes"));
  r.instant(QStringLiteral("startedAt"));
  r.instant(QStringLiteral("endedAt"));
  // The value is dropped but its type check counts: a "failureCode" of 5 marks the record
  // malformed.
  r.optionalText(QStringLiteral("failureCode"));
  return rec;
}

QString meetSafeFileName(const QString& name, const QString& fallback) {
  // Only the last part of a path is a file name, cleaned by the platform's file-name rule.
  const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  // With no separator cut is -1, so the whole name is taken; "a\b/c.mp4" gives "c.mp4".
  const QStringView last = QStringView(name).mid(cut + 1).trimmed();
  // These name directories, not files. Testing after the trim also catches "a/ .. ".
  if (last == QLatin1String(".") || last == QLatin1String("..")) return fallback;
  return platform::safeFileName(last, fallback);
}

QString MeetRecording::saveFileName() const { return meetSafeFileName(fileName, kDefaultFileName); }

MeetSummary MeetSummary::read(MeetRecordReader& r) {
  MeetSummary s;
  s.status = r.text(QStringLiteral("status"), QStringLiteral("unavailable"));
  s.plainText = r.optionalText(QStringLiteral("plainText"));
  // Called for its check alone: a present value that is not an object makes the summary malformed.
  r.object(QStringLiteral("structured"));
  r.integer(QStringLiteral("version"), 0);
  r.optionalText(QStringLiteral("failureCode"));
  return s;
}

MeetReview MeetReview::read(MeetRecordReader& r) {
  MeetReview review;
  const qint64 rating = r.integer(QStringLiteral("rating"), 0);
  // The range is tested before narrowing to int, so 3000000000 becomes 0 and not some wrapped
  // number.
  review.rating = rating >= INT_MIN && rating <= INT_MAX ? static_cast<int>(rating) : 0;
  review.comment = r.text(QStringLiteral("comment"));
  // A name with nothing left after cleaning is set but empty; only a missing, null or non-text
  // value leaves it unset.
  review.participantName = r.optionalName(QStringLiteral("participantName"));
  r.optionalText(QStringLiteral("participantId"));
  r.instant(QStringLiteral("updatedAt"));
  return review;
}

}  // namespace tesmo::meet
