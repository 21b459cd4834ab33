#include "tesmo_desktop/features/shell/widgets/section_tabs.h"

#include <QHBoxLayout>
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
  // A segment is never narrower than its icon, label and badge.
  setMinimumWidth(sizeHint().width());
}

void SectionTabSegment::setSelected(bool selected) {
  selected_ = selected;
  updateGeometry();
  update();
}

QString SectionTabSegment::badgeText() const { return tesmo::badgeText(tab_.badge); }

QSize SectionTabSegment::sizeHint() const {
  const QFontMetricsF label(segmentFont(font(), 13, QFont::DemiBold));
  int w = 16 + 18 + 8 + int(std::ceil(label.horizontalAdvance(tab_.label))) + 2 + 16;
  if (!badgeText().isEmpty()) w += 8 + QFontMetrics(segmentFont(font(), 10, QFont::DemiBold)).horizontalAdvance(badgeText()) + 12;
  return {w, 40};
}

void SectionTabSegment::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = selected_ ? AppColors::brand() : AppColors::textMutedOf();
  paintNavIcon(p, tab_.icon, QRectF(16, 11, 18, 18), colour, selected_);
  p.setFont(segmentFont(font(), 13, selected_ ? QFont::DemiBold : QFont::Medium));
  p.setPen(colour);
  const int labelWidth = p.fontMetrics().horizontalAdvance(tab_.label);
  p.drawText(QRect(42, 0, width() - 42 - 16, height()), Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(tab_.label, Qt::ElideRight, width() - 42 - 16));
  const QString badge = badgeText();
  if (!badge.isEmpty()) {
    p.setFont(segmentFont(font(), 10, QFont::DemiBold));
    const int w = p.fontMetrics().horizontalAdvance(badge) + 12;
    const QRectF pill(42 + labelWidth + 8, 12, w, 16);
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
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped(tab_.index);
}

SectionTabs::SectionTabs(QList<SectionTab> tabs, int currentIndex, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sectionTabs"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new GlassPanel(GlassStyles::sectionTabs(), this);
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
    any = any || tab.index == currentIndex;
    rowLayout->addWidget(segment);
    segments_ << segment;
    selection_->bind(tab.index, segment);
    connect(segment, &SectionTabSegment::tapped, this, &SectionTabs::selectPage);
  }
  selection_->setMinimumSize(row->sizeHint());
  selection_->setSelected(any ? std::optional<QVariant>(currentIndex) : std::nullopt);
  panel->setChild(selection_);
}

}  // namespace tesmo
