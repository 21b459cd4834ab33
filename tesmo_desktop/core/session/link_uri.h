#pragma once
// A literal split of a link into its parts (scheme, authority, path, query, fragment), without
// the normalisation of QUrl: a host such as "555" stays "555" and is never read as an address.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tesmo {

struct LinkUri {
  QString text;      // the link as given
  QString scheme;    // as written
  bool hasAuthority = false;
  QString userInfo;  // raw
  bool hasUserInfo = false;
  QString host;      // raw, lower case not applied
  QString port;      // raw digits after ":", empty when none
  bool hasPort = false;
  QString path;      // raw (percent-encoded)
  bool hasQuery = false;
  QString query;     // raw
  bool hasFragment = false;
  QString fragment;  // raw

  // None when the text has no scheme.
  static std::optional<LinkUri> parse(const QString& text);

  // Path segments, percent-decoded; a leading "/" is skipped and an empty path gives none.
  QStringList pathSegments() const;
  // Query parameters in order, percent-decoded (keys and values).
  QList<std::pair<QString, QString>> queryItems() const;
  // The first value of a query parameter, none when absent.
  std::optional<QString> queryValue(const QString& key) const;
  // All values of a query parameter.
  QStringList queryValues(const QString& key) const;
};

QString percentDecode(const QString& text);

}  // namespace tesmo
