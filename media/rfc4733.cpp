/*
 * Turns keypad characters into event codes and back through one table, in which a character's
 * position is its code, and packs the 4-byte payload with the duration's high byte first.
 */
#include "media/rfc4733.h"

namespace tesmo::media::rfc4733 {

namespace {
const char kDigits[] = "0123456789*#ABCD";
}

std::optional<int> eventForDigit(QChar digit) {
  const QChar up = digit.toUpper();
  for (int i = 0; i < 16; ++i) {
    if (up == QLatin1Char(kDigits[i])) return i;
  }
  return std::nullopt;
}

std::optional<QChar> digitForEvent(int event) {
  if (event < 0 || event > 15) return std::nullopt;
  return QLatin1Char(kDigits[event]);
}

bool isValidToneString(const QString& tones) {
  if (tones.isEmpty()) return false;
  for (QChar c : tones) {
    if (!eventForDigit(c)) return false;
  }
  return true;
}

void writePayload(const EventPayload& p, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(p.event);
  // Bit 7 is the end flag and the low six bits are the volume: end with volume 10 gives 0x8a.
  out[1] = static_cast<uint8_t>((p.end ? 0x80 : 0) | (p.volume & 0x3f));
  out[2] = static_cast<uint8_t>(p.duration >> 8);
  out[3] = static_cast<uint8_t>(p.duration & 0xff);
}

std::optional<EventPayload> readPayload(const uint8_t* data, size_t size) {
  if (!data || size < 4) return std::nullopt;
  EventPayload p;
  p.event = data[0];
  p.end = (data[1] & 0x80) != 0;
  // The mask drops bit 6, so it never reaches the volume.
  p.volume = data[1] & 0x3f;
  p.duration = static_cast<uint16_t>((data[2] << 8) | data[3]);
  return p;
}

}  // namespace tesmo::media::rfc4733
