#pragma once
// A layout that places items in a row and wraps onto further lines, with fixed spacing.
#include <QLayout>
#include <QList>

namespace tesmo {

class FlowLayout : public QLayout {
 public:
  FlowLayout(QWidget* parent, int hSpacing, int vSpacing, Qt::Alignment rowAlignment = Qt::AlignLeft);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), true); }
  void setGeometry(const QRect& rect) override;
  // All items on one line; a narrower row wraps them (heightForWidth), down to the widest item.
  QSize sizeHint() const override;
  QSize minimumSize() const override;

 private:
  int doLayout(const QRect& rect, bool testOnly) const;
  QList<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
  Qt::Alignment rowAlignment_;
};

}  // namespace tesmo
