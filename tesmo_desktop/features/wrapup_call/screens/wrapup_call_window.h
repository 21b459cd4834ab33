#pragma once
// The wrap-up window: a second top-level window with its own engine, whose only input is
// the arguments text of that engine (written by this process, never taken from outside).
// It holds the contact and wrap-up form, takes the user's theme from the stored
// preferences, saves through the tenant's REST interface by itself and closes itself after
// a save. Closing it with a typed, unsaved form asks first.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_window_arguments.h"

#include <QMessageBox>
namespace platform {
class Engine;
}

namespace tesmo {

class ThemeService;
class WrapupCallDialog;

class WrapupCallWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr QSize kSize{900, 720};
  static constexpr QSize kMinimumSize{720, 560};

  explicit WrapupCallWindow(WrapupCallWindowArguments args);

  const WrapupCallWindowArguments& arguments() const { return args_; }
  WrapupCallDialog* dialog() const { return dialog_; }
  // The question asked before unsaved input is discarded, while it is open.
  QMessageBox* discardQuestion() const { return question_; }
  // True while the form holds input that closing would lose.
  bool hasUnsavedInput() const;
  // Closes the window; when the form holds unsaved input, asks first and calls `closed`
  // (if given) only once the window really closed, or `kept` (if given) when the user keeps the
  // input. Asked again while the question is open, it waits for the same answer.
  void requestClose(std::function<void()> closed = {}, std::function<void()> kept = {});

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void askToDiscard(std::function<void()> closed, std::function<void()> kept);

  WrapupCallWindowArguments args_;
  WrapupCallDialog* dialog_ = nullptr;
  ThemeService* theme_ = nullptr;
  QPointer<QMessageBox> question_;
  // Who waits for the open question's answer: told when the window closed, or when kept.
  QList<std::function<void()>> closedWaiters_;
  QList<std::function<void()>> keptWaiters_;
  bool discardConfirmed_ = false;
};

// "Wrap-up call" when the wrap-up form is offered, else "Contact".
QString wrapupCallWindowTitle(const WrapupCallWindowArguments& args);

// Builds the window for the arguments (900 x 720, at least 720 x 560, centred), shows and
// focuses it. The window deletes itself when closed, and the engine with it.
WrapupCallWindow* runWrapupCallWindow(const WrapupCallWindowArguments& args, platform::Engine* engine);

// What the program does first in a new engine: when the engine's argument text parses as
// wrap-up window arguments, this engine is a wrap-up window and gets one; otherwise null.
WrapupCallWindow* startWrapupCallEngine(platform::Engine* engine);

// The wrap-up windows open now.
QList<WrapupCallWindow*> openWrapupCallWindows();

// Before the program ends or the account goes: true when no wrap-up window holds unsaved input.
// Otherwise asks in each such window in turn whether to discard it, and returns false; once
// every one was discarded, `proceed` runs. Keeping any one stops there: `proceed` never runs and
// `kept` (when given) does.
bool confirmDiscardWrapupWindows(std::function<void()> proceed, std::function<void()> kept = {});

}  // namespace tesmo
