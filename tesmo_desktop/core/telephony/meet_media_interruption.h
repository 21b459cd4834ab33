#pragma once
// A phone call that began (ringing or being placed) or ended: a running meeting pauses its
// microphone and camera meanwhile.
#include <QMetaType>
#include <QString>

namespace tesmo {

enum class MeetMediaInterruptionKind { began, ended };

struct MeetMediaInterruption {
  MeetMediaInterruptionKind kind = MeetMediaInterruptionKind::began;
  QString reason;
  bool operator==(const MeetMediaInterruption&) const = default;
  static MeetMediaInterruption phoneCallBegan() { return {MeetMediaInterruptionKind::began, QStringLiteral("phone_call")}; }
  static MeetMediaInterruption phoneCallEnded() { return {MeetMediaInterruptionKind::ended, QStringLiteral("phone_call")}; }
};

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::MeetMediaInterruption)
