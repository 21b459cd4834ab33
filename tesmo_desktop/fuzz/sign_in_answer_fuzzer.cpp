// Feeds arbitrary bytes to the readers of the sign-in answer (/desktop/login and
// /desktop/autologin) as the sign-in and the account switch decode it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <variant>

#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/features/auth/services/auto_login_target.h"
#include "tesmo_desktop/features/auth/services/sign_in_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tesmo;
  const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) return 0;
  (void)AutoLoginTarget::fromResponse(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
  if (!doc.isObject()) return 0;
  const QJsonObject object = doc.object();
  (void)object.value(QStringLiteral("result")).toString();
  (void)object.value(QStringLiteral("message")).toString();

  const auto read = SignInAnswer::read(object);
  const SignInAnswer* answer = std::get_if<SignInAnswer>(&read);
  if (!answer) return 0;
  // What is stored is usable: four non-empty SIP values and a domain that every later REST,
  // SIP and Socket.IO address can be built from.
  const SipCredentials& sip = answer->sip;
  if (sip.extension.isEmpty() || sip.sipPassword.isEmpty() || sip.sipUsername.isEmpty() || sip.domain.isEmpty()) std::abort();
  if (!isValidTenantHost(sip.domain)) std::abort();
  for (int port : {kTenantRestPort, kTenantSocketPort, kTenantSipPort}) {
    const std::optional<QUrl> url = tenantUrl(sip.domain, QStringLiteral("/api/index"), port);
    if (!url || url->host().isEmpty() || url->port() != port || url->path() != QLatin1String("/api/index")) std::abort();
  }
  const auto target = AutoLoginTarget::fromResponse(object);
  if (!target || !target->isSignedInAs(sip.domain, sip.extension.trimmed())) {
    // An answer the sign-in takes names an account the account switch recognises, unless
    // the extension is made of spaces only.
    if (!sip.extension.trimmed().isEmpty()) std::abort();
  }
  return 0;
}
