#pragma once
// Small sound files made by the tests themselves.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cmath>

namespace testsound {

// These machines have no sound card: every player of the audio tests plays in real time to
// a null sink.
inline const bool nullSink = (qputenv("TESMO_AUDIO_SINK", "fakesink sync=true"), true);

// A mono 16-bit PCM WAV of a sine tone.
inline QByteArray wavBytes(int milliseconds, int frequency = 440, int rate = 8000) {
  const int samples = rate * milliseconds / 1000;
  QByteArray data(samples * 2, Qt::Uninitialized);
  for (int i = 0; i < samples; ++i) {
    const qint16 v = qint16(8000 * std::sin(2 * M_PI * frequency * i / rate));
    qToLittleEndian<qint16>(v, data.data() + 2 * i);
  }
  QByteArray out;
  auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian<quint32>(v, b); out.append(b, 4); };
  auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian<quint16>(v, b); out.append(b, 2); };
  out.append("RIFF"); u32(36 + data.size()); out.append("WAVE");
  out.append("fmt "); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
  out.append("data"); u32(data.size()); out.append(data);
  return out;
}

inline bool writeWav(const QString& path, int milliseconds) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  return f.write(wavBytes(milliseconds)) > 0;
}

}  // namespace testsound
