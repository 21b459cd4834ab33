#pragma once
// Events on a meeting client's stream: the client's own failure events, and what the meeting
// screens report (connection changes, the meeting timer, launch requests, media paused
// around a phone call).
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <memory>
#include <optional>

#include "tesmo_meet/src/core/meet_failure.h"

namespace tesmo::meet {

struct MeetLaunchRequest;

enum class MeetConnectionState { idle, connecting, connected, reconnecting, disconnected, failed };

QString meetConnectionStateName(MeetConnectionState state);

enum class MeetEventKind { failure, connection, timer, launch, mediaInterruption };

struct MeetEvent {
  MeetEventKind kind = MeetEventKind::failure;
  std::optional<QString> meetingId;
  // failure: what failed (the client's own events always carry it)
  std::optional<MeetFailure> failure;
  // connection
  MeetConnectionState state = MeetConnectionState::idle;
  // timer: time since the meeting started (never negative) and when it was measured
  qint64 elapsedMs = 0;
  QDateTime measuredAt;
  // launch
  std::shared_ptr<const MeetLaunchRequest> launch;

  static MeetEvent failed(std::optional<QString> meetingId, std::optional<MeetFailure> failure = std::nullopt) {
    MeetEvent e;
    e.kind = MeetEventKind::failure;
    e.meetingId = std::move(meetingId);
    e.failure = std::move(failure);
    return e;
  }
  static MeetEvent connection(std::optional<QString> meetingId, MeetConnectionState state) {
    MeetEvent e;
    e.kind = MeetEventKind::connection;
    e.meetingId = std::move(meetingId);
    e.state = state;
    return e;
  }
  static MeetEvent timer(std::optional<QString> meetingId, qint64 elapsedMs, QDateTime measuredAt) {
    MeetEvent e;
    e.kind = MeetEventKind::timer;
    e.meetingId = std::move(meetingId);
    e.elapsedMs = elapsedMs < 0 ? 0 : elapsedMs;
    e.measuredAt = std::move(measuredAt);
    return e;
  }
  // The meeting id of a launch event is the request's link (see meet_room_records.h).
  static MeetEvent launched(std::shared_ptr<const MeetLaunchRequest> request);
  static MeetEvent mediaInterruption(std::optional<QString> meetingId) {
    MeetEvent e;
    e.kind = MeetEventKind::mediaInterruption;
    e.meetingId = std::move(meetingId);
    return e;
  }
};

}  // namespace tesmo::meet

Q_DECLARE_METATYPE(tesmo::meet::MeetEvent)
