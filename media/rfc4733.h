#pragma once
// Keypad tones as RTP telephone events (RFC 4733): event codes and the 4-byte payload.
#include <QChar>
#include <QString>
#include <cstdint>
#include <optional>

namespace tesmo::media::rfc4733 {

// 0-9, *, #, A-D (case-insensitive) -> event 0-15; anything else -> nothing.
std::optional<int> eventForDigit(QChar digit);
// Event 0-15 -> its keypad character; other events -> nothing.
std::optional<QChar> digitForEvent(int event);
// True when every character of tones is a keypad digit (a non-empty string).
bool isValidToneString(const QString& tones);

struct EventPayload {
  int event = 0;
  bool end = false;
  int volume = 10;        // -dBm0, 0..63
  uint16_t duration = 0;  // in the telephone-event clock
};

void writePayload(const EventPayload& p, uint8_t out[4]);
std::optional<EventPayload> readPayload(const uint8_t* data, size_t size);

}  // namespace tesmo::media::rfc4733
