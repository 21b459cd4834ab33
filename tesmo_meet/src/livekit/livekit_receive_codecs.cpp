#include "tesmo_meet/src/livekit/livekit_receive_codecs.h"

#include <gst/gst.h>

#include <QHash>
#include <QSet>

namespace tesmo::meet::livekit {

namespace {

bool has(const char* element) {
  GstElementFactory* factory = gst_element_factory_find(element);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

}  // namespace

QString livekitDecodeChain(const QString& encodingName) {
  const QString name = encodingName.toUpper();
  // One decoding thread per stream: left to themselves the decoders start one per processor for
  // every stream, which call-sized pictures do not need.
  if (name == QLatin1String("VP8"))
    return has("rtpvp8depay") && has("vp8dec") ? QStringLiteral("rtpvp8depay ! vp8dec threads=1") : QString();
  if (name == QLatin1String("VP9"))
    return has("rtpvp9depay") && has("vp9dec") ? QStringLiteral("rtpvp9depay ! vp9dec threads=1") : QString();
  if (name == QLatin1String("H264")) {
    if (!has("rtph264depay") || !has("h264parse")) return {};
    if (has("avdec_h264")) return QStringLiteral("rtph264depay ! h264parse ! avdec_h264 max-threads=1");
    if (has("openh264dec")) return QStringLiteral("rtph264depay ! h264parse ! openh264dec");
    return {};
  }
  if (name == QLatin1String("OPUS"))
    return has("rtpopusdepay") && has("opusdec") ? QStringLiteral("rtpopusdepay ! opusdec") : QString();
  return {};
}

bool livekitCanDecode(const QString& encodingName) { return !livekitDecodeChain(encodingName).isEmpty(); }

QString livekitReceivableOffer(const QString& sdp, QList<LkUndecodableTrack>* undecodable) {
  const QString eol = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  const QStringList lines = sdp.split(eol);
  // Sections: the session part, then one per "m=" line.
  QList<QStringList> sections{{}};
  for (const QString& line : lines) {
    if (line.startsWith(QLatin1String("m="))) sections << QStringList{};
    sections.last() << line;
  }
  for (int s = 1; s < sections.size(); ++s) {
    QStringList& section = sections[s];
    QStringList m = section.first().split(QLatin1Char(' '));
    const QString media = m.value(0).mid(2);
    if ((media != QLatin1String("audio") && media != QLatin1String("video")) || m.size() < 4 || m.value(1) == QLatin1String("0"))
      continue;
    QHash<QString, QString> names;  // payload type -> encoding name
    QHash<QString, QString> apt;    // retransmission payload type -> the payload type it repeats
    QString mid, stream, track;
    for (const QString& line : section) {
      if (line.startsWith(QLatin1String("a=rtpmap:"))) {
        const QString rest = line.mid(9);
        names.insert(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1).section(QLatin1Char('/'), 0, 0));
      } else if (line.startsWith(QLatin1String("a=fmtp:"))) {
        const QString rest = line.mid(7);
        for (const QString& kv : rest.section(QLatin1Char(' '), 1).split(QLatin1Char(';')))
          if (kv.trimmed().startsWith(QLatin1String("apt="))) apt.insert(rest.section(QLatin1Char(' '), 0, 0), kv.trimmed().mid(4));
      } else if (line.startsWith(QLatin1String("a=mid:"))) {
        mid = line.mid(6).trimmed();
      } else if (line.startsWith(QLatin1String("a=msid:"))) {
        stream = line.mid(7).section(QLatin1Char(' '), 0, 0).trimmed();
        track = line.mid(7).section(QLatin1Char(' '), 1, 1).trimmed();
      }
    }
    const QStringList formats = m.mid(3);
    QSet<QString> keep;
    QStringList offered;
    for (const QString& pt : formats) {
      const QString name = names.value(pt);
      if (name.compare(QLatin1String("rtx"), Qt::CaseInsensitive) == 0) continue;
      if (!name.isEmpty()) offered << name;
      if (livekitCanDecode(name)) keep.insert(pt);
    }
    if (keep.isEmpty()) {
      if (undecodable && !stream.isEmpty()) undecodable->append({mid, stream, track, offered});
      continue;
    }
    for (const QString& pt : formats)
      if (apt.contains(pt) && keep.contains(apt.value(pt))) keep.insert(pt);
    QStringList kept;
    for (const QString& pt : formats)
      if (keep.contains(pt)) kept << pt;
    m = m.mid(0, 3) + kept;
    QStringList out{m.join(QLatin1Char(' '))};
    for (int i = 1; i < section.size(); ++i) {
      const QString& line = section[i];
      QString pt;
      for (const char* prefix : {"a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"})
        if (line.startsWith(QLatin1String(prefix))) pt = line.mid(int(qstrlen(prefix))).section(QLatin1Char(' '), 0, 0);
      if (!pt.isEmpty() && pt != QLatin1String("*") && !keep.contains(pt)) continue;
      out << line;
    }
    section = out;
  }
  QStringList joined;
  for (const QStringList& section : sections) joined << section;
  return joined.join(eol);
}

}  // namespace tesmo::meet::livekit
