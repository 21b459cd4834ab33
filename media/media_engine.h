#pragma once
// Entry point of call media: the device list and the choice of microphone and speaker, and one
// MediaSession per call. No GStreamer type appears in this interface.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "media/media_session.h"
#include "media/media_types.h"

namespace tesmo::media {

// What the process is about to use its media for: a phone call, or a meeting (which also
// receives video and data channels). `certificate` is the least of both, for a screen from which
// one may follow: GStreamer and the DTLS certificate only, without loading the media plug-ins
// (WebRTC, ICE, codecs) that a page left unused would keep in memory.
enum class MediaUse { call, meeting, certificate };

class MediaEngine : public QObject {
  Q_OBJECT
 public:
  explicit MediaEngine(QObject* parent = nullptr);
  ~MediaEngine() override;

  // Initialises GStreamer once per process; false (with the reason) when webrtcbin or a codec
  // element is missing.
  static bool initialize(QString* error = nullptr);

  // The first call or meeting of a process would wait for its one-time start-up: GStreamer's
  // start, loading the media plug-ins, and the DTLS certificate that every peer connection of
  // the process shares (an RSA key: 150 to 300 ms, more on a busy machine). prepare() starts it
  // on a thread of its own as soon as a user shows they are about to need it (a call rings or is
  // dialled, the meetings home shows), so that the answer or the join finds it made; a peer
  // connection made meanwhile waits for that same certificate instead of making its own.
  // Returns at once; the work runs once per use (what both uses need, once in all).
  enum class Preparation { notStarted, running, done };
  static void prepare(MediaUse use);
  static Preparation preparation(MediaUse use);
  // Blocks until the preparation for `use` has finished, starting it when nobody has.
  static void waitPrepared(MediaUse use);

  // Audio inputs and outputs known to the system's device monitor (may be empty).
  static QList<AudioDevice> audioDevices();

  // Chosen devices (ids as listed; empty: system default), applied to new sessions and to the
  // running ones. The owner of the settings stores them (pref_audio_input_id / pref_audio_output_id).
  void setInputDevice(const QString& deviceId);
  void setOutputDevice(const QString& deviceId);
  QString inputDevice() const { return inputDevice_; }
  QString outputDevice() const { return outputDevice_; }

  // Host addresses for ICE candidates of new sessions (empty: every interface). The development
  // setting TESMO_ICE_ADDRESSES gives the first value (see iceAddressesFromSetting).
  void setIceAddresses(const QStringList& addresses) { iceAddresses_ = addresses; }
  QStringList iceAddresses() const { return iceAddresses_; }

  // The addresses a value of TESMO_ICE_ADDRESSES names: IPv4 or IPv6 addresses and network
  // interface names ("lo" gives its addresses), separated by commas or spaces. An entry that is
  // neither is logged and left out; IPv6 link-local addresses of an interface are left out too.
  static QStringList iceAddressesFromSetting(const QString& value);

  // A session for one call using the chosen devices; the caller owns it (parent or delete).
  MediaSession* createSession(QObject* parent = nullptr);
  // A session with explicit options (tests, far parties).
  MediaSession* createSession(MediaSessionOptions options, QObject* parent = nullptr);

 private:
  QString inputDevice_;
  QString outputDevice_;
  QStringList iceAddresses_;
  QList<QPointer<MediaSession>> sessions_;
};

}  // namespace tesmo::media
