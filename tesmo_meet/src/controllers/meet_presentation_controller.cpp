/*
 * Holds the state of one presented file and keeps it in step with the server. Presentation states
 * come from room packets, from the answers to this object's own actions and from load(), and they
 * all go through apply(), which compares sequences and then starts the reads of the asset and of
 * the page's annotations. The presentation can change during a co_await, so the answers to those
 * two reads are compared with the state held at that moment before they are stored. The live pens
 * are spread over three containers under one key, which have to change together.
 */
#include "tesmo_meet/src/controllers/meet_presentation_controller.h"

#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {

// The two sentences are filled in separately and joined afterwards, so the page limit cannot end
// up in the name: a file called "%1.pdf" keeps its name.
QString MeetPresentationController::prepareFailedMessage(const QString& name) {
  return meetText("Could not prepare %1.").arg(name) + QLatin1Char(' ') +
         meetText("A presentation has to be a PDF, PPTX, XLSX, JPEG, or PNG of at most %1 pages.", kMaxPages);
}

QString MeetPresentationController::anotherActiveMessage() { return meetText("Another file presentation is active."); }

QString MeetPresentationController::stillPreparingMessage(const QString& name) {
  return meetText("Still preparing %1. Large documents can take a while \u2014 try presenting it again in a moment.").arg(name);
}

MeetPresentationController::MeetPresentationController(MeetRoomContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

// The scheduler can outlive the controller, so timers still pending are taken out of it here.
MeetPresentationController::~MeetPresentationController() {
  for (const socketio::Scheduler::Handle handle : std::as_const(penTimers_)) context_.timers().cancel(handle);
}

// An answer that arrives after dispose() may still change fields, but it sends no signal.
void MeetPresentationController::notify() {
  if (!disposed_) Q_EMIT changed();
}

// The ids are compared because asset_ can still hold the previous file: apply() replaces
// presentation_ first and leaves asset_ to fetchAsset(). With A held and B newly presented, this
// is false until B has been stored.
bool MeetPresentationController::assetShown() const {
  return asset_ && presentation_.assetId == asset_->id && asset_->ready() && !asset_->pages.isEmpty();
}

// A QHash has no dependable order, so penOrder_ gives it. A key missing from pens_ would yield a
// default point, which is why the two are changed together.
QList<MeetWhiteboardPresence> MeetPresentationController::pens() const {
  QList<MeetWhiteboardPresence> list;
  for (const QString& key : penOrder_) list.append(pens_.value(key));
  return list;
}

// Links are resolved against the base before they are filtered, so the filter judges complete
// links. Both the presented asset and attachment previews pass through here.
MeetFileAsset MeetPresentationController::shown(const MeetFileAsset& asset) const {
  return asset.resolved(context_.api.publicMeetBaseUri()).keepingSafeLinks(context_.api.client()->config());
}

// The timers are cancelled before their handles are forgotten, as nothing else could reach them
// afterwards. No signal is sent: apply() notifies once, after all its changes.
void MeetPresentationController::clearPens() {
  for (const socketio::Scheduler::Handle handle : std::as_const(penTimers_)) context_.timers().cancel(handle);
  penTimers_.clear();
  pens_.clear();
  penOrder_.clear();
}

// ---------------------------------------------------------------------------------------------
// Presentation, asset and annotations

QCoro::Task<void> MeetPresentationController::apply(MeetFilePresentation presentation) {
  // An equal sequence passes, so the same state may arrive both as an answer and as a packet. With
  // 7 held, 6 is dropped while 7 and 8 are taken.
  if (disposed_ || presentation.sequence < presentation_.sequence) co_return;  // an older state
  // Copied before presentation_ is overwritten, for the comparison below.
  const std::optional<QString> previousAsset = presentation_.assetId;
  const std::optional<qint64> previousPage = presentation_.pageNumber;

  // The stopped state is stored as well, because its sequence keeps a late, older active state
  // from bringing the file back.
  if (!presentation.active()) {
    presentation_ = presentation;
    asset_.reset();
    annotations_ = MeetPresentationAnnotations();
    clearPens();
    notify();
    co_return;
  }

  // Asset and page count together: going from page 3 of one file to page 3 of another is a change
  // too.
  const bool pageChanged = !(presentation.assetId == previousAsset && presentation.pageNumber == previousPage);
  presentation_ = presentation;
  // Also false when the held asset was read before its pages were ready, so the next state applied
  // reads it again.
  const bool ready = assetShown();
  if (pageChanged) {
    // The new page starts empty until its own annotations arrive.
    annotations_ = MeetPresentationAnnotations();
    clearPens();
  }
  notify();
  // Started only after presentation_ is replaced, since it takes its asset and page from there. It
  // is detached so that it runs beside the asset read below.
  if (pageChanged) meetDetach(loadAnnotations(false), this);
  // Several page turns during one slow read of the same asset lead to a single request. The
  // dereference relies on an active presentation having an asset id.
  if (!ready && assetLoading_ != presentation.assetId && context_.auth) co_await fetchAsset(*presentation.assetId);
}

// A failed read leaves asset_ as it was and clears the loading mark, so the next state applied can
// try again.
QCoro::Task<void> MeetPresentationController::fetchAsset(QString assetId) {
  assetLoading_ = assetId;
  const auto answer = co_await meetGuarded(this, context_.api.presentationAsset(*context_.auth, context_.meetingId, assetId));
  // Without an answer from the guard, the coroutine ends before it touches another member.
  if (!answer) co_return;
  // Taken only while that asset is still presented.
  if (answer->ok() && presentation_.active() && presentation_.assetId == assetId) {
    asset_ = shown(answer->value());
    notify();
  }
  // If the read of another asset began during the wait, the mark names that one and has to stay.
  if (assetLoading_ == assetId) assetLoading_.reset();
}

// The answer goes through apply(), so one that is older than a packet received during the wait is
// dropped by its sequence.
QCoro::Task<void> MeetPresentationController::load() {
  if (!context_.auth) co_return;
  const auto answer = co_await meetGuarded(this, context_.api.filePresentation(*context_.auth, context_.meetingId));
  if (!answer || !answer->ok()) co_return;
  co_await apply(answer->value());
}

// Asset and page are copied before the wait, as presentation_ may move on during it. They also
// make the key of the running read, such as "a1:3". A forced call ignores that mark, because the
// running read may have begun before the change that prompted this call.
QCoro::Task<void> MeetPresentationController::loadAnnotations(bool force) {
  if (!context_.auth || !presentation_.assetId || !presentation_.pageNumber) co_return;
  const QString assetId = *presentation_.assetId;
  const qint64 page = *presentation_.pageNumber;
  const QString key = assetId + QLatin1Char(':') + QString::number(page);
  if (!force && annotationsLoading_ == key) co_return;
  annotationsLoading_ = key;
  const auto answer =
      co_await meetGuarded(this, context_.api.presentationAnnotations(*context_.auth, context_.meetingId, assetId, page));
  if (!answer) co_return;
  // Taken only when it still describes the page on screen.
  if (answer->ok() && answer->value().describes(presentation_.assetId, presentation_.pageNumber)) {
    annotations_ = answer->value();
    notify();
  }
  if (annotationsLoading_ == key) annotationsLoading_.reset();
}

// The handlers hold a plain this, so a table they were added to must not route packets to them
// once the controller is gone.
void MeetPresentationController::addTopics(MeetTopicTable& table) {
  table.add(MeetTopics::presentation, [this](const MeetRoomDataEvent& event) { applyPresentation(event.json); });
  table.add(MeetTopics::presentationPresence, [this](const MeetRoomDataEvent& event) { applyPen(event.json); });
}

bool MeetPresentationController::handleRoomData(const MeetRoomDataEvent& event) {
  MeetTopicTable topics;
  addTopics(topics);
  return topics.route(event);
}

// The two parts of a packet are independent, and either may be absent. A QCoro task runs at once
// up to its first wait, so a new presentation is already in place when the annotations part is
// compared with it.
void MeetPresentationController::applyPresentation(const QJsonObject& packet) {
  const QJsonValue presentation = packet.value(QStringLiteral("presentation"));
  if (presentation.isObject()) {
    meetDetach(apply(MeetFilePresentation::fromJson(presentation.toObject())), this);
  }
  const QJsonValue annotations = packet.value(QStringLiteral("annotations"));
  if (annotations.isObject()) {
    const QJsonObject a = annotations.toObject();
    const QString assetId = meetTextForm(a.value(QStringLiteral("assetId")));
    const std::optional<qint64> page = asJsonIntOrNull(a.value(QStringLiteral("pageNumber")));
    const qint64 version = asJsonInt(a.value(QStringLiteral("version")), 0);
    // The packet only tells that something newer exists; the annotations themselves are read from
    // the server. With version 4 held, 5 starts a read and 4 does not. The test of page keeps a
    // packet without a page from matching a presentation without one.
    if (presentation_.assetId == assetId && page && presentation_.pageNumber == page &&
        version > annotations_.version) {
      meetDetach(loadAnnotations(true), this);
    }
  }
}

// Keeps the newest point per pen and restarts that pen's lifetime with each point.
void MeetPresentationController::applyPen(const QJsonObject& payload) {
  if (disposed_) return;
  const QString assetId = meetTextForm(payload.value(QStringLiteral("assetId")));
  const std::optional<qint64> page = asJsonIntOrNull(payload.value(QStringLiteral("pageNumber")));
  if (!presentation_.assetId || *presentation_.assetId != assetId || !page || presentation_.pageNumber != page) return;

  QJsonObject pen = payload;
  const QString participantId = meetTextForm(pen.value(QStringLiteral("participantId")));
  QString name = meetTextForm(pen.value(QStringLiteral("participantName")));
  if (name.isEmpty()) name = meetText("Participant");
  // The resolver gets the packet's name, or the fallback, and its answer is written into the copy
  // so that the parsed point carries the name to show.
  if (nameFor_) name = nameFor_(participantId, name);
  pen.insert(QStringLiteral("participantName"), name);
  const MeetWhiteboardPresence point = MeetWhiteboardPresence::fromJson(pen);
  if (point.gestureId.isEmpty() || point.participantId.isEmpty()) return;
  const QString& gestureId = point.gestureId;

  // The participant is part of the key because two people could use the same gesture id.
  const QString key = point.participantId + QLatin1Char(':') + gestureId;
  // Without this, the timer of an earlier point would remove a pen still in use. With points at 0
  // and 1000 ms, the pen goes at 2500 ms, not at 1500.
  if (const auto timer = penTimers_.find(key); timer != penTimers_.end()) {
    context_.timers().cancel(*timer);
    penTimers_.erase(timer);
  }
  // The end packet only takes the pen away; its own point is not kept. An end for an unknown pen
  // sends no signal.
  if (meetTextForm(pen.value(QStringLiteral("phase"))) == QLatin1String("end")) {
    if (pens_.remove(key) > 0) {
      penOrder_.removeOne(key);
      notify();
    }
    return;
  }
  // Later points keep the place the pen got with its first one.
  if (!pens_.contains(key)) penOrder_.append(key);
  pens_.insert(key, point);
  QPointer<MeetPresentationController> self(this);
  penTimers_.insert(key, context_.timers().schedule(std::chrono::milliseconds(kPenLifetimeMs), [self, key] {
    if (!self) return;
    // This timer has fired, so its handle is forgotten and not cancelled later.
    self->penTimers_.remove(key);
    if (self->pens_.remove(key) > 0) {
      self->penOrder_.removeOne(key);
      self->notify();
    }
  }));
  notify();
}

// ---------------------------------------------------------------------------------------------
// Actions

QCoro::Task<std::optional<QString>> MeetPresentationController::act(MeetPresentationAction action,
                                                                     std::optional<MeetAnnotationMode> mode,
                                                                     std::optional<QString> assetId,
                                                                     std::optional<qint64> pageNumber) {
  // The common path of start, stop, page and mode. A null result covers success, no authority and
  // no answer alike; only a failed call yields a message.
  if (!context_.auth) co_return std::nullopt;
  const auto answer = co_await meetGuarded(
      this, context_.api.filePresentationAction(*context_.auth, context_.meetingId, action, meetNewClientId(),
                                                presentation_.version, mode, assetId, pageNumber));
  if (!answer) co_return std::nullopt;
  if (answer->ok()) {
    // The room packet for the same action may have come first. If it carried a later sequence,
    // this answer is dropped in apply().
    co_await apply(answer->value());
    co_return std::nullopt;
  }
  const std::optional<QString> message = meetUserMessage(*answer);
  // The state is repaired before the message is returned. Only the local message is used after
  // this wait, since the controller may be gone by then.
  co_await load();
  co_return message;
}

QCoro::Task<std::optional<QString>> MeetPresentationController::start(QString assetId) {
  return act(MeetPresentationAction::start, std::nullopt, std::move(assetId), std::nullopt);
}

QCoro::Task<std::optional<QString>> MeetPresentationController::stop() {
  return act(MeetPresentationAction::stop, std::nullopt, std::nullopt, std::nullopt);
}

// The held page stays as it is until a state goes through apply(), so a refused turn has nothing
// to roll back.
QCoro::Task<std::optional<QString>> MeetPresentationController::goToPage(qint64 pageNumber) {
  return act(MeetPresentationAction::page, std::nullopt, std::nullopt, pageNumber);
}

QCoro::Task<std::optional<QString>> MeetPresentationController::setAnnotationMode(MeetAnnotationMode mode) {
  return act(MeetPresentationAction::mode, mode, std::nullopt, std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Preparing attachments

QCoro::Task<std::optional<QString>> MeetPresentationController::presentAttachment(MeetChatAttachment attachment) {
  if (!context_.auth) co_return std::nullopt;
  // Tested before the preparation, to spare the work, and once more after it, as someone else may
  // have started presenting meanwhile.
  if (presentation_.active()) co_return std::optional<QString>(anotherActiveMessage());
  QPointer<MeetPresentationController> self(this);
  auto answer = co_await context_.api.presentationAssetFromAttachment(*context_.auth, context_.meetingId, attachment.id);
  if (!self) co_return std::nullopt;
  // The first answer counts as the first read; then at most 60 more, 2 s apart.
  for (int polls = 0; answer.ok() && !answer->ready() && !answer->failed() && polls < kMaxPolls; ++polls) {
    // At worst this makes 60 waits of 2000 ms, so two minutes besides the calls themselves. A
    // failed read ends the loop through answer.ok().
    co_await meetSleep(context_.timers(), std::chrono::milliseconds(kPollIntervalMs));
    if (!self) co_return std::nullopt;
    // Copied because answer is replaced by the result of the call that uses the id.
    const QString assetId = answer->id;
    answer = co_await context_.api.presentationAsset(*context_.auth, context_.meetingId, assetId);
    if (!self) co_return std::nullopt;
  }
  // This test comes first, as the ones below read the asset inside the answer. An answer that
  // could not be read has no failure object and gets the general message.
  if (!answer.ok()) {
    const MeetFailure* failure = answer.failure();
    co_return std::optional<QString>(failure ? failure->message : meetText(kPrepareErrorMessage.toUtf8().constData()));
  }
  if (answer->failed()) co_return std::optional<QString>(prepareFailedMessage(attachment.name));
  // Reached when the polls ran out with the file neither ready nor failed.
  if (!answer->ready()) co_return std::optional<QString>(stillPreparingMessage(attachment.name));
  if (presentation_.active()) co_return std::optional<QString>(anotherActiveMessage());
  co_return co_await start(answer->id);
}

QCoro::Task<MeetAttachmentPreview> MeetPresentationController::previewAttachment(MeetChatAttachment attachment) {
  MeetAttachmentPreview preview;
  // The same empty preview comes back when the controller goes away during one of the waits below.
  if (!context_.auth || attachment.mime == QLatin1String("application/zip")) co_return preview;
  QPointer<MeetPresentationController> self(this);
  auto answer = co_await context_.api.prepareAttachmentPreview(*context_.auth, context_.meetingId, attachment.id);
  if (!self) co_return preview;
  for (int polls = 0; answer.ok() && !answer->ready() && !answer->failed() && polls < kMaxPolls; ++polls) {
    co_await meetSleep(context_.timers(), std::chrono::milliseconds(kPollIntervalMs));
    if (!self) co_return preview;
    // Polls by the attachment's id, whereas presentAttachment() polls by the id of the asset.
    answer = co_await context_.api.attachmentPreview(*context_.auth, context_.meetingId, attachment.id);
    if (!self) co_return preview;
  }
  if (answer.ok() && answer->ready()) {
    preview.asset = shown(answer.value());
  } else {
    // Unlike presentAttachment(), this does not show the failure's own text. A failed call, a
    // failed conversion and polls that ran out share one message; an unreadable answer gets the
    // other.
    preview.message = meetText((answer.malformed() ? kOpenAttachmentMessage : kPreviewFailedMessage).toUtf8().constData());
  }
  co_return preview;
}

// ---------------------------------------------------------------------------------------------
// Annotations

std::optional<MeetAnnotationTarget> MeetPresentationController::annotationTarget() const {
  if (!presentation_.active() || !presentation_.pageNumber) return std::nullopt;
  return MeetAnnotationTarget{*presentation_.assetId, *presentation_.pageNumber};
}

// Without a target on screen the comparison is false, so a gesture cannot match an ended
// presentation.
bool MeetPresentationController::targetIsCurrent(const MeetAnnotationTarget& target) const {
  return annotationTarget() == target;
}

QCoro::Task<MeetAnnotationPostResult> MeetPresentationController::postAnnotations(MeetAnnotationTarget target,
                                                                                  QList<QJsonObject> operations) {
  MeetAnnotationPostResult result;
  if (!targetIsCurrent(target)) {
    // The presenter turned the page (or stopped) while the stroke was drawn.
    result.dropped = true;
    co_return result;
  }
  // An empty batch is neither dropped nor an error, so the result stays blank.
  if (!context_.auth || operations.isEmpty()) co_return result;
  const auto answer = co_await meetGuarded(
      this, context_.api.presentationAnnotationAction(*context_.auth, context_.meetingId, MeetAnnotationAction::batch,
                                                      target.assetId, meetNewClientId(), target.pageNumber,
                                                      annotations_.version, operations));
  if (!answer) co_return result;
  if (answer->ok()) {
    // The page may have turned during the wait. The post then still counts as done, but its
    // annotations are not put on the new page.
    if (answer->value().describes(presentation_.assetId, presentation_.pageNumber)) {
      annotations_ = answer->value();
      notify();
    }
    co_return result;
  }
  result.message = meetUserMessage(*answer);
  // Reads the page on screen now, which need not be the target's. It is forced so that a read
  // already running does not stand in for it.
  co_await loadAnnotations(true);
  co_return result;
}

QCoro::Task<std::optional<QString>> MeetPresentationController::annotationAction(MeetAnnotationAction action) {
  const std::optional<MeetAnnotationTarget> target = annotationTarget();
  // A batch needs operations, which this method does not take; it goes through postAnnotations().
  if (!context_.auth || !target || action == MeetAnnotationAction::batch) co_return std::nullopt;
  // A clear names the version held here, while undo and redo send none.
  const std::optional<qint64> version =
      action == MeetAnnotationAction::clear ? std::optional<qint64>(annotations_.version) : std::nullopt;
  const auto answer = co_await meetGuarded(
      this, context_.api.presentationAnnotationAction(*context_.auth, context_.meetingId, action, target->assetId,
                                                      meetNewClientId(), target->pageNumber, version, std::nullopt));
  if (!answer) co_return std::nullopt;
  if (answer->ok()) {
    if (answer->value().describes(presentation_.assetId, presentation_.pageNumber)) {
      annotations_ = answer->value();
      notify();
    }
    co_return std::nullopt;
  }
  const std::optional<QString> message = meetUserMessage(*answer);
  co_await loadAnnotations(true);
  co_return message;
}

QCoro::Task<void> MeetPresentationController::sendAnnotationPresence(MeetAnnotationTarget target, QJsonObject gesture) {
  // No member is touched after the wait, so this needs no guard of its own.
  if (!context_.auth || !targetIsCurrent(target)) co_return;
  co_await context_.api.sendPresentationAnnotationPresence(*context_.auth, context_.meetingId, gesture, target.assetId,
                                                           target.pageNumber);
}

// Cancels the pen timers and cuts off the listeners. Calls still under way run to their end, but
// notify() stays silent.
void MeetPresentationController::dispose() {
  clearPens();
  disposed_ = true;
  disconnect(this, &MeetPresentationController::changed, nullptr, nullptr);
}

}  // namespace tesmo::meet
