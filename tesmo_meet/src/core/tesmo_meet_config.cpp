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
  if (scheme == QLatin1String("http") && !isLoopbackHost(uri.host())) {
    return prefix + QStringLiteral("must use https outside local development");
  }
  QString path = uri.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (!path.endsWith(QLatin1String("/meet/api/v1"))) {
    return prefix + QStringLiteral("must end in /meet/api/v1");
  }
  QUrl base = uri;
  base.setPath(path);
  return TesmoMeetConfig(base);
}

QUrl TesmoMeetConfig::endpoint(const QString& relativePath) const {
  QString rel = relativePath;
  while (rel.startsWith(QLatin1Char('/'))) rel.remove(0, 1);
  QUrl url = base_;
  url.setQuery(QString());
  url.setFragment(QString());
  url.setPath(base_.path() + QLatin1Char('/') + rel);
  return url;
}

}  // namespace tesmo::meet
