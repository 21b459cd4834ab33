/*
 * Checks and normalises the control plane's address, then derives the other addresses from it. The
 * constructor is private, so outside code gets its first configuration from create, and the rest
 * can rely on a lower-case scheme, a host and a path without trailing slashes. Links from
 * elsewhere are compared with that base before they are accepted.
 */
#include "tesmo_meet/src/core/tesmo_meet_config.h"

namespace tesmo::meet {

bool isLoopbackHost(const QString& host) {
  const QString h = host.toLower();
  return h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1") ||
         h == QLatin1String("[::1]");
}

std::variant<TesmoMeetConfig, QString> TesmoMeetConfig::create(const QUrl& uri) {
  const QString prefix = QStringLiteral("Invalid argument (controlPlaneBaseUri): ");
  if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty()) {
    return prefix + QStringLiteral("must be an absolute http(s) URI");
  }
  const QString scheme = uri.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    return prefix + QStringLiteral("must use http or https");
  }
  QString path = uri.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (scheme == QLatin1String("https") || isLoopbackHost(uri.host())) {
    if (!path.endsWith(QLatin1String("/meet/api/v1"))) return prefix + QStringLiteral("must end in /meet/api/v1");
  } else {
    return prefix + QStringLiteral("must use https outside local development");
  }
  QUrl base;
  base.setScheme(scheme);
  base.setUserInfo(uri.userInfo());
  base.setHost(uri.host());
  // An unset port stays -1 here; isSameOrigin fills in the default when it compares.
  base.setPort(uri.port());
  base.setPath(path);
  return TesmoMeetConfig(base);
}

QUrl TesmoMeetConfig::endpoint(const QString& relativePath) const {
  QString rel = relativePath;
  while (rel.startsWith(QLatin1Char('/'))) rel.remove(0, 1);
  QUrl url = base_;
  // StrictMode expects an encoded path, hence the FullyEncoded base. In the default decoded mode a
  // "%2F" inside an id would become "%252F".
  url.setPath(base_.path(QUrl::FullyEncoded) + QLatin1Char('/') + rel, QUrl::StrictMode);
  return url;
}

QUrl TesmoMeetConfig::meetingUri() const {
  const QStringList segments = base_.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QStringList kept;
  for (const QString& segment : segments) {
    kept.append(segment);
    if (segment == QLatin1String("meet")) break;
  }
  // Without a "meet" segment the loop has kept the whole path, so it is dropped here.
  if (!kept.contains(QStringLiteral("meet"))) kept.clear();
  kept << QStringLiteral("m") << QStringLiteral("placeholder");
  QUrl url = base_;
  url.setPath(QLatin1Char('/') + kept.join(QLatin1Char('/')));
  return url;
}

bool TesmoMeetConfig::isSameOrigin(const QUrl& url) const {
  // An https URL without a port therefore matches one with port 443.
  const auto defaultPort = [](const QUrl& u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
  return url.scheme().toLower() == base_.scheme() && url.host().toLower() == base_.host().toLower() &&
         defaultPort(url) == defaultPort(base_);
}

bool TesmoMeetConfig::isSafeLink(const QUrl& url) const {
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  return url.scheme().toLower() == QLatin1String("https") || isSameOrigin(url);
}

QString meetLoggableUrl(const QUrl& url) {
  return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

}  // namespace tesmo::meet
