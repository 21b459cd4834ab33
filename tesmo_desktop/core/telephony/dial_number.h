#pragma once
// A phone number as people write it ("+44 20 7946 0011", "(415) 555-0199") made dialable: the
// characters a phone system dials, nothing else.
#include <QString>

namespace tesmo {

// Keeps the digits (any script's decimal digits, as 0-9), "*" and "#", and a "+" that leads the
// number; spaces, brackets, dashes, dots and everything else go. Empty when nothing is left.
QString normalizeDialNumber(const QString& number);

}  // namespace tesmo
