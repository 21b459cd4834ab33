#pragma once
// The right rail of the navigation window: a 320-wide column with a rounded glass frame that
// holds the dialer or the call screen.
#include <QPointer>
#include <QWidget>

class QGraphicsDropShadowEffect;

namespace tesmo {

class GlassPanel;

class PhoneFrame : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 620;

  explicit PhoneFrame(QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyShadow();
  QPointer<QWidget> child_;
  QGraphicsDropShadowEffect* shadow_ = nullptr;
};

}  // namespace tesmo
