#pragma once
// The meeting chat as one room shows it: the known messages merged from history pages and the
// server's packets, the own messages still on their way, and the unread count. Plain state:
// every change notifies (changed) synchronously, before the operation returns. MeetChatSync
// makes the control-plane calls and feeds it.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

#include "tesmo_meet/src/controllers/meet_room_context.h"
#include "tesmo_meet/src/controllers/meet_topic_table.h"
#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/session/meet_room_session.h"

namespace tesmo::meet {

class MeetChatController : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Merges a history page: its messages replace the stored copies whatever their version;
  // with history it also takes the page's hasOlder and (when given) its oldest cursor.
  void applyPage(const MeetChatPage& page, bool history = false);
  // Merges a chat packet ({"message": …}); repeated and stale packets change nothing.
  void applyData(const QJsonObject& payload);

  // All known messages, oldest first (by sent time; equal times in the order first stored).
  QList<MeetChatMessage> messages() const;
  std::optional<MeetChatMessage> message(const QString& id) const;
  QList<MeetChatOutgoing> outgoing() const { return outgoing_; }

  void queue(const MeetChatOutgoing& entry);
  void markSending(const QString& clientMessageId);
  void markFailed(const QString& clientMessageId);
  // Removes and answers the entry; none (and no notification) when it is not queued.
  std::optional<MeetChatOutgoing> discard(const QString& clientMessageId);
  // The server confirmed the entry: it leaves the queue and the message is stored.
  void resolve(const QString& clientMessageId, const MeetChatMessage& message);

  // The chat panel opened or closed.
  void setVisible(bool open);
  // The list shows (or no longer shows) the newest message.
  void setAtLatest(bool value);
  void markRead();

  qint64 highestCursor() const { return highestCursor_; }
  // Up to where the list is known whole: the cursor of the last load of what came after it (none
  // before the first page). Packets and own sends raise the highest cursor only; a message they
  // skipped (an outage, a lost packet) lies after this one, so the next load reads from here.
  std::optional<qint64> loadedCursor() const { return loadedCursor_; }
  // A load of everything after the loaded cursor (or the first page) answered with this cursor.
  void markLoaded(qint64 cursor);
  int unreadCount() const { return unreadCount_; }
  bool visible() const { return visible_; }
  bool hasOlder() const { return hasOlder_; }
  std::optional<qint64> oldestCursor() const { return oldestCursor_; }
  const QString& selfParticipantId() const { return selfParticipantId_; }
  void setSelfParticipantId(const QString& id) { selfParticipantId_ = id; }
  bool atLatest() const { return atLatest_; }

  // Ends notification.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void store(const MeetChatMessage& message);
  void replaceDelivery(const QString& clientMessageId, MeetChatDelivery delivery);
  void notify();

  QHash<QString, MeetChatMessage> messages_;
  QStringList order_;  // ids in the order first stored
  // messages() as last made; dropped when a message is stored.
  mutable std::optional<QList<MeetChatMessage>> ordered_;
  QList<MeetChatOutgoing> outgoing_;
  qint64 highestCursor_ = 0;
  std::optional<qint64> loadedCursor_;
  int unreadCount_ = 0;
  bool visible_ = false;
  bool hasOlder_ = false;
  std::optional<qint64> oldestCursor_;
  QString selfParticipantId_;
  bool atLatest_ = true;
  bool disposed_ = false;
};

// The room's chat calls: loading (the repair), older pages, sending with its queue, retry,
// edit and delete, and the chat packets. Every operation that may fail answers the message to
// show, or none.
class MeetChatSync : public QObject {
  Q_OBJECT
 public:
  static inline const QString kOlderFailedMessage = QStringLiteral("Could not load earlier messages.");
  static inline const QString kSendFailedMessage = QStringLiteral("Could not send the message.");

  MeetChatSync(MeetRoomContext context, MeetChatController* chat, QObject* parent = nullptr);

  // The repair: the first page as history while nothing is loaded, else what came after the
  // loaded cursor (so messages whose packets never came are read too). Failures are ignored.
  QCoro::Task<void> load();
  // The page before the oldest cursor (only while older messages exist).
  QCoro::Task<std::optional<QString>> loadOlder();
  // Trims the text; nothing without text and attachments. Queues the entry and delivers it.
  QCoro::Task<std::optional<QString>> send(QString text, QStringList attachmentIds = {},
                                           std::optional<QString> replyToId = std::nullopt);
  // Delivers a queued entry again with the same client message id.
  QCoro::Task<std::optional<QString>> retry(QString clientMessageId);
  // Edit and delete apply the answered message; a failure reloads the chat.
  QCoro::Task<std::optional<QString>> edit(MeetChatMessage message, QString body);
  QCoro::Task<std::optional<QString>> remove(MeetChatMessage message);

  // Registers the chat topic: its packets go to the controller, and a rise of the unread count
  // is announced on unseenMessage.
  void addTopics(MeetTopicTable& table);
  // One packet through the topics above; true when it was on one of them.
  bool handleRoomData(const MeetRoomDataEvent& event);

 Q_SIGNALS:
  // A message of someone else arrived that the viewer has not seen (the room shows a notice).
  void unseenMessage(const QJsonObject& payload);

 private:
  void applyChat(const QJsonObject& packet);
  QCoro::Task<std::optional<QString>> deliver(MeetChatOutgoing entry);
  QCoro::Task<std::optional<QString>> applyAnswer(MeetResult<MeetChatMessage> answer);

  MeetRoomContext context_;
  QPointer<MeetChatController> chat_;
};

}  // namespace tesmo::meet
