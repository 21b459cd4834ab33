/*
 * Splits a link into its parts by plain text search, without judging whether the scheme or host
 * makes sense. parse() decodes the host only and stores the user info, path, query and fragment as
 * written; pathSegments() and queryItems() decode after splitting, so an encoded separator stays
 * part of its value.
 */
#include "tesmo_desktop/core/session/link_uri.h"

#include <QUrl>

namespace tesmo {

QString percentDecode(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

std::optional<LinkUri> LinkUri::parse(const QString& input) {
  LinkUri uri;
  uri.text = input;
  const QString text = input.trimmed();
  const int colon = text.indexOf(QLatin1Char(':'));
  if (colon <= 0) return std::nullopt;
  const QString scheme = text.left(colon);
  // This test accepts letters of other scripts; the loop below then limits the whole scheme to
  // ASCII. Its case is kept, so callers lower it before comparing.
  if (!scheme.at(0).isLetter()) return std::nullopt;
  for (const QChar c : scheme) {
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
        c != QLatin1Char('.')) {
      return std::nullopt;
    }
  }
  uri.scheme = scheme;
  QString rest = text.mid(colon + 1);
  // The fragment is cut before the query, because a "?" after "#" belongs to the fragment. The has
  // flags tell an empty part from an absent one.
  const int hash = rest.indexOf(QLatin1Char('#'));
  if (hash >= 0) {
    uri.hasFragment = true;
    uri.fragment = rest.mid(hash + 1);
    rest = rest.left(hash);
  }
  const int question = rest.indexOf(QLatin1Char('?'));
  if (question >= 0) {
    uri.hasQuery = true;
    uri.query = rest.mid(question + 1);
    rest = rest.left(question);
  }
  if (rest.startsWith(QLatin1String("//"))) {
    uri.hasAuthority = true;
    rest = rest.mid(2);
    const int slash = rest.indexOf(QLatin1Char('/'));
    QString authority = slash >= 0 ? rest.left(slash) : rest;
    uri.path = slash >= 0 ? rest.mid(slash) : QString();
    // The last "@" separates the host, so user info may itself contain one.
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
      uri.hasUserInfo = true;
      uri.userInfo = authority.left(at);
      authority = authority.mid(at + 1);
    }
    int portColon = -1;
    // Colons inside an IPv6 address are not port separators; only one directly after "]" is.
    // "[::1]:80" gives host "[::1]" and port "80", and the port stays text.
    if (authority.startsWith(QLatin1Char('['))) {
      const int close = authority.indexOf(QLatin1Char(']'));
      if (close >= 0 && close + 1 < authority.size() && authority.at(close + 1) == QLatin1Char(':')) {
        portColon = close + 1;
      }
    } else {
      portColon = authority.lastIndexOf(QLatin1Char(':'));
    }
    if (portColon >= 0) {
      uri.hasPort = true;
      uri.port = authority.mid(portColon + 1);
      authority = authority.left(portColon);
    }
    uri.host = percentDecode(authority);
  } else {
    uri.path = rest;
  }
  return uri;
}

QStringList LinkUri::pathSegments() const {
  QString p = path;
  if (p.startsWith(QLatin1Char('/'))) p.remove(0, 1);
  if (p.isEmpty()) return {};
  QStringList segments;
  // "/a%2Fb/c" gives "a/b" and "c". A trailing slash adds an empty last segment.
  for (const QString& s : p.split(QLatin1Char('/'))) segments.append(percentDecode(s));
  return segments;
}

QList<std::pair<QString, QString>> LinkUri::queryItems() const {
  QList<std::pair<QString, QString>> items;
  if (query.isEmpty()) return items;
  for (const QString& piece : query.split(QLatin1Char('&'))) {
    if (piece.isEmpty()) continue;
    // Only the first "=" separates: "a=b=c" gives "a" and "b=c". A piece without one gets an empty
    // value, so queryValue() still reports it as present. A "+" is not turned into a space.
    const int eq = piece.indexOf(QLatin1Char('='));
    if (eq < 0) {
      items.append({percentDecode(piece), QString()});
    } else {
      items.append({percentDecode(piece.left(eq)), percentDecode(piece.mid(eq + 1))});
    }
  }
  return items;
}

// The first of several equal names wins, and names are case-sensitive; queryValues() returns them
// all in order.
std::optional<QString> LinkUri::queryValue(const QString& key) const {
  for (const auto& [k, v] : queryItems()) {
    if (k == key) return v;
  }
  return std::nullopt;
}

QStringList LinkUri::queryValues(const QString& key) const {
  QStringList values;
  for (const auto& [k, v] : queryItems()) {
    if (k == key) values.append(v);
  }
  return values;
}

}  // namespace tesmo
