#pragma once
// The data packets of LiveKit's data channels ("_reliable" and "_lossy"), read and written
// without protobuf types in the interface.
#include <QByteArray>
#include <QString>
#include <optional>

namespace tesmo::meet::livekit {

struct LkDataPacket {
  bool reliable = true;
  // The sender as the packet names it: the current field and the deprecated ones of the user
  // packet (identity and sid). All empty when the server itself sent it.
  QString participantIdentity;
  QString participantSid;
  QString userParticipantIdentity;
  QString userParticipantSid;
  bool isUser = false;  // carries a user packet (others: speakers, transcripts, RPC ...)
  QString topic;
  QByteArray payload;

  bool hasSender() const {
    return !participantIdentity.isEmpty() || !participantSid.isEmpty() || !userParticipantIdentity.isEmpty() ||
           !userParticipantSid.isEmpty();
  }
};

// None for bytes that are no data packet.
std::optional<LkDataPacket> decodeLkDataPacket(const QByteArray& bytes);
// A user packet with a topic; the sender fields as given (the server fills them in for
// participants' packets; the stand-in server leaves them empty for its own).
QByteArray encodeLkDataPacket(const LkDataPacket& packet);

}  // namespace tesmo::meet::livekit
