#pragma once
// The one-time question, after a signed-in layout's first frame, whether this program should
// open phone-number links. Asked at most once per run and, once shown, never again
// (preference tel_handler_prompt_shown); only where the program may claim the role and does
// not hold it yet (ProtocolHandlerService::shouldPrompt). It never covers a meeting: while a
// page lies over the layout (a meeting's join page) or a meeting runs, it waits for them to go.
#include <QPointer>
#include <QWidget>

namespace tesmo {

class MeetService;
class ProtocolHandlerService;
class GlassAlertDialog;

class TelHandlerPrompt {
 public:
  // Asks the service and, when it agrees, shows the prompt over host's window; "Use Tesmo"
  // claims the role and reports the result in the window's snack bar. meet: the meeting service
  // whose running meetings the prompt waits for (none: no meetings).
  static void maybePrompt(QWidget* host, ProtocolHandlerService* service, MeetService* meet = nullptr);
  // The prompt open over a window, if any.
  static GlassAlertDialog* openPrompt(QWidget* window);

 private:
  static void showPrompt(QWidget* host, ProtocolHandlerService* service, QPointer<MeetService> meet);
};

}  // namespace tesmo
