// How fast the parser reads the two messages a call is made of most: an INVITE and the
// 200 OK with its SDP answer.
#include <benchmark/benchmark.h>

#include "sip/sip_message.h"

namespace {

// Body of both messages. The literal pieces join into one string, and each SDP line closes with
// CRLF; an edit that drops a CRLF would merge two lines into one.
const QByteArray kSdp =
    "v=0\r\no=- 4858313236 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
    "a=msid-semantic: WMS stream\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111 0 8 101\r\nc=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\na=ice-ufrag:8hhY\r\na=ice-pwd:asd88fgpdd777uzjYhagZg\r\na=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 7B:8B:F0:65:5F:78:E2:51:3B:AC:6F:F3:3F:46:1B:35:DC:B8:5F:64:1A:24:C2:43:F0:A1:58:D0:A1:2C:19:08\r\n"
    "a=setup:actpass\r\na=mid:0\r\na=sendrecv\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\na=candidate:1 1 udp 2122260223 192.168.1.20 54321 typ host\r\n";

// Spells its header names in full, where okWithSdp() uses compact ones, so the two benchmarks
// cover both ways of naming a header.
QByteArray invite() {
  QByteArray m =
      "INVITE sip:1002@127.0.0.2:7443 SIP/2.0\r\n"
      "Via: SIP/2.0/WSS 3k2j9d0s1a.invalid;branch=z9hG4bK7d1e5c3a9f0b2d4e6a8c\r\n"
      "Max-Forwards: 70\r\n"
      "To: <sip:1002@127.0.0.2:7443>\r\n"
      "From: \"1001\" <sip:1001@127.0.0.2:7443>;tag=9f8e7d6c5b\r\n"
      "Call-ID: 4a5b6c7d8e9f0a1b2c3d4e5f\r\n"
      "CSeq: 2 INVITE\r\n"
      "Proxy-Authorization: Digest username=\"1001\", realm=\"127.0.0.2\", nonce=\"Y2F0Y2htZWlmeW91Y2Fu\", "
      "uri=\"sip:1002@127.0.0.2:7443\", response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5\r\n"
      "Contact: <sip:1001@3k2j9d0s1a.invalid;transport=ws;ob>\r\n"
      "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, REFER, NOTIFY, MESSAGE, INFO, UPDATE\r\n"
      "Supported: timer, ice, replaces, outbound\r\n"
      "Session-Expires: 90\r\n"
      "User-Agent: Tesmo Desktop 1.0.0 - 0f1e2d3c-4b5a-4697-8877-665544332211\r\n"
      "Content-Type: application/sdp\r\n";
  // The length is counted from kSdp, so the body can be edited without touching a number here. The
  // empty line ends the headers.
  return m + "Content-Length: " + QByteArray::number(kSdp.size()) + "\r\n\r\n" + kSdp;
}

// Mixes compact names (f, i, m, c, l) with full ones and repeats Record-Route, which makes the
// parser keep two values under one name.
QByteArray okWithSdp() {
  QByteArray m =
      "SIP/2.0 200 OK\r\n"
      "Via: SIP/2.0/WSS 3k2j9d0s1a.invalid;received=127.0.0.2;rport=51234;branch=z9hG4bK7d1e5c3a9f0b2d4e6a8c\r\n"
      "Record-Route: <sip:127.0.0.2:7443;transport=ws;r2=on;lr=on;nat=yes>\r\n"
      "Record-Route: <sip:127.0.0.2:7443;transport=tls;r2=on;lr=on;nat=yes>\r\n"
      "To: <sip:1002@127.0.0.2:7443>;tag=a1b2c3d4e5\r\n"
      "f: \"1001\" <sip:1001@127.0.0.2:7443>;tag=9f8e7d6c5b\r\n"
      "i: 4a5b6c7d8e9f0a1b2c3d4e5f\r\n"
      "CSeq: 2 INVITE\r\n"
      "m: <sip:1002@8sk2la0d.invalid;transport=ws;alias=127.0.0.2~48486~6>\r\n"
      "Supported: timer, ice, replaces\r\n"
      "Session-Expires: 90;refresher=uac\r\n"
      "c: application/sdp\r\n";
  return m + "l: " + QByteArray::number(kSdp.size()) + "\r\n\r\n" + kSdp;
}

// The caller builds the bytes before the loop starts, so only parsing and the release of the
// parsed message are timed.
void parse(benchmark::State& state, const QByteArray& bytes) {
  for (auto _ : state) {
    auto message = tesmo::sip::parseSipMessage(bytes);
    benchmark::DoNotOptimize(message);
    // A message that is turned down early would otherwise show up as a very fast parse.
    if (!message) state.SkipWithError("message did not parse");
  }
  // Set after the loop, when the iteration count is final: 1000 rounds over 2000 bytes report
  // 2,000,000 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
  state.SetItemsProcessed(int64_t(state.iterations()));  // messages per second
}

void BM_ParseInvite(benchmark::State& state) { parse(state, invite()); }
void BM_Parse200OkWithSdp(benchmark::State& state) { parse(state, okWithSdp()); }

}  // namespace

BENCHMARK(BM_ParseInvite);
BENCHMARK(BM_Parse200OkWithSdp);
BENCHMARK_MAIN();
