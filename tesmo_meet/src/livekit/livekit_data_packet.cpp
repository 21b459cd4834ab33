/*
 * Converts between serialized LiveKit DataPacket bytes and the plain LkDataPacket struct. The two
 * functions share no state; decoding reports through isUser whether a user packet was inside,
 * while encoding writes a user packet whatever isUser says.
 */
#include "tesmo_meet/src/livekit/livekit_data_packet.h"

#include "tesmo_meet/src/livekit/livekit_signal.pb.h"

namespace tesmo::meet::livekit {

std::optional<LkDataPacket> decodeLkDataPacket(const QByteArray& bytes) {
  ::livekit::DataPacket p;
  if (!p.ParseFromArray(bytes.constData(), int(bytes.size()))) return std::nullopt;
  LkDataPacket out;
  out.reliable = p.kind() == ::livekit::DataPacket::RELIABLE;
  out.participantIdentity = QString::fromStdString(p.participant_identity());
  out.participantSid = QString::fromStdString(p.participant_sid());
  // Without a user part, isUser stays false and topic and payload stay empty, but the participant
  // fields above are still filled in.
  if (p.has_user()) {
    const auto& u = p.user();
    out.isUser = true;
    out.userParticipantIdentity = QString::fromStdString(u.participant_identity());
    out.userParticipantSid = QString::fromStdString(u.participant_sid());
    out.topic = QString::fromStdString(u.topic());
    out.payload = QByteArray::fromStdString(u.payload());
  }
  return out;
}

QByteArray encodeLkDataPacket(const LkDataPacket& packet) {
  ::livekit::DataPacket p;
  p.set_kind(packet.reliable ? ::livekit::DataPacket::RELIABLE : ::livekit::DataPacket::LOSSY);
  p.set_participant_identity(packet.participantIdentity.toStdString());
  p.set_participant_sid(packet.participantSid.toStdString());
  auto* u = p.mutable_user();
  u->set_participant_identity(packet.userParticipantIdentity.toStdString());
  u->set_participant_sid(packet.userParticipantSid.toStdString());
  u->set_payload(packet.payload.toStdString());
  // An empty topic is left unset rather than written as an empty string; decoding yields an empty
  // topic in both cases.
  if (!packet.topic.isEmpty()) u->set_topic(packet.topic.toStdString());
  std::string out;
  p.SerializeToString(&out);
  return QByteArray::fromStdString(out);
}

}  // namespace tesmo::meet::livekit
