/*
 * Shows a conversation as a list of painted rows: messages, day separators and a mark for a page
 * being loaded. setMessages() flattens the messages into rows and replaces just the stretch that
 * differs, keeping the rows at both ends. The delegate's layoutFor() works out where the parts of
 * a message lie, and sizeHint(), painting and the view's hit tests share it, so measuring, drawing
 * and clicking agree. Rows point to messages by index, and the view's signals carry that index,
 * not the row. Pictures come from the image cache, whose ready() signal repaints the viewport.
 */
#include "tesmo_desktop/features/chat/widgets/chat_message_list.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/features/chat/widgets/chat_image_cache.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"
#include "tesmo_desktop/features/chat/widgets/chat_view_rules.h"

namespace tesmo {

// ---------------------------------------------------------------------------------------
// Model
// ---------------------------------------------------------------------------------------

ChatMessageListModel::ChatMessageListModel(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat: a valid parent has no children, as Qt expects of a list model.
int ChatMessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant ChatMessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= items_.size()) return {};
  const Item& it = items_.at(index.row());
  switch (role) {
    case KindRole:
      return int(it.kind);
    case MessageIdRole:
      return it.kind == Kind::message ? messages_.at(it.message).id : QString();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      if (it.kind == Kind::message) {
        const ChatMessage& m = messages_.at(it.message);
        // A message that is just a file is read out by its file name, so it isn't empty to
        // assistive tools.
        return m.attachment && m.text.isEmpty() ? m.attachment->name : m.text;
      }
      return it.kind == Kind::day ? it.day.toString(Qt::ISODate) : QString();
    default:
      return {};
  }
}

// Gives a row an identity that survives a change of position, which setMessages() compares. The
// result for a message is looked up in messages_, so keys must be taken while items_ and messages_
// still belong together.
QString ChatMessageListModel::keyOf(const Item& item) const {
  switch (item.kind) {
    case Kind::loadingOlder:
      return QStringLiteral("~loading");
    case Kind::day:
      return QStringLiteral("~day:") + item.day.toString(Qt::ISODate);
    case Kind::message:
      return messages_.at(item.message).id;
  }
  return {};
}

// Turns a message id into a row, which differs from the message's index as soon as a separator or
// the loading mark stands before it. The search is linear and gives -1 for an unknown id.
int ChatMessageListModel::rowOfMessage(const QString& id) const {
  for (int r = 0; r < items_.size(); ++r) {
    if (items_[r].kind == Kind::message && messages_.at(items_[r].message).id == id) return r;
  }
  return -1;
}

void ChatMessageListModel::clear() {
  if (items_.isEmpty() && messages_.isEmpty()) return;
  beginResetModel();
  items_.clear();
  messages_.clear();
  agents_.clear();
  endResetModel();
}

// Replaces the conversation while telling the view as little as possible. The rows are rebuilt in
// next, both row lists are reduced to keys, and the keys shared at the start and the end are kept.
// From old [day, a, tmp] to new [day, a, b], head is 2 and tail 0, so row 2 is removed and a new
// row 2 inserted. With older messages in front of a kept tail, one insertion does it.
void ChatMessageListModel::setMessages(const QList<ChatMessage>& messages, const QList<std::optional<ChatAgent>>& agents,
                                       bool loadingOlder) {
  QList<Item> next;
  next.reserve(messages.size() + messages.size() / 8 + 2);
  if (loadingOlder) next.append({Kind::loadingOlder, -1, {}});
  QDate lastDay;
  for (int i = 0; i < messages.size(); ++i) {
    const QDate day = messages[i].time.date();
    // A separator goes in where the date changes: two messages on Monday and one on Tuesday give
    // day, message, message, day, message. A message without a valid date gets none and leaves
    // lastDay as it was.
    if (day.isValid() && day != lastDay) {
      next.append({Kind::day, -1, day});
      lastDay = day;
    }
    next.append({Kind::message, i, {}});
  }

  // Keys of the old rows against the new ones: the common head and tail stay, the middle is
  // replaced (a page in front, new messages at the end, an echo swapped for the server's copy).
  QStringList oldKeys;
  oldKeys.reserve(items_.size());
  // Must run before messages_ is replaced: the old items hold indexes into the old list, and
  // keyOf() reads ids through them.
  for (const Item& it : std::as_const(items_)) oldKeys << keyOf(it);
  const QList<ChatMessage> oldMessages = messages_;
  messages_ = messages;
  // agents_ runs parallel to messages_, so agent(i) belongs to message(i); a shorter list is
  // filled up with empty entries below.
  agents_ = agents;
  while (agents_.size() < messages_.size()) agents_.append(std::nullopt);
  QStringList newKeys;
  newKeys.reserve(next.size());
  for (const Item& it : std::as_const(next)) newKeys << keyOf(it);

  const qsizetype oldN = oldKeys.size();
  const qsizetype newN = newKeys.size();
  qsizetype head = 0;
  while (head < oldN && head < newN && oldKeys[head] == newKeys[head]) ++head;
  // Counted over what head left, so a row is never claimed by both ends. If the lists are equal,
  // head covers them all, tail stays 0 and nothing is removed or inserted.
  qsizetype tail = 0;
  while (tail < oldN - head && tail < newN - head && oldKeys[oldN - 1 - tail] == newKeys[newN - 1 - tail]) ++tail;

  if (head < oldN - tail) {
    beginRemoveRows({}, int(head), int(oldN - tail - 1));
    items_.remove(head, oldN - tail - head);
    endRemoveRows();
  }
  // The kept rows point into the new message list.
  for (qsizetype r = 0; r < head; ++r) items_[r] = next[r];
  // Counted from the end, because after the removal items_ holds just head + tail rows while next
  // has its final length. The copy matters even for rows that look the same: two messages added in
  // front move index 0 to 2.
  for (qsizetype r = 0; r < tail; ++r) items_[items_.size() - 1 - r] = next[newN - 1 - r];
  if (head < newN - tail) {
    beginInsertRows({}, int(head), int(newN - tail - 1));
    // Going upwards, r is already the final row, since the rows before it are in place and the
    // tail shifts down with each insertion.
    for (qsizetype r = head; r < newN - tail; ++r) items_.insert(r, next[r]);
    endInsertRows();
  }
  // Kept messages whose content changed (same id) are drawn again.
  Q_UNUSED(oldMessages);
  // The contents aren't compared: as soon as one row was kept, the whole range is reported as
  // changed. With no kept rows the insertion has already told the view.
  if (!items_.isEmpty() && (head > 0 || tail > 0)) Q_EMIT dataChanged(index(0), index(int(items_.size()) - 1));
}

// ---------------------------------------------------------------------------------------
// Delegate
// ---------------------------------------------------------------------------------------

namespace {

// Pixel measures shared by layoutFor() for all rows. The avatar and its gap take up room on the
// outgoing side alone.
constexpr qreal kRowPad = 6;
constexpr qreal kAvatar = 28;
constexpr qreal kAvatarGap = 8;
constexpr qreal kSideMargin = 12;
// Used both when measuring in bodySize() and when drawing in paintMessage(); the two must agree,
// or wrapped text would leave its bubble.
constexpr qreal kBodyLineFactor = 1.42;

// Agent and AI messages go on the right, with an avatar. Status messages are neither side and are
// handled before this is asked.
bool isOutgoing(const ChatMessage& m) { return m.role == ChatMessageRole::agent || m.role == ChatMessageRole::ai; }

QString senderLabel(const ChatMessage& m, const std::optional<ChatAgent>& agent) {
  return agent ? agent->displayName() : m.senderName;
}

QFont senderFont(const QFont& base) { return chatFont(base, 8.5, QFont::Bold); }
QFont bodyFont(const QFont& base) { return chatFont(base, 10.5); }
QFont timeFont(const QFont& base) { return chatFont(base, 7.5, QFont::DemiBold); }
QFont fileFont(const QFont& base) { return chatFont(base, 10, QFont::Normal); }
QFont linkFont(const QFont& base) {
  QFont f = chatFont(base, 9, QFont::DemiBold);
  f.setUnderline(true);
  return f;
}

// Text height for a wrapped body at width (line spacing 1.42).
QSizeF bodySize(const QString& text, const QFontMetricsF& fm, qreal width) {
  if (text.isEmpty()) return {};
  const qreal line = fm.height() * kBodyLineFactor;
  // One line: no layout run needed.
  if (!text.contains(QLatin1Char('\n'))) {
    const qreal w = fm.horizontalAdvance(text);
    // Rounded up so the box isn't narrower than its text, which could otherwise wrap when drawn.
    if (w <= width) return {std::ceil(w), line};
  }
  const QRectF r = fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
  // boundingRect() works with the font's own line spacing, so the number of lines is recovered
  // from its height and multiplied by the wider line. With a font height of 20 a line is 28.4, and
  // three lines give 85.2.
  const int lines = std::max(1, int(std::round(r.height() / fm.lineSpacing())));
  return {std::min(width, std::ceil(r.width())), lines * line};
}

}  // namespace

ChatMessageDelegate::ChatMessageDelegate(ChatImageCache* images, QObject* parent) : QStyledItemDelegate(parent), images_(images) {}

// Keeps the derived fonts and their metrics for one base font, since building them for every row
// would be costly. A different base replaces the set and drops heights_, whose values were
// measured with the old fonts. The returned reference holds until the next such change.
const ChatMessageDelegate::Fonts& ChatMessageDelegate::fontsFor(const QFont& base) const {
  if (!fonts_ || fonts_->base != base) {
    Fonts f;
    f.base = base;
    f.sender = senderFont(base);
    f.body = bodyFont(base);
    f.time = timeFont(base);
    f.file = fileFont(base);
    f.status = chatFont(base, 9);
    f.senderM = QFontMetricsF(f.sender);
    f.bodyM = QFontMetricsF(f.body);
    f.timeM = QFontMetricsF(f.time);
    f.fileM = QFontMetricsF(f.file);
    f.statusM = QFontMetricsF(f.status);
    fonts_ = std::move(f);
    heights_.clear();
  }
  return *fonts_;
}

// Stores the next limit under the message's id. The limit is part of the key in sizeHint(), so the
// row is measured afresh, but the caller must still announce the new size to the view.
void ChatMessageDelegate::showMore(const QString& messageId) { limits_.insert(messageId, nextBubbleLimit(textLimit(messageId))); }

void ChatMessageDelegate::setDayTexts(const QString& today, const QString& yesterday, const QLocale& locale) {
  today_ = today;
  yesterday_ = yesterday;
  locale_ = locale;
}

// Places the parts of one message in a row of the given width, relative to the row's top left
// corner, so callers add the row's position themselves. y runs downwards through sender,
// attachment, text, "Show more" and time, while contentW grows to the widest of them; the bubble's
// width and place follow from both at the end.
ChatMessageDelegate::Layout ChatMessageDelegate::layoutFor(const ChatMessage& m, const std::optional<ChatAgent>& agent,
                                                           int width, const QFont& base) const {
  Layout l;
  // Narrower rows are laid out as 120 px. An outgoing text bubble then has (120 - 24 - 36) * 0.86
  // = 51.6 px, which leaves 27.6 px between its paddings, so the width for wrapping stays
  // positive.
  const qreal rowW = std::max(120, width);
  const Fonts& fonts = fontsFor(base);
  if (m.role == ChatMessageRole::status) {
    const QFontMetricsF& fm = fonts.statusM;
    const QString status = bubbleText(m.text, kBubbleTextChars).shown;
    const qreal w = std::min(rowW - 2 * kSideMargin, fm.horizontalAdvance(status) + 24);
    const QSizeF body = bodySize(status, fm, w - 24);
    // Status text is drawn by a plain drawText() at the font's own spacing, so the 1.42 in the
    // result of bodySize() is divided out again. Two lines of height 15 come back as 42.6, become
    // 30 and give a pill of 40 with the padding.
    const qreal h = std::max<qreal>(24, body.height() / kBodyLineFactor + 10);
    l.bubble = QRectF((rowW - w) / 2, kRowPad, w, h);
    l.text = l.bubble.adjusted(12, 5, -12, -5);
    l.size = QSizeF(rowW, h + 2 * kRowPad);
    return l;
  }
  l.outgoing = isOutgoing(m);
  const qreal avatarSpace = l.outgoing ? kAvatar + kAvatarGap : 0;
  // For an outgoing message in a row of 600 this is (600 - 24 - 36) * 0.86 = 464.4, unless
  // kMaxBubbleWidth is smaller. An incoming one has no avatar to make room for and may reach
  // 495.36.
  const qreal maxBubble = std::min<qreal>(kMaxBubbleWidth, (rowW - 2 * kSideMargin - avatarSpace) * 0.86);
  const bool image = m.attachment && m.attachment->isImage();
  const qreal padX = image ? 6 : 12;
  const qreal padTop = image ? 6 : 8;
  const qreal inner = maxBubble - 2 * padX;

  const QFontMetricsF& sfm = fonts.senderM;
  const QString sender = senderLabel(m, agent);
  qreal contentW = std::min(inner, sfm.horizontalAdvance(sender));
  qreal y = padTop;
  // Has the width of the name alone, because contentW isn't final yet; that is why an outgoing
  // sender is moved to the right edge further down.
  const QRectF senderBox(0, y, contentW, sfm.height());
  y += sfm.height() + 4;

  QRectF attachmentBox;
  if (m.attachment) {
    if (image) {
      // The size doesn't depend on the picture, so the row keeps its height when the thumbnail
      // arrives and a repaint is enough.
      attachmentBox = QRectF(0, y, std::min<qreal>(kImageWidth, inner), kImageHeight);
    } else {
      const QFontMetricsF& ffm = fonts.fileM;
      // 28 px are the 20 px icon and the gap before the name, as in paintAttachment(). A name of
      // 300 px with an inner width of 200 gets 172 px and two lines; longer names are given no
      // third line.
      const qreal nameW = std::min(inner - 28, ffm.horizontalAdvance(m.attachment->name));
      const qreal nameLines = ffm.horizontalAdvance(m.attachment->name) > inner - 28 ? 2 : 1;
      const qreal sizeLine = m.attachment->sizeLabel().isEmpty() ? 0 : fonts.timeM.height() + 2;
      attachmentBox = QRectF(0, y, std::max<qreal>(120, nameW + 28), std::max<qreal>(24, nameLines * ffm.height() + sizeLine));
    }
    contentW = std::max(contentW, attachmentBox.width());
    y += attachmentBox.height();
  }
  QRectF textBox;
  QRectF moreBox;
  if (!m.text.isEmpty()) {
    if (m.attachment) y += 8;
    // Only the start of a long text is laid out; "Show more" lays out more of it.
    const BubbleText text = bubbleText(m.text, textLimit(m.id));
    const QSizeF body = bodySize(text.shown, fonts.bodyM, inner);
    textBox = QRectF(0, y, body.width(), body.height());
    contentW = std::max(contentW, body.width());
    y += body.height();
    if (text.cut) {
      const QFontMetricsF lm(linkFont(base));
      moreBox = QRectF(0, y + 4, std::min(inner, lm.horizontalAdvance(showMoreText) + 1), lm.height());
      contentW = std::max(contentW, moreBox.width());
      y += lm.height() + 4;
    }
  }
  const QFontMetricsF& tfm = fonts.timeM;
  const QString time = chatMessageTime(m.time, locale_.name());
  contentW = std::max(contentW, tfm.horizontalAdvance(time));
  y += 4;
  // Built after the last part that can widen contentW, so it spans the full content and the text
  // flag can align the time to either side.
  const QRectF timeBox(0, y, contentW, tfm.height());
  y += tfm.height() + (image ? 6 : 8);

  const qreal bubbleW = std::min(maxBubble, contentW + 2 * padX);
  // In a row of 600 an outgoing bubble of 200 starts at 352 and ends at 552; the avatar follows at
  // 560, after its gap of 8, and ends 12 px before the row does.
  const qreal bubbleX = l.outgoing ? rowW - kSideMargin - avatarSpace - bubbleW : kSideMargin;
  l.bubble = QRectF(bubbleX, kRowPad, bubbleW, y);
  const QPointF o = l.bubble.topLeft() + QPointF(padX, 0);
  // Moves a part from content to row coordinates. A part the message doesn't have stays a null
  // rectangle, which painting and showMoreAt() test for.
  auto place = [&](const QRectF& r) { return r.isNull() ? QRectF() : r.translated(o); };
  l.sender = place(senderBox);
  if (l.outgoing) l.sender.moveRight(l.bubble.right() - padX);
  l.attachment = place(attachmentBox);
  l.text = place(textBox);
  l.more = place(moreBox);
  l.time = place(timeBox);
  // Lined up with the bottom of the bubble, next to its small corner.
  if (l.outgoing) l.avatar = QRectF(rowW - kSideMargin - kAvatar, l.bubble.bottom() - kAvatar, kAvatar, kAvatar);
  l.size = QSizeF(rowW, y + 2 * kRowPad);
  return l;
}

QSize ChatMessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const ChatMessageListModel*>(index.model());
  if (!model) return {};
  // A view that hasn't been laid out may pass an empty rectangle; 600 then stands in for the
  // width.
  const int width = option.rect.width() > 0 ? option.rect.width() : 600;
  const auto& it = model->item(index.row());
  if (it.kind == ChatMessageListModel::Kind::loadingOlder) return {width, 40};
  if (it.kind == ChatMessageListModel::Kind::day) return {width, 36};
  const ChatMessage& m = model->message(it.message);
  // Height depends on the width and on how much text is shown, so both join the id in the key.
  // After a resize or "Show more" the lookup misses and the row is laid out again.
  const QString key = m.id + QLatin1Char('@') + QString::number(width) + QLatin1Char('/') + QString::number(textLimit(m.id));
  auto found = heights_.constFind(key);
  if (found != heights_.constEnd()) return found->toSize();
  const QSizeF s = layoutFor(m, model->agent(it.message), width, option.font).size;
  heights_.insert(key, s);
  return QSize(width, int(std::ceil(s.height())));
}

void ChatMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const ChatMessageListModel*>(index.model());
  if (!model) return;
  QPainter& p = *painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const auto& it = model->item(index.row());
  const QRectF row = option.rect;
  if (it.kind == ChatMessageListModel::Kind::loadingOlder) {
    // A small ring as the progress mark of the older page.
    const QRectF ring(row.center().x() - 9, row.center().y() - 9, 18, 18);
    p.setPen(QPen(AppColors::withOpacity(AppColors::brand(), 0.25), 2.5));
    p.drawEllipse(ring);
    p.setPen(QPen(AppColors::brand(), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree from three o'clock, anticlockwise: this starts at
    // the top and runs 100 degrees clockwise. The ring is drawn still; no timer turns it.
    p.drawArc(ring, 90 * 16, -100 * 16);
  } else if (it.kind == ChatMessageListModel::Kind::day) {
    // Read at each paint, so a separator changes from today to yesterday with the first repaint
    // after midnight.
    const QDate today = QDate::currentDate();
    QString text;
    switch (daySeparatorKind(it.day, today)) {
      case DaySeparatorKind::today:
        text = today_;
        break;
      case DaySeparatorKind::yesterday:
        text = yesterday_;
        break;
      case DaySeparatorKind::date:
        text = locale_.toString(it.day, QLocale::LongFormat);
        break;
    }
    const QFont f = chatFont(option.font, 8.5, QFont::DemiBold);
    // The limit keeps room at both sides for the lines, which stop 8 px short of the pill.
    const qreal w = pillWidth(f, text, row.width() - 40);
    const QRectF pill(row.center().x() - w / 2, row.center().y() - 11, w, 22);
    p.setPen(QPen(AppColors::dividerOf(), 1));
    const qreal y = row.center().y();
    p.drawLine(QPointF(row.left() + 16, y), QPointF(pill.left() - 8, y));
    p.drawLine(QPointF(pill.right() + 8, y), QPointF(row.right() - 16, y));
    paintPill(p, pill, text, f, AppColors::surfaceOf(), AppColors::dividerOf(), AppColors::textMutedOf());
  } else {
    paintMessage(p, row, model->message(it.message), model->agent(it.message), option.font);
  }
  p.restore();
}

// Draws one message from the back to the front: shadow, bubble, sender, attachment, text, "Show
// more", time and avatar. The layout is computed again from the same inputs as in sizeHint(), so
// nothing has to be stored between measuring and painting. The texts are cut with the same limits
// as in layoutFor(), or they wouldn't fit their boxes.
void ChatMessageDelegate::paintMessage(QPainter& p, const QRectF& row, const ChatMessage& m, const std::optional<ChatAgent>& agent,
                                       const QFont& base) const {
  const Layout l = layoutFor(m, agent, int(row.width()), base);
  const QPointF o = row.topLeft();
  const QRectF bubble = l.bubble.translated(o);
  if (m.role == ChatMessageRole::status) {
    const QFont f = chatFont(base, 9);
    p.setPen(QPen(AppColors::dividerOf(), 1));
    p.setBrush(AppColors::withOpacity(AppColors::surfaceLightOf(), 0.92));
    // Up to a height of 28 the ends are half circles; a taller status gets corners of 12. A height
    // of 24 gives radius 12, and one of 40 would give 20 and gets 12 instead.
    p.drawRoundedRect(bubble, bubble.height() / 2 > 14 ? 12 : bubble.height() / 2, bubble.height() / 2 > 14 ? 12 : bubble.height() / 2);
    p.setFont(f);
    p.setPen(AppColors::textMutedOf());
    p.drawText(l.text.translated(o), Qt::AlignCenter | Qt::TextWordWrap, bubbleText(m.text, kBubbleTextChars).shown);
    return;
  }
  // Shape: 14 px corners, 4 px at the sender's bottom corner.
  QPainterPath path;
  const qreal r = 14;
  const qreal small = 4;
  const qreal bl = l.outgoing ? r : small;
  const qreal br = l.outgoing ? small : r;
  path.moveTo(bubble.left() + r, bubble.top());
  path.lineTo(bubble.right() - r, bubble.top());
  path.quadTo(bubble.topRight(), QPointF(bubble.right(), bubble.top() + r));
  path.lineTo(bubble.right(), bubble.bottom() - br);
  path.quadTo(bubble.bottomRight(), QPointF(bubble.right() - br, bubble.bottom()));
  path.lineTo(bubble.left() + bl, bubble.bottom());
  path.quadTo(bubble.bottomLeft(), QPointF(bubble.left(), bubble.bottom() - bl));
  path.lineTo(bubble.left(), bubble.top() + r);
  path.quadTo(bubble.topLeft(), QPointF(bubble.left() + r, bubble.top()));
  // A soft shadow under the bubble.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, AppColors::isDark() ? 40 : 18));
  // Drawn before the bubble, which then covers all but the strip that sticks out at the bottom.
  p.drawPath(path.translated(0, 1.5));
  QColor textColor;
  QColor senderColor;
  QColor timeColor;
  if (l.outgoing) {
    QLinearGradient g(bubble.topLeft(), bubble.bottomRight());
    if (m.role == ChatMessageRole::ai) {
      g.setColorAt(0, QColor(0x26, 0xA6, 0x9A));
      g.setColorAt(1, QColor(0x00, 0x89, 0x7B));
    } else {
      g.setColorAt(0, QColor(0x3B, 0xA8, 0xE6));
      g.setColorAt(1, QColor(0x1E, 0x82, 0xCF));
    }
    // The pen is still NoPen from the shadow, so outgoing bubbles have no outline; incoming ones
    // set a pen for theirs.
    p.setBrush(g);
    p.drawPath(path);
    textColor = Qt::white;
    senderColor = QColor(0xD7, 0xF0, 0xFF);
    timeColor = QColor(255, 255, 255, 178);
  } else {
    p.setBrush(AppColors::withOpacity(AppColors::surfaceLightOf(), 0.92));
    p.setPen(QPen(AppColors::dividerOf(), 1));
    p.drawPath(path);
    textColor = AppColors::textPrimaryOf();
    senderColor = AppColors::textMutedOf();
    timeColor = AppColors::textMutedOf();
  }
  const QString sender = senderLabel(m, agent);
  p.setFont(senderFont(base));
  p.setPen(senderColor);
  const QRectF senderBox = l.sender.translated(o);
  // The box is as wide as the measured name, so one extra pixel keeps rounding from shortening a
  // name that fits.
  p.drawText(senderBox, (l.outgoing ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
             QFontMetricsF(senderFont(base)).elidedText(sender, Qt::ElideRight, senderBox.width() + 1));
  if (m.attachment) paintAttachment(p, l.attachment.translated(o), m, textColor, base);
  if (!l.text.isNull()) {
    p.setFont(bodyFont(base));
    p.setPen(textColor);
    const QRectF tb = l.text.translated(o);
    const QString shown = bubbleText(m.text, textLimit(m.id)).shown;
    const QFontMetricsF fm(bodyFont(base));
    // Each line at 1.42 of the font's height.
    const qreal extra = fm.height() * (kBodyLineFactor - 1) / 2;
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // One line can be drawn directly; the half pixel absorbs rounding in the comparison of two
    // computed heights.
    if (tb.height() <= fm.height() * kBodyLineFactor + 0.5) {
      p.drawText(tb.adjusted(0, extra, 2, 0), shown, opt);
    } else {
      // Wrapped text: laid out line by line so the spacing matches the measured height.
      QTextLayout layout(shown, bodyFont(base));
      layout.setTextOption(opt);
      layout.beginLayout();
      qreal y = extra;
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The spare pixel keeps a line measured at exactly this width from breaking once more than
        // bodySize() counted.
        line.setLineWidth(tb.width() + 1);
        line.setPosition(QPointF(0, y));
        y += fm.height() * kBodyLineFactor;
      }
      layout.endLayout();
      layout.draw(&p, tb.topLeft());
    }
  }
  if (!l.more.isNull()) {
    p.setFont(linkFont(base));
    p.setPen(l.outgoing ? QColor(Qt::white) : AppColors::brand());
    p.drawText(l.more.translated(o), Qt::AlignLeft | Qt::AlignVCenter, showMoreText);
  }
  p.setFont(timeFont(base));
  p.setPen(timeColor);
  p.drawText(l.time.translated(o), (l.outgoing ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, chatMessageTime(m.time, locale_.name()));

  if (l.outgoing) {
    const QRectF av = l.avatar.translated(o);
    const bool ai = m.role == ChatMessageRole::ai;
    const QColor ring = ai ? QColor(0x26, 0xA6, 0x9A) : AppColors::brand();
    p.setPen(QPen(ring, 1.5));
    p.setBrush(AppColors::withOpacity(ring, 0.14));
    // Drawn inwards by half the pen's width, so the ring stays within the avatar's square.
    p.drawEllipse(av.adjusted(0.75, 0.75, -0.75, -0.75));
    if (ai) {
      paintAppIcon(p, QRectF(av.center().x() - 8, av.center().y() - 8, 16, 16), QStringLiteral("smart_toy"), ring);
    } else {
      bool drawn = false;
      if (agent && images_) {
        // The link serves as the cache key, so messages of one agent share a picture. thumbnail()
        // returns at once; until the picture is ready the initial below is drawn, and ready()
        // brings the repaint.
        if (const auto url = agent->imageUrl(); url && url->startsWith(QLatin1String("https://"))) {
          ChatAttachment picture;
          picture.url = *url;
          const auto entry = images_->thumbnail(*url, picture);
          if (entry.state == ChatImageCache::State::ready) {
            QPainterPath clip;
            clip.addEllipse(av.adjusted(2, 2, -2, -2));
            p.save();
            p.setClipPath(clip);
            // Scaled until the shorter side fills the square, so the circle has no gaps: 480 x 360
            // becomes about 37 x 28, and the clip hides the rest.
            const QPixmap scaled = entry.pixmap.scaled(av.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p.drawPixmap(av.topLeft(), scaled);
            p.restore();
            drawn = true;
          }
        }
      }
      if (!drawn) {
        const QString label = sender.trimmed();
        p.setFont(chatFont(base, 9, QFont::Bold));
        p.setPen(ring);
        p.drawText(av, Qt::AlignCenter, label.isEmpty() ? QStringLiteral("?") : label.left(1).toUpper());
      }
    }
  }
}

// Draws a picture or a file line inside the box from layoutFor(). The message must have an
// attachment, as it is dereferenced unchecked; the caller tests for it.
void ChatMessageDelegate::paintAttachment(QPainter& p, const QRectF& box, const ChatMessage& m, const QColor& textColor,
                                          const QFont& base) const {
  const ChatAttachment& a = *m.attachment;
  if (a.isImage()) {
    QPainterPath clip;
    clip.addRoundedRect(box, 10, 10);
    p.save();
    p.setClipPath(clip);
    ChatImageCache::Entry entry;
    // A picture without a link is kept under its message's id. Without a cache the entry stays
    // pending, so the plain image icon is shown.
    if (images_) entry = images_->thumbnail(a.url.value_or(m.id), a);
    if (entry.state == ChatImageCache::State::ready && !entry.pixmap.isNull()) {
      // Cropped to fill the box.
      const QSizeF src = entry.pixmap.size();
      // The larger factor fills both sides. A 480 x 360 picture in a box of 240 x 240 has 0.5 and
      // 0.667, is drawn at 320 x 240, and loses 40 px left and right to the clip.
      const qreal scale = std::max(box.width() / src.width(), box.height() / src.height());
      const QSizeF drawn = src * scale;
      const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(), drawn.height());
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawPixmap(target, entry.pixmap, QRectF(QPointF(), src));
    } else {
      p.fillRect(box, AppColors::surfaceOf());
      const bool broken = entry.state == ChatImageCache::State::failed;
      const QString icon = entry.state == ChatImageCache::State::unsupported ? QStringLiteral("insert_drive_file_outlined")
                           : broken                                            ? QStringLiteral("broken_image_outlined")
                                                                               : QStringLiteral("image_outlined");
      paintAppIcon(p, QRectF(box.center().x() - 18, box.center().y() - 24, 36, 36), icon, AppColors::textMutedOf());
      if (entry.state == ChatImageCache::State::unsupported) {
        p.setFont(chatFont(base, 8.5));
        p.setPen(AppColors::textMutedOf());
        p.drawText(box.adjusted(8, 0, -8, -10), Qt::AlignHCenter | Qt::AlignBottom,
                   QFontMetricsF(chatFont(base, 8.5)).elidedText(a.name, Qt::ElideMiddle, box.width() - 16));
      }
    }
    p.restore();
    return;
  }
  paintAppIcon(p, QRectF(box.left(), box.top() + 2, 20, 20), QStringLiteral("insert_drive_file_outlined"), textColor);
  const QFont ff = fileFont(base);
  QFont name = ff;
  name.setUnderline(a.url.has_value());
  p.setFont(name);
  p.setPen(textColor);
  const QFontMetricsF fm(ff);
  const QRectF nameBox(box.left() + 28, box.top(), box.width() - 28, fm.height() * 2);
  // The name may take two lines, so it is shortened to twice the width, less 20 px for what is
  // lost at the line break: 324 px for a box of 172.
  const QString shown = fm.horizontalAdvance(a.name) > nameBox.width() ? fm.elidedText(a.name, Qt::ElideMiddle, nameBox.width() * 2 - 20)
                                                                         : a.name;
  // Measures the lines the name really takes, so the size sits right below one line as well as
  // two. It uses the painter's current font, which must be set before.
  const QRectF used = p.boundingRect(nameBox, Qt::TextWrapAnywhere, shown);
  p.drawText(nameBox, Qt::TextWrapAnywhere, shown);
  const QString size = a.sizeLabel();
  if (!size.isEmpty()) {
    QColor c = textColor;
    c.setAlphaF(0.72);
    p.setFont(timeFont(base));
    p.setPen(c);
    p.drawText(QRectF(nameBox.left(), used.bottom() + 2, nameBox.width(), QFontMetricsF(timeFont(base)).height()),
               Qt::AlignLeft | Qt::AlignVCenter, size);
  }
}

// ---------------------------------------------------------------------------------------
// View
// ---------------------------------------------------------------------------------------

ChatMessageListView::ChatMessageListView(ChatImageCache* images, QWidget* parent)
    : QListView(parent), model_(new ChatMessageListModel(this)), delegate_(new ChatMessageDelegate(images, this)) {
  setObjectName(QStringLiteral("chatMessageList"));
  setModel(model_);
  setItemDelegate(delegate_);
  // Scrolling by whole rows would jump, since a single message can be taller than the view.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  // Row heights depend on the width, so a resize has to lay the rows out again.
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(false);
  setFrameShape(QFrame::NoFrame);
  // Move events arrive without a pressed button, which the hand cursor over attachments needs.
  setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  verticalScrollBar()->setSingleStep(24);
  // nearTop() is emitted at every scroll step within the distance, so a receiver must cope with
  // repeats while a page is loading.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (isNearTop()) Q_EMIT nearTop();
  });
  if (images) {
    // Repaints what is visible without looking up the key; as image boxes have a fixed height, no
    // new layout is needed.
    connect(images, &ChatImageCache::ready, this, [this] { viewport()->update(); });
  }
}

void ChatMessageListView::layoutNow() { executeDelayedItemsLayout(); }

bool ChatMessageListView::isNearTop() const {
  // A maximum of 0 means the whole list fits and can't scroll; wheelEvent() covers that case.
  return verticalScrollBar()->maximum() > 0 && verticalScrollBar()->value() <= kLoadOlderDistance;
}

// Gives the index of the message under pos, or nothing over empty space, a separator or the
// loading mark. onAttachment is written just when a message was hit, so callers set it to false
// first.
std::optional<int> ChatMessageListView::messageAt(const QPoint& pos, bool* onAttachment) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return std::nullopt;
  const auto& it = model_->item(index.row());
  if (it.kind != ChatMessageListModel::Kind::message) return std::nullopt;
  if (onAttachment) {
    const QRect row = visualRect(index);
    const auto layout = delegate_->layoutFor(model_->message(it.message), model_->agent(it.message), row.width(), font());
    *onAttachment = model_->message(it.message).attachment && layout.attachment.translated(row.topLeft()).contains(pos);
  }
  return it.message;
}

std::optional<int> ChatMessageListView::showMoreAt(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return std::nullopt;
  const auto& it = model_->item(index.row());
  if (it.kind != ChatMessageListModel::Kind::message) return std::nullopt;
  const QRect row = visualRect(index);
  const auto layout = delegate_->layoutFor(model_->message(it.message), model_->agent(it.message), row.width(), font());
  // The link is one small line of text, so 4 px around it count as well.
  if (layout.more.isNull() || !layout.more.translated(row.topLeft()).adjusted(-4, -4, 4, 4).contains(pos)) return std::nullopt;
  return it.message;
}

void ChatMessageListView::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // Tested before the attachment, and a hit ends the handling, so one click never does both. The
  // new limit is stored first, because the size change announced below makes the view ask for the
  // row's height again.
  if (const auto more = showMoreAt(event->position().toPoint())) {
    delegate_->showMore(model_->message(*more).id);
    // Only that row grows; the rows above keep their place.
    Q_EMIT delegate_->sizeHintChanged(model_->index(model_->rowOfMessage(model_->message(*more).id)));
    return;
  }
  bool onAttachment = false;
  const auto hit = messageAt(event->position().toPoint(), &onAttachment);
  if (hit && onAttachment) Q_EMIT attachmentActivated(*hit);
}

void ChatMessageListView::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  bool onAttachment = false;
  const auto hit = messageAt(event->position().toPoint(), &onAttachment);
  viewport()->setCursor(hit && onAttachment ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ChatMessageListView::wheelEvent(QWheelEvent* event) {
  // Runs first, so the test below sees the position after this scroll step.
  QListView::wheelEvent(event);
  // Pulling past the top counts as well (a list shorter than the view never scrolls).
  if (event->angleDelta().y() > 0 && verticalScrollBar()->value() <= kLoadOlderDistance) Q_EMIT nearTop();
}

void ChatMessageListView::contextMenuEvent(QContextMenuEvent* event) {
  bool onAttachment = false;
  const auto hit = messageAt(event->pos(), &onAttachment);
  // The menu is left to the receiver, who gets the message's index and the global position; a
  // click beside the messages emits nothing.
  if (hit) Q_EMIT messageMenuRequested(*hit, onAttachment, event->globalPos());
}

}  // namespace tesmo
