/*
 * Shows the connection status as a coloured dot and a short text in a capsule. setState() turns
 * status, extension and mode into the text once and stores it; size hints and painting then work
 * from the stored text and status. The widget starts as not logged in, with no text and a
 * transparent dot.
 */
#include "tesmo_desktop/features/shell/widgets/connection_pill.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "tesmo_desktop/core/theme/app_colors.h"

namespace tesmo {
namespace {

constexpr int kDot = 8;
constexpr int kPadX = 10;
constexpr int kGap = 6;
constexpr int kHeight = 22;

// Measuring and painting must both use this font, or the width from sizeHint() would not fit the
// drawn text.
QFont pillFont(const QFont& base) {
  QFont font = base;
  font.setFamily(QStringLiteral("Inter"));
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace

ConnectionPill::ConnectionPill(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("connectionPill"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
}

QColor ConnectionPill::dotColorFor(AppConnectionStatus status) {
  switch (status) {
    case AppConnectionStatus::online:
      return QColor::fromRgba(0xFF22C55E);
    case AppConnectionStatus::offline:
      return QColor::fromRgba(0xFFEF4444);
    case AppConnectionStatus::connecting:
    case AppConnectionStatus::reconnecting:
      return QColor::fromRgba(0xFFEAB308);
    case AppConnectionStatus::notLoggedIn:
      break;
  }
  return Qt::transparent;
}

// For extension 204, online gives "Online (204)", or just "204" in compact mode. The connecting
// states become empty in compact mode, leaving the dot's colour to tell them.
QString ConnectionPill::textFor(AppConnectionStatus status, const QString& extension, bool compact) {
  switch (status) {
    case AppConnectionStatus::connecting:
      return compact ? QString() : QStringLiteral("Connecting...");
    case AppConnectionStatus::reconnecting:
      return compact ? QString() : QStringLiteral("Reconnecting...");
    case AppConnectionStatus::online:
      return compact ? extension : QStringLiteral("Online (%1)").arg(extension);
    case AppConnectionStatus::offline:
      return compact ? extension : QStringLiteral("Offline (%1)").arg(extension);
    case AppConnectionStatus::notLoggedIn:
      break;
  }
  return {};
}

void ConnectionPill::setState(AppConnectionStatus status, const QString& extension, bool compact) {
  const QString text = textFor(status, extension, compact);
  // Compares the resulting text, not the arguments: a new extension while connecting changes
  // nothing visible and is skipped.
  if (status == status_ && text == text_) return;
  status_ = status;
  text_ = text;
  setAccessibleName(text_);
  setToolTip(text_);
  updateGeometry();
  update();
}

QSize ConnectionPill::sizeHint() const {
  // Fractional advance, rounded up, so the full text never gets cut at its own width.
  const QFontMetricsF metrics(pillFont(font()));
  // An advance of 61.2 px becomes 62 + 1, plus the gap of 6, so 69; the whole hint is 20 + 8 + 69
  // = 97.
  const int textWidth = text_.isEmpty() ? 0 : kGap + int(std::ceil(metrics.horizontalAdvance(text_))) + 1;
  return {kPadX * 2 + kDot + textWidth, kHeight};
}

// The pill gives way first when the row is short: down to the dot alone.
QSize ConnectionPill::minimumSizeHint() const { return {kPadX * 2 + kDot, kHeight}; }

void ConnectionPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by half a pixel so the 1 px outline, centred on its path, stays inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor fg = AppColors::textPrimaryOf();
  p.setPen(QPen(AppColors::withOpacity(fg, 0.10), 1));
  p.setBrush(AppColors::withOpacity(AppColors::surfaceOf(), 0.55));
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(dotColor());
  p.drawEllipse(QRectF(kPadX, (height() - kDot) / 2.0, kDot, kDot));
  if (text_.isEmpty()) return;
  p.setFont(pillFont(font()));
  p.setPen(fg);
  // At the hinted width of 97 this leaves 97 - 34 = 63 px, enough for the 61.2 px text; a narrower
  // pill elides it.
  const QRect textRect(kPadX + kDot + kGap, 0, width() - (kPadX * 2 + kDot + kGap), height());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(text_, Qt::ElideRight, textRect.width()));
}

}  // namespace tesmo
