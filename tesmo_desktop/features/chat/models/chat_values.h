#pragma once
// Lenient readers shared by the chat records: the server sends loosely typed values, and
// every reader turns them into text or numbers without failing.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace tesmo {

// A value as text: missing or null is empty, a whole number has no decimals, a list or
// object is its compact JSON text.
QString chatText(const QVariant& value);
// True for a missing or null value.
inline bool isAbsent(const QVariant& value) { return !value.isValid() || value.isNull(); }
// A whole number: an integer as it is, anything else parsed from its trimmed text (a
// fraction does not parse).
std::optional<qint64> chatWholeNumber(const QVariant& value);
// An epoch time from a whole number (above 999,999,999,999: milliseconds, else seconds) or
// an ISO 8601 text; local time. None for anything else, and for times out of range.
std::optional<QDateTime> chatTime(const QVariant& value);
// A list as its elements' texts (empty ones dropped); a text as "[a, b]" or "a,b" with one
// leading "[" and one trailing "]" removed, split at ",", pieces trimmed and without double
// quotes (empty ones dropped); missing is empty.
QStringList chatList(const QVariant& value);

}  // namespace tesmo
