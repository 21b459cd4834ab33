#pragma once
// The language data the date and time texts and the plural forms are written with, generated at
// build time from ICU's CLDR data by tools/time-formats for every locale name the App's callers
// pass (the seven language codes and QLocale's names for them, "en_US", "pt_BR", ...). The App
// itself does not call ICU: its formatters cost no ICU data or code pages at run time. It is
// static read-only data: the strings are one UTF-8 blob and the tables hold offsets into it (no
// pointers to relocate at load). The date patterns are in ICU's pattern syntax, read with
// forEachPatternPart below by both the generator (which checks every field) and the App.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tesmo::cldr {

// The patterns of a locale: the best pattern of each skeleton the App formats with, and the long
// date with the short time as the language joins them.
enum DatePattern : int {
  kClock,            // "jmm": the hour as the language counts it, "h:mm a" / "HH:mm"
  kWeekday,          // "EEE"
  kMonthDay,         // "MMMd"
  kYearMonthDay,     // "yMMMd"
  kWeekdayMonthDay,  // "MEd"
  kNumericDate,      // "yMd"
  kLongDateTime,     // long date, short time: "MMMM d, y 'at' h:mm a"
  kDatePatternCount
};

// Month and weekday names: the form inside a date and the stand-alone form, abbreviated or wide.
enum NameForm : int { kFormatAbbreviated, kFormatWide, kStandAloneAbbreviated, kStandAloneWide, kNameFormCount };

// Offsets into kStrings; 0 is the empty string (a name no pattern of the locale uses).
struct DateLocale {
  char name[8];  // "en", "pt_BR"
  std::uint32_t patterns[kDatePatternCount];
  std::uint32_t months[kNameFormCount][12];   // January first
  std::uint32_t weekdays[kNameFormCount][7];  // Sunday first
  std::uint32_t dayPeriods[2];                // AM, PM
};

// The counts in the plural category "one" of a language, as a set of absolute values: for these
// languages it is {1}, {0, 1} or empty (the generator checks that no other count is "one").
struct PluralLanguage {
  char language[4];
  bool zeroIsOne;
  bool oneIsOne;
};

extern const char kStrings[];
extern const DateLocale kDateLocales[];
extern const std::size_t kDateLocaleCount;
extern const PluralLanguage kPluralLanguages[];
extern const std::size_t kPluralLanguageCount;

constexpr bool isPatternLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The name form a field is written with, -1 for a number, -2 for a field the App's formatter
// does not write (the generator fails the build on one).
//   y: year (yy: its last two digits); M/L: month, as a number (M, MM) or a name (3: abbreviated,
//   4: wide; L stand-alone); d: day; E: weekday (1-3 abbreviated, 4 wide), c: stand-alone weekday
//   (3, 4); h 1-12, H 0-23, K 0-11, k 1-24; m: minute; a: AM/PM.
constexpr int fieldNameForm(char letter, int count) {
  switch (letter) {
    case 'y':
      return count <= 4 ? -1 : -2;
    case 'M':
    case 'L': {
      const bool standAlone = letter == 'L';
      if (count <= 2) return -1;
      if (count == 3) return standAlone ? kStandAloneAbbreviated : kFormatAbbreviated;
      if (count == 4) return standAlone ? kStandAloneWide : kFormatWide;
      return -2;
    }
    case 'E':
      if (count <= 3) return kFormatAbbreviated;
      return count == 4 ? kFormatWide : -2;
    case 'c':
      if (count == 3) return kStandAloneAbbreviated;
      return count == 4 ? kStandAloneWide : -2;
    case 'd':
    case 'h':
    case 'H':
    case 'K':
    case 'k':
    case 'm':
      return count <= 2 ? -1 : -2;
    case 'a':
      return count <= 3 ? kNameFormCount : -2;  // not a month or weekday: the day periods
    default:
      return -2;
  }
}

// Walks a pattern as ICU's SimpleDateFormat does: a run of one ASCII letter is a field, text in
// single quotes is literal, two single quotes are one quote (inside quotes or outside), and every
// other character stands for itself. literal(std::string_view) gets the literal text a byte run
// at a time (UTF-8 passes through whole); field(char letter, int count) each field.
template <typename Literal, typename Field>
constexpr void forEachPatternPart(std::string_view pattern, Literal&& literal, Field&& field) {
  bool inQuote = false;
  char letter = 0;
  int count = 0;
  std::size_t literalStart = 0;
  std::size_t literalLength = 0;
  auto flushLiteral = [&] {
    if (literalLength > 0) literal(pattern.substr(literalStart, literalLength));
    literalLength = 0;
  };
  auto addLiteral = [&](std::size_t at) {
    if (literalLength > 0 && literalStart + literalLength != at) flushLiteral();
    if (literalLength == 0) literalStart = at;
    ++literalLength;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (count > 0 && c != letter) {
      field(letter, count);
      count = 0;
    }
    if (c == '\'') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        addLiteral(i);
        ++i;
      } else {
        inQuote = !inQuote;
      }
    } else if (!inQuote && isPatternLetter(c)) {
      flushLiteral();
      letter = c;
      ++count;
    } else {
      addLiteral(i);
    }
  }
  if (count > 0) field(letter, count);
  flushLiteral();
}

}  // namespace tesmo::cldr
