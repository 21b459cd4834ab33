/*
 * Measures and draws the small pieces that the chat delegates put together: pills, count badges,
 * channel glyphs, agent cards and the cut text of a bubble. Width helpers and painters share the
 * same paddings, so a row can reserve space with one and draw with the other; a change to either
 * side has to be made in both. The channel painters build on each other: the round icon wraps the
 * glyph, and the badge is a pill in the channel's colour. The text helpers at the end touch no
 * painter.
 */
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <limits>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/features/chat/widgets/chat_view_rules.h"

namespace tesmo {

QFont chatFont(const QFont& base, double pointSize, QFont::Weight weight) {
  QFont f = base;
  f.setPointSizeF(pointSize);
  f.setWeight(weight);
  return f;
}

qreal pillWidth(const QFont& font, const QString& text, qreal maxWidth, qreal iconSize) {
  const QFontMetricsF fm(font);
  // The 4 is the gap paintPill leaves after its icon. That icon is 12 wide, so a pill with one
  // needs iconSize 12 here: a 40 wide text gives 40 + 16 + 16 = 72.
  const qreal icon = iconSize > 0 ? iconSize + 4 : 0;
  return std::min(maxWidth, fm.horizontalAdvance(text) + 16 + icon);
}

void paintPill(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& fill,
               const QColor& border, const QColor& textColor, const QString& icon) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  // The half-pixel inset keeps the 1 px border inside rect, where a line centred on the edge would
  // spill out and blur.
  p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), rect.height() / 2, rect.height() / 2);
  QRectF inner = rect.adjusted(8, 0, -8, 0);
  if (!icon.isEmpty()) {
    const qreal s = 12;
    paintAppIcon(p, QRectF(inner.left(), rect.center().y() - s / 2, s, s), icon, textColor);
    inner.setLeft(inner.left() + s + 4);
  }
  p.setFont(font);
  p.setPen(textColor);
  // Elides to what is left after padding and icon, so a pill capped at maxWidth ends in an
  // ellipsis instead of running over its border.
  p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(font).elidedText(text, Qt::ElideRight, inner.width()));
  p.restore();
}

qreal countBadgeWidth(const QString& text, const QFont& font) {
  if (text.isEmpty()) return 0;
  // The minimum of 18 equals the badge's height, so a short count is a circle: an advance of 7
  // gives 17, raised to 18, while 14 gives 24.
  return std::max<qreal>(18, QFontMetricsF(font).horizontalAdvance(text) + 10);
}

qreal paintCountBadge(QPainter& p, qreal right, qreal centreY, const QString& text, const QFont& font) {
  const qreal w = countBadgeWidth(text, font);
  // An empty text has width 0, so nothing is drawn and a caller that subtracts the result reserves
  // no space.
  if (w <= 0) return 0;
  const QRectF r(right - w, centreY - 9, w, 18);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xEF, 0x44, 0x44));
  p.drawRoundedRect(r, 9, 9);
  p.setPen(Qt::white);
  p.setFont(font);
  p.drawText(r, Qt::AlignCenter, text);
  p.restore();
  return w;
}

void paintChannelGlyph(QPainter& p, const QRectF& box, ChatChannel channel, const QColor& color) {
  // An empty icon name selects the hand-drawn mark below.
  const QString name = channelIconName(channel);
  if (!name.isEmpty()) {
    paintAppIcon(p, box, name, color);
    return;
  }
  // Facebook: a rounded square with the lower-case "f" cut out, drawn as paths.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = std::min(box.width(), box.height()) * 0.84;
  const QRectF sq(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  QPainterPath outer;
  outer.addRoundedRect(sq, s * 0.22, s * 0.22);
  QPainterPath f;
  // The mark is laid out on a 12 by 12 grid, so it scales with the box. The stem runs from 4.2 to
  // 12, which opens the letter at the square's bottom edge, and the hook ends at 4.2, where the
  // stem starts.
  const qreal u = s / 12;
  // Stem and cross bar of the "f", with the hook to the right at the top.
  f.addRect(QRectF(sq.left() + 5.2 * u, sq.top() + 4.2 * u, 2.1 * u, 7.8 * u));
  f.addRect(QRectF(sq.left() + 3.8 * u, sq.top() + 5.6 * u, 5.2 * u, 1.8 * u));
  QPainterPath hook;
  hook.addRoundedRect(QRectF(sq.left() + 5.2 * u, sq.top() + 2.2 * u, 4.0 * u, 2.0 * u), u, u);
  f = f.united(hook);
  // Subtracting leaves a real hole, so the letter shows whatever background lies behind it and
  // needs no second colour.
  p.fillPath(outer.subtracted(f), color);
  p.restore();
}

void paintChannelIcon(QPainter& p, const QRectF& circle, qreal glyphSize, ChatChannel channel) {
  const QColor c = channelColor(channel);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(AppColors::withOpacity(c, 0.32), 1));
  p.setBrush(AppColors::withOpacity(c, 0.14));
  p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  const QRectF glyph(circle.center().x() - glyphSize / 2, circle.center().y() - glyphSize / 2, glyphSize, glyphSize);
  paintChannelGlyph(p, glyph, channel, c);
  p.restore();
}

qreal paintChannelBadge(QPainter& p, qreal x, qreal centreY, ChatChannel channel, const QFont& font) {
  const QColor c = channelColor(channel);
  const QString label = channel.label();
  // Uses pillWidth's default cap of 180, so a longer label is elided by paintPill, and the
  // returned width is the one drawn.
  const qreal w = pillWidth(font, label);
  paintPill(p, QRectF(x, centreY - 10, w, 20), label, font, AppColors::withOpacity(c, 0.12), AppColors::withOpacity(c, 0.30), c);
  return w;
}

// Shared with paintAgentCard, which ends its text to the left of this box, so moving the box also
// changes the room for the label.
QRectF agentCardCheckBox(const QRectF& card) { return {card.right() - 34, card.center().y() - 11, 22, 22}; }

// Draws with the caller's render hints and leaves its own pen, brush and font on the painter,
// unlike the pieces above that save and restore.
void paintAgentCard(QPainter& p, const QRectF& card, const QFont& base, const AgentCardLook& look, const AgentCardContent& content) {
  const bool selected = content.selected;
  const QColor brand = AppColors::brand();
  p.setPen(QPen(selected ? brand : AppColors::dividerOf(), 1));
  p.setBrush(selected ? AppColors::withOpacity(brand, 0.14) : look.idleFill);
  p.drawRoundedRect(card, 12, 12);
  // Avatar (radius 20) with the presence dot.
  const QRectF avatar(card.left() + look.avatarInset, card.center().y() - 20, 40, 40);
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::withOpacity(brand, 0.16));
  p.drawEllipse(avatar);
  const QString initialOf = content.initialOf.trimmed();
  p.setPen(brand);
  p.setFont(chatFont(base, 12, QFont::Bold));
  // Trimming first means leading spaces don't become the initial: "  anna" shows "A", and a blank
  // name shows "?".
  p.drawText(avatar, Qt::AlignCenter, initialOf.isEmpty() ? QStringLiteral("?") : initialOf.left(1).toUpper());
  const QColor green(0x4C, 0xAF, 0x50);
  // The 2 px outline in the surface colour separates the presence dot from the avatar it overlaps.
  p.setPen(QPen(AppColors::surfaceOf(), 2));
  p.setBrush(content.online ? green : AppColors::textHintOf());
  p.drawEllipse(QRectF(avatar.right() - 10, avatar.bottom() - 10, 12, 12));
  // Label and state.
  const qreal textX = avatar.right() + 12;
  const QRectF box = agentCardCheckBox(card);
  // Stops 8 short of the check box. With a 300 wide card at x 0 and the default inset, the avatar
  // ends at 52, the text starts at 64 and the box at 266, leaving 194.
  const qreal textW = box.left() - 8 - textX;
  const QFont labelFont = chatFont(base, 10.5, QFont::Bold);
  p.setFont(labelFont);
  p.setPen(AppColors::textPrimaryOf());
  p.drawText(QRectF(textX, card.top() + look.labelTop, textW, 22), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(labelFont).elidedText(content.label, Qt::ElideRight, textW));
  p.setFont(chatFont(base, 9, QFont::DemiBold));
  p.setPen(content.online ? green : AppColors::textMutedOf());
  p.drawText(QRectF(textX, card.top() + look.stateTop, textW, 20), Qt::AlignLeft | Qt::AlignVCenter,
             content.online ? content.onlineText : content.offlineText);
  // Check box.
  p.setPen(QPen(selected ? brand : AppColors::textMutedOf(), 1.6));
  p.setBrush(selected ? brand : Qt::transparent);
  p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 4, 4);
  if (selected) paintAppIcon(p, box.adjusted(3, 3, -3, -3), QStringLiteral("check"), Qt::white);
}

BubbleText bubbleText(const QString& text, qsizetype limit) {
  if (text.size() <= limit) return {text, false};
  qsizetype end = std::max<qsizetype>(1, limit);
  // Never splits a surrogate pair: if the last kept unit is the first half of one, it is dropped
  // too. With a limit of 2000 and a pair at 1999 and 2000, 1999 units stay before the ellipsis.
  if (text.at(end - 1).isHighSurrogate()) --end;
  return {text.left(end) + QChar(0x2026), true};
}

// Grows 2000, 8000, 32000 and so on. A limit that could overflow when multiplied by 4 is returned
// unchanged.
qsizetype nextBubbleLimit(qsizetype limit) { return limit >= std::numeric_limits<qsizetype>::max() / 4 ? limit : limit * 4; }

}  // namespace tesmo
