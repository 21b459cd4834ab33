#pragma once
// Something outside the meeting needs the microphone and camera for a while (a phone call): the
// room pauses its own and restores them when it ends. The host program feeds the stream.
#include <QMetaType>
#include <QObject>
#include <QString>

namespace tesmo::meet {

enum class MeetMediaInterruptionKind { began, ended };

struct MeetMediaInterruption {
  MeetMediaInterruptionKind kind = MeetMediaInterruptionKind::began;
  QString reason;
  bool operator==(const MeetMediaInterruption&) const = default;
};

// The broadcast stream of interruptions: every listener of `interruption` sees what is added
// while it listens.
class MeetMediaInterruptionStream : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  void add(const MeetMediaInterruption& notice) { Q_EMIT interruption(notice); }

 Q_SIGNALS:
  void interruption(const tesmo::meet::MeetMediaInterruption& notice);
};

}  // namespace tesmo::meet

Q_DECLARE_METATYPE(tesmo::meet::MeetMediaInterruption)
