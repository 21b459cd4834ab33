#pragma once
// Value types of the media engine's interface (no GStreamer types here).
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <limits>

namespace tesmo::media {

enum class AudioCodec { opus, pcmu };
QString codecName(AudioCodec codec);  // "opus", "pcmu"

// Direction of the audio stream from this side's point of view, as negotiated in SDP.
enum class MediaDirection { inactive, sendonly, recvonly, sendrecv };
QString directionName(MediaDirection direction);  // the SDP attribute name
bool directionSends(MediaDirection direction);
bool directionReceives(MediaDirection direction);
// The direction the other side sees for the same stream (sendonly <-> recvonly).
MediaDirection reversed(MediaDirection direction);

enum class SdpType { offer, answer };

// One audio device, as listed by the system's device monitor.
struct AudioDevice {
  QString id;     // stable id to store in preferences
  QString label;  // for people
  QString kind;   // "audioinput" or "audiooutput"
  bool operator==(const AudioDevice&) const = default;
};

struct MediaSessionOptions {
  // Where outgoing audio comes from: the microphone (inputDeviceId, or the system default when
  // empty), a sine tone (tests, far parties) or silence.
  enum class Source { microphone, tone, silence };
  // Where incoming audio goes: the speaker (outputDeviceId or the default) or nowhere (it is
  // still decoded and measured).
  enum class Sink { speaker, discard };

  Source source = Source::microphone;
  Sink sink = Sink::speaker;
  double toneFrequency = 440.0;
  double toneVolume = 0.5;  // 0..1 amplitude of the sine
  QString inputDeviceId;
  QString outputDeviceId;
  // Codecs this side accepts, in order of preference.
  QList<AudioCodec> codecs{AudioCodec::opus, AudioCodec::pcmu};
  // Host addresses ICE gathers candidates on; empty: every interface.
  QStringList iceAddresses;
  // The SDP is handed out when candidate gathering completes, or after this long with what was
  // gathered so far.
  int iceGatheringTimeoutMs = 5000;
};

// Measured media of one session; counters only grow.
struct MediaStats {
  quint64 framesSent = 0;      // audio RTP packets handed to the transport (keypad tones excluded)
  quint64 framesReceived = 0;  // decoded audio buffers of the far end
  quint64 dtmfPacketsSent = 0;
  double sentLevelDb = -std::numeric_limits<double>::infinity();      // RMS of outgoing audio, last 100 ms
  double receivedLevelDb = -std::numeric_limits<double>::infinity();  // RMS of incoming audio, last 100 ms
  qint64 firstAudioMs = -1;  // negotiation start to first decoded incoming frame; -1 before that
  int jitterBufferMs = 0;    // the receive jitter buffer's length now
};

}  // namespace tesmo::media

Q_DECLARE_METATYPE(tesmo::media::MediaDirection)
Q_DECLARE_METATYPE(tesmo::media::SdpType)
