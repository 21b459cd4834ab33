#include "tesmo_desktop/core/widgets/kit_text.h"

#include "tesmo_desktop/core/theme/app_theme.h"

namespace tesmo {

QLabel* kitLabel(const QString& text, double pointSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  QFont font = label->font();
  font.setPointSizeF(pointSize * AppTheme::textScale());
  font.setWeight(weight);
  label->setFont(font);
  setLabelColor(label, color);
  return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace tesmo
