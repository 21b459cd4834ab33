#pragma once
// Paints one person of the team directory: avatar with presence dot, name, extension and
// presence label; at the end a "You" pill for the user's own row, else the favourite star and
// the call button. Clicks on the star and the call button are reported by extension.
#include <QStyledItemDelegate>

namespace tesmo {

class TeamDirectoryModel;

class TeamPersonDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 64;

  explicit TeamPersonDelegate(TeamDirectoryModel* model, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Where the star and the call button of a row lie.
  static QRect starRect(const QRect& row);
  static QRect callRect(const QRect& row);

 Q_SIGNALS:
  void starClicked(const QString& extension);
  void callClicked(const QString& extension);

 private:
  TeamDirectoryModel* model_;
};

}  // namespace tesmo
