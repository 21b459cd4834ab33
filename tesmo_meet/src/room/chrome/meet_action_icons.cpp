/*
 * Finds the icon for a moderation action in two steps, from action to icon kind and from kind to a
 * picture. The picture comes from the host program's icon source when that has the name, else it
 * is drawn here from lines. The drawing works in fractions of the box, so one set of coordinates
 * serves all sizes.
 */
#include "tesmo_meet/src/room/chrome/meet_action_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

#include "tesmo_meet/src/room/state/meet_room_roster.h"
#include "tesmo_meet/src/views/meet_icons.h"

namespace tesmo::meet {

// Microphone and camera share the padlocks, so the row's label has to tell the two apart. There is
// no default case, which lets a compiler point out an action without an icon.
MeetActionIcon meetRosterActionIcon(MeetRosterAction action) {
  switch (action) {
    case MeetRosterAction::muteMicrophone: return MeetActionIcon::microphoneOff;
    case MeetRosterAction::requestMicrophone: return MeetActionIcon::microphone;
    case MeetRosterAction::stopCamera: return MeetActionIcon::cameraOff;
    case MeetRosterAction::requestCamera: return MeetActionIcon::camera;
    case MeetRosterAction::allowMicrophone:
    case MeetRosterAction::allowCamera: return MeetActionIcon::lockOpen;
    case MeetRosterAction::lockMicrophone:
    case MeetRosterAction::lockCamera: return MeetActionIcon::lockClosed;
    case MeetRosterAction::promote: return MeetActionIcon::adminBadge;
    case MeetRosterAction::demote: return MeetActionIcon::person;
    case MeetRosterAction::remove: return MeetActionIcon::personMinus;
  }
  return MeetActionIcon::none;
}

QString meetActionIconName(MeetActionIcon icon) {
  switch (icon) {
    case MeetActionIcon::none: return {};
    case MeetActionIcon::microphone: return QStringLiteral("mic");
    case MeetActionIcon::microphoneOff: return QStringLiteral("mic_off");
    case MeetActionIcon::camera: return QStringLiteral("videocam");
    case MeetActionIcon::cameraOff: return QStringLiteral("videocam_off");
    case MeetActionIcon::lockOpen: return QStringLiteral("lock_open");
    case MeetActionIcon::lockClosed: return QStringLiteral("lock");
    case MeetActionIcon::adminBadge: return QStringLiteral("admin_panel_settings");
    case MeetActionIcon::person: return QStringLiteral("person");
    case MeetActionIcon::personMinus: return QStringLiteral("person_remove");
  }
  return {};
}

void drawMeetActionIcon(QPainter& p, const QRectF& box, MeetActionIcon icon, QColor color) {
  if (icon == MeetActionIcon::none) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The shorter side is the unit for both directions, so shapes are not stretched. In a box that
  // is not square the spare room is left at the right or the bottom.
  const double w = std::min(box.width(), box.height());
  // The line grows with the icon but not below 1.3, so small icons stay readable: a box of 22
  // gives 2.0, while one of 11 would give 1.0 and gets 1.3.
  QPen pen(color, std::max(1.3, w / 11));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double l = box.left(), t = box.top();
  // Maps a fraction to the painter's coordinates: in a box of 20 at (10, 10), at(0.5, 0.9) is (20,
  // 28).
  auto at = [&](double x, double y) { return QPointF(l + x * w, t + y * w); };
  auto rect = [&](double x, double y, double rw, double rh) { return QRectF(at(x, y), QSizeF(rw * w, rh * w)); };
  const auto slash = [&] { p.drawLine(at(0.12, 0.1), at(0.88, 0.9)); };
  switch (icon) {
    case MeetActionIcon::none:
      break;
    case MeetActionIcon::microphone:
    case MeetActionIcon::microphoneOff:
      p.drawRoundedRect(rect(0.36, 0.08, 0.28, 0.48), 0.14 * w, 0.14 * w);
      // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. Half a turn
      // from 180 degrees is the lower half, whose lowest point, 0.3 + 0.44 = 0.74, is where the
      // stem starts.
      p.drawArc(rect(0.22, 0.3, 0.56, 0.44), 180 * 16, 180 * 16);
      p.drawLine(at(0.5, 0.74), at(0.5, 0.9));
      p.drawLine(at(0.36, 0.9), at(0.64, 0.9));
      if (icon == MeetActionIcon::microphoneOff) slash();
      break;
    case MeetActionIcon::camera:
    case MeetActionIcon::cameraOff: {
      p.drawRoundedRect(rect(0.08, 0.28, 0.58, 0.44), 0.08 * w, 0.08 * w);
      // Left open on purpose of shape: it starts and ends at x = 0.66, the right edge of the body
      // (0.08 + 0.58), which closes it.
      QPainterPath lens;
      lens.moveTo(at(0.66, 0.44));
      lens.lineTo(at(0.92, 0.3));
      lens.lineTo(at(0.92, 0.7));
      lens.lineTo(at(0.66, 0.56));
      p.drawPath(lens);
      if (icon == MeetActionIcon::cameraOff) slash();
      break;
    }
    case MeetActionIcon::lockOpen:
    case MeetActionIcon::lockClosed: {
      p.drawRoundedRect(rect(0.2, 0.44, 0.6, 0.46), 0.08 * w, 0.08 * w);
      // The shackle: closed, it meets the body on both sides; open, its right leg stands free.
      QPainterPath shackle;
      shackle.moveTo(at(0.32, 0.44));
      shackle.lineTo(at(0.32, 0.3));
      // Unlike drawArc, arcTo takes whole degrees. The negative sweep runs clockwise from the left
      // leg over the top to x = 0.68, where the right leg begins.
      shackle.arcTo(rect(0.32, 0.1, 0.36, 0.36), 180, -180);
      shackle.lineTo(at(0.68, icon == MeetActionIcon::lockClosed ? 0.44 : 0.3));
      p.drawPath(shackle);
      p.drawLine(at(0.5, 0.6), at(0.5, 0.72));
      break;
    }
    case MeetActionIcon::adminBadge: {
      // A shield with a check mark.
      QPainterPath shield;
      shield.moveTo(at(0.5, 0.08));
      shield.lineTo(at(0.86, 0.22));
      shield.cubicTo(at(0.86, 0.6), at(0.7, 0.8), at(0.5, 0.92));
      shield.cubicTo(at(0.3, 0.8), at(0.14, 0.6), at(0.14, 0.22));
      shield.closeSubpath();
      p.drawPath(shield);
      p.drawPolyline(QList<QPointF>{at(0.34, 0.5), at(0.46, 0.62), at(0.68, 0.38)});
      break;
    }
    case MeetActionIcon::person:
    case MeetActionIcon::personMinus: {
      // The figure moves left by a tenth to make room for the minus: its shoulders then end at
      // 0.72 and the minus starts at 0.74.
      const double dx = icon == MeetActionIcon::personMinus ? -0.1 : 0;
      p.drawEllipse(rect(0.36 + dx, 0.1, 0.28, 0.28));
      // The ellipse is 0.6 high, so its middle lies at 0.48 + 0.3 = 0.78. Only the upper half is
      // drawn, and the line at 0.78 closes it.
      p.drawArc(rect(0.18 + dx, 0.48, 0.64, 0.6), 0, 180 * 16);
      p.drawLine(at(0.18 + dx, 0.78), at(0.82 + dx, 0.78));
      if (icon == MeetActionIcon::personMinus) p.drawLine(at(0.74, 0.3), at(0.96, 0.3));
      break;
    }
  }
  p.restore();
}

QIcon meetActionIconOf(MeetActionIcon icon, QColor color, int size) {
  if (icon == MeetActionIcon::none || size <= 0) return {};
  if (hasMeetIcons()) {
    const QIcon named = meetIcon(meetActionIconName(icon), color);
    // An icon source may lack this name; a null icon then falls through to the drawn one.
    if (!named.isNull()) return named;
  }
  QIcon out;
  for (const qreal dpr : {1.0, 2.0}) {
    // The pixmap is larger by the ratio while drawing stays in logical units: size 16 at ratio 2
    // has 32 by 32 pixels but is painted as 0 to 16. The ratio must be set before the painter is
    // opened for this to hold.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, so it is cleared before the lines are drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    drawMeetActionIcon(p, QRectF(0, 0, size, size), icon, color);
    // Painting is ended first so that the icon takes a finished pixmap with no painter open on it.
    p.end();
    out.addPixmap(pixmap);
  }
  return out;
}

}  // namespace tesmo::meet
