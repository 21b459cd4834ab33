/*
 * Turns interaction packets, polled snapshots and participant lists into the raised hands, live
 * reactions and presence notices of a room. Hands have two sources: a packet changes one hand,
 * while a snapshot fetched by MeetInteractionSync replaces them all and so makes up for lost
 * packets. The calls that raise, lower or react change nothing locally; the result shows when a
 * packet or snapshot brings it. Timers run on a scheduler and hold weak pointers, and their
 * handles are kept so that leaving the room can cancel them. Presence is separate:
 * MeetPresenceTracker yields changes, and meetPresenceAnnouncements() makes sounds and texts of
 * them.
 */
#include "tesmo_meet/src/controllers/meet_interaction_controller.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/models/meet_json.h"
#include "tesmo_meet/src/core/meet_async.h"

#include <algorithm>

namespace tesmo::meet {

// ---------------------------------------------------------------------------------------------
// MeetInteractionController

MeetInteractionController::MeetInteractionController(bool handSoundsEnabled,
                                                     std::shared_ptr<MeetSoundPlayer> soundPlayer,
                                                     socketio::Scheduler* scheduler, QObject* parent)
    : QObject(parent),
      handSoundsEnabled_(handSoundsEnabled),
      soundPlayer_(std::move(soundPlayer)),
      scheduler_(scheduler ? scheduler : &socketio::Scheduler::system()) {}

// Covers a controller destroyed without dispose(); after dispose() the list is empty and nothing
// is cancelled twice.
MeetInteractionController::~MeetInteractionController() {
  for (const socketio::Scheduler::Handle handle : std::as_const(reactionTimers_)) scheduler_->cancel(handle);
}

void MeetInteractionController::notify() {
  if (!disposed_) Q_EMIT changed();
}

// The old connection is cut first, so a packet is never handled twice after a switch of streams. A
// null stream just ends the subscription, and a disposed controller takes no new one.
void MeetInteractionController::listen(MeetRoomDataStream* stream) {
  disconnect(subscription_);
  subscription_ = {};
  if (!stream || disposed_) return;
  subscription_ = connect(stream, &MeetRoomDataStream::received, this, &MeetInteractionController::handleRoomData);
}

void MeetInteractionController::addTopics(MeetTopicTable& table) {
  table.add(MeetTopics::interaction, [this](const MeetRoomDataEvent& event) { applyInteraction(event.json); });
}

void MeetInteractionController::handleRoomData(const MeetRoomDataEvent& event) {
  MeetTopicTable topics;
  addTopics(topics);
  topics.route(event);
}

void MeetInteractionController::applyInteraction(const QJsonObject& packet) {
  if (disposed_) return;
  const QString kind = meetTextForm(packet.value(QStringLiteral("kind")));
  if (kind == QLatin1String("hand")) {
    applyHand(packet);
  } else if (kind == QLatin1String("reaction")) {
    applyReaction(packet);
  }
}

void MeetInteractionController::applyHand(const QJsonObject& packet) {
  const QString participantId = meetTextForm(packet.value(QStringLiteral("participantId")));
  if (participantId.isEmpty()) return;
  const QJsonValue raised = packet.value(QStringLiteral("raised"));
  // Only a JSON true raises the hand. A missing value, the number 1 or the text "true" falls
  // through and lowers it.
  if (raised.isBool() && raised.toBool()) {
    // Read before the insert, which would make every hand look known. A repeated raise still
    // replaces the record, and with it the sequence, but plays no sound.
    const bool isNew = !hands_.contains(participantId);
    hands_.insert(participantId, MeetRaisedHand::fromJson(packet));
    // Hands already up when the room was entered arrive before the first snapshot: silent.
    if (isNew && ready_ && handSoundsEnabled_ && soundPlayer_) soundPlayer_->play(MeetSound::raiseHand);
    notify();
    return;
  }
  if (hands_.remove(participantId) == 0) return;
  notify();
}

void MeetInteractionController::applyReaction(const QJsonObject& packet) {
  const std::optional<MeetReaction> reaction = meetReactionFromWire(meetTextForm(packet.value(QStringLiteral("reaction"))));
  const QString participantId = meetTextForm(packet.value(QStringLiteral("participantId")));
  // A reaction this client does not know, or one without a sender, is dropped before it uses up an
  // id.
  if (!reaction || participantId.isEmpty()) return;
  const QJsonValue name = packet.value(QStringLiteral("displayName"));
  MeetLiveReaction live;
  live.id = nextReactionId_++;
  live.participantId = participantId;
  live.displayName = name.isUndefined() || name.isNull() ? meetText("Guest") : meetSafeName(meetTextForm(name), meetText("Guest"));
  live.reaction = *reaction;
  reactions_.append(live);
  notify();

  // Each reaction lives exactly its own lifetime from its arrival.
  const qint64 id = live.id;
  // The callback needs its own handle, which schedule() returns only after the callback has been
  // built. The shared value is filled in on return and read when the timer fires.
  auto handle = std::make_shared<socketio::Scheduler::Handle>(0);
  QPointer<MeetInteractionController> self(this);
  *handle = scheduler_->schedule(std::chrono::milliseconds(kReactionLifetimeMs), [self, id, handle] {
    if (!self) return;
    // A fired handle leaves the list, so neither dispose() nor the destructor cancels it later.
    self->reactionTimers_.removeOne(*handle);
    const qsizetype removed =
        self->reactions_.removeIf([id](const MeetLiveReaction& r) { return r.id == id; });
    if (removed > 0) self->notify();
  });
  reactionTimers_.append(*handle);
}

// Hands from a snapshot make no sound. A hand it brings before its own packet is no longer new, so
// that packet is silent too. Even an empty list sets ready_, after which new hands are heard.
void MeetInteractionController::applySnapshot(const QList<MeetRaisedHand>& hands) {
  if (disposed_) return;
  hands_.clear();
  for (const MeetRaisedHand& hand : hands) hands_.insert(hand.participantId, hand);
  ready_ = true;
  notify();
}

// The hash has no order of its own, so each call sorts. Sequences b=5, a=5 and c=2 give c, a, b.
QList<MeetRaisedHand> MeetInteractionController::hands() const {
  QList<MeetRaisedHand> list = hands_.values();
  // Equal sequences fall back to the participant id, so the order never flickers.
  std::sort(list.begin(), list.end(), [](const MeetRaisedHand& a, const MeetRaisedHand& b) {
    return a.sequence != b.sequence ? a.sequence < b.sequence : a.participantId < b.participantId;
  });
  return list;
}

std::optional<int> MeetInteractionController::queuePosition(const QString& participantId) const {
  if (!hands_.contains(participantId)) return std::nullopt;
  const QList<MeetRaisedHand> ordered = hands();
  for (qsizetype i = 0; i < ordered.size(); ++i) {
    if (ordered.at(i).participantId == participantId) return int(i + 1);
  }
  return std::nullopt;
}

QList<MeetLiveReaction> MeetInteractionController::reactionsFor(const QString& participantId) const {
  QList<MeetLiveReaction> list;
  for (const MeetLiveReaction& r : reactions_) {
    if (r.participantId == participantId) list.append(r);
  }
  return list;
}

// Reactions still on show stay in the list, as their timers are gone. The disposed_ flag also
// turns away later packets, snapshots and subscriptions.
void MeetInteractionController::dispose() {
  disconnect(subscription_);
  subscription_ = {};
  for (const socketio::Scheduler::Handle handle : std::as_const(reactionTimers_)) scheduler_->cancel(handle);
  reactionTimers_.clear();
  disposed_ = true;
  disconnect(this, &MeetInteractionController::changed, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// MeetPresenceTracker

namespace {

// An identity listed twice gives one entry, at the place of the first and with the name of the
// last, so it cannot be reported as joining twice. An empty name falls back to the identity.
QList<std::pair<QString, QString>> remoteOf(const QList<MeetRoomParticipant>& participants) {
  QList<std::pair<QString, QString>> remote;
  for (const MeetRoomParticipant& p : participants) {
    if (p.isLocal) continue;
    const QString name = p.name.isEmpty() ? p.identity : p.name;
    bool replaced = false;
    for (auto& entry : remote) {
      if (entry.first == p.identity) {
        entry.second = name;
        replaced = true;
      }
    }
    if (!replaced) remote.append({p.identity, name});
  }
  return remote;
}

bool holds(const QList<std::pair<QString, QString>>& list, const QString& identity) {
  return std::any_of(list.begin(), list.end(), [&identity](const auto& e) { return e.first == identity; });
}

}  // namespace

// Sets the baseline: people already present are not announced by the next update().
void MeetPresenceTracker::start(const QList<MeetRoomParticipant>& participants) {
  known_ = remoteOf(participants);
  started_ = true;
}

// Compares identities only, so a changed name is no event. With A and B known and B and C present,
// the answer is C joined, then A left.
QList<MeetPresenceChange> MeetPresenceTracker::update(const QList<MeetRoomParticipant>& participants) {
  const QList<std::pair<QString, QString>> current = remoteOf(participants);
  if (!started_) {
    known_ = current;
    started_ = true;
    return {};
  }
  QList<MeetPresenceChange> changes;
  for (const auto& [identity, name] : current) {
    if (!holds(known_, identity)) changes.append({identity, name, MeetPresenceKind::joined});
  }
  // The name comes from the previous snapshot, since the current one no longer holds the person.
  // That is why known_ is replaced only after this loop.
  for (const auto& [identity, name] : known_) {
    if (!holds(current, identity)) changes.append({identity, name, MeetPresenceKind::left});
  }
  known_ = current;
  return changes;
}

QList<MeetPresenceAnnouncement> meetPresenceAnnouncements(const QList<MeetPresenceChange>& changes) {
  QList<MeetPresenceAnnouncement> out;
  if (changes.isEmpty()) return out;
  if (changes.size() <= 3) {
    for (const MeetPresenceChange& change : changes) {
      out.append({change.kind == MeetPresenceKind::joined ? MeetSound::participantJoined : MeetSound::participantLeft,
                  change.message()});
    }
    return out;
  }
  const auto joined = std::count_if(changes.begin(), changes.end(),
                                    [](const MeetPresenceChange& c) { return c.kind == MeetPresenceKind::joined; });
  const auto left = changes.size() - joined;
  // Only the larger group is named and a tie goes to the joiners: 2 joined and 3 left gives "3
  // people left", while 2 and 2 gives "2 people joined".
  if (joined < left) {
    out.append({MeetSound::participantLeft, meetPresenceSummary(left, MeetPresenceKind::left)});
  } else {
    out.append({MeetSound::participantJoined, meetPresenceSummary(joined, MeetPresenceKind::joined)});
  }
  return out;
}

QString meetPresenceSummary(qsizetype count, MeetPresenceKind kind) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" person") : QStringLiteral(" people")) +
         (kind == MeetPresenceKind::joined ? QStringLiteral(" joined") : QStringLiteral(" left"));
}

// ---------------------------------------------------------------------------------------------
// MeetInteractionSync

MeetInteractionSync::MeetInteractionSync(MeetRoomContext context, MeetInteractionController* interactions,
                                         QObject* parent)
    : QObject(parent), context_(std::move(context)), interactions_(interactions) {}

MeetInteractionSync::~MeetInteractionSync() { stop(); }

void MeetInteractionSync::start() {
  if (running_ || !context_.auth) return;
  // Set before the first load, because loadSnapshot() returns at once while this is false. It also
  // makes a second start() harmless, where a second poll chain would otherwise begin.
  running_ = true;
  meetDetach(loadSnapshot(), this);
  schedulePoll();
}

// The timer fires once and arms the next one itself, without waiting for the load to finish. The
// handle is zeroed first, so stop() never cancels a timer that has already fired.
void MeetInteractionSync::schedulePoll() {
  QPointer<MeetInteractionSync> self(this);
  poll_ = context_.timers().schedule(std::chrono::milliseconds(kPollIntervalMs), [self] {
    if (!self || !self->running_) return;
    self->poll_ = 0;
    meetDetach(self->loadSnapshot(), self.data());
    self->schedulePoll();
  });
}

// Cancelling the timer does not end a load already under way; the cleared flag does, through the
// condition loadSnapshot() passes to its guard. May be called repeatedly, as the destructor does
// after an earlier stop.
void MeetInteractionSync::stop() {
  running_ = false;
  if (poll_ != 0) context_.timers().cancel(poll_);
  poll_ = 0;
}

QCoro::Task<void> MeetInteractionSync::loadSnapshot() {
  if (!context_.auth || !interactions_ || !running_) co_return;
  // Nothing is applied once the room is left.
  const auto state = co_await meetGuarded(this, context_.api.interactions(*context_.auth, context_.meetingId),
                                          [this] { return !running_; });
  // A failed load keeps the hands and ready_ as they are, and the next poll tries again.
  if (!state || !interactions_ || !state->ok()) co_return;
  interactions_->applySnapshot(state->value().hands);
}

// Being rate limited gets its own friendlier text; any other failure shows its own message, and an
// answer without a failure record shows the one passed in.
std::optional<QString> MeetInteractionSync::messageOf(const MeetFailure* failure, const std::optional<QString>& other) {
  if (!failure) return other;
  if (failure->code == MeetFailureCode::rateLimited) return meetText(kTooQuickMessage.toUtf8().constData());
  return failure->message;
}

QCoro::Task<std::optional<QString>> MeetInteractionSync::toggleOwnHand(QString selfParticipantId) {
  if (!context_.auth || !interactions_) co_return std::nullopt;
  // Decided from the hands held now. Until a packet or snapshot confirms the change, a second
  // toggle therefore sends the same request again.
  const bool raise = !interactions_->isHandRaised(selfParticipantId);
  const auto answer = co_await context_.api.setHand(*context_.auth, context_.meetingId, raise);
  // The hand list changes with the packet or the next snapshot, not with the answer.
  co_return answer.ok() ? std::nullopt : messageOf(answer.failure(), meetUserMessage(answer));
}

// The extra argument names whose hand goes down; toggleOwnHand() leaves it out. Rate limiting gets
// no special text here, since the answer skips messageOf().
QCoro::Task<std::optional<QString>> MeetInteractionSync::lowerHand(QString participantId) {
  if (!context_.auth) co_return std::nullopt;
  const auto answer = co_await context_.api.setHand(*context_.auth, context_.meetingId, false, participantId);
  co_return meetUserMessage(answer);
}

// Adds nothing to the live reactions itself; only an incoming packet does that, through
// applyReaction().
QCoro::Task<std::optional<QString>> MeetInteractionSync::react(MeetReaction reaction) {
  if (!context_.auth) co_return std::nullopt;
  const auto answer = co_await context_.api.sendReaction(*context_.auth, context_.meetingId, reaction);
  co_return answer.ok() ? std::nullopt : messageOf(answer.failure(), meetUserMessage(answer));
}

}  // namespace tesmo::meet
