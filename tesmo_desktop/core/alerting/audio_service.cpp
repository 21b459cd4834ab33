/*
 * Turns call events and direct requests into sound on a small set of players: one each for
 * ringtone, effects, chat and meetings, plus one per keypad tone file. Most requests are posted to
 * the event loop first, then run as coroutines that wait for the player. Ringing, dial tone and
 * preview share the ringtone player and take turns through ringtoneGate_; beep and transfer tone
 * do the same on the effects player through beepGate_. Chat and meeting sounds take no gate, so a
 * new one replaces the last. Coroutines that touch the service after a wait first check a QPointer
 * to it, because it may be gone by then.
 */
#include "tesmo_desktop/core/alerting/audio_service.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "platform/gstreamer_start.h"
#include "platform/log.h"
#include "tesmo_desktop/core/alerting/audio_player_voicemail_playback.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"

namespace tesmo {

namespace {
const platform::Logger log{QStringLiteral("AudioService")};
const QStringList kPreloadKeys{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                               QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                               QStringLiteral("9"), QStringLiteral("*"), QStringLiteral("0"), QStringLiteral("#")};
}  // namespace

// Takes a free gate on the spot, without suspending the caller. Returning false sends the caller
// to await_suspend, which puts it in line.
bool AudioGate::Acquire::await_ready() noexcept {
  if (gate_->held_) return false;
  gate_->held_ = true;
  granted_ = true;
  return true;
}

// The queue stores a pointer to this awaiter. It lives in the suspended coroutine's frame, so it
// stays valid until that coroutine is resumed.
void AudioGate::Acquire::await_suspend(std::coroutine_handle<> handle) {
  handle_ = handle;
  gate_->waiters_.push_back(this);
}

void AudioGate::release() {
  if (waiters_.empty()) {
    held_ = false;
    return;
  }
  // The gate stays held: it passes straight to the next waiter.
  Acquire* next = waiters_.front();
  // held_ stays true through the hand-over. If A releases while B and C wait, B gets the gate and
  // a newcomer D still lines up behind C, even before B has actually resumed.
  waiters_.pop_front();
  next->granted_ = true;
  resumeLater(next);
}

void AudioGate::resumeLater(Acquire* waiter) {
  handedOver_.push_back(waiter);
  // Posted to the gate: dropped if the gate goes first, which then resumes it itself.
  QMetaObject::invokeMethod(
      this,
      [this, waiter] {
        const auto it = std::find(handedOver_.begin(), handedOver_.end(), waiter);
        if (it == handedOver_.end()) return;
        // Removed before resuming: the resumed coroutine may release the gate at once, which
        // changes handedOver_, and its awaiter is gone once it runs on.
        handedOver_.erase(it);
        waiter->handle_.resume();
      },
      Qt::QueuedConnection);
}

AudioGate::~AudioGate() {
  // Whoever still waits learns that the gate is gone once its owner has finished going away
  // (the owner's guards are cleared by then).
  std::deque<Acquire*> pending = std::move(handedOver_);
  // Those already handed the gate come first, then the line, so the order of waiting is kept. All
  // of them get granted_ = false, since there is no gate left to hold.
  pending.insert(pending.end(), waiters_.begin(), waiters_.end());
  waiters_.clear();
  if (QObject* owner = parent()) {
    // A gate of an owner resumes them as the owner's last signal goes out: nothing is left to
    // post to when the owner goes at the end of the program.
    std::vector<std::coroutine_handle<>> handles;
    for (Acquire* waiter : pending) {
      waiter->granted_ = false;
      handles.push_back(waiter->handle_);
    }
    // Only the handles are copied into the lambda, because the gate and its queues no longer exist
    // when the owner's signal goes out.
    if (!handles.empty()) {
      QObject::connect(owner, &QObject::destroyed, [handles] {
        for (const auto& handle : handles) handle.resume();
      });
    }
    return;
  }
  QObject* app = QCoreApplication::instance();
  for (Acquire* waiter : pending) {
    waiter->granted_ = false;
    if (!app) continue;  // no event loop left to resume on
    const std::coroutine_handle<> handle = waiter->handle_;
    QMetaObject::invokeMethod(app, [handle] { handle.resume(); }, Qt::QueuedConnection);
  }
}

AudioService::AudioService(CallEventSource* calls, AudioSettingsService* audioSettings,
                           NotificationSettingsService* notificationSettings, QObject* parent)
    : QObject(parent), audioSettings_(audioSettings), notificationSettings_(notificationSettings) {
  ringtone_ = new SoundPlayer(QStringLiteral("ringtone"), this);
  effects_ = new SoundPlayer(QStringLiteral("effects"), this);
  chat_ = new SoundPlayer(QStringLiteral("chat"), this);
  meeting_ = new SoundPlayer(QStringLiteral("meeting"), this);
  ringtone_->setReleaseMode(ReleaseMode::loop);
  effects_->setReleaseMode(ReleaseMode::stop);
  chat_->setReleaseMode(ReleaseMode::stop);
  meeting_->setReleaseMode(ReleaseMode::stop);
  // The natural end of a preview. playRingtonePreview waits for previewFinished and clears
  // previewActive_ itself; the end of a dial tone passes here without a signal.
  connect(ringtone_, &SoundPlayer::completed, this, [this] {
    if (previewActive_) Q_EMIT previewFinished();
  });

  for (const QString& key : kPreloadKeys) {
    // Every key in kPreloadKeys has a tone, so the optional holds a value. Only the tones without
    // the "call_" prefix are loaded here; the in-call ones get their player at the first press.
    const QString path = *dtmfAssetFor(key, false);
    QString error;
    if (!createDtmfPlayer(path, &error)) log(QStringLiteral("could not preload ") + path + QStringLiteral(": ") + error);
  }
  if (calls) {
    connect(calls, &CallEventSource::callEvent, this, [this](const CallEvent& event) {
      // The event is copied into the lambda because it is handled after the signal has returned.
      // Posted events run in order and the gate serves its line in order, so a call's stop cannot
      // overtake its start.
      runOnMainThread([this, event] { handleCallEvent(event); });
    });
  }
}

AudioService::~AudioService() = default;

template <typename F>
void AudioService::runOnMainThread(F&& work) {
  // Runs after the caller has returned, ahead of idle work.
  QMetaObject::invokeMethod(this, std::forward<F>(work), Qt::QueuedConnection);
}

// "+" shares the tone of "0", being the same physical key, so both also share one player and one
// line of pending presses. Example: "#" in a call gives "sounds/dtmf/call_hash.wav".
std::optional<QString> AudioService::dtmfAssetFor(const QString& key, bool inCall) {
  QString tone;
  if (key == QLatin1String("*")) {
    tone = QStringLiteral("star");
  } else if (key == QLatin1String("#")) {
    tone = QStringLiteral("hash");
  } else if (key == QLatin1String("+")) {
    tone = QStringLiteral("0");
  } else if (key.size() == 1 && key.at(0) >= QLatin1Char('0') && key.at(0) <= QLatin1Char('9')) {
    tone = key;
  } else {
    return std::nullopt;
  }
  return QStringLiteral("sounds/dtmf/") + (inCall ? QStringLiteral("call_") : QString()) + tone + QStringLiteral(".wav");
}

// For "Alice" <sip:1001@host>, "sip:" is at 9, so start is 13 and the "@" is at 17; the four
// characters between them give 1001. Text without "<", "sip:" or a user part comes back unchanged.
QString AudioService::callerKeyOf(const QString& remoteIdentity) {
  if (!remoteIdentity.contains(QLatin1Char('<'))) return remoteIdentity;
  const int sip = remoteIdentity.indexOf(QLatin1String("sip:"));
  if (sip < 0) return remoteIdentity;
  const int start = sip + 4;
  const int at = remoteIdentity.indexOf(QLatin1Char('@'), start);
  // Covers both a missing "@" (-1) and an empty user part, where "@" directly follows "sip:".
  if (at <= start) return remoteIdentity;
  return remoteIdentity.mid(start, at - start);
}

// "packages/tesmo_meet/assets/sounds/x.wav" loses the package prefix, then the 7 characters of
// "assets/", and becomes sounds/x.wav below the assets folder. A key of another form gives an
// empty text.
QString AudioService::resolveMeetSound(const QString& assetKey) {
  QString key = assetKey;
  const QString package = QStringLiteral("packages/tesmo_meet/");
  if (key.startsWith(package)) key = key.mid(package.size());
  if (!key.startsWith(QLatin1String("assets/"))) return {};
  const QString assets = QDir::cleanPath(appAssetsDir());
  const QString file = QDir::cleanPath(assets + QLatin1Char('/') + key.mid(7));
  // cleanPath has folded any ".." by now, so a key such as "assets/../x.wav" no longer starts with
  // the folder and is refused. The added slash keeps a sibling folder whose name merely begins the
  // same from matching.
  return file.startsWith(assets + QLatin1Char('/')) ? file : QString();
}

// Returns the cached player for this asset path or builds one. The error text is set only when the
// file is missing, together with a null result.
SoundPlayer* AudioService::createDtmfPlayer(const QString& path, QString* error) {
  if (auto* existing = dtmfPlayers_.value(path)) return existing;
  const QString file = resolveSoundPath(path);
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    // Not kept, so a later press tries again.
    if (error) *error = QStringLiteral("sound file not found");
    return nullptr;
  }
  auto* player = new SoundPlayer(QStringLiteral("dtmf"), this);
  player->setReleaseMode(ReleaseMode::stop);
  player->setSourceFile(file);
  dtmfPlayers_.insert(path, player);
  return player;
}

void AudioService::playDtmf(const QString& key, bool inCall) {
  if (disposed_) return;
  const auto path = dtmfAssetFor(key, inCall);
  if (!path) return;
  // Presses of one key play one after another on that key's player; different keys play
  // side by side on their own players.
  dtmfPending_[*path] += 1;
  // A running chain picks up the raised count by itself. With three quick presses of "5", the
  // first starts the chain and the other two leave a count of 2 for it to work off.
  if (!dtmfBusy_.value(*path)) runDtmfChain(*path);
}

// The path is taken by value: it must live in the coroutine's frame, since the caller's copy is
// gone once the chain first suspends.
QCoro::Task<void> AudioService::runDtmfChain(QString path) {
  QPointer<AudioService> self(this);
  dtmfBusy_[path] = true;
  while (self && dtmfPending_.value(path) > 0) {
    dtmfPending_[path] -= 1;
    QString error;
    QPointer<SoundPlayer> player = createDtmfPlayer(path, &error);
    if (player) {
      player->stop();
      error = co_await player->play();
      if (!self) co_return;
    }
    if (!error.isEmpty()) log(QStringLiteral("DTMF tone ") + path + QStringLiteral(" failed: ") + error);
  }
  if (self) dtmfBusy_[path] = false;
}

void AudioService::playBeep() {
  if (disposed_) return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Gaps up to 99 ms are dropped and 100 ms passes. A dropped beep does not move lastBeepAt_, so
  // of beeps at 0, 60 and 120 ms the first and the last play.
  if (now - lastBeepAt_ <= kBeepThrottleMs - 1) return;  // dropped, not queued
  lastBeepAt_ = now;
  runOnMainThread([this] { playEffectGated(kBeep, QString()); });
}

void AudioService::playTransferTone() {
  if (disposed_) return;
  runOnMainThread([this] { playEffectGated(kTransferTone, QStringLiteral("transfer tone error: ")); });
}

// The gate keeps a second effect from changing the player's source while the first one's play() is
// still pending. A failure is logged only when a prefix is given.
QCoro::Task<void> AudioService::playEffectGated(QString path, QString errorPrefix) {
  QPointer<AudioService> self(this);
  co_await beepGate_.acquire();
  if (!self) co_return;
  // A player that is already gone skips the sound but still reaches release(), so those waiting
  // behind are not stuck.
  if (effects_) {
    effects_->stop();
    effects_->setSourceFile(resolveSoundPath(path));
    const QString error = co_await effects_->play();
    if (!self) co_return;
    if (!error.isEmpty() && !errorPrefix.isEmpty()) log(errorPrefix + error);
  }
  beepGate_.release();
}

void AudioService::playChatSound(const QString& path) {
  if (path.isEmpty() || disposed_) return;
  runOnMainThread([this, path] {
    // The volume is read when the posted work runs, so it is the current ringer volume, or full
    // volume when the settings service no longer exists.
    playOnce(chat_, resolveSoundPath(path), audioSettings_ ? audioSettings_->ringerVolume() : 1.0,
             QStringLiteral("chat sound error: "));
  });
}

void AudioService::playMeetSound(const QString& assetKey) {
  if (assetKey.isEmpty() || disposed_) return;
  runOnMainThread([this, assetKey] {
    playOnce(meeting_, resolveMeetSound(assetKey), audioSettings_ ? audioSettings_->ringerVolume() : 1.0,
             QStringLiteral("meet sound error: "));
  });
}

// After the wait only the coroutine's own copies and the file's logger are used, so no check for a
// destroyed service is needed here.
QCoro::Task<void> AudioService::playOnce(QPointer<SoundPlayer> player, QString file, double volume,
                                         QString errorPrefix) {
  if (!player) co_return;
  player->stop();
  player->setSourceFile(file);
  player->setVolume(volume);
  const QString error = co_await player->play();
  if (!error.isEmpty()) log(errorPrefix + error);
}

// A device that cannot be selected is only logged; the ring or preview goes on.
void AudioService::applyRingtoneDevice() {
  const std::optional<QString> device = audioSettings_ ? audioSettings_->ringtoneOutputId() : std::nullopt;
  if (!ringtone_->setOutputDevice(device)) {
    log(QStringLiteral("ringtone output device is not present, using the default output"));
  }
}

QCoro::Task<void> AudioService::handleCallEvent(CallEvent event) {
  QPointer<AudioService> self(this);
  if (disposed_) co_return;
  switch (event.status) {
    case CallStatus::incoming: {
      // The task is dropped on purpose of timing: QCoro tasks start at once and carry on
      // unattended, so ringing does not wait for voicemail to stop.
      stopVoicemail();
      const QString callerKey = callerKeyOf(remoteIdentity_ ? remoteIdentity_(event) : QString());
      // A silenced caller leaves the ringtone player and a running preview alone, but voicemail
      // has already been stopped and callEventHandled still goes out.
      if (notificationSettings_ && notificationSettings_->getMutePreference(callerKey) == MutePreference::silent) {
        log(QStringLiteral("Incoming call from ") + callerKey + QStringLiteral(" is muted (silent)"));
        break;
      }
      // Must come before the gate is requested: a running preview holds ringtoneGate_ until
      // previewFinished, so without this the call would ring only after the preview had played
      // out.
      endPreview();
      const QString path = audioSettings_ ? audioSettings_->ringtoneAsset() : AudioSettingsService::kDefaultRingtone;
      co_await startRingtoneGated(path, true, true);
      break;
    }
    case CallStatus::calling:
      stopVoicemail();
      endPreview();
      co_await startRingtoneGated(kDialTone, false, false);
      break;
    case CallStatus::connected:
    case CallStatus::ended:
    case CallStatus::failed:
      co_await stopRingtoneGated();
      break;
    default:
      break;
  }
  if (self) Q_EMIT callEventHandled(event.status);
}

QCoro::Task<void> AudioService::startRingtoneGated(QString path, bool loop, bool onRingtoneDevice) {
  QPointer<AudioService> self(this);
  co_await ringtoneGate_.acquire();
  if (!self) co_return;
  // A call that rings while GStreamer is still starting (a first launch) rings once it has
  // started; the gate keeps the call's later events behind this one.
  co_await platform::gstreamerReady();
  if (!self) co_return;
  // play() can return while the sound goes on, so the gate is free again during ringing and the
  // event that stops it can get through.
  co_await startRingtone(path, loop, onRingtoneDevice);
  if (self) ringtoneGate_.release();
}

QCoro::Task<void> AudioService::stopRingtoneGated() {
  QPointer<AudioService> self(this);
  co_await ringtoneGate_.acquire();
  if (!self) co_return;
  // With nothing ringing, as after a silenced call, the player is left untouched.
  if (isRingtonePlaying_) {
    ringtone_->stop();
    isRingtonePlaying_ = false;
    currentRingtonePath_.reset();
    log(QStringLiteral("Ringtone stopped"));
  }
  ringtoneGate_.release();
}

// The caller must hold ringtoneGate_. A second call with the same tone lets the running one
// continue, while a different tone replaces it.
QCoro::Task<void> AudioService::startRingtone(QString path, bool loop, bool onRingtoneDevice) {
  if (isRingtonePlaying_ && currentRingtonePath_ == path) co_return;  // not restarted
  QPointer<AudioService> self(this);
  log(QStringLiteral("Starting ringtone: ") + path);
  ringtone_->stop();
  isRingtonePlaying_ = false;
  ringtone_->setReleaseMode(loop ? ReleaseMode::loop : ReleaseMode::stop);
  if (onRingtoneDevice) {
    // The ringtone rings on the speaker the user chose for it.
    applyRingtoneDevice();
  } else {
    // Undoes the device left by an earlier ring or preview, as the player is shared.
    ringtone_->setOutputDevice(std::nullopt);
  }
  ringtone_->setSourceFile(resolveSoundPath(path));
  ringtone_->setVolume(audioSettings_ ? audioSettings_->ringerVolume() : 1.0);
  // Recorded before the wait, so that stopRingtonePreview sees a ringing call and leaves it alone
  // while play() is pending.
  currentRingtonePath_ = path;
  isRingtonePlaying_ = true;
  const QString error = co_await ringtone_->play();
  if (!self) co_return;
  if (!error.isEmpty()) {
    log(QStringLiteral("Ringtone error: ") + error);
    isRingtonePlaying_ = false;
  }
}

void AudioService::endPreview() {
  if (!previewActive_) return;
  // Cleared before stop(), so a completed signal arriving from it would not announce the end a
  // second time.
  previewActive_ = false;
  ringtone_->stop();
  Q_EMIT previewFinished();
}

// Holds ringtoneGate_ from start to end of the preview, so the sounds of calls wait until it
// finishes or endPreview cuts it short.
QCoro::Task<QString> AudioService::playRingtonePreview(QString path) {
  QPointer<AudioService> self(this);
  if (disposed_) co_return QStringLiteral("audio service disposed");
  co_await ringtoneGate_.acquire();
  if (!self || !ringtone_) co_return QStringLiteral("audio service disposed");
  co_await platform::gstreamerReady();
  if (!self || !ringtone_) co_return QStringLiteral("audio service disposed");
  previewActive_ = true;
  ringtone_->stop();
  // The preview takes over the player, so the record of a ringing tone is erased too; otherwise
  // startRingtone would take the same path as still playing and skip it.
  isRingtonePlaying_ = false;
  currentRingtonePath_.reset();
  ringtone_->setReleaseMode(ReleaseMode::stop);
  applyRingtoneDevice();
  ringtone_->setSourceFile(resolveSoundPath(path));
  ringtone_->setVolume(audioSettings_ ? audioSettings_->ringerVolume() : 1.0);
  const QString error = co_await ringtone_->play();
  if (!self) co_return error;
  // Waits only if an end is still to come. If endPreview ran during play(), previewFinished has
  // already gone out, and waiting for it now would keep the gate held.
  if (error.isEmpty() && previewActive_ && ringtone_->state() == SoundPlayer::State::playing) {
    co_await qCoro(this, &AudioService::previewFinished);
    if (!self) co_return error;
  }
  previewActive_ = false;
  ringtone_->setReleaseMode(ReleaseMode::loop);
  ringtoneGate_.release();
  co_return error;
}

QCoro::Task<void> AudioService::stopRingtonePreview() {
  if (!ringtone_) co_return;
  // An active preview is ended through the signal its coroutine waits for. Otherwise the player is
  // stopped only if no call is using it. The dial tone keeps its play-once mode; in other cases
  // looping is restored.
  if (previewActive_) {
    endPreview();
  } else if (!isRingtonePlaying_) {
    ringtone_->stop();
  }
  // A call's ringtone is never stopped from here.
  ringtone_->setReleaseMode(isRingtonePlaying_ && currentRingtonePath_ == kDialTone ? ReleaseMode::stop
                                                                                      : ReleaseMode::loop);
  co_return;
}

AudioPlayerVoicemailPlayback* AudioService::voicemail() {
  if (!voicemail_) voicemail_ = new AudioPlayerVoicemailPlayback(this);
  return voicemail_;
}

QCoro::Task<void> AudioService::stopVoicemail() {
  if (voicemail_) co_await voicemail_->stop();
}

void AudioService::dispose() {
  if (disposed_) return;
  // Set at once, so new requests are refused right away, while the players are torn down later,
  // after work that was posted earlier.
  disposed_ = true;
  runOnMainThread([this] {
    for (SoundPlayer* player : {ringtone_.data(), effects_.data(), chat_.data(), meeting_.data()}) {
      if (player) player->stop();
    }
    for (SoundPlayer* player : {ringtone_.data(), effects_.data(), chat_.data(), meeting_.data()}) {
      if (player) player->deleteLater();
    }
    if (voicemail_) {
      voicemail_->dispose();
      voicemail_->deleteLater();
      voicemail_ = nullptr;
    }
    for (SoundPlayer* player : std::as_const(dtmfPlayers_)) {
      player->stop();
      player->deleteLater();
    }
    // These are plain pointers, unlike the QPointers above, which clear themselves; keeping them
    // would leave dangling entries after deleteLater.
    dtmfPlayers_.clear();
  });
}

}  // namespace tesmo
