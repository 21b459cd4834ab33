/*
 * Keeps the room's shared whiteboard and carries changes between it and the server.
 * MeetWhiteboardController holds the state and makes no calls; MeetWhiteboardSync makes the calls,
 * reads the room packets and hands the results to it. A snapshot replaces the state through
 * applyState(), while a single batch is added through applyBatch(), which skips sequences already
 * held. When a write fails or a gap shows in the sequences, the whole board is read again.
 */
#include "tesmo_meet/src/controllers/meet_whiteboard_controller.h"

#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {

// ---------------------------------------------------------------------------------------------
// MeetWhiteboardController

MeetWhiteboardController::MeetWhiteboardController(socketio::Scheduler* scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler ? scheduler : &socketio::Scheduler::system()) {}

// The scheduler may be shared, so just the handles of this board's own gestures are cancelled.
MeetWhiteboardController::~MeetWhiteboardController() {
  for (const socketio::Scheduler::Handle handle : std::as_const(gestureTimers_)) scheduler_->cancel(handle);
}

void MeetWhiteboardController::notify() {
  if (!disposed_) Q_EMIT changed();
}

// Replaces the held state whatever its sequence, unlike applyBatch(), so a full read can correct a
// board that missed something.
void MeetWhiteboardController::applyState(const MeetWhiteboardState& state) {
  document_ = state.document;
  documentRevision_ += 1;
  version_ = state.version;
  sequence_ = state.sequence;
  locked_ = state.locked;
  presenting_ = state.presenting;
  presenterId_ = state.presenterId;
  presenterName_ = state.presenterName;

  // The own changes the server still keeps: what can be undone and redone.
  int operations = 0;
  int undos = 0;
  int redos = 0;
  for (const MeetWhiteboardBatch& batch : state.batches) {
    // The test for an empty actor keeps a batch without one from counting as the user's own while
    // the own id is not set.
    if (batch.actorId.isEmpty() || batch.actorId != selfParticipantId_) continue;
    if (batch.kind == QLatin1String("operations")) operations += 1;
    if (batch.kind == QLatin1String("undo")) undos += 1;
    if (batch.kind == QLatin1String("redo")) redos += 1;
  }
  // Five operations, two undos and one redo leave 5 + 1 - 2 = 4 to undo and 2 - 1 = 1 to redo. The
  // lower bound of 0 matters when the kept history begins after an operation whose undo is still
  // listed.
  undoDepth_ = std::max(0, operations + redos - undos);
  redoDepth_ = std::max(0, undos - redos);
  // Fewer batches than the version number means the list does not reach back to the start: version
  // 120 with 100 batches counts as truncated.
  historyTruncated_ = state.batches.size() < state.version;
  // The exhausted flags are only cleared here, when there is something to undo or redo again;
  // noteNothingTo() sets them.
  if (undoDepth_ > 0) undoExhausted_ = false;
  if (redoDepth_ > 0) redoExhausted_ = false;
  notify();
}

void MeetWhiteboardController::applyBatch(const MeetWhiteboardBatch& batch, bool countUnread,
                                          const std::optional<QString>& selfParticipantId) {
  // Repeated, late, or the echo of an own request already applied from its answer. Gaps are
  // not looked for: the next snapshot brings what was missed.
  if (batch.sequence <= sequence_) return;
  // The sequence moves together with the document, so the same batch arriving a second time is
  // stopped by the test above.
  document_.apply(batch.operations);
  documentRevision_ += 1;
  version_ = batch.version;
  sequence_ = batch.sequence;

  // Room packets pass the own id along; answers to own writes leave it out and fall back to the
  // stored one.
  const QString self = selfParticipantId.value_or(selfParticipantId_);
  if (!self.isEmpty() && self == batch.actorId) {
    // The depths move as applyState() would count them from the same batches: an undo shifts one
    // step from undo to redo, a redo shifts it back, and a new operation leaves the redo depth
    // alone.
    if (batch.kind == QLatin1String("operations")) {
      undoDepth_ += 1;
      undoExhausted_ = false;
    } else if (batch.kind == QLatin1String("undo")) {
      undoDepth_ = std::max(0, undoDepth_ - 1);
      redoDepth_ += 1;
      redoExhausted_ = false;
    } else if (batch.kind == QLatin1String("redo")) {
      redoDepth_ = std::max(0, redoDepth_ - 1);
      undoDepth_ += 1;
      undoExhausted_ = false;
    }
  }
  // Only what others drew while the board was hidden counts. Answers to own writes come in with
  // countUnread false.
  if (countUnread && !visible_ && batch.actorId != self) unseenCount_ += 1;
  notify();
}

// The server's word overrules the local count, so the depth drops to 0 at once. Any action other
// than "undo" is taken as redo.
void MeetWhiteboardController::noteNothingTo(const QString& action) {
  if (action == QLatin1String("undo")) {
    undoDepth_ = 0;
    undoExhausted_ = true;
  } else {
    redoDepth_ = 0;
    redoExhausted_ = true;
  }
  notify();
}

// Setting the same status again sends no signal, so callers need not compare first.
void MeetWhiteboardController::setStatus(MeetWhiteboardStatus status) {
  if (status_ == status) return;
  status_ = status;
  notify();
}

void MeetWhiteboardController::applyPresenting(const std::optional<QString>& presenterId,
                                               const std::optional<QString>& presenterName, bool presenting) {
  if (presenting == presenting_ && presenterId == presenterId_ && presenterName == presenterName_) return;
  presenting_ = presenting;
  // The end of presenting clears the presenter, even when the caller still names one.
  presenterId_ = presenting ? presenterId : std::nullopt;
  presenterName_ = presenting ? presenterName : std::nullopt;
  notify();
}

// While the board is visible applyBatch() adds nothing to the count, so clearing it on opening is
// enough.
void MeetWhiteboardController::setVisible(bool visible) {
  visible_ = visible;
  if (visible) unseenCount_ = 0;
  notify();
}

// A missing key is normal, as the first point of a gesture has no timer yet.
void MeetWhiteboardController::cancelTimer(const QString& key) {
  const auto it = gestureTimers_.find(key);
  if (it == gestureTimers_.end()) return;
  scheduler_->cancel(*it);
  gestureTimers_.erase(it);
}

// Removes the gesture from both containers, which have to hold the same keys. The timer and the
// signal are left to the caller.
void MeetWhiteboardController::dropGesture(const QString& key) {
  gestures_.remove(key);
  gestureOrder_.removeOne(key);
}

void MeetWhiteboardController::applyPresence(const QJsonObject& packet) {
  if (disposed_) return;
  const MeetWhiteboardPresence point = MeetWhiteboardPresence::fromJson(packet);
  const QString& gestureId = point.gestureId;
  const QString& participantId = point.participantId;
  if (gestureId.isEmpty() || participantId.isEmpty()) return;
  // An unset own id matches nobody, so all pens are then shown.
  if (!selfParticipantId_.isEmpty() && selfParticipantId_ == participantId) return;  // the own pen echoed back

  const QString key = participantId + QLatin1Char(':') + gestureId;
  // Cancelled for each packet, so the lifetime runs from the newest point and an ended gesture
  // leaves no timer behind.
  cancelTimer(key);
  if (meetTextForm(packet.value(QStringLiteral("phase"))) == QLatin1String("end")) {
    dropGesture(key);
  } else {
    if (!gestures_.contains(key)) gestureOrder_.append(key);
    // The operator creates an empty list for a new key, so the first point needs no case of its
    // own. The oldest points go once the limit is passed.
    QList<MeetWhiteboardPresence>& points = gestures_[key];
    points.append(point);
    while (points.size() > kPresencePointLimit) points.removeFirst();
    // The callback may run when the board is gone, so it holds a guarded pointer instead of this.
    QPointer<MeetWhiteboardController> self(this);
    gestureTimers_.insert(key, scheduler_->schedule(std::chrono::milliseconds(kPresenceLifetimeMs), [self, key] {
      if (!self) return;
      self->gestureTimers_.remove(key);
      self->dropGesture(key);
      self->notify();
    }));
  }
  notify();
}

void MeetWhiteboardController::retainPresence(const QSet<QString>& identities) {
  QStringList gone;
  // The keys are collected first because dropGesture() changes the list this loop walks.
  for (const QString& key : std::as_const(gestureOrder_)) {
    // The participant is the part before the first colon: "p1:g7" gives "p1". A gesture id may
    // therefore contain colons, but a participant id must not.
    if (!identities.contains(key.section(QLatin1Char(':'), 0, 0))) gone.append(key);
  }
  if (gone.isEmpty()) return;
  for (const QString& key : gone) {
    dropGesture(key);
    cancelTimer(key);
  }
  notify();
}

// Points come gesture by gesture in the order the gestures were first seen, so those of one stroke
// stay together even when several people draw at once.
QList<MeetWhiteboardPresence> MeetWhiteboardController::presence() const {
  QList<MeetWhiteboardPresence> all;
  for (const QString& key : gestureOrder_) all += gestures_.value(key);
  return all;
}

// Gestures already held stay readable. With the flag set applyPresence() returns at once, so no
// new timers are started.
void MeetWhiteboardController::dispose() {
  for (const socketio::Scheduler::Handle handle : std::as_const(gestureTimers_)) scheduler_->cancel(handle);
  gestureTimers_.clear();
  disposed_ = true;
  disconnect(this, &MeetWhiteboardController::changed, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Failures of writes

MeetWhiteboardFailureOutcome meetWhiteboardFailureOutcome(const MeetFailure* failure, const QString& action) {
  MeetWhiteboardFailureOutcome outcome;
  if (!failure) {
    // The answer could not be read.
    outcome.status = MeetWhiteboardStatus::unavailable;
    outcome.message = MeetFailure::kInvalidResponseMessage;
    return outcome;
  }
  // Upper case makes the comparisons independent of how the code is spelled. A failure without a
  // code gives an empty string and can still match by its status number below.
  const QString code = failure->serverCode.value_or(QString()).toUpper();
  if (code.startsWith(QLatin1String("NOTHING_TO_"))) {
    // Having nothing to undo is no error for the user, so the board stays ready and no message is
    // set.
    outcome.status = MeetWhiteboardStatus::ready;
    outcome.nothingTo = action == QLatin1String("redo") ? QStringLiteral("redo") : QStringLiteral("undo");
    return outcome;
  }
  // A 403 without a known code counts as a lost permission too. The NOTHING_TO_ codes are tested
  // before this, so they win whatever the status number is.
  if (code == QLatin1String("WHITEBOARD_LOCKED") || failure->statusCode == 403) {
    outcome.status = MeetWhiteboardStatus::permissionChanged;
    outcome.message = failure->message;
    return outcome;
  }
  // No message is set, since write() reads the board again after it and the user has nothing to
  // do.
  if (code == QLatin1String("VERSION_CONFLICT")) {
    outcome.status = MeetWhiteboardStatus::syncing;
    return outcome;
  }
  // Only a network failure suggests that the connection may come back; any other failure counts as
  // unavailable.
  outcome.status = failure->code == MeetFailureCode::network ? MeetWhiteboardStatus::reconnecting
                                                              : MeetWhiteboardStatus::unavailable;
  outcome.message = failure->message;
  return outcome;
}

// ---------------------------------------------------------------------------------------------
// MeetWhiteboardSync

MeetWhiteboardSync::MeetWhiteboardSync(MeetRoomContext context, MeetWhiteboardController* board, QObject* parent)
    : QObject(parent), context_(std::move(context)), board_(board) {}

QCoro::Task<void> MeetWhiteboardSync::load(bool reset) {
  if (!context_.auth || !board_) co_return;
  // With reset no sequence is sent; otherwise the held one goes along. Either way the answer
  // replaces the state through applyState(), and a failed read leaves the board as it was.
  const std::optional<qint64> after = reset ? std::nullopt : std::optional<qint64>(board_->sequence());
  const auto state = co_await meetGuarded(this, context_.api.whiteboard(*context_.auth, context_.meetingId, after));
  if (!state || !board_ || !state->ok()) co_return;
  board_->applyState(state->value());
}

QCoro::Task<std::optional<QString>> MeetWhiteboardSync::submit(QList<QJsonObject> operations) {
  if (operations.isEmpty()) co_return std::nullopt;
  // The action is only a filler: write() looks at the operations first and does not use the action
  // when they are given.
  co_return co_await write(MeetWhiteboardAction::undo, operations, std::nullopt);
}

QCoro::Task<std::optional<QString>> MeetWhiteboardSync::perform(MeetWhiteboardAction action) {
  if (action == MeetWhiteboardAction::lock) co_return std::nullopt;  // setLocked says what it wants
  co_return co_await write(action, std::nullopt, std::nullopt);
}

QCoro::Task<std::optional<QString>> MeetWhiteboardSync::setLocked(bool locked) {
  // A lock that already is as wanted costs no request.
  if (!board_ || board_->locked() == locked) co_return std::nullopt;
  co_return co_await write(MeetWhiteboardAction::lock, std::nullopt, locked);
}

QCoro::Task<std::optional<QString>> MeetWhiteboardSync::write(MeetWhiteboardAction action,
                                                             std::optional<QList<QJsonObject>> operations,
                                                             std::optional<bool> locked) {
  // The common path of drawing, undo, redo and the lock. Null means success or nothing sent; a
  // message comes back only for some failures.
  if (!context_.auth || !board_) co_return std::nullopt;
  QPointer<MeetWhiteboardSync> self(this);
  const QString actionName = operations ? QStringLiteral("operations") : meetWhiteboardActionName(action);
  board_->setStatus(MeetWhiteboardStatus::syncing);
  MeetResult<MeetWhiteboardBatch> answer;
  if (operations) {
    answer = co_await context_.api.sendWhiteboardOperations(*context_.auth, context_.meetingId, meetNewClientId(),
                                                            board_->version(), *operations);
  } else {
    answer = co_await context_.api.whiteboardAction(*context_.auth, context_.meetingId, action, meetNewClientId(),
                                                    board_->version(), locked);
  }
  // Either object can go away during the call, and both are needed below.
  if (!self || !board_) co_return std::nullopt;
  if (answer.ok()) {
    // Applying the answer moves the held sequence, so the echo of the same batch from the room is
    // skipped later.
    board_->applyBatch(answer.value(), false);
    board_->setStatus(MeetWhiteboardStatus::ready);
    // The lock changes who may edit: the whole board is read again.
    if (!operations && action == MeetWhiteboardAction::lock) co_await load(true);
    co_return std::nullopt;
  }
  const MeetWhiteboardFailureOutcome outcome = meetWhiteboardFailureOutcome(answer.failure(), actionName);
  if (outcome.nothingTo) board_->noteNothingTo(*outcome.nothingTo);
  board_->setStatus(outcome.status);
  // The whole board is read after any failed write, so the user continues from the server's state.
  // Only the local outcome is used after this wait.
  co_await load(true);
  co_return outcome.message;
}

void MeetWhiteboardSync::catchUp() {
  // Calls during a running read are merged: three of them lead to one more read, not three.
  if (catchingUp_) {
    catchUpAgain_ = true;
    return;
  }
  meetDetach(readMissed(), this);
}

QCoro::Task<void> MeetWhiteboardSync::readMissed() {
  // Set before the first wait. As a QCoro task starts at once, a catchUp() that follows
  // immediately already sees it.
  catchingUp_ = true;
  do {
    // Cleared before the read, so that a gap noticed during it asks for another round.
    catchUpAgain_ = false;
    // If the guard yields nothing, the flags are left untouched.
    if (!co_await meetGuarded(this, load(true))) co_return;
  } while (catchUpAgain_);
  catchingUp_ = false;
}

QCoro::Task<std::optional<QString>> MeetWhiteboardSync::togglePresenting() {
  if (!context_.auth || !board_) co_return std::nullopt;
  QPointer<MeetWhiteboardSync> self(this);
  // Asks for the opposite of the state held at this moment and sends the version along.
  const auto answer = co_await context_.api.setWhiteboardPresenting(*context_.auth, context_.meetingId,
                                                                    meetNewClientId(), board_->version(),
                                                                    !board_->presenting());
  if (!self || !board_) co_return std::nullopt;
  if (answer.ok()) {
    // The values come from the answer and not from what was asked for, so the board shows what the
    // server settled on.
    board_->applyPresenting(answer->presenterId, answer->presenterName, answer->presenting);
    co_return std::nullopt;
  }
  const std::optional<QString> message = meetUserMessage(answer);
  const MeetFailure* failure = answer.failure();
  // Unlike write(), this reads the board again only after a version conflict and leaves the status
  // alone.
  if (failure && failure->serverCode.value_or(QString()).toUpper() == QLatin1String("VERSION_CONFLICT")) {
    co_await load(true);
  }
  co_return message;
}

QCoro::Task<void> MeetWhiteboardSync::sendPresence(QJsonObject gesture) {
  if (!context_.auth) co_return;
  // Nothing is used after this wait and the result is not looked at; a lost pen point is soon
  // followed by others.
  co_await context_.api.sendWhiteboardPresence(*context_.auth, context_.meetingId, gesture);
}

// The handlers hold a plain this, so the table must stop routing to them before this object goes.
void MeetWhiteboardSync::addTopics(MeetTopicTable& table) {
  table.add(MeetTopics::whiteboard, [this](const MeetRoomDataEvent& event) { applyBoard(event.json); });
  table.add(MeetTopics::whiteboardPresence, [this](const MeetRoomDataEvent& event) { applyPresence(event.json); });
}

bool MeetWhiteboardSync::handleRoomData(const MeetRoomDataEvent& event) {
  MeetTopicTable topics;
  addTopics(topics);
  return topics.route(event);
}

void MeetWhiteboardSync::applyBoard(const QJsonObject& packet) {
  if (!board_) return;
  // The three parts are read independently of each other.
  const QJsonValue batch = packet.value(QStringLiteral("batch"));
  if (batch.isObject()) {
    if (const auto parsed = MeetWhiteboardBatch::fromJson(batch.toObject())) {
      // Taken before applyBatch() moves the sequence. With 7 held, batch 8 follows on, while batch
      // 9 is applied and then starts a read for the missed 8. With 0 held no gap is assumed.
      const qint64 held = board_->sequence();
      board_->applyBatch(*parsed, true, board_->selfParticipantId());
      // A packet lost on the way (the one before this): read the board now, not at the repair.
      if (held > 0 && parsed->sequence > held + 1) catchUp();
    }
  }
  const QString kind = meetTextForm(packet.value(QStringLiteral("kind")));
  // The lock itself is not taken from the packet but from the full read that it starts.
  if (kind == QLatin1String("lock")) meetDetach(load(true), this);
  if (kind == QLatin1String("present") && board_) {
    MeetRecordReader reader(packet);
    board_->applyPresenting(meetTextOrNull(reader, QStringLiteral("presenterId")),
                            meetTextOrNull(reader, QStringLiteral("presenterName")),
                            reader.flagTrue(QStringLiteral("presenting")));
  }
}

// The packet is taken by value so that the name to show can be written into it. The test for
// missing ids is left to the board.
void MeetWhiteboardSync::applyPresence(QJsonObject packet) {
  if (!board_) return;
  const QString participantId = meetTextForm(packet.value(QStringLiteral("participantId")));
  QString name = meetTextForm(packet.value(QStringLiteral("participantName")));
  if (name.isEmpty()) name = meetText("Participant");
  if (nameFor_) name = nameFor_(participantId, name);
  packet.insert(QStringLiteral("participantName"), name);
  board_->applyPresence(packet);
}

}  // namespace tesmo::meet
