#pragma once
// Painting pieces the chat page's delegates share: pills, the red count badge, the channel
// glyph (Material icons; Facebook as its own small mark) and the round channel icon.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

#include "tesmo_desktop/features/chat/models/chat_channel.h"

namespace tesmo {

QFont chatFont(const QFont& base, double pointSize, QFont::Weight weight = QFont::Normal);
// The width a pill of text needs (padding included), at most maxWidth.
qreal pillWidth(const QFont& font, const QString& text, qreal maxWidth = 180, qreal iconSize = 0);
// A rounded pill at rect's left: fill, border and text colour; an optional icon before the text.
void paintPill(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& fill,
               const QColor& border, const QColor& textColor, const QString& icon = {});
// The red count badge with white text whose right edge is at right, centred on centreY;
// answers its width (0 for an empty text).
qreal paintCountBadge(QPainter& p, qreal right, qreal centreY, const QString& text, const QFont& font);
qreal countBadgeWidth(const QString& text, const QFont& font);
void paintChannelGlyph(QPainter& p, const QRectF& box, ChatChannel channel, const QColor& color);
// A circle of the channel colour at 14 % with a 32 % ring and the glyph.
void paintChannelIcon(QPainter& p, const QRectF& circle, qreal glyphSize, ChatChannel channel);
// The channel's badge pill (label in the channel colour on 12 % with a 30 % border).
qreal paintChannelBadge(QPainter& p, qreal x, qreal centreY, ChatChannel channel, const QFont& font);

// An agent in a picker list: the rounded card (brand-tinted when selected), the first letter of
// initialOf on a brand circle with the presence dot, the label over "online"/"offline", and the
// check box at the right. The two pickers differ only in these measures and the idle fill.
struct AgentCardLook {
  qreal avatarInset = 12;  // the avatar's left edge from the card's
  qreal labelTop = 12;     // the label's line from the card's top
  qreal stateTop = 34;     // the online/offline line from the card's top
  QColor idleFill;         // the card's fill when not selected
};
struct AgentCardContent {
  QString initialOf;
  QString label;
  bool online = false;
  bool selected = false;
  QString onlineText;
  QString offlineText;
};
QRectF agentCardCheckBox(const QRectF& card);
void paintAgentCard(QPainter& p, const QRectF& card, const QFont& base, const AgentCardLook& look, const AgentCardContent& content);

// The part of a message's text a bubble lays out. A text of any size arrives (a colleague or a
// customer may send megabytes): the bubble lays out its start and offers "Show more" under it,
// and each "Show more" lays out four times as much again. Copying a message copies all of it.
inline constexpr qsizetype kBubbleTextChars = 2000;
struct BubbleText {
  QString shown;     // the text up to the limit, "…" at its end when cut
  bool cut = false;  // more follows: the bubble shows the "Show more" link
};
BubbleText bubbleText(const QString& text, qsizetype limit);
// The limit after one more "Show more".
qsizetype nextBubbleLimit(qsizetype limit);

}  // namespace tesmo
