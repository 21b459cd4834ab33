/*
 * Reads the records of recording and transcription from JSON and supplies the texts and request
 * paths that go with them. Each read() fills a record from a MeetRecordReader, and fromJson()
 * wraps it with a reader of its own. The status strings are kept as received; whether something
 * runs is decided by meetCaptureStatusIsActive(), on which the notice text also depends. Labels
 * pass through meetText() at each call and are not cached.
 */
#include "tesmo_meet/src/models/meet_capture_records.h"

#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

// The match is exact and case-sensitive; any other status, such as "idle", counts as not running.
bool meetCaptureStatusIsActive(const QString& status) {
  return status == QLatin1String("starting") || status == QLatin1String("active") ||
         status == QLatin1String("stopping");
}

// The second arguments equal the member defaults of the struct, so change both together.
MeetCaptureState MeetCaptureState::read(MeetRecordReader& r) {
  MeetCaptureState s;
  s.version = r.integer(QStringLiteral("version"), 0);
  s.recordingId = r.optionalText(QStringLiteral("recordingId"));
  s.recordingStatus = r.text(QStringLiteral("recordingStatus"), QStringLiteral("idle"));
  s.transcriptionStatus = r.text(QStringLiteral("transcriptionStatus"), QStringLiteral("idle"));
  s.transcriptionLanguage = r.text(QStringLiteral("transcriptionLanguage"), QStringLiteral("auto"));
  s.updatedAt = r.instant(QStringLiteral("updatedAt"));
  return s;
}

std::optional<MeetCaptureState> MeetCaptureState::fromJson(const QJsonObject& json) {
  MeetRecordReader reader(json, QStringLiteral("capture state"));
  MeetCaptureState state = read(reader);
  // The reader collects problems while read() runs, so this check must come after it.
  if (reader.malformed()) return std::nullopt;
  return state;
}

MeetTranscriptSegment MeetTranscriptSegment::read(MeetRecordReader& r) {
  MeetTranscriptSegment s;
  s.segmentId = r.text(QStringLiteral("segmentId"));
  s.participantId = r.text(QStringLiteral("participantId"));
  // The name passed here is translated, unlike the plain English default of the member.
  s.participantName = r.name(QStringLiteral("participantName"), meetText("Participant"));
  s.language = r.text(QStringLiteral("language"), QStringLiteral("und"));
  s.text = r.text(QStringLiteral("text"));
  return s;
}

// Unlike the capture state, a segment is returned without asking the reader whether the record was
// malformed.
MeetTranscriptSegment MeetTranscriptSegment::fromJson(const QJsonObject& json) {
  MeetRecordReader reader(json);
  return read(reader);
}

QList<MeetTranscriptionLanguage> meetTranscriptionLanguages() {
  // The codes the transcription service takes, with their names in English; the list gives the
  // names in the user's language.
  static const std::pair<const char*, const char*> kTable[] = {
      {"auto", "Detect automatically"},
      {"en", "English"},
      {"tl", "Filipino (Tagalog)"},
      {"es", "Spanish"},
      {"pt", "Portuguese"},
      {"fr", "French"},
      {"de", "German"},
      {"it", "Italian"},
      {"nl", "Dutch"},
      {"ru", "Russian"},
      {"tr", "Turkish"},
      {"ar", "Arabic"},
      {"hi", "Hindi"},
      {"id", "Indonesian"},
      {"ms", "Malay"},
      {"vi", "Vietnamese"},
      {"th", "Thai"},
      {"ja", "Japanese"},
      {"ko", "Korean"},
      {"zh", "Chinese"},
  };
  QList<MeetTranscriptionLanguage> out;
  // The list is built anew on each call, so the labels follow the translator in use at that time.
  for (const auto& [code, english] : kTable) out.append({QString::fromLatin1(code), meetText(english)});
  return out;
}

// " EN " finds the label of "en". The whole code must match, so "pt-br" is not taken as Portuguese
// and comes back as "PT-BR".
QString meetTranscriptionLanguageLabel(const QString& code) {
  const QString folded = code.trimmed().toLower();
  for (const MeetTranscriptionLanguage& language : meetTranscriptionLanguages()) {
    if (language.code == folded) return language.label;
  }
  if (!folded.isEmpty() && folded != QLatin1String("und")) return folded.toUpper();
  return meetText("Unknown language");
}

QString meetCaptureActionPath(MeetCaptureAction action) {
  switch (action) {
    case MeetCaptureAction::recordingStart: return QStringLiteral("recording/start");
    case MeetCaptureAction::recordingStop: return QStringLiteral("recording/stop");
    case MeetCaptureAction::transcriptionStart: return QStringLiteral("transcription/start");
    case MeetCaptureAction::transcriptionStop: return QStringLiteral("transcription/stop");
  }
  // A value outside the enum maps to a stop, so it can never start a capture.
  return QStringLiteral("recording/stop");
}

QString meetCaptureNoticeText(const MeetCaptureState& state) {
  // Must be tested first, since the single recording check below is also true when both run.
  if (state.recordingActive() && state.transcriptionActive()) {
    return meetText("This meeting is being recorded and transcribed. Continuing acknowledges this notice.");
  }
  if (state.recordingActive()) return meetText("This meeting is being recorded. Continuing acknowledges this notice.");
  // Reached without a check of its own, so an idle state gets this text too; ask anyActive()
  // before showing the notice.
  return meetText("This meeting is being transcribed. Continuing acknowledges this notice.");
}

}  // namespace tesmo::meet
