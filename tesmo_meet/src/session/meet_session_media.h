#pragma once
// The local media of a room session as the meeting screens use it: the microphone, camera and
// screen-share switches, voice processing, the capture devices, the background effects, what
// the screen wants of remote videos, and the videos of the participants. A session without
// local media has none (MeetRoomSession::media() is null). Every change is announced by the
// session's `changed` signal.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tesmo_meet/src/media/meet_local_media.h"
#include "tesmo_meet/src/rules/meet_devices.h"
#include "tesmo_meet/src/session/meet_room_participant.h"

namespace tesmo::meet {

class MeetVideoFeed;

class MeetSessionMedia {
 public:
  virtual ~MeetSessionMedia() = default;

  // ----- microphone, camera and screen share -----
  // What is published now.
  virtual bool microphoneEnabled() const = 0;
  virtual bool cameraEnabled() const = 0;
  // The microphone and camera as the user has them: what is published, or, while a rejoin has
  // yet to publish them again, the choice that it will publish.
  virtual bool microphoneChosen() const = 0;
  virtual bool cameraChosen() const = 0;
  // Whether the room's permissions let this participant publish the source.
  virtual bool canPublishMicrophone() const = 0;
  virtual bool canPublishCamera() const = 0;
  virtual QCoro::Task<MeetStepError> setMicrophoneEnabled(bool enabled) = 0;
  virtual QCoro::Task<MeetStepError> setCameraEnabled(bool enabled) = 0;
  virtual bool screenShareEnabled() const = 0;
  virtual QCoro::Task<MeetStepError> setScreenShareEnabled(bool enabled,
                                                           std::optional<MeetScreenShareSelection> selection = {}) = 0;
  virtual MeetCameraFacing cameraFacing() const = 0;

  // ----- voice processing -----
  virtual MeetAudioProcessingOptions audioProcessing() const = 0;
  virtual MeetAppliedAudioProcessing appliedAudioProcessing() const = 0;
  virtual bool audioProcessingBusy() const = 0;
  virtual QCoro::Task<MeetStepError> setAudioProcessing(MeetAudioProcessingOptions options) = 0;

  // ----- devices -----
  virtual MeetDeviceState devices() const = 0;
  // A device switch runs (a new pick meanwhile is dropped).
  virtual bool deviceBusy() const = 0;
  virtual QCoro::Task<void> refreshDevices() = 0;
  // A refused pick (busy, unknown device) leaves the selection as it was.
  virtual QCoro::Task<void> selectDevice(MeetDeviceKind kind, QString id) = 0;

  // The camera's background effects (null when the session has none).
  virtual MeetBackgroundEffects* backgroundEffects() const = 0;

  // ----- video -----
  // The video of a participant's camera or screen share, for views to attach to (the session's
  // own object; it ends when its track goes); null when that video is not there (muted, not
  // subscribed, left). For the local participant: the self view, the frames our published track
  // sends. A video nothing here decodes comes with a placeholder text and no frames.
  virtual MeetVideoFeed* videoFeed(const MeetRoomParticipant& participant,
                                   MeetVideoSource source = MeetVideoSource::camera) = 0;
  // What the screen does with a remote participant's camera or screen share (its tile's size,
  // shown or not); the session keeps it and sends only what changed.
  virtual void setRemoteVideoSettings(const QString& participantSid, MeetVideoSource source,
                                      MeetRemoteVideoSettings settings) = 0;
  // The codec a remote video is decoded in (empty before its first packets), and the codecs it
  // was offered in when nothing here decodes them (empty when it can be decoded).
  virtual QString remoteVideoCodec(const QString& participantSid, MeetVideoSource source) const = 0;
  virtual QStringList remoteVideoUndecodable(const QString& participantSid, MeetVideoSource source) const = 0;
};

}  // namespace tesmo::meet
