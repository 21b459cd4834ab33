#pragma once
// An on/off switch: a rounded track with a round thumb, in the brand colour when on.
#include <QAbstractButton>

namespace tesmo {

class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(38, 22); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tesmo
