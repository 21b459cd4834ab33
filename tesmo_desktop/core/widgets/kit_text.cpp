/*
 * Creates labels whose colour follows a theme role or stays fixed, and labels that cut their text
 * to the width they get. The role is kept as a dynamic property on the label, shared by both
 * setLabelColor overloads and the theme callback. ElidingLabel keeps the whole text in full_ and
 * hands QLabel only the version to display.
 */
#include "tesmo_desktop/core/widgets/kit_text.h"

#include <QEvent>

#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/kit_font.h"

namespace tesmo {
namespace {

const char* const kRoleProperty = "kitColorRole";

void paintLabel(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

QLabel* makeLabel(const QString& text, double pointSize, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(kitFont(label->font(), pointSize, weight));
  return label;
}

}  // namespace

void ElidingLabel::setFullText(const QString& text) {
  full_ = text;
  updateGeometry();
  elide();
}

QSize ElidingLabel::sizeHint() const {
  if (wordWrap()) return QLabel::sizeHint();
  const QMargins m = contentsMargins();
  // Measured from full_, because the displayed text may already be cut and a hint taken from it
  // would keep the label narrow.
  return {fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize ElidingLabel::minimumSizeHint() const {
  if (wordWrap()) return QLabel::minimumSizeHint();
  // A minimum width of 1 lets a layout shrink the label below the width of its text.
  return {1, QLabel::minimumSizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidingLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    updateGeometry();
    elide();
  }
}

void ElidingLabel::elide() {
  // A label that wraps shows its whole text on as many lines as it needs.
  if (wordWrap()) {
    if (text() != full_) setText(full_);
    setToolTip(QString());
    return;
  }
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width());
  // Set only on a change, since setText makes QLabel update its geometry and may so cause another
  // layout pass.
  if (text() != shown) setText(shown);
  setToolTip(shown == full_ ? QString() : full_);
}

ElidingLabel* kitElidingLabel(double pointSize, QFont::Weight weight, ColorRole role, QWidget* parent) {
  auto* label = new ElidingLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(kitFont(label->font(), pointSize, weight));
  setLabelColor(label, role);
  return label;
}

QLabel* kitLabel(const QString& text, double pointSize, QFont::Weight weight, ColorRole role, QWidget* parent) {
  QLabel* label = makeLabel(text, pointSize, weight, parent);
  setLabelColor(label, role);
  return label;
}

QLabel* kitLabel(const QString& text, double pointSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
  QLabel* label = makeLabel(text, pointSize, weight, parent);
  setLabelColor(label, color);
  return label;
}

void setLabelColor(QLabel* label, ColorRole role) {
  // Must be read before the property is written: afterwards it is valid for any label, and the
  // callback would never be connected.
  const bool following = label->property(kRoleProperty).isValid();
  label->setProperty(kRoleProperty, static_cast<int>(role));
  paintLabel(label, AppColors::of(role));
  if (following) return;
  // One connection per label; it reads the role the label holds at the time.
  onThemeApplied(label, [label] {
    const QVariant held = label->property(kRoleProperty);
    if (held.isValid()) paintLabel(label, AppColors::of(static_cast<ColorRole>(held.toInt())));
  });
}

void setLabelColor(QLabel* label, const QColor& color) {
  // An invalid QVariant removes the dynamic property, so a callback connected earlier finds no
  // role and leaves the fixed colour alone.
  label->setProperty(kRoleProperty, QVariant());
  paintLabel(label, color);
}

}  // namespace tesmo
