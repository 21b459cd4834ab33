#pragma once
// One dot per step, 6 high with round ends: the current step's dot 18 wide in the brand
// colour, the others 6 wide in the divider colour; changes animate over 200 ms.
#include <QVariantAnimation>
#include <QWidget>

namespace tesmo {

class TutorialProgressDots : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kAnimationMs = 200;
  TutorialProgressDots(int count, int current, QWidget* parent = nullptr);

  void setCurrent(int current);
  int count() const { return count_; }
  int current() const { return current_; }
  // The width a dot has now (during an animation, its width at this moment).
  double dotWidth(int index) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_;
  int current_;
  int previous_;
  double progress_ = 1.0;
  QVariantAnimation animation_;
};

}  // namespace tesmo
