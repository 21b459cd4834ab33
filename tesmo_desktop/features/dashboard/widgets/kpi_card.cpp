/*
 * Paints one dashboard figure and animates two things on it: the number and the shadow. setValue()
 * stores the target in value_ at once, while count_ moves shown_ towards it and repaints the face
 * on each tick; the accessible name is built from value_, so it skips the numbers in between.
 * Hovering works the same way, with lift_ moving hover_ through applyShadow(). Both animations
 * start from where the last one was interrupted, and both give way to a direct jump when
 * animationMs() returns 0. The first count waits for the first showEvent().
 */
#include "tesmo_desktop/features/dashboard/widgets/kpi_card.h"

#include <QAccessible>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_panel.h"

namespace tesmo {
namespace {

constexpr int kCountMs = 400;
constexpr int kHoverMs = 200;
constexpr double kNumeralPx = 48;

// Only the two glow colours depend on the metric; radius, blur, tint and sheen are shared by the
// cards.
GlassPanelStyle cardStyle(KpiMetric metric) {
  GlassPanelStyle s;
  s.radius = 16;
  s.blur = 20;
  s.glows = {GlassGlow{kpiAccent(metric), 150, 0.30, 0.18, -50.0, std::nullopt, -40.0, std::nullopt},
             GlassGlow{kpiGlow(metric), 120, 0.22, 0.14, std::nullopt, -30.0, std::nullopt, -40.0}};
  s.tintRole = ColorRole::surface;
  s.tintOpacity = 0.55;
  s.sheenHeight = 40;
  return s;
}

// The caption beside the badge: on one line, else wrapped on two, at the card's type size or
// smaller down to 9 pixels; only a caption that fits none of these is cut with "…".
struct KpiCaption {
  QFont font;
  QString text;
  // The flags the text was measured with; drawing with others could wrap it differently.
  int flags = 0;
  // False only for a text cut with an ellipsis; updateCaptionTip() then offers the full label.
  bool whole = true;
};

// Tries each pixel size from the font's own downwards, one line before two, and returns the first
// that fits. The painter and captionWhole() both call it, so the tooltip agrees with what is
// drawn.
KpiCaption kpiCaption(const QString& label, QFont font, const QSizeF& box) {
  const int width = int(box.width());
  const int height = int(box.height());
  // pixelSize() is -1 for a font set in points, so QFontInfo supplies the resolved size.
  const int natural = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  // The lower limit is the smaller of 9 and the natural size: a 14 px font is tried from 14 to 9,
  // while an 8 px font still gets its one pass at 8.
  for (int px = natural; px >= std::min(9, natural); --px) {
    font.setPixelSize(px);
    const QFontMetrics m(font);
    if (m.horizontalAdvance(label) <= width) return {font, label, Qt::AlignLeft | Qt::AlignVCenter, true};
    // The 10000 px height lets the text wrap freely, so the result is the height it really needs.
    // The width is checked as well because a single word longer than the line is not broken and
    // sticks out.
    const QRect wrapped = m.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, label);
    if (wrapped.width() <= width && wrapped.height() <= height)
      return {font, label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, true};
  }
  // The loop leaves the font at its smallest size; a cut caption goes back to the natural one.
  font.setPixelSize(natural);
  return {font, QFontMetrics(font).elidedText(label, Qt::ElideRight, width), Qt::AlignLeft | Qt::AlignVCenter, false};
}

}  // namespace

// The card's content: badge and label on top, the number below.
class KpiFace : public QWidget {
 public:
  // The face covers the card, so it lets the pointer through to the widgets beneath.
  explicit KpiFace(KpiCard* card) : QWidget(card), card_(card) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  QFont captionFont() const {
    QFont f = font();
    f.setWeight(QFont::Medium);
    return f;
  }
  // Beside the 36 x 36 badge inside the 16 px padding.
  QRectF captionBox() const {
    // A face 160 px wide leaves 128 px inside the padding and 80 px for the caption, after the 36
    // px badge and a 12 px gap.
    const QRectF inner = QRectF(rect()).adjusted(16, 16, -16, -16);
    return QRectF(inner.left() + 36 + 12, inner.top(), inner.width() - 36 - 12, 36);
  }

 protected:
  // A new size can make the caption fit or stop fitting, so the tooltip is decided again here.
  void resizeEvent(QResizeEvent*) override { card_->updateCaptionTip(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(rect()).adjusted(16, 16, -16, -16);
    const QColor accent = kpiAccent(card_->metric_);
    const bool dark = AppColors::isDark();
    // Badge: 36 x 36, radius 10, the accent at 0.14 (light) or 0.2 (dark), bordered at 0.35.
    const QRectF badge(inner.left(), inner.top(), 36, 36);
    QPainterPath path;
    // The half pixel inset centres the 1 px border on whole pixels and keeps it inside the badge.
    path.addRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, AppColors::withOpacity(accent, dark ? 0.2 : 0.14));
    p.setPen(QPen(AppColors::withOpacity(accent, 0.35), 1));
    p.drawPath(path);
    paintAppIcon(p, badge.adjusted(8, 8, -8, -8), kpiIcon(card_->metric_), accent);
    // Label: muted, on one or two lines (smaller where it must), cut with an ellipsis only
    // where even that does not fit.
    const KpiCaption caption = kpiCaption(card_->label_, captionFont(), captionBox().size());
    p.setFont(caption.font);
    p.setPen(AppColors::textMutedOf());
    p.drawText(captionBox(), caption.flags, caption.text);
    // The number: 48 px bold, scaled down to fit the width, never wrapped.
    QFont digits(QStringLiteral("Inter"));
    digits.setPixelSize(int(kNumeralPx));
    digits.setWeight(QFont::Bold);
    digits.setStyleStrategy(QFont::PreferAntialias);
    const QString number = QString::number(card_->shownValue());
    const QRectF numberBox(inner.left(), badge.bottom() + 4, inner.width(), inner.bottom() - badge.bottom() - 4);
    const double natural = QFontMetricsF(digits).horizontalAdvance(number);
    // Shrinks only, never enlarges: a number 200 px wide in a 128 px box is drawn at 0.64.
    double scale = natural > numberBox.width() && natural > 0 ? numberBox.width() / natural : 1.0;
    const double height = QFontMetricsF(digits).height();
    // A low card may need a smaller scale for the height than for the width; the smaller of the
    // two wins.
    if (height > numberBox.height() && height > 0) scale = std::min(scale, numberBox.height() / height);
    p.setFont(digits);
    p.setPen(AppColors::textPrimaryOf());
    p.save();
    // With the origin at the box's bottom left corner, scaling keeps the number anchored there.
    // The text is then placed by its baseline, raised by the descent so that nothing drops below
    // the box.
    p.translate(numberBox.left(), numberBox.bottom());
    p.scale(scale, scale);
    p.drawText(QPointF(0, -QFontMetricsF(digits).descent()), number);
    p.restore();
  }

 private:
  KpiCard* card_;
};

KpiCard::KpiCard(KpiMetric metric, QWidget* parent) : QWidget(parent), metric_(metric) {
  setObjectName(QStringLiteral("kpiCard"));
  setMinimumSize(160, 120);
  setAttribute(Qt::WA_Hover);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  panel_ = new GlassPanel(cardStyle(metric), this);
  face_ = new KpiFace(this);
  panel_->setChild(face_);
  column->addWidget(panel_);
  shadow_ = new QGraphicsDropShadowEffect(this);
  panel_->setGraphicsEffect(shadow_);
  // Needs shadow_ to exist already. 0 is the resting state.
  applyShadow(0);
  // The shadow values are read anew for the theme, at the present hover_, so a card under the
  // pointer keeps its depth.
  onThemeApplied(this, [this] { applyShadow(hover_); });

  count_ = new QVariantAnimation(this);
  count_->setDuration(kCountMs);
  count_->setEasingCurve(QEasingCurve::OutCubic);
  connect(count_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    shown_ = v.toDouble();
    face_->update();
  });
  lift_ = new QVariantAnimation(this);
  lift_->setDuration(kHoverMs);
  connect(lift_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applyShadow(v.toDouble()); });
  setAccessibleDescription(QStringLiteral("live"));
  // Gives the card a name from the start; it reads ": 0" until a label and a value are set.
  updateAccessibility();
}

// Rounds to the nearest whole number, so 3.4 is drawn as 3 and 3.5 as 4.
int KpiCard::shownValue() const { return int(std::lround(shown_)); }
bool KpiCard::isCounting() const { return count_->state() == QAbstractAnimation::Running; }
double KpiCard::shadowBlur() const { return shadow_->blurRadius(); }

void KpiCard::setLabel(const QString& label) {
  if (label == label_) return;
  label_ = label;
  updateAccessibility();
  updateCaptionTip();
  face_->update();
}

bool KpiCard::captionWhole() const {
  // The cast holds because the constructor creates face_ as a KpiFace and nothing here replaces
  // it.
  const auto* face = static_cast<const KpiFace*>(face_);
  return kpiCaption(label_, face->captionFont(), face->captionBox().size()).whole;
}

void KpiCard::updateCaptionTip() { setToolTip(captionWhole() ? QString() : label_); }

void KpiCard::setValue(int value) {
  if (value == value_) return;
  value_ = value;
  updateAccessibility();
  if (!everShown_) return;  // the first showing counts up to it
  const int ms = SystemAppearance::instance().animationMs(kCountMs);
  // Also needed before the direct jump below: a count still running would overwrite shown_ on its
  // next tick.
  count_->stop();
  if (ms == 0) {
    shown_ = value;
    face_->update();
    return;
  }
  count_->setDuration(ms);
  // Starts from the number on screen. If 20 arrives while a count from 0 to 10 stands at 6, it
  // goes on from 6 to 20 without a jump.
  count_->setStartValue(shown_);
  count_->setEndValue(double(value));
  count_->start();
}

void KpiCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing the card again later keeps its number instead of counting up from 0 once more.
  if (everShown_) return;
  everShown_ = true;
  const int ms = SystemAppearance::instance().animationMs(kCountMs);
  if (ms == 0) {
    shown_ = value_;
    face_->update();
    return;
  }
  count_->setDuration(ms);
  count_->setStartValue(0.0);
  count_->setEndValue(double(value_));
  count_->start();
}

void KpiCard::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  setHovered(true);
}

void KpiCard::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setHovered(false);
}

void KpiCard::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  const int ms = SystemAppearance::instance().animationMs(kHoverMs);
  lift_->stop();
  if (ms == 0) {
    applyShadow(hovered ? 1 : 0);
    return;
  }
  lift_->setDuration(ms);
  // A pointer that leaves early turns the shadow back from its present depth, say from 0.4 to 0,
  // rather than from the full one.
  lift_->setStartValue(hover_);
  lift_->setEndValue(hovered ? 1.0 : 0.0);
  lift_->start();
}

// Between the medium shadow (t = 0) and the large one (t = 1).
void KpiCard::applyShadow(double t) {
  // Remembered for the next change of direction and for a theme change.
  hover_ = t;
  const AppShadow md = AppShadows::md();
  const AppShadow lg = AppShadows::lg();
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  QColor c = md.color;
  // Only the opacity is blended; the colour itself stays that of the medium shadow.
  c.setAlphaF(float(mix(md.color.alphaF(), lg.color.alphaF())));
  shadow_->setColor(c);
  shadow_->setOffset(mix(md.dx, lg.dx), mix(md.dy, lg.dy));
  // The blended blur is doubled for the effect: with blurs of 4 and 10, t = 0.5 gives 7 and sets
  // 14. shadowBlur() reports the doubled figure.
  shadow_->setBlurRadius(mix(md.blur, lg.blur) * 2);
}

void KpiCard::updateAccessibility() {
  const QString name = label_ + QStringLiteral(": ") + QString::number(value_);
  // An unchanged name ends here, so screen readers get no event for it.
  if (accessibleName() == name) return;
  setAccessibleName(name);
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace tesmo
