// The caller ID's country against libphonenumber itself: the App finds it from a table
// generated out of libphonenumber's metadata, and must answer as Parse("+" digits, "ZZ") and
// GetRegionCodeForNumber do (no region, or a non-geographic one, is no country).
#include <gtest/gtest.h>
#include <phonenumbers/logger.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <QString>
#include <list>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tesmo_desktop/features/dialer/widgets/did_flag.h"

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

const PhoneNumberUtil& util() {
  static const PhoneNumberUtil* instance = [] {
    PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    util->SetLogger(new i18n::phonenumbers::NullLogger());
    return util;
  }();
  return *instance;
}

std::optional<QString> libphonenumberCountry(const std::string& digits) {
  PhoneNumber number;
  if (util().Parse("+" + digits, "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) return std::nullopt;
  std::string region;
  util().GetRegionCodeForNumber(number, &region);
  if (region.size() != 2 || region == "ZZ") return std::nullopt;
  return QString::fromStdString(region);
}

std::string show(const std::optional<QString>& country) {
  return country ? country->toStdString() : std::string("none");
}

// Compares both answers over the numbers; the first differences are listed.
void expectSameAsLibphonenumber(const std::vector<std::string>& numbers) {
  int differences = 0;
  for (const std::string& digits : numbers) {
    const std::optional<QString> ours = tesmo::didCountryCode(QString::fromStdString(digits));
    const std::optional<QString> theirs = libphonenumberCountry(digits);
    if (ours != theirs && ++differences <= 20) {
      ADD_FAILURE() << "+" << digits << ": " << show(ours) << ", libphonenumber " << show(theirs);
    }
  }
  EXPECT_EQ(differences, 0) << "of " << numbers.size() << " numbers";
}

// The example number of every region and non-geographic numbering, of every type it has.
std::vector<std::string> exampleNumbers() {
  std::vector<std::string> numbers;
  auto add = [&](const PhoneNumber& number) {
    std::string e164;
    util().Format(number, PhoneNumberUtil::E164, &e164);
    numbers.push_back(e164.substr(1));
  };
  std::set<std::string> regions;
  util().GetSupportedRegions(&regions);
  for (const std::string& region : regions) {
    std::set<PhoneNumberUtil::PhoneNumberType> types;
    util().GetSupportedTypesForRegion(region, &types);
    for (const auto type : types) {
      PhoneNumber number;
      if (util().GetExampleNumberForType(region, type, &number)) add(number);
    }
  }
  std::set<int> global;
  util().GetSupportedGlobalNetworkCallingCodes(&global);
  for (const int code : global) {
    std::set<PhoneNumberUtil::PhoneNumberType> types;
    util().GetSupportedTypesForNonGeoEntity(code, &types);
    for (const auto type : types) {
      PhoneNumber number;
      if (util().GetExampleNumberForType(type, &number) && number.country_code() == code) add(number);
    }
    PhoneNumber number;
    if (util().GetExampleNumberForNonGeoEntity(code, &number)) add(number);
  }
  return numbers;
}

TEST(DidCountryAsLibphonenumber, ExampleNumbersOfEveryRegionAndType) {
  const std::vector<std::string> numbers = exampleNumbers();
  ASSERT_GT(numbers.size(), 1000u);  // about 245 regions with several types each
  expectSameAsLibphonenumber(numbers);
}

// Near misses of the example numbers: a digit fewer or more, and a national prefix or trunk
// digit written after the country code (which libphonenumber drops when the rest still fits).
TEST(DidCountryAsLibphonenumber, ExampleNumbersShortenedLengthenedAndWithATrunkPrefix) {
  std::vector<std::string> numbers;
  for (const std::string& digits : exampleNumbers()) {
    numbers.push_back(digits.substr(0, digits.size() - 1));
    numbers.push_back(digits + "5");
    PhoneNumber parsed;
    if (util().Parse("+" + digits, "ZZ", &parsed) != PhoneNumberUtil::NO_PARSING_ERROR) continue;
    const std::string code = std::to_string(parsed.country_code());
    const std::string national = digits.substr(code.size());
    for (const char* prefix : {"0", "1", "8", "01", "06", "044", "15", "9"}) {
      numbers.push_back(code + prefix + national);
    }
  }
  expectSameAsLibphonenumber(numbers);
}

// Random digits after every calling code, of every length from too short to too long.
TEST(DidCountryAsLibphonenumber, RandomNumbersOfEveryCallingCode) {
  std::set<int> codes;
  util().GetSupportedCallingCodes(&codes);
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> digit(0, 9);
  std::vector<std::string> numbers;
  for (const int code : codes) {
    // Codes of several regions get more: which region a number falls to is decided there.
    std::list<std::string> regions;
    util().GetRegionCodesForCountryCallingCode(code, &regions);
    const int perLength = regions.size() > 1 ? 60 : 4;
    for (int length = 0; length <= 18; ++length) {
      for (int i = 0; i < perLength; ++i) {
        std::string digits = std::to_string(code);
        for (int k = 0; k < length; ++k) digits.push_back(char('0' + digit(random)));
        numbers.push_back(digits);
      }
    }
  }
  expectSameAsLibphonenumber(numbers);
}

TEST(DidCountryAsLibphonenumber, SharedCodesNonGeographicAndMalformedNumbers) {
  const struct {
    const char* did;
    const char* country;  // nullptr: none
  } rows[] = {
      // +1: the United States, Canada and the Caribbean share one code.
      {"+1 212 555 0199", "US"},
      {"+1 416 555 0199", "CA"},
      {"+1 242 357 1234", "BS"},
      {"+1 876 533 1234", "JM"},
      {"+1 1 212 555 0199", "US"},  // trunk digit after the code
      // +7: Russia and Kazakhstan.
      {"+7 495 123 4567", "RU"},
      {"+7 727 123 4567", "KZ"},
      {"+7 8 495 123 4567", "RU"},
      // +44: the United Kingdom and the Crown Dependencies.
      {"+44 20 7946 0018", "GB"},
      {"+44 1534 456 789", "JE"},
      {"+44 1481 256 789", "GG"},
      {"+44 1624 756 789", "IM"},
      {"+44 0 20 7946 0018", "GB"},
      // +262 Réunion and Mayotte, +590 Guadeloupe, Saint-Barthélemy and Saint-Martin.
      {"+262 262 16 1234", "RE"},
      {"+262 269 60 1234", "YT"},
      {"+590 590 10 1234", "GP"},
      {"+590 590 87 1234", "BL"},
      // Non-geographic numberings have no flag.
      {"+800 1234 5678", nullptr},
      {"+808 1234 5678", nullptr},
      {"+870 301 234 567", nullptr},
      {"+881 612 345 678", nullptr},
      {"+882 1234 5678 90", nullptr},
      {"+883 510 012 345", nullptr},
      {"+888 123 456 789 01", nullptr},
      // Too short, too long, no digits, no such code, a code starting with 0.
      {"+49", nullptr},
      {"+491", nullptr},
      {"+1 212 555 0199 1234 5678 9012", nullptr},
      {"", nullptr},
      {"no digits", nullptr},
      {"+999 123 4567", nullptr},
      {"+0 49 30 123456", nullptr},
      // Digits among other characters.
      {"+49-30-123 456", "DE"},
      {"(+33) 1.23.45.67.89", "FR"},
      {"tel:+81 3-1234-5678", "JP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.did);
    const QString did = QString::fromUtf8(row.did);
    QString digits;
    for (const QChar c : did) {
      if (c.isDigit()) digits.append(c);
    }
    const std::optional<QString> expected = row.country ? std::optional<QString>(row.country) : std::nullopt;
    EXPECT_EQ(show(tesmo::didCountryCode(did)), show(expected));
    EXPECT_EQ(show(libphonenumberCountry(digits.toStdString())), show(expected));
  }
}

}  // namespace
