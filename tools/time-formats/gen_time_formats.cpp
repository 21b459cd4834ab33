// Writes the App's date-pattern and plural table (tesmo_desktop/core/l10n/cldr_table.h) from the
// CLDR data ICU is built with. For every language code given and QLocale's name for it ("en" and
// "en_US", "pt" and "pt_BR", ...): the best pattern of each skeleton the App formats with, the
// long-date-short-time pattern, and the month, weekday and AM/PM names those patterns use; for
// every language, the counts ICU puts in the plural category "one".
//
// The build fails when ICU would answer something the App's formatter cannot reproduce: a field
// it does not write, a calendar other than the Gregorian, digits other than 0-9, a locale ICU
// does not have its own data for, or "one" counts other than 0 and 1.
//
// ICU writes a narrow no-break space (U+202F) before "AM"/"PM" and inside some dates; the App
// shows a plain space there (it reads and searches the same), so the table holds plain spaces.
//
//   tesmo-time-formats-gen OUT.cpp LANGUAGE...
#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numsys.h>
#include <unicode/plurrule.h>
#include <unicode/smpdtfmt.h>

#include <QLocale>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tesmo_desktop/core/l10n/cldr_table.h"
#include "tools/table-gen/string_blob.h"

namespace {

namespace cldr = tesmo::cldr;
using Strings = tablegen::StringBlob;

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "tesmo-time-formats-gen: " << why << "\n";
  std::exit(1);
}

void check(UErrorCode status, const std::string& what) {
  if (U_FAILURE(status)) fail(what + ": " + u_errorName(status));
}

// The skeletons of the patterns, in the order of cldr::DatePattern (the last is not a skeleton).
const char* const kSkeletons[cldr::kLongDateTime] = {"jmm", "EEE", "MMMd", "yMMMd", "MEd", "yMd"};

std::string utf8(const icu::UnicodeString& s) {
  icu::UnicodeString plain(s);
  plain.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(u" "));
  std::string out;
  plain.toUTF8String(out);
  return out;
}

std::string offsets(const std::uint32_t* values, int count) {
  std::ostringstream out;
  out << "{";
  for (int i = 0; i < count; ++i) out << (i ? ", " : "") << values[i] << "u";
  out << "}";
  return out.str();
}

struct LocaleRow {
  std::string name;
  std::uint32_t patterns[cldr::kDatePatternCount] = {};
  std::uint32_t months[cldr::kNameFormCount][12] = {};
  std::uint32_t weekdays[cldr::kNameFormCount][7] = {};
  std::uint32_t dayPeriods[2] = {};
};

LocaleRow dateLocale(const std::string& name, Strings& strings) {
  if (name.size() >= sizeof(cldr::DateLocale::name)) fail("locale name too long: " + name);
  const icu::Locale locale(name.c_str());
  LocaleRow row;
  row.name = name;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  check(status, "pattern generator for " + name);
  std::vector<icu::UnicodeString> patterns;
  for (const char* skeleton : kSkeletons) {
    patterns.push_back(generator->getBestPattern(icu::UnicodeString(skeleton, -1, US_INV), status));
    check(status, std::string("pattern of ") + skeleton + " for " + name);
  }
  std::unique_ptr<icu::DateFormat> full(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong, icu::DateFormat::kShort, locale));
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(full.get());
  if (!simple) fail("no long date-time format for " + name);
  icu::UnicodeString fullPattern;
  simple->toPattern(fullPattern);
  patterns.push_back(fullPattern);

  // Only data of the locale itself: not a fallback to the default locale or the root.
  const icu::Locale actual = simple->getLocale(ULOC_ACTUAL_LOCALE, status);
  check(status, "locale of the formats of " + name);
  if (std::string(actual.getLanguage()) != locale.getLanguage()) {
    fail("ICU has no date formats of its own for " + name + " (it answers with " + actual.getName() + ")");
  }
  if (std::string(simple->getCalendar()->getType()) != "gregorian") fail(name + " does not use the Gregorian calendar");
  std::unique_ptr<icu::NumberingSystem> digits(icu::NumberingSystem::createInstance(locale, status));
  check(status, "numbering system of " + name);
  if (std::string(digits->getName()) != "latn") fail(name + " writes numbers with other digits than 0-9");

  icu::DateFormatSymbols symbols(locale, status);
  check(status, "date symbols of " + name);
  // The name forms the patterns use.
  std::set<int> monthForms;
  std::set<int> weekdayForms;
  bool dayPeriods = false;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const std::string pattern = utf8(patterns[i]);
    cldr::forEachPatternPart(
        pattern, [](std::string_view) {},
        [&](char letter, int count) {
          const int form = cldr::fieldNameForm(letter, count);
          if (form == -2) {
            fail("the pattern \"" + pattern + "\" of " + name + " has the field " + std::string(count, letter) +
                 ", which the App does not write");
          }
          if (form < 0) return;
          if (letter == 'a') {
            dayPeriods = true;
          } else if (letter == 'M' || letter == 'L') {
            monthForms.insert(form);
          } else {
            weekdayForms.insert(form);
          }
        });
    row.patterns[i] = strings.add(pattern);
  }

  const struct {
    icu::DateFormatSymbols::DtContextType context;
    icu::DateFormatSymbols::DtWidthType width;
  } kinds[cldr::kNameFormCount] = {
      {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED},
      {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE},
      {icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED},
      {icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE},
  };
  auto name8 = [&](const icu::UnicodeString& s) {
    const std::string text = utf8(s);
    if (text.empty()) fail("an empty month, weekday or day-period name in " + name);
    return strings.add(text);
  };
  for (const int form : monthForms) {
    int32_t count = 0;
    const icu::UnicodeString* months = symbols.getMonths(count, kinds[form].context, kinds[form].width);
    if (count != 12) fail("not 12 months in " + name);
    for (int m = 0; m < 12; ++m) row.months[form][m] = name8(months[m]);
  }
  for (const int form : weekdayForms) {
    int32_t count = 0;
    const icu::UnicodeString* days = symbols.getWeekdays(count, kinds[form].context, kinds[form].width);
    if (count != 8) fail("not 7 weekdays in " + name);  // [0] is unused, [1] is Sunday
    for (int d = 0; d < 7; ++d) row.weekdays[form][d] = name8(days[d + 1]);
  }
  if (dayPeriods) {
    int32_t count = 0;
    const icu::UnicodeString* periods = symbols.getAmPmStrings(count);
    if (count != 2) fail("not 2 day periods in " + name);
    for (int p = 0; p < 2; ++p) row.dayPeriods[p] = name8(periods[p]);
  }
  return row;
}

// Whether ICU puts count in "one" for the language.
bool icuOne(const icu::PluralRules& rules, double count) { return rules.select(count) == icu::UnicodeString(u"one"); }

cldr::PluralLanguage pluralLanguage(const std::string& language) {
  if (language.size() >= sizeof(cldr::PluralLanguage::language)) fail("language code too long: " + language);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
  check(status, "plural rules of " + language);
  cldr::PluralLanguage row{};
  language.copy(row.language, language.size());
  row.zeroIsOne = icuOne(*rules, 0);
  row.oneIsOne = icuOne(*rules, 1);
  auto expected = [&](std::int64_t n) { return (n == 0 && row.zeroIsOne) || ((n == 1 || n == -1) && row.oneIsOne); };
  auto verify = [&](std::int64_t n) {
    if (icuOne(*rules, static_cast<double>(n)) != expected(n)) {
      fail("the plural category \"one\" of " + language + " is not a set of 0 and 1: " + std::to_string(n));
    }
  };
  for (std::int64_t n = -200000; n <= 200000; ++n) verify(n);
  for (std::int64_t n = 1; n > 0 && n <= std::numeric_limits<std::int64_t>::max() / 10; n *= 10) {
    for (const std::int64_t m : {n * 10 - 1, n * 10, n * 10 + 1, n * 7}) {
      verify(m);
      verify(-m);
    }
  }
  for (int bits = 20; bits < 63; ++bits) {
    const std::int64_t p = std::int64_t{1} << bits;
    for (const std::int64_t m : {p - 1, p, p + 1}) verify(m);
  }
  verify(std::numeric_limits<std::int64_t>::max());
  verify(std::numeric_limits<std::int64_t>::min());
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: tesmo-time-formats-gen OUT.cpp LANGUAGE...");
  // A locale ICU lacks must fail the checks above rather than pick up the builder's own locale.
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale::getRoot(), status);
  check(status, "default locale");

  std::vector<std::string> languages;
  std::vector<std::string> names;  // the languages, then QLocale's names for them
  for (int i = 2; i < argc; ++i) languages.emplace_back(argv[i]);
  names = languages;
  for (const std::string& language : languages) {
    const std::string qtName = QLocale(QString::fromStdString(language)).name().toStdString();
    if (qtName.compare(0, language.size() + 1, language + "_") != 0) {
      fail("QLocale names " + language + " " + qtName);
    }
    names.push_back(qtName);
  }

  Strings strings;
  std::ostringstream dates;
  std::set<std::string> seen;
  for (const std::string& name : names) {
    if (!seen.insert(name).second) continue;
    const LocaleRow row = dateLocale(name, strings);
    dates << "    {\"" << row.name << "\",\n     " << offsets(row.patterns, cldr::kDatePatternCount) << ",\n     {";
    for (int form = 0; form < cldr::kNameFormCount; ++form) {
      dates << (form ? ",\n      " : "") << offsets(row.months[form], 12);
    }
    dates << "},\n     {";
    for (int form = 0; form < cldr::kNameFormCount; ++form) {
      dates << (form ? ",\n      " : "") << offsets(row.weekdays[form], 7);
    }
    dates << "},\n     " << offsets(row.dayPeriods, 2) << "},\n";
  }
  std::ostringstream plurals;
  for (const std::string& language : languages) {
    const cldr::PluralLanguage row = pluralLanguage(language);
    plurals << "    {\"" << row.language << "\", " << (row.zeroIsOne ? "true" : "false") << ", "
            << (row.oneIsOne ? "true" : "false") << "},\n";
  }

  std::ostringstream out;
  out << "// Generated by tools/time-formats from ICU's CLDR data. Do not edit.\n"
      << "#include \"tesmo_desktop/core/l10n/cldr_table.h\"\n\n"
      << "namespace tesmo::cldr {\n\n"
      << "const char kStrings[] =\n    " << tablegen::cStringLiteral(strings.blob()) << ";\n\n"
      << "const DateLocale kDateLocales[] = {\n"
      << dates.str() << "};\n"
      << "const std::size_t kDateLocaleCount = " << seen.size() << ";\n\n"
      << "const PluralLanguage kPluralLanguages[] = {\n"
      << plurals.str() << "};\n"
      << "const std::size_t kPluralLanguageCount = " << languages.size() << ";\n\n"
      << "}  // namespace tesmo::cldr\n";

  const std::string text = out.str();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) fail(std::string("cannot write ") + argv[1]);
  return 0;
}
