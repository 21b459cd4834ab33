#pragma once
// The kit's dropdown chip: a rounded, bordered button over a translucent surface that deepens
// under the mouse, with a down arrow at its right edge and the focus ring. A subclass paints
// what sits between: paintChipFrame, its own content, then paintChipArrow.
#include <QAbstractButton>

class QPainter;

namespace tesmo {

class DropdownChip : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kPadding = 12;    // left and right of the content
  static constexpr int kArrowSize = 16;
  static constexpr int kArrowGap = 4;    // between the content and the arrow

 protected:
  explicit DropdownChip(QWidget* parent = nullptr);

  bool isHovered() const { return hovered_; }
  // The border and the fill: surface at 60 %, at 90 % under the mouse.
  void paintChipFrame(QPainter& p, const QColor& surface) const;
  // The arrow, and the focus ring while the chip has the focus.
  void paintChipArrow(QPainter& p) const;
  // The width left for content that starts at x.
  double contentRoom(double x) const { return width() - x - kArrowGap - kArrowSize - kPadding; }

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};

}  // namespace tesmo
