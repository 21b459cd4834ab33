#pragma once
// Signs in to the tenant simulator the way the sign-in screen does: stores the cookie, the
// tenant host and the re-login values. Returns the session id.
#include <QString>

namespace testenv {

struct SimAccount {
  QString username = QStringLiteral("alice");
  QString password = QStringLiteral("alice-pass");
};

QString signInToSim(const SimAccount& account = {});

}  // namespace testenv
