#pragma once
// A device provider of our own for tests (these machines have no sound devices): two
// microphones that play sines of different loudness, and two speakers that count what they play.
#include <QString>

namespace mediatest {

// Registers the provider with GStreamer (once per process).
void registerFakeDevices();
// Buffers played so far by the fake speaker with this id ("spk-a", "spk-b").
int fakeSpeakerBuffers(const QString& id);

// Amplitudes of the fake microphones' sines.
constexpr double kQuietMicVolume = 0.1;  // "mic-quiet"
constexpr double kLoudMicVolume = 0.8;   // "mic-loud"

}  // namespace mediatest
