#pragma once
// The one-time question, after a signed-in layout's first frame, whether this program should
// open phone-number links. Asked at most once per run and, once shown, never again
// (preference tel_handler_prompt_shown); only where the program may claim the role and does
// not hold it yet (ProtocolHandlerService::shouldPrompt).
#include <QWidget>

namespace tesmo {

class ProtocolHandlerService;
class GlassAlertDialog;

class TelHandlerPrompt {
 public:
  // Asks the service and, when it agrees, shows the prompt over host's window; "Use Tesmo"
  // claims the role and reports the result in the window's snack bar.
  static void maybePrompt(QWidget* host, ProtocolHandlerService* service);
  // The prompt open over a window, if any.
  static GlassAlertDialog* openPrompt(QWidget* window);

 private:
  static void showPrompt(QWidget* host, ProtocolHandlerService* service);
};

}  // namespace tesmo
