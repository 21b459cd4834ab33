#pragma once
// Two media sessions wired to each other the way SIP signalling would carry their SDP.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cmath>
#include <functional>
#include <memory>

#include "media/media_session.h"
#include "tests/support/test_env.h"

namespace mediatest {

using namespace tesmo::media;

inline MediaSessionOptions toneOptions(double freq, double volume, QList<AudioCodec> codecs = {AudioCodec::opus, AudioCodec::pcmu}) {
  MediaSessionOptions o;
  o.source = MediaSessionOptions::Source::tone;
  o.sink = MediaSessionOptions::Sink::discard;
  o.toneFrequency = freq;
  o.toneVolume = volume;
  o.codecs = codecs;
  o.iceAddresses = {QStringLiteral("127.0.0.1")};
  return o;
}

// Relays every description of one session to the other, as an INVITE / 200 OK / re-INVITE would.
struct Pair {
  std::unique_ptr<MediaSession> a;
  std::unique_ptr<MediaSession> b;
  QStringList failures;  // "a: reason" / "b: reason"
  QStringList offers;    // every offer handed out, in order ("a" or "b" first)
  QStringList answers;
  QString lastOfferSdp, lastAnswerSdp;
  int answersApplied = 0;
  QList<QChar> digitsAtA, digitsAtB;
  bool relay = true;  // false: descriptions are recorded but not delivered (a refused re-INVITE)
  // Changes descriptions on the way (other peers' dialects, broken peers).
  std::function<QString(SdpType, const QString&)> filter;

  Pair(const MediaSessionOptions& oa, const MediaSessionOptions& ob)
      : a(std::make_unique<MediaSession>(oa)), b(std::make_unique<MediaSession>(ob)) {
    wire(a.get(), b.get(), QStringLiteral("a"), &digitsAtA);
    wire(b.get(), a.get(), QStringLiteral("b"), &digitsAtB);
  }

  void wire(MediaSession* self, MediaSession* other, const QString& name, QList<QChar>* digits) {
    QObject::connect(self, &MediaSession::localDescriptionReady, other, [=, this](SdpType type, const QString& original) {
      const QString sdp = filter ? filter(type, original) : original;
      if (type == SdpType::offer) {
        offers << name;
        lastOfferSdp = sdp;
        if (relay) other->acceptOffer(sdp);
      } else {
        answers << name;
        lastAnswerSdp = sdp;
        if (relay) other->acceptAnswer(sdp);
      }
    });
    QObject::connect(self, &MediaSession::remoteDescriptionApplied, other, [this] { ++answersApplied; });
    QObject::connect(self, &MediaSession::negotiationFailed, other,
                     [this, name](const QString& reason) { failures << name + QStringLiteral(": ") + reason; });
    QObject::connect(self, &MediaSession::dtmfReceived, other, [digits](QChar c) { digits->append(c); });
  }

  // Until audio has arrived on both sides (or the time runs out).
  bool waitForAudioBothWays(int timeoutMs = 8000) {
    return testenv::waitUntil(
        [this] {
          return a->stats().framesReceived > 10 && b->stats().framesReceived > 10 && failures.isEmpty();
        },
        std::chrono::milliseconds(timeoutMs));
  }
};

// The level s hears, once it is within `tolerance` dB of `expected` (dBFS), or the last one
// measured when it does not get there within timeoutMs. The level is measured over short
// intervals once audio flows: on a busy machine the first one, or the one after a change of
// what is sent, comes later than on an idle one.
inline double levelNear(MediaSession& s, double expected, double tolerance, int timeoutMs = 5000) {
  double level = s.stats().receivedLevelDb;
  testenv::waitUntil(
      [&] {
        level = s.stats().receivedLevelDb;
        return std::abs(level - expected) <= tolerance;
      },
      std::chrono::milliseconds(timeoutMs));
  return level;
}

// Frames received by s within the next ms milliseconds.
inline quint64 framesDuring(MediaSession& s, int ms) {
  const quint64 before = s.stats().framesReceived;
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(ms));
  return s.stats().framesReceived - before;
}
// Whether s receives more than count frames within timeoutMs (audio that flows again after a
// renegotiation; a slow machine, a sanitizer build, may take a while to resume it).
inline bool receivesFrames(MediaSession& s, quint64 count, int timeoutMs = 5000) {
  const quint64 before = s.stats().framesReceived;
  return testenv::waitUntil([&] { return s.stats().framesReceived - before > count; },
                            std::chrono::milliseconds(timeoutMs));
}
inline quint64 sentDuring(MediaSession& s, int ms) {
  const quint64 before = s.stats().framesSent;
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(ms));
  return s.stats().framesSent - before;
}

}  // namespace mediatest
