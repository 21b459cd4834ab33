#pragma once
// An agent status code of the tenant, and a queue the agent works in.
#include <QString>

namespace tesmo {

struct AuxCode {
  QString auxcodeUuid;
  QString auxcodeStatus;

  bool operator==(const AuxCode&) const = default;
  // The code shown when the tenant has none.
  static AuxCode available() { return {QString(), QStringLiteral("Available")}; }
};

struct QueueInfo {
  QString queueExtension;
  QString queueName;

  bool operator==(const QueueInfo&) const = default;
};

}  // namespace tesmo
