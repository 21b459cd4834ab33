#pragma once
// For the build-time generators of the App's constant tables (tools/did-country,
// tools/time-formats): the tables' strings kept in one blob that their rows index by offset, so
// that the App's copy is read-only data with no pointers to relocate at load, and the blob
// written out as a C string literal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

namespace tablegen {

class StringBlob {
 public:
  StringBlob() { blob_.push_back('\0'); }
  // The offset of `s` in the blob, added once however often it is asked for; 0 is the empty
  // string. A string holding a NUL byte stops the generator (the App reads up to the first).
  std::uint32_t add(const std::string& s) {
    if (s.empty()) return 0;
    if (s.find('\0') != std::string::npos) {
      std::cerr << "a table string holds a NUL byte\n";
      std::exit(1);
    }
    auto it = offsets_.find(s);
    if (it != offsets_.end()) return it->second;
    const auto offset = static_cast<std::uint32_t>(blob_.size());
    blob_ += s;
    blob_.push_back('\0');
    offsets_.emplace(s, offset);
    return offset;
  }
  const std::string& blob() const { return blob_; }

 private:
  std::string blob_;
  std::map<std::string, std::uint32_t> offsets_;
};

// The blob as a C string literal: printable ASCII as it is, every other byte in octal (three
// digits, so that a following digit is not read into the escape), a new line of the literal
// after a string once a line is long.
inline std::string cStringLiteral(const std::string& blob) {
  std::string out = "\"";
  int column = 0;
  for (const char c : blob) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '?') {
      out += "\\?";  // no trigraphs
    } else if (byte < 0x20 || byte > 0x7e) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    } else {
      out += c;
    }
    if (++column >= 96 && c == '\0') {
      out += "\"\n    \"";
      column = 0;
    }
  }
  out += "\"";
  return out;
}

}  // namespace tablegen
