/*
 * Paints the small building blocks of the call screens: a round action button with an optional
 * caption, eliding labels, a queue chip and the caller's avatar. The button and the chip measure
 * and draw with the same font helper, so what sizeHint reserves matches what paintEvent fills, and
 * text beyond the available width is elided. The avatar draws its letter or person icon itself and
 * lays a child picture over it once that has loaded. Setters store the new values and request a
 * repaint, plus a new layout where the size depends on them.
 */
#include "tesmo_desktop/features/call/widgets/call_action_button.h"

#include <QPainter>
#include <QPainterPath>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/kit_text.h"

namespace tesmo {
namespace {

constexpr int kCaptionGap = 8;
constexpr double kCaptionPt = 12;

// Shared by sizeHint and paintEvent; a different font in either would make the reserved width
// wrong.
QFont captionFont(const QWidget* w) {
  QFont f = w->font();
  f.setPointSizeF(kCaptionPt);
  return f;
}

}  // namespace

QColor CallColors::red() { return AppColors::missedRedOf(); }
QColor CallColors::raised() { return AppColors::surfaceLightOf(); }

CallActionButton::CallActionButton(Look look, int overrideSize, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)), diameter_(overrideSize) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setText(look_.caption);
  setAccessibleName(look_.caption);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CallActionButton::setLook(Look look) {
  // Compared before look_ is replaced. Gaining or losing a caption switches the size between the
  // bare circle and the circle with a text line below it.
  const bool resize = look.caption.isEmpty() != look_.caption.isEmpty();
  look_ = std::move(look);
  setText(look_.caption);
  setAccessibleName(look_.caption);
  if (resize) updateGeometry();
  update();
}

QSize CallActionButton::sizeHint() const {
  if (look_.caption.isEmpty()) return {diameter_, diameter_};
  const QFontMetrics fm(captionFont(this));
  // The wider of circle and caption decides the width, with 4 pixels to spare for the text. At
  // diameter 64, a caption 86 wide and 15 high gives 90 by 87.
  return {std::max(diameter_, fm.horizontalAdvance(look_.caption) + 4), diameter_ + kCaptionGap + fm.height()};
}

// Centred across the width and flush with the top: in a button 90 wide, a circle of 64 starts at x
// 13.
QRect CallActionButton::circleRect() const { return QRect((width() - diameter_) / 2, 0, diameter_, diameter_); }

// Only the circle takes clicks, not the caption or the corners, with one pixel of tolerance. For
// diameter 64 the limit is 33 squared, 1089: an offset of (30, 12) gives 1044 and hits, (30, 15)
// gives 1125 and misses.
bool CallActionButton::hitButton(const QPoint& pos) const {
  const QRect c = circleRect();
  const QPoint d = pos - c.center();
  return d.x() * d.x() + d.y() * d.y() <= (diameter_ / 2 + 1) * (diameter_ / 2 + 1);
}

// An active look decides first, with white as its default. After that, red and green backgrounds
// get a white icon, and the rest follow the dark or light theme.
QColor CallActionButton::iconColor() const {
  if (look_.active) return look_.activeColor.value_or(QColor(Qt::white));
  const QColor bg = look_.background;
  // rgb() leaves out the alpha, so a translucent red or green counts as well. The isValid check
  // keeps an unset background out of the comparison.
  if (bg.isValid() && (bg.rgb() == CallColors::red().rgb() || bg.rgb() == CallColors::green().rgb())) return Qt::white;
  return AppColors::isDark() ? AppColors::withOpacity(Qt::white, 0.7) : QColor::fromRgba(0xFF334155);
}

void CallActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect c = circleRect();
  QColor bg = look_.background.isValid() ? look_.background : CallColors::raised();
  if (isDown()) bg = bg.darker(112);
  p.setPen(Qt::NoPen);
  p.setBrush(bg);
  p.drawEllipse(c);
  const double icon = diameter_ * 0.45;
  // QRect::center() is a whole pixel, and the added half moves to that pixel's middle: for a
  // circle 65 wide it gives 32, and 32.5 is the true centre.
  paintAppIcon(p, QRectF(c.center().x() + 0.5 - icon / 2, c.center().y() + 0.5 - icon / 2, icon, icon), look_.icon,
               iconColor());
  if (look_.caption.isEmpty()) return;
  p.setFont(captionFont(this));
  p.setPen(AppColors::textMutedOf());
  const QRect text(0, diameter_ + kCaptionGap, width(), height() - diameter_ - kCaptionGap);
  p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, p.fontMetrics().elidedText(look_.caption, Qt::ElideRight, width()));
}

// ---------------------------------------------------------------------------------------

namespace {
void styleLabel(QLabel* label, double pointSize, QFont::Weight weight) {
  // Names are shown exactly as received; with automatic detection a label could treat one as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  QFont f = label->font();
  f.setPointSizeF(pointSize * AppTheme::textScale());
  f.setWeight(weight);
  label->setFont(f);
  // Ignoring the width hint lets a long name shrink and elide instead of pushing the layout wider.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}
}  // namespace

ElidingLabel* callElidingLabel(double pointSize, QFont::Weight weight, ColorRole role, QWidget* parent) {
  auto* label = new ElidingLabel(parent);
  styleLabel(label, pointSize, weight);
  setLabelColor(label, role);
  return label;
}

ElidingLabel* callElidingLabel(double pointSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* label = new ElidingLabel(parent);
  styleLabel(label, pointSize, weight);
  setLabelColor(label, color);
  return label;
}

// ---------------------------------------------------------------------------------------

QueueChip::QueueChip(const QString& label, const QString& tooltip, QWidget* parent) : QWidget(parent), label_(label) {
  setToolTip(tooltip);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setMaximumWidth(kMaxWidth);
}

QFont QueueChip::labelFont() const {
  QFont f = font();
  f.setPointSizeF(12);
  f.setWeight(QFont::DemiBold);
  return f;
}

void QueueChip::setLabel(const QString& label) {
  label_ = label;
  // The chip's width depends on the text, so the layout has to ask for sizeHint again.
  updateGeometry();
  update();
}

QSize QueueChip::sizeHint() const {
  const QFontMetrics fm(labelFont());
  // Left margin, icon, gap, text, right margin. A text 80 wide gives 125 before the cap at
  // kMaxWidth. paintEvent repeats these numbers, so both must change together.
  const int w = 12 + 15 + 6 + fm.horizontalAdvance(label_) + 12;
  return {std::min(w, kMaxWidth), std::max(15, fm.height()) + 10};
}

void QueueChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Pulled in by half a pixel on each side so that the smoothed edge stays inside the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::withOpacity(CallColors::brand(), 0.12));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  const double iconTop = (height() - 15) / 2.0;
  paintAppIcon(p, QRectF(12, iconTop, 15, 15), QStringLiteral("groups"), CallColors::brand());
  p.setFont(labelFont());
  p.setPen(CallColors::brand());
  const QRect text(12 + 15 + 6, 0, width() - (12 + 15 + 6) - 12, height());
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, p.fontMetrics().elidedText(label_, Qt::ElideRight, text.width()));
}

// ---------------------------------------------------------------------------------------

CallAvatar::CallAvatar(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
  setFixedSize(diameter, diameter);
}

void CallAvatar::setDiameter(int diameter) {
  if (diameter == diameter_) return;
  diameter_ = diameter;
  setFixedSize(diameter, diameter);
  if (picture_) picture_->setGeometry(rect());
  update();
}

// True once the child holds an image; a picture that is still loading does not count.
bool CallAvatar::showsPicture() const { return picture_ && picture_->hasImage(); }

// A new address creates the picture child or redirects the existing one, the same address leaves
// it alone, and a missing or empty address removes it. The letter is replaced in each case.
void CallAvatar::set(const QString& letter, const std::optional<QString>& imageUrl) {
  letter_ = letter;
  const bool hasUrl = imageUrl && !imageUrl->isEmpty();
  if (hasUrl && imageUrl != imageUrl_) {
    if (!picture_) {
      picture_ = new ContactAvatar({letter, imageUrl, diameter_, QStringLiteral("?"), {}, {}}, this);
      picture_->setGeometry(rect());
      // Lets mouse events reach the avatar although the picture covers it.
      picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
      // Until the picture arrives the letter below stays visible.
      connect(picture_, &ContactAvatar::imageLoaded, this, [this](bool ok) {
        // A failed load hides the picture again, which brings the letter back.
        if (picture_) picture_->setVisible(ok);
      });
      picture_->hide();
    } else {
      picture_->setImageUrl(imageUrl);
    }
  } else if (!hasUrl && picture_) {
    // Clearing the pointer right away makes showsPicture false before the deferred deletion runs.
    picture_->deleteLater();
    picture_ = nullptr;
  }
  // An empty address is stored as nullopt, so setting the former address again after a removal
  // counts as new and rebuilds the picture.
  imageUrl_ = hasUrl ? imageUrl : std::nullopt;
  update();
}

void CallAvatar::resizeEvent(QResizeEvent*) {
  if (picture_) picture_->setGeometry(rect());
}

void CallAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen draws centred on its path, so a ring 4 wide needs an inset of 2 to stay whole inside the
  // widget.
  const double inset = ring_ ? ringWidth_ / 2 : 0;
  const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  p.setPen(ring_ ? QPen(*ring_, ringWidth_) : Qt::NoPen);
  p.setBrush(fill_.value_or(AppColors::surfaceOf()));
  p.drawEllipse(circle);
  if (!letter_.isEmpty()) {
    QFont f = font();
    // Keeps the letter at 8 pixels or more on tiny avatars: a diameter of 10 with a share of 0.4
    // would give only 4.
    f.setPixelSize(std::max(8, int(diameter_ * letterShare_)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(CallColors::brand());
    p.drawText(circle, Qt::AlignCenter, letter_);
  } else {
    const double s = diameter_ * iconShare_;
    paintAppIcon(p, QRectF(circle.center().x() - s / 2, circle.center().y() - s / 2, s, s), QStringLiteral("person"),
                 CallColors::brand());
  }
}

}  // namespace tesmo
