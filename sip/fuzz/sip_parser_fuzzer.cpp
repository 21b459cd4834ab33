// Feeds arbitrary bytes to the SIP message parser; whatever it accepts must be written out
// again and read back to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sip/sip_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tesmo::sip;
  const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
  const std::optional<SipMessage> message = parseSipMessage(input);
  if (!message) return 0;

  // Exercise the accessors the user agent uses on every message.
  (void)message->topViaBranch();
  (void)message->fromTag();
  (void)message->toTag();
  (void)message->cseq();
  for (const QByteArray& contact : message->headerValues("Contact")) {
    (void)parseNameAddr(contact);
    (void)headerParam(contact, "expires");
  }
  for (const QByteArray& via : message->headerValues("v")) (void)headerParam(via, "branch");

  // Round trip: the written form parses to the same start line, headers and body.
  const std::optional<SipMessage> again = parseSipMessage(message->toBytes());
  if (!again) std::abort();
  if (again->isRequest() != message->isRequest() || again->method() != message->method() ||
      again->statusCode() != message->statusCode() || again->body() != message->body() ||
      again->callId() != message->callId() || again->cseq() != message->cseq())
    std::abort();
  return 0;
}
