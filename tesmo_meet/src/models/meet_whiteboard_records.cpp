/*
 * Reads the shared whiteboard's batches, snapshot and presenter from JSON, and names its states
 * and actions. A snapshot reads its batches with the same code as a single batch, each through its
 * own reader whose error is handed up. Its document comes from the raw text where possible,
 * because the parsed object no longer has the written order.
 */
#include "tesmo_meet/src/models/meet_whiteboard_records.h"

#include "platform/log.h"

#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

MeetWhiteboardBatch MeetWhiteboardBatch::read(MeetRecordReader& r) {
  MeetWhiteboardBatch b;
  b.sequence = r.integer(QStringLiteral("sequence"), 0);
  b.version = r.integer(QStringLiteral("version"), 0);
  // No more operations than a board can hold elements are read (a batch of a million would
  // hold the window's thread); the rest is said in the log.
  qsizetype leftOut = 0;
  b.operations = r.objectList(QStringLiteral("operations"), kMeetBoardMaxEntries, &leftOut);
  // What was kept plus what was left out gives back the received count for the log. The batch
  // itself is still accepted, with its first operations only.
  if (leftOut > 0) {
    platform::logLine(QStringLiteral("Whiteboard"), QStringLiteral("a batch of %1 operations held to the board's limits: %2 left out (a batch writes %3)")
                                                        .arg(b.operations.size() + leftOut)
                                                        .arg(leftOut)
                                                        .arg(kMeetBoardMaxEntries));
  }
  b.actorId = r.text(QStringLiteral("actorId"));
  b.kind = r.text(QStringLiteral("kind"), QStringLiteral("operations"));
  return b;
}

// read returns a batch even when fields failed, so the check has to follow it; the reader's error
// text is lost here.
std::optional<MeetWhiteboardBatch> MeetWhiteboardBatch::fromJson(const QJsonObject& json) {
  MeetRecordReader reader(json, QStringLiteral("batch"));
  MeetWhiteboardBatch batch = read(reader);
  if (reader.malformed()) return std::nullopt;
  return batch;
}

// Without the text the document can still be read, but only from the parsed object. The text must
// be that of the same record, as the two are used as one.
MeetWhiteboardState MeetWhiteboardState::read(MeetRecordReader& r, QByteArrayView text) {
  MeetWhiteboardState s;
  s.version = r.integer(QStringLiteral("version"), 0);
  s.sequence = r.integer(QStringLiteral("sequence"), 0);
  s.locked = r.flagTrue(QStringLiteral("locked"));
  s.presenting = r.flagTrue(QStringLiteral("presenting"));
  s.presenterId = meetTextOrNull(r, QStringLiteral("presenterId"));
  // Asked for only when present, so a missing name stays none instead of becoming whatever text
  // the reader puts in its place.
  if (r.has(QStringLiteral("presenterName"))) s.presenterName = r.name(QStringLiteral("presenterName"));
  if (const auto document = r.objectOrIgnored(QStringLiteral("document"))) {
    // Read once: from the record's text when there is one (its order is the stacking order),
    // else from the parsed object.
    std::optional<MeetBoardDocument> ordered;
    // QJsonObject keeps its members sorted by key, so elements written as "b", "a" would come back
    // as "a", "b" and change their stacking.
    if (!text.isEmpty()) {
      if (const auto documentText = meetJsonMemberText(text, u"document")) {
        ordered = MeetBoardDocument::fromJsonText(*documentText);
        // A document that cannot be read from the text is dropped whole, and the parsed object
        // below takes over.
        if (!ordered->ok()) ordered.reset();
      }
    }
    s.document = ordered ? std::move(*ordered) : MeetBoardDocument::fromJson(*document);
  }
  for (const QJsonObject& element : r.objectList(QStringLiteral("batches"))) {
    MeetRecordReader batch(element, QStringLiteral("batch"));
    s.batches.append(MeetWhiteboardBatch::read(batch));
    // The batch has already been appended, so one bad batch leaves the list filled but makes the
    // whole snapshot malformed.
    if (batch.malformed()) r.fail(batch.error());
  }
  return s;
}

MeetWhiteboardPresentation MeetWhiteboardPresentation::read(MeetRecordReader& r) {
  MeetWhiteboardPresentation p;
  p.presenting = r.flagTrue(QStringLiteral("presenting"));
  p.presenterId = meetTextOrNull(r, QStringLiteral("presenterId"));
  if (r.has(QStringLiteral("presenterName"))) p.presenterName = r.name(QStringLiteral("presenterName"));
  return p;
}

// There is no default case, so a compiler can warn when a new status has no text. The return after
// the switch covers values outside the enum.
QString meetWhiteboardStatusText(MeetWhiteboardStatus status) {
  switch (status) {
    case MeetWhiteboardStatus::ready: return {};
    case MeetWhiteboardStatus::syncing: return meetText("Syncing changes\u2026");
    case MeetWhiteboardStatus::reconnecting: return meetText("Reconnecting the whiteboard\u2026");
    case MeetWhiteboardStatus::unavailable:
      return meetText("The whiteboard is unavailable right now. The rest of the meeting is not affected.");
    case MeetWhiteboardStatus::permissionChanged: return meetText("Editing permission for this whiteboard changed.");
  }
  return {};
}

// The result becomes part of a request path, so these texts are fixed and not translated.
QString meetWhiteboardActionName(MeetWhiteboardAction action) {
  switch (action) {
    case MeetWhiteboardAction::lock: return QStringLiteral("lock");
    case MeetWhiteboardAction::undo: return QStringLiteral("undo");
    case MeetWhiteboardAction::redo: return QStringLiteral("redo");
    case MeetWhiteboardAction::clear: return QStringLiteral("clear");
  }
  return QStringLiteral("undo");
}

}  // namespace tesmo::meet
