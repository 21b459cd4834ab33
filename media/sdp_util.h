#pragma once
// Reading a far end's SDP and finishing our own before it is handed to signalling.
#include <QList>
#include <QString>
#include <QStringList>

#include "media/media_types.h"

namespace tesmo::media::sdp {

struct Format {
  int payloadType = -1;
  QString name;  // upper case: OPUS, PCMU, TELEPHONE-EVENT ...
  int clockRate = 0;
  int channels = 1;
};

struct Info {
  QString error;  // empty when the description is usable for a call
  QList<Format> formats;  // of the audio stream, in the far end's order
  MediaDirection direction = MediaDirection::sendrecv;
  QStringList candidates;  // values of a=candidate lines, without "a="
  QString setup;  // the DTLS role attribute (actpass, active, passive), empty when absent
  bool ok() const { return error.isEmpty(); }
  const Format* find(const QString& name) const;
  QList<int> telephoneEventTypes() const;
};

// Parses and checks a far end's description: one audio stream with DTLS-SRTP over ICE.
Info parse(const QString& text);

struct FinishOptions {
  quint64 sessionId = 0;
  quint64 version = 0;
  QStringList candidates;  // gathered candidates, added when the text has none
};

// The description with its audio stream's direction attribute set to direction.
QString withDirection(const QString& text, MediaDirection direction);

// Our direction in an answer to an offer whose direction is offered, when we want wanted.
MediaDirection answerDirection(MediaDirection offered, MediaDirection wanted);

// The a=mid value of each media section, in order ("" where there is none).
QStringList mids(const QString& text);
// Gives each media section without a=mid the one at its index in fallback (else its index), for
// peers that leave mid out (webrtcbin needs it).
QString ensureMids(const QString& text, const QStringList& fallback = {});
// Takes a=mid and a=group lines out (our answer to an offer that had none).
QString withoutMids(const QString& text);

// Refuses every stream but the first audio one (port 0, inactive, out of BUNDLE): calls carry
// audio only.
QString refuseOtherStreams(const QString& text);

// Adds formats to the audio stream of a description (those already listed stay as they are).
QString addFormats(const QString& text, const QList<Format>& formats);

// The audio stream of a description listing exactly these formats, in this order: the lines of
// a format already there are kept, a new one gets its rtpmap (and Opus its fmtp), the lines of a
// format left out go.
QString withFormats(const QString& text, const QList<Format>& formats);

// The description with its DTLS role attribute (a=setup, session and audio level) set to role.
QString withSetup(const QString& text, const QString& role);

// Our description as signalling sends it: full ICE (candidates, end-of-candidates, no trickle),
// the default candidate in m= and c=, our own o= line, fmtp for telephone events, CRLF lines.
QString finish(const QString& text, const FinishOptions& options);

}  // namespace tesmo::media::sdp
