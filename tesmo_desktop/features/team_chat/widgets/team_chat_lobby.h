#pragma once
// The Team Chat side of the chat page's left pane: the search field (room names at once,
// messages on the server after a pause), refresh and new room; below, the lobby search's
// message hits, then the rooms (newest activity first) with their unread badges. The list is
// one model of rows painted by one delegate.
#include <QAbstractListModel>
#include <QListView>
#include <QLocale>
#include <functional>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include "tesmo_desktop/features/team_chat/models/team_chat_models.h"

class QStackedLayout;
class QToolButton;

namespace tesmo {

class ChatService;
class GlassSearchField;

class TeamChatLobbyModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class Kind { resultsHeader, hit, divider, empty, room };
  struct Row {
    Kind kind = Kind::room;
    int index = -1;  // into hits() or rooms()
  };
  explicit TeamChatLobbyModel(ChatService* chat, QObject* parent = nullptr);

  void refresh();
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  const Row& row(int r) const { return rows_.at(r); }
  const QList<TeamChatGroup>& rooms() const { return rooms_; }
  const QList<TeamChatSearchHit>& hits() const { return hits_; }
  QString displayName(const TeamChatGroup& room) const;
  QString openRoomId() const { return openId_; }
  bool isSearching() const { return searching_; }
  bool hasTerm() const { return hasTerm_; }
  // The row of the room with that id, or -1.
  int rowOfRoom(const QString& id) const;
  void setTexts(const QString& fallback, const QString& attachment) {
    fallback_ = fallback;
    attachment_ = attachment;
  }
  const QString& attachmentLabel() const { return attachment_; }

 private:
  QPointer<ChatService> chat_;
  QList<Row> rows_;
  QList<TeamChatGroup> rooms_;
  QList<TeamChatSearchHit> hits_;
  QString openId_;
  bool searching_ = false;
  bool hasTerm_ = false;
  QString fallback_ = QStringLiteral("Team group");
  QString attachment_ = QStringLiteral("Attachment");
};

class TeamChatLobbyDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRoomHeight = 62;
  static constexpr int kGap = 6;
  explicit TeamChatLobbyDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  std::function<QString(int)> memberCountText = [](int n) { return n == 1 ? QStringLiteral("1 member") : QString::number(n) + QStringLiteral(" members"); };
  std::function<QString(int)> resultsText = [](int n) { return QStringLiteral("Message results (%1)").arg(n); };
  QString startConversation = QStringLiteral("Start a conversation");
  QString emptyTitle = QStringLiteral("No team rooms yet");
  QString emptyBody = QStringLiteral("Use + to start a chat with other agents.");
  QString noRooms = QStringLiteral("No rooms found.");
  QLocale locale;
};

class TeamChatLobby : public QWidget {
  Q_OBJECT
 public:
  explicit TeamChatLobby(ChatService* chat, QWidget* parent = nullptr);

  void refresh();
  // A click on a row: a room opens, a hit opens its room at the message.
  void activateRow(int row);
  void openCreateDialog();

  TeamChatLobbyModel* model() const { return model_; }
  QListView* list() const { return list_; }
  GlassSearchField* searchField() const { return search_; }
  QToolButton* refreshButton() const { return refresh_; }
  QToolButton* newRoomButton() const { return newRoom_; }
  bool isShowingLoading() const;

 private:
  void applyTexts();
  QPointer<ChatService> chat_;
  TeamChatLobbyModel* model_;
  TeamChatLobbyDelegate* delegate_;
  GlassSearchField* search_;
  QToolButton* refresh_;
  QToolButton* newRoom_;
  QStackedLayout* stack_;
  QWidget* loading_;
  QListView* list_;
};

}  // namespace tesmo
