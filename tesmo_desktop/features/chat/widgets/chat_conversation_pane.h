#pragma once
// The open customer conversation: header (back arrow in compact form, channel, title, bot
// label, channel and status pills, Transfer, the actions menu), the messages, who is typing,
// running downloads, and the composer. Opening a conversation, a finished first page or a new
// message shows the newest message; an older page keeps the reader's place.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/chat/models/chat_attachment.h"

class QLabel;
class QMenu;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace tesmo {

class ChatAttachmentDownload;
class ChatComposer;
class ChatEmptyState;
class ChatImageCache;
class ChatImagePreview;
class ChatLoadStack;
class ChatMessageListView;
class ChatService;

class ChatConversationPane : public QWidget {
  Q_OBJECT
 public:
  ChatConversationPane(ChatService* chat, ChatImageCache* images, QWidget* parent = nullptr);

  void setCompact(bool compact);
  bool isCompact() const { return compact_; }
  // Reads the service again (every change of it).
  void refresh();

  ChatMessageListView* messageList() const { return list_; }
  ChatComposer* composer() const { return composer_; }
  QToolButton* backButton() const { return back_; }
  QToolButton* transferButton() const { return transfer_; }
  QToolButton* actionsButton() const { return actions_; }
  QMenu* actionsMenu() const { return menu_; }
  QLabel* typingLabel() const { return typing_; }
  QLabel* titleLabel() const { return title_; }
  QWidget* downloadsArea() const { return downloads_; }
  bool isPreservingPosition() const { return preserving_; }

  // The actions ("info", "transfer", "take", "export", "resolve").
  void runAction(const QString& value);
  void openTransferDialog();
  // A tap on a message's file: the preview for images, the desktop's handler for other links.
  void openAttachment(const ChatAttachment& attachment);
  // Asks where to save (the safe name suggested) and downloads with progress.
  ChatAttachmentDownload* downloadAttachment(const ChatAttachment& attachment);
  // Loads the older page and keeps the messages on screen where they are.
  QCoro::Task<void> loadOlderPreservingPosition();
  // Its two halves: remember the list's extent and offset (no scroll to the end meanwhile),
  // then move by what the list grew.
  struct ScrollMark {
    int maximum = 0;
    int value = 0;
  };
  ScrollMark beginPreserve();
  void endPreserve(const ScrollMark& mark);

  // The save dialog (tests put their own in place of the desktop's).
  using SavePathPicker = std::function<QString(QWidget* parent, const QString& suggestedName)>;
  void setSavePathPicker(SavePathPicker picker) { savePicker_ = std::move(picker); }

 Q_SIGNALS:
  void infoRequested();
  // A snack bar text for the window.
  void notice(const QString& text);

 private:
  void scheduleBottomScrollIfNeeded();
  void handleMessageScroll();
  void showMessageMenu(int messageIndex, bool onAttachment, const QPoint& globalPos);
  void applyTexts();
  QCoro::Task<void> runExport();

  QPointer<ChatService> chat_;
  ChatImageCache* images_;
  bool compact_ = false;
  QStackedLayout* stack_;
  ChatEmptyState* noThread_;
  QWidget* conversation_;
  QToolButton* back_;
  QWidget* channelIcon_;
  QLabel* title_;
  QLabel* bot_;
  QWidget* pills_;
  QToolButton* transfer_;
  QToolButton* actions_;
  QMenu* menu_;
  ChatLoadStack* messages_;
  ChatMessageListView* list_;
  QLabel* typing_;
  QWidget* downloads_;
  QVBoxLayout* downloadsColumn_;
  ChatComposer* composer_;
  SavePathPicker savePicker_;
  // What the last refresh saw, for the scroll to the newest message.
  QString seenThreadId_;
  int seenCount_ = 0;
  bool seenLoading_ = false;
  bool preserving_ = false;
};

}  // namespace tesmo
