#pragma once
// What the chat tests set on the service that only its loaders and views set otherwise.
#include "tesmo_desktop/features/chat/services/chat_service.h"

namespace tesmo {

class ChatServiceTestAccess {
 public:
  // Opens a conversation without loading its history.
  static void open(ChatService& chat, const ChatThread& thread) { chat.selectedThread_ = thread; }
  // The signed-in agent as the start-up load would have stored it.
  static void signIn(ChatService& chat, const ChatIdentity& identity) { chat.identity_ = identity; }
  // The thread list as a loaded page would leave it.
  static void setThreads(ChatService& chat, const QList<ChatThread>& threads, bool hasMore = false) {
    chat.threads_ = threads;
    chat.hasMoreThreads_ = hasMore;
    Q_EMIT chat.changed();
  }
  // The open conversation's messages as history pages would leave them.
  static void setMessages(ChatService& chat, const QList<ChatMessage>& messages, bool hasMore = false) {
    chat.messages_ = messages;
    chat.hasMoreMessages_ = hasMore;
    Q_EMIT chat.changed();
  }
  static void setPermissionMode(ChatService& chat, int mode) {
    chat.permissions_.permissionMode = mode;
    Q_EMIT chat.changed();
  }
};

}  // namespace tesmo
