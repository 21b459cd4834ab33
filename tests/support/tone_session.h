#pragma once
// A call's media for tests: a steady tone out, nothing played, ICE on loopback only.
#include "media/media_session.h"

namespace testenv {

inline tesmo::media::MediaSession* toneSession(double hz) {
  tesmo::media::MediaSessionOptions o;
  o.source = tesmo::media::MediaSessionOptions::Source::tone;
  o.sink = tesmo::media::MediaSessionOptions::Sink::discard;
  o.toneFrequency = hz;
  o.iceAddresses = {QStringLiteral("127.0.0.1")};
  o.iceGatheringTimeoutMs = 1000;
  return new tesmo::media::MediaSession(o);
}

}  // namespace testenv
