#pragma once
// A real LiveKit client in its own process (tools/tenant-sim/livekit/rtc-node-peer.js), joined
// to the simulator's stand-in media server: JSON commands in, events out. Any meeting test can
// use it as the other participant.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace testenv {

class RtcNodePeer {
 public:
  // options: the script's switches (e.g. "--relay": only relayed ICE candidates).
  RtcNodePeer(const QString& url, const QString& token, const QStringList& options = {});
  ~RtcNodePeer();
  RtcNodePeer(const RtcNodePeer&) = delete;
  RtcNodePeer& operator=(const RtcNodePeer&) = delete;

  void send(const QJsonObject& command);
  // The first event of that kind (and matching the filter) within the time limit.
  std::optional<QJsonObject> waitFor(const QString& kind, std::function<bool(const QJsonObject&)> match = {},
                                     std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The stats of what arrived from `identity` once `pred` holds for them (or the last ones).
  QJsonObject statsOf(const QString& identity, std::function<bool(const QJsonObject&)> pred);
  // A fresh stats event (empty when none came).
  QJsonObject stats();
  // What the room lists of a publication ("identity/source") once pred holds for it (or the
  // last view of it).
  QJsonObject publication(const QString& key, std::function<bool(const QJsonObject&)> pred,
                          std::chrono::milliseconds limit = std::chrono::seconds(30));
  // What arrived of a subscribed track ("identity/source") once pred holds (or the last view).
  QJsonObject track(const QString& key, std::function<bool(const QJsonObject&)> pred,
                    std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Whether more than `count` further frames of a subscribed track arrive.
  bool framesGrow(const QString& key, int count);

  // The luma (Y plane) of the newest frame that arrived on a participant's track.
  struct Frame {
    int width = 0;
    int height = 0;
    QByteArray luma;
  };
  std::optional<Frame> lastFrame(const QString& identity, const QString& source = QStringLiteral("camera"));

  QList<QJsonObject> events;

 private:
  QJsonObject statsEntry(const QString& section, const QString& key, std::function<bool(const QJsonObject&)> pred,
                         std::chrono::milliseconds limit);
  QProcess process_;
};

// A call to the stand-in media server's control interface (/__sim/media/<name>: rooms, rules,
// drop, leave, mute...): its JSON answer, a failure recorded when it fails.
QJsonValue liveKitControl(const QByteArray& method, const QString& name, const QJsonObject& body = {});

// Whether the room's data packets reach that participant of the meeting: its receiving reliable
// data channel at the media server is open (a packet published before that is lost, as with a
// real server). Waits for it.
bool roomPacketsReach(const QString& meetingId, const QString& identity);

// A room access token of the stand-in media server minted with the simulator's key (for
// permissions the control plane does not hand out; extra: mint-token.js's switches).
QString mintToken(const QString& identity, const QString& room, const QStringList& extra = {});

}  // namespace testenv
