#pragma once
// Start of the App in a window engine: the main window's engine starts the services and the
// root view; a wrap-up window's engine (JSON arguments with businessId "wrapup_call") starts
// only that window.
#include <QPoint>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <optional>

class QWidget;
class QMainWindow;
namespace platform {
class Engine;
class Preferences;
}

namespace tesmo {

// The window geometry chosen at start from the preferences.
struct StartGeometry {
  bool compact = false;
  bool rememberSize = false;
  QSize minimum;
  QSize initial;
  QSize maximum;
  bool resizable = false;
  std::optional<QPoint> position;
};
StartGeometry startGeometry(const platform::Preferences& prefs);

// Runs the App's start in the engine that owns window. Returns 0 when started.
int runMain(QMainWindow* window, platform::Engine* engine);

}  // namespace tesmo

extern "C" {
// The one C entry point of the App library; the host calls it with the hidden main window
// and the main engine.
Q_DECL_EXPORT int tesmo_app_start(QWidget* mainWindow, platform::Engine* engine);
using TesmoAppStartFn = int (*)(QWidget*, platform::Engine*);
}

inline constexpr const char* kTesmoAppStartSymbol = "tesmo_app_start";
