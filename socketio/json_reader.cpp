#include "socketio/json_reader.h"

#include <QJsonArray>
#include <QStringEncoder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVarLengthArray>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <vector>

#define RAPIDJSON_HAS_STDSTRING 0
#if defined(__SSE2__)
#define RAPIDJSON_SSE2  // strings and white space 16 bytes at a time
#endif
#include <cmath>

#include <rapidjson/reader.h>

namespace socketio {
namespace {

// Qt refuses documents nested deeper than this; so does the fast reader (it reads
// iteratively, so depth never costs stack).
constexpr int kMaxDepth = 1024;

QString textOf(const char* s, rapidjson::SizeType length) { return QString::fromUtf8(s, qsizetype(length)); }

// Numbers come from the reader as their text (its own conversion of long fractions is not
// exact); read as Qt reads them: a whole number that fits 64 bits is an integer, anything
// else a double. A number out of a double's range is left to Qt's reader (which refuses it).
struct Number {
  enum Kind { integer, real, bad } kind;
  qint64 i = 0;
  double d = 0;
};
Number readNumber(const char* s, rapidjson::SizeType length) {
  const char* end = s + length;
  if (std::find_if(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
    qint64 i = 0;
    const auto [p, ec] = std::from_chars(s, end, i);
    if (ec == std::errc() && p == end) return {Number::integer, i, 0};
  }
  double d = 0;
  const auto [p, ec] = std::from_chars(s, end, d);
  if (ec != std::errc() || p != end) return {Number::bad};
  return {Number::real, 0, d};
}

// Qt's reader keeps a whole number that fits 64 bits as an integer, whatever its size or
// whether it was written with a fraction (QJsonValue(double) does so only up to 2^53).
bool wholeIn64Bits(double d) { return std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0; }
QJsonValue numberValue(double d) { return wholeIn64Bits(d) ? QJsonValue(qint64(d)) : QJsonValue(d); }

// Builds QJsonValues. Arrays and scalars are built here; an object is handed to Qt's own
// reader as the bytes it spans (Qt builds its objects faster than one member at a time
// from outside), while the fast reader only checks it and finds its end.
class JsonBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonBuilder> {
 public:
  JsonBuilder(const QByteArray& utf8, const rapidjson::StringStream& stream) : utf8_(utf8), stream_(stream) {}
  bool Null() { return skipping() || add(QJsonValue(QJsonValue::Null)); }
  bool Bool(bool b) { return skipping() || add(QJsonValue(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
    if (skipping()) return true;
    const Number n = readNumber(s, length);
    if (n.kind == Number::bad) return false;
    return add(n.kind == Number::integer ? QJsonValue(n.i) : numberValue(n.d));
  }
  bool String(const char* s, rapidjson::SizeType length, bool) { return skipping() || add(QJsonValue(textOf(s, length))); }
  bool Key(const char*, rapidjson::SizeType, bool) { return true; }  // only inside objects, which Qt reads
  bool StartObject() {
    if (++depth_ > kMaxDepth) return false;
    // The iterative reader calls before it takes the bracket: the stream is at the '{'.
    if (objectDepth_++ == 0) objectStart_ = stream_.Tell();
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    if (--objectDepth_ > 0) return true;
    const QByteArray bytes = QByteArray::fromRawData(utf8_.constData() + objectStart_, qsizetype(stream_.Tell() + 1 - objectStart_));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    return add(QJsonValue(doc.object()));
  }
  bool StartArray() {
    if (++depth_ > kMaxDepth) return false;
    if (skipping()) return true;
    arrays_.push_back(QJsonArray());
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    if (skipping()) return true;
    QJsonArray a = std::move(arrays_.back());
    arrays_.pop_back();
    return add(QJsonValue(std::move(a)));
  }

  QJsonValue result;

 private:
  bool skipping() const { return objectDepth_ > 0; }
  bool add(QJsonValue v) {
    if (arrays_.empty()) result = std::move(v);
    else arrays_.back().append(v);
    return true;
  }
  const QByteArray& utf8_;
  const rapidjson::StringStream& stream_;
  std::vector<QJsonArray> arrays_;
  int depth_ = 0;
  int objectDepth_ = 0;
  size_t objectStart_ = 0;
};

// What Qt's reader gives for a number read as this double.
QVariant numberVariant(double d) { return wholeIn64Bits(d) ? QVariant(qlonglong(d)) : QVariant(d); }

// Builds QVariants (QVariantMap, QVariantList) directly. The rows of a list mostly repeat
// the same member names: each name is made once, and a map whose names are all known is
// filled in sorted order at its end (no key comparisons while inserting).
class VariantBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, VariantBuilder> {
 public:
  bool Null() { return add(QVariant::fromValue(nullptr)); }
  bool Bool(bool b) { return add(QVariant(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
    const Number n = readNumber(s, length);
    if (n.kind == Number::bad) return false;
    return add(n.kind == Number::integer ? QVariant(qlonglong(n.i)) : numberVariant(n.d));
  }
  bool String(const char* s, rapidjson::SizeType length, bool) { return add(QVariant(textOf(s, length))); }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    frames_.back().key = internedKey(s, length);
    return true;
  }
  bool StartObject() { return push(true); }
  bool StartArray() { return push(false); }
  bool EndObject(rapidjson::SizeType) { return pop(); }
  bool EndArray(rapidjson::SizeType) { return pop(); }

  QVariant result;

 private:
  static constexpr int kMaxKeys = 64;
  struct FrameKey {
    int index;
    QString name;
  };
  struct Member {
    int key;  // index into keys_, or -1 with the name in `name`
    QString name;
    QVariant value;
  };
  struct Frame {
    bool isObject;
    QList<Member> members;
    QVariantList list;
    FrameKey key{-1, {}};
  };
  struct KnownKey {
    QByteArray bytes;
    QString text;
    int rank;  // place among the known names in QString order
  };
  FrameKey internedKey(const char* s, rapidjson::SizeType length) {
    for (int i = 0; i < keys_.size(); ++i) {
      const KnownKey& k = keys_[i];
      if (k.bytes.size() == qsizetype(length) && std::memcmp(k.bytes.constData(), s, length) == 0) return {i, {}};
    }
    QString text = textOf(s, length);
    if (keys_.size() >= kMaxKeys) return {-1, text};
    keys_.append(KnownKey{QByteArray(s, qsizetype(length)), text, 0});
    // Ranks anew: few names, and only when a name is seen for the first time.
    QVarLengthArray<int, kMaxKeys> order(keys_.size());
    for (int i = 0; i < keys_.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys_[a].text < keys_[b].text; });
    for (int r = 0; r < order.size(); ++r) keys_[order[r]].rank = r;
    return {int(keys_.size()) - 1, {}};
  }
  bool push(bool isObject) {
    if (frames_.size() >= kMaxDepth) return false;
    frames_.emplace_back();
    frames_.back().isObject = isObject;
    if (isObject) frames_.back().members.reserve(16);
    return true;
  }
  QVariantMap mapOf(QList<Member>& members) {
    // Built as the std::map QVariantMap keeps, so that the values are moved in, not copied.
    std::map<QString, QVariant> map;
    const bool allKnown = std::all_of(members.cbegin(), members.cend(), [](const Member& m) { return m.key >= 0; });
    if (allKnown) {
      // A repeated name keeps its last value, as in Qt's reader: the stable sort keeps the
      // order of equal names and the later one replaces the earlier.
      std::stable_sort(members.begin(), members.end(),
                       [&](const Member& a, const Member& b) { return keys_[a.key].rank < keys_[b.key].rank; });
      for (Member& m : members) map.insert_or_assign(map.end(), keys_[m.key].text, std::move(m.value));
    } else {
      for (Member& m : members) map.insert_or_assign(m.key >= 0 ? keys_[m.key].text : m.name, std::move(m.value));
    }
    return QVariantMap(std::move(map));
  }
  bool pop() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    return add(f.isObject ? QVariant(mapOf(f.members)) : QVariant(std::move(f.list)));
  }
  bool add(QVariant v) {
    if (frames_.empty()) {
      result = std::move(v);
      return true;
    }
    Frame& f = frames_.back();
    if (f.isObject) f.members.append(Member{f.key.index, std::move(f.key.name), std::move(v)});
    else f.list.append(std::move(v));
    return true;
  }
  std::vector<Frame> frames_;
  QList<KnownKey> keys_;
};

constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

bool isDocumentStart(QStringView text) {
  for (QChar c : text) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') continue;
    return c == u'{' || c == u'[';
  }
  return false;
}

// The text in UTF-8 (Qt's vectorised transcoding), written once into a buffer that has room
// after its end: the reader scans strings 16 aligned bytes at a time and may look at bytes
// past the terminating NUL within the last block (never used, but they must be ours).
QByteArray utf8Of(QStringView text) {
  QStringEncoder encoder(QStringEncoder::Utf8);
  QByteArray out(encoder.requiredSpace(text.size()) + 16, Qt::Uninitialized);
  char* end = encoder.appendToBuffer(out.data(), text);
  std::memset(end, 0, size_t(out.size() - (end - out.data())));
  out.truncate(end - out.data());
  return out;
}

// The reader works on the UTF-8 text, with room for the parse stack reserved up front.
template <typename Handler>
bool fastRead(const QByteArray& utf8, rapidjson::StringStream& stream, Handler& handler) {
  rapidjson::Reader reader(nullptr, 1024);
  if (reader.Parse<kFlags>(stream, handler).IsError()) return false;
  return stream.Tell() == size_t(utf8.size());  // a NUL inside the text ended it early
}

}  // namespace

namespace detail {

std::optional<QJsonValue> fastReadJson(QStringView text, bool documentOnly) {
  if (documentOnly && !isDocumentStart(text)) return std::nullopt;
  const QByteArray utf8 = utf8Of(text);
  rapidjson::StringStream stream(utf8.constData());
  JsonBuilder builder(utf8, stream);
  if (!fastRead(utf8, stream, builder)) return std::nullopt;
  return builder.result;
}

std::optional<QVariant> fastReadJsonVariant(QStringView text) {
  if (!isDocumentStart(text)) return std::nullopt;
  const QByteArray utf8 = utf8Of(text);
  rapidjson::StringStream stream(utf8.constData());
  VariantBuilder builder;
  if (!fastRead(utf8, stream, builder)) return std::nullopt;
  return builder.result;
}

}  // namespace detail

namespace {

std::optional<QJsonDocument> qtRead(QStringView text, QString* error) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    if (error) *error = parseError.errorString();
    return std::nullopt;
  }
  return doc;
}

}  // namespace

// Below this size Qt's reader is as fast: objects are Qt's to build in any case, and the
// fast reader pays off on long strings (a board sent as JSON text).
constexpr qsizetype kFastFrom = 1024;

std::optional<QJsonValue> readJsonDocument(QStringView text, QString* error) {
  if (text.size() >= kFastFrom) {
    if (auto fast = detail::fastReadJson(text, true)) return fast;
  }
  const auto doc = qtRead(text, error);
  if (!doc) return std::nullopt;
  return doc->isArray() ? QJsonValue(doc->array()) : QJsonValue(doc->object());
}

std::optional<QJsonValue> readJsonValue(QStringView text) {
  if (text.size() >= kFastFrom) {
    if (auto fast = detail::fastReadJson(text, false)) return fast;
  }
  // Qt reads only documents: a scalar is read as the one element of an array.
  QString wrapped;
  wrapped.reserve(text.size() + 2);
  wrapped += u'[';
  wrapped += text;
  wrapped += u']';
  const auto doc = qtRead(wrapped, nullptr);
  if (!doc || doc->array().size() != 1) return std::nullopt;
  return doc->array().at(0);
}

std::optional<QVariant> readJsonDocumentAsVariant(QStringView text, QString* error) {
  if (auto fast = detail::fastReadJsonVariant(text)) return fast;
  const auto doc = qtRead(text, error);
  if (!doc) return std::nullopt;
  return doc->toVariant();
}

}  // namespace socketio
