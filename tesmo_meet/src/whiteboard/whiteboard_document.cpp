#include "tesmo_meet/src/whiteboard/whiteboard_document.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

namespace tesmo::meet {

namespace {

// A small scanner over JSON text that finds where values begin and end, so that the members of an
// object can be read in the order written. The values themselves are parsed by QJsonDocument.
class JsonScanner {
 public:
  explicit JsonScanner(QByteArrayView text) : s_(text) {}

  void skipSpace() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }
  bool take(char c) {
    skipSpace();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool atEnd() {
    skipSpace();
    return i_ >= s_.size();
  }
  // A string starting at the cursor, quotes included.
  std::optional<QByteArrayView> string() {
    skipSpace();
    if (i_ >= s_.size() || s_[i_] != '"') return std::nullopt;
    const qsizetype start = i_++;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '\\') {
        ++i_;
      } else if (c == '"') {
        return s_.sliced(start, i_ - start);
      }
    }
    return std::nullopt;
  }
  // One value of any type starting at the cursor.
  std::optional<QByteArrayView> value() {
    skipSpace();
    if (i_ >= s_.size()) return std::nullopt;
    const qsizetype start = i_;
    const char c = s_[i_];
    if (c == '"') return string();
    if (c == '{' || c == '[') {
      int depth = 0;
      while (i_ < s_.size()) {
        const char d = s_[i_];
        if (d == '"') {
          if (!string()) return std::nullopt;
          continue;
        }
        ++i_;
        if (d == '{' || d == '[') {
          ++depth;
        } else if (d == '}' || d == ']') {
          if (--depth == 0) return s_.sliced(start, i_ - start);
        }
      }
      return std::nullopt;
    }
    while (i_ < s_.size()) {
      const char d = s_[i_];
      if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r') break;
      ++i_;
    }
    if (i_ == start) return std::nullopt;
    return s_.sliced(start, i_ - start);
  }

 private:
  QByteArrayView s_;
  qsizetype i_ = 0;
};

std::optional<QJsonValue> parseValue(QByteArrayView text) {
  QJsonParseError error{};
  if (text.startsWith('{') || text.startsWith('[')) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
  }
  QByteArray wrapped;
  wrapped.reserve(text.size() + 2);
  wrapped.append('[').append(text.data(), text.size()).append(']');
  const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
  if (error.error != QJsonParseError::NoError || doc.array().size() != 1) return std::nullopt;
  return doc.array().at(0);
}

std::optional<QString> decodeKey(QByteArrayView quoted) {
  const QByteArrayView inner = quoted.sliced(1, quoted.size() - 2);
  if (!inner.contains('\\')) return QString::fromUtf8(inner);
  const auto value = parseValue(quoted);
  if (!value || !value->isString()) return std::nullopt;
  return value->toString();
}

// Visits the members of the object text in order; false when it is not a well-formed object.
template <typename Visit>
bool visitMembers(QByteArrayView objectText, Visit&& visit) {
  JsonScanner scan(objectText);
  if (!scan.take('{')) return false;
  if (!scan.take('}')) {
    do {
      const auto key = scan.string();
      if (!key || !scan.take(':')) return false;
      const auto value = scan.value();
      if (!value) return false;
      if (!visit(*key, *value)) return false;
    } while (scan.take(','));
    if (!scan.take('}')) return false;
  }
  return scan.atEnd();
}

// An id as text: a non-text id (a number, say) is turned into its text form.
QString idText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Double: {
      const double d = value.toDouble();
      if (d == std::trunc(d) && std::abs(d) < 9.007199254740992e15) return QString::number(qint64(d));
      return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
      return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
  }
}

}  // namespace

std::optional<QList<std::pair<QString, QJsonValue>>> meetJsonOrderedMembers(QByteArrayView objectText) {
  QList<std::pair<QString, QJsonValue>> members;
  QHash<QString, qsizetype> seen;
  const bool ok = visitMembers(objectText, [&](QByteArrayView keyText, QByteArrayView valueText) {
    const auto key = decodeKey(keyText);
    const auto value = parseValue(valueText);
    if (!key || !value) return false;
    const auto it = seen.constFind(*key);
    if (it != seen.constEnd()) {
      members[*it].second = *value;
    } else {
      seen.insert(*key, members.size());
      members.append({*key, *value});
    }
    return true;
  });
  if (!ok) return std::nullopt;
  return members;
}

std::optional<QByteArrayView> meetJsonMemberText(QByteArrayView objectText, QStringView key) {
  std::optional<QByteArrayView> found;
  const bool ok = visitMembers(objectText, [&](QByteArrayView keyText, QByteArrayView valueText) {
    const auto decoded = decodeKey(keyText);
    if (!decoded) return false;
    if (*decoded == key) found = valueText;
    return true;
  });
  if (!ok) return std::nullopt;
  return found;
}

MeetBoardDocument MeetBoardDocument::fromJsonText(QByteArrayView json) {
  MeetBoardDocument document;
  std::optional<QByteArrayView> elements;
  document.ok_ = visitMembers(json, [&](QByteArrayView keyText, QByteArrayView valueText) {
    if (decodeKey(keyText) == QLatin1String("elements")) elements = valueText;
    return true;
  });
  // No `elements` member, or one that is not an object, is an empty document.
  if (!document.ok_ || !elements || !elements->startsWith('{')) return document;
  const auto members = meetJsonOrderedMembers(*elements);
  if (!members) {
    document.ok_ = false;
    return document;
  }
  document.entries_.reserve(members->size());
  for (const auto& [id, value] : *members) document.store(id, value);
  document.changed();
  return document;
}

MeetBoardDocument MeetBoardDocument::fromJson(const QJsonObject& json) {
  MeetBoardDocument document;
  const QJsonObject map = json.value(QLatin1String("elements")).toObject();
  document.entries_.reserve(map.size());
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) document.store(it.key(), it.value());
  document.changed();
  return document;
}

void MeetBoardDocument::apply(const QJsonObject& operation) {
  const QString type = operation.value(QLatin1String("type")).toString();
  if (type == QLatin1String("clear")) {
    clearAll();
  } else if (type == QLatin1String("erase")) {
    for (const QJsonValue& id : operation.value(QLatin1String("elementIds")).toArray()) remove(idText(id));
  } else if (type == QLatin1String("restore")) {
    for (const QJsonValue& value : operation.value(QLatin1String("elements")).toArray()) {
      if (!value.isObject()) continue;
      const QJsonValue id = value.toObject().value(QLatin1String("id"));
      if (id.isNull() || id.isUndefined()) continue;
      store(idText(id), value);
    }
  } else {
    const QJsonValue value = operation.value(QLatin1String("element"));
    if (!value.isObject()) return;
    const QJsonValue id = value.toObject().value(QLatin1String("id"));
    if (id.isNull() || id.isUndefined()) return;
    store(idText(id), value);
  }
  changed();
}

void MeetBoardDocument::apply(const QJsonArray& operations) {
  for (const QJsonValue& operation : operations) {
    if (operation.isObject()) apply(operation.toObject());
  }
}

void MeetBoardDocument::apply(const QList<QJsonObject>& operations) {
  for (const QJsonObject& operation : operations) apply(operation);
}

const MeetBoardElements& MeetBoardDocument::elements() const {
  if (!cache_) {
    MeetBoardElements list;
    list.reserve(index_.size());
    for (const Entry& entry : entries_) {
      if (entry.live && entry.element) list.append(*entry.element);
    }
    cache_ = std::move(list);
  }
  return *cache_;
}

std::optional<MeetBoardElement> MeetBoardDocument::element(const QString& id) const {
  const auto it = index_.constFind(id);
  if (it == index_.constEnd()) return std::nullopt;
  return entries_[*it].element;
}

QByteArray MeetBoardDocument::toJsonText() const {
  QByteArray out("{\"elements\":{");
  bool first = true;
  for (const Entry& entry : entries_) {
    if (!entry.live) continue;
    if (!first) out.append(',');
    first = false;
    // A one-member object gives the key with JSON escaping; its braces are dropped.
    QJsonObject one{{entry.id, entry.raw}};
    const QByteArray member = QJsonDocument(one).toJson(QJsonDocument::Compact);
    out.append(member.sliced(1, member.size() - 2));
  }
  out.append("}}");
  return out;
}

void MeetBoardDocument::store(const QString& id, const QJsonValue& raw) {
  std::optional<MeetBoardElement> element = MeetBoardElement::parse(id, raw);
  const auto it = index_.constFind(id);
  if (it != index_.constEnd()) {
    Entry& entry = entries_[*it];
    entry.raw = raw;
    entry.element = std::move(element);
    return;
  }
  index_.insert(id, qsizetype(entries_.size()));
  entries_.push_back(Entry{id, raw, std::move(element), true});
}

void MeetBoardDocument::remove(const QString& id) {
  const auto it = index_.constFind(id);
  if (it == index_.constEnd()) return;
  Entry& entry = entries_[*it];
  entry.live = false;
  entry.raw = QJsonValue();
  entry.element.reset();
  index_.erase(it);
  ++dead_;
  if (dead_ > 64 && dead_ * 2 > qsizetype(entries_.size())) compact();
}

void MeetBoardDocument::clearAll() {
  entries_.clear();
  index_.clear();
  dead_ = 0;
}

void MeetBoardDocument::changed() {
  ++revision_;
  cache_.reset();
}

void MeetBoardDocument::compact() {
  std::vector<Entry> kept;
  kept.reserve(index_.size());
  for (Entry& entry : entries_) {
    if (!entry.live) continue;
    index_[entry.id] = qsizetype(kept.size());
    kept.push_back(std::move(entry));
  }
  entries_ = std::move(kept);
  dead_ = 0;
}

}  // namespace tesmo::meet
