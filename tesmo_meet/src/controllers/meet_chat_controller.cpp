/*
 * Merges everything the server says about a room's chat into one store keyed by message id, and
 * carries the viewer's own messages out. Pages, packets and answered calls all pass through
 * store(), which drops the cached list, and then notify(), so a slot that reads messages() gets a
 * freshly sorted one. MeetChatSync does the waiting: it makes a call, tests chat_ again afterwards
 * because the controller may be gone by then, and hands over the result. A sent text lives in
 * outgoing_ under its client message id until resolve() swaps it for the stored message or
 * discard() drops it.
 */
#include "tesmo_meet/src/controllers/meet_chat_controller.h"

#include <algorithm>

#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {

// ---------------------------------------------------------------------------------------------
// MeetChatController

void MeetChatController::notify() {
  if (!disposed_) Q_EMIT changed();
}

// The id is looked up before the insert; afterwards it would always be found, order_ would miss it
// and messages() would leave the message out. A replaced message keeps its first place in order_,
// which decides between equal sent times.
void MeetChatController::store(const MeetChatMessage& message) {
  if (!messages_.contains(message.id)) order_.append(message.id);
  messages_.insert(message.id, message);
  ordered_.reset();
}

void MeetChatController::applyPage(const MeetChatPage& page, bool history) {
  // The server's page is authoritative: its copies replace the stored ones.
  for (const MeetChatMessage& message : page.messages) store(message);
  // The maximum keeps the cursor from falling when a page carries a lower one: with 40 held, a
  // page at 25 leaves 40.
  highestCursor_ = std::max(highestCursor_, page.cursor);
  if (history) {
    // Only a history page describes the old end of the list. Taking these from a catch-up page, or
    // from the one-message page of applyAnswer(), would upset where loadOlder() reads next.
    hasOlder_ = page.hasOlder;
    if (page.oldestCursor) oldestCursor_ = page.oldestCursor;
  }
  notify();
}

void MeetChatController::markLoaded(qint64 cursor) {
  // Loads may overlap and finish out of order, so the mark only rises: 50 followed by 40 stays 50.
  // A first page with cursor 0 still sets a value, and later loads no longer count as the first.
  loadedCursor_ = std::max(loadedCursor_.value_or(0), cursor);
}

void MeetChatController::applyData(const QJsonObject& payload) {
  const QJsonValue value = payload.value(QStringLiteral("message"));
  if (!value.isObject()) return;
  const MeetChatMessage message = MeetChatMessage::fromJson(value.toObject());
  const auto stored = messages_.constFind(message.id);
  // Taken before store(), which adds the id and may invalidate the iterator.
  const bool known = stored != messages_.constEnd();
  // A repeated or late packet: nothing newer than what is held. An edit or deletion that
  // arrives late still carries another version and is taken.
  if (message.cursor <= highestCursor_ && known && stored->version == message.version) return;
  // An unknown message is stored even below the highest cursor: with 10 held, a new id at 7 fills
  // a gap and the cursor stays 10.
  store(message);
  highestCursor_ = std::max(highestCursor_, message.cursor);
  // While the own id is unset, nobody counts as the viewer, not even a sender whose id is empty.
  const bool own = !selfParticipantId_.isEmpty() && selfParticipantId_ == message.participantId;
  // Edits of known messages never count, and neither do messages that come by page, since
  // applyPage() leaves the count alone.
  if (!known && !own && (!visible_ || !atLatest_)) unreadCount_ += 1;
  notify();
}

QList<MeetChatMessage> MeetChatController::messages() const {
  if (ordered_) return *ordered_;  // shared, not copied
  // Sorted as pointers: the messages themselves are copied once, in order.
  QList<const MeetChatMessage*> sorted;
  sorted.reserve(order_.size());
  // The lookup cannot miss: store() fills order_ and messages_ together and nothing removes from
  // either. The pointers hold because the hash is not changed before the copies are made.
  for (const QString& id : order_) sorted.append(&*messages_.constFind(id));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const MeetChatMessage* a, const MeetChatMessage* b) { return a->sentAt < b->sentAt; });
  QList<MeetChatMessage> list;
  list.reserve(sorted.size());
  for (const MeetChatMessage* m : std::as_const(sorted)) list.append(*m);
  ordered_ = list;
  return list;
}

std::optional<MeetChatMessage> MeetChatController::message(const QString& id) const {
  const auto it = messages_.constFind(id);
  if (it == messages_.constEnd()) return std::nullopt;
  return *it;
}

void MeetChatController::queue(const MeetChatOutgoing& entry) {
  outgoing_.append(entry);
  notify();
}

// An id that is not queued changes nothing and notifies nobody. The loop must end right after
// notify(), since a slot may change outgoing_ while the signal runs.
void MeetChatController::replaceDelivery(const QString& clientMessageId, MeetChatDelivery delivery) {
  for (MeetChatOutgoing& entry : outgoing_) {
    if (entry.clientMessageId != clientMessageId) continue;
    entry = entry.copyWith(delivery);
    notify();
    return;
  }
}

void MeetChatController::markSending(const QString& clientMessageId) {
  replaceDelivery(clientMessageId, MeetChatDelivery::sending);
}

void MeetChatController::markFailed(const QString& clientMessageId) {
  replaceDelivery(clientMessageId, MeetChatDelivery::failed);
}

std::optional<MeetChatOutgoing> MeetChatController::discard(const QString& clientMessageId) {
  for (qsizetype i = 0; i < outgoing_.size(); ++i) {
    if (outgoing_.at(i).clientMessageId != clientMessageId) continue;
    MeetChatOutgoing entry = outgoing_.takeAt(i);
    notify();
    return entry;
  }
  return std::nullopt;
}

// The message is stored even when the entry has already been discarded. Removal and storing share
// one notification, so no listener sees the text missing between the two.
void MeetChatController::resolve(const QString& clientMessageId, const MeetChatMessage& message) {
  for (qsizetype i = 0; i < outgoing_.size(); ++i) {
    if (outgoing_.at(i).clientMessageId == clientMessageId) {
      outgoing_.removeAt(i);
      break;
    }
  }
  store(message);
  highestCursor_ = std::max(highestCursor_, message.cursor);
  notify();
}

// Opening the panel clears the count only when the list is at its newest message; a viewer who had
// scrolled up keeps it until setAtLatest(true) or markRead().
void MeetChatController::setVisible(bool open) {
  visible_ = open;
  if (open && atLatest_) unreadCount_ = 0;
  notify();
}

void MeetChatController::setAtLatest(bool value) {
  if (atLatest_ == value) return;
  atLatest_ = value;
  if (value && visible_) unreadCount_ = 0;
  notify();
}

void MeetChatController::markRead() {
  if (unreadCount_ == 0) return;
  unreadCount_ = 0;
  notify();
}

// Later operations still change the data, which stays readable; only the signal is silenced and
// its receivers dropped.
void MeetChatController::dispose() {
  disposed_ = true;
  disconnect(this, &MeetChatController::changed, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// MeetChatSync

MeetChatSync::MeetChatSync(MeetRoomContext context, MeetChatController* chat, QObject* parent)
    : QObject(parent), context_(std::move(context)), chat_(chat) {}

QCoro::Task<void> MeetChatSync::load() {
  if (!context_.auth || !chat_) co_return;
  // Not the highest cursor: a packet that came after an outage would raise it above the
  // messages whose packets were lost, and they would never be read.
  const std::optional<qint64> loaded = chat_->loadedCursor();
  // Fixed before the wait, because another load may set the loaded cursor meanwhile.
  const bool first = !loaded;
  const auto page = co_await meetGuarded(this, context_.api.chatMessages(*context_.auth, context_.meetingId, loaded));
  if (!page || !chat_ || !page->ok()) co_return;
  // The mark moves only after the messages are stored. A failed load returns earlier and leaves
  // it, so the next one asks from the same place.
  chat_->applyPage(page->value(), first);
  chat_->markLoaded(page->value().cursor);
}

// No message is answered both on success and when there is nothing to load. The loaded cursor
// stays untouched, as an older page says nothing about what came later.
QCoro::Task<std::optional<QString>> MeetChatSync::loadOlder() {
  if (!context_.auth || !chat_ || !chat_->oldestCursor() || !chat_->hasOlder()) co_return std::nullopt;
  const auto page = co_await meetGuarded(
      this, context_.api.chatMessages(*context_.auth, context_.meetingId, std::nullopt, chat_->oldestCursor()));
  if (!page || !chat_) co_return std::nullopt;
  if (!page->ok()) co_return std::optional<QString>(kOlderFailedMessage);
  chat_->applyPage(page->value(), true);
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MeetChatSync::send(QString text, QStringList attachmentIds,
                                                       std::optional<QString> replyToId) {
  if (!chat_) co_return std::nullopt;
  const QString body = text.trimmed();
  if (body.isEmpty() && attachmentIds.isEmpty()) co_return std::nullopt;
  MeetChatOutgoing entry;
  entry.clientMessageId = meetNewClientId();
  entry.body = body;
  entry.createdAt = QDateTime::currentDateTime();
  entry.delivery = MeetChatDelivery::sending;
  entry.replyToId = replyToId;
  entry.attachmentIds = attachmentIds;
  // Queued before the call starts, so the text shows as sending at once and deliver() finds an
  // entry to resolve or mark failed.
  chat_->queue(entry);
  co_return co_await deliver(entry);
}

QCoro::Task<std::optional<QString>> MeetChatSync::retry(QString clientMessageId) {
  if (!chat_) co_return std::nullopt;
  // outgoing() returns a copy, so markSending() can change the queue without disturbing this loop.
  for (const MeetChatOutgoing& entry : chat_->outgoing()) {
    if (entry.clientMessageId != clientMessageId) continue;
    chat_->markSending(clientMessageId);
    co_return co_await deliver(entry);
  }
  co_return std::nullopt;
}

// Expects chat_ to be set, which send() and retry() test first. Without credentials or after a
// failed answer the entry stays queued as failed, ready for retry() or discard().
QCoro::Task<std::optional<QString>> MeetChatSync::deliver(MeetChatOutgoing entry) {
  if (!context_.auth) {
    chat_->markFailed(entry.clientMessageId);
    co_return std::nullopt;
  }
  const auto answer = co_await meetGuarded(this, context_.api.sendChatMessage(*context_.auth, context_.meetingId,
                                                                             entry.attachmentIds, entry.body,
                                                                             entry.clientMessageId, entry.replyToId));
  if (!answer || !chat_) co_return std::nullopt;
  if (answer->ok()) {
    chat_->resolve(entry.clientMessageId, answer->value());
    co_return std::nullopt;
  }
  chat_->markFailed(entry.clientMessageId);
  if (const MeetFailure* failure = answer->failure()) co_return std::optional<QString>(failure->message);
  co_return std::optional<QString>(kSendFailedMessage);
}

QCoro::Task<std::optional<QString>> MeetChatSync::edit(MeetChatMessage message, QString body) {
  if (!context_.auth || !chat_) co_return std::nullopt;
  auto answer = co_await meetGuarded(this, context_.api.editChatMessage(*context_.auth, context_.meetingId, message, body));
  if (!answer) co_return std::nullopt;
  co_return co_await applyAnswer(std::move(*answer));
}

QCoro::Task<std::optional<QString>> MeetChatSync::remove(MeetChatMessage message) {
  if (!context_.auth || !chat_) co_return std::nullopt;
  auto answer = co_await meetGuarded(this, context_.api.deleteChatMessage(*context_.auth, context_.meetingId, message));
  if (!answer) co_return std::nullopt;
  co_return co_await applyAnswer(std::move(*answer));
}

// A success goes in as a page of one message without history, so it replaces the stored copy and
// leaves the old end of the list alone. After a failure the reload finishes before the message is
// answered, so the viewer reads it beside the refreshed list.
QCoro::Task<std::optional<QString>> MeetChatSync::applyAnswer(MeetResult<MeetChatMessage> answer) {
  if (!chat_) co_return std::nullopt;
  if (answer.ok()) {
    MeetChatPage page;
    page.messages.append(answer.value());
    page.cursor = answer.value().cursor;
    chat_->applyPage(page, false);
    co_return std::nullopt;
  }
  const std::optional<QString> message = meetUserMessage(answer);
  if (!co_await meetGuarded(this, load())) co_return std::nullopt;
  co_return message;
}

void MeetChatSync::addTopics(MeetTopicTable& table) {
  // The handler captures this, so a table filled here must not route packets after this object is
  // destroyed.
  table.add(MeetTopics::chat, [this](const MeetRoomDataEvent& event) { applyChat(event.json); });
}

bool MeetChatSync::handleRoomData(const MeetRoomDataEvent& event) {
  MeetTopicTable topics;
  addTopics(topics);
  return topics.route(event);
}

// applyData() works synchronously, so comparing the count around it tells whether this packet was
// unseen. Own messages, edits and repeats leave it level and stay silent.
void MeetChatSync::applyChat(const QJsonObject& packet) {
  if (!chat_) return;
  const int before = chat_->unreadCount();
  chat_->applyData(packet);
  if (chat_->unreadCount() > before) Q_EMIT unseenMessage(packet);
}

}  // namespace tesmo::meet
