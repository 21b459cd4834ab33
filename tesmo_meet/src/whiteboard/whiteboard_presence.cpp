/*
 * Turns a received JSON object into a live pen point, and sends the own pen's strokes as JSON
 * through a callback. Reading never fails: each field goes through a lenient converter that
 * accepts a number or its text and otherwise falls back to a default. Sending is a small state
 * machine held in gestureId_ and lastSent_: start() opens a gesture, maybeMove() reports positions
 * at a limited rate, and end() closes it. Moves and ends without an open gesture do nothing.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_presence.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/models/meet_json.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <cmath>

namespace tesmo::meet {

namespace {

// A number, or numeric text, as a real.
std::optional<double> lenientReal(const QJsonValue& value) {
  if (value.isDouble()) return value.toDouble();
  if (value.isString()) {
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    if (ok && std::isfinite(d)) return d;
  }
  return std::nullopt;
}

QString lenientText(const QJsonValue& value, const QString& fallback) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) {
    const double d = value.toDouble();
    // Whole numbers below 2^53 are printed as integers, so an id sent as 1234567 reads "1234567"
    // and not in exponent form. The bound also keeps the cast to qint64 in range.
    if (d == std::trunc(d) && std::abs(d) < 9.007199254740992e15) return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
  }
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return fallback;
}

}  // namespace

MeetWhiteboardPresence MeetWhiteboardPresence::fromJson(const QJsonObject& json) {
  MeetWhiteboardPresence p;
  p.gestureId = lenientText(json.value(QLatin1String("gestureId")), QString());
  p.participantId = lenientText(json.value(QLatin1String("participantId")), QString());
  p.participantName = meetSafeName(lenientText(json.value(QLatin1String("participantName")), QString()), meetText("Participant"));
  const QJsonValue point = json.value(QLatin1String("point"));
  if (point.isArray()) {
    const QJsonArray xy = point.toArray();
    p.hasPoint = xy.size() >= 2;
    p.point = QPointF(xy.size() > 0 ? lenientReal(xy.at(0)).value_or(0) : 0,
                      xy.size() > 1 ? lenientReal(xy.at(1)).value_or(0) : 0);
  }
  if (const auto color = lenientReal(json.value(QLatin1String("color")))) {
    // Wraps the number into 32 bits, so signed ARGB values work too: -1 becomes 4294967295, which
    // is 0xFFFFFFFF, opaque white.
    double v = std::fmod(std::trunc(*color), 4294967296.0);
    if (v < 0) v += 4294967296.0;
    p.color = QRgb(quint32(v));
  }
  p.width = lenientReal(json.value(QLatin1String("width"))).value_or(4);
  return p;
}

MeetBoardPresenceSender::MeetBoardPresenceSender(Callback callback, Clock clock)
    : callback_(std::move(callback)), clock_(std::move(clock)) {
  if (!clock_) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clock_ = [timer] { return timer->elapsed(); };
  }
}

void MeetBoardPresenceSender::start(const MeetBoardToolState& state, QPointF point, const QString& gestureId) {
  if (!callback_) return;
  if (state.tool != MeetBoardTool::pen && state.tool != MeetBoardTool::highlighter) return;
  gestureId_ = gestureId;
  // The start message counts for the rate limit: after a start at 1000 ms, a move at 1079 is
  // dropped and one at 1080 is sent.
  lastSent_ = clock_();
  emitMessage(QStringLiteral("start"), state, point);
}

bool MeetBoardPresenceSender::maybeMove(const MeetBoardToolState& state, QPointF point) {
  if (!gestureId_) return false;
  const qint64 now = clock_();
  if (lastSent_ && now - *lastSent_ < kMoveIntervalMs) return false;
  // Updated only when a move goes out, so dropped positions don't postpone the next one.
  lastSent_ = now;
  emitMessage(QStringLiteral("move"), state, point);
  return true;
}

void MeetBoardPresenceSender::end(const MeetBoardToolState& state, std::optional<QPointF> point) {
  if (!gestureId_) return;
  // Must come before the reset, because emitMessage() needs gestureId_. Without a point the
  // gesture closes with no "end" message.
  if (point) emitMessage(QStringLiteral("end"), state, *point);
  gestureId_.reset();
  lastSent_.reset();
}

void MeetBoardPresenceSender::emitMessage(const QString& phase, const MeetBoardToolState& state, QPointF point) {
  if (!gestureId_ || !callback_) return;
  // Coordinates are written within 0..1: JSON has no NaN, and others draw only on the board.
  callback_(QJsonObject{
      {QStringLiteral("gestureId"), *gestureId_},
      {QStringLiteral("phase"), phase},
      {QStringLiteral("tool"),
       state.tool == MeetBoardTool::highlighter ? QStringLiteral("highlighter") : QStringLiteral("pen")},
      {QStringLiteral("point"), QJsonArray{meetBoardUnit(point.x()), meetBoardUnit(point.y())}},
      {QStringLiteral("color"), qint64(quint32(state.inkColor()))},
      {QStringLiteral("width"), state.inkWidth()},
  });
}

}  // namespace tesmo::meet
