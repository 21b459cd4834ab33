/*
 * Turns facts supplied by the caller into a recovery decision. Neither class reads the clock or
 * touches the connection: the caller passes the time and carries out the result. The policy
 * remembers nothing between calls, while the detector keeps the last tick.
 */
#include "tesmo_desktop/core/telephony/registration_recovery.h"

namespace tesmo {

QString recoveryActionName(RecoveryAction action) {
  switch (action) {
    case RecoveryAction::none: return QStringLiteral("none");
    case RecoveryAction::reconnectNow: return QStringLiteral("reconnectNow");
    case RecoveryAction::probe: return QStringLiteral("probe");
    case RecoveryAction::register_: return QStringLiteral("register");
  }
  return {};
}

QString toString(RecoveryAction action) { return QStringLiteral("RecoveryAction.") + recoveryActionName(action); }

bool RegistrationRecoveryPolicy::isStale(const std::optional<QDateTime>& lastRegisteredAt, const QDateTime& now) const {
  if (!lastRegisteredAt) return true;
  // With the default 60 s, 60001 ms is stale; a clock set back gives a negative age, which counts
  // as fresh.
  return lastRegisteredAt->msecsTo(now) > staleAfter_.count();
}

RecoveryAction RegistrationRecoveryPolicy::decide(bool callsSuppressed, bool isWake, bool inCall,
                                                  const std::optional<QDateTime>& lastRegisteredAt,
                                                  const QDateTime& now, bool registered, bool connected,
                                                  bool connectingOrRebuilding) const {
  if (callsSuppressed) return RecoveryAction::none;
  if (connected) {
    // Checked before the wake, since probing comes second to a missing registration.
    if (!registered) return RecoveryAction::register_;
    if (isWake) return RecoveryAction::probe;
    if (isStale(lastRegisteredAt, now)) return RecoveryAction::probe;
    return RecoveryAction::none;
  }
  // An attempt under way or a running call holds back the reconnect.
  if (!connectingOrRebuilding && !inCall) return RecoveryAction::reconnectNow;
  return RecoveryAction::none;
}

std::optional<std::chrono::milliseconds> SleepDetector::tick(const QDateTime& now) {
  const std::optional<QDateTime> previous = lastTick_;
  // Stored before any return, so one sleep is reported once: by default, ticks at 0, 15 and 315 s
  // return 300 s on the third only.
  lastTick_ = now;
  if (!previous) return std::nullopt;
  const std::chrono::milliseconds gap(previous->msecsTo(now));
  if (gap > wakeGap_) return gap;
  return std::nullopt;
}

}  // namespace tesmo
