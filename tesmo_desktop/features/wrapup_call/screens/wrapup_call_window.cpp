/*
 * Shows the contact and wrap-up form in a top-level window and keeps typed input from being lost
 * on closing. startWrapupCallEngine parses the engine's first argument, and runWrapupCallWindow
 * builds the window and makes it the engine's parent, which is how open windows are found later.
 * Closing with unsaved input leads to askToDiscard, which shares one question among everyone who
 * waits for its answer. confirmDiscardWrapupWindows chains such closings, window after window,
 * before the program may go on.
 */
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "platform/log.h"
#include "platform/method_channel.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_dialog.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_texts.h"

namespace tesmo {

namespace {

const platform::Logger log{QStringLiteral("WrapupCallWindow")};

// The theme stored by the main window. Both windows share one application, so the theme is
// applied only when this window's reading differs from what is applied (a window started
// on its own, or before the main window applied its theme).
void followStoredTheme(ThemeService* theme) {
  const AppThemeData data = AppTheme::getTheme(*theme);
  // An empty application style sheet counts as no theme applied yet. The scales are floating-point
  // numbers, so they are compared with a tolerance and a rounding difference does not restyle the
  // application.
  if (qApp->styleSheet().isEmpty() || data.brightness != AppColors::current() ||
      !qFuzzyCompare(data.fontScale, AppTheme::textScale())) {
    AppTheme::apply(data);
  }
}

}  // namespace

QString wrapupCallWindowTitle(const WrapupCallWindowArguments& args) {
  return args.showWrapUp ? wrapupTexts().wrapupTitle() : wrapupTexts().wrapupContactTitle();
}

WrapupCallWindow::WrapupCallWindow(WrapupCallWindowArguments args) : QWidget(nullptr, Qt::Window), args_(std::move(args)) {
  // An accepted close only schedules the deletion, so the object and its members outlive close()
  // until the event loop deletes them. The callbacks run after close() below depend on that.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("wrapupCallWindow"));
  setWindowTitle(wrapupCallWindowTitle(args_));
  setMinimumSize(kMinimumSize);
  resize(kSize);
  setAutoFillBackground(true);  // the theme's background colour (the palette's window colour)
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));  // the form is English only

  theme_ = new ThemeService(this);
  if (theme_->isLoaded()) followStoredTheme(theme_);
  connect(theme_, &ThemeService::changed, this, [this] { followStoredTheme(theme_); });

  WrapupCallDialogOptions options;
  options.phoneNumber = args_.phoneNumber;
  options.queueExtension = args_.queueExtension;
  options.showWrapUp = args_.showWrapUp;
  options.showQueueScript = args_.showQueueScript;
  options.queueScript = args_.queueScript;
  options.hideContactNumber = args_.hideContactNumber;
  // The form belongs to the account signed in now: it never goes out with another's session.
  dialog_ = new WrapupCallDialog(WrapupCallApi(args_.domain, WrapupCallApi::signedInAccount()), args_.lookup, options, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(dialog_);
  // The flag has to be set before close(), because closeEvent consults it. With `saved` false the
  // close takes the ordinary way and may still bring up the question.
  connect(dialog_, &WrapupCallDialog::closeRequested, this, [this](bool saved) {
    if (saved) discardConfirmed_ = true;  // nothing typed is left unsaved
    close();
  });
}

// The flag outranks the form: once the user has agreed to discard, the form still reports changes,
// yet the window must be able to close.
bool WrapupCallWindow::hasUnsavedInput() const { return !discardConfirmed_ && dialog_->hasUnsavedChanges(); }

// Ignoring the event keeps the window open while the question is shown. If the user discards, the
// button handler calls close() a second time, and this method then lets it through because
// discardConfirmed_ is set.
void WrapupCallWindow::closeEvent(QCloseEvent* event) {
  if (!hasUnsavedInput()) {
    QWidget::closeEvent(event);
    return;
  }
  event->ignore();
  askToDiscard({}, {});
}

// Without unsaved input `closed` runs before this method returns; otherwise it runs later, from
// the answer to the question. Callers have to cope with both.
void WrapupCallWindow::requestClose(std::function<void()> closed, std::function<void()> kept) {
  if (!hasUnsavedInput()) {
    discardConfirmed_ = true;
    close();
    if (closed) closed();
    return;
  }
  askToDiscard(std::move(closed), std::move(kept));
}

// The callbacks are stored before the check for an open question, so a second request adds its
// waiters to the same answer instead of opening another box.
void WrapupCallWindow::askToDiscard(std::function<void()> closed, std::function<void()> kept) {
  if (closed) closedWaiters_ << std::move(closed);
  if (kept) keptWaiters_ << std::move(kept);
  show();
  raise();
  activateWindow();
  // question_ is a QPointer and turns null when the box deletes itself, so a later request builds
  // a new question.
  if (question_) {
    question_->raise();
    return;
  }
  const AppLocalizations& l10n = wrapupTexts();
  auto* box = new QMessageBox(QMessageBox::Warning, l10n.wrapupDiscardTitle(), l10n.wrapupDiscardBody(), QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("discardQuestion"));
  box->setInformativeText(l10n.wrapupDiscardQuestion());
  QPushButton* discard = box->addButton(l10n.wrapupDiscard(), QMessageBox::DestructiveRole);
  discard->setObjectName(QStringLiteral("discardButton"));
  QPushButton* keep = box->addButton(l10n.wrapupKeepEditing(), QMessageBox::RejectRole);
  keep->setObjectName(QStringLiteral("keepButton"));
  // Enter and Escape both choose to keep the input, so a hasty key press discards nothing.
  box->setDefaultButton(keep);
  box->setEscapeButton(keep);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Only this window is blocked, and open() returns at once. The answer therefore arrives through
  // buttonClicked, after askToDiscard has returned.
  box->setWindowModality(Qt::WindowModal);
  question_ = box;
  connect(box, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
    if (button != discard) {
      // Kept: whoever waited hears it, and asks again another time.
      closedWaiters_.clear();
      // The list is emptied before its callbacks run. One that asks again then adds to a fresh
      // list and not to the one being walked.
      const QList<std::function<void()>> waiting = std::exchange(keptWaiters_, {});
      for (const auto& f : waiting) f();
      return;
    }
    log(QStringLiteral("unsaved input discarded"));
    // Set ahead of the delayed close(), whose closeEvent would otherwise ask the same question
    // again.
    discardConfirmed_ = true;
    keptWaiters_.clear();
    // Closed after the question has gone.
    QTimer::singleShot(0, this, [this] {
      // With `this` as the timer's context, the call is dropped if the window is destroyed first.
      close();
      // By now the window is hidden but not yet deleted. A waiter that runs
      // confirmDiscardWrapupWindows again therefore no longer finds it among the open windows and
      // moves on to the next.
      const QList<std::function<void()>> waiting = std::exchange(closedWaiters_, {});
      for (const auto& f : waiting) f();
    });
  });
  box->open();
}

WrapupCallWindow* runWrapupCallWindow(const WrapupCallWindowArguments& args, platform::Engine* engine) {
  auto* window = new WrapupCallWindow(args);
  // The parent link ties the engine's life to the window and lets openWrapupCallWindows get from
  // an engine to its window.
  if (engine) engine->setParent(window);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres within the area left free by taskbars and docks. With 1920 x 1040 available at the
    // origin, a 900 x 720 window gets its top left corner at (510, 160).
    QRect frame(QPoint(), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

// A null result leaves the engine without a window as its parent, so it stays with the caller. An
// engine without arguments yields an empty text here, not an out-of-range access.
WrapupCallWindow* startWrapupCallEngine(platform::Engine* engine) {
  if (!engine) return nullptr;
  const auto args = WrapupCallWindowArguments::tryParse(engine->arguments().value(0));
  if (!args) return nullptr;
  return runWrapupCallWindow(*args, engine);
}

QList<WrapupCallWindow*> openWrapupCallWindows() {
  QList<WrapupCallWindow*> windows;
  for (platform::Engine* engine : platform::Engine::all()) {
    auto* window = qobject_cast<WrapupCallWindow*>(engine->parent());
    if (window && window->isVisible()) windows.append(window);  // a closed window waits to be deleted
  }
  return windows;
}

// On true nothing has been asked and the caller goes on by itself; `proceed` is not called. With
// unsaved input in windows A and B, the first call asks in A and returns false. Once A has closed,
// the function runs again and asks in B, and after B has closed it finds nothing more and
// `proceed` runs.
bool confirmDiscardWrapupWindows(std::function<void()> proceed, std::function<void()> kept) {
  for (WrapupCallWindow* window : openWrapupCallWindows()) {
    if (!window->hasUnsavedInput()) continue;
    // Asked one window at a time: the next is asked once this one has closed.
    window->requestClose(
        [proceed, kept] {
          // The first caller has already received false, so this chain has to run `proceed`
          // itself. Both callbacks are captured by copy because the answer comes after this
          // function has returned.
          if (confirmDiscardWrapupWindows(proceed, kept)) proceed();
        },
        kept);
    return false;
  }
  return true;
}

}  // namespace tesmo
