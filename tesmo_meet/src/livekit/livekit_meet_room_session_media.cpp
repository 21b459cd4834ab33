// The room session's local media: publishing, muting and unpublishing the microphone, the
// camera (two simulcast layers) and the screen share, voice processing read back from the
// capture, device lists and switches, the chosen speaker, and the camera the background effects
// work on.
#include <QTimer>
#include <QUuid>

#include "platform/local_video_tracks.h"
#include "platform/log.h"
#include "tesmo_meet/src/core/meet_waker.h"
#include "tesmo_meet/src/livekit/livekit_device_monitor.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/livekit/livekit_peer.h"
#include "tesmo_meet/src/media/meet_screen_sources.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

using namespace livekit;

namespace {
const QString kLog = QStringLiteral("Tesmo Meet");
void log(const QString& line) { platform::logLine(kLog, line); }
// How long the media server may take to accept a track.
constexpr int kPublishLimitMs = 10000;

// Gives a source the upper-case name used in two places: the permission checks compare these
// names, and publishTrack lower-cases one as the prefix of a track's cid, so a camera gets
// "camera-" followed by a UUID. A source without a name of its own ends as "UNKNOWN".
QString protocolName(LkTrackSource source) {
  switch (source) {
    case LkTrackSource::camera: return QStringLiteral("CAMERA");
    case LkTrackSource::microphone: return QStringLiteral("MICROPHONE");
    case LkTrackSource::screenShare: return QStringLiteral("SCREEN_SHARE");
    case LkTrackSource::screenShareAudio: return QStringLiteral("SCREEN_SHARE_AUDIO");
    case LkTrackSource::unknown: break;
  }
  return QStringLiteral("UNKNOWN");
}
}  // namespace

// The camera as the background effects see it: the published camera track and its processor.
class LiveKitCameraAccess : public MeetCameraTrackAccess {
 public:
  explicit LiveKitCameraAccess(LiveKitMeetRoomSession* session) : session_(session) {}
  bool cameraEnabled() const override { return session_->cameraEnabled(); }
  // Slot 0 means the camera is not published, and then there is no id. Otherwise it is the cid
  // made in publishTrack, so each new publication has a different id.
  std::optional<QString> cameraTrackId() const override {
    if (!session_->camera_.slot) return std::nullopt;
    return session_->camera_.trackId;
  }
  // The processor is remembered with the id of the track it was set on before init is awaited, so
  // cameraProcessor already returns it while init is still running.
  QCoro::Task<MeetStepError> setCameraProcessor(std::shared_ptr<MeetBackgroundTrackProcessor> processor) override {
    const std::optional<QString> id = cameraTrackId();
    if (!id) co_return meetText("The local camera track is unavailable.");
    processor_ = processor;
    processorTrackId_ = *id;
    co_return co_await processor->init(*id);
  }
  // An unpublished camera gives nullopt, which equals no string, so the answer is null even while
  // processorTrackId_ is still empty.
  std::shared_ptr<MeetBackgroundTrackProcessor> cameraProcessor() const override {
    // A new camera track starts without a processor.
    return cameraTrackId() == processorTrackId_ ? processor_ : nullptr;
  }

 private:
  LiveKitMeetRoomSession* session_;
  std::shared_ptr<MeetBackgroundTrackProcessor> processor_;
  QString processorTrackId_;
};

// Sets up what the rest of the local media code relies on: the chain that setAudioProcessing runs
// on, the device catalogue that sourceFor reads, and the effects object. The camera access must
// exist before the effects, which take a pointer to it, and the changed signal is connected before
// probe() so that a change reported while probing reaches notify().
void LiveKitMeetRoomSession::initLocalMedia() {
  audioProcessing_ = media_.audioProcessing;
  audioChain_ = new MeetSerialChain(this);
  catalog_ = media_.devices ? media_.devices : std::make_shared<GstDeviceCatalog>();
  connect(catalog_.get(), &MeetDeviceCatalog::devicesChanged, this, [this] { refreshDevices(); });
  cameraAccess_ = std::make_unique<LiveKitCameraAccess>(this);
  effects_ = new MeetBackgroundEffects(cameraAccess_.get(), this);
  connect(effects_, &MeetBackgroundEffects::changed, this, &LiveKitMeetRoomSession::notify);
  effects_->probe();
}

// Forgets the published tracks together with their connection. Slots belong to one publisher peer
// and mean nothing in the next. The microphone, camera and screen choices are left alone, since a
// rejoin publishes from them.
void LiveKitMeetRoomSession::resetLocalTracks() {
  microphone_ = {};
  camera_ = {};
  screen_ = {};
  // A publication still waiting for the server's answer ends here (its connection is gone);
  // dropped without a word, it would wait forever, as its time limit only ends pending ones.
  const QStringList waiting = pending_.keys();
  // The keys are copied and the table emptied before the first signal goes out, so whatever a
  // receiver does to pending_ cannot disturb the loop, and a late time limit finds nothing to
  // remove.
  pending_.clear();
  for (const QString& cid : waiting) Q_EMIT localTrackSettled(cid, QStringLiteral("the media connection was reset"));
  // camera_ is already empty here, so this call only takes the old entry out of the process's
  // table.
  shareCameraFrames();
}

void LiveKitMeetRoomSession::shareCameraFrames() {
  // The camera's current capture track is found by its id in the process's table of local
  // video tracks (the video-effects plug-in attaches its processor there).
  if (sharedCameraTrack_) platform::LocalMediaTracks::instance().remove(sharedCameraTrackId_, sharedCameraTrack_);
  // The old entry is removed with the id and track it was added under, which is why both are kept
  // as members: camera_ may by now describe another track or none. After that the members are
  // empty unless a new track is registered below, so calling this again is harmless.
  sharedCameraTrackId_.clear();
  sharedCameraTrack_.reset();
  if (!camera_.slot || !publisher_ || camera_.trackId.isEmpty()) return;
  if (auto track = publisher_->newLocalVideoTrack(camera_.slot)) {
    platform::LocalMediaTracks::instance().addVideoTrack(camera_.trackId, track);
    sharedCameraTrackId_ = camera_.trackId;
    sharedCameraTrack_ = std::move(track);
  }
}

bool LiveKitMeetRoomSession::microphoneEnabled() const { return microphone_.slot && !microphone_.muted; }
bool LiveKitMeetRoomSession::cameraEnabled() const { return camera_.slot && !camera_.muted; }

// With a published track the answer is the same as microphoneEnabled. Without one, the remembered
// choice counts only during a recovery or while republishing: a choice of published and not muted
// then reads as on, though the slot is 0. At other times an unpublished microphone is off.
bool LiveKitMeetRoomSession::microphoneChosen() const {
  if (microphone_.slot) return !microphone_.muted;
  return (recovery_.active || republishing_) && microphoneChoice_.published && !microphoneChoice_.muted;
}

bool LiveKitMeetRoomSession::cameraChosen() const {
  if (camera_.slot) return !camera_.muted;
  return (recovery_.active || republishing_) && cameraChoice_.published && !cameraChoice_.muted;
}

// Before the join there is no local participant to read permissions from, so publishing is assumed
// possible. Afterwards the permission's sources are turned into protocol names and meetCanPublish
// decides.
bool LiveKitMeetRoomSession::canPublishMicrophone() const {
  if (!local_) return true;
  MeetPublishPermission p{local_->permission.canPublish, {}};
  for (LkTrackSource s : local_->permission.canPublishSources) p.sources << protocolName(s);
  return meetCanPublish(p, QStringLiteral("MICROPHONE"));
}

bool LiveKitMeetRoomSession::canPublishCamera() const {
  if (!local_) return true;
  MeetPublishPermission p{local_->permission.canPublish, {}};
  for (LkTrackSource s : local_->permission.canPublishSources) p.sources << protocolName(s);
  return meetCanPublish(p, QStringLiteral("CAMERA"));
}

QString LiveKitMeetRoomSession::localTrackSid(LkTrackSource source) const {
  switch (source) {
    case LkTrackSource::microphone: return microphone_.sid;
    case LkTrackSource::camera: return camera_.sid;
    case LkTrackSource::screenShare: return screen_.sid;
    default: return {};
  }
}

QString LiveKitMeetRoomSession::localTrackId(LkTrackSource source) const {
  switch (source) {
    case LkTrackSource::microphone: return microphone_.trackId;
    case LkTrackSource::camera: return camera_.trackId;
    case LkTrackSource::screenShare: return screen_.trackId;
    default: return {};
  }
}

// Every source other than the microphone and camera is looked up as the screen share. An
// unpublished track or a missing publisher peer counts as not running.
bool LiveKitMeetRoomSession::localCaptureRunning(LkTrackSource source) const {
  const LocalTrack& t = source == LkTrackSource::microphone ? microphone_ : source == LkTrackSource::camera ? camera_ : screen_;
  return t.slot && publisher_ && publisher_->captureRunning(t.slot);
}

// There is no MediaChoice for the screen share, whose choice is the string screenChoice_. Anything
// but the microphone gets the camera's choice here, so callers must sort out the screen share
// first; otherwise muting or ending a share would change what is remembered of the camera.
LiveKitMeetRoomSession::MediaChoice& LiveKitMeetRoomSession::choiceOf(LkTrackSource source) {
  return source == LkTrackSource::microphone ? microphoneChoice_ : cameraChoice_;
}

// The pointer leads to one of the three member tracks, not to a copy, so a caller that clears the
// track must first save what it still needs from it. An empty sid matches nothing.
LiveKitMeetRoomSession::LocalTrack* LiveKitMeetRoomSession::localTrackBySid(const QString& sid) {
  if (sid.isEmpty()) return nullptr;
  for (LocalTrack* t : {&microphone_, &camera_, &screen_})
    if (t->slot && t->sid == sid) return t;
  return nullptr;
}

// Finds the capture pipeline in order of preference: the chosen device, then the configured
// source, then, for a camera only, the first listed device that has a pipeline. A chosen device
// for which the catalogue gives no pipeline falls through to the next step. An empty result means
// different things: the system's default device for a microphone, no camera at all for a camera.
QString LiveKitMeetRoomSession::sourceFor(MeetDeviceKind kind) const {
  const std::optional<QString>& id = kind == MeetDeviceKind::camera ? cameraId_ : microphoneId_;
  if (id) {
    const QString pipeline = catalog_->pipelineFor(meetDevicePlatformKind(kind), *id);
    if (!pipeline.isEmpty()) return pipeline;
  }
  if (kind != MeetDeviceKind::camera) return media_.microphoneSource;
  if (!media_.cameraSource.isEmpty()) return media_.cameraSource;
  // No camera chosen: the first one listed, none when there is none.
  const MeetDeviceListing listing = catalog_->enumerate();
  for (const MeetMediaDevice& d : meetDevicesOfKind(listing.devices, MeetDeviceKind::camera)) {
    const QString pipeline = catalog_->pipelineFor(meetDevicePlatformKind(kind), d.id);
    if (!pipeline.isEmpty()) return pipeline;
  }
  return {};
}

// Built afresh from the current device choice and processing switches at each call, so whoever
// changes microphoneId_ or audioProcessing_ must do so before asking for the options.
LkSendTrackOptions LiveKitMeetRoomSession::microphoneOptions() const {
  LkSendTrackOptions o;
  o.source = sourceFor(MeetDeviceKind::microphone);
  o.dtx = true;
  o.noiseSuppression = audioProcessing_.ns;
  o.echoCancellation = audioProcessing_.ec;
  o.autoGainControl = audioProcessing_.agc;
  return o;
}

LkSendTrackOptions LiveKitMeetRoomSession::cameraOptions() const {
  // The room's camera: 640 x 360 at 20 fps, simulcast in two layers.
  LkSendTrackOptions o;
  o.video = true;
  o.source = sourceFor(MeetDeviceKind::camera);
  o.captureWidth = 640;
  o.captureHeight = 360;
  o.captureFramerate = 20;
  // The layers run from smallest to largest, and publishTrack depends on that: it takes the last
  // one as the track's announced size, here 640 x 360, and numbers the qualities upwards. The two
  // bitrates add up to 610 kbit/s when both layers are sent.
  o.encodings = {{QStringLiteral("q"), 320, 180, 15, 160000}, {QStringLiteral("h"), 640, 360, 20, 450000}};
  return o;
}

// Keeps the places that know of a mute in step: our own record, the publisher peer, the media
// server and the local participant's track list. The remembered choice is not touched, so callers
// set it themselves. Without a sid there is nothing to name to the server, and only the first two
// change.
void LiveKitMeetRoomSession::setLocalMuted(LocalTrack& track, bool muted) {
  if (!track.slot) return;
  track.muted = muted;
  if (publisher_) publisher_->setMuted(track.slot, muted);
  if (!track.sid.isEmpty()) {
    signal_->sendMute(track.sid, muted);
    if (local_)
      for (LkTrack& t : local_->tracks)
        if (t.sid == track.sid) t.muted = muted;
  }
}

// Asks the server for a publication and waits until localTrackSettled names its cid. The signal
// comes from onTrackPublished on success or a failed send track, from the time limit below, or
// from resetLocalTracks. The result is empty on success and the error text otherwise.
QCoro::Task<MeetStepError> LiveKitMeetRoomSession::publishTrack(LkTrackSource source, LkSendTrackOptions options,
                                                                 bool muted) {
  LkAddTrack t;
  // Our id of the track: sent in AddTrack, the track id of its msid, and the id the background
  // effects work on.
  t.cid = QStringLiteral("%1-%2").arg(protocolName(source).toLower(), QUuid::createUuid().toString(QUuid::WithoutBraces));
  t.source = source;
  t.muted = muted;
  options.trackId = t.cid;
  if (source == LkTrackSource::microphone) {
    t.name = QStringLiteral("microphone");
    t.kind = LkTrackKind::audio;
    t.disableDtx = !options.dtx;
    t.disableRed = false;
  } else {
    t.name = source == LkTrackSource::camera ? QStringLiteral("camera") : QStringLiteral("screen");
    t.kind = LkTrackKind::video;
    // The largest layer gives the announced size. With no encodings at all, a default one stands
    // in, so last() is never called on an empty list.
    const LkVideoEncoding top = options.encodings.isEmpty() ? LkVideoEncoding{} : options.encodings.last();
    t.width = quint32(top.width);
    t.height = quint32(top.height);
    // LiveKit numbers video quality 0 for low, 1 for medium and 2 for high. A single layer is
    // announced as high, so the screen share gets 2, while the camera's two layers get 0 for 320 x
    // 180 and 1 for 640 x 360.
    int quality = options.encodings.size() == 1 ? 2 : 0;
    for (const LkVideoEncoding& e : options.encodings)
      t.layers << LkVideoLayer{quality++, quint32(e.width), quint32(e.height), quint32(e.bitrate)};
  }
  // Must be in the table before the request is sent, since onTrackPublished ignores an answer
  // whose cid it does not find there.
  pending_.insert(t.cid, PendingTrack{source, options, muted});
  const QString cid = t.cid;
  QTimer limit;
  limit.setSingleShot(true);
  // Only a request that is still pending fails here. Once the answer has come, onTrackPublished
  // has erased the entry, remove() returns 0 and no second outcome is sent. The timer lives in
  // this coroutine's frame and goes with it.
  connect(&limit, &QTimer::timeout, this, [this, cid] {
    if (pending_.remove(cid)) Q_EMIT localTrackSettled(cid, QStringLiteral("the media server did not accept the track"));
  });
  limit.start(kPublishLimitMs);
  // The waker lives in this frame: the session going away (it settles what waits) still
  // resumes it.
  std::optional<QString> outcome;
  MeetWaker waker;
  // The waker is the connection's context, so the connection ends with it and the captured
  // references to this frame cannot be used after the frame is gone.
  connect(this, &LiveKitMeetRoomSession::localTrackSettled, &waker,
          [&outcome, &waker, cid](const QString& settled, const QString& error) {
            // All waiting publications share this signal, so those of other cids are passed over,
            // and the first outcome for this one stands.
            if (outcome || settled != cid) return;
            outcome = error;
            waker.wake();
          });
  // Sent only after the connection is made, so an outcome that arrives at once is still caught;
  // the loop below tests it before waiting.
  signal_->sendAddTrack(t);
  QPointer<LiveKitMeetRoomSession> self(this);
  while (!outcome) co_await waker.wait();
  // The session may have been destroyed during the wait, so from here on nothing of it is used,
  // only locals of this frame.
  if (!self) co_return QStringLiteral("the session is gone");
  if (outcome->isEmpty()) co_return std::nullopt;
  co_return *outcome;
}

// The server's answer to sendAddTrack: the track now gets its slot in the publisher peer and
// becomes the microphone, camera or screen share. An answer for a cid that is no longer pending,
// because it timed out or the connection was reset, is dropped.
void LiveKitMeetRoomSession::onTrackPublished(const QString& cid, const LkTrack& track) {
  const auto it = pending_.find(cid);
  if (it == pending_.end() || !publisher_) return;
  // Copied because the erase below ends the entry. Erasing it before the outcome is known also
  // keeps the time limit from settling the same cid again.
  const PendingTrack pending = it.value();
  pending_.erase(it);
  QString error;
  const int slot = publisher_->addSendTrack(pending.options, &error);
  if (!slot) {
    Q_EMIT localTrackSettled(cid, error);
    return;
  }
  // Published muted (after a rejoin, a microphone the user had muted, or muted while the
  // publication was under way): nothing goes out.
  const bool muted = pending.muted || (pending.source != LkTrackSource::screenShare && choiceOf(pending.source).muted);
  LocalTrack local{slot, track.sid, cid, track.name, pending.source, muted};
  if (muted) {
    publisher_->setMuted(slot, true);
    // The server is told only when its own description says unmuted. A track that was announced as
    // muted needs no further message.
    if (!track.muted) signal_->sendMute(track.sid, true);
  }
  if (pending.source == LkTrackSource::microphone) microphone_ = local;
  else if (pending.source == LkTrackSource::camera) {
    camera_ = local;
    shareCameraFrames();
  }
  else screen_ = local;
  // The feed of a self view outlives a publication, so its viewers may have attached before this
  // slot existed. The new slot has to be told about them here, as viewerAttached does not come
  // again for them.
  if (selfViewed(pending.source) && !muted) publisher_->setLocalViewed(slot, true);
  if (local_) {
    // Any entry with this sid is replaced, so the local participant never lists the track twice,
    // and the new entry carries our mute state rather than the server's.
    local_->tracks.removeIf([&](const LkTrack& t) { return t.sid == track.sid; });
    LkTrack published = track;
    published.muted = muted;
    local_->tracks << published;
  }
  publisher_->negotiate();
  // Sent once the member track and the participant's list are filled in, so that the waiting
  // publishTrack and its caller find the track in place. The empty string stands for success.
  Q_EMIT localTrackSettled(cid, QString());
  // A new local track: the applied processing, the facing and a background effect follow it.
  rereadAppliedAudioProcessing();
  rereadCameraFacing();
  if (pending.source == LkTrackSource::camera) effects_->scheduleRestore();
  notify();
}

QCoro::Task<MeetStepError> LiveKitMeetRoomSession::setMicrophoneEnabled(bool enabled) {
  if (!local_) co_return std::nullopt;
  if (!publisher_) {
    // Joining anew after a loss: the choice is published with the new connection.
    if (enabled) microphoneChoice_ = {true, false};
    else microphoneChoice_.muted = microphoneChoice_.published;
    co_return std::nullopt;
  }
  QPointer<LiveKitMeetRoomSession> self(this);
  // A second call during a publication must not start another one. Switching on and then off again
  // before the server answers finds slot 0 and a pending entry, so it ends in the last branch and
  // sets the choice to muted; onTrackPublished reads that and sends the track out muted.
  const bool publishing = std::any_of(pending_.begin(), pending_.end(), [](const PendingTrack& p) { return p.source == LkTrackSource::microphone; });
  if (enabled && !microphone_.slot && !publishing) {
    microphoneChoice_ = {true, false};
    const MeetStepError e = co_await publishTrack(LkTrackSource::microphone, microphoneOptions());
    if (!self) co_return e;
    if (e) {
      // A failed publication clears the choice, so microphoneChosen does not report it as on
      // during a later rejoin.
      microphoneChoice_ = {};
      co_return e;
    }
  } else if (microphone_.slot) {
    // After a server-side mute the capture stopped: it starts again first.
    QString error;
    // If the capture cannot be started again, the method returns before unmuting: the track and
    // the choice both stay muted, and the caller gets the reason.
    if (enabled && !publisher_->captureRunning(microphone_.slot) &&
        !publisher_->replaceSource(microphone_.slot, microphoneOptions().source, &error))
      co_return error;
    setLocalMuted(microphone_, !enabled);
    microphoneChoice_.muted = !enabled;
  } else if (microphoneChoice_.published) {
    // Still being published: it goes out muted.
    microphoneChoice_.muted = !enabled;
  }
  if (enabled) rereadAppliedAudioProcessing();
  notify();
  co_return std::nullopt;
}

QCoro::Task<MeetStepError> LiveKitMeetRoomSession::setCameraEnabled(bool enabled) {
  if (!local_) co_return std::nullopt;
  if (!publisher_) {
    // While there is no connection only the choice is recorded. A camera that the permissions rule
    // out leaves the earlier choice as it was, without an error.
    if (enabled && canPublishCamera()) cameraChoice_ = {true, false};
    else if (!enabled) cameraChoice_.muted = cameraChoice_.published;
    co_return std::nullopt;
  }
  // The media server would refuse it: the access token does not allow the camera.
  if (enabled && !canPublishCamera()) co_return meetText("The access token does not allow publishing the camera.");
  // No camera, no picture: nothing is published.
  if (enabled && sourceFor(MeetDeviceKind::camera).isEmpty()) co_return QStringLiteral("no capture device: no camera");
  QPointer<LiveKitMeetRoomSession> self(this);
  const bool publishing = std::any_of(pending_.begin(), pending_.end(), [](const PendingTrack& p) { return p.source == LkTrackSource::camera; });
  // The same three cases as for the microphone: publish when there is no track and none under way,
  // mute or unmute an existing one, or only note the choice while a publication is still waiting.
  if (enabled && !camera_.slot && !publishing) {
    cameraChoice_ = {true, false};
    const MeetStepError e = co_await publishTrack(LkTrackSource::camera, cameraOptions());
    if (!self) co_return e;
    if (e) {
      cameraChoice_ = {};
      co_return e;
    }
  } else if (camera_.slot) {
    QString error;
    if (enabled && !publisher_->captureRunning(camera_.slot) &&
        !publisher_->replaceSource(camera_.slot, cameraOptions().source, &error))
      co_return error;
    setLocalMuted(camera_, !enabled);
    cameraChoice_.muted = !enabled;
    // Self views stop taking frames while the camera is muted and start again with it, but only if
    // a view is attached.
    if (selfViewed(LkTrackSource::camera)) publisher_->setLocalViewed(camera_.slot, enabled);
  } else if (cameraChoice_.published) {
    cameraChoice_.muted = !enabled;
  }
  if (enabled) {
    const MeetStepError restored = co_await effects_->applyForCameraOn();
    if (!self) co_return restored;
    if (restored) co_return restored;
  }
  rereadCameraFacing();
  notify();
  co_return std::nullopt;
}

QCoro::Task<MeetStepError> LiveKitMeetRoomSession::setScreenShareEnabled(bool enabled,
                                                                           std::optional<MeetScreenShareSelection> selection) {
  if (!local_ || !publisher_) co_return std::nullopt;
  if (!enabled) {
    // Cleared even when no share is published, for instance between connections of a running
    // session, so that an ended share is not remembered as a choice.
    screenChoice_.clear();
    if (screen_.slot) {
      publisher_->retireTrack(screen_.slot);
      // The list entry is found through screen_.sid, so this has to come before screen_ is reset.
      if (local_) local_->tracks.removeIf([&](const LkTrack& t) { return t.sid == screen_.sid; });
      screen_ = {};
    }
    notify();
    co_return std::nullopt;
  }
  // A share that is already running goes on unchanged, and a different selection is not applied to
  // it; it must be switched off first.
  if (screen_.slot) co_return std::nullopt;
  QString source = selection ? screenSourcePipeline(selection->sourceId) : media_.screenSource;
  // Covers both a missing configured source and a selection for which no pipeline was found.
  // ximagesrc is GStreamer's X11 screen capture; without damage tracking it grabs whole frames
  // instead of only the changed regions.
  if (source.isEmpty()) source = QStringLiteral("ximagesrc use-damage=false");
  co_return co_await startScreenShare(source);
}

QCoro::Task<MeetStepError> LiveKitMeetRoomSession::startScreenShare(QString source) {
  // Captured at up to 1920 x 1080 and 15 fps, sent as one 1280 x 720 layer at 1.5 Mbit/s.
  LkSendTrackOptions o;
  o.video = true;
  o.captureWidth = 1920;
  o.captureHeight = 1080;
  o.captureFramerate = 15;
  o.encodings = {{QString(), 1280, 720, 15, 1500000}};
  o.source = source;
  // Recorded before the wait, so the choice is known while the publication is under way, and
  // cleared again below if it fails.
  screenChoice_ = source;
  QPointer<LiveKitMeetRoomSession> self(this);
  const MeetStepError e = co_await publishTrack(LkTrackSource::screenShare, o);
  if (!self) co_return e;
  if (e) screenChoice_.clear();
  notify();
  co_return e;
}

// ----- what the server does to our tracks -----
void LiveKitMeetRoomSession::onServerMute(const QString& trackSid, bool muted) {
  // A sid that belongs to none of our three tracks has no slot to act on, so only the
  // participant's list is brought up to date.
  LocalTrack* t = localTrackBySid(trackSid);
  if (!t) {
    if (local_)
      for (LkTrack& track : local_->tracks)
        if (track.sid == trackSid) track.muted = muted;
    notify();
    return;
  }
  // Turning a source on is the user's decision alone: the server hears it stays muted.
  if (!muted) {
    log(QStringLiteral("the media server asks to unmute our %1; left to the user").arg(t->name));
    // Needed only while we are muted, as the server's view would then differ from ours. If the
    // track is already unmuted here, both agree and nothing is sent.
    if (t->muted) signal_->sendMute(t->sid, true);
    return;
  }
  // As the host wants: nothing is sent and the capture stops (the device is released); turning
  // the source on again starts it anew.
  log(QStringLiteral("the media server muted our %1").arg(t->name));
  setLocalMuted(*t, true);
  if (publisher_) {
    publisher_->stopCapture(t->slot);
    publisher_->setLocalViewed(t->slot, false);
  }
  // Remembered so that a later publication after a rejoin starts muted as well. The screen share
  // is kept out because choiceOf would hand back the camera's choice for it.
  if (t->source == LkTrackSource::microphone || t->source == LkTrackSource::camera) choiceOf(t->source).muted = true;
  if (t->source == LkTrackSource::microphone) rereadAppliedAudioProcessing();
  if (t->source == LkTrackSource::camera) rereadCameraFacing();
  notify();
}

void LiveKitMeetRoomSession::onServerUnpublish(const QString& trackSid) {
  if (!local_) return;
  if (LocalTrack* t = localTrackBySid(trackSid)) {
    // Taken away by the server: the capture stops and the source is off; switching it on
    // publishes it anew.
    log(QStringLiteral("the media server unpublished our %1").arg(t->name));
    // Saved first, because t points into the session and its source is gone once the track is
    // reset below.
    const LkTrackSource source = t->source;
    if (publisher_) publisher_->retireTrack(t->slot);
    *t = {};
    if (source == LkTrackSource::screenShare) screenChoice_.clear();
    else choiceOf(source).published = false;
    if (source == LkTrackSource::microphone) rereadAppliedAudioProcessing();
    if (source == LkTrackSource::camera) {
      // With camera_ now empty this withdraws the ended track from the process's table, so nothing
      // can find it there by its old id.
      shareCameraFrames();
      rereadCameraFacing();
    }
  }
  // Runs for a sid that matches none of our slots too, so the participant's list follows the
  // server in either case.
  local_->tracks.removeIf([&](const LkTrack& t) { return t.sid == trackSid; });
  notify();
}

// ----- audio processing -----
void LiveKitMeetRoomSession::rereadAppliedAudioProcessing() {
  // Without a published microphone nothing is applied, so the values of an earlier capture must
  // not linger.
  if (!microphone_.slot || !publisher_) {
    applied_ = {};
    return;
  }
  applied_ = MeetAppliedAudioProcessing::fromSettings(publisher_->appliedAudioProcessing(microphone_.slot));
  // Compares what was asked for with what the capture reports. A difference is logged and does not
  // count as a failure.
  const QStringList missing = applied_.unappliedAgainst(audioProcessing_);
  if (!missing.isEmpty()) log(QStringLiteral("requested audio processing not applied by this platform: ") + missing.join(QStringLiteral(", ")));
}

QCoro::Task<MeetStepError> LiveKitMeetRoomSession::setAudioProcessing(MeetAudioProcessingOptions options) {
  QPointer<LiveKitMeetRoomSession> self(this);
  // Changes go through the serial chain, so two quick ones do not restart the capture at the same
  // time. The checks are made when the step's turn comes, not when it is queued: by then the
  // session may be gone or closed, or an earlier step may already have set the same options.
  co_return co_await audioChain_->run([self, options]() -> QCoro::Task<MeetStepError> {
    if (!self || self->closed_ || options == self->audioProcessing_) co_return std::nullopt;
    self->audioProcessingBusy_ = true;
    // Stored before microphoneOptions() is called below, which reads the switches from this
    // member.
    self->audioProcessing_ = options;
    self->notify();
    MeetStepError failed;
    if (self->microphone_.slot && self->publisher_) {
      LkSendTrackOptions o = self->microphoneOptions();
      QString error;
      if (!self->publisher_->restartAudio(self->microphone_.slot, o, &error)) {
        log(QStringLiteral("audio restart failed, republishing (") + error + QLatin1Char(')'));
        // Fallback: the capture again from scratch on the same publication.
        if (!self->publisher_->replaceSource(self->microphone_.slot, o.source, &error)) failed = error;
      }
    }
    self->audioProcessingBusy_ = false;
    self->rereadAppliedAudioProcessing();
    self->notify();
    co_return failed;
  });
}

void LiveKitMeetRoomSession::rereadCameraFacing() {
  const MeetCameraFacing before = facing_;
  if (!camera_.slot) {
    facing_ = MeetCameraFacing::unknown;
  } else {
    // Desktop cameras report no facing; the label may name a rear camera.
    const auto device = devices_.selected(MeetDeviceKind::camera);
    facing_ = meetCameraFacingFromDeviceLabel(device ? device->label : QString());
  }
  // Only a real change is announced, so callers may reread as often as they like.
  if (facing_ != before) notify();
}

// ----- devices -----
QCoro::Task<void> LiveKitMeetRoomSession::refreshDevices() {
  if (closed_) co_return;
  const MeetDeviceListing listing = catalog_->enumerate();
  if (listing.error) {
    log(QStringLiteral("could not list media devices (") + *listing.error + QLatin1Char(')'));
    // A failed listing keeps the last known devices rather than emptying the lists.
    co_return;
  }
  const auto microphones = meetDevicesOfKind(listing.devices, MeetDeviceKind::microphone);
  const auto speakers = meetDevicesOfKind(listing.devices, MeetDeviceKind::speaker);
  const auto cameras = meetDevicesOfKind(listing.devices, MeetDeviceKind::camera);
  const MeetDeviceState next = MeetDeviceState::fromPlatform(cameras, microphones, cameraId_, microphoneId_, speakerId_, speakers);
  // An unchanged state ends here, so repeated devicesChanged signals do not cause needless
  // notifications.
  if (next == devices_) co_return;
  devices_ = next;
  notify();
}

QCoro::Task<void> LiveKitMeetRoomSession::selectDevice(MeetDeviceKind kind, QString id) {
  if (closed_ || deviceBusy_) co_return;
  const auto& list = devices_.devicesOf(kind);
  // An id that is not in the current list for its kind is ignored without an error, before
  // anything is marked as busy.
  if (std::none_of(list.begin(), list.end(), [&](const MeetMediaDevice& d) { return d.id == id; })) co_return;
  deviceBusy_ = true;
  notify();
  QString error;
  const QString platformKind = meetDevicePlatformKind(kind);
  switch (kind) {
    case MeetDeviceKind::camera:
      // Stored even when the camera is not published: error then stays empty, and sourceFor uses
      // the id at the next publication. The microphone below works the same way.
      cameraId_ = id;
      // The same published track (its effects stay on it) from another device.
      if (camera_.slot && publisher_) publisher_->replaceSource(camera_.slot, catalog_->pipelineFor(platformKind, id), &error);
      break;
    case MeetDeviceKind::speaker:
      speakerId_ = id;
      // Playback belongs to the subscriber peer, which receives the others' audio, whereas the
      // microphone and camera are sources in the publisher.
      if (subscriber_) subscriber_->setAudioOutput(catalog_->pipelineFor(platformKind, id), &error);
      break;
    case MeetDeviceKind::microphone:
      microphoneId_ = id;
      if (microphone_.slot && publisher_) publisher_->replaceSource(microphone_.slot, microphoneOptions().source, &error);
      break;
  }
  if (!error.isEmpty()) log(QStringLiteral("could not switch %1 (%2)").arg(meetDeviceKindName(kind), error));
  if (kind == MeetDeviceKind::camera) rereadCameraFacing();
  if (kind == MeetDeviceKind::microphone) rereadAppliedAudioProcessing();
  deviceBusy_ = false;
  // Rebuilds devices_ with the id stored above, so that the new selection shows in devices().
  co_await refreshDevices();
  notify();
}

QCoro::Task<void> LiveKitMeetRoomSession::selectPreferredDevices(MeetRoomConnectOptions options) {
  QPointer<LiveKitMeetRoomSession> self(this);
  const std::pair<MeetDeviceKind, std::optional<QString>> preferred[] = {
      {MeetDeviceKind::microphone, options.microphoneId},
      {MeetDeviceKind::speaker, options.speakerId},
      {MeetDeviceKind::camera, options.cameraId},
  };
  for (const auto& [kind, wanted] : preferred) {
    // Each switch is awaited, and the session can go away in between, so it is checked before
    // every use of its members.
    if (!self) co_return;
    QString id = wanted.value_or(QString());
    if (id.isEmpty())
      if (const auto d = meetDefaultDevice(devices_.devicesOf(kind))) id = d->id;
    // A device that is already selected is skipped, which avoids restarting its capture. With
    // neither a wish nor a default device, the kind is left as it is.
    if (id.isEmpty() || std::optional<QString>(id) == devices_.selectedIdOf(kind)) continue;
    co_await selectDevice(kind, id);
  }
}

// ----- videos -----
bool LiveKitMeetRoomSession::selfViewed(LkTrackSource source) const {
  const QPointer<MeetVideoFeed> feed = selfFeeds_.value(int(source));
  return feed && feed->viewers() > 0;
}

MeetVideoFeed* LiveKitMeetRoomSession::videoFeed(const MeetRoomParticipant& participant, MeetVideoSource source) {
  if (local_ && participant.sid == local_->sid) {
    // The self view: the frames our published track sends, from its own capture (no second
    // opening of the device), while it is published and not muted.
    const LocalTrack& track = source == MeetVideoSource::screenShare ? screen_ : camera_;
    if (!track.slot || track.muted || !publisher_) return nullptr;
    const int key = int(track.source);
    // One feed is kept per source and reused when the track is muted, unmuted or published again,
    // so attached views stay on the same object. The QPointer turns null if the feed is destroyed,
    // and a new one is then made.
    QPointer<MeetVideoFeed>& feed = selfFeeds_[key];
    if (!feed) {
      feed = new MeetVideoFeed(this);
      // Looks the track up when a signal arrives rather than capturing its slot, because the feed
      // can outlive the publication: after a republish the same feed has to act on the new slot.
      const auto localTrack = [this, key]() -> const LocalTrack& {
        return key == int(LkTrackSource::screenShare) ? screen_ : camera_;
      };
      connect(feed, &MeetVideoFeed::viewerAttached, this, [this, localTrack] {
        if (localTrack().slot && publisher_) publisher_->setLocalViewed(localTrack().slot, true);
      });
      connect(feed, &MeetVideoFeed::viewersLeft, this, [this, localTrack] {
        if (localTrack().slot && publisher_) publisher_->setLocalViewed(localTrack().slot, false);
      });
    }
    return feed;
  }
  LiveKitRemoteParticipant* remote = this->remote(participant.sid);
  if (!remote || !subscriber_) return nullptr;
  const LkTrackSource wanted = liveKitVideoSource(source);
  for (LiveKitRemoteTrack* state : remote->tracks()) {
    const LkTrack& t = state->publication;
    // A muted track is passed over like a missing one, so the caller gets null for it.
    if (t.kind != LkTrackKind::video || t.source != wanted || t.muted) continue;
    if (!state->received()) continue;
    MeetVideoFeed* feed = remoteFeed(*remote, *state);
    // Its picture cannot come: the views say so instead of staying black.
    const QStringList codecs = state->undecodable.value_or(QStringList());
    // Set again at each call, so an earlier text goes once the track can be decoded. With no
    // refusal the text is empty; a refusal without codecs gives the general sentence; one listing
    // H264 and VP9 names "H264, VP9".
    feed->setPlaceholder(!state->undecodable ? QString()
                         : codecs.isEmpty()
                             ? meetText("This video can't be shown here: this app cannot decode it.")
                             : meetText("This video can't be shown here: it comes in %1, which this app cannot decode.")
                                   .arg(codecs.join(QStringLiteral(", "))));
    return feed;
  }
  return nullptr;
}

}  // namespace tesmo::meet
