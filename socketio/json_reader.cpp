#include "socketio/json_reader.h"

#include <QJsonArray>
#include <QStringEncoder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#define RAPIDJSON_HAS_STDSTRING 0
#if defined(__SSE2__)
#define RAPIDJSON_SSE2  // strings and white space 16 bytes at a time
#endif
#include <cmath>

#include <rapidjson/reader.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace socketio {
namespace {

// Qt refuses documents nested deeper than this; so does the fast reader (it reads
// iteratively, so depth never costs stack).
constexpr int kMaxDepth = 1024;

QString textOf(const char* s, rapidjson::SizeType length) { return QString::fromUtf8(s, qsizetype(length)); }

// The reader turns an escaped lone low surrogate (escapes DC00 to DFFF) into the three bytes that
// would encode it (ED B0..BF xx), which are not UTF-8: Qt's reader keeps the lone UTF-16 unit,
// QString::fromUtf8 would make three replacement characters of it. Such texts are left to Qt.
bool hasLoneSurrogate(const char* s, rapidjson::SizeType length) {
  const char* end = s + length;
  for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, '\xED', size_t(end - p)))) != nullptr; ++p) {
    if (p + 1 < end && static_cast<unsigned char>(p[1]) >= 0xA0) return true;
  }
  return false;
}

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
  bool String(const char* s, rapidjson::SizeType length, bool) {
    return skipping() || (!hasLoneSurrogate(s, length) && add(QJsonValue(textOf(s, length))));
  }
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

// A QVariant holding v, moved in (QVariant's own constructors copy, which costs an atomic
// count up and down for every string, list and map).
template <typename T>
QVariant variantOf(T&& v) {
  using Type = std::decay_t<T>;
  QVariant out{QMetaType::fromType<Type>()};
  *static_cast<Type*>(out.data()) = std::forward<T>(v);
  return out;
}

// Member names, made into QStrings once per thread: the server uses the same few dozen names
// over and over. Bounded, so that odd traffic cannot make it grow without end.
class NameCache {
 public:
  QString text(const char* s, rapidjson::SizeType length) {
    if (length > kMaxLength) return textOf(s, length);
    const std::string_view bytes(s, length);
    if (const auto it = names_.find(bytes); it != names_.end()) return it->second;
    QString text = textOf(s, length);
    if (names_.size() < kMaxNames) names_.emplace(std::string(bytes), text);
    return text;
  }

 private:
  static constexpr rapidjson::SizeType kMaxLength = 64;
  static constexpr size_t kMaxNames = 4096;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
  };
  std::unordered_map<std::string, QString, Hash, std::equal_to<>> names_;
};

QString memberName(const char* s, rapidjson::SizeType length) {
  thread_local NameCache cache;
  return cache.text(s, length);
}

// Builds QVariants (QVariantMap, QVariantList) directly, the values of all open arrays and
// objects on one stack. The rows of a list mostly repeat the same member names in the same
// order: a name is looked up once per document and then guessed from the one before it, and
// an object with the same names as one before it is filled in the order of names found then
// (QVariantMap is a std::map: filled in sorted order, nothing is compared on the way in).
// `depth` is how deep in a document the value read starts (an event's arguments lie in its
// array), so that the whole document is held to Qt's limit.
class VariantBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, VariantBuilder> {
 public:
  explicit VariantBuilder(int depth = 0) : depth_(depth) {
    values_.reserve(64);
    open_.reserve(16);
    orders_.reserve(kMaxOrders);
  }

  bool Null() { return add(QVariant::fromValue(nullptr)); }
  bool Bool(bool b) { return add(QVariant(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
    const Number n = readNumber(s, length);
    if (n.kind == Number::bad) return false;
    return add(n.kind == Number::integer ? QVariant(qlonglong(n.i)) : numberVariant(n.d));
  }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    if (hasLoneSurrogate(s, length)) return false;
    if (key_ >= 0 && length <= kMaxRecentLength && !open_.empty() && open_.back().isObject)
      return add(variantOf(recentValue(keys_[size_t(key_)], s, length)));
    return add(variantOf(textOf(s, length)));
  }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    if (hasLoneSurrogate(s, length)) return false;
    key_ = internedKey(s, length);
    return true;
  }
  bool StartObject() { return push(true); }
  bool StartArray() { return push(false); }
  bool EndObject(rapidjson::SizeType) {
    QVariantMap map = mapOfTop();
    return pop(variantOf(std::move(map)));
  }
  bool EndArray(rapidjson::SizeType count) {
    const size_t from = open_.back().from;
    QVariantList list;
    list.reserve(qsizetype(count));
    for (size_t i = from; i < values_.size(); ++i) list.append(std::move(values_[i].value));
    values_.resize(from);
    return pop(variantOf(std::move(list)));
  }

  QVariant result;

 private:
  static constexpr int kMaxKeys = 64;
  static constexpr size_t kMaxOrders = 8;
  static constexpr int kUnknown = -1;
  struct Value {
    int key;  // object members: an index into keys_, or below kUnknown for a name in unknownNames_
    QVariant value;
  };
  struct Open {
    bool isObject;
    size_t from;  // its first value in values_
    int keyInParent;
    int previousKeyInParent;
  };
  // A short text, where the reader left it (valid while it reads).
  struct Text {
    const char* bytes = nullptr;
    rapidjson::SizeType length = 0;
    QString text;
  };
  struct KnownKey {
    const char* bytes;  // where the reader left it, valid while it reads
    rapidjson::SizeType length;
    QString text;
    int next;  // the name that followed this one the last time
    // The last few short texts of this member: the rows of a board repeat many (a queue, a
    // state, a direction), and these share one QString.
    std::array<Text, 4> recent{};
    int nextRecent = 0;
  };
  static constexpr rapidjson::SizeType kMaxRecentLength = 32;

  static QString recentValue(KnownKey& k, const char* s, rapidjson::SizeType length) {
    for (const Text& t : k.recent) {
      if (t.bytes && t.length == length && std::memcmp(t.bytes, s, length) == 0) return t.text;
    }
    Text& slot = k.recent[size_t(k.nextRecent)];
    k.nextRecent = (k.nextRecent + 1) % int(k.recent.size());
    slot = Text{s, length, textOf(s, length)};
    return slot.text;
  }
  struct Order {
    std::vector<int> keys;   // the members' names, as they came
    std::vector<int> order;  // their places sorted by name (equal names as they came)
  };

  int internedKey(const char* s, rapidjson::SizeType length) {
    const int guess = previousKey_ >= 0 ? keys_[previousKey_].next : firstKey_;
    int found = -1;
    if (guess >= 0 && matches(keys_[guess], s, length)) {
      found = guess;
    } else {
      for (int i = 0; i < int(keys_.size()); ++i) {
        if (matches(keys_[i], s, length)) {
          found = i;
          break;
        }
      }
    }
    if (found < 0) {
      if (keys_.size() >= kMaxKeys) {
        // Kept aside, for this member only.
        unknownNames_.push_back(memberName(s, length));
        return kUnknown - int(unknownNames_.size());
      }
      keys_.push_back(KnownKey{s, length, memberName(s, length), -1, {}, 0});
      found = int(keys_.size()) - 1;
    }
    if (previousKey_ >= 0) keys_[previousKey_].next = found;
    else firstKey_ = found;
    previousKey_ = found;
    return found;
  }
  static bool matches(const KnownKey& k, const char* s, rapidjson::SizeType length) {
    return k.length == length && std::memcmp(k.bytes, s, length) == 0;
  }

  bool push(bool isObject) {
    if (open_.size() + size_t(depth_) >= size_t(kMaxDepth)) return false;
    open_.push_back(Open{isObject, values_.size(), key_, previousKey_});
    previousKey_ = -1;
    return true;
  }
  bool pop(QVariant v) {
    const Open o = open_.back();
    open_.pop_back();
    key_ = o.keyInParent;
    previousKey_ = o.previousKeyInParent;
    return add(std::move(v));
  }
  bool add(QVariant v) {
    if (open_.empty()) {
      result = std::move(v);
      return true;
    }
    values_.push_back(Value{key_, std::move(v)});
    return true;
  }

  // The members of the innermost object (the top of the stack) as a map, taken off the stack.
  QVariantMap mapOfTop() {
    const size_t from = open_.back().from;
    Value* members = values_.data() + from;
    const int count = int(values_.size() - from);
    // Built as the std::map QVariantMap keeps, so that the values are moved in, not copied.
    std::map<QString, QVariant> map;
    bool allKnown = true;
    for (int i = 0; i < count && allKnown; ++i) allKnown = members[i].key >= 0;
    if (allKnown) {
      // A repeated name keeps its last value, as in Qt's reader: the stable order keeps equal
      // names as they came and the later one replaces the earlier.
      const std::vector<int>& order = sortedOrder(members, count);
      for (int i : order) map.insert_or_assign(map.end(), keys_[members[i].key].text, std::move(members[i].value));
    } else {
      for (int i = 0; i < count; ++i) {
        const int key = members[i].key;
        const QString& name = key >= 0 ? keys_[key].text : unknownNames_[size_t(kUnknown - key - 1)];
        map.insert_or_assign(name, std::move(members[i].value));
      }
    }
    values_.resize(from);
    return QVariantMap(std::move(map));
  }
  // The members' places in the order of their names, as found for the same names before.
  const std::vector<int>& sortedOrder(const Value* members, int count) {
    for (const Order& o : orders_) {
      if (int(o.keys.size()) != count) continue;
      bool same = true;
      for (int i = 0; i < count && same; ++i) same = o.keys[size_t(i)] == members[i].key;
      if (same) return o.order;
    }
    if (orders_.size() < kMaxOrders) orders_.emplace_back();
    Order& o = orders_[nextOrder_];
    nextOrder_ = (nextOrder_ + 1) % kMaxOrders;
    o.keys.resize(size_t(count));
    o.order.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
      o.keys[size_t(i)] = members[i].key;
      o.order[size_t(i)] = i;
    }
    std::stable_sort(o.order.begin(), o.order.end(),
                     [&](int a, int b) { return keys_[o.keys[size_t(a)]].text < keys_[o.keys[size_t(b)]].text; });
    return o.order;
  }

  const int depth_;
  std::vector<Value> values_;
  std::vector<Open> open_;
  std::vector<KnownKey> keys_;
  int key_ = kUnknown;
  int previousKey_ = -1;
  int firstKey_ = -1;
  std::vector<QString> unknownNames_;
  std::vector<Order> orders_;
  size_t nextOrder_ = 0;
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
  // ASCII text (nearly all traffic) takes one byte a character: no room for three.
  const qsizetype room = QtPrivate::isAscii(text) ? text.size() : encoder.requiredSpace(text.size());
  QByteArray out(room + 16, Qt::Uninitialized);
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

// The same in place: texts are unescaped where they lie (no copy onto the reader's stack)
// and the values refer to them there. `text` is followed by a NUL and room (see utf8Of).
bool fastReadInPlace(char* text, qsizetype size, VariantBuilder& handler) {
  rapidjson::InsituStringStream stream(text);
  rapidjson::Reader reader(nullptr, 1024);
  if (reader.Parse<kFlags | rapidjson::kParseInsituFlag>(stream, handler).IsError()) return false;
  return stream.Tell() == size_t(size);  // a NUL inside the text ended it early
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
  QByteArray utf8 = utf8Of(text);
  VariantBuilder builder;
  if (!fastReadInPlace(utf8.data(), utf8.size(), builder)) return std::nullopt;
  return std::move(builder.result);
}

}  // namespace detail

namespace {

const char* skipSpace(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  return p;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits of a \u escape at p, or -1.
int hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hexDigit(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Reads a JSON string whose text starts at `from` (after its opening quote) and unescapes it
// where it lies, 16 bytes at a time between escapes (a board sent as JSON text has one every
// few bytes). Returns the byte after the closing quote and sets *textEnd to the end of the
// unescaped text (a NUL is written there); none for what the fast reader leaves to Qt's
// (raw control characters, a lone surrogate) and for bad text. The text must be followed by
// a NUL and 16 bytes of room (see utf8Of).
char* readTextInPlace(char* from, char** textEnd) {
  char* p = from;
  char* q = from;  // where the unescaped text goes; never after p
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i controlMax = _mm_set1_epi8(0x1f);
#endif
  for (;;) {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                                         _mm_cmpeq_epi8(_mm_min_epu8(block, controlMax), block));  // c < 0x20
    const unsigned mask = unsigned(_mm_movemask_epi8(special));
    const int plain = mask == 0 ? 16 : __builtin_ctz(mask);
    if (q != p) {
      // Once the text has shrunk by 16 bytes the whole block fits before what is still to be
      // read (the bytes past `plain` are written over next); before that, byte by byte.
      if (p - q >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), block);
      } else {
        for (int k = 0; k < plain; ++k) q[k] = p[k];
      }
    }
    p += plain;
    q += plain;
    if (mask == 0) continue;
#else
    while (*p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) *q++ = *p++;
#endif
    const char c = *p;
    if (c == '"') {
      *q = '\0';
      *textEnd = q;
      return p + 1;
    }
    if (c != '\\') return nullptr;  // a control character, or the end of the text
    const char e = p[1];
    switch (e) {
      case '"': *q++ = '"'; break;
      case '\\': *q++ = '\\'; break;
      case '/': *q++ = '/'; break;
      case 'b': *q++ = '\b'; break;
      case 'f': *q++ = '\f'; break;
      case 'n': *q++ = '\n'; break;
      case 'r': *q++ = '\r'; break;
      case 't': *q++ = '\t'; break;
      case 'u': {
        int cp = hex4(p + 2);
        if (cp < 0) return nullptr;
        if (cp >= 0xdc00 && cp <= 0xdfff) return nullptr;  // lone low surrogate: Qt's to read
        if (cp >= 0xd800 && cp <= 0xdbff) {
          if (p[6] != '\\' || p[7] != 'u') return nullptr;
          const int low = hex4(p + 8);
          if (low < 0xdc00 || low > 0xdfff) return nullptr;
          cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          p += 6;
        }
        // UTF-8 takes no more room than the escape it comes from.
        if (cp < 0x80) {
          *q++ = char(cp);
        } else if (cp < 0x800) {
          *q++ = char(0xc0 | (cp >> 6));
          *q++ = char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
          *q++ = char(0xe0 | (cp >> 12));
          *q++ = char(0x80 | ((cp >> 6) & 0x3f));
          *q++ = char(0x80 | (cp & 0x3f));
        } else {
          *q++ = char(0xf0 | (cp >> 18));
          *q++ = char(0x80 | ((cp >> 12) & 0x3f));
          *q++ = char(0x80 | ((cp >> 6) & 0x3f));
          *q++ = char(0x80 | (cp & 0x3f));
        }
        p += 4;
        break;
      }
      default:
        return nullptr;
    }
    p += 2;
  }
}

}  // namespace

std::optional<EventArguments> EventArguments::read(QStringView payload) {
  // The array is read here, its elements one by one: texts by readTextInPlace, anything else
  // by the reader (in place, stopping after the value).
  EventArguments out;
  out.utf8_ = utf8Of(payload);
  char* const base = out.utf8_.data();
  const char* const end = base + out.utf8_.size();
  char* p = const_cast<char*>(skipSpace(base));
  if (*p != '[') return std::nullopt;
  p = const_cast<char*>(skipSpace(p + 1));
  VariantBuilder builder(/*depth=*/1);
  rapidjson::Reader reader(nullptr, 1024);
  out.arguments_.reserve(4);
  for (;;) {
    Argument arg;
    if (*p == '"') {
      char* textEnd = nullptr;
      char* after = readTextInPlace(p + 1, &textEnd);
      if (!after) return std::nullopt;
      arg.textFrom = p + 1 - base;
      arg.textSize = textEnd - (p + 1);
      p = after;
    } else {
      if (out.arguments_.isEmpty()) return std::nullopt;  // the name comes first, and is a text
      rapidjson::InsituStringStream stream(p);
      if (reader.Parse<kFlags | rapidjson::kParseInsituFlag | rapidjson::kParseStopWhenDoneFlag>(stream, builder).IsError())
        return std::nullopt;
      arg.value = std::move(builder.result);
      builder.result = QVariant();
      p += stream.Tell();
    }
    out.arguments_.append(std::move(arg));
    p = const_cast<char*>(skipSpace(p));
    if (*p == ',') {
      p = const_cast<char*>(skipSpace(p + 1));
      continue;
    }
    if (*p != ']') return std::nullopt;
    break;
  }
  if (skipSpace(p + 1) != end) return std::nullopt;  // more after the array, or a NUL in the text
  return out;
}

QString EventArguments::name() const {
  const Argument& a = arguments_.front();
  return textOf(utf8_.constData() + a.textFrom, rapidjson::SizeType(a.textSize));
}

bool EventArguments::isText(qsizetype i) const { return i >= 0 && i < size() && arguments_[i + 1].textFrom >= 0; }

QVariant EventArguments::value(qsizetype i) const {
  if (i < 0 || i >= size()) return QVariant();
  const Argument& a = arguments_[i + 1];
  if (a.textFrom < 0) return a.value;  // also a text used up: nothing
  return variantOf(textOf(utf8_.constData() + a.textFrom, rapidjson::SizeType(a.textSize)));
}

std::optional<QVariant> EventArguments::textAsJson(qsizetype i) {
  if (!isText(i)) return std::nullopt;
  Argument& a = arguments_[i + 1];
  char* text = utf8_.data() + a.textFrom;  // a copy of its own if the buffer is shared
  const rapidjson::SizeType size = rapidjson::SizeType(a.textSize);
  // The first thing in it opens an object or an array (as readJsonDocumentAsVariant asks).
  const char* p = skipSpace(text);
  if (*p != '{' && *p != '[') return std::nullopt;
  // Read where it lies (it is followed by a NUL and room): the text is used up.
  a.textFrom = kUsedUp;
  VariantBuilder builder;
  if (!fastReadInPlace(text, size, builder)) return std::nullopt;
  return std::move(builder.result);
}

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
