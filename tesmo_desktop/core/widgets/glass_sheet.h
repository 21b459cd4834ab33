#pragma once
// The bottom sheet of the glass kit.
#include <QColor>
#include <functional>

#include "tesmo_desktop/core/widgets/glass_dialog.h"

namespace tesmo {

// A GlassPanel in the sheet style: top corners rounded, fitted to the child unless expanded.
class GlassSheet : public GlassPanel {
  Q_OBJECT
 public:
  explicit GlassSheet(QWidget* child, bool expand = false, QWidget* parent = nullptr);
};

// A modal bottom sheet over the window: transparent background, the content in a GlassSheet
// along the bottom edge. With scrollControlled the sheet may take the window's full height,
// else at most half of it.
class GlassBottomSheet : public GlassModal {
  Q_OBJECT
 public:
  GlassBottomSheet(QWidget* window, QWidget* content, bool isScrollControlled);
  GlassSheet* sheet() const { return sheet_; }

 protected:
  void placeContent(const QRect& area) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  GlassSheet* sheet_;
  bool scrollControlled_;
};

// The drag handle at the top of a sheet's content: 36 by 4 with round ends, in the divider
// colour unless a colour is given (read at every paint, so it follows the theme).
class SheetHandle : public QWidget {
 public:
  explicit SheetHandle(QWidget* parent = nullptr, std::function<QColor()> color = {});

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<QColor()> color_;
};

// Opens the sheet modally and returns its result.
int showGlassBottomSheet(QWidget* window, QWidget* content, bool isScrollControlled = false);

}  // namespace tesmo
