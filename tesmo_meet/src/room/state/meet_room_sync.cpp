// The room's shared state in step with the control plane: the server's packets handed on through
// one table of topics that the controllers and the room fill, and the repair run that loads everything again (on connecting, when
// the people in the room change, on resume and every 45 s), coalesced so that a lively room
// never has more than one run in flight and one waiting. Also the room policy with the roster
// and access requests, media packets, hands and reactions, and the waiting-room poll with its
// join-request knock.
#include "platform/log.h"
#include "tesmo_meet/src/models/meet_json.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

const platform::Logger log(QStringLiteral("Tesmo Meet"));

// The moderators' packet that the waiting room changed.
const QString kWaitingTopic = QStringLiteral("tesmo.meet.waiting.v1");

bool isCamera(const QJsonValue& source) { return meetTextForm(source) == QLatin1String("camera"); }

}  // namespace

void MeetRoomState::startCollaboration() {
  if (repair_.started() || disposed_) return;
  if (!params_.features.anyCollaboration() || !participantAuth()) return;
  repair_.markStarted();
  addCollaborationTopics();
  followRoomData();
  connect(chatSync_, &MeetChatSync::unseenMessage, this, &MeetRoomState::announceChat);
  connect(captureSync_, &MeetCaptureSync::noticeRequested, this,
          [this](const MeetCaptureState& state) { meetDetach(showCaptureNotice(state), this); });
  repair_.noteParticipants(participantSetKey());
  requestRepair();
  // The loop's timers go with the room (dispose stops it).
  repair_.startPeriodic([this] { requestRepair(); });
}

void MeetRoomState::requestRepair(bool atOnce) {
  if (disposed_ || leaving_ || !repair_.started() || !participantAuth()) return;
  if (repair_.request(atOnce)) meetDetach(runRepair(), this);
}

QCoro::Task<void> MeetRoomState::repairCollaboration() {
  if (repair_.queueBehindRun()) co_return;
  co_await runRepair();
}

QCoro::Task<void> MeetRoomState::runRepair() {
  if (disposed_ || leaving_ || !participantAuth()) co_return;
  QPointer<MeetRoomState> self(this);
  const quint64 run = repair_.begin();
  const MeetRoomFeatures f = params_.features;
  std::vector<QCoro::Task<void>> loads;
  if (f.chat) loads.push_back(chatSync_->load());
  if (f.whiteboard) loads.push_back(whiteboardSync_->load(false));
  if (f.participantMediaControls) loads.push_back(loadMediaRequests());
  if (f.filePresentations) loads.push_back(presentation_->load());
  if (f.meetingRecording || f.meetingTranscription) loads.push_back(loadCapture(true));
  if (f.hostPrivacyControls) loads.push_back(loadPolicy());
  for (auto& load : loads) {
    co_await load;
    if (!self) co_return;
  }
  if (disposed_) co_return;
  repair_.finish(run);
}

QCoro::Task<void> MeetRoomState::loadCapture(bool showNotice) {
  // MeetCaptureSync remembers the versions it announced and asks for the notice itself.
  co_await captureSync_->load(showNotice);
}

// The controllers' topics and the room's own, each only while the server offers its feature.
void MeetRoomState::addCollaborationTopics() {
  chatSync_->addTopics(topics_);
  whiteboardSync_->addTopics(topics_);
  presentation_->addTopics(topics_);
  captureSync_->addTopics(topics_);
  topics_.add(MeetTopics::mediaRequest, [this](const MeetRoomDataEvent& event) { handleMediaPacket(event.json); });
  topics_.add(MeetTopics::policy, [this](const MeetRoomDataEvent& event) { handlePolicyPacket(event.json); });
  topics_.add(kWaitingTopic, [this](const MeetRoomDataEvent& event) { handleWaitingPacket(event.json); });
  const MeetRoomFeatures& f = params_.features;
  const std::pair<QString, bool> offered[] = {
      {MeetTopics::chat, f.chat},
      {MeetTopics::whiteboard, f.whiteboard},
      {MeetTopics::whiteboardPresence, f.whiteboardEnhancements},
      {MeetTopics::presentation, f.filePresentations},
      {MeetTopics::presentationPresence, f.filePresentations},
      {MeetTopics::capture, f.meetingRecording || f.meetingTranscription},
      {MeetTopics::transcript, f.meetingTranscription},
      {MeetTopics::mediaRequest, f.participantMediaControls},
      {MeetTopics::policy, f.hostPrivacyControls},
  };
  for (const auto& [topic, on] : offered) {
    if (!on) topics_.remove(topic);
  }
}

// One subscription to the session's packets, made when the first reader of a topic starts.
void MeetRoomState::followRoomData() {
  if (roomDataSubscription_ || !session_ || !session_->roomData()) return;
  roomDataSubscription_ =
      connect(session_->roomData(), &MeetRoomDataStream::received, this, &MeetRoomState::dispatchRoomData);
}

void MeetRoomState::dispatchRoomData(const MeetRoomDataEvent& event) {
  if (disposed_) return;
  topics_.route(event);
}

void MeetRoomState::handleWaitingPacket(const QJsonObject& payload) {
  // Someone asked to join or withdrew: a viewer who polls the waiting room loads it now
  // instead of at the next poll (the packet names nobody; the list comes from the server).
  const QString kind = payload.value(QStringLiteral("kind")).toString();
  if ((kind == QLatin1String("joinRequest") || kind == QLatin1String("joinRequestWithdrawn")) &&
      waiting_.polling() && waitingRoomAuth() && !leaving_ && !waiting_.stopped())
    meetDetach(pollWaiting(), this);
}

QCoro::Task<void> MeetRoomState::loadPolicyOnly() {
  const auto auth = participantAuth();
  if (!params_.features.hostPrivacyControls || !auth) co_return;
  QPointer<MeetRoomState> self(this);
  const auto view = co_await params_.api.roomPolicy(*auth, params_.meetingId);
  if (!self || disposed_ || !view.ok()) co_return;
  // A policy a packet brought meanwhile may be newer than the one this load read.
  if (view->policy.version >= policy_.version) policy_ = view->policy;
  locks_ = view->mediaLocks;
  rebuild();
}

QCoro::Task<void> MeetRoomState::loadPolicy() {
  QPointer<MeetRoomState> self(this);
  co_await loadPolicyOnly();
  if (!self || disposed_) co_return;
  co_await loadRoster();
  if (!self || disposed_) co_return;
  if (canManagePolicy()) co_await loadAccessRequests();
}

QCoro::Task<void> MeetRoomState::loadRoster() {
  const auto auth = participantAuth();
  if (!params_.features.hostPrivacyControls || !auth || !(isHost() || isCoHost())) co_return;
  const bool needed = policy_.hideParticipantNames != MeetNameVisibility::off ||
                      (canManagePolicy() && (policy_.microphoneLocked || policy_.cameraLocked));
  if (!needed) {
    if (!roster_.isEmpty()) {
      roster_.clear();
      rebuild();
    }
    co_return;
  }
  QPointer<MeetRoomState> self(this);
  const auto entries = co_await params_.api.participantRoster(*auth, params_.meetingId);
  if (!self || disposed_ || !entries.ok()) co_return;
  QHash<QString, MeetRosterEntry> roster;
  for (const MeetRosterEntry& e : *entries) roster.insert(e.participantId, e);
  roster_ = roster;
  rebuild();
}

QCoro::Task<void> MeetRoomState::loadAccessRequests() {
  const auto auth = participantAuth();
  if (!params_.features.hostPrivacyControls || !auth || !canManagePolicy()) co_return;
  QPointer<MeetRoomState> self(this);
  const auto requests = co_await params_.api.mediaAccessRequests(*auth, params_.meetingId);
  if (!self || disposed_ || !requests.ok()) co_return;
  // A load sent before the viewer answered a request may still list it.
  QList<MeetMediaAccessRequest> pending = *requests;
  pending.removeIf([this](const MeetMediaAccessRequest& r) { return answeredAccessRequests_.contains(r.id); });
  accessRequests_ = pending;
  rebuild();
}

QCoro::Task<void> MeetRoomState::loadMediaRequests() {
  const auto auth = participantAuth();
  if (!auth) co_return;
  QPointer<MeetRoomState> self(this);
  const auto requests = co_await params_.api.pendingMediaRequests(*auth, params_.meetingId);
  if (!self || disposed_ || !requests.ok()) co_return;
  // The questions are not waited for here: a repair holding an open one would keep every later
  // repair from running. One shows at a time; the ones not shown yet come with a later load.
  for (const MeetMediaEnableRequest& request : *requests) {
    if (handledMediaRequests_.contains(request.id)) continue;
    meetDetach(showMediaRequest(request), this);
    if (!self || disposed_ || mediaRequestOpen_) co_return;
  }
}

void MeetRoomState::handlePolicyPacket(const QJsonObject& payload) {
  const QString kind = meetTextForm(payload.value(QStringLiteral("kind")));
  if (kind == QLatin1String("policy")) {
    const QJsonValue value = payload.value(QStringLiteral("policy"));
    if (!value.isObject()) return;
    const MeetMediaPolicy next = MeetMediaPolicy::fromJson(value.toObject());
    if (next.version < policy_.version) return;
    const MeetMediaPolicy before = policy_;
    policy_ = next;
    rebuild();
    announcePolicyChange(before, next, payload.value(QStringLiteral("changedBy")));
    meetDetach(loadPolicy(), this);
  } else if (kind == QLatin1String("grant") || kind == QLatin1String("accessResponse")) {
    const QJsonValue locks = payload.value(QStringLiteral("mediaLocks"));
    if (locks.isObject()) {
      locks_ = MeetMediaLocks::fromJson(locks.toObject());
      rebuild();
    }
    announceGrant(payload);
  } else if (kind == QLatin1String("accessRequest")) {
    const QJsonValue value = payload.value(QStringLiteral("request"));
    if (!value.isObject() || !canManagePolicy()) return;
    MeetRecordReader reader(value.toObject());
    const MeetMediaAccessRequest request = MeetMediaAccessRequest::read(reader);
    if (answeredAccessRequests_.contains(request.id)) return;
    QList<MeetMediaAccessRequest> next;
    for (const MeetMediaAccessRequest& r : std::as_const(accessRequests_)) {
      if (r.id != request.id) next.append(r);
    }
    next.append(request);
    accessRequests_ = next;
    rebuild();
    if (!announcedAccessRequests_.contains(request.id)) {
      announcedAccessRequests_.insert(request.id);
      pushNotice((request.source == MeetMediaSourceKind::camera ? meetText("%1 is asking to use their camera.")
                                                                : meetText("%1 is asking to use their microphone."))
                     .arg(accessRequestName(request)),
                 std::nullopt);
    }
  }
}

void MeetRoomState::handleMediaPacket(const QJsonObject& payload) {
  const QString kind = meetTextForm(payload.value(QStringLiteral("kind")));
  if (kind == QLatin1String("muted")) {
    if (meetTextForm(payload.value(QStringLiteral("participantId"))) != selfParticipantId()) return;
    const QString who = meetSafeName(meetTextForm(payload.value(QStringLiteral("requesterName"))), meetText("A moderator"));
    toast((isCamera(payload.value(QStringLiteral("source"))) ? meetText("%1 turned off your camera.")
                                                              : meetText("%1 turned off your microphone."))
              .arg(who));
  } else if (kind == QLatin1String("enableRequest")) {
    const QJsonValue value = payload.value(QStringLiteral("request"));
    if (!value.isObject()) return;
    MeetRecordReader reader(value.toObject());
    const MeetMediaEnableRequest request = MeetMediaEnableRequest::read(reader);
    if (request.targetId == selfParticipantId()) meetDetach(showMediaRequest(request), this);
  } else if (kind == QLatin1String("enableResponse")) {
    const bool camera = isCamera(payload.value(QStringLiteral("source")));
    QString decision = meetTextForm(payload.value(QStringLiteral("decision")));
    if (decision.isEmpty()) decision = QStringLiteral("rejected");
    const QString name = participantNameFor(meetTextForm(payload.value(QStringLiteral("participantId"))),
                                            meetTextForm(payload.value(QStringLiteral("participantName"))));
    const char* text = nullptr;
    if (decision == QLatin1String("accepted"))
      text = camera ? "%1 enabled their camera." : "%1 enabled their microphone.";
    else if (decision == QLatin1String("failed"))
      text = camera ? "%1 could not enable their camera." : "%1 could not enable their microphone.";
    else if (decision == QLatin1String("expired"))
      text = camera ? "%1 did not respond before the camera request expired."
                    : "%1 did not respond before the microphone request expired.";
    else
      text = camera ? "%1 rejected the camera request." : "%1 rejected the microphone request.";
    toast(meetText(text).arg(name));
  }
}

void MeetRoomState::startInteractions() {
  if (!params_.features.reactions || interactions_ || disposed_) return;
  const auto auth = participantAuth();
  if (!auth) return;
  const bool handSounds = isHost() || isCoHost();
  interactions_ = new MeetInteractionController(handSounds, params_.soundPlayer, params_.scheduler, this);
  connect(interactions_, &MeetInteractionController::changed, this, &MeetRoomState::changed);
  interactions_->addTopics(topics_);
  followRoomData();
  interactionSync_ = new MeetInteractionSync(context(), interactions_, this);
  interactionSync_->start();
}

std::optional<MeetHostAuth> MeetRoomState::waitingRoomAuth() const {
  if (params_.hostAuth) return MeetHostAuth(*params_.hostAuth);
  if (params_.features.cohostWaitingRoom && params_.moderatorAuth && isCoHost()) return MeetHostAuth(*params_.moderatorAuth);
  return std::nullopt;
}

void MeetRoomState::syncWaitingPolling() {
  if (disposed_ || leaving_ || waiting_.stopped()) return;
  if (!waitingRoomAuth()) {
    if (waiting_.polling() && waiting_.stopPolling()) rebuild();
    return;
  }
  if (waiting_.polling()) return;
  // A placeholder handle until the first poll schedules the next one.
  QPointer<MeetRoomState> self(this);
  waiting_.schedulePoll([self] {
    if (self && !self->disposed_) meetDetach(self->pollWaiting(), self.data());
  });
  meetDetach(pollWaiting(), this);
}

QCoro::Task<void> MeetRoomState::pollWaiting() {
  const auto auth = waitingRoomAuth();
  if (!auth || leaving_ || disposed_ || waiting_.stopped()) co_return;
  QPointer<MeetRoomState> self(this);
  const auto guests = co_await params_.api.waitingList(*auth, params_.meetingId);
  if (!self || disposed_ || waiting_.stopped() || !waiting_.polling()) co_return;
  if (guests.ok()) {
    // An answer given here stays given until the server's list has dropped that guest.
    const QList<WaitingGuest> waiting = waiting_.unanswered(*guests);
    if (waiting_.noteListed(waiting)) knockForJoinRequest();
    waiting_.setGuests(waiting);
    rebuild();
  } else if (guests.failure() && guests.failure()->code == MeetFailureCode::unauthorized) {
    if (waiting_.cancelPoll()) rebuild();
    co_return;
  }
  // The next poll in 4 s.
  waiting_.schedulePoll([self] {
    if (self && !self->disposed_) meetDetach(self->pollWaiting(), self.data());
  });
}

void MeetRoomState::knockForJoinRequest() {
  if (disposed_ || leaving_) return;
  QPointer<MeetRoomState> self(this);
  const int repeats = meetClampJoinRequestSoundRepeats(policy_.joinRequestSoundRepeats);
  const bool play = waiting_.knock(repeats, [self] {
    if (self) self->knockForJoinRequest();
  });
  if (play && params_.soundPlayer) params_.soundPlayer->play(MeetSound::joinRequest);
}

}  // namespace tesmo::meet
