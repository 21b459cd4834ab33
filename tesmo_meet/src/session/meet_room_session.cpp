#include "tesmo_meet/src/session/meet_room_session.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace tesmo::meet {

std::optional<MeetRoomDataEvent> MeetRoomDataEvent::fromPacket(const QString& topic, const QByteArray& payload) {
  if (topic.isEmpty()) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(payload);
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

void MeetRoomDataStream::close() {
  if (closed_) return;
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
