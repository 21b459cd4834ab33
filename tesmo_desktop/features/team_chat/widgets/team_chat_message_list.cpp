/*
 * Turns a room's messages into list rows, measures and paints each as a bubble, and finds what a
 * click landed on. setMessages builds the rows, with an item pointing from its row to an entry,
 * and signals the smallest change it can prove. layoutFor is the one source of geometry: sizeHint
 * takes the row height from it, paintMessage draws into its rectangles, and the view's hit tests
 * search the same rectangles. A part moved there therefore moves on screen and under the mouse
 * together. The delegate keeps the raised text limits by message id, and the view has to lay its
 * items out again after one changes.
 */
#include "tesmo_desktop/features/team_chat/widgets/team_chat_message_list.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/features/chat/widgets/chat_image_cache.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_format.h"

namespace tesmo {
namespace {

// kPadV is the space inside a bubble above the sender and below the time; kRowGap is the space
// left under the bubble, counted in the row's height.
constexpr qreal kPadV = 10;
constexpr qreal kAvatar = 28;
constexpr qreal kAvatarGap = 8;
constexpr qreal kRowGap = 8;
const QColor kAmber(0xD9, 0x77, 0x06);  // amber 600

// layoutFor measures with these same fonts that paintMessage draws with. A font changed in only
// one of the two places would clip the text or leave gaps.
QFont senderFont(const QFont& base) { return chatFont(base, 8.5, QFont::Bold); }
QFont bodyFont(const QFont& base) { return chatFont(base, 10.5); }
QFont timeFont(const QFont& base) { return chatFont(base, 7.5, QFont::DemiBold); }
QFont fileFont(const QFont& base) { return chatFont(base, 9, QFont::DemiBold); }

// Whether a text is only white space, without copying it.
bool isBlank(const QString& text) {
  // An empty text counts as blank too, since all_of is true for an empty range.
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QFont linkFont(const QFont& base) {
  QFont f = chatFont(base, 9, QFont::DemiBold);
  f.setUnderline(true);
  return f;
}

// Top corners 14, the bottom corner on the sender's side 4, the other 14.
QPainterPath bubblePath(const QRectF& r, bool mine) {
  const qreal big = 14, small = 4;
  const qreal bl = mine ? big : small;
  const qreal br = mine ? small : big;
  QPainterPath path;
  path.moveTo(r.left() + big, r.top());
  path.lineTo(r.right() - big, r.top());
  // The control point of each curve is the square corner itself, so the curve leaves one edge and
  // joins the next smoothly. The top edge needs a width of at least 28, two corners of 14, or its
  // ends would cross.
  path.quadTo(r.right(), r.top(), r.right(), r.top() + big);
  path.lineTo(r.right(), r.bottom() - br);
  path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
  path.lineTo(r.left() + bl, r.bottom());
  path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
  path.lineTo(r.left(), r.top() + big);
  path.quadTo(r.left(), r.top(), r.left() + big, r.top());
  return path;
}

}  // namespace

// Model ---------------------------------------------------------------------------------------

TeamChatMessageModel::TeamChatMessageModel(QObject* parent) : QAbstractListModel(parent) {}

// Picks one of three updates: the same messages refresh in place, messages added at the end are
// inserted, and anything else resets the model. Messages are matched by id, so an edited text
// still counts as the same message.
void TeamChatMessageModel::setMessages(const QList<Entry>& entries, const QString& highlightedId) {
  QList<Item> items;
  QDate last;
  for (int i = 0; i < entries.size(); ++i) {
    // The day is taken in local time, so separators follow the reader's calendar: a message sent
    // at 23:30 UTC falls under the next day for a reader at UTC+2.
    const QDate day = entries.at(i).message.timestamp.toLocalTime().date();
    // Messages of Monday, Monday and Tuesday give five rows: day, 0, 1, day, 2. The test for i ==
    // 0 matters when the first timestamp is invalid, as its null date would equal the unset last
    // and get no separator.
    if (i == 0 || day != last) items.append({Kind::day, -1, day});
    items.append({Kind::message, i, day});
    last = day;
  }
  // The sizes are compared first because std::equal with three iterators reads as many elements
  // from the second list as the first one has.
  const bool sameShape = items.size() == items_.size() && entries.size() == entries_.size() &&
                         std::equal(entries.begin(), entries.end(), entries_.begin(),
                                    [](const Entry& a, const Entry& b) { return a.message.id == b.message.id; });
  if (sameShape) {
    entries_ = entries;
    highlighted_ = highlightedId;
    // Every row is announced, as the changed entries are not worked out and the highlight may have
    // moved between any two. With no rows there is no valid index to announce.
    if (!items_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(items_.size()) - 1));
    return;
  }
  // New messages at the end are inserted, so the view keeps the rows above in place.
  const bool appended = items.size() > items_.size() && entries.size() > entries_.size() && !entries_.isEmpty() &&
                        std::equal(entries_.begin(), entries_.end(), entries.begin(),
                                   [](const Entry& a, const Entry& b) { return a.message.id == b.message.id; }) &&
                        std::equal(items_.begin(), items_.end(), items.begin(),
                                   [](const Item& a, const Item& b) { return a.kind == b.kind && a.message == b.message; });
  // Reached only when the old ids and the old rows are both an unchanged start of the new ones, so
  // no existing row changes its number.
  if (appended) {
    // The last row is inclusive: going from five rows to seven announces rows 5 and 6. The lists
    // may change only between the begin and end calls, or the view would read rows it has not been
    // told of.
    beginInsertRows({}, int(items_.size()), int(items.size()) - 1);
    entries_ = entries;
    items_ = items;
    highlighted_ = highlightedId;
    endInsertRows();
    return;
  }
  // Handles older messages put in front, removed messages, a switch to other messages and
  // clearing.
  beginResetModel();
  entries_ = entries;
  items_ = items;
  highlighted_ = highlightedId;
  endResetModel();
}

// On a model that is already empty the shapes match, so no signal is sent; otherwise this ends in
// a reset.
void TeamChatMessageModel::clear() { setMessages({}, {}); }

// A flat list: a valid parent is a row, and rows have no children.
int TeamChatMessageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

// Gives the message's raw text or the separator's date. The delegate does not use it; it reads
// item() and entry() directly.
QVariant TeamChatMessageModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const Item& it = items_.at(index.row());
  return it.kind == Kind::message ? entries_.at(it.message).message.message : QVariant(it.day);
}

// Returns the row in the view, not the index in entries_, because separators push messages down:
// with rows day, 0, 1, day, 2 the message at index 2 is in row 4. An unknown id gives -1.
int TeamChatMessageModel::rowOfMessage(const QString& id) const {
  for (int r = 0; r < items_.size(); ++r) {
    if (items_.at(r).kind == Kind::message && entries_.at(items_.at(r).message).message.id == id) return r;
  }
  return -1;
}

// Delegate ------------------------------------------------------------------------------------

TeamChatMessageDelegate::TeamChatMessageDelegate(ChatImageCache* images, QObject* parent) : QStyledItemDelegate(parent), images_(images) {}

// Each call steps on from the limit now in force, which is kBubbleTextChars the first time. The
// limit is kept by id, so it outlives new calls of setMessages. Nothing is laid out here: the
// caller must do that, or the row keeps its old height.
void TeamChatMessageDelegate::showMore(const QString& messageId) { limits_.insert(messageId, nextBubbleLimit(textLimit(messageId))); }

// Layout, painting and the choice of icon all ask this, so the height of the box agrees with what
// is drawn in it.
bool TeamChatMessageDelegate::showsAsImage(const ChatAttachment& a) const {
  return a.isImage() && (a.bytes || (a.url && ChatAttachment::isTenantFileUrl(*a.url, tenantHost)));
}

// Returns rectangles relative to the row's top left after its side margins; callers translate them
// to the row's place. Parts a message lacks keep an empty rectangle, which painting and hit
// testing take as absent. The result depends on the width, the font and the message's text limit,
// so callers must pass the same width and font to get matching places.
TeamChatMessageDelegate::Layout TeamChatMessageDelegate::layoutFor(const TeamChatMessageModel::Entry& e, int width,
                                                                   const QFont& base) const {
  Layout l;
  const TeamChatMessage& m = e.message;
  if (m.system) {
    const QFont f = chatFont(base, 9);
    const qreal w = std::min<qreal>(520, width - 40);
    // The 24 taken off is the padding of 12 on each side; the height of 10000 only leaves room to
    // wrap. paintMessage must draw this same string, or it will not fit the measured pill.
    const QRectF text = QFontMetricsF(f).boundingRect(QRectF(0, 0, w - 24, 10000), Qt::TextWordWrap | Qt::AlignCenter,
                                                       bubbleText(m.message, kBubbleTextChars).shown + QStringLiteral("  ·  ") +
                                                           teamChatTime(m.timestamp, locale));
    // The pill shrinks to its text: in a width of 792, w is 520, and a text 100 wide gives a pill
    // of 124 starting at (792 - 124) / 2 = 334.
    const qreal bw = std::min(w, text.width() + 24);
    l.bubble = QRectF((width - bw) / 2, 6, bw, text.height() + 12);
    l.text = l.bubble.adjusted(12, 6, -12, -6);
    l.size = QSizeF(width, l.bubble.bottom() + 6 + kRowGap);
    return l;
  }
  const QString shown = bodyOf(m);
  // A lone picture without text gets a thin frame of 6 instead of the usual 12.
  const bool compact = isBlank(shown) && m.attachments.size() == 1 && showsAsImage(m.attachments.first());
  const qreal padH = compact ? 6 : 12;
  const qreal left = e.mine ? 0 : kAvatar + kAvatarGap;
  // Own messages reserve no room for an avatar. At a width of 592 another's bubble may be (592 -
  // 36) * 0.78 = 433.68 wide and an own one 461.76; in wide windows the cap of 540 takes over.
  const qreal maxW = std::min<qreal>(kMaxBubbleWidth, (width - left) * 0.78);
  const QFontMetricsF sm(senderFont(base)), bm(bodyFont(base)), tm(timeFont(base)), lm(linkFont(base));
  const QString sender = e.mine ? youLabel : (m.senderName.isEmpty() ? m.senderExtension : m.senderName);
  // Only the start of a long text is laid out; "Show more" lays out more of it.
  const BubbleText body = isBlank(shown) ? BubbleText{} : bubbleText(shown, textLimit(m.id));
  // The content is as wide as its widest part: sender, time, attachments, text or link. The cap
  // below then limits it, which is why a long sender name is elided when painted.
  qreal contentW = std::max(sm.horizontalAdvance(sender), tm.horizontalAdvance(teamChatTime(m.timestamp, locale)));
  for (const ChatAttachment& a : m.attachments) contentW = std::max<qreal>(contentW, showsAsImage(a) ? kImageWidth : 220);
  if (!body.shown.isEmpty()) {
    const QRectF textBox = bm.boundingRect(QRectF(0, 0, maxW - 2 * padH, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, body.shown);
    // The spare pixel keeps rounding from wrapping the last word when the text is laid out again
    // at this width.
    contentW = std::max(contentW, textBox.width() + 1);
  }
  if (body.cut) contentW = std::max(contentW, lm.horizontalAdvance(showMoreText) + 1);
  contentW = std::min(contentW, maxW - 2 * padH);
  qreal y = kPadV;
  l.sender = QRectF(padH, y, contentW, sm.height());
  y += sm.height() + 4;
  for (const ChatAttachment& a : m.attachments) {
    const bool picture = showsAsImage(a);
    const qreal h = picture ? kImageHeight : kFileHeight;
    // With a content width of 300 a picture stays 220 wide while a file chip fills all 300; in a
    // narrower bubble both shrink to the content.
    l.attachments << QRectF(padH, y, std::min<qreal>(contentW, picture ? kImageWidth : contentW), h);
    y += h + 6;
  }
  if (!body.shown.isEmpty()) {
    // Measured a second time because the height must belong to the final width, the one
    // paintMessage wraps to.
    const QRectF wrapped = bm.boundingRect(QRectF(0, 0, contentW, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, body.shown);
    l.text = QRectF(padH, y, contentW, wrapped.height());
    y += wrapped.height() + 4;
  }
  if (body.cut) {
    l.more = QRectF(padH, y, lm.horizontalAdvance(showMoreText) + 1, lm.height());
    y += lm.height() + 4;
  }
  l.time = QRectF(padH, y, contentW, tm.height());
  y += tm.height() + kPadV;
  const qreal bw = contentW + 2 * padH;
  const qreal bx = e.mine ? width - bw - 4 : left;
  // Up to here the rectangles are relative to the bubble, and y has added up to its full height.
  // The shift makes them relative to the row: an own bubble 200 wide in a width of 592 starts at
  // 388 and ends 4 before the edge.
  const QPointF shift(bx, 4);
  l.bubble = QRectF(bx, 4, bw, y);
  l.sender.translate(shift);
  for (QRectF& r : l.attachments) r.translate(shift);
  // Moving an unset rectangle leaves its size at zero, so isEmpty still tells that the part is
  // absent.
  l.text.translate(shift);
  l.more.translate(shift);
  l.time.translate(shift);
  // The avatar stands on the bubble's bottom line, beside its small corner.
  if (!e.mine) l.avatar = QRectF(0, l.bubble.bottom() - kAvatar, kAvatar, kAvatar);
  l.size = QSizeF(width, l.bubble.bottom() + kRowGap);
  return l;
}

QSize TeamChatMessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The cast is unchecked, so this delegate works only directly on a TeamChatMessageModel; a proxy
  // model in between would break it.
  const auto* model = static_cast<const TeamChatMessageModel*>(index.model());
  const TeamChatMessageModel::Item& it = model->item(index.row());
  const int width = std::max(200, option.rect.width() > 0 ? option.rect.width() : 600);
  // The separator's pill is 22 high with 12 above and 12 below, as paint places it.
  if (it.kind == TeamChatMessageModel::Kind::day) return {width, 46};
  // The 8 taken off are the margins of 4 on each side that paint and the hit tests also apply.
  return layoutFor(model->entry(it.message), width - 8, option.font).size.toSize() + QSize(0, 0);
}

void TeamChatMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = static_cast<const TeamChatMessageModel*>(index.model());
  const TeamChatMessageModel::Item& it = model->item(index.row());
  QPainter& p = *painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(option.rect);
  if (it.kind == TeamChatMessageModel::Kind::day) {
    // The label is worked out at each paint from the current time, so "Today" turns into
    // "Yesterday" with the first repaint after midnight.
    const QString label = teamChatDayLabel(it.day, QDateTime::currentDateTime(), today, yesterday, locale);
    const QFont f = chatFont(option.font, 8.5, QFont::Bold);
    const qreal w = QFontMetricsF(f).horizontalAdvance(label) + 24;
    const QRectF pill(r.center().x() - w / 2, r.top() + 12, w, 22);
    p.setPen(QPen(AppColors::dividerOf(), 1));
    p.setBrush(AppColors::withOpacity(AppColors::surfaceOf(), 0.92));
    p.drawRoundedRect(pill, 11, 11);
    p.setFont(f);
    p.setPen(AppColors::textMutedOf());
    p.drawText(pill, Qt::AlignCenter, label);
  } else {
    const TeamChatMessageModel::Entry& e = model->entry(it.message);
    // The test for an empty highlight id keeps a message without an id from being highlighted when
    // nothing is.
    paintMessage(p, r.adjusted(4, 0, -4, 0), e, !model->highlightedId().isEmpty() && e.message.id == model->highlightedId(),
                 option.font);
  }
  p.restore();
}

void TeamChatMessageDelegate::paintMessage(QPainter& p, const QRectF& row, const TeamChatMessageModel::Entry& e, bool highlighted,
                                           const QFont& base) const {
  const Layout l = layoutFor(e, int(row.width()), base);
  const QPointF at = row.topLeft();
  const TeamChatMessage& m = e.message;
  if (m.system) {
    const QRectF pill = l.bubble.translated(at);
    p.setPen(QPen(AppColors::dividerOf(), 1));
    p.setBrush(AppColors::withOpacity(AppColors::surfaceOf(), 0.8));
    p.drawRoundedRect(pill, 12, 12);
    p.setFont(chatFont(base, 9));
    p.setPen(AppColors::textMutedOf());
    p.drawText(l.text.translated(at), Qt::AlignCenter | Qt::TextWordWrap,
               bubbleText(m.message, kBubbleTextChars).shown + QStringLiteral("  ·  ") + teamChatTime(m.timestamp, locale));
    return;
  }
  const QRectF bubble = l.bubble.translated(at);
  const QPainterPath path = bubblePath(bubble, e.mine);
  QColor textColor;
  if (e.mine) {
    QLinearGradient g(bubble.topLeft(), bubble.bottomRight());
    g.setColorAt(0, QColor(0x3B, 0xA8, 0xE6));
    g.setColorAt(1, QColor(0x1E, 0x82, 0xCF));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
    textColor = Qt::white;
  } else {
    p.setPen(QPen(AppColors::dividerOf(), 1));
    p.setBrush(AppColors::withOpacity(AppColors::surfaceOf(), 0.92));
    p.drawPath(path);
    textColor = AppColors::textPrimaryOf();
  }
  if (highlighted) {
    // The message jumped to: an amber border and glow while the service keeps it highlighted.
    p.setBrush(Qt::NoBrush);
    // The wide, faint stroke goes first so that the solid one lies on top of it. Strokes are
    // centred on the outline, so the glow reaches 3 pixels outside the bubble.
    p.setPen(QPen(AppColors::withOpacity(kAmber, 0.35), 6));
    p.drawPath(path);
    p.setPen(QPen(kAmber, 2));
    p.drawPath(path);
  }
  const QString sender = e.mine ? youLabel : (m.senderName.isEmpty() ? m.senderExtension : m.senderName);
  if (!e.mine) {
    const QRectF avatar = l.avatar.translated(at);
    p.setPen(QPen(AppColors::dividerOf(), 1));
    p.setBrush(AppColors::surfaceOf());
    p.drawEllipse(avatar);
    // Trimmed so that a leading space does not become the initial; a blank name shows a question
    // mark.
    const QString label = sender.trimmed();
    p.setFont(chatFont(base, 9, QFont::Bold));
    p.setPen(AppColors::textPrimaryOf());
    p.drawText(avatar, Qt::AlignCenter, label.isEmpty() ? QStringLiteral("?") : label.left(1).toUpper());
  }
  const QFont sf = senderFont(base);
  p.setFont(sf);
  p.setPen(e.mine ? QColor(0xD7, 0xF0, 0xFF) : AppColors::textMutedOf());
  const QRectF senderBox = l.sender.translated(at);
  p.drawText(senderBox, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(sf).elidedText(sender, Qt::ElideRight, senderBox.width()));
  for (int i = 0; i < m.attachments.size() && i < l.attachments.size(); ++i) {
    const ChatAttachment& a = m.attachments.at(i);
    const QRectF box = l.attachments.at(i).translated(at);
    bool drawn = false;
    const bool picture = showsAsImage(a);
    if (picture && images_ && a.url) {
      // While the thumbnail is not ready, the chip below is drawn in the same box. The cache's
      // ready signal repaints the viewport, and this asks again.
      const ChatImageCache::Entry thumb = images_->thumbnail(*a.url, a);
      if (thumb.state == ChatImageCache::State::ready && !thumb.pixmap.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(box, 10, 10);
        p.save();
        p.setClipPath(clip);
        const QPixmap px = thumb.pixmap;
        // Scaled to cover the box, from the size in logical pixels: a 400 by 200 picture in a 220
        // by 160 box becomes 320 by 160, and the clip hides 50 on each side. The save and restore
        // around it keep the clip off the parts drawn later.
        const QSizeF scaled = QSizeF(px.size() / px.devicePixelRatio()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRectF(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(), scaled.height()),
                     px, QRectF(px.rect()));
        p.restore();
        drawn = true;
      }
    }
    if (!drawn) {
      const QRectF chip = box;
      p.setPen(QPen(AppColors::withOpacity(textColor, 0.35), 1));
      p.setBrush(AppColors::withOpacity(textColor, 0.10));
      p.drawRoundedRect(chip, 10, 10);
      const QRectF icon(chip.left() + 10, chip.center().y() - 10, 20, 20);
      // A picture not drawn yet gets the image icon, an image that may not be fetched the link
      // icon, and other attachments the file icon.
      paintAppIcon(p, icon, picture ? QStringLiteral("image") : a.isImage() ? QStringLiteral("link") : QStringLiteral("insert_drive_file"),
                   textColor);
      const QFont ff = fileFont(base);
      p.setFont(ff);
      p.setPen(textColor);
      const QString label = a.sizeLabel().isEmpty() ? a.name : a.name + QStringLiteral(" · ") + a.sizeLabel();
      const QRectF text(icon.right() + 8, chip.top(), chip.right() - icon.right() - 16, chip.height());
      // Eliding in the middle keeps the start of the name and the size at the end readable.
      p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(ff).elidedText(label, Qt::ElideMiddle, text.width()));
    }
  }
  if (!l.text.isEmpty()) {
    p.setFont(bodyFont(base));
    p.setPen(textColor);
    // The wrap flags, font and text limit must match those in layoutFor, or the lines drawn would
    // not fit the measured height.
    p.drawText(l.text.translated(at), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere,
               bubbleText(bodyOf(m), textLimit(m.id)).shown);
  }
  if (!l.more.isEmpty()) {
    p.setFont(linkFont(base));
    p.setPen(e.mine ? QColor(Qt::white) : AppColors::brand());
    p.drawText(l.more.translated(at), Qt::AlignLeft | Qt::AlignVCenter, showMoreText);
  }
  p.setFont(timeFont(base));
  p.setPen(e.mine ? AppColors::withOpacity(Qt::white, 0.7) : AppColors::textMutedOf());
  p.drawText(l.time.translated(at), Qt::AlignLeft | Qt::AlignVCenter, teamChatTime(m.timestamp, locale));
}

// View ----------------------------------------------------------------------------------------

TeamChatMessageListView::TeamChatMessageListView(ChatImageCache* images, QWidget* parent)
    : QListView(parent), model_(new TeamChatMessageModel(this)), delegate_(new TeamChatMessageDelegate(images, this)) {
  setObjectName(QStringLiteral("teamChatMessageList"));
  // The view owns neither the model nor the delegate through these setters; both are freed as its
  // children.
  setModel(model_);
  setItemDelegate(delegate_);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  // Scrolling by whole rows would skip parts of a bubble taller than the window.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setResizeMode(QListView::Adjust);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // With the viewport as context, the connection ends when the viewport is destroyed.
  if (images) connect(images, &ChatImageCache::ready, viewport(), [this] { viewport()->update(); });
}

bool TeamChatMessageListView::isAtLatest() const {
  // No row on screen, or one of the two newest rows visible.
  const int rows = model_->rowCount();
  if (rows == 0) return true;
  const QRect area = viewport()->rect();
  // With ten rows this tests rows 8 and 9; with a single row the lower bound stays at 0.
  for (int r = std::max(0, rows - 2); r < rows; ++r) {
    if (visualRect(model_->index(r)).intersects(area)) return true;
  }
  return false;
}

// The first number is the index for entry(), not the row. Points on a separator, beside the
// attachments or below the last row give nothing.
std::optional<std::pair<int, int>> TeamChatMessageListView::attachmentAt(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return std::nullopt;
  const TeamChatMessageModel::Item& it = model_->item(index.row());
  if (it.kind != TeamChatMessageModel::Kind::message) return std::nullopt;
  const QRect rect = visualRect(index);
  // The same margins as in paint, so the rectangles found here lie where they were drawn.
  const QRectF row = QRectF(rect).adjusted(4, 0, -4, 0);
  const auto layout = delegate_->layoutFor(model_->entry(it.message), int(row.width()), font());
  for (int i = 0; i < layout.attachments.size(); ++i) {
    if (layout.attachments.at(i).translated(row.topLeft()).contains(pos)) return std::make_pair(it.message, i);
  }
  return std::nullopt;
}

std::optional<int> TeamChatMessageListView::showMoreAt(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return std::nullopt;
  const TeamChatMessageModel::Item& it = model_->item(index.row());
  if (it.kind != TeamChatMessageModel::Kind::message) return std::nullopt;
  const QRectF row = QRectF(visualRect(index)).adjusted(4, 0, -4, 0);
  const auto layout = delegate_->layoutFor(model_->entry(it.message), int(row.width()), font());
  // The link takes clicks up to 4 pixels outside its text, which makes the small target easier to
  // hit.
  if (layout.more.isEmpty() || !layout.more.translated(row.topLeft()).adjusted(-4, -4, 4, 4).contains(pos)) return std::nullopt;
  return it.message;
}

void TeamChatMessageListView::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  if (const auto more = showMoreAt(pos)) {
    // The limit has to be raised before the layout below, because the row's new height comes from
    // it.
    delegate_->showMore(model_->entry(*more).message.id);
    // Only that row grows; the rows above keep their place.
    doItemsLayout();
    viewport()->update();
    return;
  }
  if (const auto hit = attachmentAt(pos)) Q_EMIT attachmentActivated(hit->first, hit->second);
}

void TeamChatMessageListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // Bubbles wrap to the width: every row is measured again.
  doItemsLayout();
}

}  // namespace tesmo
