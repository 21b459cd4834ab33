#pragma once
// Lays its child out at the full width available and, when the result is larger than the
// space, scales it down uniformly to fit (never up), aligned to the top centre. The child
// stays interactive.
#include <QGraphicsView>

class QGraphicsProxyWidget;

namespace tesmo {

class ScaleDownToFit : public QGraphicsView {
  Q_OBJECT
 public:
  explicit ScaleDownToFit(QWidget* child, QWidget* parent = nullptr);
  double scaleFactor() const { return scale_; }
  QWidget* child() const { return child_; }
  // The factor for a child of natural size in a box of the given size.
  static double factorFor(const QSize& natural, const QSize& box);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  QWidget* child_;
  QGraphicsProxyWidget* proxy_;
  double scale_ = 1;
};

}  // namespace tesmo
