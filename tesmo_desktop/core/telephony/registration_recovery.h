#pragma once
// The rules that keep the SIP registration alive: what to do when the window gains focus,
// the machine wakes up or the network returns (RegistrationRecoveryPolicy), and how a long
// gap between two timer ticks reveals a sleep of the machine (SleepDetector).
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace tesmo {

enum class RecoveryAction { none, reconnectNow, probe, register_ };

// The bare value name ("none", "reconnectNow", "probe", "register").
QString recoveryActionName(RecoveryAction action);
// "RecoveryAction." + the value name.
QString toString(RecoveryAction action);

class RegistrationRecoveryPolicy {
 public:
  explicit constexpr RegistrationRecoveryPolicy(std::chrono::milliseconds staleAfter = std::chrono::seconds(60))
      : staleAfter_(staleAfter) {}

  std::chrono::milliseconds staleAfter() const { return staleAfter_; }

  // True when there was no registration yet or now is more than staleAfter after it
  // (exactly staleAfter is not stale).
  bool isStale(const std::optional<QDateTime>& lastRegisteredAt, const QDateTime& now) const;

  RecoveryAction decide(bool callsSuppressed, bool isWake, bool inCall, const std::optional<QDateTime>& lastRegisteredAt,
                        const QDateTime& now, bool registered, bool connected, bool connectingOrRebuilding) const;

 private:
  std::chrono::milliseconds staleAfter_;
};

class SleepDetector {
 public:
  explicit SleepDetector(std::chrono::milliseconds tickInterval = std::chrono::seconds(15),
                         std::chrono::milliseconds wakeGap = std::chrono::seconds(120))
      : tickInterval_(tickInterval), wakeGap_(wakeGap) {}

  std::chrono::milliseconds tickInterval() const { return tickInterval_; }
  std::chrono::milliseconds wakeGap() const { return wakeGap_; }
  std::optional<QDateTime> lastTick() const { return lastTick_; }
  void setLastTick(const QDateTime& at) { lastTick_ = at; }

  // Remembers now; returns the gap since the previous tick when it is longer than wakeGap.
  std::optional<std::chrono::milliseconds> tick(const QDateTime& now);

 private:
  std::chrono::milliseconds tickInterval_;
  std::chrono::milliseconds wakeGap_;
  std::optional<QDateTime> lastTick_;
};

}  // namespace tesmo
