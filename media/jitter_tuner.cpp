/*
 * Compares each report with the latency and late count kept from the previous one, raising the
 * length at once and lowering it gradually.
 */
#include "media/jitter_tuner.h"

#include <algorithm>
#include <cmath>

namespace tesmo::media {

int JitterTuner::neededForJitter(double jitterMs) {
  if (!(jitterMs > 0)) return kMinMs;  // also NaN
  // Capping first keeps the int conversion in range for an infinite estimate; 12 ms wants 48, so 3
  // steps, 60 ms.
  const double wanted = kJitterFactor * std::min(jitterMs, double(kMaxMs));
  const int steps = int(std::ceil(wanted / kStepMs));
  return std::clamp(steps * kStepMs, kMinMs, kMaxMs);
}

std::optional<int> JitterTuner::update(const JitterSample& sample) {
  // A new buffer (the far end's stream restarted) counts from zero again.
  const quint64 late = sample.late >= lastLate_ ? sample.late - lastLate_ : sample.late;
  lastLate_ = sample.late;
  const int needed = neededForJitter(sample.jitterMs);
  int next = latencyMs_;
  if (late > 0) {
    // Grows at least one step even when the jitter estimate seems covered.
    next = std::min(kMaxMs, std::max(latencyMs_ + kStepMs, needed));
    calm_ = 0;
  } else if (needed > latencyMs_) {
    next = needed;
    calm_ = 0;
  } else if (++calm_ >= kCalmChecks) {
    calm_ = 0;
    // Drops one step at most, never below what the jitter needs.
    next = std::max(needed, latencyMs_ - kStepMs);
  }
  if (next == latencyMs_) return std::nullopt;
  latencyMs_ = next;
  return next;
}

}  // namespace tesmo::media
