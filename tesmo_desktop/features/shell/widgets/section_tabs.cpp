/*
 * Lays out a strip of tabs that shrink in steps and reports which page a click or key press asks
 * for. A segment emits tapped with its tab's index and the strip passes it on as selectPage; the
 * strip sets its selection only in the constructor, so a tap alone does not move the highlight.
 * The row is measured once, after the segments are added, and resizeEvent then keeps its width
 * between those two measures.
 */
#include "tesmo_desktop/features/shell/widgets/section_tabs.h"

#include <QHBoxLayout>
#include <QLayout>
#include <algorithm>
#include <cmath>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/glass_panel.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/sliding_selection.h"

namespace tesmo {
namespace {

// The half-unit inset keeps the 1-wide outline wholly inside the widget.
class TabIndicator : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor brand = AppColors::brand();
    p.setBrush(AppColors::withOpacity(brand, AppColors::isDark() ? 0.26 : 0.14));
    p.setPen(QPen(AppColors::withOpacity(brand, 0.45), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
  }
};

QFont segmentFont(const QFont& base, double points, QFont::Weight weight) {
  QFont f = base;
  // Converts a size in pixels at 96 dpi to points: 13 becomes 9.75.
  f.setPointSizeF(points * 0.75);
  f.setWeight(weight);
  return f;
}

}  // namespace

SectionTabSegment::SectionTabSegment(SectionTab tab, QWidget* parent) : QWidget(parent), tab_(std::move(tab)) {
  setCursor(Qt::PointingHandCursor);
  makeKeyboardFocusable(this);
  setAccessibleName(tab_.label);
  setFixedHeight(40);
  // In a row narrower than the tabs (a narrow window, a language's longer labels) the icon goes
  // first, then the label is cut with "…" (and is the tooltip); the badge always shows.
  const QFontMetrics label(segmentFont(font(), 13, QFont::DemiBold));
  // A label shorter than "Abc…" keeps its full width as the minimum, so it is never cut.
  const int labelLeast = std::min(label.horizontalAdvance(tab_.label), label.horizontalAdvance(QStringLiteral("Abc…")));
  // With a label 80 wide and "Abc…" 30 wide, the hint without a badge is 140 and the minimum is
  // 140 - 26 - 80 + 30 = 64. A badge is part of the hint, so its room stays in the minimum.
  setMinimumWidth(sizeHint().width() - kIconRoom - label.horizontalAdvance(tab_.label) + labelLeast);
}

bool SectionTabSegment::showsIcon() const { return width() >= sizeHint().width(); }

void SectionTabSegment::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Losing the icon alone needs no tooltip: with a hint of 140 the label is still whole down to
  // 114, and the tooltip appears below that.
  setToolTip(width() >= sizeHint().width() - kIconRoom ? QString() : tab_.label);
}

void SectionTabSegment::setSelected(bool selected) {
  selected_ = selected;
  updateGeometry();
  update();
}

QString SectionTabSegment::badgeText() const { return tesmo::badgeText(tab_.badge); }

// Measures the label in DemiBold whether or not the tab is selected, so selecting a tab does not
// change its width.
QSize SectionTabSegment::sizeHint() const {
  const QFontMetricsF label(segmentFont(font(), 13, QFont::DemiBold));
  // Left padding, icon, gap, label rounded up, 2 spare, right padding.
  int w = 16 + 18 + 8 + int(std::ceil(label.horizontalAdvance(tab_.label))) + 2 + 16;
  if (!badgeText().isEmpty()) w += 8 + QFontMetrics(segmentFont(font(), 10, QFont::DemiBold)).horizontalAdvance(badgeText()) + 12;
  return {w, 40};
}

void SectionTabSegment::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = selected_ ? AppColors::brand() : AppColors::textMutedOf();
  const bool icon = showsIcon();
  if (icon) paintNavIcon(p, tab_.icon, QRectF(16, 11, 18, 18), colour, selected_);
  // The label starts at 16 + 18 + 8 = 42, or at 16 when the icon is left out.
  const int labelX = icon ? 42 : 42 - kIconRoom;
  p.setFont(segmentFont(font(), 13, selected_ ? QFont::DemiBold : QFont::Medium));
  p.setPen(colour);
  const QString badge = badgeText();
  // The same sum as in sizeHint. The two must stay equal, or the label is cut although the segment
  // has its full width.
  const int badgeRoom =
      badge.isEmpty() ? 0 : 8 + QFontMetrics(segmentFont(font(), 10, QFont::DemiBold)).horizontalAdvance(badge) + 12;
  const QString shownLabel = p.fontMetrics().elidedText(tab_.label, Qt::ElideRight, width() - labelX - 16 - badgeRoom);
  const int labelWidth = p.fontMetrics().horizontalAdvance(shownLabel);
  p.drawText(QRect(labelX, 0, width() - labelX - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, shownLabel);
  if (!badge.isEmpty()) {
    p.setFont(segmentFont(font(), 10, QFont::DemiBold));
    const int w = p.fontMetrics().horizontalAdvance(badge) + 12;
    // Placed after the label as drawn, so the badge moves left with a cut label.
    const QRectF pill(labelX + labelWidth + 8, 12, w, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::missedRedOf());
    p.drawRoundedRect(pill, 8, 8);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, badge);
  }
  if (hasKeyboardFocus(this)) paintFocusRing(p, rect(), 9);
}

void SectionTabSegment::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Auto-repeat is left out so that holding the key down asks for the page once.
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
    Q_EMIT tapped(tab_.index);
    return;
  }
  QWidget::keyPressEvent(event);
}

void SectionTabSegment::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void SectionTabSegment::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void SectionTabSegment::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the segment cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped(tab_.index);
}

SectionTabs::SectionTabs(QList<SectionTab> tabs, int currentIndex, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sectionTabs"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new GlassPanel(GlassStyles::sectionTabs(), this);
  panel_ = panel;
  // The tabs take the width they are given (see resizeEvent), never more than the page has.
  setMinimumWidth(1);
  outer->addWidget(panel, 0, Qt::AlignLeft);
  outer->addStretch(1);

  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(5, 5, 5, 5);
  rowLayout->setSpacing(0);
  selection_ = new KeyedSlidingSelection(row, new TabIndicator);
  bool any = false;
  for (const auto& tab : tabs) {
    auto* segment = new SectionTabSegment(tab, row);
    segment->setSelected(tab.index == currentIndex);
    // Stays false when currentIndex matches no tab; the indicator is then given no selection.
    any = any || tab.index == currentIndex;
    rowLayout->addWidget(segment);
    segments_ << segment;
    selection_->bind(tab.index, segment);
    connect(segment, &SectionTabSegment::tapped, this, &SectionTabs::selectPage);
  }
  // The row must already hold its segments here, as its hints are the sums of theirs.
  selection_->setMinimumSize(row->minimumSizeHint());
  rowHint_ = row->sizeHint().width();
  rowMin_ = row->minimumSizeHint().width();
  selection_->setFixedWidth(rowHint_);
  selection_->setSelected(any ? std::optional<QVariant>(currentIndex) : std::nullopt);
  panel->setChild(selection_);
}

void SectionTabs::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The panel keeps its child's size: the tabs whole when they fit, else as wide as the page.
  const QMargins m = panel_->layout() ? panel_->layout()->contentsMargins() : QMargins();
  const int room = width() - m.left() - m.right();
  // With limits of 250 and 400, room for 300 gives 300, 500 gives 400 and 200 gives 250.
  // std::clamp needs rowMin_ to be no larger than rowHint_, which holds because a segment's
  // minimum is below its hint.
  const int wanted = std::clamp(room, rowMin_, rowHint_);
  // Skipped when the width is already in force, to spare needless layout work.
  if (selection_->width() != wanted || selection_->minimumWidth() != wanted) selection_->setFixedWidth(wanted);
}

}  // namespace tesmo
