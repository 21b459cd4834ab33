#pragma once
// The numbering data a caller ID's country is found with, generated at build time from
// libphonenumber's metadata by tools/did-country. It is static read-only data of the App: the
// strings are one blob and the tables hold offsets into it (no pointers to relocate at load).
#include <cstddef>
#include <cstdint>

namespace tesmo::did_country {

// A possible-lengths mask that the metadata left empty: every length may match.
inline constexpr std::uint32_t kAnyLength = 0xFFFFFFFFu;

// The national-number pattern of one kind of number and its possible lengths (bit n set:
// n digits possible; 0: no number of this kind).
struct NumberPattern {
  std::uint32_t pattern;  // offset in kStrings; 0: none (never matches)
  std::uint32_t lengths;
};

// The kinds of number whose patterns decide that a number is valid in a region.
inline constexpr int kNumberTypeCount = 10;

struct Region {
  char code[4];  // ISO 3166 code, or "001" for a non-geographic numbering
  std::uint32_t leadingDigits;  // offset; 0: the region has none
  std::uint32_t nationalPrefixForParsing;  // offset; 0: none
  std::uint32_t nationalPrefixTransformRule;  // offset; 0: none
  std::uint32_t localOnlyLengths;  // lengths dialable only inside an area
  NumberPattern general;
  // Fixed line, mobile, toll free, premium rate, shared cost, personal number, VoIP, pager,
  // UAN, voicemail.
  NumberPattern types[kNumberTypeCount];
};

// A country calling code and its regions: kRegions[firstRegion .. firstRegion + regionCount),
// main region first.
struct CallingCode {
  std::uint16_t code;
  std::uint16_t firstRegion;
  std::uint16_t regionCount;
};

extern const char kStrings[];
extern const Region kRegions[];
extern const std::size_t kRegionCount;
extern const CallingCode kCallingCodes[];  // ascending by code
extern const std::size_t kCallingCodeCount;

}  // namespace tesmo::did_country
