// Live pens: the messages that let others watch a stroke while it is drawn, and the points of
// other participants' pens as the overlay paints them.
#pragma once

#include <QJsonObject>
#include <QPointF>
#include <QRgb>
#include <QString>
#include <functional>
#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_tools.h"

namespace tesmo::meet {

// One live pen point of another participant, as received (the server adds the participant).
struct MeetWhiteboardPresence {
  QString gestureId;
  QString participantId;
  QString participantName = QStringLiteral("Participant");
  QPointF point;
  // False when the message's point had fewer than two numbers; such points are not drawn.
  bool hasPoint = true;
  QRgb color = kMeetBoardDefaultColor;
  double width = 4;

  // Lenient: missing or unreadable values take the defaults above; `tool` and `phase` are not kept.
  static MeetWhiteboardPresence fromJson(const QJsonObject& json);
};

// Sends the own pen's live position while a pen or highlighter stroke is drawn: "start", then at
// most one "move" per 80 ms (skipped positions are not sent later), then "end".
class MeetBoardPresenceSender {
 public:
  using Callback = std::function<void(const QJsonObject&)>;
  // Milliseconds on a monotonic clock.
  using Clock = std::function<qint64()>;

  static constexpr qint64 kMoveIntervalMs = 80;

  // Without a callback the sender never sends anything. The clock defaults to a monotonic one.
  explicit MeetBoardPresenceSender(Callback callback = {}, Clock clock = {});

  void start(const MeetBoardToolState& state, QPointF point, const QString& gestureId);
  // Whether a message was sent.
  bool maybeMove(const MeetBoardToolState& state, QPointF point);
  void end(const MeetBoardToolState& state, std::optional<QPointF> point);

  const std::optional<QString>& gestureId() const { return gestureId_; }

 private:
  void emitMessage(const QString& phase, const MeetBoardToolState& state, QPointF point);

  Callback callback_;
  Clock clock_;
  std::optional<QString> gestureId_;
  std::optional<qint64> lastSent_;
};

}  // namespace tesmo::meet
