#pragma once
// How the customer chat is connected to the rest of the root: the main window's visibility
// and focus, as the chat's alerts need them. The chat service follows the real-time channel
// itself (it is given the channel when the root creates it).
namespace tesmo {

struct AppServices;
class WindowEvents;

void wireChat(const AppServices& services, WindowEvents* windowEvents);

}  // namespace tesmo
