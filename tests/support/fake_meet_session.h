#pragma once
// A meeting room session held in memory, for the room's tests that need no media server: the
// participants and connection state the test sets, and (unless made without) local media whose
// microphone, camera, screen share, voice processing and devices switch at once or fail as the
// test says. Like the media session, it says nothing more once closed.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <QUrl>

#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/meet_waker.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/session/meet_session_media.h"
#include "tesmo_meet/src/session/meet_video_feed.h"

namespace testenv {

class FakeMeetSession : public tesmo::meet::MeetRoomSession, public tesmo::meet::MeetSessionMedia {
 public:
  using MeetConnectionState = tesmo::meet::MeetConnectionState;
  using MeetDisconnectReason = tesmo::meet::MeetDisconnectReason;
  using MeetStepError = tesmo::meet::MeetStepError;

  // localMedia false: a session without local media (media() is null).
  explicit FakeMeetSession(bool localMedia = true)
      : localMedia_(localMedia), data_(new tesmo::meet::MeetRoomDataStream(this)) {}

  // ----- the session -----
  QCoro::Task<tesmo::meet::MeetResult<tesmo::meet::MeetDone>> connectRoom(
      tesmo::meet::MeetRoomConnectOptions options) override {
    connectOptions = options;
    if (holdConnect) {
      state_ = MeetConnectionState::connecting;
      notify();
      co_await release.wait();
    }
    if (connectFailure) {
      failure_ = connectFailure;
      state_ = MeetConnectionState::failed;
      notify();
      co_return tesmo::meet::MeetResult<tesmo::meet::MeetDone>(*connectFailure);
    }
    state_ = MeetConnectionState::connected;
    microphone_ = options.microphone;
    camera_ = options.camera;
    notify();
    co_return tesmo::meet::MeetDone{};
  }
  QCoro::Task<void> disconnectRoom() override {
    if (closes == 0 && state_ != MeetConnectionState::disconnected) drop(MeetDisconnectReason::left);
    co_return;
  }
  QCoro::Task<void> close() override {
    ++closes;
    co_return;
  }
  QList<tesmo::meet::MeetRoomParticipant> participants() const override { return people; }
  MeetConnectionState connectionState() const override { return state_; }
  std::optional<MeetDisconnectReason> disconnectReason() const override { return reason_; }
  std::optional<tesmo::meet::MeetFailure> failure() const override { return failure_; }
  tesmo::meet::MeetRoomDataStream* roomData() const override { return data_; }
  tesmo::meet::MeetSessionMedia* media() override { return localMedia_ ? this : nullptr; }

  // The participants now (the local one first, as the media session lists them).
  void set(QList<tesmo::meet::MeetRoomParticipant> next) {
    people = std::move(next);
    notify();
  }
  // A remote participant's track: its media comes, it is muted or unmuted, its media stops; each
  // event comes before the `changed` that shows it, as the media session sends them.
  void subscribeTrack(const tesmo::meet::MeetRemoteTrack& track) {
    if (closes == 0) Q_EMIT trackSubscribed(track);
    notify();
  }
  void muteTrack(const tesmo::meet::MeetRemoteTrack& track, bool muted) {
    if (closes == 0) Q_EMIT trackMuted(track, muted);
    notify();
  }
  void unsubscribeTrack(const tesmo::meet::MeetRemoteTrack& track) {
    if (closes == 0) Q_EMIT trackUnsubscribed(track);
    notify();
  }
  // The room ends for this participant (the server removed them, the network went, ...).
  void drop(MeetDisconnectReason reason) {
    state_ = MeetConnectionState::disconnected;
    reason_ = reason;
    notify();
  }

  // ----- local media -----
  bool microphoneEnabled() const override { return microphone_; }
  bool cameraEnabled() const override { return camera_; }
  bool microphoneChosen() const override { return microphone_; }
  bool cameraChosen() const override { return camera_; }
  bool canPublishMicrophone() const override { return mayPublishMicrophone; }
  bool canPublishCamera() const override { return mayPublishCamera; }
  QCoro::Task<MeetStepError> setMicrophoneEnabled(bool enabled) override {
    switches << (enabled ? QStringLiteral("microphone on") : QStringLiteral("microphone off"));
    co_return apply(microphone_, enabled, microphoneError);
  }
  QCoro::Task<MeetStepError> setCameraEnabled(bool enabled) override {
    switches << (enabled ? QStringLiteral("camera on") : QStringLiteral("camera off"));
    co_return apply(camera_, enabled, cameraError);
  }
  bool screenShareEnabled() const override { return screen_; }
  QCoro::Task<MeetStepError> setScreenShareEnabled(
      bool enabled, std::optional<tesmo::meet::MeetScreenShareSelection> selection = {}) override {
    switches << (enabled ? QStringLiteral("screen on") : QStringLiteral("screen off"));
    if (enabled) sharedSelection = selection;
    co_return apply(screen_, enabled, screenError);
  }
  tesmo::meet::MeetCameraFacing cameraFacing() const override { return facing; }

  tesmo::meet::MeetAudioProcessingOptions audioProcessing() const override { return processing_; }
  tesmo::meet::MeetAppliedAudioProcessing appliedAudioProcessing() const override { return {}; }
  bool audioProcessingBusy() const override { return false; }
  QCoro::Task<MeetStepError> setAudioProcessing(tesmo::meet::MeetAudioProcessingOptions options) override {
    if (audioProcessingError) co_return MeetStepError(*audioProcessingError);
    processing_ = options;
    notify();
    co_return std::nullopt;
  }

  tesmo::meet::MeetDeviceState devices() const override { return devices_; }
  bool deviceBusy() const override { return false; }
  QCoro::Task<void> refreshDevices() override {
    ++deviceRefreshes;
    co_return;
  }
  // Takes a listed device unless the test makes it refuse picks; a refused pick changes nothing.
  QCoro::Task<void> selectDevice(tesmo::meet::MeetDeviceKind kind, QString id) override {
    picks << id;
    const QList<tesmo::meet::MeetMediaDevice>& listed = devices_.devicesOf(kind);
    const bool known = std::any_of(listed.begin(), listed.end(), [&id](const auto& d) { return d.id == id; });
    if (refuseDevicePicks || !known) co_return;
    switch (kind) {
      case tesmo::meet::MeetDeviceKind::microphone:
        devices_.selectedMicrophoneId = id;
        break;
      case tesmo::meet::MeetDeviceKind::speaker:
        devices_.selectedSpeakerId = id;
        break;
      case tesmo::meet::MeetDeviceKind::camera:
        devices_.selectedCameraId = id;
        break;
    }
    notify();
  }
  void setDevices(tesmo::meet::MeetDeviceState devices) {
    devices_ = std::move(devices);
    notify();
  }

  tesmo::meet::MeetBackgroundEffects* backgroundEffects() const override { return nullptr; }

  // Every video asked for has a feed (one per participant and source) that the test may push
  // frames into or end.
  tesmo::meet::MeetVideoFeed* videoFeed(const tesmo::meet::MeetRoomParticipant& participant,
                                        tesmo::meet::MeetVideoSource source = tesmo::meet::MeetVideoSource::camera) override {
    videosBuilt << participant.identity + (source == tesmo::meet::MeetVideoSource::camera ? QStringLiteral("/camera")
                                                                                          : QStringLiteral("/screen"));
    QPointer<tesmo::meet::MeetVideoFeed>& feed = feeds[videoKey(participant.sid, source)];
    if (!feed) feed = new tesmo::meet::MeetVideoFeed(this);
    return feed;
  }
  void setRemoteVideoSettings(const QString& participantSid, tesmo::meet::MeetVideoSource source,
                              tesmo::meet::MeetRemoteVideoSettings settings) override {
    videoSettings.insert(videoKey(participantSid, source), settings);
  }
  QString remoteVideoCodec(const QString& participantSid, tesmo::meet::MeetVideoSource source) const override {
    return codecs.value(videoKey(participantSid, source));
  }
  QStringList remoteVideoUndecodable(const QString& participantSid, tesmo::meet::MeetVideoSource source) const override {
    return undecodable.value(videoKey(participantSid, source));
  }
  static QString videoKey(const QString& participantSid, tesmo::meet::MeetVideoSource source) {
    return participantSid + (source == tesmo::meet::MeetVideoSource::camera ? QStringLiteral("/camera")
                                                                            : QStringLiteral("/screen"));
  }

  // ----- what the test sets -----
  QList<tesmo::meet::MeetRoomParticipant> people;
  // The connect waits for release.wake(); it then fails with connectFailure when set.
  bool holdConnect = false;
  tesmo::meet::MeetWaker release;
  std::optional<tesmo::meet::MeetFailure> connectFailure;
  // The server's permissions (a connected session that may not publish a source has it locked).
  bool mayPublishMicrophone = true;
  bool mayPublishCamera = true;
  // Switching that source on fails with this error (switching off always works).
  MeetStepError microphoneError;
  MeetStepError cameraError;
  MeetStepError screenError;
  MeetStepError audioProcessingError;
  bool refuseDevicePicks = false;
  tesmo::meet::MeetCameraFacing facing = tesmo::meet::MeetCameraFacing::unknown;
  QHash<QString, QString> codecs;            // by videoKey
  QHash<QString, QStringList> undecodable;   // by videoKey

  // ----- what the test reads -----
  std::optional<tesmo::meet::MeetRoomConnectOptions> connectOptions;
  int closes = 0;
  QStringList switches;  // "microphone on", "camera off", ... in call order
  QStringList picks;     // device ids asked for
  int deviceRefreshes = 0;
  std::optional<tesmo::meet::MeetScreenShareSelection> sharedSelection;
  QStringList videosBuilt;
  QHash<QString, QPointer<tesmo::meet::MeetVideoFeed>> feeds;  // by videoKey
  QHash<QString, tesmo::meet::MeetRemoteVideoSettings> videoSettings;  // by videoKey

 private:
  void notify() {
    if (closes == 0) Q_EMIT changed();
  }
  MeetStepError apply(bool& source, bool enabled, const MeetStepError& error) {
    if (enabled && error) return error;
    source = enabled;
    notify();
    return std::nullopt;
  }

  bool localMedia_ = true;
  tesmo::meet::MeetRoomDataStream* data_;
  MeetConnectionState state_ = MeetConnectionState::idle;
  std::optional<MeetDisconnectReason> reason_;
  std::optional<tesmo::meet::MeetFailure> failure_;
  bool microphone_ = false;
  bool camera_ = false;
  bool screen_ = false;
  tesmo::meet::MeetAudioProcessingOptions processing_;
  tesmo::meet::MeetDeviceState devices_;
};

// Hands the room one fake session (made by the room; the test keeps a guarded pointer to it).
class FakeMeetSessionFactory : public tesmo::meet::MeetRoomSessionFactory {
 public:
  explicit FakeMeetSessionFactory(std::function<void(FakeMeetSession&)> prepare = {}, bool localMedia = true)
      : prepare_(std::move(prepare)), localMedia_(localMedia) {}
  std::unique_ptr<tesmo::meet::MeetRoomSession> create() override {
    auto session = std::make_unique<FakeMeetSession>(localMedia_);
    if (prepare_) prepare_(*session);
    made = session.get();
    ++creates;
    return session;
  }
  QPointer<FakeMeetSession> made;
  int creates = 0;

 private:
  std::function<void(FakeMeetSession&)> prepare_;
  bool localMedia_ = true;
};

// A room's parameters with a control plane nobody answers (meet.invalid), on the given clock; no
// session factory yet.
inline tesmo::meet::MeetRoomParams offlineRoomParams(socketio::Scheduler& clock) {
  using namespace tesmo::meet;
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://meet.invalid/meet/api/v1")));
  auto client = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
  MeetRoomParams params(MeetApiService::forClient(client));
  params.client = client;
  params.meetingId = QStringLiteral("abc-defg-hij");
  params.scheduler = &clock;
  return params;
}

}  // namespace testenv
