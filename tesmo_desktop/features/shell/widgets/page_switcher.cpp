/*
 * Swaps pages with a short cross-fade in which the new page also slides up a little. setPage()
 * makes the current page the previous one and starts the animation; apply() sets both pages for a
 * given moment, and finish() deletes the old page and puts the new one at rest. Without an old
 * page or with animations off, finish() runs directly.
 */
#include "tesmo_desktop/features/shell/widgets/page_switcher.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// Maps part of the timeline to 0 to 1: with 0.35 to 1.0, a t of 0.675 gives 0.5, and anything up
// to 0.35 gives 0.
double interval(double t, double begin, double end) { return std::clamp((t - begin) / (end - begin), 0.0, 1.0); }

void setOpacity(QWidget* w, double opacity) {
  if (!w) return;
  if (opacity >= 1.0) {
    // Removing the effect also deletes it, and a page at rest is painted without the offscreen
    // step.
    w->setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

}  // namespace

PageSwitcher::PageSwitcher(QWidget* parent) : QWidget(parent) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toDouble()); });
  connect(&animation_, &QVariantAnimation::finished, this, &PageSwitcher::finish);
}

// Takes over the page, which must not be the current one, as that would be deleted as the old
// page. A swap during a running fade drops the older page at once.
void PageSwitcher::setPage(QWidget* page, const QString& key) {
  animation_.stop();
  if (previous_) delete previous_.data();
  previous_ = current_;
  current_ = page;
  key_ = key;
  page->setParent(this);
  page->setGeometry(rect());
  page->show();
  page->raise();
  const int duration = SystemAppearance::instance().animationMs(kDurationMs);
  if (!previous_ || duration == 0) {
    finish();
    return;
  }
  previous_->setAttribute(Qt::WA_TransparentForMouseEvents);
  animation_.setDuration(duration);
  // Sets the starting look first, so the new page does not flash at full opacity.
  apply(0.0);
  animation_.start();
}

void PageSwitcher::apply(double t) {
  if (current_) {
    // At t = 0.675 the opacity is 0.875, and at a height of 800 the page sits 0.125 * 0.012 * 800
    // = 1.2, so 1 px, low.
    const double in = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(interval(t, 0.35, 1.0));
    setOpacity(current_, in);
    current_->move(0, qRound((1.0 - in) * 0.012 * height()));
  }
  if (previous_) {
    // Run backwards: the old page is gone after the first 45 %.
    const double out = QEasingCurve(QEasingCurve::InCubic).valueForProgress(interval(1.0 - t, 0.55, 1.0));
    setOpacity(previous_, out);
  }
}

void PageSwitcher::finish() {
  if (previous_) delete previous_.data();
  if (current_) {
    setOpacity(current_, 1.0);
    current_->setGeometry(rect());
  }
}

void PageSwitcher::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the size changes, which leaves the slide offset to apply().
  if (current_) current_->resize(size());
  if (previous_) previous_->resize(size());
}

QWidget* makePlaceholderPage(const QString& title, const QString& objectName, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(objectName);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  auto* label = kitLabel(title, 24, QFont::Bold, ColorRole::textPrimary, page);
  label->setObjectName(QStringLiteral("pageTitle"));
  column->addWidget(label, 0, Qt::AlignTop | Qt::AlignLeft);
  column->addStretch(1);
  return page;
}

QWidget* makePlaceholderPage(QString (AppLocalizations::*title)() const, const QString& objectName, QWidget* parent) {
  QWidget* page = makePlaceholderPage(QString(), objectName, parent);
  auto* label = page->findChild<QLabel*>(QStringLiteral("pageTitle"));
  // Capturing the bare label is fine because the follower belongs to it and goes with it.
  followLanguage(label, [label, title](const AppLocalizations& l10n) { label->setText((l10n.*title)()); });
  return page;
}

}  // namespace tesmo
