#pragma once
// SIP messages (RFC 3261): parsing from and writing to the bytes of one message. Over
// WebSocket (RFC 7118) every frame holds exactly one message; the body is taken by its
// Content-Length when the header is there, else it is the rest of the frame.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QVarLengthArray>
#include <array>
#include <optional>

namespace tesmo::sip {

struct SipHeader {
  QByteArray name;   // full (not compact) form, as written by the sender or canonical when known
  QByteArray value;  // folded lines joined, surrounding white space removed
};

class SipMessage {
 public:
  // A request or a response.
  static SipMessage request(const QByteArray& method, const QByteArray& requestUri);
  static SipMessage response(int statusCode, const QByteArray& reasonPhrase);

  bool isRequest() const { return statusCode_ == 0; }
  bool isResponse() const { return statusCode_ != 0; }
  const QByteArray& method() const { return method_; }
  const QByteArray& requestUri() const { return requestUri_; }
  void setRequestUri(const QByteArray& uri) { requestUri_ = uri; }
  int statusCode() const { return statusCode_; }
  const QByteArray& reasonPhrase() const { return reasonPhrase_; }

  const QList<SipHeader>& headers() const { return headers_; }
  bool hasHeader(QByteArrayView name) const;
  // The value of the first header of that name (compact names accepted); empty when absent.
  QByteArray header(QByteArrayView name) const;
  // Every value of that name: the header lines in order, each list header split at its
  // top-level commas (Via, Route, Contact, ...). Other headers are returned line by line.
  QList<QByteArray> headerValues(QByteArrayView name) const;
  void addHeader(const QByteArray& name, const QByteArray& value);
  // Puts the value in place of every header of that name (at the place of the first one).
  void setHeader(const QByteArray& name, const QByteArray& value);
  void removeHeader(QByteArrayView name);
  // Adds a header above every other of that name (a new top Via).
  void prependHeader(const QByteArray& name, const QByteArray& value);

  const QByteArray& body() const { return body_; }
  void setBody(const QByteArray& body) { body_ = body; }

  // Frequent fields.
  QByteArray callId() const { return header("Call-ID"); }
  quint32 cseq() const;
  QByteArray cseqMethod() const;
  QByteArray topVia() const;
  QByteArray topViaBranch() const;
  QByteArray fromTag() const;
  QByteArray toTag() const;

  // The wire form; Content-Length is always written and always matches the body.
  QByteArray toBytes() const;

 private:
  // Well-known header names get a small number (0 = any other name); the message keeps the
  // number of every header beside it and where the first of each well-known one is, so that
  // looking a header up compares no names and copies nothing.
  static constexpr int kKnownHeaderCount = 48;
  void appendHeader(QByteArray name, quint8 id, QByteArray value);
  void reindex();
  template <typename F>
  void forEachMatch(QByteArrayView name, F&& f) const;

  QByteArray method_;
  QByteArray requestUri_;
  int statusCode_ = 0;
  QByteArray reasonPhrase_;
  QList<SipHeader> headers_;
  QVarLengthArray<quint8, 24> ids_;  // the well-known number of every header, in order
  std::array<int, kKnownHeaderCount> first_ = filledFirst();
  QByteArray body_;

  static constexpr std::array<int, kKnownHeaderCount> filledFirst() {
    std::array<int, kKnownHeaderCount> a{};
    for (auto& v : a) v = -1;
    return a;
  }

  friend std::optional<SipMessage> parseSipMessage(QByteArrayView data, QByteArray* error);
};

// Parses one message. Rejects what RFC 3261 does not allow a user agent to act on: a bad
// start line, a header line without a name, a body shorter than its Content-Length, a bad
// Content-Length or CSeq, and missing To, From, Call-ID, CSeq or Via. `error` gets the reason.
std::optional<SipMessage> parseSipMessage(QByteArrayView data, QByteArray* error = nullptr);

// The full name of a compact header name ("v" -> "Via"), canonical case for the known
// ones ("call-id" -> "Call-ID"); other names are returned unchanged.
QByteArray canonicalHeaderName(QByteArrayView name);
bool headerNameEquals(QByteArrayView a, QByteArrayView b);

// Splits a header value at commas outside quotes and angle brackets; parts are trimmed.
QList<QByteArray> splitHeaderList(QByteArrayView value);

// A parameter (";name=value", name case-insensitive) of a header value. For a name-addr the
// header parameters after ">" are searched; for an addr-spec those after the URI. A
// parameter without a value yields an empty (non-null) array. Quotes are removed.
std::optional<QByteArray> headerParam(QByteArrayView value, QByteArrayView name);

// A name-addr or addr-spec: "\"Alice\" <sip:alice@host>;tag=1" or "sip:alice@host;tag=1".
struct NameAddr {
  QByteArray displayName;  // without quotes
  QByteArray uri;
  QByteArray params;       // the header parameters, with their leading ';'
};
std::optional<NameAddr> parseNameAddr(QByteArrayView value);

// The user part of a SIP URI ("sip:1001@host:7443;transport=ws" -> "1001"); empty when none.
QByteArray uriUser(QByteArrayView uri);
// The host[:port] part of a SIP URI.
QByteArray uriHostPort(QByteArrayView uri);

}  // namespace tesmo::sip
