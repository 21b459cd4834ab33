// Feeds arbitrary text to the SDP helpers as a far end's description: reading it, and every
// rewrite the call layer applies to descriptions on their way in and out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/sdp_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tesmo::media;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

  const sdp::Info info = sdp::parse(text);
  (void)info.find(QStringLiteral("OPUS"));
  (void)info.telephoneEventTypes();

  (void)sdp::mids(text);
  (void)sdp::ensureMids(text, {QStringLiteral("0")});
  (void)sdp::withoutMids(text);
  (void)sdp::refuseOtherStreams(text);
  sdp::FinishOptions options;
  options.sessionId = 42;
  options.version = 2;
  options.candidates = {QStringLiteral("candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host")};
  (void)sdp::finish(text, options);

  const QList<sdp::Format> formats{{111, QStringLiteral("OPUS"), 48000, 2},
                                   {0, QStringLiteral("PCMU"), 8000, 1},
                                   {101, QStringLiteral("TELEPHONE-EVENT"), 8000, 1}};
  const QString withFormats = sdp::addFormats(text, formats);
  const QString held = sdp::withDirection(text, MediaDirection::sendonly);
  if (info.ok()) {
    // A usable description stays usable through the rewrites, and they do what they say.
    const sdp::Info again = sdp::parse(held);
    if (!again.ok() || again.direction != MediaDirection::sendonly) std::abort();
    // Adding formats keeps those already listed. Formats are only added to our own
    // descriptions (plain printable text), so only such text is held to it.
    bool plain = true;
    for (const QChar c : text) plain = plain && ((c >= QLatin1Char(' ') && c <= QLatin1Char('~')) || c == QLatin1Char('\r') || c == QLatin1Char('\n'));
    const sdp::Info added = sdp::parse(withFormats);
    if (!added.ok()) std::abort();
    if (!plain) return 0;
    for (const sdp::Format& f : info.formats) {
      bool found = false;
      for (const sdp::Format& g : added.formats) found = found || (g.payloadType == f.payloadType && g.name == f.name);
      if (!found) std::abort();
    }
    if (!added.find(QStringLiteral("TELEPHONE-EVENT")) && !info.telephoneEventTypes().isEmpty()) std::abort();
  }
  return 0;
}
