/*
 * Joins the room's shared whiteboard to its view and to the server. Strokes and board actions pass
 * through one queue: enqueue appends, a single drain posts them one after another, and a caller's
 * task resumes when its ticket is done. That order matters because each post carries the board
 * version left by the previous answer. Strokes refused twice for an outdated version move to a
 * kept list, which a timer puts back at the head of the queue. Presenting and live pen gestures go
 * to the server outside the queue. The changed signal, from here or from the room, rebuilds the
 * view's inputs.
 */
#include "tesmo_meet/src/room/state/meet_room_whiteboard.h"

#include <QPushButton>
#include "tesmo_meet/src/core/meet_waker.h"

#include "platform/log.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

const platform::Logger log(QStringLiteral("Tesmo Meet"));

// The code is compared in upper case, so its spelling in the answer does not matter. An answer
// without a failure, or a failure without a server code, is no conflict.
bool versionConflict(const MeetResult<MeetWhiteboardBatch>& answer) {
  const MeetFailure* failure = answer.failure();
  return failure && failure->serverCode.value_or(QString()).toUpper() == QLatin1String("VERSION_CONFLICT");
}

// The surface's callbacks hold the room's part weakly: the coroutine keeps its own pointer, as
// the callback object may be replaced while a post is on its way.
QCoro::Task<void> submitVia(QPointer<MeetRoomWhiteboard> self, MeetBoardOperations operations) {
  if (self) co_await self->submit(std::move(operations));
}

QCoro::Task<void> clearVia(QPointer<MeetRoomWhiteboard> self) {
  if (self) co_await self->action(MeetWhiteboardAction::clear);
}

}  // namespace

MeetRoomWhiteboard::MeetRoomWhiteboard(MeetRoomState* state, QObject* parent)
    : QObject(parent), state_(state), board_(state ? state->whiteboard() : nullptr) {
  if (board_) {
    // Seeds the comparison in controllerChanged: a presentation already running when this object
    // is made is not a change, so it neither opens the board nor shows a toast.
    wasPresenting_ = board_->presenting();
    connect(board_.data(), &MeetWhiteboardController::changed, this, &MeetRoomWhiteboard::controllerChanged);
  }
  // Single shot, because keepForRetry starts each round itself with a wait of its own.
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, &MeetRoomWhiteboard::retryKept);
}

MeetRoomWhiteboard::~MeetRoomWhiteboard() = default;

void MeetRoomWhiteboard::setSaveBytes(SaveBytes save) {
  save_ = std::move(save);
  Q_EMIT changed();
}

bool MeetRoomWhiteboard::available() const { return state_ && board_ && state_->params().features.whiteboard; }

// A locked board stays editable for the host and co-hosts; an unlocked one is editable for
// everybody in the room.
bool MeetRoomWhiteboard::editable() const {
  if (!state_ || !board_) return false;
  return !board_->locked() || state_->isHost() || state_->isCoHost();
}

bool MeetRoomWhiteboard::canManage() const { return state_ && (state_->isHost() || state_->isCoHost()); }

// Closing the board does not end a presentation. It is noted in dismissed_, which the next start
// or end of presenting clears.
void MeetRoomWhiteboard::toggleOpen() {
  if (!board_) return;
  const bool next = !open_;
  open_ = next;
  if (!next && board_->presenting()) dismissed_ = true;
  board_->setVisible(next);
  Q_EMIT changed();
}

// Builds a fresh set of inputs on each refresh, so rights and busy state are those of that moment.
// The callbacks may outlive this object and therefore hold it through a QPointer. Export,
// presenting and presence callbacks stay unset when the viewer may not use them.
MeetWhiteboardViewInputs MeetRoomWhiteboard::viewInputs() {
  MeetWhiteboardViewInputs in;
  in.controller = board_;
  in.editable = editable();
  in.canManage = canManage();
  QPointer<MeetRoomWhiteboard> self(this);
  in.submit = [self](MeetBoardOperations operations) { return submitVia(self, std::move(operations)); };
  in.undo = [self] {
    if (MeetRoomWhiteboard* room = self) meetDetach(room->action(MeetWhiteboardAction::undo), room);
  };
  in.redo = [self] {
    if (MeetRoomWhiteboard* room = self) meetDetach(room->action(MeetWhiteboardAction::redo), room);
  };
  in.clear = [self] { return clearVia(self); };
  in.close = [self] {
    if (self) self->toggleOpen();
  };
  if (canExport()) {
    in.exportBoard = [self] {
      if (MeetRoomWhiteboard* room = self) meetDetach(room->exportBoard(), room);
    };
  }
  in.presentingBusy = presentingBusy_;
  if (editable()) {
    in.togglePresent = [self] {
      if (MeetRoomWhiteboard* room = self) meetDetach(room->togglePresenting(), room);
    };
  }
  if (state_ && state_->params().features.whiteboardEnhancements) {
    in.presence = [self](const QJsonObject& gesture) {
      if (self) self->sendPresence(gesture);
    };
  }
  return in;
}

// Builds the view once; a second call returns the existing one and ignores its arguments. The
// stage is the widget that refreshView hides while the board is shown.
MeetWhiteboardView* MeetRoomWhiteboard::attach(QBoxLayout* body, QWidget* stage, QBoxLayout* controls) {
  if (view_ || !state_) return view_;
  stage_ = stage;
  auto* view = new MeetWhiteboardView(viewInputs());
  view->hide();
  body->addWidget(view, 1);
  view_ = view;
  // Without a row for it, the room opens the board from elsewhere (the controls bar).
  if (controls) {
    auto* toggle = new QPushButton(meetText("Whiteboard"));
    toggle->setObjectName(QStringLiteral("meetRoomWhiteboardToggle"));
    toggle->setCheckable(true);
    toggle->setStyleSheet(QStringLiteral(
        "QPushButton { border-radius: 16px; padding: 6px 18px; font-weight: 600; }"));
    connect(toggle, &QPushButton::clicked, this, [this] { toggleOpen(); });
    // Puts the button before the last item of the row: with 3 items the index is 2. An empty row
    // would give -1, which max turns into 0.
    controls->insertWidget(std::max(0, controls->count() - 1), toggle);
    toggle_ = toggle;
  }
  connect(this, &MeetRoomWhiteboard::changed, this, &MeetRoomWhiteboard::refreshView);
  connect(state_.data(), &MeetRoomState::changed, this, &MeetRoomWhiteboard::refreshView);
  refreshView();
  return view;
}

// Runs on this object's changed signal as well as the room's, so it must not emit changed itself
// or it would call itself without end.
void MeetRoomWhiteboard::refreshView() {
  if (!view_) return;
  const bool shown = available() && open_;
  view_->setInputs(viewInputs());
  view_->setVisible(shown);
  if (stage_) stage_->setVisible(!shown);
  if (toggle_) {
    toggle_->setVisible(available());
    // setChecked emits toggled but not clicked, so matching the button to open_ does not run
    // toggleOpen again.
    toggle_->setChecked(open_);
  }
}

// ----- writes -----

QCoro::Task<void> MeetRoomWhiteboard::submit(MeetBoardOperations operations) {
  // An empty list of operations is dropped here and uses no ticket.
  if (!state_ || !state_->participantAuth() || operations.isEmpty()) co_return;
  Write write;
  write.operations = std::move(operations);
  co_await enqueue(std::move(write));
}

QCoro::Task<void> MeetRoomWhiteboard::action(MeetWhiteboardAction action, std::optional<bool> locked) {
  if (!state_ || !state_->participantAuth()) co_return;
  Write write;
  write.action = action;
  // A lock action without a value means locking; unlocking needs an explicit false. For other
  // actions the value passed in is ignored.
  if (action == MeetWhiteboardAction::lock) write.locked = locked.value_or(true);
  co_await enqueue(std::move(write));
}

// Completes when the write has been dealt with, which is not the same as saved: a refused or kept
// write also counts as done. The batch id is made once here, so the second attempt and later retry
// rounds send the same id.
QCoro::Task<void> MeetRoomWhiteboard::enqueue(Write write) {
  QPointer<MeetRoomWhiteboard> self(this);
  write.ticket = ++nextTicket_;
  write.clientBatchId = MeetRoomState::uuid();
  // Copied before the write is moved into the queue, as the wait below still needs it.
  const quint64 ticket = write.ticket;
  if (board_) board_->setStatus(MeetWhiteboardStatus::syncing);
  queue_.append(std::move(write));
  if (!writing_) meetDetach(drain(), this);
  while (self && doneTicket_ < ticket) co_await meetNextSignal(this, &MeetRoomWhiteboard::writeDone);
}

// The one loop that posts writes. Callers start it only while writing_ is false; a write queued
// during a run is picked up by the loop already going.
QCoro::Task<void> MeetRoomWhiteboard::drain() {
  QPointer<MeetRoomWhiteboard> self(this);
  writing_ = true;
  while (self && !queue_.isEmpty()) {
    // Taken out before the post suspends, since enqueue and retryKept may change the queue
    // meanwhile.
    Write write = queue_.takeFirst();
    const quint64 ticket = write.ticket;
    co_await post(std::move(write));
    if (!self) co_return;
    // A kept write returns with its old, lower ticket. If 3 was kept while 4 and 5 went through,
    // its retry must not pull the mark from 5 back to 3, or callers could wait on tickets already
    // done.
    doneTicket_ = std::max(doneTicket_, ticket);
    Q_EMIT writeDone();
  }
  if (!self) co_return;
  // Cleared first, because settleStatus does nothing while a write is running.
  writing_ = false;
  // A refused write (an undo the others kept overtaking) leaves no "syncing" behind.
  settleStatus();
}

QCoro::Task<void> MeetRoomWhiteboard::post(Write write) {
  QPointer<MeetRoomWhiteboard> self(this);
  const std::optional<MeetHostAuth> auth = state_ ? state_->participantAuth() : std::nullopt;
  if (!auth || !board_) co_return;
  // A copy in the coroutine's own frame, so it stays valid if the room goes away during a request.
  const MeetApiService api = state_->params().api;
  const QString meetingId = state_->meetingId();
  const QString actionName = write.operations ? QStringLiteral("operations") : meetWhiteboardActionName(write.action);
  MeetResult<MeetWhiteboardBatch> answer;
  for (int attempt = 0; attempt < 2; ++attempt) {
    board_->setStatus(MeetWhiteboardStatus::syncing);
    // The version the board holds now: the previous write's answer has been applied to it.
    const qint64 version = board_->version();
    if (write.operations) {
      answer = co_await api.sendWhiteboardOperations(*auth, meetingId, write.clientBatchId, version, *write.operations);
    } else {
      answer = co_await api.whiteboardAction(*auth, meetingId, write.action, write.clientBatchId, version, write.locked);
    }
    if (!self || !state_ || !board_) co_return;
    if (!versionConflict(answer) || attempt == 1) break;
    // Someone else wrote first: read the board again and send the same write once more.
    co_await state_->whiteboardSync()->load(true);
    if (!self || !state_ || !board_) co_return;
  }
  if (answer.ok()) {
    // Read before the batch is applied, to show whether the answer skipped anything. With 7 held,
    // an answer of 8 follows directly; an answer of 10 means 8 and 9 came from elsewhere and are
    // still to be fetched.
    const qint64 held = board_->sequence();
    board_->applyBatch(answer.value(), false);
    // A stroke that got through starts the waits at 1 s again; a successful undo or other action
    // leaves the count alone.
    if (write.operations) retryRounds_ = 0;
    if (queue_.isEmpty() && kept_.isEmpty()) board_->setStatus(MeetWhiteboardStatus::ready);
    // The lock changes who may edit: the whole board is read again.
    if (!write.operations && write.action == MeetWhiteboardAction::lock) {
      co_await state_->whiteboardSync()->load(true);
      if (self) Q_EMIT changed();
    } else if (answer->sequence > held + 1) {
      // Someone else's change came before ours and its packet has not arrived yet: read it now
      // rather than at the next repair (a packet that comes later is older than the board).
      state_->whiteboardSync()->catchUp();
    }
    co_return;
  }
  // Only strokes are kept. An undo, redo, clear or lock that meets a second conflict goes on to
  // failed and is not sent again.
  if (write.operations && versionConflict(answer)) {
    // Refused twice: the others keep writing first. The stroke is not dropped.
    co_await state_->whiteboardSync()->load(true);
    if (!self || !state_ || !board_) co_return;
    keepForRetry(std::move(write));
    co_return;
  }
  failed(answer, actionName);
  co_await state_->whiteboardSync()->load(true);
  if (!self) co_return;
  settleStatus();
  Q_EMIT changed();
}

// Holds a stroke for a later round. With the counter at 3 the wait is 8000 ms; at 4 it would be
// 16000 and is cut to 15000, and the inner limit keeps the shift from growing further. A stroke
// kept while the timer runs joins that round without delaying it.
void MeetRoomWhiteboard::keepForRetry(Write write) {
  kept_.append(std::move(write));
  if (board_) board_->setStatus(MeetWhiteboardStatus::syncing);
  if (state_) state_->toast(meetText("Your last change could not be saved yet. It will be sent again."));
  // 1 s, 2 s, 4 s … at most 15 s between rounds.
  const int wait = std::min(15000, 1000 << std::min(retryRounds_, 4));
  ++retryRounds_;
  if (!retryTimer_.isActive()) retryTimer_.start(wait);
  Q_EMIT changed();
}

// Needs no drain of its own when one is running, since that loop takes its next write from the
// rebuilt queue.
void MeetRoomWhiteboard::retryKept() {
  if (kept_.isEmpty() || !state_ || !state_->participantAuth()) return;
  // Ahead of anything queued since: the strokes go out in the order they were drawn.
  queue_ = kept_ + queue_;
  kept_.clear();
  if (!writing_) meetDetach(drain(), this);
}

// Turns a leftover syncing status into ready once nothing is running, queued or kept. Other
// statuses stay, so one set by failed is not wiped out.
void MeetRoomWhiteboard::settleStatus() {
  if (!board_ || writing_ || !queue_.isEmpty() || !kept_.isEmpty()) return;
  if (board_->status() == MeetWhiteboardStatus::syncing) board_->setStatus(MeetWhiteboardStatus::ready);
}

void MeetRoomWhiteboard::failed(const MeetResult<MeetWhiteboardBatch>& answer, const QString& action) {
  const MeetWhiteboardFailureOutcome outcome = meetWhiteboardFailureOutcome(answer.failure(), action);
  if (outcome.nothingTo) board_->noteNothingTo(*outcome.nothingTo);
  board_->setStatus(outcome.status);
  if (outcome.message && state_) state_->toast(*outcome.message);
}

// ----- presenting -----

QCoro::Task<void> MeetRoomWhiteboard::togglePresenting() {
  // The busy flag turns away a second click while the request is out, and the changed signal
  // passes it on to the view.
  if (!state_ || !board_ || presentingBusy_) co_return;
  const std::optional<MeetHostAuth> auth = state_->participantAuth();
  if (!auth) co_return;
  QPointer<MeetRoomWhiteboard> self(this);
  const bool wanted = !board_->presenting();
  presentingBusy_ = true;
  Q_EMIT changed();
  const auto answer = co_await state_->params().api.setWhiteboardPresenting(
      *auth, state_->meetingId(), MeetRoomState::uuid(), board_->version(), wanted);
  if (!self || !state_ || !board_) co_return;
  if (answer.ok()) {
    board_->applyPresenting(answer->presenterId, answer->presenterName, answer->presenting);
  } else {
    if (const auto message = meetUserMessage(answer)) state_->toast(*message);
    const MeetFailure* failure = answer.failure();
    // The board is read again but the request is not repeated, unlike a refused stroke: the user
    // has to click once more, now against the current version.
    if (failure && failure->serverCode.value_or(QString()) == QLatin1String("VERSION_CONFLICT")) {
      co_await state_->whiteboardSync()->load(true);
      if (!self) co_return;
    }
  }
  presentingBusy_ = false;
  Q_EMIT changed();
}

void MeetRoomWhiteboard::controllerChanged() {
  if (!board_) return;
  const bool now = board_->presenting();
  const bool was = wasPresenting_;
  // Stored before the change is acted on, so a changed signal raised while the board is being
  // opened does not count as a second start.
  wasPresenting_ = now;
  if (was != now) applyPresentingChange(was, now);
  Q_EMIT changed();
}

void MeetRoomWhiteboard::applyPresentingChange(bool was, bool now) {
  dismissed_ = false;
  // Past this point a presentation has just begun. It opens the board for everyone, but the
  // presenter gets no toast about their own action.
  if (!now || was || !state_) return;
  if (!open_) {
    open_ = true;
    board_->setVisible(true);
  }
  const QString presenter = board_->presenterId().value_or(QString());
  if (presenter == state_->selfParticipantId()) return;
  const QString name = board_->presenterName().value_or(QString()).trimmed();
  if (name.isEmpty()) {
    state_->toast(meetText("The whiteboard is being presented."));
  } else {
    state_->toast(meetText("%1 is presenting the whiteboard.").arg(state_->participantNameFor(presenter, name)));
  }
}

// ----- export and live pen -----

bool MeetRoomWhiteboard::canExport() const {
  if (save_) return true;
  return state_ && state_->params().client && state_->params().client->attachmentDelegate();
}

// An injected save function takes precedence over the client's attachment delegate. Its exceptions
// and an empty PNG both end in the one toast at the bottom, while the delegate reports failure
// later through its callback, which holds the room weakly because it may run after the room is
// gone.
QCoro::Task<void> MeetRoomWhiteboard::exportBoard() {
  if (!canExport() || !board_ || !state_) co_return;
  QPointer<MeetRoomWhiteboard> self(this);
  const QByteArray png = meetBoardExportPng(board_->elements());
  bool ok = !png.isEmpty();
  if (ok) {
    try {
      const QString name = QStringLiteral("tesmo-whiteboard-") + state_->meetingId() + QStringLiteral(".png");
      if (save_) {
        co_await save_(png, name);
      } else {
        QPointer<MeetRoomState> state = state_;
        state_->params().client->attachmentDelegate()->saveBytes(png, name, view_ ? view_->window() : nullptr, [state] {
          if (state) state->toast(meetText("Could not export the whiteboard."));
        });
      }
    } catch (const std::exception& e) {
      log(QStringLiteral("whiteboard export failed: %1").arg(QString::fromUtf8(e.what())));
      ok = false;
    }
  } else {
    log(QStringLiteral("whiteboard export failed: PNG encoding failed"));
  }
  if (!ok && self && state_) state_->toast(meetText("Could not export the whiteboard."));
}

void MeetRoomWhiteboard::sendPresence(const QJsonObject& gesture) {
  if (!state_ || !state_->params().features.whiteboardEnhancements) return;
  const std::optional<MeetHostAuth> auth = state_->participantAuth();
  if (!auth) return;
  // A move while the previous message is still on its way is skipped: the pen moves on and a
  // queue of stale positions would only lag behind it.
  const bool move = gesture.value(QStringLiteral("phase")).toString() == QLatin1String("move");
  // Only moves may be dropped. A gesture of another phase is sent even while an earlier answer is
  // outstanding.
  if (move && presenceInFlight_) return;
  presenceInFlight_ = true;
  QPointer<MeetRoomWhiteboard> self(this);
  QCoro::connect(state_->params().api.sendWhiteboardPresence(*auth, state_->meetingId(), gesture), this,
                 [self](const auto&) {
                   if (self) self->presenceInFlight_ = false;
                 });
}

}  // namespace tesmo::meet
