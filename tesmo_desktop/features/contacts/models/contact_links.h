#pragma once
// Links and number rules around a contact: the mail link of an address, and whether a caller's
// number belongs to a contact's phone.
#include <QString>
#include <QUrl>
#include <optional>

namespace tesmo {

// A "mailto:" link for one plain address (local part "@" domain, no spaces, no query or header
// characters): the address percent-encoded as the link's path, so characters such as "?" or
// "&" in it can never add recipients, a subject, a body or attachments. None for anything
// that is not one plain address.
std::optional<QUrl> mailLinkFor(const QString& address);

// The shortest run of digits a number must share at its end with a contact's phone to be
// taken for that contact when the two are not equal: shorter tails (an extension such as 204)
// would match every phone that happens to end in them.
inline constexpr int kCallerSuffixDigits = 7;

// True when the two numbers (compared by their digits alone) are equal, or when one ends with
// the other and the shorter has at least kCallerSuffixDigits digits.
bool callerNumberMatches(const QString& callerNumber, const QString& contactPhone);

}  // namespace tesmo
