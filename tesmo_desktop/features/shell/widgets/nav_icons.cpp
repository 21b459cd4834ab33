#include "tesmo_desktop/features/shell/widgets/nav_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace tesmo {

void paintNavIcon(QPainter& p, NavIcon icon, const QRectF& box, const QColor& colour, bool filled) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(box.width(), box.height());
  const QPointF o(box.center().x() - s / 2, box.center().y() - s / 2);
  auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };
  auto r = [&](double x, double y, double w, double h) { return QRectF(at(x, y), QSizeF(w * s, h * s)); };
  QPen pen(colour, std::max(1.5, s / 12.0));
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
  QPainterPath path;
  switch (icon) {
    case NavIcon::dashboard:
      p.drawRoundedRect(r(0.12, 0.12, 0.34, 0.44), 2, 2);
      p.drawRoundedRect(r(0.54, 0.12, 0.34, 0.26), 2, 2);
      p.drawRoundedRect(r(0.12, 0.64, 0.34, 0.24), 2, 2);
      p.drawRoundedRect(r(0.54, 0.46, 0.34, 0.42), 2, 2);
      break;
    case NavIcon::phone:
      path.moveTo(at(0.2, 0.14));
      path.lineTo(at(0.36, 0.12));
      path.lineTo(at(0.44, 0.32));
      path.lineTo(at(0.34, 0.4));
      path.cubicTo(at(0.42, 0.56), at(0.46, 0.6), at(0.6, 0.66));
      path.lineTo(at(0.68, 0.56));
      path.lineTo(at(0.88, 0.64));
      path.lineTo(at(0.86, 0.8));
      path.cubicTo(at(0.8, 0.88), at(0.5, 0.86), at(0.32, 0.68));
      path.cubicTo(at(0.14, 0.5), at(0.1, 0.22), at(0.2, 0.14));
      p.drawPath(path);
      break;
    case NavIcon::chat:
      path.addRoundedRect(r(0.1, 0.14, 0.8, 0.56), 0.14 * s, 0.14 * s);
      path.moveTo(at(0.28, 0.7));
      path.lineTo(at(0.22, 0.88));
      path.lineTo(at(0.44, 0.7));
      p.drawPath(path.simplified());
      break;
    case NavIcon::people:
    case NavIcon::groups:
      p.drawEllipse(r(0.18, 0.16, 0.26, 0.26));
      p.drawEllipse(r(0.56, 0.16, 0.26, 0.26));
      p.drawChord(r(0.06, 0.5, 0.5, 0.5), 0, 180 * 16);
      p.drawChord(r(0.44, 0.5, 0.5, 0.5), 0, 180 * 16);
      break;
    case NavIcon::person:
    case NavIcon::supervisor:
      p.drawEllipse(r(0.34, 0.12, 0.32, 0.32));
      p.drawChord(r(0.18, 0.52, 0.64, 0.6), 0, 180 * 16);
      if (icon == NavIcon::supervisor) {
        p.setBrush(Qt::NoBrush);
        p.drawArc(r(0.62, 0.1, 0.3, 0.3), -60 * 16, 200 * 16);
      }
      break;
    case NavIcon::video:
      p.drawRoundedRect(r(0.08, 0.26, 0.58, 0.48), 0.08 * s, 0.08 * s);
      path.moveTo(at(0.66, 0.44));
      path.lineTo(at(0.92, 0.3));
      path.lineTo(at(0.92, 0.7));
      path.lineTo(at(0.66, 0.56));
      path.closeSubpath();
      p.drawPath(path);
      break;
    case NavIcon::settings: {
      for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(at(0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)), at(0.5 + 0.42 * std::cos(a), 0.5 + 0.42 * std::sin(a)));
      }
      p.drawEllipse(r(0.22, 0.22, 0.56, 0.56));
      p.setBrush(filled ? QBrush(Qt::white) : Qt::NoBrush);
      p.drawEllipse(r(0.38, 0.38, 0.24, 0.24));
      break;
    }
    case NavIcon::inbox:
      path.moveTo(at(0.12, 0.5));
      path.lineTo(at(0.24, 0.16));
      path.lineTo(at(0.76, 0.16));
      path.lineTo(at(0.88, 0.5));
      path.lineTo(at(0.88, 0.84));
      path.lineTo(at(0.12, 0.84));
      path.closeSubpath();
      p.drawPath(path);
      p.drawLine(at(0.12, 0.5), at(0.88, 0.5));
      break;
    case NavIcon::history:
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(r(0.14, 0.14, 0.72, 0.72));
      p.drawLine(at(0.5, 0.3), at(0.5, 0.5));
      p.drawLine(at(0.5, 0.5), at(0.64, 0.6));
      break;
    case NavIcon::voicemail:
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(r(0.08, 0.34, 0.32, 0.32));
      p.drawEllipse(r(0.6, 0.34, 0.32, 0.32));
      p.drawLine(at(0.24, 0.66), at(0.76, 0.66));
      break;
  }
  p.restore();
}

}  // namespace tesmo
