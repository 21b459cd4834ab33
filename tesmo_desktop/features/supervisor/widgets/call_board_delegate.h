#pragma once
// Paints one call of the wallboard (queue, caller, agent, status, and on the live tab the three
// request buttons) and turns a click on a button into a request. The call is the one under the
// pointer when the button was pressed: a board frame that moves the rows before the release
// does not change it. The active button pulses with the value the screen's animation gives.
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace tesmo {

// The column boxes of a row (and of the header above the rows).
struct CallBoardColumns {
  QRect queue, caller, agent, status, action;
  static CallBoardColumns of(const QRect& row, bool withActions);
};

class CallBoardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 52;
  static constexpr int kPadding = 24;
  static constexpr int kActionWidth = 100;

  explicit CallBoardDelegate(QObject* parent = nullptr);

  void setWithActions(bool on) { withActions_ = on; }
  bool withActions() const { return withActions_; }
  // The label of a call without agent, and of the statuses (the view's language).
  void setTexts(const QString& waiting, const QString& ringing, const QString& abandoned);
  void setTooltips(const QStringList& tooltips) { tooltips_ = tooltips; }
  // The pulse of the active button, 0 .. 1.
  void setPulse(std::function<double()> pulse) { pulse_ = std::move(pulse); }

  // The three request events in button order, and a button's box in a row.
  static const QStringList& actions();
  static QRect buttonRect(const QRect& row, int button);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 Q_SIGNALS:
  // callKey: QueueCall::callKey of the call pressed.
  void actionClicked(const QString& callKey, const QString& action);

 private:
  bool withActions_ = true;
  QString waiting_ = QStringLiteral("Waiting");
  QString ringing_ = QStringLiteral("Ringing");
  QString abandoned_ = QStringLiteral("Abandoned");
  QStringList tooltips_;
  std::function<double()> pulse_;
  // The button pressed and not yet released: its call, request and box in the viewport.
  struct Pressed {
    QString callKey;
    QString action;
    QRect box;
  };
  std::optional<Pressed> pressed_;
};

}  // namespace tesmo
