#pragma once
// A phone number as people write it ("+44 20 7946 0011", "(415) 555-0199") made dialable: the
// characters a phone system dials, nothing else.
#include <QString>

namespace tesmo {

// Keeps the digits (any script's decimal digits, as 0-9), "*" and "#", and a "+" that leads the
// number; spaces, brackets, dashes, dots and everything else go. Empty when nothing is left.
QString normalizeDialNumber(const QString& number);

// A number from an address book, read by the rules people write numbers with:
// - a label before the number ("Tel: ", "Mobile:") is not part of it;
// - an extension written after it ("ext. 23", "x23", "extension 23", ";ext=23") is not dialled
//   with the number: it is given apart, for the caller to key in once the call is answered;
// - in an international number the national trunk prefix written as "(0)" is dropped
//   ("+44 (0)20 7946 0011" dials +442079460011);
// - a number with letters in it ("1-800-FLOWERS", "555-0100 mobile") is not dialled, as links
//   with letters are not: keeping only its digits would call another number.
struct ContactDialNumber {
  QString number;     // what is dialled; empty when the text cannot be dialled
  QString extension;  // the extension's digits, empty when none was written
};
ContactDialNumber contactDialNumber(const QString& written);

}  // namespace tesmo
