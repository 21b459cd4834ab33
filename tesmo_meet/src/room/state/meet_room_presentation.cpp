/*
 * Carries a file from the user's disk to a shared page in the room, then keeps the workspace that
 * shows it up to date. Picking, uploading, converting and starting run as one chain of coroutines,
 * with prep_ holding the current step for the header's progress block. The presentation itself
 * lives in the room state's controller; its change signal and this object's own lead to
 * refreshView, which hands the workspace a fresh set of inputs. Marks go through a queue that
 * posts one batch at a time. attach must run before anything becomes visible, and after each wait
 * the object and the room state are checked again.
 */
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/room/state/meet_room_presentation.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include "tesmo_meet/src/core/meet_waker.h"

#include "tesmo_meet/src/core/meet_attachment_transfer.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/room/state/meet_room_whiteboard.h"
#include "tesmo_meet/src/views/meet_dialog_fit.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

// Used when an upload ends without an attachment, was not cancelled and brought no error text of
// its own. It is kept untranslated and passed through meetText when shown.
constexpr char kUploadFailed[] = "Could not upload the presentation file.";

}  // namespace

MeetRoomPresentation::MeetRoomPresentation(MeetRoomState* state, QObject* parent) : QObject(parent), state_(state) {
  // The picker is held as a function, and this one opens the system's file dialog. It turns a
  // comma-separated list into name patterns: ".PDF, .pptx" becomes "*.pdf *.pptx". Closing the
  // dialog gives an empty path, returned as no value.
  pickFile_ = [this](const QString& accept) -> std::optional<QString> {
    QStringList patterns;
    for (const QString& extension : accept.split(QLatin1Char(','), Qt::SkipEmptyParts))
      patterns << QLatin1Char('*') + extension.trimmed().toLower();
    QWidget* parentWidget = workspace_ ? workspace_->window() : nullptr;
    const QString path = QFileDialog::getOpenFileName(parentWidget, meetText("Present file"), QString(),
                                                      meetText("Files (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
  if (state_ && state_->presentation()) {
    connect(state_->presentation(), &MeetPresentationController::changed, this, &MeetRoomPresentation::controllerChanged);
  }
}

MeetRoomPresentation::~MeetRoomPresentation() = default;

bool MeetRoomPresentation::available() const { return state_ && state_->params().features.filePresentations; }

std::optional<QString> MeetRoomPresentation::prepLabel() const {
  // Picking has no label because the file dialog is already in front of the user. refreshView
  // takes a missing label as the sign to keep the button and hide the progress block.
  if (!prep_ || *prep_ == Prep::picking) return std::nullopt;
  switch (*prep_) {
    case Prep::uploading:
      // The fraction is clamped and rounded to whole percent: 0.456 shows 46%, and an upload that
      // has reported nothing yet shows 0%.
      return meetText("Uploading %1%").arg(std::lround(std::clamp(progress_.value_or(0) * 100, 0.0, 100.0)));
    case Prep::preparing:
      return name_ ? meetText("Preparing %1").arg(*name_) : meetText("Preparing pages");
    case Prep::starting:
      return meetText("Starting presentation");
    case Prep::picking:
      break;
  }
  return std::nullopt;
}

// Meant for an asset that is not ready: either the conversion failed, or the reads ran out while
// it was still going on.
QString MeetRoomPresentation::prepFailure(const MeetFileAsset& asset) {
  return asset.failed() ? MeetPresentationController::prepareFailedMessage(asset.name)
                        : MeetPresentationController::stillPreparingMessage(asset.name);
}

// An active presentation is not enough: the controller must also report its asset as shown, so the
// stage stays in place until there is a page to put there.
bool MeetRoomPresentation::onScreen() const {
  return available() && state_->presentation() && state_->presentation()->presentation().active() &&
         state_->presentation()->assetShown();
}

bool MeetRoomPresentation::canNavigate() const {
  if (!state_ || !state_->presentation()) return false;
  const MeetFilePresentation& p = state_->presentation()->presentation();
  // The presenter, the host and a co-host may turn pages and stop. Everybody else only follows.
  return p.presenterId == state_->selfParticipantId() || state_->isHost() || state_->isCoHost();
}

void MeetRoomPresentation::setPrep(std::optional<Prep> prep, std::optional<double> progress,
                                   std::optional<QString> name) {
  // All three values are replaced together, so a step cannot inherit the percentage or file name
  // of the step before it.
  prep_ = prep;
  progress_ = progress;
  name_ = std::move(name);
  Q_EMIT changed();
}

void MeetRoomPresentation::report(const std::optional<QString>& message) {
  // No message means success, so callers can pass an operation's optional failure straight in
  // without testing it.
  if (state_ && message) state_->toast(*message);
}

void MeetRoomPresentation::controllerChanged() {
  // A presentation that ended (here or by someone else) leaves the full-room mode.
  if (fullscreen_ && !onScreen()) setFullscreen(false);
  // Another page (or none): the counts of own marks start again.
  const std::optional<MeetAnnotationTarget> target = state_ ? state_->presentation()->annotationTarget() : std::nullopt;
  // The counts belong to one annotation target. Carried over to another page, they would offer to
  // undo marks that were not made there.
  if (target != target_) {
    target_ = target;
    ownBatches_ = 0;
    undone_ = 0;
  }
  Q_EMIT changed();
}

// ----- preparing -----

QCoro::Task<void> MeetRoomPresentation::pickFile() {
  QPointer<MeetRoomPresentation> self(this);
  // One preparation at a time: a second press while a file is being picked, uploaded or converted
  // does nothing.
  if (!state_ || prepBusy()) co_return;
  // The shared pointer keeps the client alive through the waits below, even if the room state lets
  // go of it.
  const std::shared_ptr<TesmoMeetClient> client = state_->params().client;
  const std::optional<MeetHostAuth> auth = state_->participantAuth();
  if (!client || !client->attachmentDelegate() || !auth) co_return;
  const QString meetingId = state_->meetingId();
  setPrep(Prep::picking);
  const std::optional<QString> path = pickFile_(kMeetPresentationAccept);
  // The file dialog runs its own event loop, so the room may have closed while it was open.
  // Members are not touched before this check.
  if (!self || !state_) co_return;
  if (!path) {
    clearPrep();
    co_return;
  }
  const MeetAttachmentUploadRequest request =
      co_await client->presentationUploadRequest(meetingId, meetGuestTokenOf(*auth));
  // The client is kept alive by the local pointer, but its delegate is looked up again because it
  // may have changed during the wait.
  if (!self || !state_ || !client->attachmentDelegate()) co_return;
  setPrep(Prep::uploading, 0.0);
  const auto progress = [self](std::optional<double> fraction) {
    // A late progress report is ignored once the step has moved on; otherwise it would put the
    // header back to "Uploading". A report without a fraction counts as 0.
    if (self && self->prep_ == Prep::uploading) self->setPrep(Prep::uploading, fraction.value_or(0));
  };
  const MeetUploadOutcome outcome = co_await meetUploadAttachment(client->attachmentDelegate()->network(), *path,
                                                                  QString(), request, client->config().baseUri(), progress);
  if (!self || !state_) co_return;
  if (!outcome.attachment) {
    // A cancelled upload ends silently, and any other failure is told to the user. Both clear the
    // step, which makes the button usable again.
    if (!outcome.cancelled) report(outcome.error.value_or(meetText(kUploadFailed)));
    clearPrep();
    co_return;
  }
  // The upload step is left set on purpose of the hand-over: presentAttachment replaces it or
  // clears it on each of its early exits.
  co_await presentAttachment(*outcome.attachment);
}

// A yes-or-no question over the room; only the yes button agrees, closing it any other way is
// no. Its parts are named `prefix` + Dialog, Text, Cancel and Yes.
QCoro::Task<bool> MeetRoomPresentation::ask(QString prefix, QString title, QString text, QString yes) {
  QWidget* parentWidget = workspace_ ? workspace_->window() : nullptr;
  // The dialog belongs to the room's window, which may delete it while the question is open. The
  // guarded pointer turns null then, and the clean-up after the wait is skipped.
  QPointer<QDialog> dialog = new QDialog(parentWidget);
  dialog->setObjectName(prefix + QStringLiteral("Dialog"));
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  auto* column = new QVBoxLayout(dialog);
  auto* label = new QLabel(text, dialog);
  // The text can contain a file name. As plain text, a name with angle brackets is shown literally
  // and not read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(prefix + QStringLiteral("Text"));
  label->setWordWrap(true);
  column->addWidget(label);
  auto* buttons = new QDialogButtonBox(dialog);
  auto* cancel = buttons->addButton(meetText("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(prefix + QStringLiteral("Cancel"));
  auto* agree = buttons->addButton(yes, QDialogButtonBox::AcceptRole);
  agree->setObjectName(prefix + QStringLiteral("Yes"));
  // The answer lives outside the dialog, so it can still be read when the dialog is already gone.
  // It starts as false, and only a click on the yes button changes it.
  auto agreed = std::make_shared<bool>(false);
  connect(agree, &QPushButton::clicked, dialog, [dialog, agreed] {
    *agreed = true;
    dialog->done(QDialog::Accepted);
  });
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  meetFitDialog(dialog);
  // open() returns at once, unlike exec(), so the room keeps running while the coroutine waits for
  // the finished signal.
  dialog->open();
  co_await meetNextSignal(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  co_return *agreed;
}

QCoro::Task<void> MeetRoomPresentation::presentAttachment(MeetChatAttachment attachment) {
  QPointer<MeetRoomPresentation> self(this);
  if (!state_ || !available() || !state_->presentation()) {
    clearPrep();
    co_return;
  }
  MeetPresentationController* controller = state_->presentation();
  // Checked before the question, so the user is not asked to confirm something that cannot start
  // while another presentation is active.
  if (controller->presentation().active()) {
    report(MeetPresentationController::anotherActiveMessage());
    clearPrep();
    co_return;
  }
  const std::optional<MeetHostAuth> auth = state_->participantAuth();
  if (!auth) {
    clearPrep();
    co_return;
  }
  const bool agreed =
      co_await ask(QStringLiteral("meetPresentConfirm"), meetText("Present this file?"),
                   attachment.name + QStringLiteral("\n\n") + meetText("Everyone in this meeting will see the selected page."),
                   meetText("Present"));
  if (!self || !state_) co_return;
  if (!agreed) {
    clearPrep();
    co_return;
  }
  // No progress value is passed because the conversion reports none; refreshView then shows a
  // moving bar without a percentage.
  setPrep(Prep::preparing, std::nullopt, attachment.name);
  // The service is copied into the coroutine, so the calls below do not depend on a reference into
  // the room state's parameters.
  const MeetApiService api = state_->params().api;
  const QString meetingId = state_->meetingId();
  auto answer = co_await api.presentationAssetFromAttachment(*auth, meetingId, attachment.id);
  if (!self || !state_) co_return;
  // The conversion: the first answer, then at most 60 more reads 2 s apart.
  for (int reads = 0; answer.ok() && !answer->ready() && !answer->failed() &&
                      reads < MeetPresentationController::kMaxPolls;
       ++reads) {
    co_await meetSleep(socketio::Scheduler::system(),
                       std::chrono::milliseconds(MeetPresentationController::kPollIntervalMs));
    if (!self || !state_) co_return;
    // The id is copied out first because answer, which holds it, is overwritten by the result of
    // this very call.
    const QString assetId = answer->id;
    answer = co_await api.presentationAsset(*auth, meetingId, assetId);
    if (!self || !state_) co_return;
  }
  // A failed request ends the loop as well, so this covers both the first call and the repeated
  // reads. The failure's own message is preferred to the general one.
  if (!answer.ok()) {
    report(answer.failure() ? answer.failure()->message
                            : meetText(MeetPresentationController::kPrepareErrorMessage.toUtf8().constData()));
    // The refusal may mean that the room has moved on, so the presentation is loaded again before
    // the step is cleared.
    if (answer.failure()) co_await state_->presentation()->load();
    if (self) clearPrep();
    co_return;
  }
  // Reached when the conversion failed or was still unfinished after the last read; prepFailure
  // picks the matching message.
  if (!answer->ready()) {
    report(prepFailure(answer.value()));
    clearPrep();
    co_return;
  }
  setPrep(Prep::starting);
  const std::optional<QString> failure = co_await state_->presentation()->start(answer->id);
  if (!self || !state_) co_return;
  report(failure);
  // The board is closed only once the start succeeded, so a failed start leaves the user's open
  // whiteboard alone.
  if (!failure && whiteboard_ && whiteboard_->isOpen()) whiteboard_->toggleOpen();
  clearPrep();
}

// ----- on screen -----

QCoro::Task<void> MeetRoomPresentation::changePage(qint64 pageNumber) {
  if (!state_ || !state_->participantAuth() || !state_->presentation()) co_return;
  QPointer<MeetRoomPresentation> self(this);
  // The controller does the work and returns a message only on failure. The page shown is not
  // changed here; it follows from the controller's own state.
  const std::optional<QString> failure = co_await state_->presentation()->goToPage(pageNumber);
  if (self) report(failure);
}

QCoro::Task<void> MeetRoomPresentation::stop() {
  if (!state_ || !state_->participantAuth() || !state_->presentation()) co_return;
  QPointer<MeetRoomPresentation> self(this);
  const std::optional<QString> failure = co_await state_->presentation()->stop();
  if (!self) co_return;
  report(failure);
  // Full-room mode ends only when the stop succeeded. After a failure the file may still be on
  // screen, and the view should not jump.
  if (!failure) setFullscreen(false);
}

void MeetRoomPresentation::toggleFullscreen() { setFullscreen(!fullscreen_); }

void MeetRoomPresentation::setFullscreen(bool on) {
  // An unchanged value emits nothing. That lets stop and controllerChanged both switch the mode
  // off for the same ending without a second signal.
  if (fullscreen_ == on) return;
  fullscreen_ = on;
  Q_EMIT fullscreenChanged(on);
  Q_EMIT changed();
}

// A snapshot for the workspace: plain values as they are now, plus callbacks for what this user
// may do. Without a controller the defaults are returned.
MeetPresentationWorkspaceInputs MeetRoomPresentation::workspaceInputs() {
  MeetPresentationWorkspaceInputs in;
  if (!state_ || !state_->presentation()) return in;
  MeetPresentationController* controller = state_->presentation();
  in.presentation = controller->presentation();
  in.asset = controller->asset().value_or(MeetFileAsset());
  const QString name = in.presentation.presenterName.value_or(QString()).trimmed();
  // A blank presenter name becomes "Participant". Any other name goes through the room's name
  // rule, so a hidden name does not leak into the workspace.
  in.presenterLabel = name.isEmpty()
                          ? meetText("Participant")
                          : state_->participantNameFor(in.presentation.presenterId.value_or(QString()), name);
  in.canNavigate = canNavigate();
  in.canStop = in.canNavigate;
  in.fullscreen = fullscreen_;
  // The callbacks are stored in a widget that belongs to the room's layout and can outlive this
  // object. Each holds a guarded pointer and does nothing once the object is gone.
  QPointer<MeetRoomPresentation> self(this);
  in.onPage = [self](qint64 page) {
    if (QPointer<MeetRoomPresentation> room = self) meetDetach(room->changePage(page), room);
  };
  in.onStop = [self] {
    if (QPointer<MeetRoomPresentation> room = self) meetDetach(room->stop(), room);
  };
  in.onToggleFullscreen = [self] {
    if (self) self->toggleFullscreen();
  };
  in.annotations = controller->annotations();
  in.tools = tools_;
  in.onTools = [self](MeetBoardToolState tools) {
    if (self) self->setAnnotationTools(std::move(tools));
  };
  in.canAnnotate = canAnnotate();
  in.onSubmit = [self](MeetBoardOperations operations) {
    if (QPointer<MeetRoomPresentation> room = self) meetDetach(room->submitAnnotations(std::move(operations)), room);
  };
  // Undo is offered while some own batches are not undone, redo while some are. With 3 batches and
  // 1 undone both are available; with 3 undone only redo is.
  in.canUndo = undone_ < ownBatches_;
  in.canRedo = undone_ > 0;
  in.onUndo = [self] {
    if (QPointer<MeetRoomPresentation> room = self) meetDetach(room->annotationAction(MeetAnnotationAction::undo), room);
  };
  in.onRedo = [self] {
    if (QPointer<MeetRoomPresentation> room = self) meetDetach(room->annotationAction(MeetAnnotationAction::redo), room);
  };
  // The mode switch and the clear action get their callbacks only for those who may manage marks;
  // for others these inputs keep their defaults.
  if (canManageAnnotations()) {
    in.annotationMode = in.presentation.annotationMode;
    in.onAnnotationMode = [self](MeetAnnotationMode mode) {
      if (QPointer<MeetRoomPresentation> room = self) meetDetach(room->setAnnotationMode(mode), room);
    };
    in.onClear = [self] {
      if (QPointer<MeetRoomPresentation> room = self) meetDetach(room->annotationAction(MeetAnnotationAction::clear), room);
    };
  }
  in.busy = annotationBusy_;
  in.pens = controller->pens();
  in.participantId = state_->selfParticipantId();
  if (canAnnotate()) {
    in.onPresence = [self](const QJsonObject& gesture) {
      if (!self || !self->state_) return;
      // The target is read when the gesture happens, not when these inputs were built, because the
      // page may have changed in between. Without a target the gesture is not sent.
      const std::optional<MeetAnnotationTarget> target = self->state_->presentation()->annotationTarget();
      if (target) meetDetach(self->state_->presentation()->sendAnnotationPresence(*target, gesture), self);
    };
  }
  return in;
}

// ----- marks on the page -----

bool MeetRoomPresentation::canManageAnnotations() const {
  if (!state_ || !state_->presentation()) return false;
  const MeetFilePresentation& p = state_->presentation()->presentation();
  // The same people as in canNavigate, but only while a presentation is active.
  return p.active() && (p.presenterId == state_->selfParticipantId() || state_->isHost() || state_->isCoHost());
}

bool MeetRoomPresentation::canAnnotate() const {
  if (!state_ || !state_->presentation()) return false;
  const MeetFilePresentation& p = state_->presentation()->presentation();
  // Managers may draw in any mode; other participants only when the mode is everyone.
  return p.active() && (canManageAnnotations() || p.annotationMode == MeetAnnotationMode::everyone);
}

void MeetRoomPresentation::setAnnotationTools(MeetBoardToolState tools) {
  tools_ = std::move(tools);
  Q_EMIT changed();
}

QCoro::Task<void> MeetRoomPresentation::submitAnnotations(MeetBoardOperations operations) {
  if (!state_ || !state_->participantAuth() || operations.isEmpty()) co_return;
  const std::optional<MeetAnnotationTarget> target = state_->presentation()->annotationTarget();
  if (!target) co_return;
  // The target is stored with the batch, so strokes waiting in the queue stay tied to the page
  // they were drawn on even if the page changes before they are sent.
  annotationQueue_.append({*target, std::move(operations)});
  // If a drain is already running, its loop picks this batch up. Starting a second one would send
  // two batches at the same time.
  if (!annotationPosting_) co_await drainAnnotations();
}

// One batch at a time, each with the version the previous answer left: two quick strokes
// would otherwise both claim the same version and the second be refused. A batch refused (the
// page changed meanwhile, someone else drew first) goes out once more on the page as read
// again; its operations carry their own ids, so a repeat cannot draw twice.
QCoro::Task<void> MeetRoomPresentation::drainAnnotations() {
  QPointer<MeetRoomPresentation> self(this);
  annotationPosting_ = true;
  while (self && state_ && !annotationQueue_.isEmpty()) {
    // The batch is taken out of the queue before the wait, since new strokes may be appended to
    // the queue while the post is under way.
    auto [target, operations] = annotationQueue_.takeFirst();
    MeetAnnotationPostResult result = co_await state_->presentation()->postAnnotations(target, operations);
    if (!self || !state_) co_return;
    // Only a refusal with a message that is not marked dropped gets the second try. A second
    // refusal is shown to the user, and the loop goes on with the next batch.
    if (result.message && !result.dropped) {
      result = co_await state_->presentation()->postAnnotations(target, operations);
      if (!self || !state_) co_return;
    }
    if (result.message) {
      state_->toast(*result.message);
    } else if (!result.dropped) {
      ++ownBatches_;
      undone_ = 0;  // a new mark ends the redo history
    }
    Q_EMIT changed();
  }
  if (self) annotationPosting_ = false;
}

QCoro::Task<void> MeetRoomPresentation::annotationAction(MeetAnnotationAction action) {
  // Batches are turned away here because they have to go through the queue in submitAnnotations.
  // The busy flag keeps undo, redo, clear and a mode change from overlapping.
  if (!state_ || !state_->participantAuth() || annotationBusy_ || action == MeetAnnotationAction::batch) co_return;
  const std::optional<MeetAnnotationTarget> target = state_->presentation()->annotationTarget();
  if (!target) co_return;
  QPointer<MeetRoomPresentation> self(this);
  if (action == MeetAnnotationAction::clear) {
    const bool agreed = co_await ask(
        QStringLiteral("meetAnnotationClear"), meetText("Clear this page?"),
        meetText("Everything drawn on page %1 will be removed for everybody. Other pages keep their marks.", target->pageNumber),
        meetText("Clear page"));
    if (!self || !state_ || !agreed) co_return;
  }
  // Set only after the question, so cancelling a clear leaves no flag behind. The signal lets the
  // workspace show the busy state during the request.
  annotationBusy_ = true;
  Q_EMIT changed();
  const std::optional<QString> failure = co_await state_->presentation()->annotationAction(action);
  if (!self) co_return;
  annotationBusy_ = false;
  if (failure) {
    report(failure);
  } else if (state_ && state_->presentation()->annotationTarget() == target) {
    if (action == MeetAnnotationAction::undo) ++undone_;
    if (action == MeetAnnotationAction::redo) --undone_;
    if (action == MeetAnnotationAction::clear) ownBatches_ = undone_ = 0;
  }
  Q_EMIT changed();
}

QCoro::Task<void> MeetRoomPresentation::setAnnotationMode(MeetAnnotationMode mode) {
  if (!state_ || !state_->participantAuth() || annotationBusy_) co_return;
  // Choosing the mode already in force sends no request.
  if (mode == state_->presentation()->presentation().annotationMode) co_return;
  QPointer<MeetRoomPresentation> self(this);
  annotationBusy_ = true;
  Q_EMIT changed();
  const std::optional<QString> failure = co_await state_->presentation()->setAnnotationMode(mode);
  if (!self) co_return;
  annotationBusy_ = false;
  report(failure);
  Q_EMIT changed();
}

// ----- in the room -----

void MeetRoomPresentation::attach(QBoxLayout* body, QWidget* stage, MeetRoomWhiteboard* whiteboard, QBoxLayout* header) {
  // Attaching happens once: a second call would add another workspace and button and connect the
  // signals twice.
  if (workspace_ || !state_) return;
  stage_ = stage;
  whiteboard_ = whiteboard;
  const std::shared_ptr<TesmoMeetClient> client = state_->params().client;
  // Without a client or its delegate the workspace is still created, with a null network manager.
  QNetworkAccessManager* network = client && client->attachmentDelegate() ? client->attachmentDelegate()->network() : nullptr;
  auto* workspace = new MeetFilePresentationWorkspace(network);
  workspace->hide();
  // Placed directly after the stage, whose place it takes when shown. If the stage is not in this
  // layout, indexOf gives -1 and the workspace goes to position 0.
  body->insertWidget(std::max(0, body->indexOf(stage) + 1), workspace, 1);
  workspace_ = workspace;

  auto* button = new QPushButton();
  button->setObjectName(QStringLiteral("meetRoomPresentFile"));
  // Its word follows a change of language while the room is open.
  followMeetTexts(button, [button] { button->setText(meetText("Present file")); });
  button->setIcon(button->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  button->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 6px 18px; font-weight: 600; }"));
  connect(button, &QPushButton::clicked, this, [this] { meetDetach(pickFile(), this); });
  // The button goes before the header's last item: with 4 items it gets index 3, and in an empty
  // header 0. The progress block is inserted the same way afterwards, at index 4 of 5, and so
  // lands right after the button.
  const int at = std::max(0, header->count() - 1);
  header->insertWidget(at, button);
  // Tab reaches it after the header's button before it, not at the end of the window.
  for (int i = at - 1; i >= 0; --i)
    if (QWidget* before = header->itemAt(i)->widget(); before && before->focusPolicy() != Qt::NoFocus) {
      QWidget::setTabOrder(before, button);
      break;
    }
  button_ = button;

  auto* block = new QWidget();
  block->setObjectName(QStringLiteral("meetPresentationPrep"));
  block->setFixedWidth(168);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* label = new QLabel(block);
  label->setObjectName(QStringLiteral("meet_presentation_prep_label"));
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPointSize(11);
  label->setFont(font);
  column->addWidget(label);
  auto* bar = new QProgressBar(block);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  column->addWidget(bar);
  block->hide();
  header->insertWidget(std::max(0, header->count() - 1), block);
  progressBlock_ = block;
  progressLabel_ = label;
  progressBar_ = bar;

  // Three sources lead to one refresh: this object's steps and marks, the room state (roles,
  // names, policy) and the whiteboard, which competes for the same space. The direct call after
  // them sets the first state.
  connect(this, &MeetRoomPresentation::changed, this, &MeetRoomPresentation::refreshView);
  connect(state_.data(), &MeetRoomState::changed, this, &MeetRoomPresentation::refreshView);
  if (whiteboard_) connect(whiteboard_.data(), &MeetRoomWhiteboard::changed, this, &MeetRoomPresentation::refreshView);
  refreshView();
}

void MeetRoomPresentation::refreshView() {
  if (!workspace_) return;
  const bool shown = onScreen();
  if (shown) {
    // A file presented by anyone takes the place of the board too.
    if (whiteboard_ && whiteboard_->isOpen()) whiteboard_->toggleOpen();
    // Inputs are built only while the file is on screen; a hidden workspace keeps its last ones.
    workspace_->setInputs(workspaceInputs());
  }
  workspace_->setVisible(shown);
  if (shown && stage_) stage_->setVisible(false);
  // The stage comes back only if the whiteboard is closed too, because an open board also stands
  // in the stage's place. Without that test both would be visible.
  if (!shown && stage_ && !(whiteboard_ && whiteboard_->isOpen())) stage_->setVisible(true);

  const std::optional<QString> label = prepLabel();
  const bool active = state_ && state_->presentation() && state_->presentation()->presentation().active();
  if (button_) {
    // Button and progress block take turns: a label hides the button and shows the block. While a
    // file is being picked there is no label, so the button stays where it is.
    button_->setVisible(available() && !label);
    button_->setEnabled(!active && !prepBusy());
  }
  if (progressBlock_) {
    progressBlock_->setVisible(available() && label.has_value());
    if (label) {
      // Cut to the 168 pixels that attach gives the block, so a long file name cannot widen the
      // header. The full text is kept as the accessible name.
      const QString elided = progressLabel_->fontMetrics().elidedText(*label, Qt::ElideRight, 168);
      progressLabel_->setText(elided);
      progressLabel_->setAccessibleName(*label);
      progressBlock_->setAccessibleName(*label);
      if (progress_) {
        progressBar_->setRange(0, 1000);
        // The bar counts in thousandths, finer than the label's whole percent: 0.456 sets it to
        // 456. Values outside 0 to 1 are clamped first.
        progressBar_->setValue(int(std::lround(std::clamp(*progress_, 0.0, 1.0) * 1000)));
      } else {
        progressBar_->setRange(0, 0);  // indeterminate
      }
    }
  }
}

}  // namespace tesmo::meet
