/*
 * Reads and rewrites session descriptions as lists of lines. A text is split, grouped where needed
 * into a session part and one section for each m= line, edited, and joined again with CRLF.
 * Sections are index ranges into the list, so an insertion or removal makes the ranges behind it
 * stale; edits therefore run from back to front, work the ranges out anew, or stop after one
 * section. The parser fills its result from the session part and the first audio section and stops
 * at the first failed check. The functions share no changing state.
 */
#include "media/sdp_util.h"

#include <QRegularExpression>
#include <QSet>

namespace tesmo::media::sdp {

namespace {

// Takes LF as well as CRLF line ends. Empty lines at the end go, so that joining with CRLF and
// adding a last one ends the text in a single line break; blank lines further up stay.
QStringList splitLines(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& l : lines) {
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  }
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Compares the whole line, so a direction with trailing text or a space does not count as one.
std::optional<MediaDirection> directionOf(const QString& line) {
  if (line == QLatin1String("a=sendrecv")) return MediaDirection::sendrecv;
  if (line == QLatin1String("a=sendonly")) return MediaDirection::sendonly;
  if (line == QLatin1String("a=recvonly")) return MediaDirection::recvonly;
  if (line == QLatin1String("a=inactive")) return MediaDirection::inactive;
  return std::nullopt;
}

// A half-open range of line indexes, valid only until lines are inserted or removed in front of
// its end.
struct Section {
  int begin = 0;  // index of the m= line (or 0 for the session part)
  int end = 0;    // one past the last line
};

// The session part and each media section of a description.
QList<Section> sections(const QStringList& lines) {
  // Entry 0 is the session part even when it is empty, so media sections start at entry 1. Five
  // lines with m= at indexes 2 and 4 give the ranges 0-2, 2-4 and 4-5.
  QList<Section> out;
  Section cur{0, 0};
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].startsWith(QLatin1String("m="))) {
      cur.end = i;
      out << cur;
      cur = Section{i, i};
    }
  }
  cur.end = lines.size();
  out << cur;
  return out;
}

bool hasLine(const QStringList& lines, const Section& s, const QString& prefix) {
  for (int i = s.begin; i < s.end; ++i) {
    if (lines[i].startsWith(prefix)) return true;
  }
  return false;
}

}  // namespace

// The comparison is case-sensitive and parse stores names in upper case, so ask for "OPUS", not
// "opus". The first match wins, and the pointer is good only while formats is left unchanged.
const Format* Info::find(const QString& name) const {
  for (const Format& f : formats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// A description can list telephone events more than once, at different clock rates, each under its
// own payload type.
QList<int> Info::telephoneEventTypes() const {
  QList<int> out;
  for (const Format& f : formats) {
    if (f.name == QLatin1String("TELEPHONE-EVENT")) out << f.payloadType;
  }
  return out;
}

// On failure error is set, but fields filled before the failed check keep their values, so look at
// ok() before using the rest.
Info parse(const QString& text) {
  Info info;
  QStringList lines = splitLines(text);
  lines.removeAll(QString());  // stray blank lines of careless peers are harmless
  if (lines.isEmpty() || lines.first() != QLatin1String("v=0")) {
    info.error = QStringLiteral("not an SDP description (no v=0 line)");
    return info;
  }
  for (const QString& l : lines) {
    // Each line must be one character, then "=". The message quotes at most 40 characters of the
    // far end's text.
    if (l.size() < 2 || l[1] != QLatin1Char('=')) {
      info.error = QStringLiteral("malformed SDP line: ") + l.left(40);
      return info;
    }
  }
  const QList<Section> secs = sections(lines);
  const Section& session = secs.first();
  int audioIndex = -1;
  for (int i = 1; i < secs.size(); ++i) {
    // The first audio section is the one used, wherever it stands among the others; later audio
    // sections are ignored.
    if (lines[secs[i].begin].startsWith(QLatin1String("m=audio "))) {
      audioIndex = i;
      break;
    }
  }
  if (audioIndex < 0) {
    info.error = QStringLiteral("the description has no audio stream");
    return info;
  }
  const Section& audio = secs[audioIndex];
  // Without "m=" the fields are media, port, profile and payload types, so four fields mean at
  // least one type. "m=audio 9 UDP/TLS/RTP/SAVPF 111 0" gives five fields.
  const QStringList m = lines[audio.begin].mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (m.size() < 4) {
    info.error = QStringLiteral("malformed audio m= line");
    return info;
  }
  bool portOk = false;
  // The port may carry a count of ports: "5004/2" is read as 5004.
  const int port = m[1].section(QLatin1Char('/'), 0, 0).toInt(&portOk);
  if (!portOk) {
    info.error = QStringLiteral("malformed audio m= line");
    return info;
  }
  // Port 0 is how SDP refuses a stream. It is tested before the profile, so a refused stream is
  // reported as refused whatever its profile.
  if (port == 0) {
    info.error = QStringLiteral("the audio stream was rejected (port 0)");
    return info;
  }
  const QString proto = m[2];
  // Both parts are needed: UDP/TLS/RTP/SAVPF passes, while RTP/SAVPF lacks TLS and RTP/AVP lacks
  // both.
  if (!proto.contains(QLatin1String("TLS")) || !proto.contains(QLatin1String("SAVP"))) {
    info.error = QStringLiteral("the audio stream does not use DTLS-SRTP (profile ") + proto + QLatin1Char(')');
    return info;
  }
  // SDP allows these attributes at session level, where they hold for the streams below, as well
  // as in the stream itself.
  auto either = [&](const QString& prefix) {
    return hasLine(lines, audio, prefix) || hasLine(lines, session, prefix);
  };
  if (!either(QStringLiteral("a=fingerprint:"))) {
    info.error = QStringLiteral("the description has no DTLS fingerprint");
    return info;
  }
  if (!either(QStringLiteral("a=ice-ufrag:")) || !either(QStringLiteral("a=ice-pwd:"))) {
    info.error = QStringLiteral("the description has no ICE credentials");
    return info;
  }

  // Formats in m= order; static types without rtpmap get their standard names.
  static const QRegularExpression rtpmapRe(QStringLiteral("^a=rtpmap:(\\d+) ([^/\\s]+)/(\\d+)(?:/(\\d+))?"));
  // Collected by payload type first, because rtpmap lines may stand in another order than the m=
  // line. If a type is mapped twice, the later line replaces the earlier.
  QHash<int, Format> mapped;
  for (int i = audio.begin; i < audio.end; ++i) {
    const auto match = rtpmapRe.match(lines[i]);
    if (!match.hasMatch()) continue;
    Format f;
    f.payloadType = match.captured(1).toInt();
    f.name = match.captured(2).toUpper();
    f.clockRate = match.captured(3).toInt();
    // The channel count is optional: "opus/48000/2" has 2 channels, "PCMU/8000" has 1.
    f.channels = match.captured(4).isEmpty() ? 1 : match.captured(4).toInt();
    mapped.insert(f.payloadType, f);
  }
  for (int i = 3; i < m.size(); ++i) {
    bool ok = false;
    const int pt = m[i].toInt(&ok);
    // RTP payload types have seven bits, hence 0 to 127.
    if (!ok || pt < 0 || pt > 127) {
      info.error = QStringLiteral("malformed payload type in the audio m= line: ") + m[i];
      return info;
    }
    // An rtpmap line goes before the built-in names. A type with neither is left out, so formats
    // can be shorter than the m= line's list, even empty, without an error.
    if (mapped.contains(pt)) {
      info.formats << mapped.value(pt);
    } else if (pt == 0) {
      info.formats << Format{0, QStringLiteral("PCMU"), 8000, 1};
    } else if (pt == 8) {
      info.formats << Format{8, QStringLiteral("PCMA"), 8000, 1};
    } else if (pt == 9) {
      // G.722 samples at 16 kHz, but its RTP clock is fixed at 8000.
      info.formats << Format{9, QStringLiteral("G722"), 8000, 1};
    }
  }

  // SDP's default when no direction is given. The session part is read first and the audio section
  // second, so the stream's own attribute wins.
  info.direction = MediaDirection::sendrecv;
  for (int i = session.begin; i < session.end; ++i) {
    if (auto d = directionOf(lines[i])) info.direction = *d;
  }
  for (int i = audio.begin; i < audio.end; ++i) {
    if (auto d = directionOf(lines[i])) info.direction = *d;
  }
  for (int i = audio.begin; i < audio.end; ++i) {
    if (lines[i].startsWith(QLatin1String("a=candidate:"))) info.candidates << lines[i].mid(2);
  }
  // The same order as for the direction: a role in the audio section overrides the one at session
  // level.
  for (const Section& s : {session, audio}) {
    for (int i = s.begin; i < s.end; ++i) {
      if (lines[i].startsWith(QLatin1String("a=setup:"))) info.setup = lines[i].mid(8).trimmed().toLower();
    }
  }
  return info;
}

QString withDirection(const QString& text, MediaDirection direction) {
  QStringList lines = splitLines(text);
  const QList<Section> secs = sections(lines);
  // Session-level direction attributes go; the audio stream gets exactly one.
  for (int i = secs.first().end - 1; i >= secs.first().begin; --i) {
    if (directionOf(lines[i])) lines.removeAt(i);
  }
  // The removals above moved the media sections up, so the first ranges no longer fit.
  const QList<Section> again = sections(lines);
  for (int si = 1; si < again.size(); ++si) {
    const Section s = again[si];
    if (!lines[s.begin].startsWith(QLatin1String("m=audio "))) continue;
    bool replaced = false;
    // Going backwards, the last direction line is rewritten and earlier ones are removed; a
    // removal does not shift the lines still to be visited.
    for (int i = s.end - 1; i > s.begin; --i) {
      if (!directionOf(lines[i])) continue;
      if (replaced) {
        lines.removeAt(i);
      } else {
        lines[i] = QStringLiteral("a=") + directionName(direction);
        replaced = true;
      }
    }
    // Lines are removed only after one was replaced, so s.end is still right here.
    if (!replaced) lines.insert(s.end, QStringLiteral("a=") + directionName(direction));
    break;
  }
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// A way is open only if one side sends and the other receives. An offer of sendonly with sendrecv
// wanted leaves us receiving: recvonly.
MediaDirection answerDirection(MediaDirection offered, MediaDirection wanted) {
  const bool send = directionReceives(offered) && directionSends(wanted);
  const bool recv = directionSends(offered) && directionReceives(wanted);
  if (send && recv) return MediaDirection::sendrecv;
  if (send) return MediaDirection::sendonly;
  if (recv) return MediaDirection::recvonly;
  return MediaDirection::inactive;
}

// Sections without a mid keep their place as an empty string, so the result can serve as fallback
// for ensureMids, which looks mids up by position.
QStringList mids(const QString& text) {
  const QStringList lines = splitLines(text);
  const QList<Section> secs = sections(lines);
  QStringList out;
  for (int si = 1; si < secs.size(); ++si) {
    QString mid;
    for (int i = secs[si].begin; i < secs[si].end; ++i) {
      if (lines[i].startsWith(QLatin1String("a=mid:"))) mid = lines[i].mid(6);
    }
    out << mid;
  }
  return out;
}

QString ensureMids(const QString& text, const QStringList& fallback) {
  QStringList lines = splitLines(text);
  const QList<Section> secs = sections(lines);
  for (int si = secs.size() - 1; si >= 1; --si) {
    if (hasLine(lines, secs[si], QStringLiteral("a=mid:"))) continue;
    // Section 0 is the session part, so media section 1 has index 0. With fallback {"audio"}, two
    // sections lacking a mid get "audio" and "1".
    const int index = si - 1;
    const QString mid = index < fallback.size() && !fallback[index].isEmpty() ? fallback[index] : QString::number(index);
    lines.insert(secs[si].end, QStringLiteral("a=mid:") + mid);
  }
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The two go together, since a group line names streams by their mid.
QString withoutMids(const QString& text) {
  QStringList lines = splitLines(text);
  lines.removeIf([](const QString& l) {
    return l.startsWith(QLatin1String("a=mid:")) || l.startsWith(QLatin1String("a=group:"));
  });
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// A refused stream keeps its section, because an SDP answer must have as many m= lines as the
// offer, in the same order.
QString refuseOtherStreams(const QString& text) {
  QStringList lines = splitLines(text);
  const QList<Section> secs = sections(lines);
  bool audioSeen = false;
  QStringList refusedMids;
  // Decide front to back which sections stay; edit back to front so indexes hold.
  QList<bool> refuse(secs.size(), false);
  for (int si = 1; si < secs.size(); ++si) {
    const bool audio = lines[secs[si].begin].startsWith(QLatin1String("m=audio "));
    refuse[si] = !audio || audioSeen;
    if (audio) audioSeen = true;
  }
  for (int si = secs.size() - 1; si >= 1; --si) {
    if (!refuse[si]) continue;
    const Section s = secs[si];
    QStringList m = lines[s.begin].split(QLatin1Char(' '));
    if (m.size() >= 2) m[1] = QStringLiteral("0");
    lines[s.begin] = m.join(QLatin1Char(' '));
    // The m= line itself is left out of the loop. Removals happen behind it, so s.begin still
    // holds for the insertion below.
    for (int i = s.end - 1; i > s.begin; --i) {
      const QString& l = lines[i];
      if (l.startsWith(QLatin1String("a=mid:"))) refusedMids << l.mid(6);
      if (directionOf(l) || l.startsWith(QLatin1String("a=candidate:")) || l == QLatin1String("a=end-of-candidates"))
        lines.removeAt(i);
    }
    lines.insert(s.begin + 1, QStringLiteral("a=inactive"));
  }
  for (QString& l : lines) {
    if (!l.startsWith(QLatin1String("a=group:BUNDLE"))) continue;
    QStringList g = l.split(QLatin1Char(' '));
    // Whole words are compared: with mid 1 refused, "a=group:BUNDLE 0 1 10" becomes
    // "a=group:BUNDLE 0 10".
    for (const QString& mid : refusedMids) g.removeAll(mid);
    l = g.join(QLatin1Char(' '));
  }
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString addFormats(const QString& text, const QList<Format>& formats) {
  QStringList lines = splitLines(text);
  const QList<Section> secs = sections(lines);
  for (int si = 1; si < secs.size(); ++si) {
    const Section s = secs[si];
    if (!lines[s.begin].startsWith(QLatin1String("m=audio "))) continue;
    QStringList m = lines[s.begin].split(QLatin1Char(' '));
    QStringList add;
    // Listed types are compared as numbers, as the reader takes them ("0101" is type 101).
    auto listed = [&m](int type) {
      for (const QString& t : m.mid(3)) {
        bool ok = false;
        // toInt gives 0 for text that is no number, so without ok such a word would pass for type
        // 0.
        if (t.toInt(&ok) == type && ok) return true;
      }
      return false;
    };
    for (const Format& f : formats) {
      const QString pt = QString::number(f.payloadType);
      // The lambda sees m as it grows, so a type given twice in formats is added once.
      if (listed(f.payloadType)) continue;
      m << pt;
      QString map = QStringLiteral("a=rtpmap:%1 %2/%3").arg(pt, f.name.toLower()).arg(f.clockRate);
      if (f.channels > 1) map += QStringLiteral("/%1").arg(f.channels);
      add << map;
    }
    lines[s.begin] = m.join(QLatin1Char(' '));
    // Only the m= line was changed in place, so s.end still holds; adding i keeps the new lines in
    // the order of formats.
    for (int i = 0; i < add.size(); ++i) lines.insert(s.end + i, add[i]);
    break;
  }
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString withFormats(const QString& text, const QList<Format>& formats) {
  QStringList lines = splitLines(text);
  const QList<Section> secs = sections(lines);
  for (int si = 1; si < secs.size(); ++si) {
    const Section s = secs[si];
    if (!lines[s.begin].startsWith(QLatin1String("m=audio "))) continue;
    QStringList m = lines[s.begin].split(QLatin1Char(' '));
    // Too short to hold media, port and profile: the text is returned with its lines unchanged.
    if (m.size() < 3) break;
    QStringList wanted;
    for (const Format& f : formats) wanted << QString::number(f.payloadType);
    // Media, port and profile stay and the type list is replaced: types "8 101" with formats 111
    // and 0 become "111 0".
    lines[s.begin] = (m.mid(0, 3) + wanted).join(QLatin1Char(' '));
    // Lines that belong to one payload type: a=rtpmap:PT, a=fmtp:PT, a=rtcp-fb:PT.
    auto typeOf = [](const QString& l) -> QString {
      for (const char* prefix : {"a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"}) {
        const QLatin1String p(prefix);
        if (l.startsWith(p)) return l.mid(p.size()).section(QLatin1Char(' '), 0, 0);
      }
      return {};
    };
    // Wanted types whose rtpmap line is kept; the others get a new one below, static types such as
    // 0 included.
    QSet<QString> mapped;
    for (int i = s.end - 1; i > s.begin; --i) {
      const QString pt = typeOf(lines[i]);
      if (pt.isEmpty()) continue;
      if (!wanted.contains(pt)) lines.removeAt(i);
      else if (lines[i].startsWith(QLatin1String("a=rtpmap:"))) mapped.insert(pt);
    }
    // The removals may have shortened the section, so its end is searched for again instead of
    // taken from s.end.
    int end = s.begin + 1;
    while (end < lines.size() && !lines[end].startsWith(QLatin1String("m="))) ++end;
    QStringList add;
    for (const Format& f : formats) {
      const QString pt = QString::number(f.payloadType);
      if (mapped.contains(pt)) continue;
      QString map = QStringLiteral("a=rtpmap:%1 %2/%3").arg(pt, f.name.toLower()).arg(f.clockRate);
      if (f.channels > 1) map += QStringLiteral("/%1").arg(f.channels);
      add << map;
      // Added only along with a new rtpmap; an Opus format already mapped keeps its own
      // parameters.
      if (f.name == QLatin1String("OPUS")) add << QStringLiteral("a=fmtp:%1 minptime=10;useinbandfec=1").arg(pt);
    }
    for (int i = 0; i < add.size(); ++i) lines.insert(end + i, add[i]);
    break;
  }
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Rewrites the role lines that exist, in all sections; a text without one does not gain any.
QString withSetup(const QString& text, const QString& role) {
  QStringList lines = splitLines(text);
  for (QString& l : lines) {
    if (l.startsWith(QLatin1String("a=setup:"))) l = QStringLiteral("a=setup:") + role;
  }
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Expects the mids, formats and direction to be settled already: it completes the audio sections
// but does not choose among their formats.
QString finish(const QString& text, const FinishOptions& options) {
  QStringList lines = splitLines(text);
  lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String("a=ice-options:trickle")); });

  for (QString& l : lines) {
    if (l.startsWith(QLatin1String("o="))) {
      QStringList o = l.mid(2).split(QLatin1Char(' '));
      // The six fields are user name, session id, version, network type, address type and address.
      // The last three are kept: with id 77 and version 2, "o=x 5 0 IN IP4 host" becomes "o=- 77 2
      // IN IP4 host".
      if (o.size() >= 6) {
        o[0] = QStringLiteral("-");
        o[1] = QString::number(options.sessionId);
        o[2] = QString::number(options.version);
        l = QStringLiteral("o=") + o.join(QLatin1Char(' '));
      }
      break;
    }
  }

  // Work on the media sections from the last to the first so that insertions keep indexes valid.
  QList<Section> secs = sections(lines);
  for (int si = secs.size() - 1; si >= 1; --si) {
    const Section s = secs[si];
    if (!lines[s.begin].startsWith(QLatin1String("m=audio "))) continue;
    // New lines are gathered here and inserted after the scan, so that the indexes stay valid
    // while the section is read.
    QStringList add;
    QStringList candidates;
    QStringList teTypes;
    QStringList fmtpTypes;
    bool hasEnd = false, hasPtime = false;
    int cLine = -1;
    for (int i = s.begin; i < s.end; ++i) {
      const QString& l = lines[i];
      if (l.startsWith(QLatin1String("a=candidate:"))) candidates << l.mid(2);
      if (l == QLatin1String("a=end-of-candidates")) hasEnd = true;
      if (l.startsWith(QLatin1String("a=ptime:"))) hasPtime = true;
      if (l.startsWith(QLatin1String("c="))) cLine = i;
      if (l.startsWith(QLatin1String("a=fmtp:"))) fmtpTypes << l.mid(7).section(QLatin1Char(' '), 0, 0);
      if (l.startsWith(QLatin1String("a=rtpmap:")) && l.contains(QLatin1String("telephone-event"), Qt::CaseInsensitive))
        teTypes << l.mid(9).section(QLatin1Char(' '), 0, 0);
    }
    if (candidates.isEmpty()) {
      // Used only when the section has no candidates of its own. They also join the local list, so
      // the choice of the default candidate below sees them.
      for (const QString& c : options.candidates) {
        add << QStringLiteral("a=") + c;
        candidates << c;
      }
    }
    if (!hasEnd && !candidates.isEmpty()) add << QStringLiteral("a=end-of-candidates");
    // Types that have an fmtp line keep it. In the telephone-event numbering, 0-15 are the keypad
    // tones and 16 is flash.
    for (const QString& pt : teTypes) {
      if (!fmtpTypes.contains(pt)) add << QStringLiteral("a=fmtp:") + pt + QStringLiteral(" 0-16");
    }
    if (!hasPtime) add << QStringLiteral("a=ptime:20");
    // These go in behind the section's last line, so s.begin and cLine still hold for the edits
    // below.
    for (int i = 0; i < add.size(); ++i) lines.insert(s.end + i, add[i]);

    // Default candidate: the first UDP candidate of component 1 (IPv4 preferred) goes into m= and
    // c= for peers without ICE.
    QStringList ordered;
    // Field 4 is the address, and a colon in it marks IPv6. The second pass appends what the first
    // left out, so each group keeps its order.
    for (const QString& c : candidates) {
      if (!c.section(QLatin1Char(' '), 4, 4).contains(QLatin1Char(':'))) ordered << c;
    }
    for (const QString& c : candidates) {
      if (!ordered.contains(c)) ordered << c;
    }
    for (const QString& c : ordered) {
      const QStringList f = c.split(QLatin1Char(' '));
      // candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type>
      if (f.size() < 8 || f[1] != QLatin1String("1") || f[2].compare(QLatin1String("UDP"), Qt::CaseInsensitive) != 0)
        continue;
      const QString addr = f[4];
      const QString port = f[5];
      QStringList m = lines[s.begin].split(QLatin1Char(' '));
      if (m.size() >= 2) {
        m[1] = port;
        lines[s.begin] = m.join(QLatin1Char(' '));
      }
      const QString cText = QStringLiteral("c=IN ") + (addr.contains(QLatin1Char(':')) ? QStringLiteral("IP6 ") : QStringLiteral("IP4 ")) + addr;
      // Rewrites the section's own c= line; a c= line at session level is not touched, as a
      // stream's own line overrides it.
      if (cLine >= 0) lines[cLine] = cText;
      else lines.insert(s.begin + 1, cText);
      break;
    }
  }
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

}  // namespace tesmo::media::sdp
