#pragma once
// The list of the contacts views: a model of prepared rows (with an order, so a search over
// the loaded entries shows a subset without copying a row), a delegate that paints one row
// (round avatar with a letter, name, muted second line, call button) and a list view that
// reports taps on a row or its call button and asks for more near its end.
#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QStyledItemDelegate>

namespace tesmo {

struct ContactRow {
  QString name;
  QString letter;       // the avatar's letter
  QString detail;       // the second line's first part (phone or extension)
  QString note;         // the second line's second part (company or presence), after a dot
  QColor noteColor;     // invalid: muted
  QColor presenceColor; // invalid: no presence dot
  QString number;       // what the call button dials
  int sourceIndex = -1; // position in the view's loaded list
};

class ContactListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Shows every row, in order.
  void setRows(QList<ContactRow> rows);
  // Adds rows at the end of the list (the next page); the view keeps its place.
  void appendRows(QList<ContactRow> rows);
  // New contents for the rows shown (presence, language): the view keeps its place when their
  // number is unchanged.
  void updateRows(QList<ContactRow> rows);
  // Shows the rows at these positions (a filter over the rows given last).
  void setOrder(QList<int> order);
  // A last row with a small spinner while the next page loads.
  void setLoadingMore(bool loading);
  bool loadingMore() const { return loadingMore_; }
  // The contact row shown at a position (none for the spinner row or outside).
  const ContactRow* rowAt(int row) const;
  int contactCount() const { return int(order_.size()); }

 private:
  QList<ContactRow> rows_;
  QList<int> order_;
  bool loadingMore_ = false;
};

class ContactRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 64;
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  static QRect avatarRect(const QRect& row);
  static QRect callButtonRect(const QRect& row);
};

class ContactListView : public QListView {
  Q_OBJECT
 public:
  // More is asked for within this distance of the end.
  static constexpr int kPagingDistance = 200;
  explicit ContactListView(QWidget* parent = nullptr);
  ContactListModel* rowModel() const { return model_; }
  // Taps as a person makes them (tests).
  void tapRow(int row);
  void tapCall(int row);
  // Whether the end of the list is within kPagingDistance of the visible area.
  bool nearEnd() const;

 Q_SIGNALS:
  void rowTapped(int row);
  void callTapped(int row);
  // The end came within reach: by a scroll of the user (byScroll) or because the rows or the
  // view's size changed.
  void reachedEnd(bool byScroll);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;

 private:
  void checkEnd(bool byScroll);
  ContactListModel* model_;
};

}  // namespace tesmo
