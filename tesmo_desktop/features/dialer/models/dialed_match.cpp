/*
 * Finds whom typed digits reach by scanning lists the caller passes in, with no state kept between
 * calls. Extensions are scanned twice, for an exact and then a prefix match; contacts once,
 * holding the first prefix match until the end.
 */
#include "tesmo_desktop/features/dialer/models/dialed_match.h"

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

// Accepts ASCII digits only. An empty text passes, so the caller tests for that itself.
bool isAllDigits(const QString& text) {
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

DialedMatch extensionMatch(const QVariantMap& record, bool exact) {
  const QString extension = asText(record.value(QStringLiteral("extension")));
  QString name = (asText(record.value(QStringLiteral("firstname"))) + QLatin1Char(' ') +
                  asText(record.value(QStringLiteral("lastname"))))
                     .trimmed();
  // A record with neither name shows its extension as the name.
  if (name.isEmpty()) name = extension;
  return DialedMatch{DialedMatchKind::extension, name, extension, QString(), exact};
}

}  // namespace

QString dialedDigits(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out.append(c);
  }
  return out;
}

std::optional<DialedMatch> matchDialedNumber(const QString& typed, const QList<QVariantMap>& extensions) {
  if (typed.isEmpty() || !isAllDigits(typed)) return std::nullopt;
  for (const QVariantMap& record : extensions) {
    if (asText(record.value(QStringLiteral("extension"))) == typed) return extensionMatch(record, true);
  }
  // With extensions 201 and 202, "2" offers nothing, while "20" offers 201.
  if (typed.size() < 2) return std::nullopt;
  for (const QVariantMap& record : extensions) {
    const QString extension = asText(record.value(QStringLiteral("extension")));
    if (!extension.isEmpty() && extension.startsWith(typed)) return extensionMatch(record, false);
  }
  return std::nullopt;
}

std::optional<DialedMatch> matchCompanyContact(const QString& typed, const QList<DirectoryContact>& contacts) {
  const QString digits = dialedDigits(typed);
  if (digits.size() < 3 || typed.contains(QLatin1Char('*')) || typed.contains(QLatin1Char('#'))) return std::nullopt;
  // Held back while the scan goes on: for "555", a contact with 5551234 gives way to a later one
  // with exactly 555.
  std::optional<DialedMatch> prefix;
  for (const DirectoryContact& contact : contacts) {
    const QString companyName = contact.companyname.value_or(QString());
    QString name = contact.fullName();
    if (name.isEmpty()) name = companyName;
    if (name.isEmpty()) continue;
    const QString company = companyName == name ? QString() : companyName;
    const std::optional<QString> phones[] = {contact.phone, contact.phone2, contact.officePhone};
    for (const std::optional<QString>& phone : phones) {
      if (!phone) continue;
      const QString phoneDigits = dialedDigits(*phone);
      if (phoneDigits.isEmpty()) continue;
      // Comparison ignores the plus, but the offered number keeps it: "+1 (555) 0100" becomes
      // "+15550100".
      const QString number = phone->trimmed().startsWith(QLatin1Char('+')) ? QLatin1Char('+') + phoneDigits : phoneDigits;
      if (phoneDigits == digits) return DialedMatch{DialedMatchKind::contact, name, number, company, true};
      if (!prefix && phoneDigits.startsWith(digits)) prefix = DialedMatch{DialedMatchKind::contact, name, number, company, false};
    }
  }
  return prefix;
}

}  // namespace tesmo
