/*
 * Shows history rows in a scrolling list and turns mouse input into signals. The screen hands
 * prepared rows to HistoryRowModel, HistoryRowDelegate paints them from there, and HistoryListView
 * uses the delegate's same rectangles to tell what was clicked or hovered. One
 * VoicemailInlinePlayer floats over the row whose kind is player, and is placed again after each
 * model change, layout and scroll. The player holds no audio: it emits requests and shows what
 * setState tells it.
 */
#include "tesmo_desktop/features/call_logs/widgets/history_list.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/kit_text.h"

namespace tesmo {

// 65 seconds give "1:05" and 3725 give "1:02:05": one hour, then 125 seconds left, which are 2
// minutes and 5 seconds.
QString formatTrayCallElapsed(qint64 seconds) {
  if (seconds < 0) seconds = 0;
  const qint64 h = seconds / 3600;
  const qint64 m = (seconds % 3600) / 60;
  const qint64 s = seconds % 60;
  if (h == 0) return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

namespace {

// The text scale is read on each call, so rows follow a changed scale at their next repaint.
QFont scaledFont(double points, QFont::Weight weight) {
  QFont f;
  f.setPointSizeF(points * AppTheme::textScale());
  f.setWeight(weight);
  return f;
}

}  // namespace

// --- model ---------------------------------------------------------------------------------

QVariant HistoryRowModel::data(const QModelIndex& index, int role) const {
  // rowAt answers null for a row out of range, including the -1 of an invalid index.
  const HistoryRow* row = rowAt(index.row());
  if (!row) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return row->title;
    case Qt::ToolTipRole:
      return row->tooltip;
    default:
      return {};
  }
}

// Wraps the list as source 0 with references 0, 1, 2 and so on, then hands over to the general
// overload.
void HistoryRowModel::setRows(QList<HistoryRow> rows) {
  QList<HistoryRowRef> order;
  order.reserve(rows.size());
  for (int i = 0; i < rows.size(); ++i) order.append({0, i});
  setRows({std::move(rows)}, std::move(order));
}

// Takes over both lists. rowAt checks the row against order_ but not the reference against the
// sources, so each reference must name an existing source and an existing entry in it.
void HistoryRowModel::setRows(QList<QList<HistoryRow>> sources, QList<HistoryRowRef> order) {
  // Same number of rows: a data change keeps the view's scroll position and hover.
  if (order.size() == order_.size() && !order_.isEmpty()) {
    sources_ = std::move(sources);
    order_ = std::move(order);
    Q_EMIT dataChanged(index(0), index(int(order_.size()) - 1));
    // The player's slot may have moved to another row although the count is equal; the list view
    // listens to this signal to place the player again.
    Q_EMIT layoutChanged();
    return;
  }
  // A changed count needs a full reset, and both members must change between begin and end so that
  // views do not read a mix of old and new.
  beginResetModel();
  sources_ = std::move(sources);
  order_ = std::move(order);
  endResetModel();
}

QList<HistoryRow> HistoryRowModel::rows() const {
  QList<HistoryRow> out;
  out.reserve(order_.size());
  for (int i = 0; i < order_.size(); ++i) out.append(*rowAt(i));
  return out;
}

// --- delegate ------------------------------------------------------------------------------

QRect HistoryRowDelegate::avatarRect(const QRect& rect) {
  // The avatar is 36 wide and centred in the fixed row height: 12 from the left edge and (60 - 36)
  // / 2 = 12 from the top.
  return QRect(rect.left() + kSideInset + 4, rect.top() + (kRowHeight - 36) / 2, 36, 36);
}

QRect HistoryRowDelegate::callButtonRect(const QRect& rect) {
  // QRect::right() is the last pixel inside, so a row 300 wide at 0 has right 299 and the button
  // starts at 299 - 8 - 4 - 32 = 255. Painting, clicks and tooltips share this rectangle.
  return QRect(rect.right() - kSideInset - 4 - 32, rect.top() + (kRowHeight - 32) / 2, 32, 32);
}

QRect HistoryRowDelegate::textRect(const QRect& rect) {
  // Takes what lies between avatar and button, 12 away from each. In a row 300 wide the avatar
  // ends at 47 and the button starts at 255, so the text starts at 59 and is 184 wide.
  const QRect a = avatarRect(rect);
  const QRect c = callButtonRect(rect);
  return QRect(a.right() + 12, rect.top() + 8, c.left() - 12 - (a.right() + 12), kRowHeight - 16);
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const HistoryRowModel*>(index.model());
  const HistoryRow* row = model ? model->rowAt(index.row()) : nullptr;
  Q_UNUSED(row);
  // Every row is one height, so the view lays out long lists without measuring each row.
  return QSize(option.rect.width(), kRowHeight);
}

void HistoryRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const HistoryRowModel*>(index.model());
  const HistoryRow* row = model ? model->rowAt(index.row()) : nullptr;
  if (!row) return;
  // The painter is shared with the other rows, so each way out after this save needs its restore.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect full = option.rect;
  if (row->kind == HistoryRow::Kind::spinner) {
    const QRectF ring(full.center().x() - 10, full.center().y() - 10, 20, 20);
    p->setPen(QPen(AppColors::brand(), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree from three o'clock, counterclockwise. This one
    // starts at the top and runs 270 degrees clockwise, leaving a quarter open.
    p->drawArc(ring, 90 * 16, -270 * 16);
    p->restore();
    return;
  }
  // Avatar, button and text are placed in a rectangle of the fixed height, while the background
  // card follows the full item rectangle.
  const QRect rect(full.left(), full.top(), full.width(), kRowHeight);
  const QRectF card = QRectF(full).adjusted(kSideInset / 2.0, 2, -kSideInset / 2.0, -2);
  if (row->kind == HistoryRow::Kind::player) {
    // The open voicemail's slot: its loading label; the player widget covers it once playing.
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    p->fillPath(path, AppColors::withOpacity(AppColors::brand(), 0.08));
    if (!row->loadingText.isEmpty()) {
      p->setFont(scaledFont(12, QFont::Normal));
      p->setPen(AppColors::textMutedOf());
      p->drawText(textRect(rect), Qt::AlignLeft | Qt::AlignVCenter, row->loadingText);
    }
    p->restore();
    return;
  }
  // The open voicemail keeps its tint under the pointer, because hover is considered only for rows
  // that are not active.
  if (row->active) {
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    p->fillPath(path, AppColors::withOpacity(AppColors::brand(), 0.08));
  } else if (option.state & QStyle::State_MouseOver) {
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    p->fillPath(path, AppColors::withOpacity(AppColors::textPrimaryOf(), 0.05));
  }

  // Avatar: initials on the raised surface.
  const QRect avatar = avatarRect(rect);
  p->setPen(Qt::NoPen);
  p->setBrush(AppColors::surfaceLightOf());
  p->drawEllipse(avatar);
  p->setFont(scaledFont(12, QFont::DemiBold));
  paintInitialsOrPerson(*p, avatar, contactInitials(row->avatarName), AppColors::textMutedOf());

  // Call button.
  const QRect call = callButtonRect(rect);
  p->setPen(Qt::NoPen);
  p->setBrush(AppColors::withOpacity(AppColors::brand(), 0.14));
  p->drawEllipse(call);
  paintAppIcon(*p, QRectF(call).adjusted(8, 8, -8, -8), QStringLiteral("call"), AppColors::brand());

  const QRect text = textRect(rect);
  const QColor primary = row->missed ? AppColors::missedRedOf() : AppColors::textPrimaryOf();
  const QColor muted = row->missed ? AppColors::missedRedOf() : AppColors::textMutedOf();

  // First line: unread dot, title, and for call logs the time at the right.
  int x = text.left();
  const QRect line1(text.left(), text.top(), text.width(), 22);
  if (row->unread) {
    p->setPen(Qt::NoPen);
    p->setBrush(AppColors::brand());
    p->drawEllipse(QRectF(x, line1.center().y() - 3.5, 7, 7));
    // The title moves right by the dot's 7 pixels and a gap of 6.
    x += 13;
  }
  int timeWidth = 0;
  if (!row->timeText.isEmpty()) {
    const QFont timeFont = scaledFont(11.5, QFont::Normal);
    p->setFont(timeFont);
    // The reserved width includes a gap of 8, so a long title is elided before it reaches the
    // time.
    timeWidth = QFontMetrics(timeFont).horizontalAdvance(row->timeText) + 8;
    p->setPen(AppColors::textMutedOf());
    p->drawText(line1, Qt::AlignRight | Qt::AlignVCenter, row->timeText);
  }
  const QFont titleFont = scaledFont(13.5, row->unread ? QFont::Bold : QFont::DemiBold);
  p->setFont(titleFont);
  p->setPen(primary);
  const QRect titleBox(x, line1.top(), line1.right() - x - timeWidth, line1.height());
  p->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(titleFont).elidedText(row->title, Qt::ElideRight, titleBox.width()));

  // Second line: icon and the status or time line.
  const QRect line2(text.left(), line1.bottom() + 2, text.width(), 20);
  int x2 = line2.left();
  // The icon needs a text beside it: with an empty line2 neither is drawn. The text then starts 19
  // further right, 14 for the icon and 5 for the gap.
  if (!row->glyphIcon.isEmpty() && !row->line2.isEmpty()) {
    paintAppIcon(*p, QRectF(x2, line2.center().y() - 7, 14, 14), row->glyphIcon, muted);
    x2 += 19;
  }
  if (!row->line2.isEmpty()) {
    QFont f = scaledFont(11.5, QFont::Normal);
    p->setFont(f);
    p->setPen(muted);
    const QRect box(x2, line2.top(), line2.right() - x2, line2.height());
    p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(row->line2, Qt::ElideRight, box.width()));
  }

  p->restore();
}

// --- inline player -------------------------------------------------------------------------

VoicemailInlinePlayer::VoicemailInlinePlayer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("voicemailInlinePlayer"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(10);
  play_ = new QToolButton(this);
  play_->setObjectName(QStringLiteral("voicemailPlayButton"));
  play_->setFixedSize(40, 40);
  play_->setIconSize(QSize(22, 22));
  play_->setAutoRaise(true);
  play_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 20px; }").arg(AppColors::brand().name()));
  connect(play_, &QToolButton::clicked, this, &VoicemailInlinePlayer::playPause);
  row->addWidget(play_);

  auto* middle = new QVBoxLayout;
  middle->setSpacing(0);
  seek_ = new QSlider(Qt::Horizontal, this);
  seek_->setObjectName(QStringLiteral("voicemailSeekBar"));
  // The bar counts thousandths of the recording, so its range stays the same for every duration.
  seek_->setRange(0, 1000);
  // While the handle is held, setState leaves the bar alone; otherwise each progress update would
  // pull it from under the pointer.
  connect(seek_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
  connect(seek_, &QSlider::sliderReleased, this, [this] { dragging_ = false; });
  connect(seek_, &QSlider::valueChanged, this, [this](int value) {
    // Turns the bar's value back into time: 250 in a recording of 60000 ms asks for 15000 ms.
    // Without a known duration nothing is asked.
    if (!seek_->signalsBlocked() && durationMs_ >= 1) Q_EMIT seekTo(std::llround(value / 1000.0 * double(durationMs_)));
  });
  middle->addWidget(seek_);
  auto* times = new QHBoxLayout;
  position_ = kitLabel(QString(), 10.5, QFont::Normal, ColorRole::textMuted, this);
  duration_ = kitLabel(QString(), 10.5, QFont::Normal, ColorRole::textMuted, this);
  times->addWidget(position_);
  times->addStretch(1);
  times->addWidget(duration_);
  middle->addLayout(times);
  row->addLayout(middle, 1);

  mute_ = new QToolButton(this);
  mute_->setObjectName(QStringLiteral("voicemailMuteButton"));
  mute_->setAutoRaise(true);
  mute_->setIconSize(QSize(20, 20));
  connect(mute_, &QToolButton::clicked, this, &VoicemailInlinePlayer::toggleMute);
  row->addWidget(mute_);
  // Gives the new player its icons, "0:00" in both labels and a disabled seek bar until a duration
  // is known.
  setState(0, 0, false, false);
}

void VoicemailInlinePlayer::setState(qint64 positionMs, qint64 durationMs, bool playing, bool muted) {
  // Kept for the seek bar's handler, which needs the duration to turn a value into milliseconds.
  durationMs_ = durationMs;
  play_->setIcon(appIcon(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"), QColor(Qt::white)));
  play_->setProperty("playing", playing);
  mute_->setIcon(appIcon(muted ? QStringLiteral("volume_off") : QStringLiteral("volume_up"), ColorRole::textMuted));
  mute_->setProperty("muted", muted);
  seek_->setEnabled(durationMs >= 1);
  if (!dragging_) {
    // Without the blocker, setValue would emit valueChanged and each progress update would come
    // back as a seek request.
    const QSignalBlocker block(seek_);
    // Clamped because a reported position can lie beyond the duration: 15000 of 60000 ms gives
    // 0.25 and the value 250, while 61000 stays at 1000.
    const double fraction = durationMs >= 1 ? std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0) : 0.0;
    seek_->setValue(int(std::lround(fraction * 1000)));
  }
  position_->setText(formatTrayCallElapsed(positionMs / 1000));
  duration_->setText(formatTrayCallElapsed(durationMs / 1000));
}

QString VoicemailInlinePlayer::positionText() const { return position_->text(); }
QString VoicemailInlinePlayer::durationText() const { return duration_->text(); }

void VoicemailInlinePlayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.fillPath(path, AppColors::surfaceLightOf());
}

// --- list view -----------------------------------------------------------------------------

HistoryListView::HistoryListView(QWidget* parent) : QListView(parent) {
  setObjectName(QStringLiteral("historyList"));
  model_ = new HistoryRowModel(this);
  setModel(model_);
  setItemDelegate(new HistoryRowDelegate(this));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setMouseTracking(true);
  setUniformItemSizes(true);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // A child of the viewport, so it is clipped to the list area and shares the coordinates of
  // visualRect.
  player_ = new VoicemailInlinePlayer(viewport());
  player_->hide();
  // The model announces a changed row count with a reset and an equal one with layoutChanged, so
  // the player has to follow both.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { positionPlayer(); });
  connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { positionPlayer(); });
  // Rows coming or going can move the end without any scrolling, so a new range is checked too.
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkNearEnd(); });
}

// A player row that still has a loading text does not count: the delegate paints that text and the
// widget stays hidden.
int HistoryListView::playerRow() const {
  for (int i = 0; i < model_->rowCount(); ++i) {
    const HistoryRow* row = model_->rowAt(i);
    if (row->kind == HistoryRow::Kind::player && row->loadingText.isEmpty()) return i;
  }
  return -1;
}

void HistoryListView::positionPlayer() {
  // The members can still be null if the base class lays out or scrolls while the constructor
  // runs.
  if (!player_ || !model_) return;
  const int row = playerRow();
  if (row < 0) {
    player_->hide();
    return;
  }
  const QRect r = visualRect(model_->index(row));
  // Leaves the avatar column free: in a row 300 wide and 60 high the player starts at 56 and is
  // 232 wide and 54 high.
  player_->setGeometry(r.adjusted(HistoryRowDelegate::kSideInset + 48, 3, -HistoryRowDelegate::kSideInset - 4, -3));
  player_->show();
  player_->raise();
}

void HistoryListView::updateGeometries() {
  // The base class goes first, since the player's place is read from the layout it updates.
  QListView::updateGeometries();
  positionPlayer();
}

void HistoryListView::scrollContentsBy(int dx, int dy) {
  // The slot's rectangle is right only after the base class has applied the scroll.
  QListView::scrollContentsBy(dx, dy);
  positionPlayer();
  checkNearEnd();
}

void HistoryListView::checkNearEnd() {
  if (!model_) return;
  const QScrollBar* bar = verticalScrollBar();
  if (model_->rowCount() == 0) return;
  // Scrolling is per pixel, so with a maximum of 1000 the signal starts at 800; a list with a
  // maximum of 200 or less is always near its end. Repeats are not held back, so the receiver must
  // cope with several signals for one page.
  if (bar->value() >= bar->maximum() - kPagingDistance) Q_EMIT nearEnd();
}

void HistoryListView::tapRow(int row) {
  // The row has to exist, but its kind is not tested as it is for a mouse click.
  if (model_->rowAt(row)) Q_EMIT rowTapped(row);
}

void HistoryListView::tapCall(int row) {
  if (model_->rowAt(row)) Q_EMIT callTapped(row);
}

void HistoryListView::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  // A release below the last row gives an invalid index with row -1, for which rowAt returns null.
  const HistoryRow* row = model_->rowAt(index.row());
  if (!row || row->kind == HistoryRow::Kind::spinner || row->kind == HistoryRow::Kind::player) return;
  const QRect r = visualRect(index);
  const QPoint at = event->position().toPoint();
  // The button is tested first, so a click on it does not also open the voicemail. Elsewhere a
  // voicemail row reports a tap and a call log row does nothing.
  if (HistoryRowDelegate::callButtonRect(r).contains(at)) {
    Q_EMIT callTapped(index.row());
  } else if (row->kind == HistoryRow::Kind::voicemail) {
    Q_EMIT rowTapped(index.row());
  }
}

bool HistoryListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const HistoryRow* row = model_->rowAt(index.row());
    if (row) {
      const QRect r = visualRect(index);
      QString tip = row->tooltip;
      // The button's text replaces the timestamp even when empty, which makes QToolTip show
      // nothing there; the avatar falls back to the timestamp if it has no text.
      if (HistoryRowDelegate::callButtonRect(r).contains(help->pos())) tip = row->callTooltip;
      else if (HistoryRowDelegate::avatarRect(r).contains(help->pos()) && !row->avatarTooltip.isEmpty()) tip = row->avatarTooltip;
      QToolTip::showText(help->globalPos(), tip, viewport());
      // Handled here, so the base class does not show its own tooltip from the model.
      return true;
    }
  }
  return QListView::viewportEvent(event);
}

// --- busy ring -----------------------------------------------------------------------------

HistoryBusyRing::HistoryBusyRing(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  setObjectName(QStringLiteral("busyRing"));
}

void HistoryBusyRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(AppColors::brand(), 3, Qt::SolidLine, Qt::RoundCap));
  // The negative start angle turns the open ring clockwise as angle_ grows; the inset of 3 keeps
  // the thick pen inside the widget.
  p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -angle_ * 16, 270 * 16);
}

void HistoryBusyRing::timerEvent(QTimerEvent*) {
  // 12 degrees a step makes 30 steps a turn, about one second at 33 ms each.
  angle_ = (angle_ + 12) % 360;
  update();
}

void HistoryBusyRing::showEvent(QShowEvent*) {
  // Runs while the ring is shown. The test keeps a second show from starting another timer and
  // losing the first one's id.
  if (!timer_) timer_ = startTimer(33);
}

void HistoryBusyRing::hideEvent(QHideEvent*) {
  if (timer_) killTimer(timer_);
  // Zero stands for no timer, so the next show can start one again.
  timer_ = 0;
}

}  // namespace tesmo
