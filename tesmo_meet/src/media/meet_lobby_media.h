#pragma once
// The pre-join preview outside any room: the microphone (voice processing, level meter and
// silence hint) and the camera (its picture in a view) captured from the chosen devices, the
// device lists, the background effect, and why a device could not start. One immutable state
// that the lobby views read; `changed` after every change. The lobby, the waiting room and the
// room's settings hold it through this interface; whoever builds them makes it.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tesmo_meet/src/media/meet_capture_devices.h"
#include "tesmo_meet/src/media/meet_local_media.h"
#include "tesmo_meet/src/media/meet_lobby_rules.h"

class QWidget;

namespace tesmo::meet {

struct MeetLobbyMediaState {
  MeetTrackState camera;
  MeetTrackState microphone;
  MeetDeviceState devices;
  double microphoneLevel = 0;
  bool microphoneSilent = false;
  MeetBackgroundEffect backgroundEffect;
  MeetBackgroundCapability backgroundEffects;
  bool backgroundEffectBusy = false;
  std::optional<QString> backgroundEffectError;
  bool busy = false;
  bool operator==(const MeetLobbyMediaState&) const = default;
};

struct MeetLobbyMediaOptions {
  MeetAudioProcessingOptions audioProcessing;
  std::optional<QString> preferredCameraId;
  std::optional<QString> preferredMicrophoneId;
  std::optional<QString> preferredSpeakerId;
  std::shared_ptr<MeetDeviceCatalog> devices;  // none: the GStreamer device monitor
  std::function<qint64()> clockUs;             // none: the monotonic clock
};

class MeetLobbyMedia : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MeetLobbyMedia() override = default;

  virtual const MeetLobbyMediaState& state() const = 0;
  MeetBackgroundEffect backgroundEffect() const { return state().backgroundEffect; }
  bool backgroundEffectBusy() const { return state().backgroundEffectBusy; }
  std::optional<QString> backgroundEffectError() const { return state().backgroundEffectError; }
  // What the microphone capture applies (unknown without a microphone).
  virtual MeetAppliedAudioProcessing appliedAudioProcessing() const = 0;

  // Serialised steps (one at a time, in call order).
  virtual QCoro::Task<MeetStepError> start(bool camera, bool microphone) = 0;
  virtual QCoro::Task<MeetStepError> refreshDevices() = 0;
  virtual QCoro::Task<MeetStepError> selectDevice(MeetDeviceKind kind, QString id) = 0;
  virtual QCoro::Task<MeetStepError> setMicrophoneEnabled(bool on) = 0;
  virtual QCoro::Task<MeetStepError> setCameraEnabled(bool on) = 0;
  virtual QCoro::Task<MeetStepError> setBackgroundEffect(MeetBackgroundEffect effect) = 0;

  // The camera picture (an empty view until the camera is live); the caller owns it.
  virtual QWidget* buildPreview(QWidget* parent = nullptr) = 0;
  virtual void dispose() = 0;

 Q_SIGNALS:
  void changed();
};

// Makes the preview media with the given options (the host program's capture; tests may give
// their own).
using MeetLobbyMediaFactory = std::function<std::unique_ptr<MeetLobbyMedia>(const MeetLobbyMediaOptions& options)>;

}  // namespace tesmo::meet
