#pragma once
// A row of buttons that keep their whole text: side by side while the row is wide enough for
// all of them, else one under the other (each as wide as its text needs), so a button is never
// squeezed below its text.
#include <QLayout>
#include <QList>

namespace tesmo::meet {

class MeetButtonRowLayout : public QLayout {
 public:
  explicit MeetButtonRowLayout(int spacing, QWidget* parent = nullptr);
  ~MeetButtonRowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  // The size of the single line; the least is the widest button (the buttons stacked).
  QSize sizeHint() const override;
  QSize minimumSize() const override;

  // Whether the buttons fit side by side in a row of that width (margins included).
  bool fitsInOneLine(int width) const;

 private:
  QList<QLayoutItem*> visibleItems() const;
  QList<QLayoutItem*> items_;
};

}  // namespace tesmo::meet
