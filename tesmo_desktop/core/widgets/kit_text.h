#pragma once
// Labels of the kit. Text that may come from the server is always shown as plain text.
#include <QColor>
#include <QFont>
#include <QLabel>

namespace tesmo {

// A plain-text label at a point size (times the text scale now applied), weight and colour.
QLabel* kitLabel(const QString& text, double pointSize, QFont::Weight weight, const QColor& color,
                 QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);

}  // namespace tesmo
