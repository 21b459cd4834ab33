/*
 * Counts the lines of the current window and hands them to the platform logger until the burst is
 * spent; a new window opens with the first line that comes after the old one has run out, not on a
 * fixed beat.
 */
#include "sip/log_limiter.h"

#include "platform/log.h"
#include <chrono>

namespace tesmo::sip {

LogLimiter::LogLimiter(QString component, int burst, qint64 windowMs, Clock clock)
    : component_(std::move(component)), burst_(std::max(1, burst)), windowMs_(windowMs), clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    };
  }
}

void LogLimiter::log(const QString& message) {
  const qint64 now = clock_();
  QString line = message;
  // The flag opens the first window whatever the clock reads.
  if (!started_ || now - windowStart_ >= windowMs_) {
    if (suppressed_ > 0) {
      line += QStringLiteral(" (%1 more like this were left out before it)").arg(suppressed_);
    }
    started_ = true;
    windowStart_ = now;
    inWindow_ = 0;
    suppressed_ = 0;
  }
  if (inWindow_ >= burst_) {
    ++suppressed_;
    return;
  }
  ++inWindow_;
  if (inWindow_ == burst_) {
    // Rounds the time left up to whole seconds: 9200 ms gives 10199 / 1000 = 10.
    line += QStringLiteral(" (more like this in the next %1 s are left out)").arg((windowMs_ - (now - windowStart_) + 999) / 1000);
  }
  // The lines quote what the server sent: written through the logger, which escapes its
  // control characters.
  platform::logLine(component_, line);
}

}  // namespace tesmo::sip
