/*
 * Fixed mappings over the codec and direction enums, holding no state, so any thread may call
 * them.
 */
#include "media/media_types.h"

namespace tesmo::media {

QString codecName(AudioCodec codec) { return codec == AudioCodec::opus ? QStringLiteral("opus") : QStringLiteral("pcmu"); }

QString directionName(MediaDirection direction) {
  switch (direction) {
    case MediaDirection::inactive: return QStringLiteral("inactive");
    case MediaDirection::sendonly: return QStringLiteral("sendonly");
    case MediaDirection::recvonly: return QStringLiteral("recvonly");
    case MediaDirection::sendrecv: return QStringLiteral("sendrecv");
  }
  // Reached only by a value outside the enum; the caller then gets a null string.
  return {};
}

bool directionSends(MediaDirection d) { return d == MediaDirection::sendrecv || d == MediaDirection::sendonly; }
bool directionReceives(MediaDirection d) { return d == MediaDirection::sendrecv || d == MediaDirection::recvonly; }

// Only the one-way directions swap; sendrecv and inactive look the same from both ends, so
// reversing twice gives back the start.
MediaDirection reversed(MediaDirection d) {
  if (d == MediaDirection::sendonly) return MediaDirection::recvonly;
  if (d == MediaDirection::recvonly) return MediaDirection::sendonly;
  return d;
}

}  // namespace tesmo::media
