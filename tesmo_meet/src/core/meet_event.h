#pragma once
// Events of the meeting screens, as the client's event stream carries them.
#include <QMetaType>
#include <QString>

namespace tesmo::meet {

enum class MeetConnectionState { connecting, connected, reconnecting, disconnected, failed };

struct MeetEvent {
  enum class Kind { connection, failure, other };
  Kind kind = Kind::other;
  MeetConnectionState state = MeetConnectionState::disconnected;  // connection events
  QString message;                                                // failure events
  QString name;                                                   // other events
};

}  // namespace tesmo::meet

Q_DECLARE_METATYPE(tesmo::meet::MeetEvent)
