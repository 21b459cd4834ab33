/*
 * Paints a centred row of dots whose current one is stretched and coloured. A change of step
 * records the index left and the index reached and restarts one animation from 0 to 1. Painting
 * derives the widths from that progress and the colours from the widths, so shape and colour move
 * together.
 */
#include "tesmo_desktop/features/tutorial/widgets/tutorial_progress_dots.h"

#include <QPainter>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"

namespace tesmo {
namespace {

constexpr double kDot = 6;
constexpr double kCurrentDot = 18;
constexpr double kGap = 6;

QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

TutorialProgressDots::TutorialProgressDots(int count, int current, QWidget* parent)
    : QWidget(parent), count_(count), current_(current), previous_(current) {
  setObjectName(QStringLiteral("tutorialProgressDots"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  animation_.setDuration(kAnimationMs);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    progress_ = v.toDouble();
    update();
  });
  onThemeApplied(this, [this] { update(); });
}

void TutorialProgressDots::setCurrent(int current) {
  if (current == current_) return;
  previous_ = current_;
  current_ = current;
  progress_ = 0;
  // Starting a running animation does nothing, so a change made during one has to stop it first to
  // begin again at 0.
  animation_.stop();
  animation_.start();
}

// Halfway through a change the dot being left has shrunk from 18 to 12 and the one reached has
// grown from 6 to 12, so the row keeps its total width. Before the first change both indexes are
// equal and that dot is 18 at any progress.
double TutorialProgressDots::dotWidth(int index) const {
  const double from = index == previous_ ? kCurrentDot : kDot;
  const double to = index == current_ ? kCurrentDot : kDot;
  return from + (to - from) * progress_;
}

// Four steps need 18 + 3 * (6 + 6) = 54 across, and 6 + 12 = 18 in height.
QSize TutorialProgressDots::sizeHint() const {
  return QSize(int(kCurrentDot + (count_ - 1) * (kDot + kGap)), int(kDot) + 12);
}

void TutorialProgressDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  double total = 0;
  for (int i = 0; i < count_; ++i) total += dotWidth(i) + (i ? kGap : 0);
  double x = (width() - total) / 2;
  const double y = (height() - kDot) / 2;
  const QColor on = AppColors::brand();
  const QColor off = AppColors::dividerOf();
  for (int i = 0; i < count_; ++i) {
    const double w = dotWidth(i);
    // How much of the brand colour: the dot's share of the extra width.
    const double t = (w - kDot) / (kCurrentDot - kDot);
    p.setBrush(mix(off, on, std::clamp(t, 0.0, 1.0)));
    p.drawRoundedRect(QRectF(x, y, w, kDot), kDot / 2, kDot / 2);
    x += w + kGap;
  }
}

}  // namespace tesmo
