// Writes the caller-ID country table (did_country_table.h)
// from the metadata libphonenumber is built with: for every country calling code its regions
// in libphonenumber's order (main country first), and per region the patterns that decide
// whether a national number belongs to it.
//
//   tesmo-did-country-gen OUT.cpp
#include <phonenumbers/phonemetadata.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tesmo_desktop/features/dialer/widgets/did_country_table.h"
#include "tools/table-gen/string_blob.h"

namespace i18n::phonenumbers {
// The compiled-in metadata; exported by the library but declared in no installed header.
const void* metadata_get();
int metadata_size();
}  // namespace i18n::phonenumbers

namespace {

using i18n::phonenumbers::PhoneMetadata;
using i18n::phonenumbers::PhoneMetadataCollection;
using i18n::phonenumbers::PhoneNumberDesc;
using i18n::phonenumbers::PhoneNumberUtil;
namespace table = tesmo::did_country;
using Strings = tablegen::StringBlob;

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "tesmo-did-country-gen: " << why << "\n";
  std::exit(1);
}

std::uint32_t lengthMask(const google::protobuf::RepeatedField<int>& lengths, bool emptyIsAny) {
  if (lengths.empty()) return emptyIsAny ? table::kAnyLength : 0;
  // The App reads the shortest and longest length off the mask: the list must be ascending.
  std::uint32_t mask = 0;
  int previous = -2;
  for (const int n : lengths) {
    if (n <= previous) fail("possible lengths not ascending");
    previous = n;
    if (n == -1) {  // "no number of this type"
      if (lengths.size() != 1) fail("possible length -1 among others");
      continue;
    }
    if (n < 1 || n > 30) fail("possible length out of range: " + std::to_string(n));
    mask |= 1u << n;
  }
  return mask;
}

std::string desc(Strings& strings, const PhoneNumberDesc& d) {
  std::ostringstream out;
  out << "{" << strings.add(d.national_number_pattern()) << "u, 0x" << std::hex
      << lengthMask(d.possible_length(), true) << "u}";
  return out.str();
}

// The patterns are read by the App as Latin-1: they must be printable ASCII.
std::string cString(const std::string& blob) {
  for (const char c : blob) {
    if (c != '\0' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)) {
      fail("pattern with a character outside printable ASCII");
    }
  }
  return tablegen::cStringLiteral(blob);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: tesmo-did-country-gen OUT.cpp");
  PhoneMetadataCollection collection;
  if (!collection.ParseFromArray(i18n::phonenumbers::metadata_get(), i18n::phonenumbers::metadata_size())) {
    fail("libphonenumber's metadata does not parse");
  }
  std::map<std::string, const PhoneMetadata*> byRegion;
  std::map<int, const PhoneMetadata*> nonGeographic;
  for (const PhoneMetadata& m : collection.metadata()) {
    if (m.id() == "001") {
      nonGeographic[m.country_code()] = &m;
    } else {
      byRegion[m.id()] = &m;
    }
  }

  const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
  std::set<int> codes;
  util->GetSupportedCallingCodes(&codes);
  Strings strings;
  std::ostringstream regions;
  std::ostringstream callingCodes;
  int regionCount = 0;
  for (const int code : codes) {
    if (code < 1 || code > 999) fail("calling code out of range");
    std::list<std::string> list;
    util->GetRegionCodesForCountryCallingCode(code, &list);
    if (list.empty() || list.size() > 255) fail("calling code " + std::to_string(code) + " without regions");
    callingCodes << "    {" << code << ", " << regionCount << ", " << list.size() << "},\n";
    for (const std::string& region : list) {
      const PhoneMetadata* m = nullptr;
      if (region == "001") {
        auto it = nonGeographic.find(code);
        if (it != nonGeographic.end()) m = it->second;
      } else {
        auto it = byRegion.find(region);
        if (it != byRegion.end()) m = it->second;
      }
      if (!m || m->country_code() != code) fail("no metadata for " + region);
      if (region.size() > 3) fail("region code too long: " + region);
      if (m->has_leading_digits() && m->leading_digits().empty()) fail("empty leading digits: " + region);
      if (m->general_desc().possible_length().empty()) fail("no possible lengths: " + region);
      regions << "    {\"" << region << "\", " << strings.add(m->leading_digits()) << "u, "
              << strings.add(m->national_prefix_for_parsing()) << "u, "
              << strings.add(m->national_prefix_transform_rule()) << "u, 0x" << std::hex
              << lengthMask(m->general_desc().possible_length_local_only(), false) << std::dec << "u,\n     "
              << desc(strings, m->general_desc()) << ",\n     {"
              << desc(strings, m->fixed_line()) << ", " << desc(strings, m->mobile()) << ", "
              << desc(strings, m->toll_free()) << ", " << desc(strings, m->premium_rate()) << ", "
              << desc(strings, m->shared_cost()) << ", " << desc(strings, m->personal_number()) << ", "
              << desc(strings, m->voip()) << ", " << desc(strings, m->pager()) << ", "
              << desc(strings, m->uan()) << ", " << desc(strings, m->voicemail()) << "}},\n";
      ++regionCount;
    }
  }

  std::ostringstream out;
  out << "// Generated by tools/did-country from libphonenumber's metadata. Do not edit.\n"
      << "#include \"tesmo_desktop/features/dialer/widgets/did_country_table.h\"\n\n"
      << "namespace tesmo::did_country {\n\n"
      << "const char kStrings[] =\n    " << cString(strings.blob()) << ";\n\n"
      << "const Region kRegions[] = {\n" << regions.str() << "};\n"
      << "const std::size_t kRegionCount = " << regionCount << ";\n\n"
      << "const CallingCode kCallingCodes[] = {\n" << callingCodes.str() << "};\n"
      << "const std::size_t kCallingCodeCount = " << codes.size() << ";\n\n"
      << "}  // namespace tesmo::did_country\n";

  const std::string text = out.str();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) fail(std::string("cannot write ") + argv[1]);
  return 0;
}
