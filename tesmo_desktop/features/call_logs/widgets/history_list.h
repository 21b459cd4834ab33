#pragma once
// The list of the history screens (call logs, voicemails, the calls timeline): a model of
// prepared rows, a delegate that paints one row, and a list view that reports taps on a row
// and on its call button, asks for the next page near its end and carries the one inline
// voicemail player under the open row.
#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace tesmo {

// Elapsed time of the player: "m:ss" below one hour, "h:mm:ss" from one hour on; negative counts as 0.
QString formatTrayCallElapsed(qint64 seconds);

// What one row shows, prepared by the screen.
struct HistoryRow {
  enum class Kind { log, voicemail, player, spinner };
  Kind kind = Kind::log;
  QString key;          // "log-<start>-<number>" or "vm-<uuid>"
  QString title;
  QString avatarName;
  QString line2;        // status line (call logs) or time and duration (voicemails)
  QString glyphIcon;    // icon before line2 (empty: none)
  bool missed = false;  // title and line in red
  bool unread = false;
  bool active = false;  // the open voicemail
  QString loadingText;  // player slot of a voicemail that is not playing yet
  QString timeText;     // call logs: the time at the right of the title
  QString tooltip;      // full timestamp
  QString callTooltip;
  QString avatarTooltip;
  QString number;       // dialled by the call button
  int sourceIndex = -1; // position in the screen's loaded list
};

// A row of the model: an entry of one of its source lists.
struct HistoryRowRef {
  int source = 0;
  int index = 0;
};

// The rows the list shows, as references into row lists the screen keeps prepared: typing a
// search or opening a voicemail changes only which rows show, and copies none of them.
class HistoryRowModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { RowRole = Qt::UserRole + 1 };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(order_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;
  // Shows every row of one list, in order.
  void setRows(QList<HistoryRow> rows);
  // Shows the rows of the sources named by order.
  void setRows(QList<QList<HistoryRow>> sources, QList<HistoryRowRef> order);
  QList<HistoryRow> rows() const;
  const HistoryRow* rowAt(int row) const {
    if (row < 0 || row >= order_.size()) return nullptr;
    const HistoryRowRef& r = order_[row];
    return &sources_[r.source][r.index];
  }

 private:
  QList<QList<HistoryRow>> sources_;
  QList<HistoryRowRef> order_;
};

class HistoryRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 60;
  static constexpr int kSideInset = 8;
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Parts of a row at rect (the row's own rect, whatever the player under it).
  static QRect avatarRect(const QRect& rect);
  static QRect callButtonRect(const QRect& rect);
  static QRect textRect(const QRect& rect);
};

// The small player under the open voicemail: play or pause, a seek bar with times, mute.
class VoicemailInlinePlayer : public QWidget {
  Q_OBJECT
 public:
  explicit VoicemailInlinePlayer(QWidget* parent = nullptr);
  void setState(qint64 positionMs, qint64 durationMs, bool playing, bool muted);
  QToolButton* playButton() const { return play_; }
  QToolButton* muteButton() const { return mute_; }
  QSlider* seekBar() const { return seek_; }
  QString positionText() const;
  QString durationText() const;

 Q_SIGNALS:
  void playPause();
  void seekTo(qint64 positionMs);
  void toggleMute();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QToolButton* play_;
  QSlider* seek_;
  QLabel* position_;
  QLabel* duration_;
  QToolButton* mute_;
  qint64 durationMs_ = 0;
  bool dragging_ = false;
};

class HistoryListView : public QListView {
  Q_OBJECT
 public:
  // The next page is asked for within this distance of the end.
  static constexpr int kPagingDistance = 200;
  explicit HistoryListView(QWidget* parent = nullptr);
  HistoryRowModel* rowModel() const { return model_; }
  VoicemailInlinePlayer* player() const { return player_; }
  // The row whose slot the player covers, or -1.
  int playerRow() const;
  // Taps as a person makes them (tests).
  void tapRow(int row);
  void tapCall(int row);

 Q_SIGNALS:
  void rowTapped(int row);
  void callTapped(int row);
  void nearEnd();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void positionPlayer();
  void checkNearEnd();
  HistoryRowModel* model_ = nullptr;
  VoicemailInlinePlayer* player_ = nullptr;
};

// A ring that turns while something loads.
class HistoryBusyRing : public QWidget {
  Q_OBJECT
 public:
  explicit HistoryBusyRing(int size = 28, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int size_;
  int angle_ = 0;
  int timer_ = 0;
};

}  // namespace tesmo
