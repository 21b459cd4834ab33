/*
 * Posts the account to the simulator's login address and stores what later requests and a new
 * sign-in need.
 */
#include "tests/support/sim_session.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/session/session_service.h"
#include "tests/support/test_env.h"

namespace testenv {

QString signInToSim(const SimAccount& account) {
  const QString host = simHost();
  const auto url = tesmo::tenantUrl(host, QStringLiteral("/desktop/login"));
  const tesmo::HttpResponse response = run(tesmo::ApiClient::post(
      *url, {{QStringLiteral("domain"), host}, {QStringLiteral("username"), account.username}, {QStringLiteral("password"), account.password}}));
  // A refused sign-in ends the whole process here, so a test never goes on without a session.
  if (response.status != 200) qFatal("sign-in to the simulator failed: %d %s", response.status, qPrintable(response.error));
  const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
  run(tesmo::ApiClient::extractAndSaveCookie(response));
  // A body that is no JSON object, or has no session_id, gives an empty string, which is saved and
  // returned as it is.
  const QString sessionId = answer.value(QStringLiteral("session_id")).toString();
  run(tesmo::ApiClient::saveSessionCookie(sessionId));
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), host);
  run(tesmo::SessionService::saveCredentials(host, account.username, account.password));
  return sessionId;
}

}  // namespace testenv
