#pragma once
// The wrap-up feature's connections to the main window: the tray's Exit (and every other
// way the program ends from the main window) first asks open wrap-up windows whether to
// discard what the user typed and did not save.
namespace tesmo {

class WindowEvents;

void wireWrapupCall(WindowEvents* windowEvents);

}  // namespace tesmo
