#pragma once
// Shared bits of the call-landing tests against the simulator.
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include "tests/support/test_env.h"

namespace landingtest {

// A form field of a recorded request.
inline QString formValue(const QJsonObject& request, const QString& name) {
  QString body = request.value(QStringLiteral("body")).toString();
  body.replace(QLatin1Char('+'), QLatin1Char(' '));
  return QUrlQuery(body).queryItemValue(name, QUrl::FullyDecoded);
}

inline QJsonArray contactRequests() { return testenv::Sim::requestsTo(QStringLiteral("/api/contact"), QStringLiteral("POST")); }

// The next `count` contact checks answer this body.
inline void scriptContact(const QJsonObject& body, int count = 1) {
  testenv::Sim::answer({{QStringLiteral("method"), QStringLiteral("POST")},
                        {QStringLiteral("path"), QStringLiteral("/api/contact")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("body"), body},
                        {QStringLiteral("count"), count}});
}

}  // namespace landingtest
