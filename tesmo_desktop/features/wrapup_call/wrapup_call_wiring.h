#pragma once
// The wrap-up feature's connections to the main window: the tray's Exit, installing an
// update, "Reset & quit" and signing out first ask open wrap-up windows whether to discard
// what the user typed and did not save.
namespace tesmo {

class WindowEvents;

void wireWrapupCall(WindowEvents* windowEvents);

}  // namespace tesmo
