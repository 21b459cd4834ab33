#include "tesmo_desktop/core/network/tenant_url.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace tesmo {

bool isValidTenantHost(const QString& host) {
  if (host.isEmpty() || host.size() > 253) return false;
  // Letters, digits, dots, hyphens and the colons of an IPv6 address; nothing else (the
  // address parser below lets some control characters through).
  static const QRegularExpression allowed(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9.:-]+")));
  if (!allowed.match(host).hasMatch()) return false;
  QHostAddress address;
  if (address.setAddress(host)) {
    // Plain addresses only: no scope ids or other decorations.
    return !host.contains(QLatin1Char('%'));
  }
  // Anchored as a whole: "$" alone would also match before a final line break.
  static const QRegularExpression label(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?")));
  const QStringList labels = host.split(QLatin1Char('.'));
  for (const QString& part : labels) {
    if (!label.match(part).hasMatch()) return false;
  }
  return true;
}

QString invalidTenantHostMessage(const QString& host) {
  return QStringLiteral("\"%1\" is not a valid server host name. Enter only the host, such as pbx.example.com.").arg(host);
}

std::optional<QUrl> tenantUrl(const QString& host, const QString& path, int port) {
  if (!isValidTenantHost(host)) return std::nullopt;
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(host);
  url.setPort(port);
  const int q = path.indexOf(QLatin1Char('?'));
  if (q >= 0) {
    url.setPath(path.left(q));
    url.setQuery(path.mid(q + 1));
  } else {
    url.setPath(path);
  }
  if (!url.isValid()) return std::nullopt;
  return url;
}

}  // namespace tesmo
