/*
 * Keeps a board as a list of entries in the order their ids were first stored, with an index from
 * id to position. Loading and applying operations both end in store, which parses an element,
 * holds it to the limits and writes its entry; for large inputs readAhead parses in parallel first
 * and store takes the results in the same order. A Held object carries those results and the
 * counts for the log through one load or apply. Erased entries stay as dead slots until compact,
 * and changed drops the list that elements builds on demand.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_document.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "tesmo_meet/src/whiteboard/whiteboard_parallel.h"
#include "tesmo_meet/src/whiteboard/whiteboard_text.h"

namespace tesmo::meet {

namespace {

// A small scanner over JSON text that finds where values begin and end, so that the members of an
// object can be read in the order written. The values themselves are parsed by QJsonDocument.
class JsonScanner {
 public:
  // The scanner and the pieces it returns only view the text, so the caller's bytes must outlive
  // them.
  explicit JsonScanner(QByteArrayView text) : s_(text) {}

  void skipSpace() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }
  // Consumes the character only on a match, so a caller can probe for one token and then try
  // another at the same place.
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
      // Braces and brackets share one counter, since only the end of the value is wanted here;
      // whether each pair matches is not checked.
      int depth = 0;
      while (i_ < s_.size()) {
        const char d = s_[i_];
        // Strings are stepped over whole, so a brace inside one, as in {"a":"}"}, does not change
        // the depth.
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
    // A number, true, false or null runs up to the next delimiter and is not checked here. With
    // nothing before the delimiter, as in {"a":}, there is no value.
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
  // QJsonDocument takes an object or array at the top level, so a bare value is parsed inside an
  // array: 12 becomes [12].
  QByteArray wrapped;
  wrapped.reserve(text.size() + 2);
  wrapped.append('[').append(text.data(), text.size()).append(']');
  const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
  // The size check turns away empty text, which would otherwise parse as a valid empty array.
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
  // Members are visited before the rest of the text has been checked, so when this returns false
  // the caller must discard what it collected. The visitor can also stop the walk by returning
  // false. A trailing comma fails, because a key must follow each comma.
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
      // Whole numbers below 2^53 are written without fraction or exponent, so 5 and 5.0 both name
      // the element "5". The bound also keeps the cast to qint64 in range.
      if (d == std::trunc(d) && std::abs(d) < 9.007199254740992e15) return QString::number(qint64(d));
      return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
      // Null, arrays and objects take their compact JSON text: the value is wrapped in an array
      // and the outer brackets are cut off, so null becomes "null".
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
    // A repeated key keeps its first position and takes its last value: {"a":1,"b":2,"a":3} gives
    // a = 3, then b = 2.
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

// The result views objectText and is not parsed. A repeated key gives its last value; a missing
// key and malformed text both give nullopt.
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
  // The other members are only scanned for their extent, not parsed. The last "elements" member
  // wins if there are several.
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
  Held held;
  document.entries_.reserve(std::min(members->size(), kMeetBoardMaxEntries));
  std::vector<std::pair<QString, QJsonValue>> ahead;
  for (const auto& member : *members) {
    // The ids are distinct and the document starts empty, so whatever follows the first
    // kMeetBoardMaxEntries members will be refused by store, and parsing it ahead would be wasted.
    // Those members still go to store below, which counts them for the log.
    if (qsizetype(ahead.size()) >= kMeetBoardMaxEntries) break;
    ahead.push_back(member);
  }
  readAhead(std::move(ahead), held);
  for (const auto& [id, value] : *members) document.store(id, value, held);
  document.changed();
  held.log("a board read");
  return document;
}

// QJsonObject iterates in key order, so entries come out sorted by id here and not in the order
// written; fromJsonText keeps the written order.
MeetBoardDocument MeetBoardDocument::fromJson(const QJsonObject& json) {
  MeetBoardDocument document;
  const QJsonObject map = json.value(QLatin1String("elements")).toObject();
  Held held;
  document.entries_.reserve(std::min(map.size(), kMeetBoardMaxEntries));
  std::vector<std::pair<QString, QJsonValue>> ahead;
  for (auto it = map.constBegin(); it != map.constEnd() && qsizetype(ahead.size()) < kMeetBoardMaxEntries; ++it) {
    ahead.emplace_back(it.key(), it.value());
  }
  readAhead(std::move(ahead), held);
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) document.store(it.key(), it.value(), held);
  document.changed();
  held.log("a board read");
  return document;
}

void MeetBoardDocument::Held::log(const char* what) const {
  if (!notes.any() && refused == 0 && skipped == 0) return;
  QStringList parts;
  if (notes.textsCut) parts << QStringLiteral("%1 text(s) cut to %2 characters").arg(notes.textsCut).arg(MeetBoardTextSession::kMaxTextLength);
  if (notes.strokesThinned) parts << QStringLiteral("%1 element(s) thinned to %2 points").arg(notes.strokesThinned).arg(kMeetBoardPointsPerElement);
  if (notes.pointsMoved) parts << QStringLiteral("%1 element(s) with points off the board moved onto it").arg(notes.pointsMoved);
  if (refused) parts << QStringLiteral("%1 new element(s) refused (a board holds %2)").arg(refused).arg(kMeetBoardMaxEntries);
  if (skipped) parts << QStringLiteral("%1 element(s) left out (a batch writes %2)").arg(skipped).arg(kMeetBoardMaxEntries);
  platform::logLine(QStringLiteral("Whiteboard"), QStringLiteral("%1 held to the board's limits: %2").arg(QLatin1String(what), parts.join(QStringLiteral("; "))));
}

void MeetBoardDocument::readAhead(std::vector<std::pair<QString, QJsonValue>> values, Held& held) {
  // A few elements are read as they are stored; many are read on all cores first.
  if (values.size() < 256) return;
  // Sized once before the work starts, so each chunk can fill its own slots without a lock and no
  // slot moves. 300 values make 5 chunks, the last holding 256..299.
  held.ahead.resize(values.size());
  constexpr int kChunk = 64;
  const int chunks = int((values.size() + kChunk - 1) / kChunk);
  // The lambda refers to locals of this function, so the call must not return before every chunk
  // is done, and parse must be able to run on several threads at once.
  meetBoardParallelFor(chunks, [&](int c) {
    const size_t end = std::min(values.size(), size_t(c + 1) * kChunk);
    for (size_t i = size_t(c) * kChunk; i < end; ++i) {
      Held::Parsed& parsed = held.ahead[i];
      parsed.id = values[i].first;
      parsed.element = MeetBoardElement::parse(parsed.id, values[i].second, &parsed.notes);
    }
  });
  held.next = 0;
}

// Must skip and stop under the same conditions as applyOne. store pairs results with writes by
// position and checks only the id, so if the two drifted apart, an element written twice could get
// the content of its other write.
void MeetBoardDocument::readAhead(const QList<QJsonObject>& operations, Held& held) const {
  // The element writes in the order applyOne makes them, up to a batch's limit.
  std::vector<std::pair<QString, QJsonValue>> values;
  const auto add = [&](const QJsonValue& value) {
    if (!value.isObject()) return true;
    const QJsonValue id = value.toObject().value(QLatin1String("id"));
    if (id.isNull() || id.isUndefined()) return true;
    if (qsizetype(values.size()) >= kMeetBoardMaxEntries) return false;
    values.emplace_back(idText(id), value);
    return true;
  };
  for (const QJsonObject& operation : operations) {
    const QString type = operation.value(QLatin1String("type")).toString();
    if (type == QLatin1String("clear") || type == QLatin1String("erase")) continue;
    if (type == QLatin1String("restore")) {
      for (const QJsonValue& value : operation.value(QLatin1String("elements")).toArray()) {
        if (!add(value)) break;
      }
    } else if (!add(operation.value(QLatin1String("element")))) {
      break;
    }
  }
  readAhead(std::move(values), held);
}

void MeetBoardDocument::apply(const QJsonObject& operation) {
  Held held;
  applyOne(operation, held);
  held.log("a change");
}

// Any type other than clear, erase and restore, a missing one included, is taken as a write of its
// "element" member.
void MeetBoardDocument::applyOne(const QJsonObject& operation, Held& held) {
  const QString type = operation.value(QLatin1String("type")).toString();
  if (type == QLatin1String("clear")) {
    clearAll();
  } else if (type == QLatin1String("erase")) {
    for (const QJsonValue& id : operation.value(QLatin1String("elementIds")).toArray()) remove(idText(id));
  } else if (type == QLatin1String("restore")) {
    const QJsonArray elements = operation.value(QLatin1String("elements")).toArray();
    for (const QJsonValue& value : elements) {
      if (!value.isObject()) continue;
      const QJsonValue id = value.toObject().value(QLatin1String("id"));
      if (id.isNull() || id.isUndefined()) continue;
      // held.written runs on across all operations of one apply call, so the limit is for the
      // whole list and not for each restore.
      if (held.written >= kMeetBoardMaxEntries) {
        ++held.skipped;
        continue;
      }
      ++held.written;
      store(idText(id), value, held);
    }
  } else {
    const QJsonValue value = operation.value(QLatin1String("element"));
    if (!value.isObject()) return;
    const QJsonValue id = value.toObject().value(QLatin1String("id"));
    if (id.isNull() || id.isUndefined()) return;
    if (held.written >= kMeetBoardMaxEntries) {
      ++held.skipped;
      return;
    }
    ++held.written;
    store(idText(id), value, held);
  }
  // The revision rises even when an erase matched no id. A write without a usable element or id
  // has returned above and leaves the revision and the cached list alone.
  changed();
}

void MeetBoardDocument::apply(const QJsonArray& operations) {
  QList<QJsonObject> objects;
  objects.reserve(operations.size());
  for (const QJsonValue& operation : operations) {
    if (operation.isObject()) objects.append(operation.toObject());
  }
  apply(objects);
}

void MeetBoardDocument::apply(const QList<QJsonObject>& operations) {
  Held held;
  readAhead(operations, held);
  for (const QJsonObject& operation : operations) applyOne(operation, held);
  held.log("a change");
}

// The returned reference points into the cache, so it holds only until the next change. Entries
// whose value could not be parsed as an element are left out, though they still count towards the
// board's limit.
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

// Gives nullopt both for an unknown id and for a stored entry that could not be parsed.
std::optional<MeetBoardElement> MeetBoardDocument::element(const QString& id) const {
  const auto it = index_.constFind(id);
  if (it == index_.constEnd()) return std::nullopt;
  return entries_[*it].element;
}

// Writes the stored raw values and not the parsed elements, so an entry that could not be parsed
// still survives a save and load.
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

void MeetBoardDocument::store(const QString& id, const QJsonValue& raw, Held& held) {
  // The element read ahead for this write, when there is one.
  std::optional<Held::Parsed> ahead;
  // One result is used up per call, even if the write is then refused; otherwise all later writes
  // would be out of step. If the ids differ, the element is simply parsed again below.
  if (held.next < held.ahead.size()) {
    Held::Parsed& parsed = held.ahead[held.next++];
    if (parsed.id == id) ahead = std::move(parsed);
  }
  const auto it = index_.constFind(id);
  // Only new ids are refused on a full board; an element already there can still be rewritten. The
  // index holds live ids only, so erasing makes room at once.
  if (it == index_.constEnd() && index_.size() >= kMeetBoardMaxEntries) {
    ++held.refused;
    return;
  }
  MeetBoardElement::LimitNotes notes;
  std::optional<MeetBoardElement> element =
      ahead ? std::move(ahead->element) : MeetBoardElement::parse(id, raw, &notes);
  if (ahead) notes = ahead->notes;
  held.notes.textsCut += notes.textsCut;
  held.notes.strokesThinned += notes.strokesThinned;
  held.notes.pointsMoved += notes.pointsMoved;
  // An element held to the limits is kept as it now is, not as it was sent (a megabyte of text
  // is not kept for the thousand characters shown).
  const QJsonValue kept = element && notes.any() ? QJsonValue(element->toJson()) : raw;
  // A rewrite keeps the entry's place in the order. An id that was erased and comes back is
  // appended at the end.
  if (it != index_.constEnd()) {
    Entry& entry = entries_[*it];
    entry.raw = kept;
    entry.element = std::move(element);
    return;
  }
  index_.insert(id, qsizetype(entries_.size()));
  entries_.push_back(Entry{id, kept, std::move(element), true});
}

void MeetBoardDocument::remove(const QString& id) {
  const auto it = index_.constFind(id);
  if (it == index_.constEnd()) return;
  Entry& entry = entries_[*it];
  // The slot stays in place because index_ holds positions, and taking it out would shift all
  // those after it. Its contents are released now.
  entry.live = false;
  entry.raw = QJsonValue();
  entry.element.reset();
  index_.erase(it);
  ++dead_;
  // Compacting walks the whole list, so it waits until dead slots are the majority: 65 dead of 100
  // entries trigger it, 65 of 200 do not.
  if (dead_ > 64 && dead_ * 2 > qsizetype(entries_.size())) compact();
}

void MeetBoardDocument::clearAll() {
  entries_.clear();
  index_.clear();
  dead_ = 0;
}

// Has to follow every change to the entries, or elements() would go on returning the old list;
// clearAll, store and remove leave the call to their callers.
void MeetBoardDocument::changed() {
  ++revision_;
  cache_.reset();
}

void MeetBoardDocument::compact() {
  std::vector<Entry> kept;
  kept.reserve(index_.size());
  for (Entry& entry : entries_) {
    if (!entry.live) continue;
    // The new position is recorded before the move, which may leave entry.id empty. Live entries
    // keep their relative order.
    index_[entry.id] = qsizetype(kept.size());
    kept.push_back(std::move(entry));
  }
  entries_ = std::move(kept);
  dead_ = 0;
}

}  // namespace tesmo::meet
