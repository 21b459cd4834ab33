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
};

}  // namespace tesmo
