#pragma once
// The bottom sheet of the glass kit.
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

// Opens the sheet modally and returns its result.
int showGlassBottomSheet(QWidget* window, QWidget* content, bool isScrollControlled = false);

}  // namespace tesmo
