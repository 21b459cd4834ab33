// Opens one wrap-up window with the tenant simulator's sample data (Nora Lindqvist calling
// the Sales queue) on a chosen tab, for screenshots under Xvfb. Not a test.
// usage: wrapup_window_preview TAB-INDEX [masked|errors]   (theme: from the preferences file)
//   errors: a save that failed (nothing listens at the tenant address), then a blank last name.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "platform/method_channel.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_dialog.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"

// Fills the window's arguments by hand, packs them into an engine and has startWrapupCallEngine
// build the window from them. The second argument picks one mode at most, so masked numbers and
// errors cannot be combined. What needs a running window, the typed note and the wait for the
// failed save, hangs on timers that fire once app.exec() runs.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  using namespace tesmo;
  // Text that is no number becomes 0 in toInt, so "abc" opens the first tab just as no argument
  // does.
  const int tab = argc > 1 ? QString::fromUtf8(argv[1]).toInt() : 0;
  const bool masked = argc > 2 && QString::fromUtf8(argv[2]) == QLatin1String("masked");
  const bool errors = argc > 2 && QString::fromUtf8(argv[2]) == QLatin1String("errors");

  WrapupCallWindowArguments args;
  args.callId = "preview";
  // A loopback address, so a save never leaves this machine.
  args.domain = "127.0.0.254";
  args.phoneNumber = "+4940123456";
  args.queueExtension = "9001";
  args.showWrapUp = true;
  args.showQueueScript = true;
  args.queueScript = "Thank the caller for calling Sales and ask for their customer number.";
  args.hideContactNumber = masked;
  WrapupContact nora;
  nora.id = "5b0d6a52-3c1f-4d7e-8e21-0a9f4c6b7d11";
  nora.companyName = "Northwind Traders";
  nora.firstName = "Nora";
  nora.lastName = "Lindqvist";
  nora.email = "nora.lindqvist@northwind.example";
  nora.address1 = "Hafenstrasse 12";
  nora.address2 = "20457 Hamburg";
  nora.phone = "+4940123456";
  nora.officePhone = "+494012345600";
  args.lookup.content = nora;
  args.lookup.wrapupCodes = {{"c1", "Sale closed"}, {"c2", "Quote sent"}, {"c3", "Not interested"}};
  args.lookup.wrapupNotes = {
      {"Order status", "Asked about delivery of order 4711; promised a call back.", "alice", "1001", "2026-11-30 14:05:12"},
      {"Quote sent", "Sent the quote for 40 seats, valid until the end of the month. She will discuss it with her team.", "bob",
       "1002", "2026-12-02 09:41:55"},
  };
  WrapupCallWindow* window =
      startWrapupCallEngine(platform::Engine::create(WrapupCallWindowArguments::kBusinessId, {args.toArguments()}));
  if (!window) return 1;
  window->dialog()->tabs()->setCurrentIndex(tab);
  // With wrap-up shown, index 2 is the note tab. The window is the timer's context, so the call is
  // dropped if the window goes first.
  if (tab == 2) QTimer::singleShot(0, window, [window] { window->dialog()->noteEdit()->setPlainText("Wants a quote for 40 seats.\nCall back on Monday."); });
  if (errors) {
    WrapupCallDialog* form = window->dialog();
    // All required fields are filled at this point, so this first submit passes validation and
    // really tries to send.
    form->submit();
    QTimer* poll = new QTimer(form);
    QObject::connect(poll, &QTimer::timeout, form, [form, poll] {
      // The last name may only be cleared once the save has ended. The timer stops before the
      // second submit, which then halts at the blank field, so this sequence runs once.
      if (form->isSaving()) return;
      poll->stop();
      form->field(WrapupCallDialog::Field::lastName)->clear();
      form->submit();
    });
    poll->start(50);
  }
  std::printf("wrap-up window shown\n");
  // Output to a pipe is buffered and exec() does not return while the window is open; without the
  // flush a waiting script would not see the line.
  std::fflush(stdout);
  return app.exec();
}
