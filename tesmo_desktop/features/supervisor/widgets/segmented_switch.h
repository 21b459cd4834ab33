#pragma once
// A segmented switch: a rounded track with one segment per option, the selected one raised.
// Used for the tabs of the wallboard and of the dashboard's filter.
#include <QStringList>
#include <QWidget>

namespace tesmo {

class SegmentedSwitch : public QWidget {
  Q_OBJECT
 public:
  explicit SegmentedSwitch(const QStringList& options, QWidget* parent = nullptr);

  int currentIndex() const { return current_; }
  void setCurrentIndex(int index);
  void setOptions(const QStringList& options);
  QStringList options() const { return options_; }
  // The option's box (for tests and the pointer).
  QRect segmentRect(int index) const;

  QSize sizeHint() const override;

 Q_SIGNALS:
  void currentChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QStringList options_;
  int current_ = 0;
};

}  // namespace tesmo
