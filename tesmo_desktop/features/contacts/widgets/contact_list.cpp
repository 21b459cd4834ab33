/*
 * Keeps the contact entries apart from the order they are shown in, paints them row by row and
 * asks for more entries near the end of the list. Model, delegate and view all resolve a position
 * through rowAt(), whose null answer marks the spinner row. Row changes are made between matching
 * begin and end calls, so the view stays in step with rowCount(). Painting and taps take the call
 * button's rectangle from the same function. Scrolls and geometry updates both end in checkEnd(),
 * which emits reachedEnd.
 */
#include "tesmo_desktop/features/contacts/widgets/contact_list.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"

namespace tesmo {
namespace {

constexpr int kSpinnerRowHeight = 44;
constexpr int kEndSpace = 80;  // empty space after the last row

QFont scaledFont(double points, QFont::Weight weight) {
  QFont f;
  f.setPointSizeF(points * AppTheme::textScale());
  f.setWeight(weight);
  return f;
}

}  // namespace

// --- model ---------------------------------------------------------------------------------

int ContactListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // The spinner takes one extra row after the contacts: with 50 entries in order_ its row is 50
  // and the count is 51.
  return int(order_.size()) + (loadingMore_ ? 1 : 0);
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const {
  const ContactRow* row = rowAt(index.row());
  if (!row) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row->name;
  return {};
}

void ContactListModel::setRows(QList<ContactRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  order_.clear();
  order_.reserve(rows_.size());
  for (int i = 0; i < rows_.size(); ++i) order_.append(i);
  endResetModel();
}

void ContactListModel::appendRows(QList<ContactRow> rows) {
  if (rows.isEmpty()) return;
  // The new rows go in before the spinner row, if one is shown: with 50 contacts and the spinner
  // at 50, 20 new rows become 50 to 69 and the spinner moves to 70. View positions come from
  // order_ and source indexes from rows_, because the sizes differ while a subset is shown.
  const int first = int(order_.size());
  beginInsertRows({}, first, first + int(rows.size()) - 1);
  for (ContactRow& r : rows) {
    order_.append(int(rows_.size()));
    rows_.append(std::move(r));
  }
  endInsertRows();
}

void ContactListModel::updateRows(QList<ContactRow> rows) {
  // The order survives when the row count is unchanged and the order is as long as the list.
  // Otherwise setRows() shows every row again, so an order of 3 out of 50 is dropped here and has
  // to be set anew.
  if (rows.size() != rows_.size() || order_.size() != rows_.size()) return setRows(std::move(rows));
  rows_ = std::move(rows);
  if (!order_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(order_.size()) - 1));
}

void ContactListModel::setOrder(QList<int> order) {
  beginResetModel();
  order_ = std::move(order);
  endResetModel();
}

void ContactListModel::setLoadingMore(bool loading) {
  // A repeated value must stop here, as a second insert would announce a row that rowCount() does
  // not count.
  if (loading == loadingMore_) return;
  const int at = int(order_.size());
  if (loading) {
    beginInsertRows({}, at, at);
    loadingMore_ = true;
    endInsertRows();
  } else {
    beginRemoveRows({}, at, at);
    loadingMore_ = false;
    endRemoveRows();
  }
}

// Maps a view position through order_ to its entry. The pointer leads into rows_, so don't keep it
// past the next change of the rows.
const ContactRow* ContactListModel::rowAt(int row) const {
  if (row < 0 || row >= order_.size()) return nullptr;
  const int source = order_[row];
  return source >= 0 && source < rows_.size() ? &rows_[source] : nullptr;
}

// --- delegate ------------------------------------------------------------------------------

QRect ContactRowDelegate::avatarRect(const QRect& row) {
  return QRect(row.left() + 24, row.top() + (kRowHeight - 36) / 2, 36, 36);
}

QRect ContactRowDelegate::callButtonRect(const QRect& row) {
  return QRect(row.right() - 24 - 36, row.top() + (kRowHeight - 36) / 2, 36, 36);
}

// The last row, contact or spinner, also carries the end space: 64 + 80 = 144 for a contact, 44 +
// 80 = 124 for the spinner.
QSize ContactRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const ContactListModel*>(index.model());
  const bool last = model && index.row() == model->rowCount() - 1;
  const int height = model && !model->rowAt(index.row()) ? kSpinnerRowHeight : kRowHeight;
  return QSize(option.rect.width(), height + (last ? kEndSpace : 0));
}

void ContactRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const ContactListModel*>(index.model());
  if (!model) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const ContactRow* row = model->rowAt(index.row());
  if (!row) {
    // The next page is on its way.
    const QRect r(option.rect.left(), option.rect.top(), option.rect.width(), kSpinnerRowHeight);
    p->setPen(QPen(AppColors::brand(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree: this starts at the top and runs 270 degrees
    // clockwise, leaving the upper left quarter open.
    p->drawArc(QRectF(r.center().x() - 8, r.center().y() - 8, 16, 16), 90 * 16, -270 * 16);
    p->restore();
    return;
  }
  // The last row's option.rect includes the end space, so drawing is held to kRowHeight; otherwise
  // the hover tint would fill the empty 80 below.
  const QRect rect(option.rect.left(), option.rect.top(), option.rect.width(), kRowHeight);
  if (option.state & QStyle::State_MouseOver) p->fillRect(rect, AppColors::withOpacity(AppColors::textPrimaryOf(), 0.04));

  // Avatar: the letter in the brand colour on a tint of it, and the presence dot.
  const QRect avatar = avatarRect(rect);
  p->setPen(Qt::NoPen);
  p->setBrush(AppColors::withOpacity(AppColors::brand(), 0.12));
  p->drawEllipse(avatar);
  p->setPen(AppColors::brand());
  p->setFont(scaledFont(13, QFont::Bold));
  p->drawText(avatar, Qt::AlignCenter, row->letter);
  if (row->presenceColor.isValid()) {
    const QRectF dot(avatar.right() - 9, avatar.bottom() - 9, 10, 10);
    p->setPen(QPen(AppColors::surfaceOf(), 2));
    p->setBrush(row->presenceColor);
    p->drawEllipse(dot);
  }

  // Call button.
  const QRect call = callButtonRect(rect);
  paintAppIcon(*p, QRectF(call).adjusted(8, 8, -8, -8), QStringLiteral("phone"), AppColors::brand());

  // Name and second line.
  const int left = avatar.right() + 14;
  const int width = call.left() - 12 - left;
  const QFont nameFont = scaledFont(11.5, QFont::DemiBold);
  p->setFont(nameFont);
  p->setPen(AppColors::textPrimaryOf());
  const QRect nameBox(left, rect.top() + 12, width, 20);
  p->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(nameFont).elidedText(row->name, Qt::ElideRight, width));
  const QFont smallFont = scaledFont(9.5, QFont::Normal);
  p->setFont(smallFont);
  const QFontMetrics fm(smallFont);
  const QRect line2(left, nameBox.bottom() + 3, width, 18);
  int x = line2.left();
  if (!row->detail.isEmpty()) {
    const QString detail = fm.elidedText(row->detail, Qt::ElideRight, line2.right() - x);
    p->setPen(AppColors::textMutedOf());
    p->drawText(QRect(x, line2.top(), line2.right() - x, line2.height()), Qt::AlignLeft | Qt::AlignVCenter, detail);
    // x moves on by the width of the elided text, so the note follows what was really drawn. A
    // detail that uses up the line leaves no room, and the note is skipped below.
    x += fm.horizontalAdvance(detail);
    if (!row->note.isEmpty()) {
      p->setPen(Qt::NoPen);
      p->setBrush(AppColors::textMutedOf());
      p->drawEllipse(QPointF(x + 7, line2.center().y() + 1), 1.6, 1.6);
      x += 14;
    }
  }
  if (!row->note.isEmpty() && x < line2.right()) {
    p->setPen(row->noteColor.isValid() ? row->noteColor : AppColors::textMutedOf());
    p->drawText(QRect(x, line2.top(), line2.right() - x, line2.height()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(row->note, Qt::ElideRight, line2.right() - x));
  }

  // Divider, inset 24 on both sides (not under the last row).
  if (index.row() < model->rowCount() - 1) p->fillRect(QRect(rect.left() + 24, rect.bottom(), rect.width() - 48, 1), AppColors::dividerOf());
  p->restore();
}

// --- view ----------------------------------------------------------------------------------

ContactListView::ContactListView(QWidget* parent) : QListView(parent), model_(new ContactListModel(this)) {
  setModel(model_);
  setItemDelegate(new ContactRowDelegate(this));
  setFrameShape(QFrame::NoFrame);
  // Contacts, the spinner and the last row differ in height, so the view must ask for each size.
  setUniformItemSizes(false);
  setMouseTracking(true);
  // Per-pixel scrolling makes the scroll bar count in pixels, which nearEnd() needs for its
  // distance of 200.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void ContactListView::tapRow(int row) {
  if (model_->rowAt(row)) Q_EMIT rowTapped(row);
}

void ContactListView::tapCall(int row) {
  if (model_->rowAt(row)) Q_EMIT callTapped(row);
}

void ContactListView::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid() || !model_->rowAt(index.row())) return;
  const QRect r = visualRect(index);
  const QRect row(r.left(), r.top(), r.width(), ContactRowDelegate::kRowHeight);
  if (ContactRowDelegate::callButtonRect(row).contains(event->position().toPoint())) {
    Q_EMIT callTapped(index.row());
  } else {
    Q_EMIT rowTapped(index.row());
  }
}

bool ContactListView::nearEnd() const {
  const QScrollBar* bar = verticalScrollBar();
  // A list that fits its view has maximum 0 and value 0, so it counts as near its end and can ask
  // for more until the view is filled.
  return bar->maximum() - bar->value() <= kPagingDistance;
}

void ContactListView::checkEnd(bool byScroll) {
  // The signal goes out on every pass that finds the end in reach, with no memory of earlier ones,
  // so a receiver must cope with repeats while a page loads. An empty or hidden list asks for
  // nothing.
  if (isVisible() && model_->contactCount() > 0 && nearEnd()) Q_EMIT reachedEnd(byScroll);
}

void ContactListView::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  checkEnd(dy != 0);
}

void ContactListView::updateGeometries() {
  QListView::updateGeometries();
  checkEnd(false);
}

}  // namespace tesmo
