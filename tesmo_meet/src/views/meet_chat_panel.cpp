/*
 * Shows a meeting's chat as hand-drawn rows with a composer below. The model turns the
 * controller's messages and outgoing entries into rows; the delegate measures, paints and handles
 * clicks from one description of positions, geometryOf. Older rows start with estimated heights,
 * which measureShown replaces with exact ones as they come into view, keeping the visible text
 * still. rebuild follows the controller, updateComposer derives the input area from a few state
 * fields, and user actions leave through callbacks in inputs_. The flags rebuilding_, measuring_
 * and restoringPlace_ keep scroll and layout signals from re-entering that work.
 */
#include "tesmo_meet/src/views/meet_chat_panel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStaticText>
#include <QStackedLayout>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/rules/meet_file_review.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {
namespace {

// geometryOf adds these sizes up to place a row, and estimate adds the same ones to guess its
// height. A size or gap changed in one has to be changed in the other, or rows will jump when they
// are measured.
constexpr int kInset = 12;
constexpr int kAvatar = 32;
constexpr int kAvatarGap = 8;
constexpr int kPadX = 10;
constexpr int kPadY = 8;
constexpr int kMenuRoom = 30;
constexpr int kHeaderHeight = 18;
constexpr int kTileHeight = 40;
constexpr int kTileGap = 6;
constexpr int kStatusHeight = 18;
constexpr int kButtonHeight = 32;
constexpr int kDayHeight = 30;
constexpr QRgb kRed = 0xFFE53935;

// Scales the alpha the colour already has rather than replacing it: a half-transparent colour with
// 0.24 comes out at about 0.12.
QColor withAlpha(QRgb rgb, double alpha) {
  QColor c = QColor::fromRgba(rgb);
  c.setAlphaF(float(c.alphaF() * alpha));
  return c;
}

QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal, bool italic = false) {
  font.setPixelSize(pixels);
  font.setWeight(weight);
  font.setItalic(italic);
  return font;
}

// A small flat button with a glyph, its name for tests and its tooltip.
QToolButton* glyphButton(QWidget* parent, const char* name, const QString& glyph, const QString& tooltip) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(glyph);
  button->setToolTip(tooltip);
  button->setAutoRaise(true);
  return button;
}

// Decides both what a tile's second line says and whether a click opens it: these two statuses
// show the size and open, another one is shown as its own word and ignores the click.
bool canOpen(const MeetChatAttachment& a) {
  return a.status == QLatin1String("ready") || a.status == QLatin1String("attached");
}

// The list, telling when it was laid out again.
class ChatListView : public QListView {
 public:
  using QListView::QListView;
  // Called inside each layout pass, also those the panel starts while restoring a place, so the
  // callback has to guard itself against starting another.
  std::function<void()> afterLayout;
  void doItemsLayout() override {
    QListView::doItemsLayout();
    if (afterLayout) afterLayout();
  }
};

// The list's scroll bar: only its handle is drawn, a rounded bar in the muted text colour
// (stronger while hovered or dragged), where the style puts it. The style's own drawing of a
// scroll bar is one of the dearest parts of a frame, and the bar is drawn again on every move.
class ChatScrollBar : public QScrollBar {
 public:
  ChatScrollBar(QRgb color, QWidget* parent) : QScrollBar(Qt::Vertical, parent), color_(color) {
    // A scroll bar declares by default that it paints its whole area. Here just the handle is
    // painted, so the flag is taken back and what lies behind gets drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }
  void setColor(QRgb color) {
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (maximum() <= minimum()) return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (handle.isEmpty()) return;
    const bool strong = isSliderDown() || underMouse();
    const int inset = strong ? 2 : 3;
    // On a bar 12 pixels wide the handle is 6 wide at rest and 8 while hovered or dragged. A very
    // narrow bar can leave no width at all, hence the check below.
    const QRect shown = QRect(0, handle.top(), width(), handle.height()).adjusted(inset, 2, -inset, -2);
    if (shown.width() <= 0 || shown.height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor color = QColor::fromRgba(color_);
    color.setAlphaF(strong ? 0.6f : 0.35f);
    painter.setBrush(color);
    const qreal radius = shown.width() / 2.0;
    painter.drawRoundedRect(QRectF(shown), radius, radius);
  }
  void enterEvent(QEnterEvent* event) override {
    QScrollBar::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent* event) override {
    QScrollBar::leaveEvent(event);
    update();
  }

 private:
  QRgb color_;
};

// Where everything of one row is, relative to the row's top-left corner.
struct Geometry {
  // A rectangle left null means the row has no such part: painting skips it, and a click cannot
  // hit it, since a null rectangle contains no point.
  int height = 0;
  QRect avatar;
  QRect header;
  QRect bubble;
  QRect quote;
  QRect body;
  QList<QRect> tiles;
  QRect status;
  QRect more;
  QRect retry;
  QRect discard;
  std::shared_ptr<QTextLayout> layout;  // the body, laid out at body's origin
  QList<MeetTextSpan> spans;
  QString quoteText;
  int quoteLines = 0;
  QString timeText;    // the header's time
  QString statusText;  // the status line of a message or of an entry on its way
};

// Small pieces of text the list draws again and again (names, times, day labels, status lines,
// the menu's glyph): shaped once and kept, as shaping is most of what drawing them costs. Plain
// text on one line: names come from other people.
QStaticText keptText(const QString& text, const QFont& font) {
  static QHash<QString, QStaticText> kept;
  // The width of a text depends on its font, so the font is part of the key, with a control
  // character between the two. The cache is emptied at 2048 entries rather than trimmed, which
  // costs one reshaping of what is in view.
  QString key = font.key();
  key += QChar(0x1F);
  key += text;
  if (const auto it = kept.constFind(key); it != kept.constEnd()) return *it;
  if (kept.size() >= 2048) kept.clear();
  QString line = text;
  for (QChar& c : line)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  QStaticText made(line);
  made.setTextFormat(Qt::PlainText);
  made.setPerformanceHint(QStaticText::AggressiveCaching);
  // Prepared with the font it will be drawn in, as callers use the size of the result to place
  // names and times.
  made.prepare(QTransform(), font);
  kept.insert(key, made);
  return made;
}

// Draws a kept piece of text in the painter's font, placed in the box as the alignment says.
void drawKept(QPainter* painter, const QRect& box, int align, const QString& text) {
  // The painter's font has to be set before the call, since it picks the kept text. In a box at x
  // 100 that is 200 wide, a text of 50 starts at 250 when right-aligned, at 175 when centred and
  // at 100 otherwise.
  const QStaticText t = keptText(text, painter->font());
  const QSizeF size = t.size();
  qreal x = box.left();
  if (align & Qt::AlignRight) x = box.left() + box.width() - size.width();
  else if (align & Qt::AlignHCenter) x = box.left() + (box.width() - size.width()) / 2;
  qreal y = box.top();
  if (align & Qt::AlignVCenter) y = box.top() + (box.height() - size.height()) / 2;
  painter->drawStaticText(QPointF(x, y), t);
}

QString bodyText(const MeetChatRow& row, const MeetChatRowTexts& texts) {
  if (row.kind == MeetChatRow::Kind::outgoing) return row.outgoing().body;
  return row.message().deleted ? texts.deleted : row.message().body;
}

// Marks drawn before the status words.
const QString kFailedMark = QStringLiteral("! ");
const QString kSendingMark = QStringLiteral("\u25F7 ");
const QString kSentMark = QStringLiteral("\u2713\u2713 ");

// Lays text out in lines of equal height and reports the widest line and the total height. The
// line height is 1.35 times the font's, rounded up, with the glyphs centred in it: a font 15 high
// gives lines of 21, the text starting 3 down, so two lines take 42.
std::shared_ptr<QTextLayout> layoutText(const QString& text, const QFont& font, int width, const QColor& linkColor,
                                        const QList<MeetTextSpan>& spans, int* naturalWidth, int* height) {
  auto layout = std::make_shared<QTextLayout>(text, font);
  QTextOption option;
  // Breaks inside a word when it must, so that a long address without spaces wraps instead of
  // running out of the bubble.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  QList<QTextLayout::FormatRange> formats;
  for (const MeetTextSpan& span : spans) {
    if (!span.link) continue;
    QTextLayout::FormatRange range;
    range.start = span.start;
    range.length = span.length;
    range.format.setForeground(linkColor);
    range.format.setFontUnderline(true);
    formats.append(range);
  }
  layout->setFormats(formats);
  const qreal lineHeight = std::ceil(QFontMetricsF(font).height() * 1.35);
  qreal y = 0;
  qreal natural = 0;
  layout->beginLayout();
  for (;;) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
    natural = std::max(natural, line.naturalTextWidth());
    y += lineHeight;
  }
  layout->endLayout();
  *naturalWidth = int(std::ceil(natural));
  *height = int(std::max(y, lineHeight));
  return layout;
}

// Works in two passes. The first goes down the row and stacks quote, body, tiles and status with x
// left at 0, as the width of the content is known only at the end. The second fixes the bubble's
// side and shifts those parts into it. Measuring, painting and clicks depend on it, so what is
// drawn is also what is hit.
Geometry geometryOf(const MeetChatRow& row, int width, const QFont& base, const MeetChatPanel& panel, bool full) {
  Geometry g;
  if (row.kind == MeetChatRow::Kind::day) {
    g.height = kDayHeight;
    return g;
  }
  const MeetChatPanelInputs& in = panel.inputs();
  const MeetChatRowTexts& texts = panel.rowTexts();
  const bool outgoing = row.kind == MeetChatRow::Kind::outgoing;
  const bool hasMenu = !outgoing && !row.message().deleted;
  const int maxBubble = MeetChatPanel::maxBubbleWidth(width);
  // In a list 400 wide the bubble may take 296; less 20 of padding and 30 for the menu button, 246
  // remain for the content of a message and 276 for an outgoing entry, which has no menu.
  const int contentMax = std::max(40, maxBubble - 2 * kPadX - (hasMenu ? kMenuRoom : 0));
  const QFont bodyFont = sized(base, 13, QFont::Normal, !outgoing && row.message().deleted);
  const QFont small = sized(base, 11);

  int y = row.grouped ? 2 : 6;
  // An ungrouped row starts its bubble at 6 + 18 + 2 = 26, a grouped one at 2. The header's x and
  // width wait until the bubble has been placed.
  if (!row.grouped) {
    g.header = QRect(0, y, 0, kHeaderHeight);
    g.timeText = meetChatTimeLabel(outgoing ? row.outgoing().createdAt : row.message().sentAt);
    y += kHeaderHeight + 2;
  }
  const int bubbleTop = y;
  int cy = bubbleTop + kPadY;
  int contentWidth = 0;

  if (!outgoing && row.message().reply) {
    g.quoteText = meetChatQuoteText(*row.message().reply, in.nameFor);
    const QFontMetrics fm(small);
    // One line when the quote fits, else two and no more; the height follows, so painting must use
    // the same count. A short quote still widens the content to 160, as far as contentMax allows.
    g.quoteLines = fm.horizontalAdvance(g.quoteText) > contentMax - 12 ? 2 : 1;
    g.quote = QRect(0, cy, contentMax, g.quoteLines * fm.height() + 8);
    cy += g.quote.height() + 6;
    contentWidth = std::min(contentMax, std::max(160, fm.horizontalAdvance(g.quoteText) + 12));
  }

  const QString text = bodyText(row, texts);
  // A deleted message shows a notice, not its body, and an outgoing entry is still on its way:
  // neither gets links, so a click in them finds none.
  if (!outgoing && !row.message().deleted) g.spans = meetLinkSpans(text);
  int natural = 0;
  int bodyHeight = 0;
  const QColor linkColor = QColor::fromRgba(panel.colors().accent);
  g.layout = layoutText(text, bodyFont, contentMax, linkColor, g.spans, &natural, &bodyHeight);
  // layoutText reports at least one line even for no text. Zeroed here, or a message with just an
  // attachment would show a blank line above it.
  if (text.isEmpty()) bodyHeight = 0;
  g.body = QRect(0, cy, std::max(natural, 1), bodyHeight);
  cy += bodyHeight;
  contentWidth = std::max(contentWidth, natural);

  if (!outgoing) {
    for (qsizetype i = 0; i < row.message().attachments.size(); ++i) {
      cy += kTileGap;
      g.tiles.append(QRect(0, cy, contentMax, kTileHeight));
      cy += kTileHeight;
      contentWidth = contentMax;
    }
  }

  int statusWidth = 0;
  const QFontMetrics sfm(small);
  if (outgoing) {
    const bool failed = row.outgoing().delivery == MeetChatDelivery::failed;
    const int h = failed ? kButtonHeight : kStatusHeight;
    g.status = QRect(0, cy + 4, 0, h);
    // The sum follows the row that is drawn: the note, 8 of gap, Retry and Discard with 16 of
    // padding each, and 4 between the two buttons.
    statusWidth = failed ? sfm.horizontalAdvance(kFailedMark + texts.notSent) + 8 + sfm.horizontalAdvance(texts.retry) +
                               16 + 4 + sfm.horizontalAdvance(texts.discard) + 16
                         : sfm.horizontalAdvance(kSendingMark + texts.sending);
    if (!failed) g.statusText = kSendingMark + texts.sending;
    cy += 4 + h;
  } else if (!row.message().deleted && (row.message().version > 1 || row.mine)) {
    g.status = QRect(0, cy + 4, 0, kStatusHeight);
    // Measured for both words even when one is shown, so the status line asks for the same width
    // before and after an edit.
    statusWidth = sfm.horizontalAdvance(texts.edited + QLatin1Char(' ') + kSentMark + texts.sent);
    QStringList parts;
    if (row.message().version > 1) parts << texts.edited;
    if (row.mine) parts << kSentMark + texts.sent;
    g.statusText = parts.join(QStringLiteral("  "));
    cy += 4 + kStatusHeight;
  }
  // At least 24 wide, so an almost empty text still gives a bubble, and then cut to contentMax,
  // which wins over what quote, text or status asked for.
  contentWidth = std::max({contentWidth, statusWidth, 24});
  contentWidth = std::min(contentWidth, contentMax);
  cy += kPadY;

  const int bubbleWidth = contentWidth + 2 * kPadX + (hasMenu ? kMenuRoom : 0);
  const int bubbleHeight = cy - bubbleTop;
  int bubbleX = 0;
  int avatarX = 0;
  // For content 100 wide with a menu the bubble is 150. In a list of 400, one's own avatar starts
  // at 356 and the bubble at 356 - 8 - 150 = 198; on the other side they start at 12 and 52.
  if (row.mine) {
    avatarX = width - kInset - kAvatar;
    bubbleX = avatarX - kAvatarGap - bubbleWidth;
  } else {
    avatarX = kInset;
    bubbleX = avatarX + kAvatar + kAvatarGap;
  }
  g.bubble = QRect(bubbleX, bubbleTop, bubbleWidth, bubbleHeight);
  g.avatar = QRect(avatarX, bubbleTop + bubbleHeight - kAvatar, kAvatar, kAvatar);
  // A narrow bubble still leaves name and time 160 pixels. For one's own rows the extra width goes
  // to the left, since the header is moved to end where the bubble ends.
  if (!row.grouped) g.header = QRect(bubbleX, g.header.y(), std::max(bubbleWidth, 160), kHeaderHeight);
  if (row.mine && !row.grouped) g.header.moveRight(g.bubble.right());
  const int contentX = bubbleX + kPadX;
  // One's own parts sit at the right of the content: with content from 208 and 100 wide, a body of
  // 60 starts at 248. In other people's rows they start at the content's left edge.
  const auto place = [&](QRect& r, int w) {
    r.setWidth(w);
    r.moveLeft(row.mine ? contentX + contentWidth - w : contentX);
  };
  if (!g.quote.isNull()) place(g.quote, contentWidth);
  g.body.setWidth(std::min(g.body.width(), contentWidth));
  place(g.body, g.body.width());
  for (QRect& tile : g.tiles) place(tile, contentWidth);
  if (!g.status.isNull()) place(g.status, contentWidth);
  // right() names the last pixel inside the rectangle, hence the + 1: the button ends 4 pixels
  // before the bubble's edge.
  if (hasMenu) g.more = QRect(g.bubble.right() - 4 - 22 + 1, g.bubble.top() + 4, 22, 22);
  if (outgoing && row.outgoing().delivery == MeetChatDelivery::failed) {
    const int discardWidth = sfm.horizontalAdvance(texts.discard) + 16;
    const int retryWidth = sfm.horizontalAdvance(texts.retry) + 16;
    // Placed from the right end backwards, so the two buttons get their full width and the note
    // what is left.
    g.discard = QRect(g.status.right() - discardWidth + 1, g.status.top(), discardWidth, kButtonHeight);
    g.retry = QRect(g.discard.left() - 4 - retryWidth, g.status.top(), retryWidth, kButtonHeight);
  }
  g.height = bubbleTop + bubbleHeight + 2;
  // Dropped when just the measurements are wanted. A geometry without its layout draws no body and
  // finds no links, so painting and clicks ask for the full one.
  if (!full) g.layout.reset();
  return g;
}

// A rounded bubble whose bottom corner on the avatar's side is sharper; drawn as one outline
// (no joining of shapes, which costs more than the painting itself).
QPainterPath bubblePath(const QRectF& r, bool mine) {
  // No corner may be rounder than half of either side, or neighbouring arcs would overlap: a
  // bubble 20 high gets corners of 10.
  const qreal round = std::min({14.0, r.width() / 2, r.height() / 2});
  const qreal sharp = std::min(4.0, round);
  const qreal bottomRight = mine ? sharp : round;
  const qreal bottomLeft = mine ? round : sharp;
  QPainterPath path;
  path.moveTo(r.left() + round, r.top());
  path.lineTo(r.right() - round, r.top());
  path.arcTo(QRectF(r.right() - 2 * round, r.top(), 2 * round, 2 * round), 90, -90);
  path.lineTo(r.right(), r.bottom() - bottomRight);
  path.arcTo(QRectF(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight), 0, -90);
  path.lineTo(r.left() + bottomLeft, r.bottom());
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
  path.lineTo(r.left(), r.top() + round);
  path.arcTo(QRectF(r.left(), r.top(), 2 * round, 2 * round), 180, -90);
  path.closeSubpath();
  return path;
}

// A rounded box (a bubble with its outline, a quote, an attachment tile) drawn from a small
// picture of it cut in nine: the corners as they are, the edges stretched, the middle filled.
// Each piece is a few rows high, so the painter fills it at once: one fill of a whole tall
// shape is handed to worker threads, whose start costs far more than the fill itself on a
// busy machine, and chats paint many bubbles per frame.
struct BoxLook {
  QRgb fill = 0;
  QRgb border = 0;      // none when fully transparent
  int radius = 0;
  bool bubble = false;  // a bubble: the bottom corner on the avatar's side is sharper
  bool mine = false;
};

// The box drawn once at its smallest (two straight pixels between the corners), as the list
// draws it: a bubble with a 1 px pen on half-pixel edges, other boxes filled on the pixel grid.
QImage boxPicture(const BoxLook& look, qreal dpr) {
  struct Key {
    QRgb fill, border;
    int radius;
    bool bubble, mine;
    qreal dpr;
    bool operator==(const Key&) const = default;
  };
  static QList<std::pair<Key, QImage>> made;
  // What the picture depends on, and nothing about the box's size: one picture serves boxes of
  // many sizes. The pixel ratio belongs to it, as a picture made for another screen would look
  // blurred. At 32 pictures the oldest is dropped.
  const Key key{look.fill, look.border, look.radius, look.bubble, look.mine, dpr};
  for (const auto& [k, image] : std::as_const(made))
    if (k == key) return image;
  // For a radius of 14 the picture is 30 wide: two corners and two straight pixels between. At a
  // pixel ratio of 1.5 that makes 45 device pixels.
  const int side = 2 * look.radius + 2;
  QImage image(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor::fromRgba(look.fill));
  if (look.bubble) {
    painter.setPen(qAlpha(look.border) ? QPen(QColor::fromRgba(look.border), 1) : QPen(Qt::NoPen));
    painter.drawPath(bubblePath(QRectF(0, 0, side, side).adjusted(0.5, 0.5, -0.5, -0.5), look.mine));
  } else {
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, side, side), look.radius, look.radius);
  }
  painter.end();
  if (made.size() >= 32) made.removeFirst();
  made.append({key, image});
  return image;
}

void drawBox(QPainter* painter, const QRect& box, const BoxLook& look) {
  const int r = look.radius;
  if (box.width() < 2 * r + 2 || box.height() < 2 * r + 2) {
    // Too small to cut: drawn as a whole.
    painter->save();
    painter->setBrush(QColor::fromRgba(look.fill));
    if (look.bubble) {
      painter->setPen(qAlpha(look.border) ? QPen(QColor::fromRgba(look.border), 1) : QPen(Qt::NoPen));
      painter->drawPath(bubblePath(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), look.mine));
    } else {
      painter->setPen(Qt::NoPen);
      painter->drawRoundedRect(box, r, r);
    }
    painter->restore();
    return;
  }
  const qreal dpr = painter->device()->devicePixelRatioF();
  const QImage picture = boxPicture(look, dpr);
  const int side = 2 * r + 2;
  // Source rectangles are counted in the picture's own pixels while targets are in logical ones:
  // at a ratio of 2 the part behind a corner of 14 starts at 28.
  const auto from = [dpr](qreal x, qreal y, qreal w, qreal h) { return QRectF(x * dpr, y * dpr, w * dpr, h * dpr); };
  // Tall pieces go in slices, each small enough to be filled at once.
  constexpr int kSlice = 48;
  // bottom() is the last row inside, so the remainder needs + 1: a piece 100 high is drawn as 48,
  // 48 and 4.
  const auto sliced = [&](const QRect& piece, const std::function<void(const QRect&)>& draw) {
    for (int y = piece.top(); y <= piece.bottom(); y += kSlice)
      draw(QRect(piece.left(), y, piece.width(), std::min(kSlice, piece.bottom() + 1 - y)));
  };
  const bool smooth = painter->testRenderHint(QPainter::Antialiasing);
  // With smoothing on, the edges where pieces meet could be blended and show as seams. The nine
  // pieces cover the box without overlapping, which matters for the half-transparent fills: a
  // pixel covered twice would come out stronger. The hint is put back at the end.
  painter->setRenderHint(QPainter::Antialiasing, false);
  const int left = box.left();
  const int top = box.top();
  const int right = box.right() + 1;
  const int bottom = box.bottom() + 1;
  const int innerWidth = box.width() - 2 * r;
  const QRect middle(left + r, top + r, innerWidth, box.height() - 2 * r);
  painter->drawImage(QRectF(left, top, r, r), picture, from(0, 0, r, r));
  painter->drawImage(QRectF(right - r, top, r, r), picture, from(side - r, 0, r, r));
  painter->drawImage(QRectF(left, bottom - r, r, r), picture, from(0, side - r, r, r));
  painter->drawImage(QRectF(right - r, bottom - r, r, r), picture, from(side - r, side - r, r, r));
  painter->drawImage(QRectF(left + r, top, innerWidth, r), picture, from(r, 0, 1, r));
  painter->drawImage(QRectF(left + r, bottom - r, innerWidth, r), picture, from(r, side - r, 1, r));
  sliced(QRect(left, middle.top(), r, middle.height()),
         [&](const QRect& piece) { painter->drawImage(QRectF(piece), picture, from(0, r, r, 1)); });
  sliced(QRect(right - r, middle.top(), r, middle.height()),
         [&](const QRect& piece) { painter->drawImage(QRectF(piece), picture, from(side - r, r, r, 1)); });
  const QColor fill = QColor::fromRgba(look.fill);
  sliced(middle, [&](const QRect& piece) { painter->fillRect(piece, fill); });
  painter->setRenderHint(QPainter::Antialiasing, smooth);
}

// A page with a folded corner and two lines of text, centred in the box: drawn, as a symbol
// for it is missing from many fonts.
void drawFileIcon(QPainter* painter, const QRect& box, const QColor& color) {
  constexpr qreal kWidth = 14;
  constexpr qreal kHeight = 18;
  constexpr qreal kFold = 5;
  const qreal x = box.left() + (box.width() - kWidth) / 2.0 + 0.5;
  const qreal y = box.top() + (box.height() - kHeight) / 2.0 + 0.5;
  QPainterPath page;
  page.moveTo(x, y);
  page.lineTo(x + kWidth - kFold, y);
  page.lineTo(x + kWidth, y + kFold);
  page.lineTo(x + kWidth, y + kHeight);
  page.lineTo(x, y + kHeight);
  page.closeSubpath();
  page.moveTo(x + kWidth - kFold, y);
  page.lineTo(x + kWidth - kFold, y + kFold);
  page.lineTo(x + kWidth, y + kFold);
  page.moveTo(x + 3, y + 9);
  page.lineTo(x + kWidth - 3, y + 9);
  page.moveTo(x + 3, y + 12.5);
  page.lineTo(x + kWidth - 3, y + 12.5);
  painter->save();
  painter->setPen(QPen(color, 1.2));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(page);
  painter->restore();
}

// Works in the body's coordinates, where the lines were laid out. Character positions count
// through the whole text, not per line, so they compare directly with the spans; a link wrapped
// over two lines is found in both.
std::optional<QUrl> linkAt(const Geometry& g, const QPoint& pos) {
  if (!g.layout || !g.body.contains(pos)) return std::nullopt;
  const QPointF local = pos - g.body.topLeft();
  for (int i = 0; i < g.layout->lineCount(); ++i) {
    const QTextLine line = g.layout->lineAt(i);
    const QRectF rect = line.naturalTextRect();
    // Lines are spaced wider than their text is high, so each accepts 2 pixels more above and
    // below; a point still between them matches no line.
    if (local.y() < rect.top() - 2 || local.y() > rect.bottom() + 2) continue;
    // The blank to the right of a line belongs to no link, even when the line ends in one.
    if (local.x() > rect.right()) return std::nullopt;
    const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
    for (const MeetTextSpan& span : g.spans)
      if (span.link && cursor >= span.start && cursor < span.start + span.length) return span.link;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Model

MeetChatRowTexts MeetChatRowTexts::current() {
  return {meetText("You"),      meetText("Message deleted"), meetText("Not sent"), meetText("Retry"),
          meetText("Discard"), meetText("Sending\u2026"),    meetText("Edited"),   meetText("Sent")};
}

MeetChatListModel::MeetChatListModel(MeetChatController* chat, QString selfId, QObject* parent)
    : QAbstractListModel(parent), chat_(chat), selfId_(std::move(selfId)) {}

int MeetChatListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant MeetChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  // The delegate draws from rowAt instead, so this text is for those who ask the model, such as
  // screen readers.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return accessibleText(rows_.at(index.row()));
  return {};
}

QString MeetChatListModel::senderLabel(const MeetChatRow& row) const {
  if (row.mine) return texts_.you;
  if (row.kind != MeetChatRow::Kind::message) return {};
  return nameFor_ ? nameFor_(row.message().participantId, row.message().senderName) : row.message().senderName;
}

QString MeetChatListModel::accessibleText(const MeetChatRow& row) const {
  switch (row.kind) {
    case MeetChatRow::Kind::day:
      return meetChatDayLabel(row.day, QDate::currentDate());
    case MeetChatRow::Kind::outgoing:
      return texts_.you + QStringLiteral(": ") + row.outgoing().body + QStringLiteral(", ") +
             (row.outgoing().delivery == MeetChatDelivery::failed ? texts_.notSent : texts_.sending);
    case MeetChatRow::Kind::message:
      return senderLabel(row) + QStringLiteral(", ") + meetChatTimeLabel(row.message().sentAt) + QStringLiteral(": ") +
             bodyText(row, texts_);
  }
  return {};
}

// messages_ and outgoing_ are kept as copies for this test. While the model holds them, a change
// in the controller has to move its list to new storage, so a changed list cannot pass for the old
// one.
bool MeetChatListModel::current() const {
  // The controller hands out its lists shared: the same lists mean the same rows.
  return chat_ && chat_->messages().isSharedWith(messages_) && chat_->outgoing().isSharedWith(outgoing_);
}

void MeetChatListModel::refresh() {
  beginResetModel();
  if (chat_) {
    rows_.clear();
    // Taken before the rows are made, as the rows and one's own name are worked out from these
    // copies. The end of the reset lets the delegate drop what it knew by row number.
    messages_ = chat_->messages();
    outgoing_ = chat_->outgoing();
    rows_ = meetChatRows(messages_, outgoing_, selfId_);
    selfName_ = meetChatSelfName(givenSelfName_, messages_, selfId_);
  } else {
    rows_.clear();
    messages_.clear();
    outgoing_.clear();
  }
  endResetModel();
}

// ---------------------------------------------------------------------------------------------
// Delegate

struct MeetChatDelegate::Painted {
  int width = 0;
  Geometry geometry;
};

MeetChatDelegate::MeetChatDelegate(MeetChatPanel* panel) : QStyledItemDelegate(panel), panel_(panel) {
  // A sender's picture arrived (or failed): the rows in view draw it (or the initials).
  connect(&MeetPhotoLoader::instance(), &MeetPhotoLoader::finished, this, [this](const QString& address) {
    bool shown = false;
    // No stop at the first match: more than one seed may follow the same address. One repaint then
    // serves them all.
    for (auto it = pictures_.begin(); it != pictures_.end(); ++it)
      if (it->address() == address && it->follow(address)) shown = true;
    if (shown && panel_->list()) panel_->list()->viewport()->update();
  });
}

MeetChatDelegate::~MeetChatDelegate() = default;

// Called first by measured, heightOf and measure. Once the viewport has another width, heights by
// row and by id, kept layouts and the start of the measured tail are wrong together and go
// together. The row slots are zeroed, not removed, so their count stays as it was.
void MeetChatDelegate::checkWidth() const {
  const int width = panel_->list()->viewport()->width();
  if (width == measuredWidth_) return;
  measuredWidth_ = width;
  painted_.clear();
  messageHeights_.clear();
  outgoingHeights_.clear();
  heightsFromBefore_ = 0;
  rowHeights_.fill(0);
  tailStart_ = -1;
  const QFont base = panel_->list()->font();
  const QFontMetricsF body(sized(base, 13));
  // Kept at 1 or more because estimate divides by it. The line height uses the factor of
  // layoutText, so an estimate with the right number of lines has the right body height.
  charWidth_ = std::max(1.0, body.averageCharWidth());
  lineHeight_ = int(std::ceil(body.height() * 1.35));
  smallLine_ = QFontMetrics(sized(base, 11)).height();
}

// Row numbers have shifted, so what was kept by number goes. Heights kept by id stay, and their
// count in heightsFromBefore_ tells heightOf that looking there may save a layout.
void MeetChatDelegate::rowsReset() const {
  const int count = panel_->model()->rowCount();
  rowHeights_ = QList<int>(count, 0);
  heightsFromBefore_ = messageHeights_.size() + outgoingHeights_.size();
  tailStart_ = -1;
  painted_.clear();
}

// Rows from here to the end are measured exactly, as the chat opens at its newest message and
// these are what is seen first; older ones get by with an estimate. The walk stops when the height
// wanted is covered, or after kMeasuredTail rows if those are short.
int MeetChatDelegate::tailStart() const {
  if (tailStart_ >= 0) return tailStart_;
  // From the newest row up until the rows measured fill the list (the panel's height while the
  // list has none yet).
  const int viewHeight = panel_->list()->viewport()->height();
  const int wanted = (viewHeight > 0 ? viewHeight : panel_->height()) + kTailSlack;
  const int count = int(rowHeights_.size());
  int row = count;
  tailStart_ = count;  // rows measured below are not asked for again here
  int covered = 0;
  while (row > 0 && row > count - kMeasuredTail && covered < wanted) {
    --row;
    covered += measure(row);
  }
  tailStart_ = row;
  return row;
}

int MeetChatDelegate::estimate(const MeetChatRow& row) const {
  // The same stack as geometryOf, with the body's lines guessed from its length.
  const bool outgoing = row.kind == MeetChatRow::Kind::outgoing;
  const MeetChatMessage& m = row.message();
  const bool hasMenu = !outgoing && !m.deleted;
  const int contentMax = std::max(40, MeetChatPanel::maxBubbleWidth(measuredWidth_) - 2 * kPadX - (hasMenu ? kMenuRoom : 0));
  int y = row.grouped ? 2 : 6 + kHeaderHeight + 2;
  y += kPadY;
  if (!outgoing && m.reply) y += smallLine_ + 8 + 6;
  const QString& text = outgoing ? row.outgoing().body : (m.deleted ? QString() : m.body);
  if (!text.isEmpty() || (!outgoing && m.deleted)) {
    // With 246 pixels and 7 per character a line holds 35, so 80 characters count as 3 lines. An
    // empty line still counts as one: the division gives 0 there and is raised to 1.
    const int perLine = std::max(1, int(contentMax / charWidth_));
    qsizetype lines = 0;
    qsizetype start = 0;
    for (;;) {
      const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
      const qsizetype length = (end < 0 ? text.size() : end) - start;
      lines += std::max<qsizetype>(1, (length + perLine - 1) / perLine);
      if (end < 0) break;
      start = end + 1;
    }
    y += int(std::max<qsizetype>(1, lines)) * lineHeight_;
  }
  if (!outgoing) y += int(m.attachments.size()) * (kTileGap + kTileHeight);
  if (outgoing) y += 4 + (row.outgoing().delivery == MeetChatDelivery::failed ? kButtonHeight : kStatusHeight);
  else if (!m.deleted && (m.version > 1 || row.mine)) y += 4 + kStatusHeight;
  // Someone else's ungrouped message of 3 lines, each 21 high, comes to 26 + 8 + 63 + 8 + 2 = 107.
  return y + kPadY + 2;
}

QPixmap MeetChatDelegate::avatar(const QString& name, const QColor& color, qreal dpr, const QImage& photo) const {
  // A chat shows the same few people again and again: each avatar is drawn once.
  const QString key = name + QLatin1Char('\n') + color.name(QColor::HexArgb) + QLatin1Char('\n') + QString::number(dpr) +
                      QLatin1Char('\n') + QString::number(photo.cacheKey());
  if (const auto it = avatars_.constFind(key); it != avatars_.constEnd()) return *it;
  if (avatars_.size() >= 64) avatars_.clear();
  const QPixmap made = MeetAvatar::render(name, color, kAvatar, dpr, photo);
  avatars_.insert(key, made);
  return made;
}

// The reference points into pictures_ or at the shared empty image. Use it before the next call,
// since adding or clearing entries there can invalidate it.
const QImage& MeetChatDelegate::photoOf(const QString& seed) const {
  static const QImage none;
  const MeetAvatarPalette* palette = panel_->inputs().avatarPalette;
  const QString address = palette ? palette->photoFor(seed).value_or(QString()) : QString();
  if (address.isEmpty() && !pictures_.contains(seed)) return none;
  if (pictures_.size() >= 256 && !pictures_.contains(seed)) pictures_.clear();
  MeetAvatarPicture& picture = pictures_[seed];
  if (picture.address() != address || (!address.isEmpty() && picture.shown().isNull())) picture.follow(address);
  return picture.shown();
}

// Tells whether the exact height is known; an estimate does not count. When the slot has no exact
// height, heightOf gets a try, as it may find one by id or measure the row as part of the tail.
bool MeetChatDelegate::measured(int row) const {
  checkWidth();
  if (row < 0 || row >= rowHeights_.size()) return false;
  if (panel_->model()->rowAt(row).kind == MeetChatRow::Kind::day) return true;
  if (rowHeights_.at(row) > 0) return true;
  heightOf(row);
  return rowHeights_.at(row) > 0;
}

// Answers from the cheapest source: the fixed day height, the row's slot, a height kept by id, a
// measurement if the row is in the tail, and last an estimate. Laying out a long chat asks this
// for its rows, so a full measurement of each would be slow.
int MeetChatDelegate::heightOf(int row) const {
  checkWidth();
  const MeetChatRow& r = panel_->model()->rowAt(row);
  if (r.kind == MeetChatRow::Kind::day) return kDayHeight;
  if (rowHeights_.size() != panel_->model()->rowCount()) rowsReset();
  int& slot = rowHeights_[row];
  // A slot is 0 while nothing is known, positive for an exact height and negative for an estimate:
  // a guess of 107 is stored as -107 and answered as 107.
  if (slot != 0) return std::abs(slot);
  // Measured before under the same id and with the same looks: taken as it is. (Rows measured
  // since the rows were made have their height in their slot already.)
  if (heightsFromBefore_ > 0) {
    const bool isMessage = r.kind == MeetChatRow::Kind::message;
    const auto& known = isMessage ? messageHeights_ : outgoingHeights_;
    const auto it = known.constFind(isMessage ? r.message().id : r.outgoing().clientMessageId);
    const int version = isMessage ? int(r.message().version) : int(r.outgoing().delivery);
    // The text under an id may change with its version, and grouping or side moves the parts, so a
    // height is reused when these agree. Outgoing entries use their delivery state in place of a
    // version, because a failed one has a taller status line.
    if (it != known.constEnd() && it->version == version && it->grouped == r.grouped && it->mine == r.mine) {
      slot = it->height;
      return slot;
    }
  }
  if (row >= tailStart()) return measure(row);
  slot = -estimate(r);
  return -slot;
}

// Replaces an unknown or estimated height by the exact one. It writes to three places: the row's
// slot, painted_ for the coming frame, and the heights by id that outlive a reset of the rows.
int MeetChatDelegate::measure(int row) const {
  checkWidth();
  const MeetChatRow& r = panel_->model()->rowAt(row);
  if (r.kind == MeetChatRow::Kind::day) return kDayHeight;
  if (rowHeights_.size() != panel_->model()->rowCount()) rowsReset();
  int& slot = rowHeights_[row];
  if (slot > 0) return slot;
  ++layouts_;
  // The row is about to be shown: its layout is kept for painting it.
  auto made = std::make_shared<Painted>();
  made->width = measuredWidth_;
  made->geometry = geometryOf(r, measuredWidth_, panel_->list()->font(), *panel_, true);
  const int height = made->geometry.height;
  // Layouts are large next to a height, so they are dropped past 256; the heights stay known, and
  // a dropped layout is made again when its row is painted.
  if (painted_.size() > 256) painted_.clear();
  painted_.insert(row, std::move(made));
  slot = height;
  const bool isMessage = r.kind == MeetChatRow::Kind::message;
  const Known known{isMessage ? int(r.message().version) : int(r.outgoing().delivery), r.grouped, r.mine, height};
  if (isMessage) messageHeights_.insert(r.message().id, known);
  else outgoingHeights_.insert(r.outgoing().clientMessageId, known);
  return height;
}

QSize MeetChatDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  return {panel_->list()->viewport()->width(), heightOf(index.row())};
}

void MeetChatDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const MeetChatRow& row = panel_->model()->rowAt(index.row());
  // A row shown with an estimated height: measured now, and the list laid out again after this
  // frame when the estimate was off.
  if (!measured(index.row()) && measure(index.row()) != option.rect.height() && !panel_->measurePending_) {
    panel_->measurePending_ = true;
    QMetaObject::invokeMethod(panel_, [panel = QPointer<MeetChatPanel>(panel_)] {
      if (!panel) return;
      panel->measurePending_ = false;
      panel->measureShown();
    }, Qt::QueuedConnection);
  }
  const MeetColors colors = panel_->colors();
  const QRect rect = option.rect;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->translate(rect.topLeft());
  const QColor text = QColor::fromRgba(colors.text);
  const QColor muted = QColor::fromRgba(colors.textMuted);

  if (row.kind == MeetChatRow::Kind::day) {
    const QString label = panel_->dayLabel(row.day);
    const QFont font = sized(option.font, 11, QFont::DemiBold);
    painter->setFont(font);
    const int labelWidth = int(std::ceil(keptText(label, font).size().width())) + 16;
    const int mid = kDayHeight / 2;
    painter->setPen(QPen(QColor::fromRgba(colors.border), 1));
    painter->drawLine(kInset, mid, (rect.width() - labelWidth) / 2, mid);
    painter->drawLine((rect.width() + labelWidth) / 2, mid, rect.width() - kInset, mid);
    painter->setPen(muted);
    drawKept(painter, QRect(0, 0, rect.width(), kDayHeight), Qt::AlignCenter, label);
    painter->restore();
    return;
  }

  // Rows in view are painted again and again while the list moves: laid out once.
  std::shared_ptr<const Painted> painted = painted_.value(index.row());
  if (painted && painted->width != rect.width()) painted.reset();
  if (!painted) {
    auto made = std::make_shared<Painted>();
    made->width = rect.width();
    made->geometry = geometryOf(row, rect.width(), option.font, *panel_, true);
    ++layouts_;
    if (painted_.size() > 256) painted_.clear();
    painted_.insert(index.row(), made);
    painted = std::move(made);
  }
  const Geometry& g = painted->geometry;
  const bool outgoing = row.kind == MeetChatRow::Kind::outgoing;
  const MeetChatPanelInputs& in = panel_->inputs();
  const MeetChatRowTexts& texts = panel_->rowTexts();

  // Avatar and header, only at the start of a group.
  if (!row.grouped) {
    const QString label = panel_->model()->senderLabel(row);
    // One's own rows say "You" but carry the avatar of the real name. The seed falls back to the
    // avatar's name when there is no id, so the colour still stays the same from row to row.
    const QString avatarName = row.mine ? panel_->model()->selfName() : label;
    QString seed = outgoing ? in.selfId : row.message().participantId;
    if (seed.isEmpty()) seed = avatarName;
    const QColor color = in.avatarPalette ? in.avatarPalette->colorFor(seed) : QColor::fromRgba(colors.accent);
    painter->drawPixmap(g.avatar, avatar(avatarName, color, painter->device()->devicePixelRatioF(), photoOf(seed)));
    const QFont bold = sized(option.font, 12, QFont::Bold);
    const QFont small = sized(option.font, 11);
    const QString& time = g.timeText;
    const int timeWidth = int(std::ceil(keptText(time, small).size().width()));
    // The time keeps its full width and the name gets the rest less a gap of 8: in a header of 160
    // with a time of 40, the name is cut at 112.
    const int nameWidth = std::max(0, g.header.width() - timeWidth - 8);
    QString name = label;
    int nameUsed = int(std::ceil(keptText(name, bold).size().width()));
    if (nameUsed > nameWidth) {
      name = QFontMetrics(bold).elidedText(label, Qt::ElideRight, nameWidth);
      nameUsed = int(std::ceil(keptText(name, bold).size().width()));
    }
    painter->setFont(bold);
    painter->setPen(text);
    if (row.mine) {
      drawKept(painter, QRect(g.header.right() - nameUsed + 1, g.header.y(), nameUsed, kHeaderHeight), Qt::AlignVCenter, name);
      painter->setFont(small);
      painter->setPen(muted);
      drawKept(painter, QRect(g.header.right() - nameUsed - 8 - timeWidth + 1, g.header.y(), timeWidth, kHeaderHeight),
               Qt::AlignVCenter, time);
    } else {
      drawKept(painter, QRect(g.header.x(), g.header.y(), nameUsed, kHeaderHeight), Qt::AlignVCenter, name);
      painter->setFont(small);
      painter->setPen(muted);
      drawKept(painter, QRect(g.header.x() + nameUsed + 8, g.header.y(), timeWidth, kHeaderHeight), Qt::AlignVCenter, time);
    }
  }

  // The bubble: the sender's colour.
  BoxLook bubble;
  bubble.bubble = true;
  bubble.mine = row.mine;
  bubble.radius = 14;
  if (row.mine) {
    bubble.fill = withAlpha(colors.accent, outgoing ? 0.14 : 0.24).rgba();
    bubble.border = withAlpha(colors.accent, 0.45).rgba();
  } else {
    bubble.fill = colors.surface;
    bubble.border = colors.border;
  }
  drawBox(painter, g.bubble, bubble);

  const QFont small = sized(option.font, 11);
  if (!g.quote.isNull()) {
    drawBox(painter, g.quote, BoxLook{withAlpha(colors.background, 0.6).rgba(), 0, 4});
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(colors.accent));
    painter->drawRect(QRect(g.quote.left(), g.quote.top(), 3, g.quote.height()));
    painter->setFont(small);
    painter->setPen(muted);
    const QFontMetrics fm(small);
    const QRect textRect = g.quote.adjusted(9, 4, -4, -4);
    // At most two lines, the second cut with an ellipsis.
    QTextLayout quote(g.quoteText, small);
    // The layout is used just to learn where the first line breaks. Characters up to that point
    // make the first line and the second goes on from there, so none is skipped between them.
    quote.beginLayout();
    QTextLine first = quote.createLine();
    first.setLineWidth(textRect.width());
    quote.endLayout();
    const int firstEnd = first.textLength();
    painter->drawText(QRect(textRect.left(), textRect.top(), textRect.width(), fm.height()), Qt::TextSingleLine,
                      g.quoteLines == 1 ? fm.elidedText(g.quoteText, Qt::ElideRight, textRect.width())
                                        : g.quoteText.left(firstEnd));
    if (g.quoteLines == 2) {
      painter->drawText(QRect(textRect.left(), textRect.top() + fm.height(), textRect.width(), fm.height()),
                        Qt::TextSingleLine, fm.elidedText(g.quoteText.mid(firstEnd), Qt::ElideRight, textRect.width()));
    }
  }

  painter->setPen(!outgoing && row.message().deleted ? muted : text);
  if (g.layout) g.layout->draw(painter, g.body.topLeft());

  if (!outgoing) {
    for (qsizetype i = 0; i < g.tiles.size() && i < row.message().attachments.size(); ++i) {
      const MeetChatAttachment& a = row.message().attachments.at(i);
      const QRect tile = g.tiles.at(i);
      drawBox(painter, tile, BoxLook{withAlpha(colors.background, 0.55).rgba(), 0, 8});
      drawFileIcon(painter, QRect(tile.left() + 6, tile.top(), 22, tile.height()), muted);
      const QFont nameFont = sized(option.font, 12, QFont::DemiBold);
      painter->setFont(nameFont);
      painter->setPen(text);
      const QRect nameRect(tile.left() + 32, tile.top() + 4, tile.width() - 38, 16);
      painter->drawText(nameRect, Qt::TextSingleLine,
                        QFontMetrics(nameFont).elidedText(a.name, Qt::ElideRight, nameRect.width()));
      painter->setFont(small);
      painter->setPen(muted);
      painter->drawText(QRect(nameRect.left(), tile.top() + 21, nameRect.width(), 15), Qt::TextSingleLine,
                        canOpen(a) ? meetChatSizeLabel(a.bytes) : a.status);
    }
  }

  if (!g.status.isNull()) {
    painter->setFont(small);
    const int align = Qt::AlignVCenter | (row.mine ? Qt::AlignRight : Qt::AlignLeft);
    // A failed entry draws its own status, since statusText is left empty for it, and the two
    // button words are placed in the rectangles that editorEvent tests.
    if (outgoing && row.outgoing().delivery == MeetChatDelivery::failed) {
      painter->setPen(QColor::fromRgba(kRed));
      painter->drawText(QRect(g.status.left(), g.status.top(), g.retry.left() - g.status.left() - 4, g.status.height()),
                        Qt::AlignVCenter | Qt::AlignLeft, kFailedMark + texts.notSent);
      const QFont button = sized(option.font, 11, QFont::DemiBold);
      painter->setFont(button);
      painter->setPen(QColor::fromRgba(colors.accent));
      painter->drawText(g.retry, Qt::AlignCenter, texts.retry);
      painter->drawText(g.discard, Qt::AlignCenter, texts.discard);
    } else {
      painter->setPen(muted);
      drawKept(painter, g.status, align, g.statusText);
    }
  }

  if (!g.more.isNull()) {
    painter->setFont(sized(option.font, 14, QFont::Bold));
    painter->setPen(muted);
    drawKept(painter, g.more, Qt::AlignCenter, QStringLiteral("\u22EF"));
  }
  painter->restore();
}

bool MeetChatDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  // Acts on the release of the left button. The positions are worked out with the same width and
  // font as in paint, so a click meets what was drawn there. True tells the view that the click
  // was used up; a place without a target leaves it unhandled.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const MeetChatRow row = panel_->model()->rowAt(index.row());
  if (row.kind == MeetChatRow::Kind::day) return false;
  const Geometry g = geometryOf(row, option.rect.width(), option.font, *panel_, true);
  const QPoint pos = mouse->position().toPoint() - option.rect.topLeft();
  const MeetChatPanelInputs& in = panel_->inputs();
  // The callbacks get copies: what they do may rebuild the rows, and the row with them.
  if (row.kind == MeetChatRow::Kind::outgoing) {
    const MeetChatOutgoing entry = row.outgoing();
    if (g.retry.contains(pos) && in.onRetry) {
      in.onRetry(entry);
      return true;
    }
    if (g.discard.contains(pos) && in.onDiscard) {
      in.onDiscard(entry);
      return true;
    }
    return false;
  }
  if (g.more.contains(pos)) {
    panel_->showActions(index.row(), mouse->globalPosition().toPoint());
    return true;
  }
  for (qsizetype i = 0; i < g.tiles.size() && i < row.message().attachments.size(); ++i) {
    if (g.tiles.at(i).contains(pos) && canOpen(row.message().attachments.at(i)) && in.onOpenAttachment) {
      const MeetChatAttachment attachment = row.message().attachments.at(i);
      in.onOpenAttachment(attachment);
      return true;
    }
  }
  if (const auto link = linkAt(g, pos); link && in.onOpenLink) {
    in.onOpenLink(*link);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Composer

MeetChatComposer::MeetChatComposer(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("MeetChatComposer"));
  setPlaceholderText(meetText("Message everyone"));
  setTabChangesFocus(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // limit runs first, so that the height is worked out for the text that stays.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    limit();
    fitHeight();
  });
  fitHeight();
}

// Enter on either part of the keyboard sends; with Shift it goes on to the base class and starts a
// new line.
void MeetChatComposer::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
    event->accept();
    Q_EMIT submitted();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void MeetChatComposer::limit() {
  const QString text = toPlainText();
  if (text.size() <= kMaxChars) return;
  QTextCursor cursor = textCursor();
  // Read before the text is set again, which would put the cursor at the start. Signals are
  // blocked because setPlainText reports a text change and would call back into limit; the change
  // that led here still reaches the other listeners.
  const int position = std::min(cursor.position(), kMaxChars);
  QSignalBlocker block(this);
  setPlainText(text.left(kMaxChars));
  cursor = textCursor();
  cursor.setPosition(position);
  setTextCursor(cursor);
}

bool MeetChatComposer::event(QEvent* event) {
  const bool handled = QPlainTextEdit::event(event);
  const QEvent::Type type = event->type();
  if (type == QEvent::Polish || type == QEvent::StyleChange || type == QEvent::FontChange) fitHeight();
  return handled;
}

void MeetChatComposer::fitHeight() {
  // This document counts its height in lines, not pixels. Three lines at a spacing of 17, with a
  // margin of 4 and a frame of 1, give 51 + 8 + 2 + 4 = 65; past five lines the field keeps its
  // height and scrolls.
  const int lines = std::clamp(int(document()->size().height()), 1, 5);
  const int lineHeight = fontMetrics().lineSpacing();
  setFixedHeight(lines * lineHeight + int(document()->documentMargin() * 2) + frameWidth() * 2 + 4);
}

// ---------------------------------------------------------------------------------------------
// Panel

MeetChatPanel::MeetChatPanel(MeetChatController* chat, MeetChatPanelInputs inputs, QWidget* parent)
    : QWidget(parent), chat_(chat), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("meetChatPanel"));
  // The panel paints its whole background itself (see paintEvent).
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Read before the widgets are made, as the scroll bar takes its colour from here.
  colors_ = MeetTheme::colors(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header.
  auto* header = new QWidget(this);
  {
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 8, 10);
    auto* icon = new QLabel(QStringLiteral("\U0001F4AC"), header);
    row->addWidget(icon);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    auto* title = new QLabel(header);
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    auto* subtitle = new QLabel(header);
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    title->setObjectName(QStringLiteral("meetChatTitle"));
    subtitle->setObjectName(QStringLiteral("meetChatSubtitle"));
    headerIcon_ = icon;
    headerTitle_ = title;
    headerSubtitle_ = subtitle;
    row->addLayout(titles, 1);
    auto* close = glyphButton(header, "meetChatClose", QStringLiteral("\u2715"), QString());
    followMeetTexts(header, [title, subtitle, close] {
      title->setText(meetText("In-call chat"));
      subtitle->setText(meetText("Everyone in this meeting can see these messages."));
      close->setToolTip(meetText("Close chat"));
    });
    close->setEnabled(bool(inputs_.onClose));
    connect(close, &QToolButton::clicked, this, [this] {
      if (inputs_.onClose) inputs_.onClose();
    });
    row->addWidget(close, 0, Qt::AlignTop);
  }
  column->addWidget(header);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);
  header->setVisible(!inputs_.archive);
  divider->setVisible(!inputs_.archive);

  // Older history.
  older_ = new QPushButton(this);
  older_->setObjectName(QStringLiteral("meetChatOlder"));
  older_->setFlat(true);
  connect(older_, &QPushButton::clicked, this, &MeetChatPanel::loadOlder);
  column->addWidget(older_);

  // The list, or the empty note.
  auto* listArea = new QWidget(this);
  listStack_ = new QStackedLayout(listArea);
  empty_ = new QLabel(listArea);
  empty_->setTextFormat(Qt::PlainText);
  empty_->setAlignment(Qt::AlignCenter);
  listStack_->addWidget(empty_);
  model_ = new MeetChatListModel(chat, inputs_.selfId, this);
  model_->setNameFor(inputs_.nameFor);
  model_->setSelfName(inputs_.selfName);
  auto* view = new ChatListView(listArea);
  // restoreScrollPlace lays the list out itself and so comes back here; restoringPlace_ ends that
  // circle. The place is let go on the next turn of the event loop, and until then updateAtLatest
  // stays quiet.
  view->afterLayout = [this] {
    // The list was laid out (at a new width): the rows that were in view are found again.
    if (!heldPlace_ || restoringPlace_ || !list_->isVisible()) return;
    restoreScrollPlace(*heldPlace_);
    // Held through the layouts of this turn (a move lays the list out more than once).
    QTimer::singleShot(0, this, [this] {
      heldPlace_.reset();
      updateAtLatest();
    });
  };
  list_ = view;
  list_->setObjectName(QStringLiteral("meetChatList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setResizeMode(QListView::Adjust);
  list_->setMouseTracking(true);
  // Rows are drawn straight on the panel's own background: the list fills nothing.
  list_->setAutoFillBackground(false);
  list_->viewport()->setAutoFillBackground(false);
  // applyColors casts the list's bar back to ChatScrollBar without a check, so another kind must
  // not be put here. The same holds for the delegate set below.
  list_->setVerticalScrollBar(new ChatScrollBar(colors_.textMuted, list_));
  // The bar keeps its place even when there is nothing to scroll (it then draws nothing): a bar
  // that came and went would change the width, and every row measured at it.
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setModel(model_);
  auto* delegate = new MeetChatDelegate(this);
  list_->setItemDelegate(delegate);
  // Heights are kept by row number, so the delegate has to hear of a reset before such a number is
  // used again.
  connect(model_, &QAbstractItemModel::modelReset, delegate, &MeetChatDelegate::rowsReset);
  list_->viewport()->installEventFilter(this);
  listStack_->addWidget(list_);
  column->addWidget(listArea, 1);
  jump_ = new QPushButton(listArea);
  jump_->setObjectName(QStringLiteral("meetChatJump"));
  jump_->hide();
  connect(jump_, &QPushButton::clicked, this, &MeetChatPanel::jumpToLatest);
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &MeetChatPanel::onScroll);
  // Messages that arrive or rows that turn out taller lengthen the range; a reader at the end is
  // taken along. The signal also tells when the content became short enough that the end is in
  // view.
  connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    if (atLatest_) list_->scrollToBottom();
    updateAtLatest();
  });

  listArea_ = listArea;

  // The input row, or the locked note.
  composerRow_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(composerRow_);
    row->setContentsMargins(10, 8, 10, 10);
    // Without a way to pick files the button is not made, so attachButton_ may stay null and is
    // tested wherever it is used later.
    if (inputs_.onPickAttachment) {
      attachButton_ = new QToolButton(composerRow_);
      attachButton_->setObjectName(QStringLiteral("meetChatAttach"));
      attachButton_->setText(QStringLiteral("\U0001F4CE"));
      connect(attachButton_, &QToolButton::clicked, this, &MeetChatPanel::attach);
      row->addWidget(attachButton_, 0, Qt::AlignBottom);
    }
    emojiButton_ = new QToolButton(composerRow_);
    emojiButton_->setObjectName(QStringLiteral("meetChatEmoji"));
    emojiButton_->setText(QStringLiteral("\U0001F642"));
    emojiButton_->setCheckable(true);
    connect(emojiButton_, &QToolButton::clicked, this, [this](bool open) { setEmojiTrayOpen(open); });
    row->addWidget(emojiButton_, 0, Qt::AlignBottom);
    composer_ = new MeetChatComposer(composerRow_);
    row->addWidget(composer_, 1);
    sendButton_ = new QToolButton(composerRow_);
    sendButton_->setObjectName(QStringLiteral("meetChatSend"));
    sendButton_->setText(QStringLiteral("\u27A4"));
    connect(sendButton_, &QToolButton::clicked, this, &MeetChatPanel::send);
    row->addWidget(sendButton_, 0, Qt::AlignBottom);
  }
  connect(composer_, &MeetChatComposer::submitted, this, &MeetChatPanel::send);
  connect(composer_, &QPlainTextEdit::textChanged, this, &MeetChatPanel::updateComposer);
  column->addWidget(composerRow_);
  // These calls need the widgets above: colours go to the scroll bar and the input row, texts to
  // the buttons and the composer. The first applyTexts returns early, and rebuild and
  // updateComposer then run once here.
  applyColors();
  if (chat_) connect(chat_, &MeetChatController::changed, this, &MeetChatPanel::rebuild);
  followMeetTexts(this, [this] { applyTexts(); });
  rebuild();
  updateComposer();
  // The panel opens at the newest message.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (chat_) chat_->setAtLatest(true);
      },
      Qt::QueuedConnection);
}

MeetChatPanel::~MeetChatPanel() = default;

// The banners are made on first use, so their order of creation says nothing. The walk finds the
// new banner in the fixed order and puts it before the next one that exists: an error banner goes
// above the upload row if no reply or pending banner is there yet. The composer row, made with the
// panel, is the last stop. The member has to be set before the call, or the banner is not found.
void MeetChatPanel::placeBanner(QWidget* banner) {
  // Above the composer, in this order whichever of them were made.
  const QWidget* const order[] = {errorBanner_, replyBanner_, pendingBanner_, uploadRow_, composerRow_};
  auto* column = static_cast<QVBoxLayout*>(layout());
  bool past = false;
  for (const QWidget* w : order) {
    if (w == banner) past = true;
    else if (past && w) return column->insertWidget(column->indexOf(w), banner);
  }
}

// The reply banner: whom the next message answers.
void MeetChatPanel::ensureReplyBanner() {
  if (replyBanner_) return;
  replyBanner_ = new QWidget(this);
  replyBanner_->setObjectName(QStringLiteral("meetChatReplyBanner"));
  {
    auto* row = new QHBoxLayout(replyBanner_);
    row->setContentsMargins(12, 6, 8, 6);
    auto* bar = new QFrame(replyBanner_);
    bar->setFixedWidth(3);
    bar->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(colors_.accent).name()));
    row->addWidget(bar);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    replyName_ = new QLabel(replyBanner_);
    replyName_->setTextFormat(Qt::PlainText);
    QFont f = replyName_->font();
    f.setBold(true);
    f.setPixelSize(11);
    replyName_->setFont(f);
    replyBody_ = new QLabel(replyBanner_);
    replyBody_->setTextFormat(Qt::PlainText);
    texts->addWidget(replyName_);
    texts->addWidget(replyBody_);
    row->addLayout(texts, 1);
    auto* cancel = glyphButton(replyBanner_, "meetChatCancelReply", QStringLiteral("\u2715"), QString());
    followMeetTexts(cancel, [cancel] { cancel->setToolTip(meetText("Cancel reply")); });
    connect(cancel, &QToolButton::clicked, this, [this] {
      replyTarget_.reset();
      updateComposer();
    });
    row->addWidget(cancel);
  }
  replyBanner_->hide();
  placeBanner(replyBanner_);
  replyBanner_->setStyleSheet(QStringLiteral("#meetChatReplyBanner { background: %1; } QLabel { color: %2; }")
                                  .arg(QColor::fromRgba(colors_.surface).name(QColor::HexArgb),
                                       QColor::fromRgba(colors_.text).name(QColor::HexArgb)));
}

// The attachment waiting to be sent.
void MeetChatPanel::ensurePendingBanner() {
  if (pendingBanner_) return;
  pendingBanner_ = new QWidget(this);
  pendingBanner_->setObjectName(QStringLiteral("meetChatPendingAttachment"));
  {
    auto* row = new QHBoxLayout(pendingBanner_);
    row->setContentsMargins(12, 6, 8, 6);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    pendingName_ = new QLabel(pendingBanner_);
    pendingName_->setTextFormat(Qt::PlainText);
    QFont f = pendingName_->font();
    f.setWeight(QFont::DemiBold);
    pendingName_->setFont(f);
    auto* ready = new QLabel(pendingBanner_);
    ready->setTextFormat(Qt::PlainText);
    texts->addWidget(pendingName_);
    texts->addWidget(ready);
    row->addLayout(texts, 1);
    auto* remove = glyphButton(pendingBanner_, "meetChatRemoveAttachment", QStringLiteral("\u2715"), QString());
    followMeetTexts(pendingBanner_, [ready, remove] {
      ready->setText(meetText("Scanned and ready"));
      remove->setToolTip(meetText("Remove attachment"));
    });
    connect(remove, &QToolButton::clicked, this, &MeetChatPanel::removeAttachment);
    row->addWidget(remove);
  }
  pendingBanner_->hide();
  placeBanner(pendingBanner_);
}

// The running upload: its progress and a way to stop it.
void MeetChatPanel::ensureUploadRow() {
  if (uploadRow_) return;
  uploadRow_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(uploadRow_);
    row->setContentsMargins(12, 2, 8, 2);
    progress_ = new QProgressBar(uploadRow_);
    progress_->setObjectName(QStringLiteral("meetChatUploadProgress"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    progress_->setRange(0, 1000);
    row->addWidget(progress_, 1);
    auto* stop = glyphButton(uploadRow_, "meetChatCancelUpload", QStringLiteral("\u2715"), QString());
    followMeetTexts(stop, [stop] { stop->setToolTip(meetText("Cancel upload")); });
    // Asks for the stop and leaves the row in place; it goes when the upload's task ends,
    // cancelled or not.
    connect(stop, &QToolButton::clicked, this, [this] {
      if (inputs_.onCancelUpload) inputs_.onCancelUpload();
    });
    row->addWidget(stop);
  }
  uploadRow_->hide();
  placeBanner(uploadRow_);
}

// The note in place of the composer for those who may not write.
void MeetChatPanel::ensureRestricted() {
  if (restricted_) return;
  restricted_ = new QLabel(QStringLiteral("\U0001F512 ") + meetText("Only the host and co-hosts can send messages."), this);
  restricted_->setObjectName(QStringLiteral("meet_chat_restricted"));
  restricted_->setTextFormat(Qt::PlainText);
  restricted_->setWordWrap(true);
  restricted_->setContentsMargins(14, 12, 14, 12);
  // Added at the end of the column, below the composer row. updateComposer shows one of the two,
  // so the note takes the other's place.
  layout()->addWidget(restricted_);
  restricted_->setStyleSheet(QStringLiteral("color: %1; border-top: 1px solid %2;")
                                 .arg(QColor::fromRgba(colors_.textMuted).name(QColor::HexArgb),
                                      QColor::fromRgba(colors_.border).name(QColor::HexArgb)));
}

// In a list 400 wide a bubble may take 296, in one of 200 it is held at 140 and in one of 800 at
// 520. The 104 taken off equals twice an avatar's column of 12 + 32 + 8.
int MeetChatPanel::maxBubbleWidth(int listWidth) { return std::clamp(listWidth - 104, 140, 520); }

QString MeetChatPanel::dayLabel(const QDate& day) const {
  const QDate today = QDate::currentDate();
  // A label depends on the present day as well as its own, so past midnight the kept ones are
  // dropped.
  if (today != dayLabelsToday_) {
    dayLabels_.clear();
    dayLabelsToday_ = today;
  }
  auto it = dayLabels_.constFind(day);
  if (it == dayLabels_.constEnd()) it = dayLabels_.insert(day, meetChatDayLabel(day, today));
  return *it;
}

void MeetChatPanel::applyTexts() {
  const bool firstTime = !textsApplied_;
  textsApplied_ = true;
  model_->setTexts(MeetChatRowTexts::current());
  dayLabels_.clear();
  dayLabelsToday_ = QDate();
  empty_->setText(meetText("No messages yet.\nSay hello to the room."));
  if (restricted_) restricted_->setText(QStringLiteral("\U0001F512 ") + meetText("Only the host and co-hosts can send messages."));
  composer_->setPlaceholderText(meetText("Message everyone"));
  if (attachButton_) attachButton_->setToolTip(meetText("Attach a secure file"));
  emojiButton_->setToolTip(emojiButton_->isChecked() ? meetText("Hide emoji") : meetText("Insert emoji"));
  sendButton_->setToolTip(meetText("Send message (Enter)"));
  if (firstTime) return;  // the panel is still being made
  rebuild();
  updateComposer();
  // The rows' words are part of their layout: laid out again in the new words, the newest
  // message kept in view.
  static_cast<MeetChatDelegate*>(list_->itemDelegate())->textsChanged();
  if (!isVisible()) return;
  list_->doItemsLayout();
  measureShown();
  if (atLatest_) list_->scrollToBottom();
  list_->viewport()->update();
}

void MeetChatPanel::applyColors() {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(colors_.background));
  pal.setColor(QPalette::Base, QColor::fromRgba(colors_.background));
  pal.setColor(QPalette::WindowText, QColor::fromRgba(colors_.text));
  pal.setColor(QPalette::Text, QColor::fromRgba(colors_.text));
  // Setting the palette sends a palette change back to changeEvent. colors_ has to hold the new
  // colours by then, as that is what makes changeEvent return at once.
  setPalette(pal);
  for (QLabel* label : {empty_, headerIcon_, headerTitle_, headerSubtitle_}) {
    if (!label) continue;
    const bool muted = label == empty_ || label == headerSubtitle_;
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(meetCss(muted ? colors_.textMuted : colors_.text)));
  }
  static_cast<ChatScrollBar*>(list_->verticalScrollBar())->setColor(colors_.textMuted);
  // The composer's buttons: round, the attach and emoji ones on the chat's background, send
  // filled with the accent while there is something to send.
  const auto hex = [](QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexArgb); };
  composerRow_->setStyleSheet(
      QStringLiteral("QToolButton { background: transparent; color: %1; border: none; border-radius: 18px;"
                     " min-width: 36px; max-width: 36px; min-height: 36px; max-height: 36px; font-size: 16px; }"
                     "QToolButton:hover, QToolButton:checked { background: %2; }"
                     "QToolButton:focus { border: 2px solid %3; }"
                     "QToolButton#meetChatSend { background: %3; color: #FFFFFF; }"
                     "QToolButton#meetChatSend:disabled { background: %2; color: %4; }")
          .arg(hex(colors_.textMuted), hex(colors_.controlFill), hex(colors_.accent), hex(colors_.textFaint)));
}

void MeetChatPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  // The meeting's theme scope sets its mode before its palette; the panel's own palette (set
  // just below) changes nothing more.
  const MeetColors now = MeetTheme::colors(this);
  if (now.background == colors_.background && now.text == colors_.text) return;
  colors_ = now;
  applyColors();
  rebuild();
  updateComposer();
  update();
}

void MeetChatPanel::setRights(bool canChat, bool canModerate) {
  if (inputs_.canChat == canChat && inputs_.canModerate == canModerate) return;
  inputs_.canChat = canChat;
  inputs_.canModerate = canModerate;
  // A reply begun is dropped with the right to write. An attachment waiting to be sent stays in
  // pending_ and is hidden, so it shows again if the right returns.
  if (!canChat) replyTarget_.reset();
  updateComposer();
  list_->viewport()->update();
}

// Brings the list in line with the controller. Unchanged rows skip the costly part and just the
// buttons are renewed. Changed rows are laid out at once when the panel is visible and left to
// showEvent when it is not.
void MeetChatPanel::rebuild() {
  if (!chat_) return;
  // While the panel is hidden the rows are made anew but the list is laid out only when it
  // shows (laying out a long chat costs as much as making its rows): the rows that were in
  // view are held until then.
  const bool shown = isVisible();
  // A change of the unread count or of the reading place alone leaves the rows as they are.
  const bool sameRows = model_->current();
  // Taken on the first change while hidden, when the list's layout still belongs to the old rows.
  // On later changes layoutDeferred_ is set and the layout no longer matches the model, so the
  // place first taken is kept. A reader at the latest message needs none.
  if (!sameRows && !shown && !layoutDeferred_ && !atLatest_ && !heldPlace_ && model_->rowCount() > 0)
    heldPlace_ = scrollPlace();
  QScrollBar* bar = list_->verticalScrollBar();
  // Measured from the end, because older rows are added above. With a bar at 300 of 1000 the
  // distance is 700; if a page makes the end 1600, the bar goes to 900 and shows the same rows.
  const int fromEnd = bar->maximum() - bar->value();
  const bool wasAtLatest = atLatest_;
  // While this is set, the bar's jumps during reset and layout change nothing about the reading
  // place and do not ask for older history.
  rebuilding_ = true;
  if (!sameRows) {
    model_->refresh();
    if (!shown) {
      layoutDeferred_ = true;
    } else {
      list_->doItemsLayout();
      if (heldPlace_) {
        restoreScrollPlace(*heldPlace_);
      } else if (wasAtLatest) {
        list_->scrollToBottom();
      } else {
        // Older pages arrive above: the rows on screen stay where they were.
        bar->setValue(std::max(0, bar->maximum() - fromEnd));
      }
    }
  }
  rebuilding_ = false;
  listStack_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : list_);
  older_->setVisible(chat_->hasOlder());
  older_->setEnabled(!loadingOlder_);
  older_->setText(loadingOlder_ ? meetText("Loading\u2026") : QStringLiteral("\u21BA ") + meetText("Load earlier messages"));
  const int unread = chat_->unreadCount();
  const QString label = meetChatJumpLabel(unread);
  jump_->setText(QStringLiteral("\u23EC ") + label);
  jump_->setToolTip(label);
  jump_->setAccessibleName(label);
  const QString jumpStyle =
      QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 14px; padding: 5px 14px; }")
          .arg(unread > 0 ? QStringLiteral("#F97316") : QColor::fromRgba(colors_.surface).name(QColor::HexArgb),
               QColor::fromRgba(unread > 0 ? 0xFFFFFFFF : colors_.text).name(QColor::HexArgb));
  // A new style sheet polishes the button again: only when it changes.
  if (jump_->styleSheet() != jumpStyle) jump_->setStyleSheet(jumpStyle);
  jump_->setVisible(!atLatest_ && model_->rowCount() > 0);
  if (!shown) return;
  placeJump();
  updateAtLatest();
  measureShown();
}

void MeetChatPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!layoutDeferred_ || !chat_) return;
  // The rows made while hidden: laid out now that the list has its width, and what was in view
  // (or the newest message) shown again.
  layoutDeferred_ = false;
  // Emptied before the layout, or the list's layout callback would restore the same place too and
  // updateAtLatest would refuse to judge.
  const std::optional<ScrollPlace> place = std::exchange(heldPlace_, std::nullopt);
  list_->doItemsLayout();
  if (place) restoreScrollPlace(*place);
  measureShown();
  if (atLatest_) list_->scrollToBottom();
  placeJump();
  updateAtLatest();
}

namespace {
// Row numbers shift when history arrives, so a place is remembered by this key. The prefix keeps a
// message id and a client's id from being taken for each other.
QString rowKey(const MeetChatRow& row) {
  switch (row.kind) {
    case MeetChatRow::Kind::message: return QStringLiteral("m:") + row.message().id;
    case MeetChatRow::Kind::outgoing: return QStringLiteral("o:") + row.outgoing().clientMessageId;
    case MeetChatRow::Kind::day: return QStringLiteral("d:") + row.day.toString(Qt::ISODate);
  }
  return {};
}
}  // namespace

MeetChatPanel::ScrollPlace MeetChatPanel::scrollPlace() const {
  if (heldPlace_) return *heldPlace_;  // between sizes: the place from before
  ScrollPlace place;
  place.atLatest = atLatest_;
  const QModelIndex top = list_->indexAt(QPoint(1, 0));
  if (!top.isValid()) return place;
  place.id = rowKey(model_->rowAt(top.row()));
  const QRect rect = list_->visualRect(top);
  // How far the top row is scrolled out is kept as a share of its height, since a new width
  // changes that height: 30 of 120 hidden gives 0.25, which is 50 once the row is 200 high.
  place.offset = rect.height() > 0 ? double(-rect.top()) / rect.height() : 0.0;
  return place;
}

void MeetChatPanel::restoreScrollPlace(const ScrollPlace& place) {
  const QScopedValueRollback<bool> restoring(restoringPlace_, true);
  list_->doItemsLayout();
  QScrollBar* bar = list_->verticalScrollBar();
  int row = -1;
  // Searched from the newest row back. Whoever was at the latest message, or whose row is gone,
  // ends at the bottom.
  for (int i = model_->rowCount() - 1; i >= 0 && !place.atLatest && !place.id.isEmpty(); --i)
    if (rowKey(model_->rowAt(i)) == place.id) {
      row = i;
      break;
    }
  if (row < 0) {
    // The second scroll is needed because measuring the rows at the end may change their heights
    // and move the end.
    list_->scrollToBottom();
    measureShown();
    list_->scrollToBottom();
    return;
  }
  // Every row above is measured only when shown: the top one is placed, measured, placed again.
  for (int round = 0; round < 3; ++round) {
    const QRect rect = list_->visualRect(model_->index(row, 0));
    // visualRect counts from the viewport's top edge. A row at 80 that is 200 high, with a share
    // of 0.25, moves the bar by 80 + 50 = 130, which leaves the row's top 50 above the edge.
    bar->setValue(bar->value() + rect.top() + int(std::lround(place.offset * rect.height())));
    measureShown();
  }
  updateAtLatest();
}

// Replaces estimates by exact heights for the rows in view. The new layout moves the bar and so
// calls onScroll, which returns while measuring_ is set; the same flag stops a nested call here.
void MeetChatPanel::measureShown() {
  if (measuring_ || !chat_ || model_->rowCount() == 0) return;
  auto* delegate = static_cast<MeetChatDelegate*>(list_->itemDelegate());
  QScrollBar* bar = list_->verticalScrollBar();
  measuring_ = true;
  // A few rounds at most: rows that came out shorter let more rows into view.
  for (int round = 0; round < 4; ++round) {
    const int viewHeight = list_->viewport()->height();
    const QModelIndex first = list_->indexAt(QPoint(1, 0));
    // The first row in view that was already measured holds still: rows above it that come
    // into view grow or shrink upwards, rows below it push the rest down. Without one, the
    // row at the top edge holds still.
    int deltaAbove = 0;
    int deltaCut = 0;
    bool anchored = false;
    bool changed = false;
    for (int row = first.isValid() ? first.row() : 0; row < model_->rowCount(); ++row) {
      const QRect rect = list_->visualRect(model_->index(row, 0));
      if (rect.isValid() && rect.top() >= viewHeight) break;
      if (delegate->measured(row)) {
        anchored = true;
        continue;
      }
      const int before = delegate->heightOf(row);
      const int exact = delegate->measure(row);
      if (exact == before) continue;
      changed = true;
      // Say the top row was guessed at 100, measures 130 and the next one was known before: the
      // sum is 30, and moving the bar by 30 leaves the known row where it was.
      if (!anchored) deltaAbove += exact - before;
      if (rect.top() < 0) deltaCut += exact - before;
    }
    if (!anchored) deltaAbove = deltaCut;
    // With the estimates right, or no estimate in view, there is nothing to lay out and the bar
    // stays untouched.
    if (!changed) break;
    const int value = bar->value();
    list_->doItemsLayout();
    if (atLatest_) list_->scrollToBottom();
    else bar->setValue(value + deltaAbove);
  }
  measuring_ = false;
}

void MeetChatPanel::updateAtLatest() {
  // While a place is held the list is between sizes: where its bar is says nothing.
  if (!chat_ || rebuilding_ || heldPlace_) return;
  QScrollBar* bar = list_->verticalScrollBar();
  // Up to kAtLatestSlack pixels short of the end still counts as the end. The controller is told
  // on a change alone, not on each scroll step.
  const bool at = bar->maximum() - bar->value() <= kAtLatestSlack;
  if (at == atLatest_) return;
  atLatest_ = at;
  jump_->setVisible(!atLatest_ && model_->rowCount() > 0);
  placeJump();
  chat_->setAtLatest(at);
}

void MeetChatPanel::onScroll() {
  if (measuring_) return;
  // Whether the list left the newest message is known before the rows now in view are
  // measured: else a long move up from the bottom, onto rows not measured yet, would be taken
  // back to the newest message as they are laid out.
  updateAtLatest();
  measureShown();
  updateAtLatest();
  // Only a move of the list asks for older history: a rebuild that keeps the rows in place
  // does not, or an answer without older rows would ask again at once.
  QScrollBar* bar = list_->verticalScrollBar();
  // A bar with no range sits at 0 too, so a chat that fits in the view would ask for history
  // without anyone scrolling; maximum() rules that out.
  if (chat_ && !rebuilding_ && bar->maximum() > 0 && bar->value() <= kOlderSlack) loadOlder();
}

void MeetChatPanel::placeJump() {
  // Callers set the button's visibility first: a hidden one has no need of a place, and raising
  // keeps a shown one above the list.
  if (!jump_->isVisible()) return;
  jump_->adjustSize();
  QWidget* area = jump_->parentWidget();
  jump_->move((area->width() - jump_->width()) / 2, area->height() - jump_->height() - 8);
  jump_->raise();
}

void MeetChatPanel::paintEvent(QPaintEvent* event) {
  // The background in bands a few rows high: the painter hands one tall fill to worker threads,
  // whose start costs more than the fill itself on a busy machine.
  constexpr int kBand = 48;
  QPainter painter(this);
  const QColor fill = palette().color(QPalette::Window);
  // The panel has promised Qt to paint its whole area, so the bands must cover the region without
  // a gap: an area 100 high is filled as 48, 48 and 4. The list fills nothing itself and shows
  // this colour.
  for (const QRect& area : event->region())
    for (int y = area.top(); y <= area.bottom(); y += kBand)
      painter.fillRect(QRect(area.left(), y, area.width(), std::min(kBand, area.bottom() + 1 - y)), fill);
}

void MeetChatPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeJump();
  if (dropOverlay_) dropOverlay_->setGeometry(listArea_->rect());
}

// Watches the list's viewport rather than the panel, as its width is the one rows are measured at.
// The event is passed on, so the list still handles it.
bool MeetChatPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::Resize) {
    // A new width changes every row's height: the rows in view are found again once the list
    // is laid out at it (the layout still is the old one here).
    const auto* resize = static_cast<QResizeEvent*>(event);
    // Rows made while hidden were never laid out at the old width: the panel places them as
    // it shows.
    if (resize->oldSize().width() > 0 && resize->oldSize().width() != resize->size().width() && !heldPlace_ &&
        !layoutDeferred_ && model_->rowCount() > 0)
      heldPlace_ = scrollPlace();
    placeJump();
  }
  return QWidget::eventFilter(watched, event);
}

void MeetChatPanel::loadOlder() {
  // A scroll near the top calls this again and again; loadingOlder_ lets one request through until
  // it is answered.
  if (loadingOlder_ || !chat_ || !chat_->hasOlder() || !inputs_.onLoadOlder) return;
  loadingOlder_ = true;
  older_->setEnabled(false);
  older_->setText(meetText("Loading\u2026"));
  // Called back only while the panel lives.
  QCoro::connect(inputs_.onLoadOlder(), this, [this] {
    loadingOlder_ = false;
    rebuild();
  });
}

void MeetChatPanel::jumpToLatest() {
  list_->scrollToBottom();
  // Set by hand, not left to updateAtLatest: when rows at the end are measured later and the range
  // grows, this is what makes the list follow to the new end. Scrolling down by hand reports the
  // place to the controller but does not call markRead.
  atLatest_ = true;
  jump_->hide();
  if (chat_) {
    chat_->setAtLatest(true);
    chat_->markRead();
  }
}

// Works out what the input area shows from the present state, so callers change a field and call
// this. Banners are made the first time they are needed; one that was made stays and is hidden.
void MeetChatPanel::updateComposer() {
  if (inputs_.archive) {
    composerRow_->setVisible(false);
    return;
  }
  composerRow_->setVisible(inputs_.canChat);
  if (!inputs_.canChat) ensureRestricted();
  if (restricted_) restricted_->setVisible(!inputs_.canChat);
  if (inputs_.canChat && replyTarget_) ensureReplyBanner();
  if (replyBanner_) replyBanner_->setVisible(inputs_.canChat && replyTarget_.has_value());
  if (replyBanner_ && replyTarget_) {
    const QString name = inputs_.nameFor ? inputs_.nameFor(replyTarget_->participantId, replyTarget_->senderName)
                                         : replyTarget_->senderName;
    replyName_->setText(meetText("Replying to %1").arg(name));
    // A line break would make the label taller. The text is then cut to the panel's width less 80,
    // so 280 in a panel of 360, but to no less than 80.
    const QString body = QString(replyTarget_->body).replace(QLatin1Char('\n'), QLatin1Char(' '));
    replyBody_->setText(replyBody_->fontMetrics().elidedText(body, Qt::ElideRight, std::max(80, width() - 80)));
  }
  if (inputs_.canChat && pending_) ensurePendingBanner();
  if (pendingBanner_) pendingBanner_->setVisible(inputs_.canChat && pending_.has_value());
  if (pendingBanner_ && pending_) {
    pendingName_->setText(pendingName_->fontMetrics().elidedText(pending_->name, Qt::ElideRight, std::max(80, width() - 80)));
  }
  if (inputs_.canChat && uploading_) ensureUploadRow();
  if (uploadRow_) uploadRow_->setVisible(inputs_.canChat && uploading_);
  if (inputs_.canChat && !transferError_.isEmpty()) buildErrorBanner();
  if (errorBanner_) errorBanner_->setVisible(inputs_.canChat && !transferError_.isEmpty());
  if (emojiTray_) emojiTray_->setVisible(inputs_.canChat && emojiButton_->isChecked());
  if (!acceptsFiles() && dropOverlay_) dropOverlay_->hide();
  if (attachButton_) attachButton_->setEnabled(!uploading_);
  // The same condition as in send, so an enabled button does send: text that is not blank, or an
  // attachment alone.
  sendButton_->setEnabled(!composer_->toPlainText().trimmed().isEmpty() || pending_.has_value());
}

void MeetChatPanel::attach() {
  if (!inputs_.onPickAttachment || uploading_ || !inputs_.canChat) return;
  runUpload(inputs_.onPickAttachment);
}

void MeetChatPanel::runUpload(const std::function<QCoro::Task<std::optional<MeetChatAttachment>>(
                                  std::function<void(std::optional<double>)> progress)>& start) {
  // The row has to exist before progress_ is touched, as ensureUploadRow makes both;
  // updateComposer then shows it because uploading_ is set.
  uploading_ = true;
  ensureUploadRow();
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  updateComposer();
  // The upload may report progress after the panel is gone.
  auto progress = [self = QPointer<MeetChatPanel>(this)](std::optional<double> fraction) {
    if (!self) return;
    if (fraction) {
      self->progress_->setRange(0, 1000);
      self->progress_->setValue(int(*fraction * 1000));
    } else {
      // Without a size the bar moves without a fill level.
      self->progress_->setRange(0, 0);
    }
    // Listeners get -1 in place of a fraction when the size is not known.
    Q_EMIT self->uploadProgress(fraction.value_or(-1));
  };
  // Called back only while the panel lives.
  QCoro::connect(start(progress), this, [this](std::optional<MeetChatAttachment> result) {
    uploading_ = false;
    // Nothing picked, a failure or a cancel keeps what was pending; a new file replaces it,
    // and the replaced one is withdrawn.
    if (result) {
      // The same file coming back under its id must not be withdrawn, hence the comparison.
      if (pending_ && pending_->id != result->id && inputs_.onCancelAttachment) inputs_.onCancelAttachment(*pending_);
      pending_ = result;
    }
    updateComposer();
    composer_->setFocus();
  });
}

void MeetChatPanel::removeAttachment() {
  if (!pending_) return;
  // Copied first, since the field is emptied before the callback runs: whatever the callback sets
  // off finds the panel without the attachment.
  const MeetChatAttachment attachment = *pending_;
  pending_.reset();
  updateComposer();
  if (inputs_.onCancelAttachment) inputs_.onCancelAttachment(attachment);
}

void MeetChatPanel::send() {
  const QString text = composer_->toPlainText().trimmed();
  if (text.isEmpty() && !pending_) return;
  // What is to be sent is read into locals before the fields are cleared. The callback comes last:
  // if the new entry appears while it runs, the composer is already empty and the list is at its
  // end, so the entry scrolls into view.
  std::optional<QString> replyId;
  if (replyTarget_) replyId = replyTarget_->id;
  QStringList attachmentIds;
  if (pending_) attachmentIds << pending_->id;
  composer_->clear();
  replyTarget_.reset();
  pending_.reset();
  setEmojiTrayOpen(false);
  setTransferError(QString());
  updateComposer();
  composer_->setFocus();
  if (!atLatest_) jumpToLatest();
  if (inputs_.onSend) inputs_.onSend(text, replyId, attachmentIds);
}

void MeetChatPanel::beginReply(const MeetChatMessage& message) {
  if (!inputs_.canChat) return;
  replyTarget_ = message;
  updateComposer();
  composer_->setFocus();
}

QMenu* MeetChatPanel::showActions(int row, const QPoint& globalPos) {
  if (row < 0 || row >= model_->rowCount()) return nullptr;
  const MeetChatRow& r = model_->rowAt(row);
  if (r.kind != MeetChatRow::Kind::message || r.message().deleted) return nullptr;
  // Copied into the menu's actions, as the rows may be rebuilt while the menu is open.
  const MeetChatMessage message = r.message();
  // Without the first test an empty id would match an empty selfId and offer Edit and Delete on
  // messages without a known sender.
  const bool own = !message.participantId.isEmpty() && message.participantId == inputs_.selfId;
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("meetChatActions"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (inputs_.canChat) {
    connect(menu->addAction(meetText("Reply")), &QAction::triggered, this, [this, message] { beginReply(message); });
  }
  connect(menu->addAction(meetText("Copy")), &QAction::triggered, this,
          [message] { QApplication::clipboard()->setText(message.body); });
  if (own && inputs_.canChat) {
    connect(menu->addAction(meetText("Edit")), &QAction::triggered, this, [this, message] { editMessage(message); });
  }
  // One's own message can be deleted even without the right to write; those of others need the
  // moderator's right.
  if (own || inputs_.canModerate) {
    connect(menu->addAction(meetText("Delete")), &QAction::triggered, this, [this, message] {
      if (inputs_.onDelete) inputs_.onDelete(message);
    });
  }
  // A null point opens the menu at the row's top right corner instead. popup returns at once, so
  // the menu is still open when the caller gets it.
  menu->popup(globalPos.isNull() ? list_->viewport()->mapToGlobal(list_->visualRect(model_->index(row)).topRight())
                                 : globalPos);
  return menu;
}

void MeetChatPanel::editMessage(const MeetChatMessage& message) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("meetChatEditDialog"));
  dialog->setWindowTitle(meetText("Edit message"));
  dialog->setModal(true);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(meetText("Edit message"), dialog);
  title->setTextFormat(Qt::PlainText);
  column->addWidget(title);
  auto* field = new MeetChatComposer(dialog);
  field->setObjectName(QStringLiteral("meetChatEditField"));
  field->setPlaceholderText(QString());
  field->setPlainText(message.body);
  // In the dialog Enter adds a line; Save closes it.
  disconnect(field, &MeetChatComposer::submitted, nullptr, nullptr);
  // The composer reports Enter as submitted; here that signal is turned back into a line break.
  connect(field, &MeetChatComposer::submitted, field, [field] { field->insertPlainText(QStringLiteral("\n")); });
  column->addWidget(field);
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(meetText("Cancel"), QDialogButtonBox::RejectRole);
  auto* save = buttons->addButton(meetText("Save"), QDialogButtonBox::AcceptRole);
  save->setObjectName(QStringLiteral("meetChatEditSave"));
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  // The dialog deletes itself through a later event, so the field can still be read here. The
  // message is a copy taken when editing began, and the new text is compared with that.
  connect(dialog, &QDialog::accepted, this, [this, field, message] {
    const QString text = field->toPlainText().trimmed();
    // Nothing to save: an empty text, or the text the message already has.
    if (text.isEmpty() || text == message.body.trimmed()) return;
    if (inputs_.onEdit) inputs_.onEdit(message, text);
  });
  dialog->open();
  field->setFocus();
}

}  // namespace tesmo::meet
