#include "tesmo_desktop/features/chat/chat_wiring.h"

#include "tesmo_desktop/app/app_services.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/shell/widgets/window_events.h"

namespace tesmo {

void wireChat(const AppServices& services, WindowEvents* windowEvents) {
  ChatService* chat = services.chat;
  if (!chat || !windowEvents) return;
  chat->setWindowVisible(windowEvents->chatWindowVisible());
  chat->setWindowFocused(windowEvents->chatWindowFocused());
  QObject::connect(windowEvents, &WindowEvents::chatWindowVisibleChanged, chat, &ChatService::setWindowVisible);
  QObject::connect(windowEvents, &WindowEvents::chatWindowFocusedChanged, chat, &ChatService::setWindowFocused);
}

}  // namespace tesmo
