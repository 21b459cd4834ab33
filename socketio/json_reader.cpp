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
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// Fills a null QVariant with v, moved in where the variant keeps it: QVariant's own
// constructors copy (an atomic count up and down for every string, list and map), and its
// constructor for any type goes through the type's table and out-of-line calls. Every type
// read here is one that QVariant keeps in its own storage, as its inline code does.
template <typename T>
void fill(QVariant& nullVariant, T&& v) {
  using Type = std::decay_t<T>;
  static_assert(QVariant::Private::CanUseInternalSpace<Type>);
  QVariant::Private& d = nullVariant.data_ptr();
  d = QVariant::Private(QMetaType::fromType<Type>());
  new (&d.data.data) Type(std::forward<T>(v));
}

template <typename T>
QVariant variantOf(T&& v) {
  QVariant out;
  fill(out, std::forward<T>(v));
  return out;
}

template <typename T>
void makeVariantAt(void* where, T&& v) {
  fill(*new (where) QVariant(), std::forward<T>(v));
}

// QVariant is relocatable (Qt moves it as bytes): a variant is moved into a null one, which
// holds nothing, as its bytes, and the source is left as raw bytes, not destroyed.
inline void relocateInto(QVariant* nullTarget, void* source) { std::memcpy(static_cast<void*>(nullTarget), source, sizeof(QVariant)); }

// Whether n bytes at a and b are the same, for the short names and texts of a frame (inline
// word compares: a call to memcmp costs more than the compare itself).
inline quint64 load64(const char* p) {
  quint64 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline quint32 load32(const char* p) {
  quint32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline bool sameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (load64(a + i) != load64(b + i)) return false;
    }
    return load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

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

// Member names as strings that last as long as the program, shared by all threads: the maps
// of every frame hold the same few dozen names, and a string of this kind is copied and
// dropped without counting references (an atomic operation for each member of each map
// otherwise). Each name is made once; past a fixed budget names are made as usual strings.
QString lastingName(const char* s, size_t length) {
  static constexpr size_t kBudget = 256 * 1024;  // bytes of UTF-16 kept in all
  struct Store {
    std::mutex lock;
    std::unordered_map<std::string, QString> names;
    std::vector<std::unique_ptr<char16_t[]>> texts;
    size_t used = 0;
  };
  static Store* const store = new Store;  // never freed: the strings point into it
  const QString made = textOf(s, rapidjson::SizeType(length));
  const std::lock_guard<std::mutex> guard(store->lock);
  std::string key(s, length);
  if (const auto it = store->names.find(key); it != store->names.end()) return it->second;
  const size_t bytes = size_t(made.size() + 1) * sizeof(char16_t);
  if (store->used + bytes > kBudget) return made;
  auto text = std::make_unique<char16_t[]>(size_t(made.size()) + 1);  // NUL after it
  std::memcpy(text.get(), made.utf16(), size_t(made.size()) * sizeof(char16_t));
  const QString lasting = QString::fromRawData(reinterpret_cast<const QChar*>(text.get()), made.size());
  store->texts.push_back(std::move(text));
  store->used += bytes;
  store->names.emplace(std::move(key), lasting);
  return lasting;
}

// What the variant reader keeps from one document to the next, per thread: the member names it
// has met (each made into a QString once, with the name that followed it and the last short
// texts it held) and the orders of names of the objects it has built. The server sends the
// same few dozen names over and over: after the first frame a name is found by a guess, no
// string is made for it and no name is compared to fill a map. Bounded: past kMaxNames it
// starts over, so that odd traffic cannot make it grow without end.
class ReaderMemory {
 public:
  static constexpr size_t kMaxNames = 512;
  static constexpr size_t kMaxNameLength = 64;  // longer names are made for the member alone
  static constexpr size_t kMaxRecentLength = 24;
  static constexpr size_t kMaxShapes = 8;
  static constexpr int kNone = -1;

  // A short text, as its bytes and the QString made of them.
  struct Recent {
    bool used = false;
    quint8 length = 0;
    std::array<char, kMaxRecentLength> bytes{};
    QString text;
  };
  struct Name {
    std::string bytes;
    QString text;
    bool plain = false;      // no quote, backslash or control character: as it is written
    int next = kNone;        // the name that followed this one the last time
    std::vector<int> children;  // the names of the last object (or row of a list) held by it
    // The last few short texts of this member: the rows of a board repeat many (a queue, a
    // state, a direction), and these share one QString.
    std::array<Recent, 4> recent{};
    int nextRecent = 0;
  };
  // The names of an object, as they came, and a map with these names (null values) to copy:
  // a copy of a std::map takes its shape as it is, without comparing names.
  struct Shape {
    std::vector<int> names;
    std::vector<int> order;  // the members' places sorted by name
    std::map<QString, QVariant> blank;  // empty when a name repeats (then it is built name by name)
  };
  // A value read and not yet in its map or list: a QVariant kept as bytes, moved out as bytes
  // (see relocateInto); every Value in `values` holds a live variant.
  struct Value {
    int name;  // object members: an index into names, or below kNone for one in oddNames
    alignas(QVariant) unsigned char raw[sizeof(QVariant)];
    QVariant& value() { return *std::launder(reinterpret_cast<QVariant*>(raw)); }
  };
  struct Open {
    bool isObject;
    size_t from;  // its first value in values
    int nameInParent;
    int previousNameInParent;
  };

  ReaderMemory() { names.reserve(kMaxNames); }  // never moves: the index refers to the bytes

  // Before a document: what a failed one left is dropped; a full memory starts over.
  void start() {
    dropValues();
    open.clear();
    oddNames.clear();
    if (names.size() + 64 > kMaxNames) {
      index.clear();
      names.clear();
      shapes.clear();
      nextShape = 0;
      rootChildren.clear();
    }
  }

  // The values left by a document that failed.
  void dropValues() {
    for (Value& v : values) v.value().~QVariant();
    values.clear();
  }

  int find(const char* s, size_t length) const {
    const auto it = index.find(std::string_view(s, length));
    return it == index.end() ? kNone : it->second;
  }
  int add(const char* s, size_t length) {
    if (length > kMaxNameLength || names.size() >= kMaxNames) return kNone;
    Name& name = names.emplace_back();
    name.bytes.assign(s, length);
    name.text = lastingName(s, length);
    name.plain = std::none_of(s, s + length, [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
    index.emplace(names.back().bytes, int(names.size()) - 1);
    return int(names.size()) - 1;
  }

  std::vector<Name> names;
  std::unordered_map<std::string_view, int> index;
  std::vector<int> rootChildren;  // the names of the last object at the top
  std::vector<Shape> shapes;
  size_t nextShape = 0;
  std::vector<Value> values;
  std::vector<Open> open;
  std::vector<QString> oddNames;
  bool inUse = false;
};

// JSON text inside a JSON string, as written there: a quote is \" and white space may also
// be written \n, \r or \t (raw control characters would end the string's validity).
template <bool Quoted>
inline char* skipWhite(char* p) {
  if constexpr (!Quoted) {
    return const_cast<char*>(skipSpace(p));
  } else {
    for (;;) {
      if (*p == ' ') ++p;
      else if (p[0] == '\\' && (p[1] == 'n' || p[1] == 'r' || p[1] == 't')) p += 2;
      else return p;
    }
  }
}
template <bool Quoted>
constexpr size_t quoteLength() {
  return Quoted ? 2 : 1;
}
template <bool Quoted>
inline bool isQuote(const char* p) {
  return Quoted ? p[0] == '\\' && p[1] == '"' : p[0] == '"';
}

// A text of JSON text inside a string, from `from` (after its opening \") to its closing \":
// only texts with no escape at all are taken (any other backslash gives none, and so do a
// quote or a control character, which end or spoil the string around it). Sets *textEnd to
// its end and returns the byte after the closing \". Nothing is written. The text must be
// followed by a NUL and 16 bytes of room (see utf8Of).
char* readQuotedText(char* from, char** textEnd) {
  char* p = from;
  for (;;) {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                                         _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1f)), block));  // c < 0x20
    const unsigned mask = unsigned(_mm_movemask_epi8(special));
    if (mask == 0) {
      p += 16;
      continue;
    }
    p += __builtin_ctz(mask);
#else
    while (*p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
#endif
    if (p[0] != '\\' || p[1] != '"') return nullptr;
    *textEnd = p;
    return p + 2;
  }
}

// Builds QVariants (QVariantMap, QVariantList) straight from the UTF-8 text, read where it
// lies: texts are unescaped in place. The values of all open arrays and objects are on one
// stack, so depth costs no C++ stack.
// Strict JSON only: whatever Qt's reader might still take (raw control characters in texts,
// escaped lone surrogates) is refused here and left to it.
class VariantBuilder {
 public:
  VariantBuilder() {
    thread_local ReaderMemory perThread;
    if (perThread.inUse) {
      own_ = std::make_unique<ReaderMemory>();
      m_ = own_.get();
    } else {
      m_ = &perThread;
    }
    m_->inUse = true;
    m_->start();
  }
  ~VariantBuilder() {
    m_->dropValues();
    m_->open.clear();
    m_->oddNames.clear();
    m_->inUse = false;
  }
  VariantBuilder(const VariantBuilder&) = delete;
  VariantBuilder& operator=(const VariantBuilder&) = delete;

  // Reads the value that starts at p (white space first is skipped), which lies before `end`;
  // a NUL is at `end` and room after it (see utf8Of). `depth` is how deep in its document the
  // value starts (an event's arguments lie in its array), so that the whole document is held
  // to Qt's limit. Returns the byte after the value, or none when the text there is no JSON
  // the fast reader takes. Then take() gives the value.
  //
  // `wantRows`: a list is wanted as its rows (the objects in it, as a board's consumers take
  // it): while every element of a list at the top is an object, the objects are collected as
  // rows (no QVariant for each, no list of them) and takeRows() gives them; otherwise take().
  //
  // `Quoted`: the JSON text lies inside a JSON string, as written there (a board sent as
  // text): its quotes are \" and white space may be written \n, \r or \t. Only texts with no
  // other escape are taken that way (nothing is written to the buffer: on none the string can
  // still be unescaped and read as usual); the closing quote of the string is left at p.
  template <bool Quoted>
  char* read(char* p, const char* end, int depth, bool wantRows = false) {
    m_->start();
    depth_ = depth;
    name_ = previousName_ = kNone;
    wantRows_ = wantRows;
    collecting_ = hasRows_ = false;
    rows_.clear();
    result_ = QVariant();
    for (;;) {
      p = skipWhite<Quoted>(p);
      // A value starts at p.
      switch (*p) {
        case '{':
          if (!push(true)) return nullptr;
          p = skipWhite<Quoted>(p + 1);
          if (*p == '}') {
            ++p;
            closeObject();
            break;
          }
          if (!(p = readKey<Quoted>(p, end))) return nullptr;
          continue;
        case '[':
          if (!push(false)) return nullptr;
          p = skipWhite<Quoted>(p + 1);
          if (*p == ']') {
            ++p;
            closeArray();
            break;
          }
          continue;
        case '"':
        case '\\': {
          if (!isQuote<Quoted>(p)) return nullptr;
          char* const from = p + quoteLength<Quoted>();
          char* textEnd = nullptr;
          if (!(p = Quoted ? readQuotedText(from, &textEnd) : readTextInPlace(from, &textEnd))) return nullptr;
          String(from, rapidjson::SizeType(textEnd - from));
          break;
        }
        case 't':
          if (std::memcmp(p, "true", 4) != 0) return nullptr;
          add(true);
          p += 4;
          break;
        case 'f':
          if (std::memcmp(p, "false", 5) != 0) return nullptr;
          add(false);
          p += 5;
          break;
        case 'n':
          if (std::memcmp(p, "null", 4) != 0) return nullptr;
          add(QVariant::fromValue(nullptr));
          p += 4;
          break;
        default:
          if (!(p = readNumberAt(p))) return nullptr;
          break;
      }
      // After a value: the next one, or the ends of the arrays and objects it closes.
      for (;;) {
        p = skipWhite<Quoted>(p);
        if (m_->open.empty()) return p;
        const bool inObject = m_->open.back().isObject;
        if (*p == ',') {
          p = skipWhite<Quoted>(p + 1);
          if (inObject && !(p = readKey<Quoted>(p, end))) return nullptr;
          break;
        }
        if (*p == (inObject ? '}' : ']')) {
          ++p;
          if (inObject) closeObject();
          else closeArray();
          continue;
        }
        return nullptr;
      }
    }
  }

  // The value read, the builder ready for the next value of the same text (an event's next
  // argument).
  QVariant take() { return std::exchange(result_, QVariant()); }
  // After a read with `wantRows`: whether the value was a list taken as rows, and the rows.
  bool hasRows() const { return hasRows_; }
  QList<QVariantMap> takeRows() {
    hasRows_ = false;
    return std::exchange(rows_, QList<QVariantMap>());
  }

 private:
  using Name = ReaderMemory::Name;
  static constexpr int kNone = ReaderMemory::kNone;

  void String(const char* s, rapidjson::SizeType length) {
    if (name_ >= 0 && length <= ReaderMemory::kMaxRecentLength && !m_->open.empty() && m_->open.back().isObject)
      add(recentValue(m_->names[size_t(name_)], s, length));
    else
      add(textOf(s, length));
  }

  // A number as JSON writes it (no leading zeros, digits after a point and in an exponent).
  char* readNumberAt(char* p) {
    char* const from = p;
    if (*p == '-') ++p;
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      while (*p >= '0' && *p <= '9') ++p;
    } else {
      return nullptr;
    }
    const char* const wholeEnd = p;
    if (*p == '.') {
      if (!(*++p >= '0' && *p <= '9')) return nullptr;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == 'e' || *p == 'E') {
      ++p;
      if (*p == '+' || *p == '-') ++p;
      if (!(*p >= '0' && *p <= '9')) return nullptr;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (p == wholeEnd && p - from <= 18) {
      // A whole number of up to 18 digits fits 64 bits as it is.
      const bool negative = *from == '-';
      qint64 v = 0;
      for (const char* d = from + (negative ? 1 : 0); d < p; ++d) v = v * 10 + (*d - '0');
      add(qlonglong(negative ? -v : v));
      return p;
    }
    const Number n = readNumber(from, rapidjson::SizeType(p - from));
    if (n.kind == Number::bad) return nullptr;
    add(n.kind == Number::integer ? QVariant(qlonglong(n.i)) : numberVariant(n.d));
    return p;
  }

  // The member name at p (its opening quote) and the colon after it; returns where its value
  // starts. The name is guessed first from the object held last by the same member (the name
  // in the same place), else from the name that followed the one before it, and compared as
  // it is written.
  template <bool Quoted>
  char* readKey(char* p, const char* end) {
    if (!isQuote<Quoted>(p)) return nullptr;
    constexpr size_t q = quoteLength<Quoted>();
    const std::vector<int>& last = childrenOf(m_->open.back().nameInParent);
    const size_t place = m_->values.size() - m_->open.back().from;
    const int guess = place < last.size() ? last[place] : previousName_ >= 0 ? m_->names[size_t(previousName_)].next : kNone;
    int found = kNone;
    if (guess >= 0) {
      const Name& k = m_->names[size_t(guess)];
      const size_t n = k.bytes.size();
      if (k.plain && p + n + 2 * q - 1 < end && isQuote<Quoted>(p + q + n) && sameBytes(k.bytes.data(), p + q, n)) {
        found = guess;
        p += n + 2 * q;
      }
    }
    if (found == kNone) {
      char* textEnd = nullptr;
      char* after = Quoted ? readQuotedText(p + q, &textEnd) : readTextInPlace(p + q, &textEnd);
      if (!after) return nullptr;
      const char* s = p + q;
      const size_t length = size_t(textEnd - s);
      p = after;
      if (guess >= 0 && matches(m_->names[size_t(guess)], s, length)) found = guess;
      else if ((found = m_->find(s, length)) < 0) found = m_->add(s, length);
      if (found < 0) {
        // Not kept (too long, or the memory is full): made for this member alone.
        m_->oddNames.push_back(textOf(s, rapidjson::SizeType(length)));
        name_ = kNone - int(m_->oddNames.size());
      }
    }
    if (found >= 0) {
      if (previousName_ >= 0) m_->names[size_t(previousName_)].next = found;
      previousName_ = found;
      name_ = found;
    }
    p = skipWhite<Quoted>(p);
    if (*p != ':') return nullptr;
    return p + 1;
  }

  // The names of the last object held by this member (or at the top).
  std::vector<int>& childrenOf(int member) { return member >= 0 ? m_->names[size_t(member)].children : m_->rootChildren; }

  static QString recentValue(Name& k, const char* s, rapidjson::SizeType length) {
    for (const ReaderMemory::Recent& t : k.recent) {
      if (t.used && t.length == length && sameBytes(t.bytes.data(), s, length)) return t.text;
    }
    ReaderMemory::Recent& slot = k.recent[size_t(k.nextRecent)];
    k.nextRecent = (k.nextRecent + 1) % int(k.recent.size());
    slot.used = true;
    slot.length = quint8(length);
    std::memcpy(slot.bytes.data(), s, length);
    slot.text = textOf(s, length);
    return slot.text;
  }

  static bool matches(const Name& k, const char* s, size_t length) {
    return k.bytes.size() == length && sameBytes(k.bytes.data(), s, length);
  }

  bool push(bool isObject) {
    if (m_->open.size() + size_t(depth_) >= size_t(kMaxDepth)) return false;
    if (m_->open.empty() && wantRows_ && !isObject) collecting_ = true;
    m_->open.push_back(ReaderMemory::Open{isObject, m_->values.size(), name_, previousName_});
    previousName_ = kNone;
    return true;
  }
  void pop() {
    const ReaderMemory::Open o = m_->open.back();
    m_->open.pop_back();
    name_ = o.nameInParent;
    previousName_ = o.previousNameInParent;
  }
  // A value read (of a type QVariant holds, or a QVariant): made where it goes.
  template <typename T>
  void add(T&& v) {
    if (m_->open.empty()) {
      if constexpr (std::is_same_v<std::decay_t<T>, QVariant>) result_ = std::forward<T>(v);
      else result_ = variantOf(std::forward<T>(v));
      return;
    }
    // Anything but an object in the list of rows: it is a list of values after all.
    if (collecting_ && m_->open.size() == 1) {
      collecting_ = false;
      for (QVariantMap& row : rows_) makeVariantAt(pushValue(kNone), std::move(row));
      rows_.clear();
    }
    if constexpr (std::is_same_v<std::decay_t<T>, QVariant>) new (pushValue(name_)) QVariant(std::forward<T>(v));
    else makeVariantAt(pushValue(name_), std::forward<T>(v));
  }
  // Room for one more value on the stack, under this name.
  void* pushValue(int name) {
    ReaderMemory::Value& slot = m_->values.emplace_back();
    slot.name = name;
    return slot.raw;
  }
  void closeObject() {
    QVariantMap map = mapOfTop();
    pop();
    if (collecting_ && m_->open.size() == 1) rows_.append(std::move(map));
    else add(std::move(map));
  }
  void closeArray() {
    if (collecting_ && m_->open.size() == 1) {
      pop();
      collecting_ = false;
      hasRows_ = true;
      return;
    }
    QVariantList list = listOfTop();
    pop();
    add(std::move(list));
  }

  // The values of the innermost array (the top of the stack) as a list, taken off the stack.
  QVariantList listOfTop() {
    std::vector<ReaderMemory::Value>& values = m_->values;
    const size_t from = m_->open.back().from;
    QVariantList list(qsizetype(values.size() - from));  // null variants, then moved in
    QVariant* to = list.data();
    for (size_t i = from; i < values.size(); ++i) relocateInto(to++, values[i].raw);
    values.resize(from);
    return list;
  }

  // The members of the innermost object (the top of the stack) as a map, taken off the stack.
  QVariantMap mapOfTop() {
    std::vector<ReaderMemory::Value>& values = m_->values;
    const size_t from = m_->open.back().from;
    ReaderMemory::Value* members = values.data() + from;
    const int count = int(values.size() - from);
    std::vector<int>& last = childrenOf(m_->open.back().nameInParent);
    last.resize(size_t(count));
    for (int i = 0; i < count; ++i) last[size_t(i)] = members[i].name;
    QVariantMap out;
    bool allKept = true;
    for (int i = 0; i < count && allKept; ++i) allKept = members[i].name >= 0;
    if (allKept && count > 0) {
      const ReaderMemory::Shape& shape = shapeOf(members, count);
      if (!shape.blank.empty()) {
        // Copied as a std::map and handed over: sharing the blank's QMap first and detaching
        // would count references on it twice more.
        std::map<QString, QVariant> map(shape.blank);
        auto it = map.begin();
        for (int i : shape.order) relocateInto(&(it++)->second, members[i].raw);
        out = QVariantMap(std::move(map));
      } else {
        // A repeated name keeps its last value, as in Qt's reader: the stable order keeps
        // equal names as they came and the later one replaces the earlier.
        std::map<QString, QVariant> map;
        for (int i : shape.order) map.insert_or_assign(map.end(), m_->names[size_t(members[i].name)].text, takeValue(members[i]));
        out = QVariantMap(std::move(map));
      }
    } else if (count > 0) {
      std::map<QString, QVariant> map;
      for (int i = 0; i < count; ++i) {
        const int name = members[i].name;
        const QString& text = name >= 0 ? m_->names[size_t(name)].text : m_->oddNames[size_t(kNone - name - 1)];
        map.insert_or_assign(text, takeValue(members[i]));
      }
      out = QVariantMap(std::move(map));
    }
    values.resize(from);
    return out;
  }
  // The variant of a value on the stack, taken out (its bytes are then dead).
  static QVariant takeValue(ReaderMemory::Value& v) {
    QVariant out(std::move(v.value()));
    v.value().~QVariant();
    return out;
  }
  // The shape of an object with these names, as found for the same names before.
  const ReaderMemory::Shape& shapeOf(const ReaderMemory::Value* members, int count) {
    for (const ReaderMemory::Shape& s : m_->shapes) {
      if (int(s.names.size()) != count) continue;
      bool same = true;
      for (int i = 0; i < count && same; ++i) same = s.names[size_t(i)] == members[i].name;
      if (same) return s;
    }
    if (m_->shapes.size() < ReaderMemory::kMaxShapes) m_->shapes.emplace_back();
    ReaderMemory::Shape& s = m_->shapes[m_->nextShape];
    m_->nextShape = (m_->nextShape + 1) % ReaderMemory::kMaxShapes;
    s.names.resize(size_t(count));
    s.order.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
      s.names[size_t(i)] = members[i].name;
      s.order[size_t(i)] = i;
    }
    const std::vector<Name>& names = m_->names;
    std::stable_sort(s.order.begin(), s.order.end(),
                     [&](int a, int b) { return names[size_t(s.names[size_t(a)])].text < names[size_t(s.names[size_t(b)])].text; });
    std::map<QString, QVariant> blank;
    for (int i : s.order) blank.emplace_hint(blank.end(), names[size_t(s.names[size_t(i)])].text, QVariant());
    // A repeated name leaves fewer entries than members: then no blank.
    if (blank.size() == size_t(count)) s.blank = std::move(blank);
    else s.blank.clear();
    return s;
  }

  int depth_ = 0;
  bool wantRows_ = false;
  bool collecting_ = false;  // the list at the top is read as rows so far
  bool hasRows_ = false;
  QList<QVariantMap> rows_;
  ReaderMemory* m_;
  std::unique_ptr<ReaderMemory> own_;  // when the thread's memory is in use already
  QVariant result_;
  int name_ = kNone;
  int previousName_ = kNone;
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
// The buffer is the one `spare` holds when it is large enough and no one else's.
QByteArray utf8Of(QStringView text, QByteArray spare = QByteArray()) {
  QStringEncoder encoder(QStringEncoder::Utf8);
  const qsizetype most = encoder.requiredSpace(text.size());
  QByteArray out;
  if (spare.isDetached() && spare.capacity() >= most + 16) {
    out = std::move(spare);
    out.resize(most + 16);
  } else {
    // A buffer with room for the longest UTF-8 the text can make is kept for the next frames
    // (which then need not look whether they are ASCII); a large one is made as long as the
    // text needs (ASCII text, nearly all traffic, takes one byte a character).
    constexpr qsizetype kRoomy = 256 * 1024;
    const qsizetype room = most <= kRoomy ? most : QtPrivate::isAscii(text) ? text.size() : most;
    out = QByteArray(room + 16, Qt::Uninitialized);
  }
  char* end = encoder.appendToBuffer(out.data(), text);
  std::memset(end, 0, 16);  // the NUL and the room after it (the buffer has 16 bytes more)
  out.truncate(end - out.data());
  return out;
}

// One UTF-8 buffer per thread is kept for the next frame: a frame then costs no large
// allocation (glibc tidies all its free lists on every large one).
constexpr qsizetype kMaxSpare = 1 << 20;
QByteArray& spareBuffer() {
  thread_local QByteArray spare;
  return spare;
}
QByteArray takeSpare() { return std::exchange(spareBuffer(), QByteArray()); }
void giveBack(QByteArray&& buffer) {
  QByteArray& spare = spareBuffer();
  if (buffer.isDetached() && buffer.capacity() <= kMaxSpare && buffer.capacity() > spare.capacity()) spare = std::move(buffer);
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
std::optional<QVariant> fastReadInPlace(char* text, qsizetype size) {
  VariantBuilder builder;
  const char* const end = text + size;
  // Past the value only white space; a NUL inside the text ends it early.
  if (builder.read<false>(text, end, /*depth=*/0) != end) return std::nullopt;
  return builder.take();
}

// The same as objectRows(fastReadInPlace(text, size)), the rows read as such.
std::optional<QList<QVariantMap>> fastReadRowsInPlace(char* text, qsizetype size) {
  VariantBuilder builder;
  const char* const end = text + size;
  if (builder.read<false>(text, end, /*depth=*/0, /*wantRows=*/true) != end) return std::nullopt;
  if (builder.hasRows()) return builder.takeRows();
  return objectRows(builder.take());
}

// Rows as the list of values they came from.
QVariantList listOfRows(QList<QVariantMap>&& rows) {
  QVariantList list;
  list.reserve(rows.size());
  for (QVariantMap& row : rows) list.append(variantOf(std::move(row)));
  return list;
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
  QByteArray utf8 = utf8Of(text, takeSpare());
  std::optional<QVariant> value = fastReadInPlace(utf8.data(), utf8.size());
  giveBack(std::move(utf8));
  return value;
}

}  // namespace detail

std::optional<EventArguments> EventArguments::read(QStringView payload) {
  // The array is read here, its elements one by one: texts by readTextInPlace, anything else
  // by the variant reader (in place, stopping after the value). A text that holds an object
  // or an array as JSON text (a board) is read as JSON where it lies, as it is written, in
  // the same pass; when that reader does not take it, it is unescaped as any other text.
  EventArguments out;
  out.utf8_ = utf8Of(payload, takeSpare());
  char* const base = out.utf8_.data();
  const char* const end = base + out.utf8_.size();
  char* p = const_cast<char*>(skipSpace(base));
  if (*p != '[') return std::nullopt;
  p = const_cast<char*>(skipSpace(p + 1));
  std::optional<VariantBuilder> builder;  // made for the first argument that needs it
  out.arguments_.reserve(4);
  for (;;) {
    Argument arg;
    if (*p == '"') {
      if (!out.arguments_.isEmpty()) {
        const char c = *skipWhite<true>(p + 1);
        if (c == '{' || c == '[') {
          if (!builder) builder.emplace();
          char* after = builder->read<true>(p + 1, end, /*depth=*/0, /*wantRows=*/true);
          if (after && *after == '"') {
            if ((arg.isRows = builder->hasRows())) arg.rows = builder->takeRows();
            else arg.value = builder->take();
            arg.quotedFrom = p + 1 - base;
            arg.quotedSize = after - (p + 1);
            p = after + 1;
          }
        }
      }
      if (arg.quotedFrom < 0) {
        char* textEnd = nullptr;
        char* after = readTextInPlace(p + 1, &textEnd);
        if (!after) return std::nullopt;
        arg.textFrom = p + 1 - base;
        arg.textSize = textEnd - (p + 1);
        p = after;
      }
    } else {
      if (out.arguments_.isEmpty()) return std::nullopt;  // the name comes first, and is a text
      if (!builder) builder.emplace();
      if (!(p = builder->read<false>(p, end, /*depth=*/1))) return std::nullopt;
      arg.value = builder->take();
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

bool EventArguments::isText(qsizetype i) const {
  return i >= 0 && i < size() && (arguments_[i + 1].textFrom >= 0 || arguments_[i + 1].quotedFrom >= 0);
}

QVariant EventArguments::value(qsizetype i) const {
  if (i < 0 || i >= size()) return QVariant();
  const Argument& a = arguments_[i + 1];
  if (a.quotedFrom >= 0) {
    // Read as JSON already: the text itself, unescaped from a copy (the buffer stays as it is).
    QByteArray copy(a.quotedSize + 1 + 16, '\0');
    std::memcpy(copy.data(), utf8_.constData() + a.quotedFrom, size_t(a.quotedSize));
    copy[a.quotedSize] = '"';
    char* textEnd = nullptr;
    if (!readTextInPlace(copy.data(), &textEnd)) return QVariant();  // cannot be: it was read
    return variantOf(textOf(copy.constData(), rapidjson::SizeType(textEnd - copy.constData())));
  }
  if (a.textFrom < 0) return a.value;  // also a text used up: nothing
  return variantOf(textOf(utf8_.constData() + a.textFrom, rapidjson::SizeType(a.textSize)));
}

QVariant EventArguments::takeValue(qsizetype i) {
  if (i < 0 || i >= size() || isText(i)) return value(i);
  return std::exchange(arguments_[i + 1].value, QVariant());
}

std::optional<QVariant> EventArguments::textAsJson(qsizetype i) {
  if (!isText(i)) return std::nullopt;
  Argument& a = arguments_[i + 1];
  if (a.quotedFrom >= 0) {
    a.quotedFrom = -1;
    a.textFrom = kUsedUp;
    if (a.isRows) {
      a.isRows = false;
      return variantOf(listOfRows(std::exchange(a.rows, QList<QVariantMap>())));
    }
    return std::exchange(a.value, QVariant());
  }
  ownBuffer();
  char* text = utf8_.data() + a.textFrom;
  const rapidjson::SizeType size = rapidjson::SizeType(a.textSize);
  // The first thing in it opens an object or an array (as readJsonDocumentAsVariant asks).
  const char* p = skipSpace(text);
  if (*p != '{' && *p != '[') return std::nullopt;
  // Read where it lies (it is followed by a NUL and room): the text is used up.
  a.textFrom = kUsedUp;
  return fastReadInPlace(text, size);
}

std::optional<QList<QVariantMap>> EventArguments::textAsRows(qsizetype i) {
  if (!isText(i)) return std::nullopt;
  Argument& a = arguments_[i + 1];
  if (a.quotedFrom >= 0) {
    a.quotedFrom = -1;
    a.textFrom = kUsedUp;
    if (a.isRows) {
      a.isRows = false;
      return std::exchange(a.rows, QList<QVariantMap>());
    }
    return objectRows(std::exchange(a.value, QVariant()));
  }
  ownBuffer();
  char* text = utf8_.data() + a.textFrom;
  const char* p = skipSpace(text);
  if (*p != '{' && *p != '[') return std::nullopt;
  a.textFrom = kUsedUp;
  return fastReadRowsInPlace(text, a.textSize);
}

EventArguments::~EventArguments() { giveBack(std::move(utf8_)); }

void EventArguments::ownBuffer() {
  // A copy of arguments shares the buffer: texts are read where they lie, so each takes a copy
  // of its own first, with the room after the text that the reader's 16-byte blocks need (a
  // plain detach would copy the text alone).
  if (utf8_.isDetached()) return;
  const qsizetype size = utf8_.size();
  QByteArray own(size + 16, '\0');
  std::memcpy(own.data(), utf8_.constData(), size_t(size));
  own.truncate(size);
  utf8_ = std::move(own);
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

QList<QVariantMap> objectRows(const QVariant& decoded) {
  QList<QVariantMap> out;
  if (decoded.typeId() != QMetaType::QVariantList) return out;
  const QVariantList items = decoded.toList();
  out.reserve(items.size());
  for (const QVariant& item : items) {
    if (item.typeId() == QMetaType::QVariantMap) out.append(item.toMap());
  }
  return out;
}

std::optional<QVariant> readJsonDocumentAsVariant(QStringView text, QString* error) {
  if (auto fast = detail::fastReadJsonVariant(text)) return fast;
  const auto doc = qtRead(text, error);
  if (!doc) return std::nullopt;
  return doc->toVariant();
}

}  // namespace socketio
