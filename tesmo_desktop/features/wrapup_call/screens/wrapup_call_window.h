#pragma once
// The wrap-up window: a second top-level window with its own engine, whose only input is
// the arguments text of that engine. This first version shows the caller's number and the
// queue the call came through; the contact and wrap-up form comes with the agent desk.
#include <QString>

#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_window_arguments.h"

class QWidget;
namespace platform {
class Engine;
}

namespace tesmo {

// "Wrap-up call" when the wrap-up form is offered, else "Contact".
QString wrapupCallWindowTitle(const WrapupCallWindowArguments& args);

// Builds the window for the arguments (900 x 720, at least 720 x 560, centred), shows and
// focuses it. The window deletes itself when closed, and the engine with it.
QWidget* runWrapupCallWindow(const WrapupCallWindowArguments& args, platform::Engine* engine);

// What the program does first in a new engine: when the engine's argument text parses as
// wrap-up window arguments, this engine is a wrap-up window and gets one; otherwise null.
QWidget* startWrapupCallEngine(platform::Engine* engine);

}  // namespace tesmo
