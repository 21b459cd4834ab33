#pragma once
// Whom the digits on the dialer reach: a colleague's extension (from the account's extension
// list) or a contact of the company directory. A match is exact (the digits are the whole
// number) or a prefix (the digits begin the number, which the dialer then offers).
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "tesmo_desktop/features/call/services/team_directory_client.h"

namespace tesmo {

enum class DialedMatchKind { extension, contact };

struct DialedMatch {
  DialedMatchKind kind = DialedMatchKind::extension;
  QString name;
  QString number;
  QString company;
  bool exact = false;
  bool operator==(const DialedMatch&) const = default;
};

// A contact of the company directory (the directory's page rows have the team's shape).
using DirectoryContact = TeamMember;

// The typed number against the extension records ("extension", "firstname", "lastname"):
// digits only; an exact extension first, then (from two digits on) the first extension that
// begins with the number.
std::optional<DialedMatch> matchDialedNumber(const QString& typed, const QList<QVariantMap>& extensions);

// The typed number (at least three digits, no "*" or "#") against the contacts' phones
// (phone, phone2, office phone): the first exact match, else the first prefix match.
std::optional<DialedMatch> matchCompanyContact(const QString& typed, const QList<DirectoryContact>& contacts);

// The text without every character that is not a decimal digit.
QString dialedDigits(const QString& text);

}  // namespace tesmo
