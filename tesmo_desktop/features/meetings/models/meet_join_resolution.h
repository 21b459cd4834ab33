#pragma once
// What a pasted meeting link or code, with the server typed beside it, leads to: the meeting
// server and the meeting code to join, or the reason it cannot be joined.
#include <QString>
#include <optional>

#include "tesmo_desktop/core/session/meet_deep_link.h"

namespace tesmo::meet {

enum class MeetJoinProblem { emptyInput, unreadableInput, missingHost, unusableHost };

struct MeetJoinResolution {
  std::optional<MeetJoinTarget> target;
  std::optional<MeetJoinProblem> problem;
};

// The target of the input: the server of a full link (an https origin, or http on a loopback
// host; a public http link keeps only its host, so that the meeting is joined over https), else
// the fallback server (a full link, or a dotted host name with an optional port).
MeetJoinResolution resolveMeetJoinTarget(const QString& input, const QString& fallbackHost = {});

}  // namespace tesmo::meet
