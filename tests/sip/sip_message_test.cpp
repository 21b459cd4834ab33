// Reading and writing SIP messages.
#include <gtest/gtest.h>

#include "sip/sip_message.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::sip::parseSipMessage;
using tesmo::sip::SipMessage;

// Via and CSeq are left out, so each test adds its own or drops one on purpose. The trailing line
// break lets further header lines be appended directly.
const QByteArray kHead =
    "To: <sip:1001@h>\r\nFrom: \"Al\" <sip:1001@h>;tag=f1\r\nCall-ID: c1\r\n";

TEST(SipMessageParse, ReadsCompactFoldedAndRepeatedHeaders) {
  // The first Via ends in a comma and continues on an indented line, so one header field carries
  // two values. The body is followed by surplus bytes that the length of 3 must cut off.
  const QByteArray text =
      "SIP/2.0 200 OK\r\n"
      "v: SIP/2.0/WSS a.invalid;branch=z9hG4bKone,\r\n"
      "   SIP/2.0/TLS proxy.example:7443;branch=z9hG4bKtwo\r\n"
      "Via: SIP/2.0/UDP third.example;branch=z9hG4bKthree\r\n"
      "t: <sip:1001@h>;tag=t9\r\n"
      "f: \"Al, B\" <sip:1001@h>;tag=f1\r\n"
      "i: call-1\r\n"
      "CSeq: 4 REGISTER\r\n"
      "m: \"A, B\" <sip:a@x.invalid;transport=ws>;expires=60, <sip:b@y>;expires=30\r\n"
      "Subject: first part\r\n\tsecond part\r\n"
      "l: 3\r\n\r\nabcEXTRA";
  const auto m = parseSipMessage(text);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->isResponse());
  EXPECT_EQ(m->statusCode(), 200);
  // Two values come from the folded, comma-separated field and one from the separate Via line.
  EXPECT_EQ(m->headerValues("Via").size(), 3);
  EXPECT_EQ(m->topViaBranch(), QByteArray("z9hG4bKone"));
  EXPECT_EQ(m->callId(), QByteArray("call-1"));
  EXPECT_EQ(m->cseq(), 4u);
  EXPECT_EQ(m->cseqMethod(), QByteArray("REGISTER"));
  EXPECT_EQ(m->toTag(), QByteArray("t9"));
  EXPECT_EQ(m->fromTag(), QByteArray("f1"));
  const QList<QByteArray> contacts = m->headerValues("Contact");
  // The comma inside the quoted display name must not split the value; only the one between the
  // two addresses does.
  ASSERT_EQ(contacts.size(), 2);
  EXPECT_EQ(tesmo::sip::headerParam(contacts[0], "expires"), std::optional<QByteArray>("60"));
  EXPECT_EQ(tesmo::sip::parseNameAddr(contacts[0])->displayName, QByteArray("A, B"));
  // The line break and the tab after it collapse into a single space.
  EXPECT_EQ(m->header("Subject"), QByteArray("first part second part"));
  EXPECT_EQ(m->body(), QByteArray("abc"));  // by Content-Length, not by the end of the frame

  // Written out and read again, it is the same message.
  const auto again = parseSipMessage(m->toBytes());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->headerValues("Via"), m->headerValues("Via"));
  EXPECT_EQ(again->body(), QByteArray("abc"));
  EXPECT_EQ(again->header("Content-Length"), QByteArray("3"));
}

TEST(SipMessageParse, TakesTheRestOfTheFrameWithoutContentLengthAndToleratesBareLineFeeds) {
  // The copy is needed because replace() changes the array in place and kHead is const. The whole
  // message then uses bare line feeds, including the empty line before the body.
  const auto m = parseSipMessage("OPTIONS sip:h SIP/2.0\nVia: SIP/2.0/WSS a;branch=z9hG4bK1\n" + QByteArray(kHead).replace("\r\n", "\n") +
                                 "CSeq: 1 OPTIONS\n\nhello");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->method(), QByteArray("OPTIONS"));
  EXPECT_EQ(m->requestUri(), QByteArray("sip:h"));
  EXPECT_EQ(m->body(), QByteArray("hello"));
}

TEST(SipMessageParse, RefusesWhatAUserAgentCannotActOn) {
  // Kept apart from kHead so that the missing Via case can leave it out.
  const QByteArray via = "Via: SIP/2.0/WSS a;branch=z9hG4bK1\r\n";
  struct Case {
    const char* name;
    QByteArray text;
  };
  // Each message is meant to break one rule only, so that a refusal can be put down to it. The
  // method with "<" is repeated in CSeq, so the two still agree. With the two lengths 1 and 2, the
  // body "ab" is long enough for either, which leaves the contradiction as the reason. The CSeq
  // number 99999999999 does not fit in 32 bits, whose maximum is 4294967295.
  const QList<Case> cases = {
      {"no blank line", "OPTIONS sip:h SIP/2.0\r\n" + via + kHead + "CSeq: 1 OPTIONS\r\n"},
      {"bad version", "OPTIONS sip:h SIP/3.0\r\n" + via + kHead + "CSeq: 1 OPTIONS\r\n\r\n"},
      {"method not a token", "OPT<IONS sip:h SIP/2.0\r\n" + via + kHead + "CSeq: 1 OPT<IONS\r\n\r\n"},
      {"request URI without scheme", "OPTIONS host SIP/2.0\r\n" + via + kHead + "CSeq: 1 OPTIONS\r\n\r\n"},
      {"status code out of range", "SIP/2.0 99 Odd\r\n" + via + kHead + "CSeq: 1 OPTIONS\r\n\r\n"},
      {"status code not a number", "SIP/2.0 2x0 OK\r\n" + via + kHead + "CSeq: 1 OPTIONS\r\n\r\n"},
      {"header line without colon", "OPTIONS sip:h SIP/2.0\r\n" + via + kHead + "CSeq: 1 OPTIONS\r\nBroken\r\n\r\n"},
      {"body shorter than Content-Length", "OPTIONS sip:h SIP/2.0\r\n" + via + kHead + "CSeq: 1 OPTIONS\r\nContent-Length: 10\r\n\r\nshort"},
      {"negative Content-Length", "OPTIONS sip:h SIP/2.0\r\n" + via + kHead + "CSeq: 1 OPTIONS\r\nContent-Length: -1\r\n\r\n"},
      {"two different Content-Lengths", "OPTIONS sip:h SIP/2.0\r\n" + via + kHead + "CSeq: 1 OPTIONS\r\nl: 1\r\nContent-Length: 2\r\n\r\nab"},
      {"missing Via", "OPTIONS sip:h SIP/2.0\r\n" + kHead + "CSeq: 1 OPTIONS\r\n\r\n"},
      {"missing CSeq", "OPTIONS sip:h SIP/2.0\r\n" + via + kHead + "\r\n"},
      {"CSeq without method", "OPTIONS sip:h SIP/2.0\r\n" + via + kHead + "CSeq: 1\r\n\r\n"},
      {"CSeq of another method", "OPTIONS sip:h SIP/2.0\r\n" + via + kHead + "CSeq: 1 INVITE\r\n\r\n"},
      {"CSeq number too large", "OPTIONS sip:h SIP/2.0\r\n" + via + kHead + "CSeq: 99999999999 OPTIONS\r\n\r\n"},
  };
  for (const Case& c : cases) {
    QByteArray error;
    EXPECT_FALSE(parseSipMessage(c.text, &error).has_value()) << c.name;
    // A refusal must also give a reason; the case name in the output tells which message failed,
    // as all share these two checks.
    EXPECT_FALSE(error.isEmpty()) << c.name;
  }
}

TEST(SipMessageBuild, WritesOneContentLengthThatMatchesTheBody) {
  SipMessage m = SipMessage::request("MESSAGE", "sip:1002@h");
  m.addHeader("v", "SIP/2.0/WSS a.invalid;branch=z9hG4bKx");
  // A length set by hand must not reach the output; toBytes() writes the one it works out from the
  // body.
  m.addHeader("Content-Length", "999");
  // The accented letter takes two bytes in UTF-8, so these five characters count as 6 in
  // Content-Length.
  m.setBody("h\xC3\xA9llo");
  m.prependHeader("Via", "SIP/2.0/WSS top.invalid;branch=z9hG4bKtop");
  const QByteArray bytes = m.toBytes();
  EXPECT_EQ(bytes.count("Content-Length"), 1);
  EXPECT_TRUE(bytes.contains("Content-Length: 6\r\n\r\nh\xC3\xA9llo"));
  EXPECT_TRUE(bytes.startsWith("MESSAGE sip:1002@h SIP/2.0\r\nVia: SIP/2.0/WSS top.invalid"));
  // Replaces both earlier Via fields, the one added under the compact name "v" and the one put in
  // front.
  m.setHeader("Via", "SIP/2.0/WSS only.invalid;branch=z9hG4bKo");
  EXPECT_EQ(m.headerValues("Via"), QList<QByteArray>{"SIP/2.0/WSS only.invalid;branch=z9hG4bKo"});
}

TEST(SipMessageHeaders, LookupsFollowEverySpellingAndEveryChange) {
  auto m = parseSipMessage(
      "INVITE sip:1002@h SIP/2.0\r\n"
      "VIA: SIP/2.0/WSS a.invalid;branch=z9hG4bKa\r\n"
      "X-Custom: one\r\n" + kHead +
      "cseq: 7 INVITE\r\n"
      "x-custom: two\r\n"
      "subject: hello\r\n"
      "Record-Route: <sip:p1;lr>, <sip:p2;lr>\r\n"
      "Record-Route: <sip:p3;lr>\r\n\r\n");
  ASSERT_TRUE(m.has_value());
  // Known names are stored canonically unless the name keeps its sender's spelling.
  EXPECT_EQ(m->headers()[0].name, QByteArray("Via"));
  EXPECT_EQ(m->headers()[1].name, QByteArray("X-Custom"));
  EXPECT_EQ(m->headers().back().name, QByteArray("Record-Route"));
  struct Lookup {
    const char* name;
    QByteArray first;
    // Counts the values after splitting at commas, whereas first is the unsplit text of the first
    // matching field. Record-Route shows the difference: its first field holds two addresses and
    // the second one more, giving 3.
    qsizetype count;
  };
  const QList<Lookup> lookups = {
      {"v", "SIP/2.0/WSS a.invalid;branch=z9hG4bKa", 1}, {"via", "SIP/2.0/WSS a.invalid;branch=z9hG4bKa", 1},
      {"CSEQ", "7 INVITE", 1},  {"x-CUSTOM", "one", 2},  {"s", "hello", 1},  {"SUBJECT", "hello", 1},
      {"record-route", "<sip:p1;lr>, <sip:p2;lr>", 3},  {"Route", "", 0},  {"X-Other", "", 0},
  };
  for (const Lookup& l : lookups) {
    EXPECT_EQ(m->header(l.name), l.first) << l.name;
    EXPECT_EQ(m->hasHeader(l.name), l.count > 0) << l.name;
    EXPECT_EQ(m->headerValues(l.name).size(), l.count) << l.name;
  }
  EXPECT_EQ(m->cseq(), 7u);

  // After headers are added, put in front, replaced and removed, lookups see the new order.
  m->prependHeader("Via", "SIP/2.0/WSS top.invalid;branch=z9hG4bKtop");
  m->addHeader("X-CUSTOM", "three");
  // Removes all three fields, "one", "two" and the "three" just added, although their names are
  // spelled differently.
  m->removeHeader("x-custom");
  // Two Record-Route fields with three addresses become a single field with one.
  m->setHeader("RECORD-ROUTE", "<sip:only;lr>");
  m->addHeader("Route", "<sip:r;lr>");
  EXPECT_EQ(m->topViaBranch(), QByteArray("z9hG4bKtop"));
  EXPECT_EQ(m->headerValues("Via").size(), 2);
  EXPECT_FALSE(m->hasHeader("X-Custom"));
  EXPECT_EQ(m->headerValues("Record-Route"), QList<QByteArray>{"<sip:only;lr>"});
  EXPECT_EQ(m->header("route"), QByteArray("<sip:r;lr>"));
  // Headers that were not touched must still be found after the insertions and removals around
  // them have shifted their positions.
  EXPECT_EQ(m->callId(), QByteArray("c1"));
  EXPECT_EQ(m->cseqMethod(), QByteArray("INVITE"));
  const auto again = parseSipMessage(m->toBytes());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->headerValues("Via"), m->headerValues("Via"));
  EXPECT_EQ(again->header("Subject"), QByteArray("hello"));
}

TEST(SipMessageParts, UriAndNameAddr) {
  EXPECT_EQ(tesmo::sip::uriUser("sip:1001@127.0.0.2:7443;transport=ws"), QByteArray("1001"));
  // Without an "@" there is no user, and the host must not be returned in its place.
  EXPECT_EQ(tesmo::sip::uriUser("sip:127.0.0.2"), QByteArray());
  EXPECT_EQ(tesmo::sip::uriHostPort("sip:1001@127.0.0.2:7443;transport=ws"), QByteArray("127.0.0.2:7443"));
  const auto plain = tesmo::sip::parseNameAddr("sip:1001@h;tag=abc");
  ASSERT_TRUE(plain.has_value());
  // Without angle brackets, what follows the semicolon belongs to the header, so the URI ends
  // before ";tag=abc".
  EXPECT_EQ(plain->uri, QByteArray("sip:1001@h"));
  EXPECT_EQ(tesmo::sip::headerParam("sip:1001@h;tag=abc", "tag"), std::optional<QByteArray>("abc"));
  // Parameters inside the angle brackets belong to the URI, not the header.
  EXPECT_FALSE(tesmo::sip::headerParam("<sip:1001@h;tag=inner>", "tag").has_value());
  // A parameter without a value gives empty text, which differs from the nullopt of one that is
  // absent.
  EXPECT_EQ(tesmo::sip::headerParam("<sip:1001@h>;lr", "lr"), std::optional<QByteArray>(""));
  EXPECT_FALSE(tesmo::sip::parseNameAddr("\"x\" <sip:unterminated").has_value());
}

}  // namespace
