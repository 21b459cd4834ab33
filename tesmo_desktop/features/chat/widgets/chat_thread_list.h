#pragma once
// The customer thread pane: the Team/Mine switch, the status filter chips, and the thread
// list, grouped by the agent's queues (each section with its own filter and fold), then the
// conversations of no queue of the agent's, then "See more". The list is one model of rows
// (section headers, thread tiles, notes, "See more") painted by one delegate.
#include <QAbstractButton>
#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include "tesmo_desktop/features/chat/models/chat_thread.h"
#include "tesmo_desktop/features/chat/widgets/chat_view_rules.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace tesmo {

class ChatService;
class ChatImageCache;
class ChatLoadStack;

// The centred empty state: a chat-bubble glyph, a title and a body text.
class ChatEmptyState : public QWidget {
  Q_OBJECT
 public:
  explicit ChatEmptyState(QWidget* parent = nullptr);
  void setTexts(const QString& title, const QString& body);
  QString title() const;

 private:
  QLabel* title_;
  QLabel* body_;
};

class ChatThreadListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class Kind { queueHeader, thread, note, seeMore };
  enum class Note { noFilterMatches, noQueueChats };
  struct Row {
    Kind kind = Kind::thread;
    QString queueId;    // headers, notes, and threads inside a section
    QString label;      // header: the queue's label; thread: its queue label
    int unread = 0;     // header: threads of the section with unread messages
    int threadIndex = -1;
    Note note = Note::noQueueChats;
    bool selected = false;
  };
  // A section's own state, kept while the section stays in the list.
  struct SectionState {
    QueueFilter filter = QueueFilter::all;
    bool expanded = true;
  };
  static constexpr int kSeeMoreMinimum = 20;

  explicit ChatThreadListModel(ChatService* chat, QObject* parent = nullptr);

  // Reads the service again.
  void refresh();
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  const Row& row(int r) const { return rows_.at(r); }
  const ChatThread& thread(int index) const { return threads_.at(index); }
  const QList<ChatThread>& visibleThreads() const { return threads_; }
  bool hasGroups() const { return groups_ > 0; }
  bool isEmptyList() const { return threads_.isEmpty() && groups_ == 0; }
  SectionState section(const QString& queueId) const { return sections_.value(queueId); }
  void setSectionFilter(const QString& queueId, QueueFilter filter);
  void toggleSection(const QString& queueId);
  QString chatHost() const { return host_; }
  // The row of the thread with that id, or -1.
  int rowOfThread(const QString& id) const;

 private:
  QPointer<ChatService> chat_;
  QList<ChatThread> threads_;  // the visible threads, in list order
  QList<Row> rows_;
  QHash<QString, SectionState> sections_;
  int groups_ = 0;
  QString host_;
};

class ChatThreadDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kTileHeight = 70;
  static constexpr int kTileGap = 6;
  static constexpr int kHeaderHeight = 44;

  ChatThreadDelegate(ChatImageCache* images, QObject* parent = nullptr);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The filter button of a section header row.
  static QRectF filterButton(const QRectF& row);

 private:
  void paintThread(QPainter& p, const QStyleOptionViewItem& option, const ChatThreadListModel& model,
                   const ChatThreadListModel::Row& row) const;
  ChatImageCache* images_;
};

class TeamChatLobby;

// One of the two lobby tabs over the thread pane: a glyph, a label, the brand-blue underline
// while selected, and (Team Chat only) a red badge with the count of rooms with unread messages.
class ChatLobbyTab : public QAbstractButton {
  Q_OBJECT
 public:
  ChatLobbyTab(const QString& icon, QWidget* parent = nullptr);
  void setBadge(int count);
  int badge() const { return badge_; }
  // "99+" from 100.
  static QString badgeText(int count);
  QSize sizeHint() const override { return {120, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  int badge_ = 0;
};

class ChatThreadPane : public QWidget {
  Q_OBJECT
 public:
  ChatThreadPane(ChatService* chat, ChatImageCache* images, QWidget* parent = nullptr);

  ChatLobbyTab* customersTab() const { return customersTab_; }
  ChatLobbyTab* teamTab() const { return teamTab_; }
  TeamChatLobby* teamLobby() const { return teamLobby_; }

 Q_SIGNALS:
  // A lobby tab was tapped (team: the Team Chat tab).
  void lobbySelected(bool team);

 public:
  ChatThreadListModel* model() const { return model_; }
  QListView* list() const { return list_; }
  void refresh();
  // What a click on the row does (tests and the list's clicks): a header folds or opens its
  // section (or opens its filter menu when onFilter), a tile opens its conversation, "See
  // more" loads the next page.
  void activateRow(int row, bool onFilter = false);

 private:
  void showFilterMenu(const QString& queueId, const QPoint& globalPos);
  QPointer<ChatService> chat_;
  ChatThreadListModel* model_;
  QListView* list_;
  ChatLoadStack* body_;
  QPushButton* team_;
  QPushButton* mine_;
  QList<QPushButton*> chips_;
  ChatLobbyTab* customersTab_;
  ChatLobbyTab* teamTab_;
  QStackedLayout* lobbyStack_;
  QWidget* customers_;
  TeamChatLobby* teamLobby_;
};

}  // namespace tesmo
