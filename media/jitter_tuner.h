#pragma once
// The length of a call's receive jitter buffer. It starts short, so the first sound of a call
// comes out soon after the first packet, and follows what the buffer reports while the call
// runs: packets that came too late to be played lengthen it at once, as does a jitter the
// buffer no longer covers; a buffer longer than the jitter needs is shortened step by step after
// a calm spell. Lost packets alone (gone, not late) do not lengthen it: waiting longer would not
// bring them back.
#include <QtGlobal>
#include <optional>

namespace tesmo::media {

// What the jitter buffer reports (its "stats"): counters since the buffer began.
struct JitterSample {
  quint64 late = 0;        // packets that arrived after their turn to play had passed
  double jitterMs = 0;     // the interarrival jitter estimate
};

class JitterTuner {
 public:
  static constexpr int kStartMs = 20;  // one Opus packet of slack
  static constexpr int kMinMs = 20;
  static constexpr int kMaxMs = 200;   // webrtcbin's own default
  static constexpr int kStepMs = 20;
  // A jitter estimate of j ms (a mean deviation) wants a buffer of kJitterFactor * j: the
  // deviations of single packets reach a few times the mean.
  static constexpr double kJitterFactor = 4.0;
  // Checks without late packets before the buffer is shortened by a step.
  static constexpr int kCalmChecks = 20;

  int latencyMs() const { return latencyMs_; }
  // The buffer length the jitter asks for, in whole steps, within the bounds.
  static int neededForJitter(double jitterMs);
  // Takes one report; answers the new length when it changes.
  std::optional<int> update(const JitterSample& sample);

 private:
  int latencyMs_ = kStartMs;
  quint64 lastLate_ = 0;
  int calm_ = 0;
};

}  // namespace tesmo::media
