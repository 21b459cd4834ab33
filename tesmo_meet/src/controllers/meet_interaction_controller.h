#pragma once
// Raised hands and reactions as one room shows them, and the room's join and leave notices.
// The interaction controller follows the room's data stream itself: hands in the server's
// raising order (the host and co-hosts hear a sound for each new hand once the first snapshot
// is in), reactions that live 4 seconds each. The presence tracker compares participant
// snapshots to tell who joined and left.
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "tesmo_meet/src/controllers/meet_room_context.h"
#include "tesmo_meet/src/controllers/meet_topic_table.h"
#include "tesmo_meet/src/core/meet_sound_player.h"
#include "tesmo_meet/src/models/meet_interaction_records.h"
#include "tesmo_meet/src/session/meet_room_participant.h"
#include "tesmo_meet/src/session/meet_room_session.h"

namespace tesmo::meet {

class MeetInteractionController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kReactionLifetimeMs = 4000;

  // handSoundsEnabled: the host's and co-hosts' rooms. Reaction timers run on the scheduler
  // (the Qt timers when none).
  MeetInteractionController(bool handSoundsEnabled, std::shared_ptr<MeetSoundPlayer> soundPlayer,
                            socketio::Scheduler* scheduler = nullptr, QObject* parent = nullptr);
  ~MeetInteractionController() override;

  // Follows the stream's interaction packets (an earlier subscription ends).
  void listen(MeetRoomDataStream* stream);
  // Registers the interaction topic (hands and reactions).
  void addTopics(MeetTopicTable& table);
  // One packet through the topic above (other topics are ignored).
  void handleRoomData(const MeetRoomDataEvent& event);
  // Replaces every raised hand (a later duplicate wins) and marks the controller ready.
  void applySnapshot(const QList<MeetRaisedHand>& hands);

  // Raised hands by sequence, lowest first.
  QList<MeetRaisedHand> hands() const;
  bool isHandRaised(const QString& participantId) const { return hands_.contains(participantId); }
  // 1-based place in hands(); none when the hand is down.
  std::optional<int> queuePosition(const QString& participantId) const;
  QList<MeetLiveReaction> reactions() const { return reactions_; }
  QList<MeetLiveReaction> reactionsFor(const QString& participantId) const;
  bool ready() const { return ready_; }
  bool handSoundsEnabled() const { return handSoundsEnabled_; }

  // Ends the subscription, cancels the reaction timers and ends notification.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void notify();
  void applyInteraction(const QJsonObject& packet);
  void applyHand(const QJsonObject& packet);
  void applyReaction(const QJsonObject& packet);

  bool handSoundsEnabled_;
  std::shared_ptr<MeetSoundPlayer> soundPlayer_;
  socketio::Scheduler* scheduler_;
  QHash<QString, MeetRaisedHand> hands_;
  QList<MeetLiveReaction> reactions_;
  QList<socketio::Scheduler::Handle> reactionTimers_;
  qint64 nextReactionId_ = 0;
  bool ready_ = false;
  QMetaObject::Connection subscription_;
  bool disposed_ = false;
};

// Who joined and left between two participant snapshots (remote participants only).
class MeetPresenceTracker {
 public:
  // Records the snapshot's remote participants; nothing is reported.
  void start(const QList<MeetRoomParticipant>& participants);
  // The joins (snapshot order) and then the leaves (in the order they were known) since the
  // last call; the first call on a tracker never started only records.
  QList<MeetPresenceChange> update(const QList<MeetRoomParticipant>& participants);
  bool started() const { return started_; }

 private:
  QList<std::pair<QString, QString>> known_;  // identity -> display name, in order
  bool started_ = false;
};

// What the room announces for one update: a sound and a message each.
struct MeetPresenceAnnouncement {
  MeetSound sound = MeetSound::participantJoined;
  QString message;
  bool operator==(const MeetPresenceAnnouncement&) const = default;
};
// The summary of many changes: the count, " person" (exactly 1) or " people", and " joined" or
// " left".
QString meetPresenceSummary(qsizetype count, MeetPresenceKind kind);
// One to three changes: one announcement each, in order. Four or more: one summary ("3 people
// joined", "1 person left"): of the leavers when fewer joined than left, else of the joiners.
QList<MeetPresenceAnnouncement> meetPresenceAnnouncements(const QList<MeetPresenceChange>& changes);

// The room's interaction calls: the snapshot (loaded at the start and every 30 s), the own
// hand, lowering someone else's hand, and reactions. Calls answer the message to show.
class MeetInteractionSync : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPollIntervalMs = 30000;
  static inline const QString kTooQuickMessage = QStringLiteral("One moment — that was too quick.");

  MeetInteractionSync(MeetRoomContext context, MeetInteractionController* interactions, QObject* parent = nullptr);
  ~MeetInteractionSync() override;

  // Loads the snapshot now and every 30 s after, until stop().
  void start();
  // The room is left: no snapshot is applied any more.
  void stop();
  bool running() const { return running_; }
  QCoro::Task<void> loadSnapshot();

  // Raises or lowers the viewer's own hand (the opposite of what is held).
  QCoro::Task<std::optional<QString>> toggleOwnHand(QString selfParticipantId);
  // A moderator lowers someone else's hand.
  QCoro::Task<std::optional<QString>> lowerHand(QString participantId);
  QCoro::Task<std::optional<QString>> react(MeetReaction reaction);

 private:
  void schedulePoll();
  static std::optional<QString> messageOf(const MeetFailure* failure, const std::optional<QString>& other);

  MeetRoomContext context_;
  QPointer<MeetInteractionController> interactions_;
  bool running_ = false;
  socketio::Scheduler::Handle poll_ = 0;
};

}  // namespace tesmo::meet
