#include "sip/sip_message.h"

#include <array>
#include <cstring>

namespace tesmo::sip {
namespace {

struct NamePair {
  const char* compact;
  const char* full;
};
constexpr std::array<NamePair, 20> kCompact = {{{"i", "Call-ID"},        {"m", "Contact"},
                                                {"e", "Content-Encoding"}, {"l", "Content-Length"},
                                                {"c", "Content-Type"},   {"f", "From"},
                                                {"s", "Subject"},        {"k", "Supported"},
                                                {"t", "To"},             {"v", "Via"},
                                                {"o", "Event"},          {"r", "Refer-To"},
                                                {"b", "Referred-By"},    {"u", "Allow-Events"},
                                                {"x", "Session-Expires"}, {"a", "Accept-Contact"},
                                                {"j", "Reject-Contact"}, {"d", "Request-Disposition"},
                                                {"y", "Identity"},       {"n", "Identity-Info"}}};

constexpr std::array<const char*, 30> kCanonical = {
    "Call-ID",        "CSeq",           "Via",           "From",          "To",
    "Contact",        "Content-Length", "Content-Type",  "Max-Forwards",  "Route",
    "Record-Route",   "Expires",        "Min-Expires",   "User-Agent",    "Allow",
    "Supported",      "Require",        "WWW-Authenticate", "Proxy-Authenticate", "Authorization",
    "Proxy-Authorization", "Event",     "Refer-To",      "Referred-By",   "Subscription-State",
    "Session-Expires", "Server",        "Accept",        "Unsupported",   "Retry-After"};

// Headers whose values are comma-separated lists (RFC 3261 7.3.1).
constexpr std::array<const char*, 14> kListHeaders = {
    "Via",   "Route",  "Record-Route", "Contact", "Allow",  "Supported", "Require",
    "Proxy-Require", "Unsupported", "Accept", "Accept-Encoding", "Accept-Language", "Allow-Events",
    "Content-Encoding"};

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("-.!%*_+`'~", c) != nullptr && c != '\0';
}

bool isToken(QByteArrayView s) {
  if (s.isEmpty()) return false;
  for (char c : s)
    if (!isTokenChar(c)) return false;
  return true;
}

bool isWs(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimmed(QByteArrayView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && (isWs(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (isWs(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.sliced(b, e - b);
}

bool isListHeader(QByteArrayView name) {
  for (const char* n : kListHeaders)
    if (headerNameEquals(name, n)) return true;
  return false;
}

bool parseUInt(QByteArrayView s, quint64 max, quint64* out) {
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
  bool quoted = false;
  int angle = 0;
  for (qsizetype i = from; i < s.size(); ++i) {
    const char ch = s[i];
    if (quoted) {
      if (ch == '\\') ++i;
      else if (ch == '"') quoted = false;
      continue;
    }
    if (ch == '"') quoted = true;
    else if (skipAngles && ch == '<') ++angle;
    else if (skipAngles && ch == '>' && angle > 0) --angle;
    else if (ch == c && angle == 0) return i;
  }
  return -1;
}

}  // namespace

bool headerNameEquals(QByteArrayView a, QByteArrayView b) {
  const QByteArray ca = canonicalHeaderName(a);
  const QByteArray cb = canonicalHeaderName(b);
  return ca.compare(cb, Qt::CaseInsensitive) == 0;
}

QByteArray canonicalHeaderName(QByteArrayView name) {
  if (name.size() == 1) {
    const char c = char(name[0] | 0x20);
    for (const auto& p : kCompact)
      if (p.compact[0] == c) return QByteArray(p.full);
  }
  for (const char* n : kCanonical)
    if (name.compare(QByteArrayView(n), Qt::CaseInsensitive) == 0) return QByteArray(n);
  return name.toByteArray();
}

QList<QByteArray> splitHeaderList(QByteArrayView value) {
  QList<QByteArray> out;
  qsizetype start = 0;
  while (start <= value.size()) {
    qsizetype comma = findOutside(value, ',', start, true);
    if (comma < 0) comma = value.size();
    const QByteArrayView part = trimmed(value.sliced(start, comma - start));
    if (!part.isEmpty()) out.append(part.toByteArray());
    start = comma + 1;
  }
  return out;
}

std::optional<QByteArray> headerParam(QByteArrayView value, QByteArrayView name) {
  // Header parameters start after the closing '>' of a name-addr, else after the URI.
  qsizetype from = 0;
  const qsizetype lt = findOutside(value, '<', 0, false);
  if (lt >= 0) {
    const qsizetype gt = value.indexOf('>', lt);
    if (gt < 0) return std::nullopt;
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
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.sliced(1, v.size() - 2);
      return v.toByteArray();
    }
    semi = next;
  }
  return std::nullopt;
}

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
    const qsizetype semi = value.indexOf(';');
    out.uri = trimmed(semi < 0 ? value : value.first(semi)).toByteArray();
    if (semi >= 0) out.params = value.sliced(semi).toByteArray();
  }
  if (out.uri.isEmpty()) return std::nullopt;
  return out;
}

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

QByteArray uriHostPort(QByteArrayView uri) {
  const qsizetype colon = uri.indexOf(':');
  QByteArrayView rest = colon < 0 ? uri : uri.sliced(colon + 1);
  const qsizetype at = rest.indexOf('@');
  if (at >= 0) rest = rest.sliced(at + 1);
  qsizetype end = rest.size();
  for (char stop : {';', '?', '>'}) {
    const qsizetype p = rest.indexOf(stop);
    if (p >= 0 && p < end) end = p;
  }
  return rest.first(end).toByteArray();
}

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

bool SipMessage::hasHeader(QByteArrayView name) const {
  const QByteArray canonical = canonicalHeaderName(name);
  for (const SipHeader& h : headers_)
    if (h.name.compare(canonical, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QByteArray SipMessage::header(QByteArrayView name) const {
  const QByteArray canonical = canonicalHeaderName(name);
  for (const SipHeader& h : headers_)
    if (h.name.compare(canonical, Qt::CaseInsensitive) == 0) return h.value;
  return {};
}

QList<QByteArray> SipMessage::headerValues(QByteArrayView name) const {
  const QByteArray canonical = canonicalHeaderName(name);
  const bool list = isListHeader(canonical);
  QList<QByteArray> out;
  for (const SipHeader& h : headers_) {
    if (h.name.compare(canonical, Qt::CaseInsensitive) != 0) continue;
    if (list) out.append(splitHeaderList(h.value));
    else out.append(h.value);
  }
  return out;
}

void SipMessage::addHeader(const QByteArray& name, const QByteArray& value) {
  headers_.append({canonicalHeaderName(name), value});
}

void SipMessage::prependHeader(const QByteArray& name, const QByteArray& value) {
  const QByteArray canonical = canonicalHeaderName(name);
  for (qsizetype i = 0; i < headers_.size(); ++i) {
    if (headers_[i].name.compare(canonical, Qt::CaseInsensitive) == 0) {
      headers_.insert(i, {canonical, value});
      return;
    }
  }
  headers_.append({canonical, value});
}

void SipMessage::setHeader(const QByteArray& name, const QByteArray& value) {
  const QByteArray canonical = canonicalHeaderName(name);
  qsizetype first = -1;
  for (qsizetype i = 0; i < headers_.size();) {
    if (headers_[i].name.compare(canonical, Qt::CaseInsensitive) == 0) {
      if (first < 0) {
        first = i;
        headers_[i].value = value;
        ++i;
      } else {
        headers_.removeAt(i);
      }
    } else {
      ++i;
    }
  }
  if (first < 0) headers_.append({canonical, value});
}

void SipMessage::removeHeader(QByteArrayView name) {
  const QByteArray canonical = canonicalHeaderName(name);
  headers_.removeIf([&](const SipHeader& h) { return h.name.compare(canonical, Qt::CaseInsensitive) == 0; });
}

quint32 SipMessage::cseq() const {
  const QByteArray v = header("CSeq").trimmed();
  const qsizetype sp = v.indexOf(' ');
  quint64 n = 0;
  if (!parseUInt(QByteArrayView(v).first(sp < 0 ? v.size() : sp), 0xFFFFFFFFu, &n)) return 0;
  return quint32(n);
}

QByteArray SipMessage::cseqMethod() const {
  const QByteArray v = header("CSeq").trimmed();
  const qsizetype sp = v.indexOf(' ');
  return sp < 0 ? QByteArray() : v.mid(sp + 1).trimmed();
}

QByteArray SipMessage::topVia() const {
  const QList<QByteArray> vias = headerValues("Via");
  return vias.isEmpty() ? QByteArray() : vias.first();
}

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
  for (const SipHeader& h : headers_) {
    if (h.name.compare("Content-Length", Qt::CaseInsensitive) == 0) continue;
    out += h.name + ": " + h.value + "\r\n";
  }
  out += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n\r\n";
  out += body_;
  return out;
}

std::optional<SipMessage> parseSipMessage(QByteArrayView data, QByteArray* error) {
  // Header section ends at the first empty line (CRLF CRLF; bare LF tolerated).
  qsizetype headEnd = -1, bodyStart = -1;
  for (qsizetype i = 0; i + 1 < data.size(); ++i) {
    if (data[i] != '\n') continue;
    if (data[i + 1] == '\n') {
      headEnd = i;
      bodyStart = i + 2;
      break;
    }
    if (data[i + 1] == '\r' && i + 2 < data.size() && data[i + 2] == '\n') {
      headEnd = i;
      bodyStart = i + 3;
      break;
    }
  }
  if (headEnd < 0) {
    fail(error, "no end of headers");
    return std::nullopt;
  }
  const QByteArrayView head = data.first(headEnd);

  // Split into lines and unfold continuation lines (starting with SP or HT).
  QList<QByteArray> lines;
  qsizetype pos = 0;
  while (pos <= head.size()) {
    qsizetype nl = head.indexOf('\n', pos);
    if (nl < 0) nl = head.size();
    QByteArrayView line = head.sliced(pos, nl - pos);
    if (!line.isEmpty() && line.back() == '\r') line.chop(1);
    if (!line.isEmpty() && isWs(line.front()) && !lines.isEmpty()) {
      lines.last() += ' ' + trimmed(line).toByteArray();
    } else {
      lines.append(line.toByteArray());
    }
    pos = nl + 1;
  }
  // Leading empty lines (keep-alive CRLFs) before the start line are allowed.
  while (!lines.isEmpty() && lines.first().isEmpty()) lines.removeFirst();
  if (lines.isEmpty()) {
    fail(error, "empty message");
    return std::nullopt;
  }

  SipMessage msg;
  const QByteArray& start = lines.first();
  if (start.startsWith("SIP/2.0 ")) {
    const QByteArrayView rest = QByteArrayView(start).sliced(8);
    quint64 code = 0;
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
    if (sp1 <= 0 || sp2 <= sp1 + 1 || start.mid(sp2 + 1) != "SIP/2.0" || !isToken(QByteArrayView(start).first(sp1))) {
      fail(error, "bad request line");
      return std::nullopt;
    }
    msg.method_ = start.left(sp1);
    msg.requestUri_ = start.mid(sp1 + 1, sp2 - sp1 - 1);
    if (msg.requestUri_.indexOf(':') <= 0) {
      fail(error, "bad request URI");
      return std::nullopt;
    }
  }

  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
      fail(error, "bad header line");
      return std::nullopt;
    }
    const QByteArrayView name = trimmed(QByteArrayView(line).first(colon));
    if (!isToken(name)) {
      fail(error, "bad header name");
      return std::nullopt;
    }
    msg.headers_.append({canonicalHeaderName(name), trimmed(QByteArrayView(line).sliced(colon + 1)).toByteArray()});
  }

  const QByteArrayView rest = data.sliced(bodyStart);
  if (msg.hasHeader("Content-Length")) {
    const QList<QByteArray> lengths = msg.headerValues("Content-Length");
    quint64 length = 0;
    for (const QByteArray& l : lengths) {
      quint64 v = 0;
      if (!parseUInt(l, 1u << 24, &v) || (l != lengths.first())) {
        fail(error, "bad Content-Length");
        return std::nullopt;
      }
      length = v;
    }
    if (qsizetype(length) > rest.size()) {
      fail(error, "body shorter than Content-Length");
      return std::nullopt;
    }
    msg.body_ = rest.first(qsizetype(length)).toByteArray();
  } else {
    msg.body_ = rest.toByteArray();
  }

  for (const char* required : {"To", "From", "Call-ID", "CSeq", "Via"}) {
    if (!msg.hasHeader(required)) {
      if (error) *error = QByteArray("missing ") + required;
      return std::nullopt;
    }
  }
  const QByteArray cseq = msg.header("CSeq").trimmed();
  const qsizetype sp = cseq.indexOf(' ');
  quint64 n = 0;
  if (sp <= 0 || !parseUInt(QByteArrayView(cseq).first(sp), 0x7FFFFFFFu, &n) || !isToken(cseq.mid(sp + 1).trimmed())) {
    fail(error, "bad CSeq");
    return std::nullopt;
  }
  if (msg.isRequest() && msg.cseqMethod() != msg.method_) {
    fail(error, "CSeq method differs from the request method");
    return std::nullopt;
  }
  if (msg.callId().isEmpty()) {
    fail(error, "empty Call-ID");
    return std::nullopt;
  }
  return msg;
}

}  // namespace tesmo::sip
