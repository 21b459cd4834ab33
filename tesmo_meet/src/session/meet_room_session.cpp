/*
 * Turns a room's data packets into JSON events and hands them to listeners in arrival order, even
 * when some are parsed on worker threads. A packet that cannot be delivered at once takes a place
 * in waiting_. A worker only parses; its result is stored on the application's thread, where
 * deliverRead() empties the queue from the front. Neither the queue nor closed_ is locked, so the
 * stream must be used on that thread.
 */
#include "tesmo_meet/src/session/meet_room_session.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>
#include <QStringDecoder>

namespace tesmo::meet {

std::optional<MeetRoomDataEvent> MeetRoomDataEvent::fromPacket(const QString& topic, const QByteArray& payload) {
  if (topic.isEmpty()) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(payload);
  // decode() converts only when assigned to the QString, so the error can be asked for only now;
  // Stateless makes a sequence cut off at the end an error too.
  if (decoder.hasError()) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return MeetRoomDataEvent{topic, document.object()};
}

void MeetRoomDataStream::add(const MeetRoomDataEvent& event) {
  if (closed_) return;
  Q_EMIT received(event);
}

void MeetRoomDataStream::addPacket(const QString& topic, const QByteArray& payload) {
  if (closed_) return;
  const bool small = payload.size() <= kReadHereBytes;
  if (small && waiting_.empty()) {
    if (const auto event = MeetRoomDataEvent::fromPacket(topic, payload)) add(*event);
    return;
  }
  auto waiting = std::make_shared<Waiting>();
  // The place is taken before parsing starts: if a second large packet is parsed first,
  // deliverRead() still stops at the unread first one.
  waiting_.push_back(waiting);
  if (small) {
    // Read here, delivered after the packets before it.
    waiting->event = MeetRoomDataEvent::fromPacket(topic, payload);
    waiting->read = true;
    return;
  }
  waiting->large = true;
  QPointer<MeetRoomDataStream> self(this);
  QThreadPool::globalInstance()->start([self, waiting, topic, payload] {
    std::optional<MeetRoomDataEvent> event = MeetRoomDataEvent::fromPacket(topic, payload);
    // Back on the application's thread, where the stream and its listeners live.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, waiting, event = std::move(event)]() mutable {
          waiting->event = std::move(event);
          waiting->read = true;
          if (self) self->deliverRead();
        },
        Qt::QueuedConnection);
  });
}

void MeetRoomDataStream::deliverRead() {
  QPointer<MeetRoomDataStream> self(this);
  while (self && !waiting_.empty() && waiting_.front()->read) {
    auto event = std::make_shared<std::optional<MeetRoomDataEvent>>(std::move(waiting_.front()->event));
    const bool large = waiting_.front()->large;
    // Removed before delivery, because a listener that calls close() empties the queue and a later
    // pop_front() would hit an empty deque.
    waiting_.pop_front();
    // A listener may close the stream, or end the session that holds it.
    if (*event) add(**event);
    // What a large packet made is freed on a worker thread too (its many values take long).
    if (large) QThreadPool::globalInstance()->start([event] { event->reset(); });
  }
}

void MeetRoomDataStream::close() {
  if (closed_) return;
  // Workers still parsing hold their own reference to their entry, so they finish harmlessly and
  // deliverRead() finds nothing to deliver.
  waiting_.clear();
  closed_ = true;
  disconnect(this, &MeetRoomDataStream::received, nullptr, nullptr);
}

QString meetDisconnectReasonName(MeetDisconnectReason reason) {
  switch (reason) {
    case MeetDisconnectReason::left: return QStringLiteral("left");
    case MeetDisconnectReason::roomEnded: return QStringLiteral("roomEnded");
    case MeetDisconnectReason::removed: return QStringLiteral("removed");
    case MeetDisconnectReason::server: return QStringLiteral("server");
    case MeetDisconnectReason::network: return QStringLiteral("network");
    case MeetDisconnectReason::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

}  // namespace tesmo::meet
