#pragma once
// The meeting screens' view of the one connection to a meeting's media room: its connection
// state, its participants, and the data packets the server sends into the room (the live
// updates of chat, whiteboard, presentation, capture, transcript, policy and interactions).
// The LiveKit session implements it; tests drive the controllers with a data stream alone.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/core/meet_event.h"
#include "tesmo_meet/src/core/meet_failure.h"
#include "tesmo_meet/src/session/meet_room_participant.h"
#include "tesmo_meet/src/session/meet_session_media.h"

namespace tesmo::meet {

// One data packet of the server: its topic (never empty) and its JSON object.
struct MeetRoomDataEvent {
  QString topic;
  QJsonObject json;

  // The event of a server packet: a non-empty topic and a payload that is strict UTF-8 holding
  // a JSON object; none for anything else (malformed UTF-8, other JSON values, no topic). The
  // sender check (only the server's own packets) is the session's.
  static std::optional<MeetRoomDataEvent> fromPacket(const QString& topic, const QByteArray& payload);
  bool operator==(const MeetRoomDataEvent&) const = default;
};

// The topics in use ("tesmo.meet." + name + ".v1").
namespace MeetTopics {
inline const QString chat = QStringLiteral("tesmo.meet.chat.v1");
inline const QString whiteboard = QStringLiteral("tesmo.meet.whiteboard.v1");
inline const QString whiteboardPresence = QStringLiteral("tesmo.meet.whiteboard-presence.v1");
inline const QString presentation = QStringLiteral("tesmo.meet.presentation.v1");
inline const QString presentationPresence = QStringLiteral("tesmo.meet.presentation-presence.v1");
inline const QString mediaRequest = QStringLiteral("tesmo.meet.media-request.v1");
inline const QString capture = QStringLiteral("tesmo.meet.capture.v1");
inline const QString transcript = QStringLiteral("tesmo.meet.transcript.v1");
inline const QString policy = QStringLiteral("tesmo.meet.policy.v1");
inline const QString interaction = QStringLiteral("tesmo.meet.interaction.v1");
}  // namespace MeetTopics

// The broadcast stream of a room's data events: every listener connected to `received` sees the
// packets that arrive while it listens. Closing drops the listeners and every later packet.
class MeetRoomDataStream : public QObject {
  Q_OBJECT
 public:
  // A payload larger than this is read on a worker thread: reading a large one here would hold
  // the window's thread for as long.
  static constexpr qsizetype kReadHereBytes = 256 * 1024;

  using QObject::QObject;
  // Delivers the event to the listeners (before this returns) unless the stream is closed.
  void add(const MeetRoomDataEvent& event);
  // Reads a server packet (MeetRoomDataEvent::fromPacket) and delivers its event, if it makes
  // one: at once when it is small and nothing read elsewhere is waiting, else once read, always
  // in the order the packets came.
  void addPacket(const QString& topic, const QByteArray& payload);
  void close();
  bool isClosed() const { return closed_; }
  // Packets waiting to be read or to be delivered after one being read.
  qsizetype waiting() const { return qsizetype(waiting_.size()); }

 Q_SIGNALS:
  void received(const tesmo::meet::MeetRoomDataEvent& event);

 private:
  struct Waiting {
    bool read = false;
    bool large = false;
    std::optional<MeetRoomDataEvent> event;
  };
  void deliverRead();

  bool closed_ = false;
  std::deque<std::shared_ptr<Waiting>> waiting_;
};

enum class MeetDisconnectReason { left, roomEnded, removed, server, network, unknown };
QString meetDisconnectReasonName(MeetDisconnectReason reason);

// Where and with what the room is joined (from the control plane's media credentials).
struct MeetRoomCredentials {
  QString url;    // the media server
  QString token;  // the room access token
};

struct MeetRoomConnectOptions {
  MeetRoomCredentials credentials;
  bool microphone = false;  // publish the microphone on joining
  bool camera = false;      // publish the camera on joining
  std::optional<QString> displayName;  // the local user's name as the application knows it
  std::optional<QString> microphoneId;
  std::optional<QString> speakerId;
  std::optional<QString> cameraId;
};

// The session interface the meeting screens hold. `changed` fires whenever anything visible
// changes (never after close); the track events come just before the `changed` that shows them. The QObject names connect/disconnect are taken, so joining and
// leaving are connectRoom and disconnectRoom.
class MeetRoomSession : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MeetRoomSession() override = default;

  // Joins the room: idle -> connecting -> connected, or failed with failure() set. Fails with
  // "MeetRoomSession is closed" after close().
  virtual QCoro::Task<MeetResult<MeetDone>> connectRoom(MeetRoomConnectOptions options) = 0;
  // Leaves at the user's request (reason left, state disconnected).
  virtual QCoro::Task<void> disconnectRoom() = 0;
  // Releases everything once; safe to call again; the session is unusable afterwards.
  virtual QCoro::Task<void> close() = 0;

  // A new snapshot on every read: the local participant first, then the remote ones in the
  // room's order; empty before connecting.
  virtual QList<MeetRoomParticipant> participants() const = 0;
  virtual MeetConnectionState connectionState() const = 0;
  virtual std::optional<MeetDisconnectReason> disconnectReason() const = 0;
  // Why connecting failed, or none.
  virtual std::optional<MeetFailure> failure() const = 0;
  // The room's data packets (the same stream for the session's whole life).
  virtual MeetRoomDataStream* roomData() const = 0;
  // The session's local media (the session's own object, for its whole life); null for a
  // session without local media.
  virtual MeetSessionMedia* media() { return nullptr; }

 Q_SIGNALS:
  void changed();
  // A remote participant's track: its media began to come; its publisher muted or unmuted it;
  // its media stopped (unpublished, paused by the user, the participant left, the connection
  // reset).
  void trackSubscribed(const tesmo::meet::MeetRemoteTrack& track);
  void trackMuted(const tesmo::meet::MeetRemoteTrack& track, bool muted);
  void trackUnsubscribed(const tesmo::meet::MeetRemoteTrack& track);
};

class MeetRoomSessionFactory {
 public:
  virtual ~MeetRoomSessionFactory() = default;
  virtual std::unique_ptr<MeetRoomSession> create() = 0;
};

}  // namespace tesmo::meet

Q_DECLARE_METATYPE(tesmo::meet::MeetRoomDataEvent)
