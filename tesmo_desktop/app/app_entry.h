#pragma once
// The one C entry point of the App library. The host creates the application object and
// the main window (hidden), registers its channels and plug-ins on the main engine, loads
// the library and calls this; the App builds its screens into the window and shows it.
#include <QtGlobal>

class QWidget;
namespace platform {
class Engine;
}

extern "C" {
// Returns 0 when the App started; anything else is a start-up failure.
Q_DECL_EXPORT int tesmo_app_start(QWidget* mainWindow, platform::Engine* engine);
using TesmoAppStartFn = int (*)(QWidget*, platform::Engine*);
}

inline constexpr const char* kTesmoAppStartSymbol = "tesmo_app_start";
