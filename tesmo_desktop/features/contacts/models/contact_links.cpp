#include "tesmo_desktop/features/contacts/models/contact_links.h"

#include <QRegularExpression>

namespace tesmo {
namespace {

QString digitsOf(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out.append(c);
  }
  return out;
}

}  // namespace

std::optional<QUrl> mailLinkFor(const QString& address) {
  // One address: a local part of the characters an address may hold, "@", a domain of
  // labels. A "?" after the domain (a query with cc, body or attach) is therefore refused.
  static const QRegularExpression plain(QStringLiteral(
      "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
      "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
  const QString a = address.trimmed();
  if (a.isEmpty() || a.size() > 254 || !plain.match(a).hasMatch()) return std::nullopt;
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  // Encoded path: nothing in it may be read as "?", "&" or "#".
  url.setPath(QString::fromLatin1(QUrl::toPercentEncoding(a, "@")), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

bool callerNumberMatches(const QString& callerNumber, const QString& contactPhone) {
  const QString a = digitsOf(callerNumber);
  const QString b = digitsOf(contactPhone);
  if (a.isEmpty() || b.isEmpty()) return false;
  if (a == b) return true;
  const QString& shorter = a.size() < b.size() ? a : b;
  const QString& longer = a.size() < b.size() ? b : a;
  return shorter.size() >= kCallerSuffixDigits && longer.endsWith(shorter);
}

}  // namespace tesmo
