#pragma once
// Labels of the kit. Text that may come from the server is always shown as plain text.
//
// Give a label a ColorRole (textPrimary, textMuted, ...) whenever its colour is one of the
// theme's: it then follows every change of theme by itself. A fixed QColor is for text on a
// surface of fixed colour (white on a red button) and never changes.
#include <QColor>
#include <QFont>
#include <QLabel>

#include "tesmo_desktop/core/theme/app_colors.h"

namespace tesmo {

// A plain-text label at a point size (times the text scale now applied), weight and colour.
QLabel* kitLabel(const QString& text, double pointSize, QFont::Weight weight, ColorRole role,
                 QWidget* parent = nullptr);
QLabel* kitLabel(const QString& text, double pointSize, QFont::Weight weight, const QColor& color,
                 QWidget* parent = nullptr);
// The label's text colour follows the role from now on.
void setLabelColor(QLabel* label, ColorRole role);
// A fixed text colour (ends a role the label followed).
void setLabelColor(QLabel* label, const QColor& color);

// A one-line label that never pushes its row wider than the window: its text is cut with "…"
// at the width the layout gives it, and the whole text is its tooltip while it is cut. It asks
// for the width of its whole text, so a row that has the room shows it whole again. Set to wrap
// (QLabel::setWordWrap) before its text is set, it shows the whole text on as many lines as needed.
class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void setFullText(const QString& text);
  QString fullText() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  QString full_;
};

ElidingLabel* kitElidingLabel(double pointSize, QFont::Weight weight, ColorRole role, QWidget* parent = nullptr);

}  // namespace tesmo
