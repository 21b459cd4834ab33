/*
 * Keeps what a room shows of its recording and transcription, and exchanges it with the meeting
 * service. Answers to requests and packets from the room both end in the controller's applyState,
 * whose version check settles which one holds; transcript packets end in applySegment. Views read
 * the controller again on its changed signal. The controller is held by a weak pointer, so the
 * coroutines test it again after a wait before they touch it.
 */
#include "tesmo_meet/src/controllers/meet_capture_controller.h"

#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {

// ---------------------------------------------------------------------------------------------
// MeetCaptureController

void MeetCaptureController::notify() {
  if (!disposed_) Q_EMIT changed();
}

void MeetCaptureController::applyState(const MeetCaptureState& state) {
  // An answer and a packet can overtake each other. With version 7 held, a late 6 stops here and
  // cannot clear the captions, while a second 7 passes and notifies again.
  if (state.version < state_.version) return;
  // A new transcription begins: the captions start over and are shown.
  if (!state_.transcriptionActive() && state.transcriptionActive()) {
    // The reset compares the held state with the new one, so it has to come before the assignment
    // below.
    segments_.clear();
    captionsVisible_ = true;
  }
  state_ = state;
  notify();
}

void MeetCaptureController::applySegment(const MeetTranscriptSegment& segment) {
  for (const MeetTranscriptSegment& held : std::as_const(segments_)) {
    if (held.segmentId == segment.segmentId) return;
  }
  segments_.append(segment);
  while (segments_.size() > kSegmentLimit) segments_.removeFirst();
  notify();
}

void MeetCaptureController::setCaptionsVisible(bool visible) {
  captionsVisible_ = visible;
  notify();
}

QString MeetCaptureController::captionLanguageLabel() const {
  // Until the first segment arrives there is no detected language, and the label is made from an
  // empty string.
  if (state_.transcriptionLanguage == QLatin1String("auto")) {
    return meetTranscriptionLanguageLabel(segments_.isEmpty() ? QString() : segments_.last().language);
  }
  return meetTranscriptionLanguageLabel(state_.transcriptionLanguage);
}

void MeetCaptureController::dispose() {
  disposed_ = true;
  // Drops the receivers connected so far; the flag keeps the signal silent for later ones. States
  // and segments are still stored after this.
  disconnect(this, &MeetCaptureController::changed, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// MeetCaptureSync

MeetCaptureSync::MeetCaptureSync(MeetRoomContext context, MeetCaptureController* capture, bool viewerIsHost,
                                 QObject* parent)
    : QObject(parent), context_(std::move(context)), capture_(capture), viewerIsHost_(viewerIsHost) {
  // Lets noticeRequested carry its state over a queued connection.
  qRegisterMetaType<MeetCaptureState>();
}

void MeetCaptureSync::maybeNotice(const MeetCaptureState& state) {
  if (viewerIsHost_ || !state.anyActive() || noticedVersions_.contains(state.version)) return;
  // Packets and load both come through here, so a version announced by one is not announced again
  // by the other.
  noticedVersions_.insert(state.version);
  Q_EMIT noticeRequested(state);
}

QCoro::Task<void> MeetCaptureSync::load(bool showNotice) {
  if (!context_.auth || !capture_) co_return;
  // Read before the wait, because a packet may change the held state while the request runs.
  const bool runningBefore = capture_->state().anyActive();
  const auto answer = co_await meetGuarded(this, context_.api.captureState(*context_.auth, context_.meetingId));
  if (!answer || !capture_ || !answer->ok()) co_return;
  const MeetCaptureState& state = answer->value();
  capture_->applyState(state);
  if (showNotice && !runningBefore && state.anyActive()) maybeNotice(state);
}

QCoro::Task<std::optional<QString>> MeetCaptureSync::toggle(Kind kind, bool sawRunning, std::optional<QString> language) {
  QPointer<MeetCaptureSync> self(this);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!self || !capture_) co_return std::nullopt;
    // A copy, so that the action and the version sent with it come from the same state even if a
    // packet replaces it during the request.
    const MeetCaptureState held = capture_->state();
    const bool running = kind == Kind::recording ? held.recordingActive() : held.transcriptionActive();
    // Someone else already did it (or undid it) meanwhile: nothing to send.
    if (running != sawRunning) co_return std::nullopt;
    const MeetCaptureAction action =
        kind == Kind::recording ? (running ? MeetCaptureAction::recordingStop : MeetCaptureAction::recordingStart)
                                : (running ? MeetCaptureAction::transcriptionStop : MeetCaptureAction::transcriptionStart);
    const auto answer =
        co_await context_.api.captureAction(context_.meetingId, action, meetNewClientId(), held.version, language);
    if (!self || !capture_) co_return std::nullopt;
    if (answer.ok()) {
      capture_->applyState(answer.value());
      co_return std::nullopt;
    }
    const MeetFailure* failure = answer.failure();
    // If someone else started the recording first, the reload makes running true against a
    // sawRunning of false, and the second pass ends without a message. A second 409 is reported
    // like other failures.
    if (failure && failure->statusCode == 409 && attempt == 0) {
      co_await load(false);
      continue;
    }
    const QString message = failure ? failure->message : kUnreachableMessage;
    co_await load(false);
    co_return std::optional<QString>(message);
  }
  co_return std::nullopt;
}

QCoro::Task<void> MeetCaptureSync::acknowledge() {
  if (!context_.auth) co_return;
  co_await context_.api.acknowledgeCapture(*context_.auth, context_.meetingId);
}

void MeetCaptureSync::addTopics(MeetTopicTable& table) {
  // The handlers capture this object, so the table must not route events once it is gone.
  table.add(MeetTopics::capture, [this](const MeetRoomDataEvent& event) { applyCapture(event.json); });
  table.add(MeetTopics::transcript, [this](const MeetRoomDataEvent& event) { applyTranscript(event.json); });
}

bool MeetCaptureSync::handleRoomData(const MeetRoomDataEvent& event) {
  MeetTopicTable topics;
  addTopics(topics);
  return topics.route(event);
}

void MeetCaptureSync::applyCapture(const QJsonObject& packet) {
  const QJsonValue value = packet.value(QStringLiteral("state"));
  if (!value.isObject() || !capture_) return;
  const auto state = MeetCaptureState::fromJson(value.toObject());
  if (!state) return;
  capture_->applyState(*state);
  // The state counts whatever the packet's kind; the kind only decides whether viewers are told.
  if (meetTextForm(packet.value(QStringLiteral("kind"))) == QLatin1String("notice")) maybeNotice(*state);
}

void MeetCaptureSync::applyTranscript(const QJsonObject& packet) {
  const QJsonValue value = packet.value(QStringLiteral("segment"));
  if (value.isObject() && capture_) capture_->applySegment(MeetTranscriptSegment::fromJson(value.toObject()));
}

}  // namespace tesmo::meet
