#pragma once
// A label for text that may come from a peer or a server: always plain text, wrapped, at a
// pixel size of the meeting screens' type scale.
#include <QFont>
#include <QLabel>

namespace tesmo::meet {

inline QLabel* meetPlainLabel(const QString& text, QWidget* parent, int pixelSize = 14, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  label->setFont(f);
  return label;
}

}  // namespace tesmo::meet
