/*
 * Turns the bytes of one SIP message into a SipMessage, lets callers read and edit its headers,
 * and writes it back as bytes. Header names in the table below get a small number. The message
 * keeps these numbers in ids_, parallel to headers_, and the position of each number's first
 * header in first_, so a lookup by known name needs no text comparison over the headers. Adding
 * appends to all three together, while an insertion or removal shifts positions and must be
 * followed by reindex. parseSipMessage splits the lines, reads the start line and headers, takes
 * the body, then checks the mandatory headers; the first failure ends it with a reason.
 */
#include "sip/sip_message.h"

#include <array>
#include <cstring>
#include <string_view>

namespace tesmo::sip {
namespace {

// The header names this stack knows. `canonicalCase`: the name is stored in this spelling
// whatever case the sender wrote it in (other known names keep the sender's spelling and
// only their compact form is expanded). `list`: the value is a comma-separated list
// (RFC 3261 7.3.1). Number 0 is kept for every other name.
struct KnownHeader {
  std::string_view name;
  // Lower-case letter of the one-letter form, 0 when there is none. makeCompact subtracts 'a' from
  // it, so upper case would index outside its array.
  char compact;
  bool canonicalCase;
  bool list;
};
// A row's position is the header's number, so moving rows means changing the kId constants too.
// The authentication headers are not marked as lists although their values hold commas: those
// separate parameters, and splitting there would tear one challenge apart.
constexpr std::array<KnownHeader, 42> kKnown = {{
    {{}, 0, false, false},
    {"Call-ID", 'i', true, false},
    {"CSeq", 0, true, false},
    {"Via", 'v', true, true},
    {"From", 'f', true, false},
    {"To", 't', true, false},
    {"Contact", 'm', true, true},
    {"Content-Length", 'l', true, false},
    {"Content-Type", 'c', true, false},
    {"Max-Forwards", 0, true, false},
    {"Route", 0, true, true},
    {"Record-Route", 0, true, true},
    {"Expires", 0, true, false},
    {"Min-Expires", 0, true, false},
    {"User-Agent", 0, true, false},
    {"Allow", 0, true, true},
    {"Supported", 'k', true, true},
    {"Require", 0, true, true},
    {"WWW-Authenticate", 0, true, false},
    {"Proxy-Authenticate", 0, true, false},
    {"Authorization", 0, true, false},
    {"Proxy-Authorization", 0, true, false},
    {"Event", 'o', true, false},
    {"Refer-To", 'r', true, false},
    {"Referred-By", 'b', true, false},
    {"Subscription-State", 0, true, false},
    {"Session-Expires", 'x', true, false},
    {"Server", 0, true, false},
    {"Accept", 0, true, true},
    {"Unsupported", 0, true, true},
    {"Retry-After", 0, true, false},
    {"Content-Encoding", 'e', false, true},
    {"Subject", 's', false, false},
    {"Allow-Events", 'u', false, true},
    {"Accept-Contact", 'a', false, false},
    {"Reject-Contact", 'j', false, false},
    {"Request-Disposition", 'd', false, false},
    {"Identity", 'y', false, false},
    {"Identity-Info", 'n', false, false},
    {"Proxy-Require", 0, false, true},
    {"Accept-Encoding", 0, false, true},
    {"Accept-Language", 0, false, true},
}};

// Must match the row positions in kKnown: Content-Length is row 7, counting the empty row as 0.
enum : quint8 { kIdCallId = 1, kIdCSeq = 2, kIdVia = 3, kIdFrom = 4, kIdTo = 5, kIdContentLength = 7 };

// ASCII only and independent of the locale: setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), and
// other bytes stay as they are.
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c; }
constexpr std::array<char, 256> makeLowerTable() {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = lower(char(c));
  return t;
}
constexpr std::array<char, 256> kLower = makeLowerTable();

// Known names by length and first letter: a name is compared with at most the few known
// ones that share both.
constexpr int kMaxKnownLength = 20;
constexpr int kBucketDepth = 4;
using Buckets = std::array<std::array<quint8, kBucketDepth>, (kMaxKnownLength + 1) * 26>;
// Files each number under length * 26 + first letter: "Via" goes to 3 * 26 + 21 = 99. Unused
// places stay 0, which also ends a bucket. A name longer than kMaxKnownLength would index past the
// array and, like an overfull bucket, stop the build.
constexpr Buckets makeBuckets() {
  Buckets b{};
  for (quint8 id = 1; id < kKnown.size(); ++id) {
    const std::string_view n = kKnown[id].name;
    auto& slot = b[n.size() * 26 + (lower(n[0]) - 'a')];
    int i = 0;
    while (slot[i] != 0) ++i;  // a fifth name in one bucket does not compile (index out of range)
    slot[i] = id;
  }
  return b;
}
constexpr Buckets kBuckets = makeBuckets();

// Maps a letter to a header number, 0 where no compact form exists: 'i' is index 8 and gives 1,
// Call-ID. Each letter may occur in one row only, since a later row would replace an earlier one.
constexpr std::array<quint8, 26> makeCompact() {
  std::array<quint8, 26> c{};
  for (quint8 id = 1; id < kKnown.size(); ++id)
    if (kKnown[id].compact) c[kKnown[id].compact - 'a'] = id;
  return c;
}
constexpr std::array<quint8, 26> kCompactIds = makeCompact();

// first_ is indexed by header number, so the table must not outgrow it.
static_assert(kKnown.size() <= 48, "SipMessage keeps room for 48 well-known headers");

bool equalsIgnoringCase(QByteArrayView a, std::string_view b) {
  if (a.size() != qsizetype(b.size())) return false;
  // Plain char may be signed; without the unsigned view a byte above 127 would become a negative
  // table index.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.data());
  for (size_t i = 0; i < b.size(); ++i)
    if (kLower[p[i]] != kLower[static_cast<unsigned char>(b[i])]) return false;
  return true;
}

// The well-known number of a header name, compact forms included; 0 for any other name.
quint8 knownHeaderId(QByteArrayView name) {
  const qsizetype n = name.size();
  // Must come before name[0] is read and before the length is used to index kBuckets.
  if (n == 0 || n > kMaxKnownLength) return 0;
  const char first = lower(name[0]);
  // Keeps the letter index within 0 to 25. Names that start with a digit or a symbol are left as
  // unknown.
  if (first < 'a' || first > 'z') return 0;
  if (n == 1) return kCompactIds[first - 'a'];
  // A full bucket has no closing 0; the loop then simply ends after its fourth entry.
  for (quint8 id : kBuckets[n * 26 + (first - 'a')]) {
    if (id == 0) break;
    if (equalsIgnoringCase(name, kKnown[id].name)) return id;
  }
  return 0;
}

// The returned array does not own its text. That works because the names are string literals,
// which live as long as the program. Call it with a non-zero number, as row 0 has no name.
QByteArray knownName(quint8 id) {
  const std::string_view n = kKnown[id].name;
  return QByteArray::fromRawData(n.data(), qsizetype(n.size()));
}

// The stored name of a header: the canonical one for known names (no copy: it points at
// the table), the sender's own spelling otherwise.
QByteArray storedName(QByteArrayView name, quint8 id) {
  if (id == 0) return name.toByteArray();
  // For example "e" is stored as "Content-Encoding", but "content-encoding" keeps its spelling
  // because that row is not canonicalCase. "call-id" becomes "Call-ID".
  if (name.size() == 1 || kKnown[id].canonicalCase) return knownName(id);
  const std::string_view n = kKnown[id].name;
  // The sender's spelling already equals the table's, so the table text is shared instead of
  // allocating a copy.
  if (name == QByteArrayView(n.data(), qsizetype(n.size()))) return knownName(id);
  return name.toByteArray();
}

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so a NUL byte would pass as a token
  // character without the second test.
  return std::strchr("-.!%*_+`'~", c) != nullptr && c != '\0';
}

bool isToken(QByteArrayView s) {
  if (s.isEmpty()) return false;
  for (char c : s)
    if (!isTokenChar(c)) return false;
  return true;
}

bool isWs(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's bytes, which must outlive it. Input of nothing but white space
// gives an empty view.
QByteArrayView trimmed(QByteArrayView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && (isWs(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (isWs(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.sliced(b, e - b);
}

// Accepts digits only: no sign, no spaces, no empty text. `out` is written on success alone, so
// callers keep their initial value on failure.
bool parseUInt(QByteArrayView s, quint64 max, quint64* out) {
  // Nineteen digits always fit in 64 bits, so the multiplication below cannot overflow before the
  // check against max.
  if (s.isEmpty() || s.size() > 19) return false;
  quint64 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + quint64(c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

bool fail(QByteArray* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Position of the first character of `c` outside quotes (and outside <...> when asked).
qsizetype findOutside(QByteArrayView s, char c, qsizetype from, bool skipAngles) {
  // The scan assumes that `from` lies outside quotes. A quote that is never closed hides the rest
  // of the value, and the result is -1.
  bool quoted = false;
  int angle = 0;
  for (qsizetype i = from; i < s.size(); ++i) {
    const char ch = s[i];
    if (quoted) {
      // Skips the escaped character, so that the \" inside "a\"b" does not end the quoted text.
      if (ch == '\\') ++i;
      else if (ch == '"') quoted = false;
      continue;
    }
    // To search for '<' itself, skipAngles must be false; otherwise it is counted as nesting and
    // never reported.
    if (ch == '"') quoted = true;
    else if (skipAngles && ch == '<') ++angle;
    else if (skipAngles && ch == '>' && angle > 0) --angle;
    else if (ch == c && angle == 0) return i;
  }
  return -1;
}

}  // namespace

bool headerNameEquals(QByteArrayView a, QByteArrayView b) {
  const quint8 ia = knownHeaderId(a);
  const quint8 ib = knownHeaderId(b);
  // When just one of the names is known the numbers differ, which is the right answer. "f" and
  // "From" share number 4 and compare equal.
  if (ia != 0 || ib != 0) return ia == ib;
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray canonicalHeaderName(QByteArrayView name) {
  const quint8 id = knownHeaderId(name);
  if (id != 0 && (name.size() == 1 || kKnown[id].canonicalCase)) return knownName(id);
  return name.toByteArray();
}

// Commas inside quotes or <...> do not split, and empty elements are dropped: "<sip:a,b>, , c"
// gives "<sip:a,b>" and "c".
QList<QByteArray> splitHeaderList(QByteArrayView value) {
  QList<QByteArray> out;
  qsizetype start = 0;
  // start may equal the size, after a trailing comma or for an empty value; that gives one empty
  // part. The next start is size + 1 and ends the loop.
  while (start <= value.size()) {
    qsizetype comma = findOutside(value, ',', start, true);
    if (comma < 0) comma = value.size();
    const QByteArrayView part = trimmed(value.sliced(start, comma - start));
    if (!part.isEmpty()) out.append(part.toByteArray());
    start = comma + 1;
  }
  return out;
}

// Yields nullopt when the parameter is absent and an empty value for a bare flag such as ";lr". If
// a name occurs twice, the first one counts.
std::optional<QByteArray> headerParam(QByteArrayView value, QByteArrayView name) {
  // Header parameters start after the closing '>' of a name-addr, else after the URI.
  qsizetype from = 0;
  const qsizetype lt = findOutside(value, '<', 0, false);
  if (lt >= 0) {
    const qsizetype gt = value.indexOf('>', lt);
    if (gt < 0) return std::nullopt;
    // Skips the URI's own parameters: in "<sip:a@b;tag=1>;tag=2" the tag is 2.
    from = gt + 1;
  }
  qsizetype semi = findOutside(value, ';', from, false);
  while (semi >= 0) {
    qsizetype next = findOutside(value, ';', semi + 1, false);
    const QByteArrayView part = trimmed(value.sliced(semi + 1, (next < 0 ? value.size() : next) - semi - 1));
    const qsizetype eq = part.indexOf('=');
    const QByteArrayView key = trimmed(eq < 0 ? part : part.first(eq));
    if (key.compare(name, Qt::CaseInsensitive) == 0) {
      if (eq < 0) return QByteArray("");
      QByteArrayView v = trimmed(part.sliced(eq + 1));
      // Removes the outer quotes only; backslash escapes inside stay as sent. The size test keeps
      // a lone quote from being cut twice.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.sliced(1, v.size() - 2);
      return v.toByteArray();
    }
    semi = next;
  }
  return std::nullopt;
}

// Splits a From, To or Contact style value into display name, URI and parameters. params keeps its
// leading ';', so it can be appended to a URI or header as it is.
std::optional<NameAddr> parseNameAddr(QByteArrayView value) {
  value = trimmed(value);
  NameAddr out;
  const qsizetype lt = findOutside(value, '<', 0, false);
  if (lt >= 0) {
    const qsizetype gt = value.indexOf('>', lt);
    if (gt < 0) return std::nullopt;
    QByteArrayView display = trimmed(value.first(lt));
    if (display.size() >= 2 && display.front() == '"' && display.back() == '"')
      display = display.sliced(1, display.size() - 2);
    out.displayName = display.toByteArray();
    out.uri = trimmed(value.sliced(lt + 1, gt - lt - 1)).toByteArray();
    out.params = trimmed(value.sliced(gt + 1)).toByteArray();
  } else {
    // Without angle brackets everything from the first ';' belongs to the header and not to the
    // URI (RFC 3261 section 20).
    const qsizetype semi = value.indexOf(';');
    out.uri = trimmed(semi < 0 ? value : value.first(semi)).toByteArray();
    if (semi >= 0) out.params = value.sliced(semi).toByteArray();
  }
  // Covers an empty value as well as "<>".
  if (out.uri.isEmpty()) return std::nullopt;
  return out;
}

// Gives "alice" for "sip:alice:pw@host", and an empty result when the URI has no scheme or no '@'.
QByteArray uriUser(QByteArrayView uri) {
  const qsizetype colon = uri.indexOf(':');
  if (colon < 0) return {};
  const QByteArrayView rest = uri.sliced(colon + 1);
  const qsizetype at = rest.indexOf('@');
  if (at < 0) return {};
  QByteArrayView user = rest.first(at);
  const qsizetype pw = user.indexOf(':');
  if (pw >= 0) user = user.first(pw);
  return user.toByteArray();
}

// Gives "host:5070" for "sip:bob@host:5070;transport=tcp". The first colon is taken as the end of
// the scheme, so a host with a port needs its scheme in front.
QByteArray uriHostPort(QByteArrayView uri) {
  const qsizetype colon = uri.indexOf(':');
  QByteArrayView rest = colon < 0 ? uri : uri.sliced(colon + 1);
  const qsizetype at = rest.indexOf('@');
  if (at >= 0) rest = rest.sliced(at + 1);
  qsizetype end = rest.size();
  // The delimiters can come in any order, so the earliest one found sets the end.
  for (char stop : {';', '?', '>'}) {
    const qsizetype p = rest.indexOf(stop);
    if (p >= 0 && p < end) end = p;
  }
  return rest.first(end).toByteArray();
}

// Sets the start line only. The caller adds the headers; Content-Length is left to toBytes.
SipMessage SipMessage::request(const QByteArray& method, const QByteArray& requestUri) {
  SipMessage m;
  m.method_ = method;
  m.requestUri_ = requestUri;
  return m;
}

SipMessage SipMessage::response(int statusCode, const QByteArray& reasonPhrase) {
  SipMessage m;
  m.statusCode_ = statusCode;
  m.reasonPhrase_ = reasonPhrase;
  return m;
}

// `id` must be the number of `name`, as it is not checked here. Appending moves no earlier header,
// so first_ stays right and needs an update only for the first header of its kind.
void SipMessage::appendHeader(QByteArray name, quint8 id, QByteArray value) {
  if (id != 0 && first_[id] < 0) first_[id] = int(headers_.size());
  headers_.append({std::move(name), std::move(value)});
  ids_.append(id);
}

// Recomputes ids_ and first_ from the header names after positions have shifted. Skipping it would
// make lookups read the wrong header.
void SipMessage::reindex() {
  first_ = filledFirst();
  ids_.resize(headers_.size());
  for (qsizetype i = 0; i < headers_.size(); ++i) {
    const quint8 id = knownHeaderId(headers_[i].name);
    ids_[i] = id;
    if (id != 0 && first_[id] < 0) first_[id] = int(i);
  }
}

// Calls f(index) for every header of that name, in order.
template <typename F>
void SipMessage::forEachMatch(QByteArrayView name, F&& f) const {
  // f returns false to stop the walk. It must not add or remove headers, because the loop runs
  // over their positions; the editing methods therefore collect the matches first.
  const quint8 id = knownHeaderId(name);
  if (id != 0) {
    const int first = first_[id];
    if (first < 0) return;
    for (qsizetype i = first; i < ids_.size(); ++i)
      if (ids_[i] == id && !f(i)) return;
    return;
  }
  // Number 0 is shared by all unknown names, so here the text has to be compared.
  for (qsizetype i = 0; i < headers_.size(); ++i)
    if (ids_[i] == 0 && headers_[i].name.compare(name, Qt::CaseInsensitive) == 0 && !f(i)) return;
}

bool SipMessage::hasHeader(QByteArrayView name) const {
  bool found = false;
  // The assignment makes the lambda return false, which ends the walk at the first match.
  forEachMatch(name, [&](qsizetype) { return !(found = true); });
  return found;
}

// Returns the first header's whole value, unsplit. A missing header and an empty one look the same
// here; hasHeader tells them apart.
QByteArray SipMessage::header(QByteArrayView name) const {
  QByteArray value;
  forEachMatch(name, [&](qsizetype i) {
    value = headers_[i].value;
    return false;
  });
  return value;
}

QList<QByteArray> SipMessage::headerValues(QByteArrayView name) const {
  // Unknown names map to row 0, which is not a list, so their values are never split.
  const bool list = kKnown[knownHeaderId(name)].list;
  QList<QByteArray> out;
  forEachMatch(name, [&](qsizetype i) {
    if (list) out.append(splitHeaderList(headers_[i].value));
    else out.append(headers_[i].value);
    return true;
  });
  return out;
}

void SipMessage::addHeader(const QByteArray& name, const QByteArray& value) {
  const quint8 id = knownHeaderId(name);
  appendHeader(storedName(name, id), id, value);
}

// Puts the new header directly before the first one of its name, as a new Via must stand above the
// older ones. With none present it goes to the end.
void SipMessage::prependHeader(const QByteArray& name, const QByteArray& value) {
  qsizetype at = -1;
  forEachMatch(name, [&](qsizetype i) {
    at = i;
    return false;
  });
  if (at < 0) {
    addHeader(name, value);
    return;
  }
  headers_.insert(at, {canonicalHeaderName(name), value});
  reindex();
}

// Leaves exactly one header of that name: the first keeps its place and spelling and gets the new
// value, and any further ones are removed.
void SipMessage::setHeader(const QByteArray& name, const QByteArray& value) {
  QList<qsizetype> matches;
  forEachMatch(name, [&](qsizetype i) {
    matches.append(i);
    return true;
  });
  if (matches.isEmpty()) {
    addHeader(name, value);
    return;
  }
  headers_[matches.first()].value = value;
  // Runs from the back so that the remaining collected positions stay valid, and stops before
  // match 0, the one kept.
  for (qsizetype k = matches.size() - 1; k >= 1; --k) headers_.removeAt(matches[k]);
  if (matches.size() > 1) reindex();
}

void SipMessage::removeHeader(QByteArrayView name) {
  QList<qsizetype> matches;
  forEachMatch(name, [&](qsizetype i) {
    matches.append(i);
    return true;
  });
  // Back to front, since each removal shifts the headers behind it.
  for (qsizetype k = matches.size() - 1; k >= 0; --k) headers_.removeAt(matches[k]);
  if (!matches.isEmpty()) reindex();
}

namespace {

// QByteArray::trimmed() on a view: every ASCII white space character.
QByteArrayView spaceTrimmed(QByteArrayView s) {
  // The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  qsizetype b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return s.sliced(b, e - b);
}

// "314 INVITE" gives "INVITE". A value without a space gives a null view, which cseqMethod turns
// into an empty array.
QByteArrayView cseqMethodOf(QByteArrayView cseq) {
  const QByteArrayView v = spaceTrimmed(cseq);
  const qsizetype sp = v.indexOf(' ');
  return sp < 0 ? QByteArrayView() : spaceTrimmed(v.sliced(sp + 1));
}

}  // namespace

// Returns 0 for a missing or unreadable number, so 0 does not prove that a CSeq was there. Built
// messages may use all 32 bits here, while parseSipMessage accepts 31.
quint32 SipMessage::cseq() const {
  const int i = first_[kIdCSeq];
  if (i < 0) return 0;
  const QByteArrayView v = spaceTrimmed(headers_[i].value);
  const qsizetype sp = v.indexOf(' ');
  quint64 n = 0;
  if (!parseUInt(v.first(sp < 0 ? v.size() : sp), 0xFFFFFFFFu, &n)) return 0;
  return quint32(n);
}

QByteArray SipMessage::cseqMethod() const {
  const int i = first_[kIdCSeq];
  if (i < 0) return {};
  const QByteArrayView m = cseqMethodOf(headers_[i].value);
  return m.isNull() ? QByteArray() : m.toByteArray();
}

QByteArray SipMessage::topVia() const {
  const int i = first_[kIdVia];
  if (i < 0) return {};
  // The first non-empty element of the Via lines.
  for (qsizetype k = i; k < ids_.size(); ++k) {
    if (ids_[k] != kIdVia) continue;
    const QByteArrayView value = headers_[k].value;
    qsizetype start = 0;
    while (start <= value.size()) {
      qsizetype comma = findOutside(value, ',', start, true);
      if (comma < 0) comma = value.size();
      const QByteArrayView part = trimmed(value.sliced(start, comma - start));
      // When the element is the entire value, the stored array is returned and shares its data;
      // only a part of a longer list is copied.
      if (!part.isEmpty()) return part.size() == value.size() ? headers_[k].value : part.toByteArray();
      start = comma + 1;
    }
  }
  return {};
}

// A missing parameter and an empty one both come out as an empty array, here and in the two tag
// readers.
QByteArray SipMessage::topViaBranch() const { return headerParam(topVia(), "branch").value_or(QByteArray()); }
QByteArray SipMessage::fromTag() const { return headerParam(header("From"), "tag").value_or(QByteArray()); }
QByteArray SipMessage::toTag() const { return headerParam(header("To"), "tag").value_or(QByteArray()); }

QByteArray SipMessage::toBytes() const {
  QByteArray out;
  out.reserve(512 + body_.size());
  if (isRequest()) {
    out += method_ + ' ' + requestUri_ + " SIP/2.0\r\n";
  } else {
    out += "SIP/2.0 " + QByteArray::number(statusCode_) + ' ' + reasonPhrase_ + "\r\n";
  }
  for (qsizetype i = 0; i < headers_.size(); ++i) {
    const SipHeader& h = headers_[i];
    // A stored Content-Length is ignored; the one written last is counted from the body, so the
    // two cannot disagree after the body changes.
    if (ids_[i] == kIdContentLength) continue;
    out += h.name;
    out += ": ";
    out += h.value;
    out += "\r\n";
  }
  out += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n\r\n";
  out += body_;
  return out;
}

// The result owns its text or points at the static name table, so `data` is needed only during the
// call. `error` may be null.
std::optional<SipMessage> parseSipMessage(QByteArrayView data, QByteArray* error) {
  // Header section ends at the first empty line (CRLF CRLF; bare LF tolerated). The
  // physical lines before it are noted on the way, without their CR LF.
  qsizetype headEnd = -1, bodyStart = -1;
  QVarLengthArray<QByteArrayView, 48> physical;
  {
    const char* p = data.data();
    const qsizetype n = data.size();
    qsizetype lineStart = 0;
    qsizetype i = 0;
    // The search leaves out the last byte, so p[i + 1] can be read after every hit.
    while (i + 1 < n) {
      const void* hit = std::memchr(p + i, '\n', size_t(n - 1 - i));
      if (!hit) break;
      i = static_cast<const char*>(hit) - p;
      QByteArrayView line(p + lineStart, i - lineStart);
      if (!line.isEmpty() && line.back() == '\r') line.chop(1);
      physical.append(line);
      lineStart = i + 1;
      if (p[i + 1] == '\n') {
        headEnd = i;
        bodyStart = i + 2;
        break;
      }
      if (p[i + 1] == '\r' && i + 2 < n && p[i + 2] == '\n') {
        headEnd = i;
        bodyStart = i + 3;
        break;
      }
      ++i;
    }
  }
  if (headEnd < 0) {
    fail(error, "no end of headers");
    return std::nullopt;
  }

  // A line that starts with SP or HT continues the one above (folding); the parts are
  // joined with one space. Only folded lines are copied.
  auto continues = [&](qsizetype k) {
    return k > 0 && k < physical.size() && !physical[k].isEmpty() && isWs(physical[k].front());
  };
  // Shared buffer: a view of a folded line is valid only until logicalLine joins the next one.
  // Callers must copy what they keep before they move on.
  QByteArray folded;
  // The logical line starting at physical line k; `next` gets the index after it.
  auto logicalLine = [&](qsizetype k, qsizetype* next) -> QByteArrayView {
    qsizetype e = k + 1;
    while (continues(e)) ++e;
    *next = e;
    if (e == k + 1) return physical[k];
    folded = physical[k].toByteArray();
    for (qsizetype j = k + 1; j < e; ++j) {
      folded += ' ';
      folded += trimmed(physical[j]);
    }
    return folded;
  };

  // Leading empty lines (keep-alive CRLFs) before the start line are allowed.
  qsizetype k = 0;
  QByteArrayView start;
  for (;;) {
    // Reached when the input holds nothing but empty lines, such as a lone CRLF CRLF.
    if (k >= physical.size()) {
      fail(error, "empty message");
      return std::nullopt;
    }
    qsizetype next = 0;
    start = logicalLine(k, &next);
    k = next;
    if (!start.isEmpty()) break;
  }

  SipMessage msg;
  if (start.startsWith("SIP/2.0 ")) {
    const QByteArrayView rest = start.sliced(8);
    quint64 code = 0;
    // The code is exactly three digits from 100 to 699: "2000" fails because its fourth character
    // is not a space. The reason phrase may be missing.
    if (rest.size() < 3 || !parseUInt(rest.first(3), 699, &code) || code < 100 ||
        (rest.size() > 3 && rest[3] != ' ')) {
      fail(error, "bad status line");
      return std::nullopt;
    }
    msg.statusCode_ = int(code);
    msg.reasonPhrase_ = rest.size() > 4 ? rest.sliced(4).toByteArray() : QByteArray();
  } else {
    const qsizetype sp1 = start.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : start.indexOf(' ', sp1 + 1);
    // A missing second space leaves sp2 at -1, and two adjacent spaces make it sp1 + 1; both fail
    // before the slice. A space inside the URI fails too, as the rest is then not just "SIP/2.0".
    if (sp1 <= 0 || sp2 <= sp1 + 1 || start.sliced(sp2 + 1) != "SIP/2.0" || !isToken(start.first(sp1))) {
      fail(error, "bad request line");
      return std::nullopt;
    }
    const QByteArrayView uri = start.sliced(sp1 + 1, sp2 - sp1 - 1);
    if (uri.indexOf(':') <= 0) {
      fail(error, "bad request URI");
      return std::nullopt;
    }
    msg.method_ = start.first(sp1).toByteArray();
    msg.requestUri_ = uri.toByteArray();
  }

  // An upper bound, since folded lines merge into one header.
  msg.headers_.reserve(physical.size() - k);
  while (k < physical.size()) {
    qsizetype next = 0;
    const QByteArrayView line = logicalLine(k, &next);
    k = next;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
      fail(error, "bad header line");
      return std::nullopt;
    }
    // White space between the name and the colon is accepted, as in "Subject : x".
    const QByteArrayView name = trimmed(line.first(colon));
    if (!isToken(name)) {
      fail(error, "bad header name");
      return std::nullopt;
    }
    const quint8 id = knownHeaderId(name);
    msg.appendHeader(storedName(name, id), id, trimmed(line.sliced(colon + 1)).toByteArray());
  }

  const QByteArrayView rest = data.sliced(bodyStart);
  // With a Content-Length the body is cut to that size and later bytes are ignored; without one,
  // everything after the headers is the body.
  if (const int first = msg.first_[kIdContentLength]; first >= 0) {
    const QByteArrayView firstValue = msg.headers_[first].value;
    quint64 length = 0;
    for (qsizetype i = first; i < msg.ids_.size(); ++i) {
      if (msg.ids_[i] != kIdContentLength) continue;
      const QByteArrayView l = msg.headers_[i].value;
      quint64 v = 0;
      // Repeated Content-Length headers must match as text, so "5" and "05" are refused although
      // the numbers agree. The limit is 16777216 bytes.
      if (!parseUInt(l, 1u << 24, &v) || l != firstValue) {
        fail(error, "bad Content-Length");
        return std::nullopt;
      }
      length = v;
    }
    // Must precede the cut below, which needs that many bytes to exist.
    if (qsizetype(length) > rest.size()) {
      fail(error, "body shorter than Content-Length");
      return std::nullopt;
    }
    msg.body_ = rest.first(qsizetype(length)).toByteArray();
  } else {
    msg.body_ = rest.toByteArray();
  }

  // The order decides which name is reported when several are missing.
  for (quint8 required : {kIdTo, kIdFrom, kIdCallId, kIdCSeq, kIdVia}) {
    if (msg.first_[required] < 0) {
      if (error) *error = "missing " + knownName(required);
      return std::nullopt;
    }
  }
  const QByteArrayView cseq = spaceTrimmed(msg.headers_[msg.first_[kIdCSeq]].value);
  const qsizetype sp = cseq.indexOf(' ');
  quint64 n = 0;
  if (sp <= 0 || !parseUInt(cseq.first(sp), 0x7FFFFFFFu, &n) || !isToken(spaceTrimmed(cseq.sliced(sp + 1)))) {
    fail(error, "bad CSeq");
    return std::nullopt;
  }
  // The comparison is case-sensitive, as SIP methods are. A response has no method of its own to
  // compare with.
  if (msg.isRequest() && cseqMethodOf(cseq) != msg.method_) {
    fail(error, "CSeq method differs from the request method");
    return std::nullopt;
  }
  // The check for required headers proves presence only; an empty value still has to be caught
  // here.
  if (msg.headers_[msg.first_[kIdCallId]].value.isEmpty()) {
    fail(error, "empty Call-ID");
    return std::nullopt;
  }
  return msg;
}

}  // namespace tesmo::sip
