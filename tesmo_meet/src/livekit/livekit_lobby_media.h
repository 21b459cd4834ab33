#pragma once
// The pre-join preview on the platform's capture (GStreamer): the microphone (voice processing,
// level meter and silence hint) and the camera (its picture in a view) captured from the chosen
// devices, the device lists, the background effect, and why a device could not start.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tesmo_meet/src/media/meet_lobby_media.h"
#include "tesmo_meet/src/views/meet_video_view.h"

namespace tesmo::meet {

class MeetLiveKitLobbyMedia : public MeetLobbyMedia {
  Q_OBJECT
 public:
  explicit MeetLiveKitLobbyMedia(MeetLobbyMediaOptions options = {}, QObject* parent = nullptr);
  ~MeetLiveKitLobbyMedia() override;

  const MeetLobbyMediaState& state() const override { return state_; }
  // What the microphone capture applies (unknown without a microphone).
  MeetAppliedAudioProcessing appliedAudioProcessing() const override;

  // Serialised steps (one at a time, in call order).
  QCoro::Task<MeetStepError> start(bool camera, bool microphone) override;
  QCoro::Task<MeetStepError> refreshDevices() override;
  QCoro::Task<MeetStepError> selectDevice(MeetDeviceKind kind, QString id) override;
  QCoro::Task<MeetStepError> setMicrophoneEnabled(bool on) override;
  QCoro::Task<MeetStepError> setCameraEnabled(bool on) override;
  QCoro::Task<MeetStepError> setBackgroundEffect(MeetBackgroundEffect effect) override;

  // The camera picture (an empty view until the camera is live); the caller owns it.
  QWidget* buildPreview(QWidget* parent = nullptr) override;
  void dispose() override;

  struct Capture;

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
