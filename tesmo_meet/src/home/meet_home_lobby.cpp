#include "tesmo_meet/src/home/meet_home_lobby.h"

#include <QTimer>
#include <exception>

#include "platform/log.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

const platform::Logger log(QStringLiteral("Tesmo Meet"));

QString errorOf(const std::exception_ptr& error) { return meetHomeErrorText(error); }

}  // namespace

MeetHomeLobby::MeetHomeLobby(MeetHomeState* home, MeetHomeLobbyConfig config, QObject* parent)
    : QObject(parent), home_(home), config_(std::move(config)) {
  if (!config_.preferences) config_.preferences = createMeetPreferencesStore();
  if (home_) {
    roomOpen_ = home_->roomOpen();
    connect(home_, &MeetHomeState::changed, this, &MeetHomeLobby::homeChanged);
  }
}

MeetHomeLobby::~MeetHomeLobby() { dispose(); }

void MeetHomeLobby::start() {
  if (started_ || disposed_) return;
  started_ = true;
  meetDetach(loadPreferences(), this);
}

void MeetHomeLobby::dispose() {
  if (disposed_) return;
  releaseMedia();
  disposed_ = true;
}

QCoro::Task<std::optional<MeetJoinPreferences>> MeetHomeLobby::readPreferences() {
  try {
    co_return co_await config_.preferences->load();
  } catch (...) {
    log(QStringLiteral("Tesmo Meet: could not load join preferences (%1)").arg(errorOf(std::current_exception())));
  }
  co_return std::nullopt;
}

void MeetHomeLobby::takeOver(const MeetJoinPreferences& saved) {
  noiseSuppression_ = saved.noiseSuppression;
  mirrorSelfView_ = saved.mirrorSelfView;
  microphoneId_ = saved.microphoneId;
  speakerId_ = saved.speakerId;
  cameraId_ = saved.cameraId;
  backgroundEffectId_ = saved.backgroundEffectId;
}

QCoro::Task<void> MeetHomeLobby::loadPreferences() {
  QPointer<MeetHomeLobby> self(this);
  const std::optional<MeetJoinPreferences> loaded = co_await readPreferences();
  if (!self || !shown()) co_return;
  if (loaded) {
    if (home_) {
      home_->setMicrophoneOn(loaded->mic);
      home_->setCameraOn(loaded->cam);
    }
    takeOver(*loaded);
  }
  preferencesLoaded_ = true;
  Q_EMIT changed();
  startMedia();
}

MeetJoinPreferences MeetHomeLobby::currentPreferences() const {
  MeetJoinPreferences p;
  p.mic = home_ ? home_->microphoneOn() : true;
  p.cam = home_ ? home_->cameraOn() : false;
  p.noiseSuppression = noiseSuppression_;
  p.mirrorSelfView = mirrorSelfView_;
  p.microphoneId = microphoneId_;
  p.speakerId = speakerId_;
  p.cameraId = cameraId_;
  p.backgroundEffectId = backgroundEffectId_;
  return p;
}

void MeetHomeLobby::savePreferences() {
  // On a later turn, with the values of that moment; several changes in one turn save once.
  if (saveQueued_) return;
  saveQueued_ = true;
  QPointer<MeetHomeLobby> self(this);
  QTimer::singleShot(0, this, [this] {
    saveQueued_ = false;
    auto store = config_.preferences;
    auto save = [](std::shared_ptr<MeetPreferencesStore> store, MeetJoinPreferences p) -> QCoro::Task<void> {
      try {
        co_await store->save(std::move(p));
      } catch (...) {
        log(QStringLiteral("Tesmo Meet: could not save join preferences (%1)").arg(errorOf(std::current_exception())));
      }
    };
    meetDetach(save(store, currentPreferences()), this);
  });
}

void MeetHomeLobby::startMedia() {
  if (media_ || roomOpen_ || disposed_ || !preferencesLoaded_ || !config_.createMedia) return;
  media_ = config_.createMedia(currentPreferences());
  if (!media_) return;
  backgroundRestored_ = false;
  connect(media_.get(), &MeetLobbyMedia::changed, this, &MeetHomeLobby::onMediaChanged);
  onMediaChanged();
  const bool cam = home_ && home_->cameraOn();
  const bool mic = !home_ || home_->microphoneOn();
  meetDetach(media_->start(cam, mic), this);
  Q_EMIT changed();
}

void MeetHomeLobby::releaseMedia() {
  std::unique_ptr<MeetLobbyMedia> media = std::move(media_);
  media_.reset();
  if (!media) return;
  media->disconnect(this);
  backgroundRestored_ = false;
  media->dispose();
  // Steps still running on it finish on their own; the object goes once they had their turn.
  media.release()->deleteLater();
  if (shown()) {
    mediaState_ = MeetLobbyMediaState{};
    Q_EMIT changed();
  }
}

void MeetHomeLobby::homeChanged() {
  if (!home_ || disposed_) return;
  const bool open = home_->roomOpen();
  if (open == roomOpen_) return;
  roomOpen_ = open;
  // The room or waiting room takes the devices; the home's preview comes back after it, with
  // the camera off: the user who left a meeting is not on camera again until they turn it on
  // (the remembered choice for the next start of the program stays as it is).
  if (open) {
    releaseMedia();
  } else {
    home_->setCameraOn(false);
    meetDetach(reloadAfterRoom(), this);
  }
}

QCoro::Task<void> MeetHomeLobby::reloadAfterRoom() {
  // The room saved what the user changed there (devices, mirror, noise suppression, the
  // background effect) into the same store: the home takes it over before its preview and its
  // next save, which would otherwise put its older values back. The microphone and camera
  // switches stay the home's.
  QPointer<MeetHomeLobby> self(this);
  const std::optional<MeetJoinPreferences> loaded = co_await readPreferences();
  if (!self || disposed_ || roomOpen_) co_return;
  if (loaded) {
    takeOver(*loaded);
    Q_EMIT changed();
  }
  startMedia();
}

void MeetHomeLobby::onMediaChanged() {
  if (!media_ || !shown()) return;
  const MeetLobbyMediaState& state = media_->state();
  if (state.devices.selectedMicrophoneId) microphoneId_ = state.devices.selectedMicrophoneId;
  if (state.devices.selectedSpeakerId) speakerId_ = state.devices.selectedSpeakerId;
  if (state.devices.selectedCameraId) cameraId_ = state.devices.selectedCameraId;
  mediaState_ = state;
  Q_EMIT changed();
  restoreRememberedBackground();
  // Not while an effect is being applied: until it took, the preview still reports the one before.
  if (backgroundRestored_ && media_ && !media_->state().backgroundEffectBusy &&
      media_->state().backgroundEffect.id != backgroundEffectId_.value_or(QStringLiteral("none"))) {
    const QString id = media_->state().backgroundEffect.id;
    backgroundEffectId_ = id == QLatin1String("none") ? std::nullopt : std::optional<QString>(id);
    savePreferences();
  }
}

void MeetHomeLobby::restoreRememberedBackground() {
  if (!media_ || backgroundRestored_) return;
  const MeetLobbyMediaState& state = media_->state();
  if (state.camera.status != MeetTrackStatus::live ||
      state.backgroundEffects.state == MeetBackgroundCapabilityState::checking)
    return;
  backgroundRestored_ = true;
  if (state.backgroundEffects.state != MeetBackgroundCapabilityState::available ||
      state.backgroundEffect.kind != MeetBackgroundEffectKind::none)
    return;
  const MeetBackgroundEffect remembered = meetBackgroundEffectById(backgroundEffectId_, customBackground_);
  if (remembered.kind != MeetBackgroundEffectKind::none)
    meetDetach(media_->setBackgroundEffect(remembered), this);
}

MeetBackgroundEffect MeetHomeLobby::joinBackgroundEffect() const {
  if (media_ && media_->state().backgroundEffect.kind != MeetBackgroundEffectKind::none) return media_->state().backgroundEffect;
  return meetBackgroundEffectById(backgroundEffectId_, customBackground_);
}

QCoro::Task<void> MeetHomeLobby::setCamera(bool on) {
  QPointer<MeetHomeLobby> self(this);
  if (home_) home_->setCameraOn(on);
  Q_EMIT changed();
  savePreferences();
  if (media_) co_await media_->setCameraEnabled(on);
  Q_UNUSED(self);
}

QCoro::Task<void> MeetHomeLobby::setMicrophone(bool on) {
  if (home_) home_->setMicrophoneOn(on);
  Q_EMIT changed();
  savePreferences();
  if (media_) co_await media_->setMicrophoneEnabled(on);
}

QCoro::Task<void> MeetHomeLobby::selectDevice(MeetDevicePick pick) {
  QPointer<MeetHomeLobby> self(this);
  if (media_) co_await media_->selectDevice(pick.kind, pick.deviceId);
  if (!self) co_return;
  // A speaker is only remembered; the preview tells the others through its state.
  if (pick.kind == MeetDeviceKind::speaker) speakerId_ = pick.deviceId;
  savePreferences();
}

void MeetHomeLobby::setMirrorSelfView(bool on) {
  if (mirrorSelfView_ == on) return;
  mirrorSelfView_ = on;
  Q_EMIT changed();
  savePreferences();
}

void MeetHomeLobby::setNoiseSuppression(bool on) {
  if (noiseSuppression_ == on) return;
  noiseSuppression_ = on;
  Q_EMIT changed();
  savePreferences();
}

QCoro::Task<void> MeetHomeLobby::retryCamera() {
  QPointer<MeetHomeLobby> self(this);
  if (media_) co_await media_->setCameraEnabled(false);
  // A camera the user has off stays off: only their own choice turns it on.
  if (!self || !media_ || !home_ || !home_->cameraOn()) co_return;
  co_await media_->setCameraEnabled(true);
}

QCoro::Task<void> MeetHomeLobby::retryMicrophone() {
  QPointer<MeetHomeLobby> self(this);
  if (media_) co_await media_->setMicrophoneEnabled(false);
  if (!self || !media_ || !home_ || !home_->microphoneOn()) co_return;
  co_await media_->setMicrophoneEnabled(true);
}

QCoro::Task<void> MeetHomeLobby::loadCustomBackground() {
  QPointer<MeetHomeLobby> self(this);
  if (customBackgroundLoaded_) co_return;
  std::optional<MeetCustomBackground> loaded;
  if (config_.backgroundStore) {
    try {
      loaded = co_await config_.backgroundStore->load();
    } catch (...) {
      log(QStringLiteral("Tesmo Meet: could not load custom background (%1)").arg(errorOf(std::current_exception())));
    }
  }
  if (!self) co_return;
  customBackground_ = loaded;
  customBackgroundLoaded_ = true;
}

void MeetHomeLobby::setCustomBackground(std::optional<MeetCustomBackground> background) {
  customBackground_ = std::move(background);
  Q_EMIT changed();
}

}  // namespace tesmo::meet
