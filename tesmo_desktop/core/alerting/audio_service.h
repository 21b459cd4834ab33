#pragma once
// Every sound of the desktop client: the ringtone of an incoming call (unless the caller
// is muted), the dial tone of an outgoing call, keypad tones, beeps, the transfer tone,
// chat and meeting sounds, the ringtone preview of the audio settings, and the one
// voicemail playback.
#include <QHash>
#include <coroutine>
#include <deque>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/core/alerting/sound_player.h"

namespace tesmo {

class AudioSettingsService;
class NotificationSettingsService;
class AudioPlayerVoicemailPlayback;

// An asynchronous lock: one holder at a time, the others wait in line. Each release hands
// the gate to exactly one waiter (the longest waiting), which resumes from the event loop.
// Waiters still in line when the gate goes away resume without it, after the owner is gone
// (the gate's parent, when it has one: then as the owner's destroyed signal goes out).
class AudioGate : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~AudioGate() override;

  class Acquire {
   public:
    explicit Acquire(AudioGate* gate) : gate_(gate) {}
    bool await_ready() noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    // True when the gate was taken, false when it went away meanwhile.
    bool await_resume() const noexcept { return granted_; }

   private:
    friend class AudioGate;
    AudioGate* gate_;
    std::coroutine_handle<> handle_;
    bool granted_ = false;
  };

  // co_await gate.acquire(): returns once this caller holds the gate.
  Acquire acquire() { return Acquire(this); }
  void release();
  bool isHeld() const { return held_; }
  int waiting() const { return static_cast<int>(waiters_.size()); }

 private:
  void resumeLater(Acquire* waiter);

  bool held_ = false;
  std::deque<Acquire*> waiters_;
  // Handed the gate, resume still posted.
  std::deque<Acquire*> handedOver_;
};

class AudioService : public QObject {
  Q_OBJECT
 public:
  // The caller of a call event: its SIP address text (e.g. "Alice" <sip:1001@host>) or its number.
  using RemoteIdentityFn = std::function<QString(const CallEvent&)>;
  static constexpr qint64 kBeepThrottleMs = 100;
  static inline const QString kDialTone = QStringLiteral("sounds/dial.wav");
  static inline const QString kBeep = QStringLiteral("sounds/beep.wav");
  static inline const QString kTransferTone = QStringLiteral("sounds/transfer.wav");

  AudioService(CallEventSource* calls, AudioSettingsService* audioSettings,
               NotificationSettingsService* notificationSettings, QObject* parent = nullptr);
  ~AudioService() override;

  void setRemoteIdentity(RemoteIdentityFn fn) { remoteIdentity_ = std::move(fn); }

  void playDtmf(const QString& key, bool inCall = false);
  void playBeep();
  void playTransferTone();
  void playChatSound(const QString& path);
  void playMeetSound(const QString& assetKey);
  // Plays a ringtone once at the ringer volume until it ends or stopRingtonePreview() is
  // called. Completes with an empty text, or the player's error. A call that starts
  // ringing or is placed ends the preview.
  QCoro::Task<QString> playRingtonePreview(QString path);
  QCoro::Task<void> stopRingtonePreview();
  AudioPlayerVoicemailPlayback* voicemail();
  QCoro::Task<void> stopVoicemail();
  void dispose();

  // "sounds/dtmf/" + ("call_" in a call) + tone name + ".wav"; none for keys without a tone.
  static std::optional<QString> dtmfAssetFor(const QString& key, bool inCall = false);
  // The caller's number as the mute list keys it: the user part of the SIP address.
  static QString callerKeyOf(const QString& remoteIdentity);
  // The file of a meeting sound key ("assets/sounds/x.wav", also under "packages/tesmo_meet/").
  static QString resolveMeetSound(const QString& assetKey);

  bool isRingtonePlaying() const { return isRingtonePlaying_; }
  std::optional<QString> currentRingtonePath() const { return currentRingtonePath_; }
  bool isPreviewRunning() const { return previewActive_; }

  // The players (diagnostics and tests).
  SoundPlayer* ringtonePlayer() const { return ringtone_; }
  SoundPlayer* effectsPlayer() const { return effects_; }
  SoundPlayer* chatPlayer() const { return chat_; }
  SoundPlayer* meetingPlayer() const { return meeting_; }
  SoundPlayer* dtmfPlayer(const QString& path) const { return dtmfPlayers_.value(path); }

 Q_SIGNALS:
  void previewFinished();
  // A call event has been fully handled (its sound started or stopped).
  void callEventHandled(tesmo::CallStatus status);

 private:
  template <typename F>
  void runOnMainThread(F&& work);
  QCoro::Task<void> handleCallEvent(CallEvent event);
  QCoro::Task<void> startRingtone(QString path, bool loop, bool onRingtoneDevice);
  QCoro::Task<void> stopRingtoneGated();
  QCoro::Task<void> startRingtoneGated(QString path, bool loop, bool onRingtoneDevice);
  QCoro::Task<void> playEffectGated(QString path, QString errorPrefix);
  QCoro::Task<void> playOnce(QPointer<SoundPlayer> player, QString file, double volume, QString errorPrefix);
  QCoro::Task<void> runDtmfChain(QString path);
  SoundPlayer* createDtmfPlayer(const QString& path, QString* error);
  void applyRingtoneDevice();
  void endPreview();

  QPointer<AudioSettingsService> audioSettings_;
  QPointer<NotificationSettingsService> notificationSettings_;
  RemoteIdentityFn remoteIdentity_;
  QPointer<SoundPlayer> ringtone_;
  QPointer<SoundPlayer> effects_;
  QPointer<SoundPlayer> chat_;
  QPointer<SoundPlayer> meeting_;
  QHash<QString, SoundPlayer*> dtmfPlayers_;
  QHash<QString, int> dtmfPending_;
  QHash<QString, bool> dtmfBusy_;
  AudioGate ringtoneGate_{this};
  AudioGate beepGate_{this};
  bool isRingtonePlaying_ = false;
  std::optional<QString> currentRingtonePath_;
  bool previewActive_ = false;
  qint64 lastBeepAt_ = 0;
  AudioPlayerVoicemailPlayback* voicemail_ = nullptr;
  bool disposed_ = false;
};

}  // namespace tesmo
