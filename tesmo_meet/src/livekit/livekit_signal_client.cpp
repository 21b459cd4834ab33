/*
 * Speaks LiveKit's signalling protocol over one WebSocket: requests go out as binary protobuf
 * messages, and replies are parsed and passed on as Qt signals that carry plain Lk structs. open()
 * replaces any earlier socket; the connection then ends through fail(), which emits closed(),
 * through a leave message, which emits leaveReceived() instead, or silently through abort(). All
 * of these leave socket_ null, and the socket handlers compare their own socket with socket_, so a
 * replaced one cannot disturb its successor. One timer sends pings once the session is up; the
 * other is restarted by each readable message and fails the connection when it runs out.
 */
#include "tesmo_meet/src/livekit/livekit_signal_client.h"

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include "platform/log.h"
#include "tesmo_meet/src/livekit/livekit_signal.pb.h"

namespace tesmo::meet::livekit {
using platform::logLine;

namespace {

const QString kLog = QStringLiteral("LiveKitSignal");
// The protocol version this client speaks (subscriber offers come from the server, trickle
// candidates as JSON, leave messages with an action).
constexpr int kProtocolVersion = 12;

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// A type that is neither video nor data counts as audio. The source is clamped to the five values
// of LkTrackSource, so the cast gives a declared one: a number of 7 becomes 4, screenShareAudio.
LkTrack trackFrom(const ::livekit::TrackInfo& t) {
  LkTrack track;
  track.sid = qs(t.sid());
  track.name = qs(t.name());
  track.kind = t.type() == ::livekit::VIDEO ? LkTrackKind::video
               : t.type() == ::livekit::DATA ? LkTrackKind::data
                                             : LkTrackKind::audio;
  track.source = LkTrackSource(std::clamp(int(t.source()), 0, 4));
  track.muted = t.muted();
  track.mid = qs(t.mid());
  track.stream = qs(t.stream());
  return track;
}

LkParticipant participantFrom(const ::livekit::ParticipantInfo& p) {
  LkParticipant out;
  out.sid = qs(p.sid());
  out.identity = qs(p.identity());
  out.name = qs(p.name());
  out.metadata = qs(p.metadata());
  out.state = LkParticipant::State(std::clamp(int(p.state()), 0, 3));
  out.version = p.version();
  // Without a permission message the defaults of LkPermission stay, so nothing is allowed. Check
  // canPublish before canPublishSources, because an empty list there means every source.
  if (p.has_permission()) {
    const auto& perm = p.permission();
    out.permission.canSubscribe = perm.can_subscribe();
    out.permission.canPublish = perm.can_publish();
    out.permission.canPublishData = perm.can_publish_data();
    out.permission.canUpdateMetadata = perm.can_update_metadata();
    for (int s : perm.can_publish_sources()) out.permission.canPublishSources << LkTrackSource(std::clamp(s, 0, 4));
  }
  for (const auto& t : p.tracks()) out.tracks << trackFrom(t);
  return out;
}

// One entry may list several URLs that share a user name and credential, so they are kept
// together.
QList<LkIceServer> iceServersFrom(const google::protobuf::RepeatedPtrField<::livekit::ICEServer>& servers) {
  QList<LkIceServer> out;
  for (const auto& s : servers) {
    LkIceServer server;
    for (const auto& u : s.urls()) server.urls << qs(u);
    server.username = qs(s.username());
    server.credential = qs(s.credential());
    out << server;
  }
  return out;
}

::livekit::TrackType typeOf(LkTrackKind kind) {
  // The inverse of the kind mapping in trackFrom().
  return kind == LkTrackKind::video ? ::livekit::VIDEO : kind == LkTrackKind::data ? ::livekit::DATA : ::livekit::AUDIO;
}

}  // namespace

// Values of zero or less keep the defaults of LkPingTiming. For example, 10 and 20 give 10000 and
// 20000 ms, 0 and 0 give 5000 and 15000 ms, and 3600 counts as 60 and gives 60000 ms. The limit is
// applied before the multiplication, so a huge value cannot overflow the int.
LkPingTiming livekitPingTiming(qint64 intervalSeconds, qint64 timeoutSeconds) {
  LkPingTiming timing;
  if (intervalSeconds > 0) timing.intervalMs = int(std::min(intervalSeconds, kLiveKitMaxPingSeconds) * 1000);
  if (timeoutSeconds > 0) timing.timeoutMs = int(std::min(timeoutSeconds, kLiveKitMaxPingSeconds) * 1000);
  return timing;
}

QUrl livekitSignalUrl(const QString& url, const QString& token, bool reconnect, const QString& participantSid) {
  QUrl u(url);
  // Schemes other than https and http pass through unchanged; open() refuses what is not ws or wss
  // afterwards.
  if (u.scheme() == QLatin1String("https")) u.setScheme(QStringLiteral("wss"));
  if (u.scheme() == QLatin1String("http")) u.setScheme(QStringLiteral("ws"));
  QString path = u.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  // A path of "/base//" becomes "/base/rtc", and an empty path or "/" becomes "/rtc".
  u.setPath(path + QStringLiteral("/rtc"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("access_token"), token);
  query.addQueryItem(QStringLiteral("protocol"), QString::number(kProtocolVersion));
  query.addQueryItem(QStringLiteral("auto_subscribe"), QStringLiteral("1"));
  query.addQueryItem(QStringLiteral("adaptive_stream"), QStringLiteral("1"));
  query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
  query.addQueryItem(QStringLiteral("version"), QStringLiteral("1.0.0"));
  query.addQueryItem(QStringLiteral("os"), QStringLiteral("linux"));
  if (reconnect) {
    query.addQueryItem(QStringLiteral("reconnect"), QStringLiteral("1"));
    if (!participantSid.isEmpty()) query.addQueryItem(QStringLiteral("sid"), participantSid);
  }
  // Replaces any query the given URL already had.
  u.setQuery(query);
  return u;
}

LiveKitSignalClient::LiveKitSignalClient(QObject* parent) : QObject(parent) {
  // Pings repeat until abort() stops them, while the silence timer fires once, since fail() ends
  // the connection anyway.
  pingTimer_.setSingleShot(false);
  silenceTimer_.setSingleShot(true);
  connect(&pingTimer_, &QTimer::timeout, this, &LiveKitSignalClient::sendPing);
  connect(&silenceTimer_, &QTimer::timeout, this,
          [this] { fail(QStringLiteral("the media server stopped answering")); });
}

// abort() disconnects the handlers before it drops the socket, so no closed() is emitted from a
// client that is being destroyed.
LiveKitSignalClient::~LiveKitSignalClient() { abort(); }

// A socket that is still connecting is not open, although socket_ is already set.
bool LiveKitSignalClient::isOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

void LiveKitSignalClient::open(const QString& url, const QString& token, bool reconnect, const QString& participantSid) {
  // Drops the earlier connection without closed(), so a caller may reopen at any time.
  abort();
  // Must be cleared for each attempt: while it is set, fail() returns at once and closed() would
  // not report the new failure.
  failed_ = false;
  reconnecting_ = reconnect;
  const QUrl address = livekitSignalUrl(url, token, reconnect, participantSid);
  if (!address.isValid() || (address.scheme() != QLatin1String("wss") && address.scheme() != QLatin1String("ws"))) {
    // Queued, so that closed() reaches the caller after open() has returned and not from inside
    // it.
    QMetaObject::invokeMethod(this, [this] { fail(QStringLiteral("invalid media server URL")); }, Qt::QueuedConnection);
    return;
  }
  // The token travels in the address: unencrypted only to this machine.
  if (address.scheme() == QLatin1String("ws") && !QHostAddress(address.host()).isLoopback() &&
      address.host() != QLatin1String("localhost")) {
    // QHostAddress parses literal addresses and looks up no names, so localhost is compared by
    // name and every other host name counts as remote.
    QMetaObject::invokeMethod(this, [this] { fail(QStringLiteral("the media server must be reached over TLS (wss)")); },
                              Qt::QueuedConnection);
    return;
  }
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  // The handlers capture this copy, because socket_ may already be null or point to a newer socket
  // when they run.
  QWebSocket* socket = socket_;
  // Both limits are needed, since a message may arrive split into many frames that are each small
  // enough.
  socket->setMaxAllowedIncomingFrameSize(quint64(kLiveKitMaxSignalMessageBytes));
  socket->setMaxAllowedIncomingMessageSize(quint64(kLiveKitMaxSignalMessageBytes));
  // An oversized message can be noticed here or in the disconnected handler. Whichever reaches
  // failOversized() first clears socket_, so the other does nothing. The QPointer covers a socket
  // deleted before the delayed call runs.
  connect(socket, &QWebSocket::aboutToClose, this, [this, socket] {
    if (socket != socket_ || socket->closeCode() != QWebSocketProtocol::CloseCodeTooMuchData) return;
    // After Qt has finished its own close of the socket.
    QTimer::singleShot(0, this, [this, socket = QPointer<QWebSocket>(socket)] {
      if (socket && socket == socket_) failOversized();
    });
  });
  connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& bytes) {
    if (socket == socket_) onBinary(bytes);
  });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] {
    if (socket != socket_) return;
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
      failOversized();
      return;
    }
    fail(socket->closeReason().isEmpty() ? QStringLiteral("the signal connection closed")
                                         : QStringLiteral("the signal connection closed: ") + socket->closeReason());
  });
  // qOverload picks the signal, because error() is also the name of the getter. An error is often
  // followed by disconnected; the first one reported wins, as abort() cuts the remaining
  // connections.
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
    if (socket == socket_) fail(socket->errorString());
  });
  // Certificate errors are not ignored: the first one ends the attempt, and its text goes to
  // closed().
  connect(socket, &QWebSocket::sslErrors, this, [this, socket](const QList<QSslError>& errors) {
    if (socket == socket_ && !errors.isEmpty()) fail(errors.first().errorString());
  });
  // The server must speak within the time limit of a join too.
  silenceTimer_.start(pingTimeoutMs_);
  // Only the host is logged, because the full address contains the access token.
  logLine(kLog, QStringLiteral("connecting to %1%2").arg(address.host(), reconnect ? QStringLiteral(" (resume)") : QString()));
  socket->open(address);
}

// May be called repeatedly and from within a handler of the socket itself; without a socket it
// only stops the timers.
void LiveKitSignalClient::abort() {
  pingTimer_.stop();
  silenceTimer_.stop();
  if (!socket_) return;
  QWebSocket* socket = socket_;
  // Cleared and disconnected before the socket is aborted, so that the disconnected signal this
  // causes does not come back as a failure.
  socket_ = nullptr;
  socket->disconnect(this);
  socket->abort();
  // Deleted later, because one of the socket's own signals may still be running further up the
  // stack.
  socket->deleteLater();
}

// Lets one failure through per open(): the first reason is reported, and later ones from the same
// connection are dropped.
void LiveKitSignalClient::fail(const QString& error) {
  if (failed_) return;
  failed_ = true;
  logLine(kLog, QStringLiteral("signal lost: %1").arg(error));
  abort();
  // Emitted last, when the old socket is gone, so a slot may call open() directly without its new
  // socket being torn down here.
  Q_EMIT closed(error);
}

void LiveKitSignalClient::failOversized() {
  logLine(kLog, QStringLiteral("the server sent a message larger than %1 bytes; connection dropped")
                    .arg(kLiveKitMaxSignalMessageBytes));
  fail(QStringLiteral("message from the server too large"));
}

void LiveKitSignalClient::send(const QByteArray& bytes) {
  // Nothing is queued: a request made before the socket is connected, or after it was lost, is
  // dropped silently.
  if (!isOpen()) return;
  socket_->sendBinaryMessage(bytes);
}

namespace {
QByteArray bytesOf(const ::livekit::SignalRequest& request) {
  std::string out;
  request.SerializeToString(&out);
  return QByteArray::fromStdString(out);
}
}  // namespace

void LiveKitSignalClient::sendOffer(const QString& sdp, quint32 id) {
  ::livekit::SignalRequest r;
  r.mutable_offer()->set_type("offer");
  r.mutable_offer()->set_sdp(ss(sdp));
  r.mutable_offer()->set_id(id);
  send(bytesOf(r));
}

// offerId is the id that came with offerReceived(), which ties the answer to that offer.
void LiveKitSignalClient::sendAnswer(const QString& sdp, quint32 offerId) {
  ::livekit::SignalRequest r;
  r.mutable_answer()->set_type("answer");
  r.mutable_answer()->set_sdp(ss(sdp));
  r.mutable_answer()->set_id(offerId);
  send(bytesOf(r));
}

void LiveKitSignalClient::sendTrickle(const QString& candidateInit, LkSignalTarget target) {
  ::livekit::SignalRequest r;
  r.mutable_trickle()->set_candidateinit(ss(candidateInit));
  r.mutable_trickle()->set_target(target == LkSignalTarget::subscriber ? ::livekit::SUBSCRIBER : ::livekit::PUBLISHER);
  send(bytesOf(r));
}

// The cid chosen here comes back in trackPublished() with the server's description of the track,
// so the caller can match the two.
void LiveKitSignalClient::sendAddTrack(const LkAddTrack& request) {
  ::livekit::SignalRequest r;
  auto* a = r.mutable_add_track();
  a->set_cid(ss(request.cid));
  a->set_name(ss(request.name));
  // Anything but video is announced as audio.
  a->set_type(request.kind == LkTrackKind::video ? ::livekit::VIDEO : ::livekit::AUDIO);
  // The plain cast needs LkTrackSource to keep the numbers of the wire protocol, as trackFrom()
  // does in the other direction.
  a->set_source(::livekit::TrackSource(int(request.source)));
  a->set_width(request.width);
  a->set_height(request.height);
  a->set_muted(request.muted);
  a->set_disable_dtx(request.disableDtx);
  a->set_disable_red(request.disableRed);
  for (const LkVideoLayer& l : request.layers) {
    auto* layer = a->add_layers();
    layer->set_quality(::livekit::VideoQuality(l.quality));
    layer->set_width(l.width);
    layer->set_height(l.height);
    layer->set_bitrate(l.bitrate);
  }
  send(bytesOf(r));
}

void LiveKitSignalClient::sendMute(const QString& trackSid, bool muted) {
  ::livekit::SignalRequest r;
  r.mutable_mute()->set_sid(ss(trackSid));
  r.mutable_mute()->set_muted(muted);
  send(bytesOf(r));
}

// If the server refuses the change, requestFailed() carries the same requestId.
void LiveKitSignalClient::sendUpdateName(const QString& name, quint32 requestId) {
  ::livekit::SignalRequest r;
  r.mutable_update_metadata()->set_name(ss(name));
  r.mutable_update_metadata()->set_request_id(requestId);
  send(bytesOf(r));
}

void LiveKitSignalClient::sendLeave(LkDisconnectReason reason) {
  ::livekit::SignalRequest r;
  r.mutable_leave()->set_reason(::livekit::DisconnectReason(int(reason)));
  r.mutable_leave()->set_action(::livekit::LeaveRequest::DISCONNECT);
  send(bytesOf(r));
  // Pushes the message towards the network now, because a following abort() discards whatever is
  // still buffered. The pointer is checked again since send() returns quietly without a socket.
  if (socket_) socket_->flush();
}

void LiveKitSignalClient::sendTrackSettings(const QStringList& trackSids, const LkTrackSettings& settings) {
  ::livekit::SignalRequest r;
  auto* t = r.mutable_track_setting();
  for (const QString& sid : trackSids) t->add_track_sids(ss(sid));
  t->set_disabled(settings.disabled);
  t->set_width(settings.width);
  t->set_height(settings.height);
  // Keeps the quality within low, medium and high: 5 is sent as 2.
  t->set_quality(::livekit::VideoQuality(std::clamp(settings.quality, 0, 2)));
  send(bytesOf(r));
}

void LiveKitSignalClient::sendSubscription(const QStringList& trackSids, bool subscribe) {
  ::livekit::SignalRequest r;
  auto* u = r.mutable_subscription();
  for (const QString& sid : trackSids) u->add_track_sids(ss(sid));
  u->set_subscribe(subscribe);
  send(bytesOf(r));
}

void LiveKitSignalClient::sendSyncState(const LkSyncState& state) {
  ::livekit::SignalRequest r;
  auto* sync = r.mutable_sync_state();
  // A description that does not exist yet is left out entirely, not sent as an empty one.
  if (!state.answerSdp.isEmpty()) {
    sync->mutable_answer()->set_type("answer");
    sync->mutable_answer()->set_sdp(ss(state.answerSdp));
    sync->mutable_answer()->set_id(state.answerId);
  }
  if (!state.offerSdp.isEmpty()) {
    sync->mutable_offer()->set_type("offer");
    sync->mutable_offer()->set_sdp(ss(state.offerSdp));
    sync->mutable_offer()->set_id(state.offerId);
  }
  for (const LkPublishedTrack& p : state.publishTracks) {
    auto* published = sync->add_publish_tracks();
    published->set_cid(ss(p.cid));
    auto* info = published->mutable_track();
    info->set_sid(ss(p.track.sid));
    info->set_type(typeOf(p.track.kind));
    info->set_name(ss(p.track.name));
    info->set_muted(p.track.muted);
    info->set_source(::livekit::TrackSource(int(p.track.source)));
    info->set_mid(ss(p.track.mid));
  }
  for (const LkDataChannel& c : state.dataChannels) {
    auto* info = sync->add_data_channels();
    info->set_label(ss(c.label));
    info->set_id(c.id);
    info->set_target(c.target == LkSignalTarget::subscriber ? ::livekit::SUBSCRIBER : ::livekit::PUBLISHER);
  }
  // With automatic subscription the server is told which tracks we left.
  auto* subscription = sync->mutable_subscription();
  subscription->set_subscribe(false);
  for (const QString& sid : state.unsubscribedTrackSids) subscription->add_track_sids(ss(sid));
  // Paused tracks go in a list of their own, apart from the unsubscribed ones above.
  for (const QString& sid : state.disabledTrackSids) sync->add_track_sids_disabled(ss(sid));
  send(bytesOf(r));
}

// The content of the reply is not used: onBinary() only needs its arrival to restart the silence
// timer.
void LiveKitSignalClient::sendPing() {
  ::livekit::SignalRequest r;
  r.mutable_ping_req()->set_timestamp(QDateTime::currentMSecsSinceEpoch());
  send(bytesOf(r));
}

void LiveKitSignalClient::onBinary(const QByteArray& bytes) {
  ::livekit::SignalResponse m;
  // The int cast holds because open() limits messages to 16 MiB. An unreadable message does not
  // restart the silence timer.
  if (!m.ParseFromArray(bytes.constData(), int(bytes.size()))) {
    logLine(kLog, QStringLiteral("unreadable message (%1 bytes) ignored").arg(bytes.size()));
    return;
  }
  // Any message shows the server is alive.
  silenceTimer_.start(pingTimeoutMs_);
  using R = ::livekit::SignalResponse;
  switch (m.message_case()) {
    case R::kJoin: {
      const auto& j = m.join();
      LkJoin join;
      join.roomSid = qs(j.room().sid());
      join.roomName = qs(j.room().name());
      join.participant = participantFrom(j.participant());
      for (const auto& p : j.other_participants()) join.otherParticipants << participantFrom(p);
      join.iceServers = iceServersFrom(j.ice_servers());
      join.subscriberPrimary = j.subscriber_primary();
      join.pingIntervalSeconds = j.ping_interval();
      join.pingTimeoutSeconds = j.ping_timeout();
      join.serverVersion = qs(j.server_version());
      const LkPingTiming timing = livekitPingTiming(join.pingIntervalSeconds, join.pingTimeoutSeconds);
      // Kept beyond this connection: the next open() uses it as the time limit for connecting.
      pingTimeoutMs_ = timing.timeoutMs;
      // Started again, because the start above the switch still used the previous time-out.
      silenceTimer_.start(pingTimeoutMs_);
      // The timers run before joined() is emitted, so a slot that calls abort() leaves them
      // stopped.
      pingTimer_.start(timing.intervalMs);
      Q_EMIT joined(join);
      break;
    }
    case R::kReconnect:
      // A resumed session gets no join message and so no interval, and open() has stopped the
      // timer. A third of the time-out is used, but at least one second: 15000 gives 5000 ms, 2000
      // gives 1000 ms.
      if (!pingTimer_.isActive() && pingTimeoutMs_ > 0) pingTimer_.start(std::max(1000, pingTimeoutMs_ / 3));
      Q_EMIT reconnected(iceServersFrom(m.reconnect().ice_servers()));
      break;
    case R::kRefreshToken:
      // An empty token is not passed on, so it cannot replace a usable one.
      if (!m.refresh_token().empty()) Q_EMIT tokenRefreshed(qs(m.refresh_token()));
      break;
    case R::kOffer: Q_EMIT offerReceived(qs(m.offer().sdp()), m.offer().id()); break;
    case R::kAnswer: Q_EMIT answerReceived(qs(m.answer().sdp()), m.answer().id()); break;
    case R::kTrickle:
      Q_EMIT trickleReceived(qs(m.trickle().candidateinit()),
                             m.trickle().target() == ::livekit::SUBSCRIBER ? LkSignalTarget::subscriber
                                                                           : LkSignalTarget::publisher);
      break;
    case R::kUpdate: {
      QList<LkParticipant> list;
      for (const auto& p : m.update().participants()) list << participantFrom(p);
      Q_EMIT participantsUpdated(list);
      break;
    }
    case R::kTrackPublished:
      Q_EMIT trackPublished(qs(m.track_published().cid()), trackFrom(m.track_published().track()));
      break;
    case R::kTrackUnpublished: Q_EMIT trackUnpublished(qs(m.track_unpublished().track_sid())); break;
    case R::kSpeakersChanged: {
      QList<LkSpeaker> list;
      for (const auto& s : m.speakers_changed().speakers()) list << LkSpeaker{qs(s.sid()), s.level(), s.active()};
      Q_EMIT speakersChanged(list);
      break;
    }
    case R::kMute: Q_EMIT trackMuted(qs(m.mute().sid()), m.mute().muted()); break;
    case R::kSubscriptionPermissionUpdate: {
      const auto& u = m.subscription_permission_update();
      Q_EMIT subscriptionPermissionChanged(qs(u.participant_sid()), qs(u.track_sid()), u.allowed());
      break;
    }
    case R::kRequestResponse:
      // Reason 0 is not reported; any other is passed on as a failure.
      if (m.request_response().reason() != 0)
        Q_EMIT requestFailed(m.request_response().request_id(), qs(m.request_response().message()));
      break;
    case R::kLeave: {
      const auto& l = m.leave();
      LkLeaveAction action = LkLeaveAction(std::clamp(int(l.action()), 0, 2));
      // Older servers say only whether the client may reconnect.
      if (l.action() == ::livekit::LeaveRequest::DISCONNECT && l.can_reconnect()) action = LkLeaveAction::reconnect;
      // Not clamped, so the result may be a number without an enumerator, such as 11; code that
      // switches on it needs a default branch.
      const auto reason = LkDisconnectReason(int(l.reason()));
      logLine(kLog, QStringLiteral("server asks to leave (reason %1, action %2)").arg(int(l.reason())).arg(int(action)));
      failed_ = true;  // the leave explains the close that follows
      // Dropped before the signal, as in fail(), so a slot may call open() at once. closed() does
      // not follow a leave.
      abort();
      Q_EMIT leaveReceived(reason, action);
      break;
    }
    // Pongs have done their work by restarting the silence timer. Without a default branch, a
    // compiler that checks enum switches can point out message kinds added later.
    case R::kPong:
    case R::kPongResp:
    case R::kRoomUpdate:
    case R::MESSAGE_NOT_SET: break;
  }
}

}  // namespace tesmo::meet::livekit
