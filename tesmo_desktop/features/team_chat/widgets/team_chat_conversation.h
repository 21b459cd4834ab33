#pragma once
// The open team chat room: the header (back arrow in the compact form, the room's name and
// member count with the members as tooltip, the in-room search toggle, the actions menu with
// Edit members for managers and Leave room, the close button in the wide form), the in-room
// search panel, the messages, and a composer made afresh for every room so that unsent text
// never moves to another room. The list follows the service's scroll requests: the newest
// message after the history arrives, the message jumped to in the middle; new messages scroll
// into view only while the reader is at the newest ones.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "tesmo_desktop/features/chat/models/chat_attachment.h"

class QLabel;
class QListView;
class QMenu;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace tesmo {

class ChatAttachmentDownload;
class ChatComposer;
class ChatEmptyState;
class ChatImageCache;
class ChatLoadStack;
class ChatService;
class GlassSearchField;
class TeamChatMessageListView;
class TeamChatSearchResultModel;

class TeamChatConversation : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxFileBytes = 20'971'520;

  TeamChatConversation(ChatService* chat, ChatImageCache* images, QWidget* parent = nullptr);

  void setCompact(bool compact);
  bool isCompact() const { return compact_; }
  void refresh();

  // Header actions.
  void toggleSearch();
  bool isSearchOpen() const { return searchOpen_; }
  void runInRoomSearch();
  void openEditMembers();
  void openLeaveDialog();
  void openAttachment(const ChatAttachment& attachment);
  // Downloads to the path the agent picks, suggested under the file's safe name; none when
  // no path was picked.
  ChatAttachmentDownload* downloadAttachment(const ChatAttachment& attachment);

  TeamChatMessageListView* messageList() const { return list_; }
  ChatComposer* composer() const { return composer_; }
  QToolButton* backButton() const { return back_; }
  QToolButton* closeButton() const { return close_; }
  QToolButton* searchToggle() const { return searchToggle_; }
  QToolButton* actionsButton() const { return actions_; }
  QMenu* actionsMenu() const { return menu_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* membersLabel() const { return members_; }
  GlassSearchField* searchField() const { return search_; }
  QListView* searchResults() const { return results_; }
  QLabel* noMatchesLabel() const { return noMatches_; }
  QWidget* loadingView() const;
  ChatEmptyState* emptyView() const;
  bool isShowingMessages() const;

  // The file picker of the composer (tests put their own in place of the desktop's dialog).
  using FilePicker = std::function<QStringList(QWidget* parent, const QStringList& extensions)>;
  void setFilePicker(FilePicker picker) { filePicker_ = std::move(picker); }
  // The save dialog of a download (tests put their own in place of the desktop's).
  using SavePathPicker = std::function<QString(QWidget* parent, const QString& suggestedName)>;
  void setSavePathPicker(SavePathPicker picker) { savePicker_ = std::move(picker); }

 Q_SIGNALS:
  // A snack bar text for the window.
  void notice(const QString& text);

 private:
  void rebuildComposer(const QString& roomId);
  void syncScroll();
  void scrollToTarget(const QString& targetId, int attempt);
  void scrollToLatest();
  void closeSearchPanel();
  void applyTexts();

  QPointer<ChatService> chat_;
  ChatImageCache* images_;
  bool compact_ = false;
  QVBoxLayout* column_;
  QToolButton* back_;
  QLabel* title_;
  QLabel* members_;
  QToolButton* searchToggle_;
  QToolButton* actions_;
  QMenu* menu_;
  QToolButton* close_;
  QWidget* searchPanel_;
  GlassSearchField* search_;
  QToolButton* searchGo_;
  QWidget* searchBusy_;
  QListView* results_;
  TeamChatSearchResultModel* resultModel_;
  QLabel* noMatches_;
  ChatLoadStack* body_;
  TeamChatMessageListView* list_;
  ChatComposer* composer_ = nullptr;
  QString composerRoom_;
  FilePicker filePicker_;
  SavePathPicker savePicker_;
  bool searchOpen_ = false;
  bool firstSync_ = true;
  quint64 handledScrollRequest_ = 0;
  QString syncedRoomId_;
  int syncedCount_ = 0;
  bool syncedPendingFollow_ = false;
};

}  // namespace tesmo
