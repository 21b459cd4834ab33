#pragma once
// The Chat page: the header (title with search, settings for the owner's permission mode and
// refresh; or the search field), the error banner, and the body: from 760 px the thread pane
// (330 px) beside the open conversation, below that one of them at a time. The customer
// details drawer slides in from the right while a conversation is open. The thread pane's
// Team Chat tab shows the team rooms instead, and the open room takes the conversation's place;
// team chat's notices show as snack bars while the page is shown.
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace tesmo {

class ChatConversationPane;
class ChatDisplayInfoPanel;
class ChatImageCache;
class ChatService;
class ChatThreadPane;
class ChatEmptyState;
class GlassSearchField;
class TeamChatConversation;
struct TeamChatNotice;

class ChatScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideWidth = 760;
  static constexpr int kThreadPaneWidth = 330;
  static constexpr int kPaneGap = 16;

  explicit ChatScreen(ChatService* chat, QWidget* parent = nullptr);
  ~ChatScreen() override;

  bool isWide() const;
  bool isSearchOpen() const { return searchOpen_; }
  void openSearch();
  void closeHeaderSearch();
  void openSettings();
  void openInfo();
  void closeInfo();
  bool isInfoOpen() const;

  ChatThreadPane* threadPane() const { return threads_; }
  ChatConversationPane* conversationPane() const { return conversation_; }
  TeamChatConversation* teamConversation() const { return teamConversation_; }
  ChatEmptyState* teamNoRoom() const { return teamNoRoom_; }
  // The lobby tabs: Team Chat closes the header search first.
  void selectLobby(bool team);
  ChatDisplayInfoPanel* infoPanel() const { return info_; }
  GlassSearchField* searchField() const { return search_; }
  QToolButton* searchButton() const { return searchButton_; }
  QToolButton* settingsButton() const { return settingsButton_; }
  QToolButton* refreshButton() const { return refreshButton_; }
  QLabel* errorBanner() const { return error_; }
  ChatImageCache* images() const { return images_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void layoutBody();
  void showNotice(const QString& text);
  void showTeamNotice(const TeamChatNotice& notice);

  QPointer<ChatService> chat_;
  ChatImageCache* images_;
  QStackedLayout* headerStack_;
  QWidget* titleRow_;
  QLabel* title_;
  GlassSearchField* search_;
  QToolButton* searchButton_;
  QToolButton* settingsButton_;
  QToolButton* refreshButton_;
  QLabel* error_;
  QWidget* body_;
  ChatThreadPane* threads_;
  ChatConversationPane* conversation_;
  TeamChatConversation* teamConversation_;
  ChatEmptyState* teamNoRoom_;
  QWidget* drawer_;
  ChatDisplayInfoPanel* info_;
  bool searchOpen_ = false;
  bool started_ = false;
};

}  // namespace tesmo
