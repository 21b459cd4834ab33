#pragma once
// The common body of the transfer and add-participant sheets: a header with a mode switch,
// then either the team directory (search, pages, presence every 5 s, colleagues on a call
// blinking and not selectable) or a dial pad with the number typed so far. The sheet is the
// content of a glass bottom sheet over the window and takes 85 % of its height.
#include <QPointer>
#include <algorithm>
#include <QStyledItemDelegate>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "tesmo_desktop/features/call/models/transfer_directory_model.h"

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tesmo {

class AudioService;
class Dialpad;
class DialerNumberDisplay;
class GlassBottomSheet;
class GlassSearchField;
class KeyHighlights;

// Paints one colleague: avatar with presence dot, name, number, and the row's action buttons
// at the right edge (blind and attended transfer, or add to the conference).
class TeamMemberDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  enum class Action { blind, attended, add };
  static constexpr int kRowHeight = 64;
  static constexpr int kButtonWidth = 48;

  TeamMemberDelegate(QList<Action> actions, std::function<double()> blink, QObject* parent = nullptr);
  // Where an action's button is in a row.
  QRect actionRect(const QRect& row, Action action) const;
  void setActionsEnabled(bool enabled) { actionsEnabled_ = enabled; }
  // The width of one action button (at least kButtonWidth; wider for longer column titles).
  void setButtonWidth(int width) { buttonWidth_ = std::max(width, kButtonWidth); }
  int buttonWidth() const { return buttonWidth_; }
  // The presence colour of a status2 text (none: offline).
  static QColor statusColor(const std::optional<QString>& status2);
  // The tooltip of an action's button for a colleague on a call or not.
  std::function<QString(Action, bool onCall)> tooltipFor;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 Q_SIGNALS:
  void actionTriggered(int row, tesmo::TeamMemberDelegate::Action action);

 private:
  QList<Action> actions_;
  std::function<double()> blink_;
  bool actionsEnabled_ = true;
  int buttonWidth_ = kButtonWidth;
};

class TeamPickSheet : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kHeightFactor = 0.85;

  struct Texts {
    QString title;
    QString dialModeLabel;   // the pill in directory mode
    QString listModeLabel;   // the pill in dial mode
    QString searchHint;
    QString emptyText;
    QString closeTooltip;    // empty: no close button
  };

  TeamPickSheet(Texts texts, TransferDirectoryModel::Fetcher fetcher, QList<TeamMemberDelegate::Action> actions,
                AudioService* audio, bool ultraCompact, socketio::Scheduler* scheduler, QWidget* parent = nullptr);
  ~TeamPickSheet() override;

  // Shows the sheet over the window (as a glass bottom sheet) and starts the directory.
  GlassBottomSheet* openOver(QWidget* window);
  // Closes the bottom sheet; later answers are dropped.
  void closeSheet();
  bool isClosed() const { return closed_; }
  GlassBottomSheet* bottomSheet() const;

  TransferDirectoryModel* model() const { return model_; }
  QListView* list() const { return list_; }
  TeamMemberDelegate* delegate() const { return delegate_; }
  GlassSearchField* searchField() const { return search_; }
  QPushButton* modeButton() const { return modeButton_; }
  Dialpad* dialpad() const { return dialpad_; }
  DialerNumberDisplay* numberDisplay() const { return display_; }
  QWidget* dialPage() const { return dialPage_; }
  bool dialMode() const { return dialMode_; }
  void setDialMode(bool on);
  QString dialledNumber() const { return number_; }
  void setDialledNumber(const QString& number);

 protected:
  // Subclass parts: a row under the header (the park slots), a row above the list (column
  // titles), the actions under the dial pad, and a bar under the header.
  void setUnderHeader(QWidget* widget);
  void setColumnHeader(QWidget* widget);
  void setDialActions(QWidget* widget);
  void setBusy(bool busy);
  virtual void onDialledNumberChanged() {}
  virtual void onAction(const TeamMember& member, TeamMemberDelegate::Action action) = 0;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void showListState();
  void typeKey(const QString& key);
  void backspace();

  Texts texts_;
  QPointer<AudioService> audio_;
  TransferDirectoryModel* model_;
  TeamMemberDelegate* delegate_;
  QVariantAnimation blink_;
  KeyHighlights* highlights_;
  QVBoxLayout* column_;
  QVBoxLayout* listColumn_;
  QVBoxLayout* dialColumn_;
  QLabel* title_;
  QPushButton* modeButton_;
  QToolButton* close_ = nullptr;
  QProgressBar* busyBar_;
  QStackedWidget* body_;
  GlassSearchField* search_;
  QStackedWidget* listState_;
  QProgressBar* firstLoad_;
  QLabel* empty_;
  QListView* list_;
  QWidget* dialPage_;
  DialerNumberDisplay* display_;
  QToolButton* backspace_;
  QWidget* spacer_;
  Dialpad* dialpad_;
  QPointer<GlassBottomSheet> bottomSheet_;
  QString number_;
  bool dialMode_ = false;
  bool closed_ = false;
};

}  // namespace tesmo
