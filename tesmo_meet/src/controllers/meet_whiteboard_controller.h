#pragma once
// The shared whiteboard as one room shows it: the current document with its version and
// sequence, the batches applied to it in sequence order, the own undo and redo depth (seeded
// from the snapshot's history, then tracked batch by batch), who presents the board, the sync
// status, and the live pens of the others (at most 64 points per gesture, gone 1.5 s after
// their last point). Every change notifies (changed) synchronously. MeetWhiteboardSync makes
// the control-plane calls and feeds it.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "tesmo_meet/src/controllers/meet_room_context.h"
#include "tesmo_meet/src/controllers/meet_topic_table.h"
#include "tesmo_meet/src/core/meet_failure.h"
#include "tesmo_meet/src/models/meet_whiteboard_records.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/whiteboard/whiteboard_presence.h"

namespace tesmo::meet {

class MeetWhiteboardController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPresencePointLimit = 64;
  static constexpr int kPresenceLifetimeMs = 1500;

  // Gesture timers run on the scheduler (the Qt timers when none).
  explicit MeetWhiteboardController(socketio::Scheduler* scheduler = nullptr, QObject* parent = nullptr);
  ~MeetWhiteboardController() override;

  // Replaces the document, version, sequence, lock and presenter with a snapshot, and seeds
  // the own undo and redo depth from its batches.
  void applyState(const MeetWhiteboardState& state);
  // Applies one batch unless its sequence is not above the held one.
  void applyBatch(const MeetWhiteboardBatch& batch, bool countUnread = true,
                  const std::optional<QString>& selfParticipantId = std::nullopt);
  // The server had nothing to undo ("undo") or to redo (any other action).
  void noteNothingTo(const QString& action);
  void setStatus(MeetWhiteboardStatus status);
  void applyPresenting(const std::optional<QString>& presenterId, const std::optional<QString>& presenterName,
                       bool presenting);
  void setVisible(bool visible);
  // One live-pen point of another participant (the presence packet, its name already the one
  // the room shows).
  void applyPresence(const QJsonObject& packet);
  // Drops the live pens of participants that are not among the identities.
  void retainPresence(const QSet<QString>& identities);
  // Cancels the gesture timers and ends notification.
  void dispose();

  // The document in stacking order (its text form keeps that order).
  const MeetBoardDocument& document() const { return document_; }
  // The elements of the document, parsed once per change of it: the same list until then.
  const MeetBoardElements& elements() const { return document_.elements(); }
  // Rises whenever the document changes (by snapshot or batch).
  quint64 documentRevision() const { return documentRevision_; }
  qint64 version() const { return version_; }
  qint64 sequence() const { return sequence_; }
  bool locked() const { return locked_; }
  bool presenting() const { return presenting_; }
  const std::optional<QString>& presenterId() const { return presenterId_; }
  const std::optional<QString>& presenterName() const { return presenterName_; }
  int unseenCount() const { return unseenCount_; }
  bool visible() const { return visible_; }
  const QString& selfParticipantId() const { return selfParticipantId_; }
  void setSelfParticipantId(const QString& id) { selfParticipantId_ = id; }
  MeetWhiteboardStatus status() const { return status_; }
  int undoDepth() const { return undoDepth_; }
  int redoDepth() const { return redoDepth_; }
  bool historyTruncated() const { return historyTruncated_; }
  bool undoExhausted() const { return undoExhausted_; }
  bool redoExhausted() const { return redoExhausted_; }
  bool canUndo() const { return undoDepth_ >= 1 || (historyTruncated_ && !undoExhausted_); }
  bool canRedo() const { return redoDepth_ >= 1 || (historyTruncated_ && !redoExhausted_); }

  // Every live point of every live gesture, gesture after gesture in the order first seen,
  // each gesture's points oldest first.
  QList<MeetWhiteboardPresence> presence() const;
  // The keys (participant id + ":" + gesture id) of the live gestures, in the order first seen.
  QStringList gestureKeys() const { return gestureOrder_; }

 Q_SIGNALS:
  void changed();

 private:
  void notify();
  void dropGesture(const QString& key);
  void cancelTimer(const QString& key);

  socketio::Scheduler* scheduler_;
  MeetBoardDocument document_;
  quint64 documentRevision_ = 0;
  qint64 version_ = 0;
  qint64 sequence_ = 0;
  bool locked_ = false;
  bool presenting_ = false;
  std::optional<QString> presenterId_;
  std::optional<QString> presenterName_;
  int unseenCount_ = 0;
  bool visible_ = false;
  QStringList gestureOrder_;
  QHash<QString, QList<MeetWhiteboardPresence>> gestures_;
  QHash<QString, socketio::Scheduler::Handle> gestureTimers_;
  QString selfParticipantId_;
  MeetWhiteboardStatus status_ = MeetWhiteboardStatus::ready;
  int undoDepth_ = 0;
  int redoDepth_ = 0;
  bool historyTruncated_ = false;
  bool undoExhausted_ = false;
  bool redoExhausted_ = false;
  bool disposed_ = false;
};

// What a failed whiteboard write leads to: the status to show, the message to show (none for
// some), and whether the server had nothing to undo or redo.
struct MeetWhiteboardFailureOutcome {
  MeetWhiteboardStatus status = MeetWhiteboardStatus::unavailable;
  std::optional<QString> message;
  std::optional<QString> nothingTo;  // "undo" or "redo"
  bool operator==(const MeetWhiteboardFailureOutcome&) const = default;
};

// The table (server codes compared in upper case): "NOTHING_TO_…" -> nothing to undo or redo
// (by the action), ready, no message; "WHITEBOARD_LOCKED" or HTTP 403 -> permission changed,
// with the message; "VERSION_CONFLICT" -> syncing, no message; a network failure ->
// reconnecting; anything else (an unreadable answer too) -> unavailable; both with the message.
MeetWhiteboardFailureOutcome meetWhiteboardFailureOutcome(const MeetFailure* failure, const QString& action);

// The room's whiteboard calls: loading (the repair, or a reset without "after"), posting the
// surface's operations, undo, redo, clear, lock, presenting, the own live pen, and the
// whiteboard packets. Writes answer the message to show, or none.
class MeetWhiteboardSync : public QObject {
  Q_OBJECT
 public:
  // The name the room shows for a participant (its roster name, else the packet's).
  using NameResolver = std::function<QString(const QString& participantId, const QString& packetName)>;

  MeetWhiteboardSync(MeetRoomContext context, MeetWhiteboardController* board, QObject* parent = nullptr);

  void setNameResolver(NameResolver resolver) { nameFor_ = std::move(resolver); }

  // The snapshot after the held sequence, or the whole board with reset. Failures are ignored.
  QCoro::Task<void> load(bool reset = false);
  // Posts the surface's operations (never an empty list) with the held version.
  QCoro::Task<std::optional<QString>> submit(QList<QJsonObject> operations);
  // undo, redo, clear.
  QCoro::Task<std::optional<QString>> perform(MeetWhiteboardAction action);
  // Locks or unlocks the board (only when that differs from the held state), then reloads it.
  QCoro::Task<std::optional<QString>> setLocked(bool locked);
  // Starts or stops presenting (the opposite of the held state).
  QCoro::Task<std::optional<QString>> togglePresenting();
  // The own live pen; failures are ignored and nothing is retried.
  QCoro::Task<void> sendPresence(QJsonObject gesture);

  // Registers the whiteboard and pen-presence topics.
  void addTopics(MeetTopicTable& table);
  // One packet through the topics above; true when it was on one of them.
  bool handleRoomData(const MeetRoomDataEvent& event);
  // A batch came with a sequence beyond the next one: what lies between is read now (the whole
  // board), one read at a time, again after it when asked meanwhile.
  void catchUp();

 private:
  QCoro::Task<std::optional<QString>> write(MeetWhiteboardAction action, std::optional<QList<QJsonObject>> operations,
                                            std::optional<bool> locked);

  QCoro::Task<void> readMissed();
  void applyBoard(const QJsonObject& packet);
  void applyPresence(QJsonObject packet);

  MeetRoomContext context_;
  QPointer<MeetWhiteboardController> board_;
  NameResolver nameFor_;
  bool catchingUp_ = false;
  bool catchUpAgain_ = false;
};

}  // namespace tesmo::meet
