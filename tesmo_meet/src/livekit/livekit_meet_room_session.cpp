/*
 * Joins a meeting room through a signalling connection and two peer connections, one publishing
 * and one subscribing, and keeps the session's state in step with them. connectRoom opens the
 * signal and waits for joinSettled; meanwhile the server's answer reaches onJoined, which starts
 * the peers, and the primary peer connecting settles the join. After that, the same signal and
 * peer events are read differently: joining_, recovery_.active and state_ decide whether a failure
 * ends the join, fails a recovery attempt or begins a recovery. Changes reach listeners through
 * notify, which goes silent once closed_ is set.
 */
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"

#include <QDateTime>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "media/media_engine.h"
#include "platform/log.h"
#include "tesmo_meet/src/core/meet_waker.h"
#include "tesmo_meet/src/livekit/livekit_data_packet.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/livekit/livekit_peer.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

using namespace livekit;

namespace {
const QString kLog = QStringLiteral("Tesmo Meet");
// Must not be empty: joinSettled takes an empty error as a successful join, and this text is also
// sent through that signal.
const QString kClosedMessage = QStringLiteral("MeetRoomSession is closed");
constexpr char kMediaUnavailable[] = "Could not establish the media connection.";
// How long a join may take before it counts as failed (signal, ICE and DTLS).
constexpr int kJoinLimitMs = 15000;

// Touches no member, so connectRoom can still return it after the session object is gone.
MeetFailure closedFailure() {
  MeetFailure f;
  f.code = MeetFailureCode::unknown;
  f.message = kClosedMessage;
  return f;
}
void log(const QString& line) { platform::logLine(kLog, line); }
// What the server named (names, messages) as a log line shows it: the start of it, and its
// length when there is more, never a whole value of unbounded size.
QString shown(const QString& value) {
  constexpr qsizetype kShown = 120;
  if (value.size() <= kShown) return value;
  // A cut between index 119 and 120 could split a surrogate pair, so a high surrogate at 119 is
  // left out too. A plain value of 300 characters shows its first 120 and then "… (300
  // characters)".
  const qsizetype cut = value.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown;
  return value.left(cut) + QStringLiteral("… (%1 characters)").arg(value.size());
}
}  // namespace

// The signal client and its connections are made once and last as long as the session, while the
// peers are replaced on every full join. That is why the handlers below look up publisher_ and
// subscriber_ when they run instead of capturing them.
LiveKitMeetRoomSession::LiveKitMeetRoomSession(LiveKitMediaOptions media, QObject* parent)
    : MeetRoomSession(parent), media_(std::move(media)) {
  data_ = new MeetRoomDataStream(this);
  initLocalMedia();
  signal_ = new LiveKitSignalClient(this);
  retryTimer_.setSingleShot(true);
  // A coarse timer may fire up to 5 % early, and the pauses add up to the half minute the
  // attempts must cover.
  retryTimer_.setTimerType(Qt::PreciseTimer);
  attemptTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, &LiveKitMeetRoomSession::runAttempt);
  connect(&attemptTimer_, &QTimer::timeout, this, [this] {
    // The signal came back but the media did not: the next attempt joins anew.
    attemptFailed(QStringLiteral("the attempt took too long"), recovery_.resumed);
  });
  connect(signal_, &LiveKitSignalClient::joined, this, &LiveKitMeetRoomSession::onJoined);
  connect(signal_, &LiveKitSignalClient::reconnected, this, &LiveKitMeetRoomSession::onResumed);
  connect(signal_, &LiveKitSignalClient::tokenRefreshed, this, [this](const QString& token) {
    log(QStringLiteral("the media server refreshed our access token"));
    credentials_.token = token;
  });
  // Connected before the second slot on this same signal further down. Qt calls slots in the order
  // they were connected, so the participants are updated before the video settings are applied to
  // them.
  connect(signal_, &LiveKitSignalClient::participantsUpdated, this, &LiveKitMeetRoomSession::onParticipants);
  connect(signal_, &LiveKitSignalClient::closed, this, &LiveKitMeetRoomSession::onSignalClosed);
  connect(signal_, &LiveKitSignalClient::leaveReceived, this, &LiveKitMeetRoomSession::onLeave);
  // The list holds changes, not the full set of speakers: a sid that is not in it keeps the state
  // it had.
  connect(signal_, &LiveKitSignalClient::speakersChanged, this, [this](const QList<LkSpeaker>& speakers) {
    for (const LkSpeaker& s : speakers) {
      if (s.active) speakers_.insert(s.sid);
      else speakers_.remove(s.sid);
    }
    notify();
  });
  connect(signal_, &LiveKitSignalClient::trackMuted, this, &LiveKitMeetRoomSession::onServerMute);
  connect(signal_, &LiveKitSignalClient::subscriptionPermissionChanged, this,
          [this](const QString& participantSid, const QString& trackSid, bool allowed) {
            // The permission may name a track that has no entry yet, so the lookup is asked to
            // create one; the result is dereferenced without a check and must not be null.
            remoteTrack(participantSid, trackSid, true)->denied = !allowed;
            notify();
          });
  connect(signal_, &LiveKitSignalClient::trackUnpublished, this, &LiveKitMeetRoomSession::onServerUnpublish);
  connect(signal_, &LiveKitSignalClient::requestFailed, this, [this](quint32 id, const QString& message) {
    // Just the latest rename is matched by its id; other failed requests pass without a log line
    // here.
    if (id == nameRequestId_) log(QStringLiteral("could not publish the local name (%1)").arg(shown(message)));
  });
  connect(signal_, &LiveKitSignalClient::trackPublished, this, &LiveKitMeetRoomSession::onTrackPublished);
  connect(signal_, &LiveKitSignalClient::offerReceived, this, [this](const QString& sdp, quint32 id) {
    // Our answer names this offer.
    subscriberOfferId_ = id;
    if (subscriber_) subscriber_->setRemoteOffer(sdp);
  });
  connect(signal_, &LiveKitSignalClient::answerReceived, this, [this](const QString& sdp, quint32 id) {
    // An answer to an offer that a newer one of ours replaced (a server without ids sends 0):
    // applying it would set an old description over the current one.
    if (id != 0 && id != publisherOfferId_) {
      // With our latest offer numbered 3, an answer to 2 stops here, while an answer to 3, or one
      // numbered 0, is applied.
      log(QStringLiteral("left alone an answer to our offer %1 (the latest is %2)").arg(id).arg(publisherOfferId_));
      return;
    }
    if (publisher_) publisher_->setRemoteAnswer(sdp);
  });
  // Whether a remote video's tile is on screen, how large, and paused.
  connect(signal_, &LiveKitSignalClient::participantsUpdated, this, [this] { applyRemoteVideoSettings(); });
  connect(signal_, &LiveKitSignalClient::trickleReceived, this, [this](const QString& candidate, LkSignalTarget target) {
    // Both pointers are null between stopPeers and the next startPeers, and a candidate that
    // arrives then is dropped.
    LiveKitPeer* peer = target == LkSignalTarget::subscriber ? subscriber_.data() : publisher_.data();
    if (peer) peer->addRemoteCandidate(candidate);
  });
}

LiveKitMeetRoomSession::~LiveKitMeetRoomSession() {
  // Set before anything is torn down, so that a notify() reached from the steps below drops its
  // events and emits nothing from a half-destroyed session.
  closed_ = true;
  retryTimer_.stop();
  attemptTimer_.stop();
  stopPeers();
  if (signal_) signal_->abort();
  if (catalog_) catalog_->disconnect(this);
  // A join or a publication still waiting finishes now (its waker outlives this object and
  // resumes it later, when it sees the session is gone); else its frame would wait forever.
  if (joining_) Q_EMIT joinSettled(kClosedMessage);
  // The keys are copied and the map is emptied before the first emit, so the loop does not depend
  // on the map while receivers run, and none of them finds a publication still pending.
  const QStringList waiting = pending_.keys();
  pending_.clear();
  for (const QString& cid : waiting) Q_EMIT localTrackSettled(cid, kClosedMessage);
}

// Translates the server's reason into the one shown to the user. Reasons without a case of their
// own, joinFailure among them, become unknown.
MeetDisconnectReason LiveKitMeetRoomSession::reasonFor(LkDisconnectReason reason) {
  switch (reason) {
    case LkDisconnectReason::clientInitiated: return MeetDisconnectReason::left;
    case LkDisconnectReason::roomDeleted: return MeetDisconnectReason::roomEnded;
    case LkDisconnectReason::participantRemoved: return MeetDisconnectReason::removed;
    case LkDisconnectReason::serverShutdown: return MeetDisconnectReason::server;
    case LkDisconnectReason::signalClose:
    case LkDisconnectReason::connectionTimeout: return MeetDisconnectReason::network;
    default: return MeetDisconnectReason::unknown;
  }
}

// Notifies at once, so callers set whatever belongs to the new state first: reason_ before
// disconnected, failure_ before failed. Setting the same state again notifies nobody.
void LiveKitMeetRoomSession::setState(MeetConnectionState state) {
  if (state_ == state) return;
  state_ = state;
  notify();
}

// Sends the collected track events first and changed after them, so a listener to changed has
// already had the events. After closing, the events are discarded.
void LiveKitMeetRoomSession::notify() {
  if (closed_) {
    trackEvents_.clear();
    return;
  }
  flushTrackEvents();
  // Checked a second time because a receiver of the track events may have closed the session.
  if (!closed_) Q_EMIT changed();
}

// Runs the whole join and returns once the room is usable or has failed. The session may be closed
// or destroyed during each wait, so self and closed_ are checked after every one before members
// are used again.
QCoro::Task<MeetResult<MeetDone>> LiveKitMeetRoomSession::connectRoom(MeetRoomConnectOptions options) {
  if (closed_) co_return closedFailure();
  connectStartedMs_ = QDateTime::currentMSecsSinceEpoch();
  // The media's one-time start-up (begun when the meetings page opened, in the program) runs
  // while the signal connects and the server answers.
  tesmo::media::MediaEngine::prepare(tesmo::media::MediaUse::meeting);
  applicationName_ = options.displayName;
  credentials_ = options.credentials;
  setState(MeetConnectionState::connecting);
  // Set before the signal opens, so that even an immediate failure is treated as the outcome of
  // the join and not ignored.
  joining_ = true;
  // Several things settle a join (the peers, the signal, the server's refusal, the time limit,
  // close), and more than one may do so in the same turn of the event loop: the first counts,
  // and the join resumes exactly once.
  std::optional<QString> settled;
  MeetWaker waker;
  // The waker is the receiver, which ties the connection to this coroutine's frame: the lambda
  // refers to locals of that frame and must not run once they are gone.
  connect(this, &LiveKitMeetRoomSession::joinSettled, &waker, [&settled, &waker](const QString& error) {
    if (settled) return;
    settled = error;
    waker.wake();
  });
  QTimer limit;
  limit.setSingleShot(true);
  connect(&limit, &QTimer::timeout, this, [this] {
    if (joining_) Q_EMIT joinSettled(QStringLiteral("the media connection was not ready in time"));
  });
  // One limit covers the signal, the server's answer and the media connection together; it does
  // not start over between them.
  limit.start(kJoinLimitMs);
  signal_->open(options.credentials.url, options.credentials.token);
  QPointer<LiveKitMeetRoomSession> self(this);
  while (!settled) co_await waker.wait();
  // Empty means the primary peer connected; any other text is the reason the join did not succeed.
  const QString error = *settled;
  if (!self) co_return closedFailure();
  limit.stop();
  joining_ = false;
  if (closed_) {
    // The screen gave up (or went away) while joining: leave at once and start no media.
    signal_->sendLeave(LkDisconnectReason::clientInitiated);
    stopPeers();
    signal_->abort();
    co_return closedFailure();
  }
  if (!error.isEmpty()) {
    log(QStringLiteral("could not join the room: ") + shown(error));
    // The server may hold us already: it lets us go at once (others do not see a participant
    // that never came).
    if (signal_->isOpen()) signal_->sendLeave(LkDisconnectReason::joinFailure);
    stopPeers();
    signal_->abort();
    MeetFailure f;
    f.code = MeetFailureCode::mediaUnavailable;
    // The user gets a general, translated text, while the precise reason travels in cause.
    f.message = meetText(kMediaUnavailable);
    f.cause = error;
    failure_ = f;
    setState(MeetConnectionState::failed);
    co_return f;
  }
  // Failures count as a lost connection from here on, since the handlers begin a recovery only in
  // the connected state. Listeners also see the room before devices and media are ready.
  setState(MeetConnectionState::connected);
  publishLocalName();
  co_await refreshDevices();
  if (!self || closed_) co_return closedFailure();
  // Comes before publishInitialMedia, so the first capture starts after the preferred devices have
  // been chosen.
  co_await selectPreferredDevices(options);
  if (!self || closed_) co_return closedFailure();
  rereadAppliedAudioProcessing();
  // Not awaited: the join is reported as done while the microphone and camera are still starting,
  // and a failure there is logged without failing the join.
  publishInitialMedia(options.microphone, options.camera);
  notify();
  co_return MeetDone{};
}

// Serves both the first join and a full rejoin during recovery. The local and remote participants
// are stored before the peers start, because peer events look tracks up in them.
void LiveKitMeetRoomSession::onJoined(const LkJoin& join) {
  local_ = join.participant;
  takeRemotes(join.otherParticipants);
  iceServers_ = join.iceServers;
  log(QStringLiteral("joined room %1 as %2 (%3 other participants)")
          .arg(shown(join.roomName), shown(join.participant.identity))
          .arg(join.otherParticipants.size()));
  startPeers(join);
  // Has to follow startPeers, which calls stopPeers and so clears what was sent for each remote
  // track.
  applyRemoteVideoSettings();
  if (recovery_.active) {
    // A full rejoin (the server did not keep us): a new participant, so our name, our media as
    // the user has it now, and what we want of the others' video go out again.
    recovery_.resumed = true;
    publishLocalName();
    republishChoices();
    applyRemoteVideoSettings(true);
  }
  notify();
}

// Replaces both peer connections with new ones set up from the server's answer. Each peer is wired
// before it starts, so nothing it emits while starting is missed.
void LiveKitMeetRoomSession::startPeers(const LkJoin& join) {
  stopPeers();
  LkPeerOptions options;
  options.iceAddresses = media_.iceAddresses;
  options.measureRemoteMedia = media_.measureRemoteMedia;
  options.measureThroughPlayback = media_.measureThroughPlayback;
  options.iceServers = join.iceServers;
  options.relayOnly = media_.relayOnly;
  // New connections number their offers anew.
  publisherOfferId_ = 0;
  subscriberOfferId_ = 0;
  publisher_ = new LiveKitPeer(LkPeerRole::publisher, options, this);
  subscriber_ = new LiveKitPeer(LkPeerRole::subscriber, options, this);
  // The server chooses which connection is primary. Only that one settles a join: while joining,
  // the other may connect or fail without effect.
  LiveKitPeer* primary = join.subscriberPrimary ? subscriber_.data() : publisher_.data();
  primary_ = primary;
  for (LiveKitPeer* peer : {publisher_.data(), subscriber_.data()}) {
    const bool isPublisher = peer == publisher_.data();
    const LkSignalTarget target = isPublisher ? LkSignalTarget::publisher : LkSignalTarget::subscriber;
    connect(peer, &LiveKitPeer::localCandidate, this, [this, target](const QString& c) { signal_->sendTrickle(c, target); });
    connect(peer, &LiveKitPeer::localDescription, this, [this](const QString& type, const QString& sdp) {
      // The counter is raised before use, so the first offer is number 1 and 0 stays free for
      // servers that send no ids. An answer carries the id of the server's offer it replies to.
      if (type == QLatin1String("offer")) signal_->sendOffer(sdp, ++publisherOfferId_);
      else signal_->sendAnswer(sdp, subscriberOfferId_);
    });
    connect(peer, &LiveKitPeer::dataReceived, this, &LiveKitMeetRoomSession::onDataBytes);
    connect(peer, &LiveKitPeer::failedWith, this, [](const QString& error) { log(QStringLiteral("media: ") + error); });
    // One handler for three phases: during a join the primary's state settles it, during a
    // recovery a failure ends the attempt, and in a connected room a failure begins a recovery.
    connect(peer, &LiveKitPeer::stateChanged, this, [this, peer, primary](LkPeerState state) {
      if (joining_) {
        if (peer != primary) return;
        if (state == LkPeerState::connected) Q_EMIT joinSettled(QString());
        else if (state == LkPeerState::failed) Q_EMIT joinSettled(QStringLiteral("the media connection failed"));
        return;
      }
      if (state == LkPeerState::connected) {
        checkRecovered();
      } else if (state == LkPeerState::failed) {
        // Either connection failing (as LiveKit's server sees it): resume, restarting ICE.
        if (recovery_.active) attemptFailed(QStringLiteral("the media connection failed"), true);
        else if (state_ == MeetConnectionState::connected) beginRecovery(false, QStringLiteral("the media connection failed"));
      }
    });
    connect(peer, &LiveKitPeer::iceRestarted, this, &LiveKitMeetRoomSession::checkRecovered);
    connect(peer, &LiveKitPeer::remoteTrack, this, [this](const QString&, const QString& stream, const QString& track) {
      // LiveKit names the stream "<participant sid>|<track sid>".
      const QString fromStream = stream.section(QLatin1Char('|'), 1);
      const QString trackSid = fromStream.isEmpty() ? track : fromStream;
      const QString participantSid = fromStream.isEmpty() ? QString() : stream.section(QLatin1Char('|'), 0, 0);
      setSubscribed(*remoteTrack(participantSid, trackSid, true), true);
      notify();
    });
    connect(peer, &LiveKitPeer::remoteVideoCodec, this, [this](const QString& stream, const QString& encoding) {
      LiveKitRemoteTrack* t = remoteTrackOfStream(stream, true);
      if (!t || t->codec == encoding) return;
      t->codec = encoding;
      // Decoded after all (a later offer in a codec we decode).
      if (t->undecodable) {
        t->undecodable.reset();
        notify();
      }
    });
    connect(peer, &LiveKitPeer::remoteTrackUndecodable, this, &LiveKitMeetRoomSession::onUndecodable);
    connect(peer, &LiveKitPeer::remoteAudio, this, [this](const QString& stream, double level) { countRemoteMedia(stream, level); });
    connect(peer, &LiveKitPeer::remoteFrame, this, [this](const QString& stream, const QImage& frame) {
      // Frames of a track without a feed are dropped, as nothing shows them.
      if (const LiveKitRemoteTrack* t = remoteTrackOfStream(stream, false); t && t->feed) t->feed->push(frame);
    });
    connect(peer, &LiveKitPeer::localFrame, this, [this](int slot, const QImage& frame) {
      // The slot tells whether the frame comes from the camera or the screen share; the self view
      // is then found by that track's source. A feed that has since been destroyed reads as null
      // and is skipped.
      for (const LocalTrack* t : {&camera_, &screen_}) {
        if (t->slot != slot) continue;
        if (const QPointer<MeetVideoFeed> feed = selfFeeds_.value(int(t->source))) feed->push(frame);
      }
    });
    connect(peer, &LiveKitPeer::remoteVideoFrame, this,
            [this](const QString& stream, int w, int h) { countRemoteMedia(stream, std::nullopt, QSize(w, h)); });
    QString error;
    // A failed start leaves the loop and the method: no data channels are created and no offer is
    // made. A join in progress ends with this error.
    if (!peer->start(&error)) {
      log(QStringLiteral("media: ") + error);
      if (joining_) Q_EMIT joinSettled(error);
      return;
    }
  }
  // The channels are created before negotiating so that the first offer already includes them;
  // otherwise a second negotiation would be needed.
  publisher_->createDataChannels();
  publisher_->negotiate();
}

// Takes both connections down and resets what depended on them; does no harm when there are none.
// Used before new peers start and on every way out of the room.
void LiveKitMeetRoomSession::stopPeers() {
  for (LiveKitPeer* peer : {publisher_.data(), subscriber_.data()}) {
    if (!peer) continue;
    // Disconnected before close(), so that the state change of closing is not taken for a failed
    // connection and does not begin a recovery. deleteLater is used because a signal of this very
    // peer may still be on the stack.
    peer->disconnect(this);
    peer->close();
    peer->deleteLater();
  }
  publisher_ = nullptr;
  subscriber_ = nullptr;
  primary_ = nullptr;
  // Nothing comes any more, and a new connection starts from the server's defaults.
  for (const auto& p : remotes_)
    for (LiveKitRemoteTrack* t : p->tracks()) {
      setSubscribed(*t, false);
      t->sent.reset();
    }
  for (LiveKitRemoteTrack& t : unlisted_) {
    t.subscribed = false;
    t.sent.reset();
  }
  resetLocalTracks();
}

// Starts what the user chose before joining, the microphone first and the camera once that step
// has finished. Media the participant may not publish is logged and skipped.
void LiveKitMeetRoomSession::publishInitialMedia(bool microphone, bool camera) {
  if (!local_) return;
  if (microphone && !canPublishMicrophone())
    log(QStringLiteral("initial media capture unavailable: the microphone may not be published"));
  if (camera && !canPublishCamera()) log(QStringLiteral("initial media capture unavailable: the camera may not be published"));
  // The lambda captures nothing and takes its values as parameters: parameters are kept in the
  // coroutine's frame, whereas captures would vanish with the temporary lambda at the first wait.
  [](QPointer<LiveKitMeetRoomSession> self, bool microphone, bool camera) -> QCoro::Task<void> {
    if (self && microphone && self->canPublishMicrophone()) {
      if (const MeetStepError e = co_await self->setMicrophoneEnabled(true))
        log(QStringLiteral("initial media capture unavailable: ") + *e);
    }
    // The session and the permission are looked at again, as either may have changed while the
    // microphone was starting.
    if (self && camera && self->canPublishCamera()) {
      if (const MeetStepError e = co_await self->setCameraEnabled(true))
        log(QStringLiteral("initial media capture unavailable: ") + *e);
    }
  }(QPointer<LiveKitMeetRoomSession>(this), microphone, camera);
}

// Asks the server to rename us when its name for us differs from the one this app was given.
// Without a given name or before the join there is nothing to do, and a token that forbids
// renaming leads to a log line alone.
void LiveKitMeetRoomSession::publishLocalName() {
  if (!applicationName_ || applicationName_->isEmpty() || !local_) return;
  const LkParticipant& me = *local_;
  const MeetLocalNameAction action =
      meetLocalNameAction(me.identity, me.permission.canUpdateMetadata, me.name, *applicationName_);
  if (action == MeetLocalNameAction::none) return;
  log(QStringLiteral("local name from the SFU is \"%1\" (identity %2); this app knows it as \"%3\"; canUpdateMetadata=%4")
          .arg(shown(me.name), shown(me.identity), shown(*applicationName_),
               me.permission.canUpdateMetadata ? QStringLiteral("true") : QStringLiteral("false")));
  if (action == MeetLocalNameAction::blockedByToken) {
    log(QStringLiteral("the access token does not allow a rename, so the other participants will keep seeing \"%1\". "
                       "The control plane must mint the display name into the host token.")
            .arg(shown(me.name.isEmpty() ? me.identity : me.name)));
    return;
  }
  // Kept so that requestFailed can tell a refused rename from other refused requests.
  nameRequestId_ = nextRequestId_++;
  signal_->sendUpdateName(*applicationName_, nameRequestId_);
}

// Splits incoming packets by origin: one that names a sender goes out as participantData, one
// without a sender enters the room's data stream. Bytes that do not decode and packets that are
// not user data are dropped.
void LiveKitMeetRoomSession::onDataBytes(const QByteArray& bytes) {
  const auto packet = decodeLkDataPacket(bytes);
  if (!packet || !packet->isUser) return;
  // Only the server's own packets: anything a participant sent names its sender, in the
  // packet's field or in the user packet's older ones.
  if (packet->hasSender()) {
    if (!closed_) {
      Q_EMIT participantData(packet->participantIdentity.isEmpty() ? packet->userParticipantIdentity : packet->participantIdentity,
                             packet->topic, packet->payload);
    }
    return;
  }
  if (data_->isClosed()) return;
  // A large payload is read off the window's thread; the room gets the packets in their order.
  data_->addPacket(packet->topic, packet->payload);
}

// A leave during the join counts as a refusal, whatever action it asks for. Later, disconnect ends
// the session for good, while the other actions begin a recovery.
void LiveKitMeetRoomSession::onLeave(LkDisconnectReason reason, LkLeaveAction action) {
  if (joining_) {
    Q_EMIT joinSettled(QStringLiteral("the media server refused the join (reason %1)").arg(int(reason)));
    return;
  }
  if (action == LkLeaveAction::disconnect) {
    endWith(reasonFor(reason));
    return;
  }
  const QString why = QStringLiteral("the media server asks to %1 (reason %2)")
                          .arg(action == LkLeaveAction::reconnect ? QStringLiteral("reconnect") : QStringLiteral("resume"))
                          .arg(int(reason));
  // True asks for a full rejoin as a new participant, false for resuming the present session.
  beginRecovery(action == LkLeaveAction::reconnect, why);
}

// Decides by phase, like the peers' state handler. In any other state, such as after a disconnect,
// the closing is expected and ignored.
void LiveKitMeetRoomSession::onSignalClosed(const QString& error) {
  if (joining_) {
    Q_EMIT joinSettled(error);
    return;
  }
  if (recovery_.active) {
    // False leaves resuming open to the next attempt, since a lost signal alone does not call for
    // joining anew.
    attemptFailed(error, false);
    return;
  }
  if (state_ == MeetConnectionState::connected) beginRecovery(false, error);
}

// Ends the session on the server's word, so no leave is sent back, unlike in disconnectRoom.
void LiveKitMeetRoomSession::endWith(MeetDisconnectReason reason) {
  reason_ = reason;
  log(QStringLiteral("disconnected (%1)").arg(meetDisconnectReasonName(reason)));
  // A retry left pending would try to bring back a room that has just ended.
  retryTimer_.stop();
  attemptTimer_.stop();
  recovery_ = {};
  stopPeers();
  signal_->abort();
  setState(MeetConnectionState::disconnected);
}

// Leaves at the user's wish. The leave must go out before abort() drops the signal. The session is
// not closed by this, so listeners still get the change to disconnected.
QCoro::Task<void> LiveKitMeetRoomSession::disconnectRoom() {
  reason_ = MeetDisconnectReason::left;
  retryTimer_.stop();
  attemptTimer_.stop();
  recovery_ = {};
  if (signal_->isOpen()) signal_->sendLeave(LkDisconnectReason::clientInitiated);
  stopPeers();
  signal_->abort();
  setState(MeetConnectionState::disconnected);
  co_return;
}

// Final, and harmless when called twice. Unlike disconnectRoom it leaves state_ as it is and tells
// listeners nothing, because closed_ is set first.
QCoro::Task<void> LiveKitMeetRoomSession::close() {
  if (closed_) co_return;
  closed_ = true;
  retryTimer_.stop();
  attemptTimer_.stop();
  data_->close();
  if (signal_->isOpen() && state_ != MeetConnectionState::disconnected)
    signal_->sendLeave(LkDisconnectReason::clientInitiated);
  stopPeers();
  signal_->abort();
  // A connect that still waits finishes now, without media.
  if (joining_) Q_EMIT joinSettled(kClosedMessage);
  // Removes every receiver of changed, so none is called during the wait for the effects.
  disconnect(this, &MeetRoomSession::changed, nullptr, nullptr);
  co_await effects_->close();
}

// Builds the view of one participant; a null remote means the local one. A flag is true when at
// least one matching track qualifies.
MeetRoomParticipant LiveKitMeetRoomSession::snapshot(const LkParticipant& p, const LiveKitRemoteParticipant* remote) const {
  const bool isLocal = !remote;
  MeetRoomParticipant out;
  out.sid = p.sid;
  out.identity = p.identity;
  out.name = resolveMeetDisplayName(p.identity, isLocal, applicationName_, p.name);
  out.isLocal = isLocal;
  out.speaking = speakers_.contains(p.sid);
  for (const LkTrack& t : p.tracks) {
    if (t.muted) continue;
    if (remote) {
      const LiveKitRemoteTrack* state = remote->track(t.sid);
      // For others, a track counts once it is really received: a camera that is published and
      // unmuted but not yet arriving still shows as off.
      if (!state || !state->received()) continue;
    }
    if (t.source == LkTrackSource::microphone) out.mic = true;
    if (t.source == LkTrackSource::camera) out.camera = true;
    if (t.source == LkTrackSource::screenShare && t.kind == LkTrackKind::video) out.screen = true;
  }
  // Empty metadata is handed on as absent, so the helpers need not tell the two apart.
  const std::optional<QString> metadata = p.metadata.isEmpty() ? std::nullopt : std::optional<QString>(p.metadata);
  out.role = meetParticipantRoleFromMetadata(metadata);
  out.avatarUrl = meetAvatarUrlFromMetadata(metadata);
  return out;
}

// The local participant comes first. Before the first join the list is empty.
QList<MeetRoomParticipant> LiveKitMeetRoomSession::participants() const {
  QList<MeetRoomParticipant> out;
  if (!local_) return out;
  out << snapshot(*local_, nullptr);
  for (const auto& p : remotes_) out << snapshot(p->info(), p.get());
  return out;
}

// Returns false when closed, before the join or while there is no publisher, as after stopPeers;
// the data is not kept for later. Otherwise the result is that of sendData.
bool LiveKitMeetRoomSession::publishData(const QString& topic, const QByteArray& payload, bool reliable) {
  if (closed_ || !publisher_ || !local_) return false;
  LkDataPacket packet;
  packet.reliable = reliable;
  packet.topic = topic;
  packet.payload = payload;
  return publisher_->sendData(encodeLkDataPacket(packet), reliable);
}

std::unique_ptr<MeetRoomSession> LiveKitMeetRoomSessionFactory::create() {
  // Created without a parent, so the returned pointer is the sole owner.
  return std::make_unique<LiveKitMeetRoomSession>(media_);
}

}  // namespace tesmo::meet
