#pragma once
// Whose account a sign-in answer belongs to.
#include <QJsonValue>
#include <QString>
#include <optional>

namespace tesmo {

struct AutoLoginTarget {
  QString extension;
  QString domain;

  // From the answer's sip_credentials (extension and domain, trimmed); none unless both are
  // non-empty.
  static std::optional<AutoLoginTarget> fromResponse(const QJsonValue& body);
  // False when either argument is empty; extension compared exactly, domain ignoring case,
  // both arguments trimmed.
  bool isSignedInAs(const QString& domain, const QString& extension) const;
};

}  // namespace tesmo
