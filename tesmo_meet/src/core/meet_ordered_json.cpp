/*
 * Reads the members of a JSON object in the order they are written, which QJsonObject does not
 * keep, or cuts out one member's value as raw text. MemberScanner finds where each key and value
 * begins and ends, and parseValue has Qt parse a single slice. The scanner checks only the outer
 * structure; what a slice holds is checked only where it is parsed.
 */
#include "tesmo_meet/src/core/meet_ordered_json.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace tesmo::meet {
namespace {

// Walks one JSON object's text member by member, without building the values.
class MemberScanner {
 public:
  explicit MemberScanner(QByteArrayView text) : s_(text) {}

  // Calls visit(keyText, valueText) per member in order; false when the text is not one object.
  template <typename Visit>
  bool scan(Visit visit) {
    skipSpace();
    if (!take('{')) return false;
    skipSpace();
    if (take('}')) return atEnd();
    while (true) {
      skipSpace();
      const qsizetype keyStart = i_;
      if (!skipString()) return false;
      // The slice keeps its quotes, so parseValue can read it as a JSON string and decode its
      // escapes.
      const QByteArrayView key = s_.sliced(keyStart, i_ - keyStart);
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      const qsizetype valueStart = i_;
      if (!skipValue()) return false;
      visit(key, s_.sliced(valueStart, i_ - valueStart));
      skipSpace();
      // After a comma the loop demands another key, so {"a":1,} fails at skipString().
      if (take(',')) continue;
      if (take('}')) return atEnd();
      return false;
    }
  }

 private:
  bool atEnd() {
    skipSpace();
    return i_ == s_.size();
  }
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool skipString() {
    if (!take('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size()) return false;
        ++i_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }
  bool skipValue() {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') return skipString();
    if (c == '{' || c == '[') {
      int depth = 0;
      while (i_ < s_.size()) {
        const char d = s_[i_];
        // Strings are skipped whole so that brackets inside them are not counted, as in ["]"].
        if (d == '"') {
          if (!skipString()) return false;
          continue;
        }
        ++i_;
        // One counter serves both kinds of bracket: {"a":[1]} goes 1, 2, 1, 0 and ends at the last
        // brace. Whether the kinds pair up is not checked here.
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    // A number or a literal: up to the next separator.
    const qsizetype start = i_;
    while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' && s_[i_] != ' ' && s_[i_] != '\t' &&
           s_[i_] != '\n' && s_[i_] != '\r') {
      ++i_;
    }
    // False when nothing was consumed, which rejects a missing value such as {"a":}.
    return i_ > start;
  }

  // A view, not a copy: the text must outlive the scanner and the slices handed to visit.
  QByteArrayView s_;
  qsizetype i_ = 0;
};

// One JSON value's text parsed on its own (wrapped in an array, so that any value parses).
std::optional<QJsonValue> parseValue(QByteArrayView text) {
  QByteArray wrapped;
  wrapped.reserve(text.size() + 2);
  wrapped.append('[').append(text.data(), text.size()).append(']');
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
  // Exactly one element is required, since empty text would parse as an empty array.
  if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
    return std::nullopt;
  }
  return document.array().at(0);
}

}  // namespace

std::optional<QList<std::pair<QString, QJsonValue>>> meetOrderedObjectMembers(QByteArrayView objectText) {
  QList<std::pair<QString, QJsonValue>> members;
  QHash<QString, qsizetype> index;
  bool valid = true;
  const bool scanned = MemberScanner(objectText).scan([&](QByteArrayView keyText, QByteArrayView valueText) {
    // The visitor cannot stop the scan, so after a bad member the remaining calls do nothing.
    if (!valid) return;
    const auto key = parseValue(keyText);
    const auto value = parseValue(valueText);
    if (!key || !key->isString() || !value) {
      valid = false;
      return;
    }
    const QString name = key->toString();
    const auto at = index.constFind(name);
    if (at != index.constEnd()) {
      // A repeated key keeps its first position but takes the last value: {"a":1,"b":2,"a":3}
      // gives a=3, b=2.
      members[*at].second = *value;
    } else {
      index.insert(name, members.size());
      members.append({name, *value});
    }
  });
  if (!scanned || !valid) return std::nullopt;
  return members;
}

std::optional<QByteArray> meetObjectMemberText(QByteArrayView objectText, const QString& key) {
  std::optional<QByteArray> found;
  bool valid = true;
  const bool scanned = MemberScanner(objectText).scan([&](QByteArrayView keyText, QByteArrayView valueText) {
    const auto name = parseValue(keyText);
    if (!name || !name->isString()) {
      valid = false;
      return;
    }
    if (name->toString() == key) found = valueText.toByteArray();
  });
  if (!scanned || !valid) return std::nullopt;
  // Also none when the object is well formed but lacks the key; callers cannot tell that from a
  // failed scan.
  return found;
}

}  // namespace tesmo::meet
