#pragma once
// Pieces the customer and team chat panes share: the round header buttons, and the body that
// shows a spinner while its content loads, the empty state when there is nothing to show, and
// the content otherwise.
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QToolButton;

namespace tesmo {

class ChatEmptyState;

// A 38 x 38 flat tool button with a 22 px icon in the text colour.
QToolButton* chatHeaderButton(const QString& name, const QString& icon, QWidget* parent);
// The header bar of a pane: a widget named name holding a row 4 px in from its edges, its
// items 10 px apart (the row's parentWidget() is the bar).
QHBoxLayout* chatHeaderRow(const QString& name, QWidget* parent);
// The bar's title over a muted second line, both cut rather than widening the row; added to
// row with the row's spare width.
struct ChatHeaderTitles {
  QLabel* title;
  QLabel* subtitle;
};
ChatHeaderTitles addChatHeaderTitles(QHBoxLayout* row);

class ChatLoadStack : public QWidget {
  Q_OBJECT
 public:
  explicit ChatLoadStack(QWidget* parent = nullptr);

  // The page shown when there is something to show (made with this stack as its parent).
  void setContent(QWidget* content);
  // The spinner while loading, else the empty state when empty, else the content.
  void showState(bool loading, bool empty);

  QWidget* loadingView() const { return loading_; }
  ChatEmptyState* emptyView() const { return empty_; }
  QWidget* currentView() const;

 private:
  QStackedLayout* stack_;
  QWidget* loading_;
  ChatEmptyState* empty_;
  QWidget* content_ = nullptr;
};

}  // namespace tesmo
