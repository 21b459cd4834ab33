#pragma once
// The pre-join preview outside any room: the microphone (voice processing, level meter and
// silence hint) and the camera (its picture in a view) captured from the chosen devices, the
// device lists, the background effect, and why a device could not start. One immutable state
// that the lobby views read; `changed` after every change.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tesmo_meet/src/media/meet_capture_devices.h"
#include "tesmo_meet/src/media/meet_local_media.h"
#include "tesmo_meet/src/media/meet_lobby_rules.h"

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

// A widget that shows the frames it is given, scaled to cover its box (cropping what does not
// fit) or, with fitInside, to fit inside it whole.
class MeetVideoView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  void setFitInside(bool inside);
  // Flipped left to right (the own camera, as a mirror).
  void setMirrored(bool mirrored) {
    if (mirrored == mirrored_) return;
    mirrored_ = mirrored;
    update();
  }
  bool mirrored() const { return mirrored_; }
  void setFrame(const QImage& frame);
  QImage frame() const { return frame_; }
  int frames() const { return frames_; }
  // A text shown in place of a picture that cannot come (a video nothing here decodes), as
  // plain text; empty: none.
  void setPlaceholder(const QString& text);
  QString placeholder() const { return placeholder_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage frame_;
  int frames_ = 0;
  QString placeholder_;
  bool fitInside_ = false;
  bool mirrored_ = false;
};

class MeetLiveKitLobbyMedia : public QObject {
  Q_OBJECT
 public:
  explicit MeetLiveKitLobbyMedia(MeetLobbyMediaOptions options = {}, QObject* parent = nullptr);
  ~MeetLiveKitLobbyMedia() override;

  const MeetLobbyMediaState& state() const { return state_; }
  MeetBackgroundEffect backgroundEffect() const { return state_.backgroundEffect; }
  bool backgroundEffectBusy() const { return state_.backgroundEffectBusy; }
  std::optional<QString> backgroundEffectError() const { return state_.backgroundEffectError; }
  // What the microphone capture applies (unknown without a microphone).
  MeetAppliedAudioProcessing appliedAudioProcessing() const;

  // Serialised steps (one at a time, in call order).
  QCoro::Task<MeetStepError> start(bool camera, bool microphone);
  QCoro::Task<MeetStepError> refreshDevices();
  QCoro::Task<MeetStepError> selectDevice(MeetDeviceKind kind, QString id);
  QCoro::Task<MeetStepError> setMicrophoneEnabled(bool on);
  QCoro::Task<MeetStepError> setCameraEnabled(bool on);
  QCoro::Task<MeetStepError> setBackgroundEffect(MeetBackgroundEffect effect);

  // The camera picture (an empty view until the camera is live); the caller owns it.
  QWidget* buildPreview(QWidget* parent = nullptr);
  void dispose();

  struct Capture;

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<MeetStepError> step(std::function<QCoro::Task<MeetStepError>()> body);
  void publish(MeetLobbyMediaState next);
  void listDevices();
  std::optional<QString> liveIdFor(MeetDeviceKind kind) const;
  // Starts the capture of kind from the chosen device (or the default source) through chain,
  // showing the track as starting meanwhile: the running capture, or none (the failure shown).
  QCoro::Task<std::shared_ptr<Capture>> startCapture(MeetDeviceKind kind, QString chain);
  QCoro::Task<void> startCamera();
  QCoro::Task<void> startMicrophone();
  void stopCamera();
  void stopMicrophone();
  void onLevels(const QList<QVariant>& bands);
  void onFrame(const QImage& frame);
  qint64 nowUs() const;

  MeetLobbyMediaOptions options_;
  std::shared_ptr<MeetDeviceCatalog> catalog_;
  MeetLobbyMediaState state_;
  MeetSerialChain* chain_;
  std::shared_ptr<Capture> camera_;
  std::shared_ptr<Capture> microphone_;
  std::shared_ptr<MeetBackgroundTrackProcessor> processor_;
  MeetLevelGate gate_;
  bool subscribed_ = false;
  bool disposed_ = false;
  std::optional<QString> chosenMicrophone_;
  std::optional<QString> chosenSpeaker_;
  std::optional<QString> chosenCamera_;
  QList<QPointer<MeetVideoView>> views_;
};

}  // namespace tesmo::meet
