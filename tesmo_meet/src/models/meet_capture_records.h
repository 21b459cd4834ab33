#pragma once
// Records of recording and live transcription: the room's capture state, one finished piece of
// transcript, and the languages a transcription can be started in.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "tesmo_meet/src/models/meet_json.h"

namespace tesmo::meet {

// "starting", "active" and "stopping": a recording or transcription in one of them runs.
bool meetCaptureStatusIsActive(const QString& status);

struct MeetCaptureState {
  qint64 version = 0;  // raised by the server on every change
  std::optional<QString> recordingId;
  QString recordingStatus = QStringLiteral("idle");
  QString transcriptionStatus = QStringLiteral("idle");
  QString transcriptionLanguage = QStringLiteral("auto");  // a code of the language table or "auto"
  std::optional<QDateTime> updatedAt;

  bool recordingActive() const { return meetCaptureStatusIsActive(recordingStatus); }
  bool transcriptionActive() const { return meetCaptureStatusIsActive(transcriptionStatus); }
  bool anyActive() const { return recordingActive() || transcriptionActive(); }

  // A "recordingId" that is not a text makes the record malformed.
  static MeetCaptureState read(MeetRecordReader& reader);
  static std::optional<MeetCaptureState> fromJson(const QJsonObject& json);
  bool operator==(const MeetCaptureState&) const = default;
};

struct MeetTranscriptSegment {
  QString segmentId;
  QString participantId;
  QString participantName = QStringLiteral("Participant");
  QString language = QStringLiteral("und");
  QString text;

  static MeetTranscriptSegment read(MeetRecordReader& reader);
  static MeetTranscriptSegment fromJson(const QJsonObject& json);
  bool operator==(const MeetTranscriptSegment&) const = default;
};

struct MeetTranscriptionLanguage {
  QString code;
  QString label;
};

// The 20 languages in the order the host is offered them ("auto" first), named in the language
// of the installed translator.
QList<MeetTranscriptionLanguage> meetTranscriptionLanguages();
// The label of a listed code (trimmed, any letter case); else the code in capitals; "Unknown
// language" for an empty code or "und".
QString meetTranscriptionLanguageLabel(const QString& code);

// The capture actions; their names are path segments under the room.
enum class MeetCaptureAction { recordingStart, recordingStop, transcriptionStart, transcriptionStop };
QString meetCaptureActionPath(MeetCaptureAction action);

// The notice a participant who is not the host acknowledges.
inline const QString kMeetCaptureNoticeTitle = QStringLiteral("Meeting capture notice");
// The notice text for what runs in the state (recording and transcription, recording, else
// transcription).
QString meetCaptureNoticeText(const MeetCaptureState& state);

}  // namespace tesmo::meet
