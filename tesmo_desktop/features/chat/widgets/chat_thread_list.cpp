/*
 * Draws the chat sidebar and turns clicks in it into calls on ChatService, which holds the real
 * state: search term, filters, open conversation and paging. ChatThreadPane::refresh() pulls that
 * state into the tabs, segments and chips, then has ChatThreadListModel flatten the conversations
 * into one list of header, conversation, note and "See more" rows. ChatThreadDelegate reads those
 * rows straight from the model to size and paint them. Clicks travel back through activateRow(),
 * which folds a section, opens its filter menu, selects a conversation or loads a page. Team or
 * Mine and the status chips write to the service first and refresh afterwards, so what is shown
 * comes from the service and not from the button.
 */
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"
#include "tesmo_desktop/features/chat/widgets/chat_view_rules.h"

#include <QButtonGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtMath>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/utils/safe_text.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/flow_layout.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/chat/models/chat_attachment.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_image_cache.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"
#include "tesmo_desktop/features/chat/widgets/chat_pane_parts.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_lobby.h"

namespace tesmo {

// ---------------------------------------------------------------------------------------
// Empty state
// ---------------------------------------------------------------------------------------

namespace {
// The icon colour is looked up on each paint, so a theme switch shows at the next repaint without
// any stored colour to update.
class BubbleGlyph : public QWidget {
 public:
  explicit BubbleGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(56, 56); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintAppIcon(p, QRectF(rect()), QStringLiteral("chat_bubble_outline"), AppColors::textMutedOf());
  }
};
}  // namespace

// Both labels start empty; the pane fills them through setTexts() from its language callback, so
// the same call serves the first text and later translations.
ChatEmptyState::ChatEmptyState(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chatEmptyState"));
  auto* col = new QVBoxLayout(this);
  col->setAlignment(Qt::AlignCenter);
  col->setSpacing(8);
  col->addWidget(new BubbleGlyph(this), 0, Qt::AlignHCenter);
  title_ = kitLabel(QString(), 12, QFont::Bold, ColorRole::textPrimary, this);
  title_->setAlignment(Qt::AlignCenter);
  body_ = kitLabel(QString(), 10, QFont::Normal, ColorRole::textMuted, this);
  body_->setAlignment(Qt::AlignCenter);
  body_->setWordWrap(true);
  // The cap gives word wrap a width to break at; a long translation grows downwards and not across
  // the pane.
  body_->setMaximumWidth(360);
  col->addWidget(title_, 0, Qt::AlignHCenter);
  col->addWidget(body_, 0, Qt::AlignHCenter);
}

void ChatEmptyState::setTexts(const QString& title, const QString& body) {
  title_->setText(title);
  body_->setText(body);
}

QString ChatEmptyState::title() const { return title_->text(); }

// ---------------------------------------------------------------------------------------
// Model
// ---------------------------------------------------------------------------------------

ChatThreadListModel::ChatThreadListModel(ChatService* chat, QObject* parent) : QAbstractListModel(parent), chat_(chat) {}

// A flat list has no children, so a valid parent must report 0 rows; only the invisible root has
// rows.
int ChatThreadListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// Only text for display and accessibility goes through roles. The delegate takes everything else
// from row(), thread() and section(), and notes and "See more" return an empty value here.
QVariant ChatThreadListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const Row& r = rows_.at(index.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    switch (r.kind) {
      case Kind::queueHeader:
        return r.label;
      case Kind::thread:
        return threads_.at(r.threadIndex).title();
      default:
        return {};
    }
  }
  return {};
}

// Returns the first match from the top: a conversation listed under two open queues has two rows.
// One that is hidden by the search, by a section's filter or by a folded section has no row and
// gives -1.
int ChatThreadListModel::rowOfThread(const QString& id) const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (rows_[i].kind == Kind::thread && threads_.at(rows_[i].threadIndex).id == id) return i;
  }
  return -1;
}

// operator[] creates a default state for a queue that has none yet; the refresh() that follows
// keeps it only if the queue is among the assigned ones.
void ChatThreadListModel::setSectionFilter(const QString& queueId, QueueFilter filter) {
  sections_[queueId].filter = filter;
  refresh();
}

void ChatThreadListModel::toggleSection(const QString& queueId) {
  sections_[queueId].expanded = !sections_.value(queueId).expanded;
  refresh();
}

// Builds the new rows in local variables and swaps them in at the end. Row::threadIndex is a
// position in the list of visible conversations, so threads_ and rows_ must be replaced together.
// Without a service everything stays empty and the list is cleared.
void ChatThreadListModel::refresh() {
  QList<ChatThread> visible;
  QList<Row> rows;
  int groups = 0;
  QString host;
  if (chat_) {
    host = chat_->identity() ? chat_->identity()->domain : QString();
    // A term of blanks trims to nothing and so matches every conversation; otherwise title, e-mail
    // and last message are searched without regard to case.
    const QString term = chat_->searchTerm().trimmed().toLower();
    const QList<ChatThread> all = chat_->threads();
    for (const ChatThread& t : all) {
      if (term.isEmpty() || t.title().toLower().contains(term) || t.email.toLower().contains(term) ||
          t.lastMessage.toLower().contains(term)) {
        visible << t;
      }
    }
    const std::optional<ChatThread> open = chat_->selectedThread();
    // Each thread's queue label: the distinct labels of its queues, in first-seen order.
    auto queueLabel = [this](const ChatThread& t) {
      // Works on display names and not ids: queues shown as "Sales", "Sales" and "Support" give
      // "Sales, Support".
      QStringList labels;
      for (const QString& id : chat_->queueIdsForThread(t)) {
        const QString label = chat_->displayQueue(id);
        if (!labels.contains(label)) labels << label;
      }
      return labels.join(QStringLiteral(", "));
    };
    // threadsForQueue() returns conversations, while rows store positions, so this maps an id back
    // to its place in visible without a search per row.
    QHash<QString, int> indexOf;
    for (int i = 0; i < visible.size(); ++i) indexOf.insert(visible[i].id, i);
    auto threadRow = [&](int i, const QString& queueId) {
      Row r;
      r.kind = Kind::thread;
      r.queueId = queueId;
      r.threadIndex = i;
      r.label = queueLabel(visible[i]);
      r.selected = open && open->id == visible[i].id;
      return r;
    };
    const QStringList queues = chat_->assignedQueueIds();
    groups = int(queues.size());
    // Section states are copied over for assigned queues only. A queue that leaves the assignment
    // loses its fold and filter, and starts from the defaults if it comes back.
    QHash<QString, SectionState> kept;
    for (const QString& q : queues) {
      const SectionState state = sections_.value(q);
      kept.insert(q, state);
      const QList<ChatThread> inQueue = chat_->threadsForQueue(q, visible);
      Row header;
      header.kind = Kind::queueHeader;
      header.queueId = q;
      header.label = chat_->displayQueue(q);
      // Counts conversations with unread messages, not the messages: unread counts of 5, 0 and 2
      // add up to 2. It runs before the fold and the section filter, so the header badge still
      // covers conversations those hide.
      for (const ChatThread& t : inQueue) header.unread += t.unreadCount > 0 ? 1 : 0;
      rows << header;
      // A folded section contributes its header and nothing else, not even the "no chats" note.
      if (!state.expanded) continue;
      int shown = 0;
      for (const ChatThread& t : inQueue) {
        if (!queueFilterMatches(state.filter, t)) continue;
        const int i = indexOf.value(t.id, -1);
        // Guards the row list against an id that is not in visible, since -1 would be an invalid
        // position in threads_.
        if (i < 0) continue;
        rows << threadRow(i, q);
        ++shown;
      }
      // An open section with nothing under it would look broken, so it gets one explaining row.
      // With a filter set the note speaks of the filter, even when the queue itself holds no
      // conversations.
      if (shown == 0) {
        Row note;
        note.kind = Kind::note;
        note.queueId = q;
        note.note = state.filter != QueueFilter::all ? Note::noFilterMatches : Note::noQueueChats;
        rows << note;
      }
    }
    sections_ = kept;
    if (groups > 0) {
      // Conversations of none of the agent's queues follow the sections.
      for (int i = 0; i < visible.size(); ++i) {
        if (chat_->queueIdsForThread(visible[i]).isEmpty()) rows << threadRow(i, QString());
      }
    } else {
      // With no assigned queues there is nothing to group by: the list is one row per visible
      // conversation, without headers.
      for (int i = 0; i < visible.size(); ++i) rows << threadRow(i, QString());
    }
    // Offered only while no search is active, and only once at least kSeeMoreMinimum conversations
    // are loaded.
    if (term.isEmpty() && chat_->hasMoreThreads() && all.size() >= kSeeMoreMinimum) {
      Row more;
      more.kind = Kind::seeMore;
      rows << more;
    }
  }
  // Everything the view can ask for changes between these two calls, so it does not see rows from
  // one build pointing into the conversations of another.
  beginResetModel();
  threads_ = visible;
  rows_ = rows;
  groups_ = groups;
  host_ = host;
  endResetModel();
}

// ---------------------------------------------------------------------------------------
// Delegate
// ---------------------------------------------------------------------------------------

ChatThreadDelegate::ChatThreadDelegate(ChatImageCache* images, QObject* parent) : QStyledItemDelegate(parent), images_(images) {}

// The heights here have to agree with what paint() and paintThread() draw. The casts require the
// view to use ChatThreadListModel directly; a proxy model in between would make them invalid.
QSize ChatThreadDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = static_cast<const ChatThreadListModel*>(index.model());
  const auto& row = model->row(index.row());
  const int w = option.rect.width();
  switch (row.kind) {
    case ChatThreadListModel::Kind::queueHeader:
      // Headers below the first row are 10 px taller. The card is painted against the bottom of
      // the row, so the extra becomes a gap above it that separates the sections.
      return {w, kHeaderHeight + (index.row() > 0 ? 10 : 0)};
    case ChatThreadListModel::Kind::thread: {
      // The 16 px match the step paintThread() makes after the bot line; change one and the third
      // line leaves the tile or floats in it.
      const bool bot = !chatBotLabel(model->thread(row.threadIndex)).isEmpty();
      return {w, kTileHeight + (bot ? 16 : 0) + kTileGap};
    }
    case ChatThreadListModel::Kind::note:
      return {w, 64};
    case ChatThreadListModel::Kind::seeMore:
      return {w, 44};
  }
  return {w, kTileHeight};
}

// One source for the button's place, used for painting, hit testing and placing the menu. It is
// measured from the bottom because the section gap lies at the top of the row. With the row's
// right edge at 300 the button spans 236 to 264, leaving 4 px before the arrow at 268 to 288.
QRectF ChatThreadDelegate::filterButton(const QRectF& row) {
  return {row.right() - 64, row.bottom() - kHeaderHeight + (kHeaderHeight - 28) / 2.0, 28, 28};
}

void ChatThreadDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = static_cast<const ChatThreadListModel*>(index.model());
  const auto& row = model->row(index.row());
  QPainter& p = *painter;
  // This save and the restore at the end bracket every row kind, which is what lets paintThread()
  // return early and leave its pen, brush and font behind.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF rect = option.rect;
  const AppLocalizations& l10n = AppLocalizations::of(option.widget);
  const bool hovered = option.state & QStyle::State_MouseOver;
  switch (row.kind) {
    case ChatThreadListModel::Kind::queueHeader: {
      const QRectF box(rect.left(), rect.bottom() - kHeaderHeight + 1, rect.width(), kHeaderHeight - 2);
      const QColor accent = queueAccent(row.queueId);
      p.setPen(QPen(hovered ? AppColors::withOpacity(accent, 0.55) : AppColors::dividerOf(), 1));
      p.setBrush(AppColors::withOpacity(AppColors::surfaceOf(), hovered ? 1.0 : 0.85));
      // Half a pixel inwards puts the 1 px outline on pixel centres, so it stays sharp under
      // antialiasing.
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
      p.setPen(Qt::NoPen);
      p.setBrush(accent);
      p.drawEllipse(QPointF(box.left() + 16, box.center().y()), 4.5, 4.5);
      const ChatThreadListModel::SectionState state = model->section(row.queueId);
      const QFont labelFont = chatFont(option.font, 10, QFont::Bold);
      const QFont badgeFont = chatFont(option.font, 8, QFont::Bold);
      const QRectF filter = filterButton(rect);
      const QString badge = badgeText(row.unread);
      const qreal badgeW = countBadgeWidth(badge, badgeFont);
      // The label ends 8 px before the badge, or before the filter button when there is no badge.
      // With the button at 236 and a 20 px badge that is 200; without a badge it is 228.
      const qreal labelRight = filter.left() - 8 - (badgeW > 0 ? badgeW + 8 : 0);
      p.setFont(labelFont);
      p.setPen(AppColors::textPrimaryOf());
      const QRectF label(box.left() + 28, box.top(), labelRight - box.left() - 28, box.height());
      p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(labelFont).elidedText(row.label, Qt::ElideRight, label.width()));
      if (badgeW > 0) paintCountBadge(p, filter.left() - 8, box.center().y(), badge, badgeFont);
      const bool filtered = state.filter != QueueFilter::all;
      paintAppIcon(p, filter.adjusted(5, 5, -5, -5), QStringLiteral("tune"), filtered ? accent : AppColors::textMutedOf());
      // The tinted icon and the dot show that a filter is set, which matters on a folded section
      // where no rows reveal it.
      if (filtered) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(QPointF(filter.right() - 5, filter.top() + 5), 3, 3);
      }
      // The arrow turns half a turn when the section is open.
      const QRectF arrow(box.right() - 32, box.center().y() - 10, 20, 20);
      p.save();
      // Moving the origin to the arrow's centre makes the rotation turn the icon in place; that is
      // why the icon is then drawn around (0, 0).
      p.translate(arrow.center());
      if (state.expanded) p.rotate(180);
      paintAppIcon(p, QRectF(-10, -10, 20, 20), QStringLiteral("expand_more"), AppColors::textMutedOf());
      p.restore();
      break;
    }
    case ChatThreadListModel::Kind::thread:
      paintThread(p, option, *model, row);
      break;
    case ChatThreadListModel::Kind::note: {
      const QString text = row.note == ChatThreadListModel::Note::noFilterMatches ? l10n.chatNoFilterMatches() : l10n.chatNoQueueChats();
      const QFont f = chatFont(option.font, 9.5);
      // The 26 px are the 18 px icon and an 8 px gap, so icon and text are centred as one block. A
      // 74 px text gives 100, starting 50 px left of the centre.
      const qreal w = QFontMetricsF(f).horizontalAdvance(text) + 26;
      const qreal x = rect.center().x() - w / 2;
      paintAppIcon(p, QRectF(x, rect.center().y() - 9, 18, 18), QStringLiteral("forum_outlined"), AppColors::textMutedOf());
      p.setFont(f);
      p.setPen(AppColors::textMutedOf());
      p.drawText(QRectF(x + 26, rect.top(), w, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
    }
    case ChatThreadListModel::Kind::seeMore: {
      const ChatService* chat = nullptr;
      Q_UNUSED(chat);
      const bool loading = option.state & QStyle::State_Sunken;  // set by the pane while a page loads
      if (loading) {
        const QRectF ring(rect.center().x() - 10, rect.center().y() - 10, 20, 20);
        p.setPen(QPen(AppColors::brand(), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, with negative spans running clockwise:
        // this starts at twelve o'clock and covers 110 degrees.
        p.drawArc(ring, 90 * 16, -110 * 16);
      } else {
        const QFont f = chatFont(option.font, 10, QFont::DemiBold);
        const QString text = l10n.chatSeeMore();
        const qreal w = QFontMetricsF(f).horizontalAdvance(text) + 26;
        const qreal x = rect.center().x() - w / 2;
        paintAppIcon(p, QRectF(x, rect.center().y() - 9, 18, 18), QStringLiteral("bolt"), AppColors::brand());
        p.setFont(f);
        p.setPen(AppColors::brand());
        p.drawText(QRectF(x + 24, rect.top(), w, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
      }
      break;
    }
  }
  p.restore();
}

// Lines one and two run from the left, with y as the running position. The third is filled from
// the right: end moves left past each badge or pill, and the preview takes the space between x and
// end.
void ChatThreadDelegate::paintThread(QPainter& p, const QStyleOptionViewItem& option, const ChatThreadListModel& model,
                                     const ChatThreadListModel::Row& row) const {
  const ChatThread& t = model.thread(row.threadIndex);
  const AppLocalizations& l10n = AppLocalizations::of(option.widget);
  // The row includes kTileGap at its bottom; leaving it out of the tile is what makes the space
  // between tiles.
  const QRectF tile = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kTileGap - 0.5);
  const QColor brand = AppColors::brand();
  if (row.selected) {
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(brand, 0.10));
    // Drawn before the tile and 2 px lower, so only a soft tinted edge shows beneath the selected
    // one.
    p.drawRoundedRect(tile.translated(0, 2), 12, 12);
  }
  p.setPen(QPen(row.selected ? brand : AppColors::dividerOf(), 1));
  p.setBrush(row.selected ? AppColors::withOpacity(brand, 0.12)
                          : AppColors::withOpacity(AppColors::surfaceOf(), (option.state & QStyle::State_MouseOver) ? 1.0 : 0.8));
  p.drawRoundedRect(tile, 12, 12);

  paintChannelIcon(p, QRectF(tile.left() + 10, tile.top() + 10, 28, 28), 15, t.channel);
  const qreal x = tile.left() + 46;
  const qreal right = tile.right() - 10;
  qreal y = tile.top() + 8;
  // Title and time.
  const QFont titleFont = chatFont(option.font, 10, QFont::Bold);
  const QFont timeFont = chatFont(option.font, 7.5);
  const QString stamp = chatTimestamp(t.updatedAt, l10n.localeName());
  // Includes 8 px of space before the time; with no time it is 0 and the title gets the full
  // width.
  const qreal stampW = stamp.isEmpty() ? 0 : QFontMetricsF(timeFont).horizontalAdvance(stamp) + 8;
  p.setFont(titleFont);
  p.setPen(AppColors::textPrimaryOf());
  const QRectF titleBox(x, y, right - x - stampW, 18);
  p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(titleFont).elidedText(clipForDisplay(t.title(), kPreviewChars), Qt::ElideRight, titleBox.width()));
  if (!stamp.isEmpty()) {
    p.setFont(timeFont);
    p.setPen(AppColors::textMutedOf());
    p.drawText(QRectF(right - stampW, y, stampW, 18), Qt::AlignRight | Qt::AlignVCenter, stamp);
  }
  y += 20;
  const QString bot = chatBotLabel(t);
  if (!bot.isEmpty()) {
    const QFont botFont = chatFont(option.font, 8.5);
    p.setFont(botFont);
    p.setPen(AppColors::textMutedOf());
    p.drawText(QRectF(x, y, right - x, 15), Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(botFont).elidedText(bot, Qt::ElideRight, right - x));
    y += 16;
  }
  // Third line from the right: unread badge, queue pill, status pill, channel badge, preview.
  const qreal cy = y + 14;
  const QFont pillFont = chatFont(option.font, 8, QFont::DemiBold);
  const QFont badgeFont = chatFont(option.font, 8, QFont::Bold);
  qreal end = right;
  const QString unread = badgeText(t.unreadCount);
  // The call returns the width it used, so the next item starts 6 px further left: from 300, an 18
  // px badge moves end to 276. Nothing is reserved when there is no unread text.
  if (!unread.isEmpty()) end -= paintCountBadge(p, end, cy, unread, badgeFont) + 6;
  const QColor pillFill = AppColors::withOpacity(AppColors::textMutedOf(), 0.10);
  const QColor pillBorder = AppColors::dividerOf();
  if (!row.label.isEmpty()) {
    // A joined queue label can be long, so its limit is a third of the room left, at most 180 px:
    // 240 px left allows 80, 600 px left allows 180. That keeps space for the status, the channel
    // and the preview.
    const qreal w = pillWidth(pillFont, row.label, std::min<qreal>(180, (end - x) / 3), 12);
    paintPill(p, QRectF(end - w, cy - 10, w, 20), row.label, pillFont, pillFill, pillBorder, AppColors::textMutedOf(),
              QStringLiteral("account_tree_outlined"));
    end -= w + 6;
  }
  const QString status = roomStatusText(AppLocalizations::of(option.widget), t.roomStatus);
  const qreal sw = pillWidth(pillFont, status);
  paintPill(p, QRectF(end - sw, cy - 10, sw, 20), status, pillFont, pillFill, pillBorder, AppColors::textMutedOf());
  end -= sw + 6;
  const QFont channelFont = chatFont(option.font, 8, QFont::Bold);
  const qreal cw = pillWidth(channelFont, t.channel.label());
  paintChannelBadge(p, end - cw, cy, t.channel, channelFont);
  end -= cw + 8;
  // The preview fills what is left.
  const QString preview = chatPreviewText(t, l10n.chatAttachmentSent(), l10n.chatAttachmentReceived());
  // Under 24 px there is no room for even the thumbnail, so the preview is dropped.
  if (preview.isEmpty() || end - x < 24) return;
  qreal px = x;
  // The last message's text decides whether it stands for an attachment; the host comes from the
  // model, which stored it at its last refresh.
  const std::optional<ChatAttachment> attachment =
      ChatAttachment::fromMessageText(model.chatHost(), t.channel.wireValue(), t.lastMessage.trimmed());
  if (attachment) {
    const QRectF thumb(px, cy - 12, 24, 24);
    bool drawn = false;
    // Three outcomes: a ready picture is drawn, a failed one gets the broken-image icon, and a
    // pending one leaves drawn false and falls through to the plain placeholder. The pane repaints
    // the list when the cache reports a picture ready.
    if (attachment->isImage() && attachment->url && images_) {
      const auto entry = images_->thumbnail(*attachment->url, *attachment);
      if (entry.state == ChatImageCache::State::ready) {
        QPainterPath clip;
        clip.addRoundedRect(thumb, 6, 6);
        // The clip rounds the picture's corners. Without the restore it would also cut off the
        // preview text drawn further down.
        p.save();
        p.setClipPath(clip);
        p.drawPixmap(thumb.toRect(), entry.pixmap.scaled(thumb.size().toSize() * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        p.restore();
        drawn = true;
      } else if (entry.state != ChatImageCache::State::pending) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::surfaceLightOf());
        p.drawRoundedRect(thumb, 6, 6);
        paintAppIcon(p, thumb.adjusted(4, 4, -4, -4), QStringLiteral("broken_image_outlined"), AppColors::textMutedOf());
        drawn = true;
      }
    }
    if (!drawn) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::surfaceLightOf());
      p.drawRoundedRect(thumb, 6, 6);
      paintAppIcon(p, thumb.adjusted(4, 4, -4, -4),
                   attachment->isImage() ? QStringLiteral("image_outlined") : QStringLiteral("insert_drive_file_outlined"),
                   AppColors::textMutedOf());
    }
    // The 24 px thumbnail plus a 6 px gap.
    px += 30;
  }
  const QFont previewFont = chatFont(option.font, 9);
  p.setFont(previewFont);
  p.setPen(AppColors::textMutedOf());
  // simplified() turns line breaks and runs of spaces into single spaces, so a message of several
  // lines still fits this one line.
  p.drawText(QRectF(px, cy - 10, end - px, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(previewFont).elidedText(preview.simplified(), Qt::ElideRight, end - px));
}

// ---------------------------------------------------------------------------------------
// Pane
// ---------------------------------------------------------------------------------------

namespace {

// The list: hover tracking and the "See more" progress state.
class ThreadListView : public QListView {
 public:
  ThreadListView(ChatService* chat, QWidget* parent) : QListView(parent), chat_(chat) {}

 protected:
  // The delegate has no access to the service, so the loading state travels in a style flag. Every
  // row receives it, but only the "See more" row reads it.
  void initViewItemOption(QStyleOptionViewItem* option) const override {
    QListView::initViewItemOption(option);
    if (chat_ && chat_->isLoadingMore()) option->state |= QStyle::State_Sunken;
  }

 private:
  // Turns null if the service is destroyed before the view, which the check above relies on.
  QPointer<ChatService> chat_;
};

// The two segments are checkable but not tied into an exclusive group. Clicking the checked one
// unchecks it for a moment, and the refresh() in the click handler sets both again from the
// service.
QPushButton* segment(const QString& name, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setCheckable(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(34);
  b->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 10px; padding: 6px; background: transparent; }"
                                  "QPushButton:checked { background: palette(base); color: #359DD9; font-weight: 600; }"));
  return b;
}

// A status filter in the kit's chip look: a rounded pill with a thin border over a translucent
// surface; the chosen one is tinted and outlined in the brand colour. Painted from the theme's
// colours, so it follows a theme switch on its next paint.
class FilterChip : public QPushButton {
 public:
  static constexpr int kPadding = 12;
  static constexpr int kHeight = 30;

  explicit FilterChip(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the chip when the pointer enters or leaves, which the hover colours in
    // paintEvent() depend on.
    setAttribute(Qt::WA_Hover);
    drawsOwnFocusRing(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  // Measures in the heavier weight even when unchecked, so choosing a chip does not widen it and
  // reflow its neighbours. A text 40.3 px wide gives 41 + 24 = 65 px.
  QSize sizeHint() const override {
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    return {qCeil(QFontMetricsF(bold).horizontalAdvance(text())) + 2 * kPadding, kHeight};
  }
  // Equal to the size hint, so a layout has no reason to squeeze the chip below its text.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    const bool hovered = underMouse() || isDown();
    const QColor brand = AppColors::brand();
    if (isChecked()) {
      p.setPen(QPen(brand, 1));
      p.setBrush(AppColors::withOpacity(brand, hovered ? 0.22 : 0.14));
    } else {
      p.setPen(QPen(AppColors::borderOf(), 1));
      p.setBrush(AppColors::withOpacity(AppColors::surfaceLightOf(), hovered ? 0.9 : 0.6));
    }
    p.drawRoundedRect(box, radius, radius);
    QFont f = font();
    if (isChecked()) f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(isChecked() ? brand : AppColors::textPrimaryOf());
    p.drawText(rect().adjusted(kPadding, 0, -kPadding, 0), Qt::AlignCenter, text());
    if (hasKeyboardFocus(this)) paintFocusRing(p, rect(), radius);
  }
};

QPushButton* filterChip(const QString& name, QWidget* parent) {
  auto* b = new FilterChip(parent);
  b->setObjectName(name);
  return b;
}

}  // namespace

// Builds the widgets once; their texts come from the language callback and their states from
// refresh(). That call stands last because it touches the tabs, segments, chips, list and body.
ChatThreadPane::ChatThreadPane(ChatService* chat, ChatImageCache* images, QWidget* parent)
    : QWidget(parent), chat_(chat), model_(new ChatThreadListModel(chat, this)) {
  setObjectName(QStringLiteral("chatThreadPane"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(10);

  // Customers / Team Chat.
  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(0);
  customersTab_ = new ChatLobbyTab(QStringLiteral("support_agent"), this);
  customersTab_->setObjectName(QStringLiteral("chatCustomersTab"));
  teamTab_ = new ChatLobbyTab(QStringLiteral("groups"), this);
  teamTab_->setObjectName(QStringLiteral("chatTeamChatTab"));
  tabs->addWidget(customersTab_, 1);
  tabs->addWidget(teamTab_, 1);
  outer->addLayout(tabs);
  // A tab click only announces the choice. The page and the checked tab follow when refresh() next
  // reads lobbyActive() from the service.
  connect(customersTab_, &QAbstractButton::clicked, this, [this] { Q_EMIT lobbySelected(false); });
  connect(teamTab_, &QAbstractButton::clicked, this, [this] { Q_EMIT lobbySelected(true); });
  auto* lobbies = new QWidget(this);
  lobbyStack_ = new QStackedLayout(lobbies);
  customers_ = new QWidget(lobbies);
  customers_->setObjectName(QStringLiteral("chatCustomersLobby"));
  teamLobby_ = new TeamChatLobby(chat, lobbies);
  lobbyStack_->addWidget(customers_);
  lobbyStack_->addWidget(teamLobby_);
  outer->addWidget(lobbies, 1);

  auto* col = new QVBoxLayout(customers_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);

  // Team / Mine.
  auto* switchBox = new QWidget(this);
  switchBox->setObjectName(QStringLiteral("chatLobbySwitch"));
  switchBox->setAttribute(Qt::WA_StyledBackground, true);
  switchBox->setStyleSheet(QStringLiteral("#chatLobbySwitch { border-radius: 12px; background: rgba(127,127,127,30); }"));
  auto* switchRow = new QHBoxLayout(switchBox);
  switchRow->setContentsMargins(3, 3, 3, 3);
  switchRow->setSpacing(3);
  team_ = segment(QStringLiteral("chatTeamSegment"), switchBox);
  mine_ = segment(QStringLiteral("chatMineSegment"), switchBox);
  switchRow->addWidget(team_);
  switchRow->addWidget(mine_);
  col->addWidget(switchBox);
  connect(team_, &QPushButton::clicked, this, [this] {
    if (chat_) chat_->setTeamChats(true);
    refresh();
  });
  connect(mine_, &QPushButton::clicked, this, [this] {
    if (chat_) chat_->setTeamChats(false);
    refresh();
  });

  // Status chips.
  auto* chipsBox = new QWidget(this);
  auto* chips = new FlowLayout(chipsBox, 8, 8);
  for (const ChatRoomStatus& status : ChatRoomStatus::values()) {
    auto* c = filterChip(QStringLiteral("chatFilterChip_") + status.wireValue().toLower(), chipsBox);
    // Gives this chip a fixed object name that does not depend on its wire value.
    if (status == ChatRoomStatus::all) c->setObjectName(QStringLiteral("chatFilterChip_all"));
    c->setText(status.label());
    // Kept on the chip so that the language callback can find the status again. That callback uses
    // the code as a position in ChatRoomStatus::values(), so the codes and the order of that list
    // must agree.
    c->setProperty("roomStatus", status.code());
    chips->addWidget(c);
    // Added in the order of values(); refresh() pairs chips and statuses by position.
    chips_ << c;
    connect(c, &QPushButton::clicked, this, [this, status] {
      if (chat_) chat_->setRoomFilter(status);
      refresh();
    });
  }
  col->addWidget(chipsBox);

  body_ = new ChatLoadStack(this);
  list_ = new ThreadListView(chat, body_);
  list_->setObjectName(QStringLiteral("chatThreadList"));
  list_->setModel(model_);
  list_->setItemDelegate(new ChatThreadDelegate(images, list_));
  list_->setFrameShape(QFrame::NoFrame);
  // The highlighted row is the service's open conversation, carried in Row::selected, so the
  // view's own selection would only compete with it.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tracking and the viewport's hover attribute keep State_MouseOver current, which the delegate
  // uses for its hover colours.
  list_->setMouseTracking(true);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  list_->viewport()->setAttribute(Qt::WA_Hover, true);
  list_->setCursor(Qt::PointingHandCursor);
  body_->setContent(list_);
  col->addWidget(body_, 1);
  // The clicked signal carries no position, so the cursor is read again and mapped into the
  // viewport, the same coordinates visualRect() uses. The margin widens the 28 px button to a 36
  // px target.
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    const QRect r = list_->visualRect(index);
    const QPoint at = list_->viewport()->mapFromGlobal(QCursor::pos());
    activateRow(index.row(), ChatThreadDelegate::filterButton(QRectF(r)).adjusted(-4, -4, 4, 4).contains(at));
  });
  // Any row may be waiting for the picture, so the whole viewport is repainted. Using the viewport
  // as context ends the connection when it is destroyed.
  if (images) connect(images, &ChatImageCache::ready, list_->viewport(), [this] { list_->viewport()->update(); });
  followLanguage(this, [this](const AppLocalizations& l10n) {
    customersTab_->setText(l10n.chatLobbyCustomers());
    teamTab_->setText(l10n.teamChatTitle());
    team_->setText(l10n.chatTeam());
    mine_->setText(l10n.chatMine());
    for (QPushButton* chip : chips_)
      chip->setText(roomStatusText(l10n, ChatRoomStatus::values().value(chip->property("roomStatus").toInt())));
    body_->emptyView()->setTexts(l10n.chatEmptyTitle(), l10n.chatEmptyBody());
  });
  refresh();
}

// Safe to repeat, as it only copies service state into the widgets. While the team lobby is active
// it stops after refreshing that page, so the customer list stays as it was until that lobby is
// left.
void ChatThreadPane::refresh() {
  if (!chat_) return;
  const bool teamLobby = chat_->teamChat()->lobbyActive();
  customersTab_->setChecked(!teamLobby);
  teamTab_->setChecked(teamLobby);
  teamTab_->setBadge(chat_->teamChat()->unreadRoomCount());
  lobbyStack_->setCurrentWidget(teamLobby ? static_cast<QWidget*>(teamLobby_) : customers_);
  if (teamLobby) {
    teamLobby_->refresh();
    return;
  }
  team_->setChecked(chat_->teamChats());
  mine_->setChecked(!chat_->teamChats());
  const QList<ChatRoomStatus>& statuses = ChatRoomStatus::values();
  for (int i = 0; i < chips_.size() && i < statuses.size(); ++i) chips_[i]->setChecked(chat_->roomFilter() == statuses[i]);
  // Resetting the model can move the list, so the offset is read before and put back after. The
  // scroll bar limits it to its current range if the list became shorter.
  const int scroll = list_->verticalScrollBar() ? list_->verticalScrollBar()->value() : 0;
  model_->refresh();
  list_->verticalScrollBar()->setValue(scroll);
  body_->showState(chat_->isLoading(), model_->isEmptyList());
}

// Expects a row number and whether the click hit the filter button, which matters for headers
// only. Rows outside the model are ignored, as is any click once the service is gone.
void ChatThreadPane::activateRow(int r, bool onFilter) {
  if (!chat_ || r < 0 || r >= model_->rowCount()) return;
  // Copied because toggling a section rebuilds the model's rows while the queue id is still in use
  // as an argument.
  const ChatThreadListModel::Row row = model_->row(r);
  switch (row.kind) {
    case ChatThreadListModel::Kind::queueHeader:
      if (onFilter) {
        const QRect rect = list_->visualRect(model_->index(r));
        showFilterMenu(row.queueId, list_->viewport()->mapToGlobal(ChatThreadDelegate::filterButton(QRectF(rect)).bottomLeft().toPoint()));
      } else {
        model_->toggleSection(row.queueId);
      }
      break;
    case ChatThreadListModel::Kind::thread:
      // Starts the request without waiting. The empty callback means nothing is done here when it
      // finishes.
      QCoro::connect(chat_->selectThread(model_->thread(row.threadIndex)), this, [] {});
      break;
    case ChatThreadListModel::Kind::seeMore:
      // A second click while a page is loading must not start another request.
      if (!chat_->isLoadingMore()) QCoro::connect(chat_->loadMoreThreads(), this, [] {});
      break;
    case ChatThreadListModel::Kind::note:
      break;
  }
}

// A new menu is made for each click and deletes itself on closing. popup() returns at once, so the
// choice arrives later through the actions.
void ChatThreadPane::showFilterMenu(const QString& queueId, const QPoint& globalPos) {
  QMenu* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("chatQueueFilterMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QueueFilter current = model_->section(queueId).filter;
  for (QueueFilter f : queueFilters()) {
    QAction* a = menu->addAction(queueFilterLabel(f));
    a->setCheckable(true);
    a->setChecked(f == current);
    const QColor dot = queueFilterDot(f);
    // A filter without a valid colour gets no icon; the others get an 8 px dot centred in a 12 px
    // transparent square.
    if (dot.isValid()) {
      QPixmap pm(12, 12);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(dot);
      p.drawEllipse(QRectF(2, 2, 8, 8));
      // Painting has to end before the pixmap is handed to the icon.
      p.end();
      a->setIcon(QIcon(pm));
    }
    // The queue id and filter are captured by value, since this runs after the function has
    // returned and its arguments may be gone.
    connect(a, &QAction::triggered, this, [this, queueId, f] { model_->setSectionFilter(queueId, f); });
  }
  menu->popup(globalPos);
}

ChatLobbyTab::ChatLobbyTab(const QString& icon, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(48);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChatLobbyTab::setBadge(int count) {
  // refresh() sets the badge each time, so an unchanged count skips the repaint.
  if (count == badge_) return;
  badge_ = count;
  update();
}

// Limits the width of the badge: 99 stays "99", 100 and above become "99+".
QString ChatLobbyTab::badgeText(int count) { return count >= 100 ? QStringLiteral("99+") : QString::number(count); }

void ChatLobbyTab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor brand(0x35, 0x9D, 0xD9);
  const QColor colour = isChecked() ? brand : AppColors::textMutedOf();
  const QFont f = chatFont(font(), 10, isChecked() ? QFont::Bold : QFont::Medium);
  const QFontMetricsF fm(f);
  const QString badge = badge_ > 0 ? badgeText(badge_) : QString();
  const QFont bf = chatFont(font(), 7.5, QFont::Bold);
  // The minimum of 18 equals the pill's height, so a short number gives a circle: 6 px of text
  // makes 16, raised to 18, while 20 px makes 30.
  const qreal badgeW = badge.isEmpty() ? 0 : std::max<qreal>(18, QFontMetricsF(bf).horizontalAdvance(badge) + 10);
  // Holds back 40 px for the icon, gaps and margins, plus the badge; a longer title is elided. A
  // 150 px tab with a 28 px badge leaves 82 px.
  const qreal textW = std::min<qreal>(fm.horizontalAdvance(text()), width() - 40 - badgeW);
  // Icon, title and badge are centred as one group. In a 200 px tab, a 60 px title and an 18 px
  // badge make 110, so the icon starts at 45, the title at 71 and the badge at 137.
  const qreal total = 20 + 6 + textW + (badgeW > 0 ? 6 + badgeW : 0);
  qreal x = (width() - total) / 2;
  // Leaves out the bottom 2 px, which belong to the underline, so the content sits centred above
  // it.
  const qreal cy = (height() - 2) / 2.0;
  paintAppIcon(p, QRectF(x, cy - 10, 20, 20), icon_, colour);
  x += 26;
  p.setFont(f);
  p.setPen(colour);
  p.drawText(QRectF(x, 0, textW, height() - 2), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text(), Qt::ElideRight, textW));
  x += textW + 6;
  if (badgeW > 0) {
    const QRectF pill(x, cy - 9, badgeW, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEF, 0x44, 0x44));
    p.drawRoundedRect(pill, 9, 9);
    p.setFont(bf);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, badge);
  }
  if (isChecked()) {
    p.setPen(Qt::NoPen);
    p.setBrush(brand);
    p.drawRect(QRectF(0, height() - 2, width(), 2));
  } else {
    p.setPen(QPen(AppColors::dividerOf(), 1));
    // Half a pixel up from the edge, so the 1 px line falls on the last pixel row and stays sharp.
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
  }
}

}  // namespace tesmo
