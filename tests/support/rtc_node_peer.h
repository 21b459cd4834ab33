#pragma once
// A real LiveKit client in its own process (tools/tenant-sim/livekit/rtc-node-peer.js), joined
// to the simulator's stand-in media server: JSON commands in, events out.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace testenv {

class RtcNodePeer {
 public:
  RtcNodePeer(const QString& url, const QString& token);
  ~RtcNodePeer();
  void send(const QJsonObject& command);
  // The first event of that kind (and matching the filter) within the time limit.
  std::optional<QJsonObject> waitFor(const QString& kind, std::function<bool(const QJsonObject&)> match = {},
                                     std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The stats of what arrived from `identity` once `pred` holds for them (or the last ones).
  QJsonObject statsOf(const QString& identity, std::function<bool(const QJsonObject&)> pred);

  // The luma (Y plane) of the newest frame that arrived on a participant's track.
  struct Frame {
    int width = 0;
    int height = 0;
    QByteArray luma;
  };
  std::optional<Frame> lastFrame(const QString& identity, const QString& source = QStringLiteral("camera"));

  QList<QJsonObject> events;

 private:
  QProcess process_;
};

}  // namespace testenv
