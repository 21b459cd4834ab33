#pragma once
// What the subscriber connection can receive: per RTP encoding the GStreamer chain from RTP to
// raw frames with the decoders of this machine (VP8 and VP9 from libvpx; H.264 from libav's
// avdec_h264 where it is installed, else OpenH264's openh264dec; Opus), and the server's offers
// cut down to those codecs, so that the answer negotiates a codec we decode wherever the offer
// has one. An offer of a track in codecs we cannot decode keeps them (the track stays
// subscribed) and names the track as undecodable: it is shown as such, never silently dropped.
#include <QList>
#include <QString>
#include <QStringList>

namespace tesmo::meet::livekit {

// The elements from an RTP encoding ("VP8", "H264", "VP9", "OPUS"; any case) to raw video or
// audio, as a gst-launch description without its sink: empty when this machine has no decoder
// (or no depayloader) for it.
QString livekitDecodeChain(const QString& encodingName);
// Whether this machine decodes that encoding.
bool livekitCanDecode(const QString& encodingName);

// A remote track of an offer that we cannot decode: its m-line's msid and the encodings offered.
struct LkUndecodableTrack {
  QString mid;
  QString streamId;
  QString trackId;
  QStringList encodings;  // as the offer names them, e.g. "AV1"
  bool operator==(const LkUndecodableTrack&) const = default;
};

// The offer with every audio and video m-line cut down to the codecs we decode (and the
// retransmission formats of those): RED, FEC and codecs we cannot decode go, so the answer picks
// from what is left. An m-line with nothing we decode is kept as it is and reported in
// `undecodable` (when it names a track).
QString livekitReceivableOffer(const QString& sdp, QList<LkUndecodableTrack>* undecodable = nullptr);

}  // namespace tesmo::meet::livekit
