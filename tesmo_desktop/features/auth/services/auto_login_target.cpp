/*
 * Reads extension and domain from a sign-in answer and compares them with the stored account, so
 * that AccountSwitchController can end a link for the account already in use before signing it
 * out.
 */
#include "tesmo_desktop/features/auth/services/auto_login_target.h"

#include <QJsonObject>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

std::optional<AutoLoginTarget> AutoLoginTarget::fromResponse(const QJsonValue& body) {
  if (!body.isObject()) return std::nullopt;
  const QJsonValue creds = body.toObject().value(QStringLiteral("sip_credentials"));
  if (!creds.isObject()) return std::nullopt;
  const QJsonObject o = creds.toObject();
  AutoLoginTarget target{asText(o.value(QStringLiteral("extension"))).trimmed(),
                         asText(o.value(QStringLiteral("domain"))).trimmed()};
  // Half an identity counts as none, so a target that exists has both parts to compare.
  if (target.extension.isEmpty() || target.domain.isEmpty()) return std::nullopt;
  return target;
}

bool AutoLoginTarget::isSignedInAs(const QString& domainArg, const QString& extensionArg) const {
  const QString d = domainArg.trimmed();
  const QString e = extensionArg.trimmed();
  if (d.isEmpty() || e.isEmpty()) return false;
  return extension == e && domain.compare(d, Qt::CaseInsensitive) == 0;
}

}  // namespace tesmo
