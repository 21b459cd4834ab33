#pragma once
// Who waits to be let into the simulator's meetings.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "tests/support/test_env.h"

namespace testenv {

// The participant id of the guest of that name in a meeting's waiting room (the newest such
// request; empty when nobody of that name waits).
inline QString waitingGuestId(const QString& name) {
  QString id;
  for (const QJsonValue& room : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
    for (const QJsonValue& w : room.toObject().value(QStringLiteral("waiting")).toArray())
      if (w.toObject().value(QStringLiteral("name")).toString() == name)
        id = w.toObject().value(QStringLiteral("participantId")).toString();
  return id;
}

}  // namespace testenv
