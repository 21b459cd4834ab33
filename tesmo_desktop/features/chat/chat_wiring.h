#pragma once
// How the customer chat is connected to the rest of the root: the main window's visibility
// and focus, as the chat's alerts need them, and the chat notifications' two actions (a
// click opens the conversation, the inline reply answers in it; a reply that cannot go out
// is reported with a "Reply not sent" notification). The chat service follows the
// real-time channel itself (it is given the channel when the root creates it).
#include <QString>

#include "tesmo_desktop/features/chat/services/chat_service.h"

namespace tesmo {

struct AppServices;
class AppLocalizations;
class WindowEvents;

void wireChat(const AppServices& services, WindowEvents* windowEvents);

// Why a quick reply did not go out, in the user's language; empty for a reply that went out.
QString quickReplyFailureText(ChatService::QuickReplyOutcome outcome, const AppLocalizations& l10n);

}  // namespace tesmo
