#pragma once
// Recording and live transcription as one room shows them: the capture state (newest version
// wins), the recent transcript segments shown as captions (at most 50, without repeats, emptied
// when a new transcription begins), and whether captions are shown. Every change notifies
// (changed) synchronously. MeetCaptureSync makes the control-plane calls and feeds it.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

#include "tesmo_meet/src/controllers/meet_room_context.h"
#include "tesmo_meet/src/controllers/meet_topic_table.h"
#include "tesmo_meet/src/models/meet_capture_records.h"
#include "tesmo_meet/src/session/meet_room_session.h"

namespace tesmo::meet {

class MeetCaptureController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSegmentLimit = 50;

  using QObject::QObject;

  // A state of a lower version than the held one is ignored; an equal one is taken.
  void applyState(const MeetCaptureState& state);
  // A segment already held (same id) is ignored.
  void applySegment(const MeetTranscriptSegment& segment);
  void setCaptionsVisible(bool visible);
  void dispose();

  const MeetCaptureState& state() const { return state_; }
  const QList<MeetTranscriptSegment>& segments() const { return segments_; }
  bool captionsVisible() const { return captionsVisible_; }
  // The caption bar shows while a transcription runs or segments remain.
  bool captionBarShown() const { return state_.transcriptionActive() || !segments_.isEmpty(); }
  // The last three segments, oldest first.
  QList<MeetTranscriptSegment> captions() const { return segments_.mid(std::max<qsizetype>(0, segments_.size() - 3)); }
  // The language the captions name: the newest segment's while the state's is "auto".
  QString captionLanguageLabel() const;

 Q_SIGNALS:
  void changed();

 private:
  void notify();

  MeetCaptureState state_;
  QList<MeetTranscriptSegment> segments_;
  bool captionsVisible_ = true;
  bool disposed_ = false;
};

// The room's capture calls: the state (the repair), starting and stopping (host), the viewer's
// acknowledgement, and the capture and transcript packets. The capture notice is announced to
// viewers who are not the host, at most once per state version.
class MeetCaptureSync : public QObject {
  Q_OBJECT
 public:
  enum class Kind { recording, transcription };
  static inline const QString kUnreachableMessage = QStringLiteral("Could not reach the meeting service.");

  MeetCaptureSync(MeetRoomContext context, MeetCaptureController* capture, bool viewerIsHost,
                  QObject* parent = nullptr);

  // Reads and applies the state; with showNotice, a capture that started since the last read
  // is announced. Failures are ignored.
  QCoro::Task<void> load(bool showNotice = true);
  // Starts or stops a recording or transcription. The action follows from the held state; when
  // that no longer matches what the user saw (sawRunning), nothing is sent. A 409 on the first
  // attempt reloads the state and tries once more. Answers the message to show.
  QCoro::Task<std::optional<QString>> toggle(Kind kind, bool sawRunning, std::optional<QString> language = std::nullopt);
  // The viewer's "Continue" on the notice; failures are ignored.
  QCoro::Task<void> acknowledge();

  // Registers the capture and transcript topics.
  void addTopics(MeetTopicTable& table);
  // One packet through the topics above; true when it was on one of them.
  bool handleRoomData(const MeetRoomDataEvent& event);

 Q_SIGNALS:
  // Show the capture notice for this state (title kMeetCaptureNoticeTitle, meetCaptureNoticeText).
  void noticeRequested(const tesmo::meet::MeetCaptureState& state);

 private:
  void maybeNotice(const MeetCaptureState& state);
  void applyCapture(const QJsonObject& packet);
  void applyTranscript(const QJsonObject& packet);

  MeetRoomContext context_;
  QPointer<MeetCaptureController> capture_;
  bool viewerIsHost_;
  QSet<qint64> noticedVersions_;
};

}  // namespace tesmo::meet

Q_DECLARE_METATYPE(tesmo::meet::MeetCaptureState)
