// The title bar, the tray menu, the window's events and the root's keyboard shortcuts,
// offscreen, with a softphone that records what the frame asks of it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/alerting/notification_permission_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/desktop/window_pin_service.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/shell/widgets/banners.h"
#include "tesmo_desktop/features/shell/widgets/connection_pill.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tesmo_desktop/features/shell/widgets/tray_icon.h"
#include "tesmo_desktop/features/shell/widgets/window_events.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_service.h"
#include "tests/frame/fake_frame_softphone.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/fake_call_source.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using frametest::FakeFrameSoftphone;
using S = AppConnectionStatus;

namespace {

// Drives the window frame from the outside, through signals on a fake softphone, button clicks,
// key presses and window events, then reads back texts, visibility, recorded calls and stored
// preferences. The FrameTest fixture builds the window and services in SetUp(); each of its tests
// then calls makeFrame(), and showWindow() before it presses keys or moves the window. Key presses
// go through an application-wide filter to WindowEvents, which acts on the same fake phone that
// feeds the title bar. Delayed writes run on a manual clock, so no test waits for real timers. The
// pill and banner tests build their own objects without the fixture.
TEST(ConnectionPill, TextAndColourByStatusAndWindow) {
  struct Row {
    S status;
    bool compact;
    QString text;
    QRgb dot;
  };
  // The compact form keeps only the extension for online and offline, and no text at all while
  // connecting or reconnecting. Colours are 0xAARRGGBB, so the leading FF means opaque;
  // compactness never changes the colour.
  const QList<Row> rows = {
      {S::connecting, false, "Connecting...", 0xFFEAB308},  {S::connecting, true, "", 0xFFEAB308},
      {S::online, false, "Online (1001)", 0xFF22C55E},      {S::online, true, "1001", 0xFF22C55E},
      {S::offline, false, "Offline (1001)", 0xFFEF4444},    {S::offline, true, "1001", 0xFFEF4444},
      {S::reconnecting, false, "Reconnecting...", 0xFFEAB308}, {S::reconnecting, true, "", 0xFFEAB308},
  };
  ConnectionPill pill;
  for (const Row& row : rows) {
    // All rows share the same three checks, so the trace is what tells which row failed.
    SCOPED_TRACE(toString(row.status).toStdString() + (row.compact ? " compact" : ""));
    // One pill serves all rows, so each call must fully replace the previous state: "Online
    // (1001)" is followed directly by the compact "1001".
    pill.setState(row.status, QStringLiteral("1001"), row.compact);
    EXPECT_EQ(pill.text(), row.text);
    EXPECT_EQ(pill.dotColor().rgba(), row.dot);
    EXPECT_EQ(pill.accessibleName(), row.text);
  }
}

// A window manager that records and applies what it is asked.
class RecordingWindowManager : public QtWindowManager {
 public:
  using QtWindowManager::QtWindowManager;
};

// Members are destroyed in reverse order: the filter first, then wm and the window with its child
// strip, while phone and the services held by value still exist. Raw pointers here are not owned
// by the fixture itself; those objects are created with owner or a widget as parent.
class FrameTest : public ::testing::Test {
 protected:
  // A fatal failure in here skips the test body, but TearDown() still runs.
  void SetUp() override {
    testenv::resetStores();
    ASSERT_TRUE(dir.isValid());
    window = std::make_unique<QMainWindow>();
    window->resize(420, 640);
    wm = std::make_unique<RecordingWindowManager>(window.get());
    // The services fields must be filled before makeFrame(), which hands the struct to
    // WindowEvents and TitleBar.
    services.theme = &theme;
    services.language = &language;
    // The mode and pin services share one window manager, so both act on the fixture's single
    // window.
    services.windowMode = new WindowModeService(wm.get(), &owner);
    services.windowPin = new WindowPinService(wm.get(), &owner);
    services.refresh = &refresh;
    // The bindings are kept in the temporary folder, so a test can plant or inspect
    // keybindings.json without touching a user's own file.
    keys = new KeyBindingService(dir.path(), &owner);
    services.keyBindings = keys;
    strip = new QWidget(window.get());
    strip->setFixedHeight(32);
    window->setCentralWidget(strip);
    AppLocalizationsScope::install(window.get(), language.locale());
  }

  // The modal hook is static and its lambda captures this fixture, so it must be cleared before
  // the fixture is gone; otherwise a dialog opened in a later test would call into a dead object.
  void TearDown() override {
    // The filter is null when SetUp() failed before the test could call makeFrame().
    if (filter) qApp->removeEventFilter(filter.get());
    GlassModal::setOpenedHook(nullptr);
  }

  // Kept apart from SetUp() so that a test can first add a service, as the wrap-up test does, or
  // plant a bindings file. WindowEvents is made before the filter because the filter's callback
  // goes through the events pointer.
  void makeFrame() {
    events = new WindowEvents(window.get(), wm.get(), services, &phone, &owner);
    // Exiting only raises a counter, so a test can run the whole exit sequence and still go on
    // checking afterwards.
    events->setQuit([this] { ++quits; });
    bar = new TitleBar(services, &phone, strip);
    filter = std::make_unique<KeyBindingEventFilter>(keys, [this](KeyBindingAction a) { events->handleKeyAction(a); });
    filter->setWindow(window.get());
    // Installed on the application, the filter sees events for every object in the process, not
    // just this window, which is why TearDown() has to take it off again.
    qApp->installEventFilter(filter.get());
    // As the root does: the kit's sheets and dialogs register with the key bindings.
    GlassModal::setOpenedHook([this](QWidget* layer) { keys->watchModal(layer); });
  }

  // Needed before press(), because windowHandle() is null until the native window has been
  // created. The assertion leaves only this helper, not the calling test.
  void showWindow() {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QCoreApplication::processEvents();
  }

  // The key goes to the native window rather than to a chosen widget, so it takes the path of a
  // real key press and passes the application's event filter.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window->windowHandle(), key, modifiers);
    QCoreApplication::processEvents();
  }

  // Declared first and so destroyed last: the folder is removed only after the key binding
  // services, which owner deletes, are gone.
  QTemporaryDir dir;
  QObject owner;
  ThemeService theme;
  LanguageService language;
  AppRefreshService refresh;
  // Points to the service in use. The restart test replaces it, and the sheet hook reads this
  // member at call time, so it follows the change.
  KeyBindingService* keys = nullptr;
  AppServices services;
  FakeFrameSoftphone phone;
  std::unique_ptr<QMainWindow> window;
  std::unique_ptr<RecordingWindowManager> wm;
  QWidget* strip = nullptr;
  WindowEvents* events = nullptr;
  TitleBar* bar = nullptr;
  std::unique_ptr<KeyBindingEventFilter> filter;
  int quits = 0;
};

// The second argument of phone.set() is the sign-in flag. The same connecting status gives an
// empty bar with false and a pill with true, so the flag decides, not the status.
TEST_F(FrameTest, TitleBarIsEmptyUntilSignedInThenFollowsTheStatus) {
  makeFrame();
  EXPECT_FALSE(bar->hasContent());
  phone.set(S::connecting, false);  // status without a sign-in: still nothing
  EXPECT_FALSE(bar->hasContent());
  phone.set(S::connecting, true);
  EXPECT_TRUE(bar->hasContent());
  EXPECT_EQ(bar->pill()->text(), "Connecting...");
  phone.set(S::online);
  EXPECT_EQ(bar->pill()->text(), "Online (1001)");
  // Disconnecting alone empties the bar; no further status is set by the test.
  phone.disconnect();
  EXPECT_FALSE(bar->hasContent());
}

TEST_F(FrameTest, ToolbarButtonsFollowModeCallThemeAndPin) {
  makeFrame();
  phone.set(S::online);
  auto* layoutToggle = bar->findChild<TitleBarButton*>("layoutToggle");
  auto* themeToggle = bar->findChild<TitleBarButton*>("themeToggle");
  auto* help = bar->findChild<TitleBarButton*>("helpButton");
  auto* more = bar->findChild<TitleBarButton*>("moreButton");
  // One fatal check for all four, since every pointer is dereferenced below.
  ASSERT_TRUE(layoutToggle && themeToggle && help && more);
  EXPECT_EQ(layoutToggle->toolTip(), "Switch to dialer only");
  // The navigation window shows Help and hides More; the compact window swaps the two, as the More
  // sheet test checks.
  EXPECT_FALSE(help->isHidden());
  EXPECT_TRUE(more->isHidden());

  // During a call the layout toggle is greyed; after it, usable again.
  phone.inCall = true;
  // The phone's inCall flag is changed before each signal, so a listener that asks the phone while
  // handling the event finds a state that matches it.
  CallEvent event;
  event.status = CallStatus::connected;
  Q_EMIT phone.callEvent(event);
  EXPECT_FALSE(layoutToggle->isEnabled());
  phone.inCall = false;
  event.status = CallStatus::ended;
  Q_EMIT phone.callEvent(event);
  EXPECT_TRUE(layoutToggle->isEnabled());

  // The theme toggle walks light -> dark -> system -> light, its tooltip naming the next mode.
  theme.setThemeMode(ThemeMode::light);
  // The mode is set to light first so the walk has a known start. Each pass reads the tooltip and
  // then clicks, so the fourth entry proves the wrap back to light, and the last click leaves the
  // theme dark.
  const QStringList tips = {"Theme: light (tap for dark)", "Theme: dark (tap for system)",
                            "Theme: system (tap for light)", "Theme: light (tap for dark)"};
  for (const QString& tip : tips) {
    EXPECT_EQ(themeToggle->toolTip(), tip);
    themeToggle->click();
  }

  auto* pin = bar->findChild<TitleBarButton*>("pinToggle");
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->toolTip(), "Pin window to top");
}

// The button needs two things at once: a wrap-up enabled for the current call, and a call that is
// connected or held. The test adds them one after the other to show that neither is enough alone.
TEST_F(FrameTest, WrapupButtonShowsForAnEnabledCallWhileConnectedOrHeld) {
  testenv::FakeCallSource calls;
  WrapupCallService wrapup(window.get(), &calls);
  wrapup.setTenantDomain([] { return QStringLiteral("tenant.example"); });
  wrapup.initialize();
  // Set before makeFrame(), because the title bar receives the services when it is built.
  services.wrapup = &wrapup;
  makeFrame();
  phone.set(S::online);
  // Each status goes to the call source first and to the phone's signal second, so the wrap-up
  // service has its chance to learn of the call before the title bar reacts. Both use the id "c1",
  // which ties the call to the request below.
  auto publish = [&](CallStatus status) {
    calls.publish(status, "c1");
    CallEvent event;
    event.callId = "c1";
    event.status = status;
    Q_EMIT phone.callEvent(event);
  };
  auto* button = bar->findChild<TitleBarButton*>("wrapupButton");
  ASSERT_TRUE(button);
  publish(CallStatus::incoming);
  EXPECT_TRUE(button->isHidden());  // no wrap-up for this call yet

  LocalContactRequest request;
  request.callId = "c1";
  request.phoneNumber = "+4940123456";
  request.queueExtension = "9001";
  request.showWrapUp = true;
  request.lookup = QJsonObject{{"result", "success"}};
  testenv::run(wrapup.presentLocalContact(request));
  // The service now agrees to show the wrap-up, so the button still being hidden on the next line
  // can only come from the ringing status.
  ASSERT_TRUE(wrapup.canShowForCall("c1"));
  EXPECT_TRUE(button->isHidden());  // ringing: neither connected nor held

  publish(CallStatus::connected);
  EXPECT_FALSE(button->isHidden());
  EXPECT_EQ(button->toolTip(), "Wrap-up");
  EXPECT_EQ(button->color(), AppColors::brand());
  // Hold must not hide the button: the agent still has the call.
  publish(CallStatus::held);
  EXPECT_FALSE(button->isHidden());
  publish(CallStatus::ended);
  EXPECT_TRUE(button->isHidden());
  for (const auto& [w, args] : WrapupCallService::openWindows()) delete w;
}

TEST_F(FrameTest, MoreSheetShowsCloseWhileOpenAndASecondTapClosesIt) {
  makeFrame();
  phone.set(S::online);
  showWindow();
  services.windowMode->toggle(false);  // to the compact window
  // The mode change does not finish within toggle(), so the checks wait for the new mode.
  ASSERT_TRUE(testenv::waitUntil([&] { return services.windowMode->mode() == WindowMode::dialerOnly; }));
  auto* more = bar->findChild<TitleBarButton*>("moreButton");
  ASSERT_TRUE(more);
  EXPECT_FALSE(more->isHidden());
  EXPECT_TRUE(bar->findChild<TitleBarButton*>("helpButton")->isHidden());
  // The same online status now reads in its compact form, which shows that the bar passes the
  // window mode on to the pill.
  EXPECT_EQ(bar->pill()->text(), "1001");
  EXPECT_EQ(more->toolTip(), "BLF & Scripts");
  more->click();
  EXPECT_EQ(bar->openSheet(), "more");
  EXPECT_EQ(more->toolTip(), "Close");
  // True only because makeFrame() set the hook that registers each opened layer with the key
  // bindings; this is what keeps shortcuts quiet behind a sheet.
  EXPECT_TRUE(keys->isModalOpen());
  more->click();
  EXPECT_EQ(bar->openSheet(), "");
  EXPECT_EQ(more->toolTip(), "BLF & Scripts");
}

// Menu entries are found by object name, not by text, because the text changes with the language.
TEST_F(FrameTest, TrayMenuIsKeyedAndFollowsTheLanguage) {
  makeFrame();
  TrayIcon* tray = events->tray();
  const QList<QAction*> items = tray->menu()->actions();
  // The separator counts as an action, so two entries give three items. The check is fatal because
  // the list is indexed below.
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->objectName(), "show_window");
  EXPECT_EQ(items[0]->text(), "Show App");
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->objectName(), "exit_app");
  EXPECT_EQ(items[2]->text(), "Exit");
  EXPECT_EQ(tray->icon()->toolTip(), "Tesmo Softphone");
  language.setLocale(AppLocale::language("de"));
  // The menu is not rebuilt by the test, so a changed text shows that the existing entries follow
  // the language. Only the difference from English is checked, which leaves the translation free
  // to change.
  EXPECT_NE(tray->action("show_window")->text(), "Show App");
  EXPECT_NE(tray->action("exit_app")->text(), "Exit");
}

TEST_F(FrameTest, TrayShowsAndHidesTheWindowAndExitsCleanly) {
  makeFrame();
  phone.set(S::online);
  showWindow();
  // A hidden window must count as neither visible nor focused for the chat, which the two checks
  // below cover separately.
  events->hideToTray();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(events->chatWindowVisible());
  EXPECT_FALSE(events->chatWindowFocused());
  events->tray()->action("show_window")->trigger();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(events->chatWindowVisible());
  // A left click on the icon brings the window back too.
  events->hideToTray();
  // The signal is emitted by hand because the offscreen platform has no tray to click; Trigger is
  // Qt's reason for a plain click.
  Q_EMIT events->tray()->icon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(window->isVisible());

  // Covers the results of an exit: softphone disconnected, tray icon destroyed, window hidden,
  // quit called once. The checks run after the whole sequence, so they do not fix the order of its
  // steps.
  events->tray()->action("exit_app")->trigger();
  EXPECT_TRUE(phone.calls.contains("disconnect"));
  EXPECT_TRUE(events->tray()->isDestroyed());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(quits, 1);
  // The sequence runs once; a second close does nothing more.
  events->exitApp();
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(phone.calls.count("disconnect"), 1);
}

TEST_F(FrameTest, CloseWithoutATrayAsksAndThenEndsTheProgramCleanly) {
  makeFrame();
  showWindow();
  // A precondition of the test: with a tray available, closing could take another path and the
  // question checked below might never open.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen: no tray to hide into
  // Closing asks first; Cancel keeps the program and its window.
  window->close();
  // The question is there as soon as close() returns, so it opens without blocking the caller.
  // Fatal because the next line dereferences it.
  ASSERT_NE(events->quitQuestion(), nullptr);
  EXPECT_TRUE(events->quitQuestion()->isVisible());
  EXPECT_FALSE(events->isExiting());
  // The close was refused while the question is open, otherwise the window would already be
  // hidden.
  EXPECT_TRUE(window->isVisible());
  window->close();  // a second close while it asks asks nothing more
  QTest::mouseClick(events->quitQuestion()->findChild<QPushButton*>(QStringLiteral("quitCancel")), Qt::LeftButton);
  // The click only starts the closing of the question, so its disappearance is waited for. It must
  // be gone before the next close, or that close would count as a repeated one and ask nothing.
  ASSERT_TRUE(testenv::waitUntil([&] { return events->quitQuestion() == nullptr; }));
  EXPECT_FALSE(events->isExiting());
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(phone.calls.contains("disconnect"));

  // Quit ends it, cleanly.
  window->close();
  // A cancelled question does not use up the asking: the next close opens a new one.
  ASSERT_NE(events->quitQuestion(), nullptr);
  QTest::mouseClick(events->quitQuestion()->findChild<QPushButton*>(QStringLiteral("quitConfirm")), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return events->isExiting(); }));
  EXPECT_TRUE(phone.calls.contains("disconnect"));
  EXPECT_EQ(quits, 1);
}

TEST_F(FrameTest, FocusRecoversTheSoftphoneAndMovesAndResizesAreStored) {
  makeFrame();
  showWindow();
  // Sent straight to the window, so the check does not depend on how the platform hands out focus.
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(window.get(), &activate);
  EXPECT_TRUE(phone.calls.contains("recover:focus"));
  EXPECT_TRUE(events->chatWindowFocused());
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(window.get(), &deactivate);
  EXPECT_FALSE(events->chatWindowFocused());

  auto& prefs = platform::Preferences::instance();
  testenv::ManualScheduler clock;
  // Put in place before the first checked move, so the delayed write waits for clock.advance()
  // instead of real time.
  events->setScheduler(&clock);
  window->move(123, 77);
  // The new position is waited for before the clock advances, so that the move has been seen when
  // the delay runs out.
  ASSERT_TRUE(testenv::waitUntil([&] { return window->pos() == QPoint(123, 77); }, std::chrono::seconds(2)));
  clock.advance(WindowEvents::kGeometryWriteDelayMs);
  EXPECT_EQ(prefs.getDouble("window_x"), window->pos().x());
  EXPECT_EQ(prefs.getDouble("window_y"), window->pos().y());

  // Resizing stores the size only in the navigation window with remember-window-size on.
  window->resize(500, 700);
  QCoreApplication::processEvents();
  clock.advance(WindowEvents::kGeometryWriteDelayMs);
  EXPECT_FALSE(prefs.contains("window_width"));
  // Switched on after the frame was built and obeyed at once, so the setting is read when needed
  // and not kept from construction. The next resize uses another size, since Qt sends no resize
  // event for an unchanged one.
  prefs.setBool(ThemeService::kRememberWindowSizeKey, true);
  window->resize(510, 710);
  QCoreApplication::processEvents();
  clock.advance(WindowEvents::kGeometryWriteDelayMs);
  EXPECT_EQ(prefs.getDouble("window_width"), 510);
  EXPECT_EQ(prefs.getDouble("window_height"), 710);
}

TEST_F(FrameTest, ADragOfManyMoveEventsWritesThePreferencesOncePerHalfSecondAndTheLastPositionOnExit) {
  makeFrame();
  showWindow();
  testenv::ManualScheduler clock;
  events->setScheduler(&clock);
  auto& prefs = platform::Preferences::instance();
  // Set before the listener below is connected, so this write is not counted among the recorded
  // ones.
  prefs.setBool(ThemeService::kRememberWindowSizeKey, true);
  QStringList writes;
  QObject::connect(&prefs, &platform::Preferences::changed, &owner, [&writes](const QString& key) { writes << key; });

  // A drag: forty moves and a few resizes within one half second write nothing yet ...
  for (int i = 1; i <= 40; ++i) {
    // The last pass, i = 40, ends at position (140, 90). Resizes happen at i = 10, 20, 30 and 40,
    // giving widths 610, 620, 630 and 640.
    window->move(100 + i, 50 + i);
    if (i % 10 == 0) window->resize(600 + i, 640);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(testenv::waitUntil([&] { return window->pos() == QPoint(140, 90); }, std::chrono::seconds(2)));
  // The manual clock has not moved, so however long the loop really took, no delay has run out.
  EXPECT_EQ(writes, QStringList());
  // One millisecond short of the delay: together with the next advance of 1 this pins the exact
  // moment of the write.
  clock.advance(WindowEvents::kGeometryWriteDelayMs - 1);
  EXPECT_EQ(writes, QStringList());
  // ... then one write of each key, with the latest values.
  clock.advance(1);
  EXPECT_EQ(writes, (QStringList{"window_x", "window_y", "window_width", "window_height"}));
  EXPECT_EQ(prefs.getDouble("window_x"), 140);
  EXPECT_EQ(prefs.getDouble("window_y"), 90);
  EXPECT_EQ(prefs.getDouble("window_width"), 640);
  // Nothing new: no further write.
  clock.advance(10 * WindowEvents::kGeometryWriteDelayMs);
  EXPECT_EQ(writes.size(), 4);

  // A move just before the exit is not lost to the pending timer.
  writes.clear();
  window->move(300, 200);
  ASSERT_TRUE(testenv::waitUntil([&] { return window->pos() == QPoint(300, 200); }, std::chrono::seconds(2)));
  EXPECT_EQ(writes, QStringList());
  // No clock advance comes before the check, so the exit itself must write the waiting position.
  // Only the two position keys appear, because the size has not changed since the last write.
  events->exitApp();
  EXPECT_EQ(writes, (QStringList{"window_x", "window_y"}));
  EXPECT_EQ(prefs.getDouble("window_x"), 300);
  EXPECT_EQ(prefs.getDouble("window_y"), 200);
}

TEST_F(FrameTest, ShortcutsDriveTheCallAndStayQuietInFieldsAndSheets) {
  makeFrame();
  phone.set(S::online);
  showWindow();
  // Set directly on the fake: without a current call the hold key would do nothing, as checked
  // further down.
  phone.inCall = true;
  press(Qt::Key_Space);
  press(Qt::Key_H);
  press(Qt::Key_M);
  press(Qt::Key_M, Qt::ShiftModifier);  // not the binding: modifier sets must be equal
  press(Qt::Key_Escape);
  // The recorder also holds other entries, such as the recovery on focus, so the list is reduced
  // to the call actions. The order counts, and the single "mute" shows that Shift+M did nothing.
  EXPECT_EQ(phone.calls.filter(QRegularExpression("^(answer|hold|mute|hangup)$")),
            QStringList({"answer", "hold", "mute", "hangup"}));

  // Hold and mute act only on a current call.
  phone.calls.clear();
  phone.inCall = false;
  press(Qt::Key_H);
  EXPECT_TRUE(phone.calls.filter(QRegularExpression("^(hold|mute)$")).isEmpty());

  // Escape that closes a sheet does not also hang up.
  phone.inCall = true;
  phone.calls.clear();
  // The call is still active and the record empty, so a hangup caused by the Escape below would
  // show up.
  bar->openHelp();
  ASSERT_EQ(bar->openSheet(), "help");
  press(Qt::Key_Escape);
  EXPECT_EQ(bar->openSheet(), "");
  EXPECT_FALSE(phone.calls.contains("hangup"));

  // Ctrl+W hides the window to the tray.
  press(Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(events->chatWindowVisible());
}

TEST_F(FrameTest, AChangedBindingSurvivesARestartAndACorruptFileIsKeptAside) {
  // A corrupt file: the defaults act, and the next change keeps the file aside.
  QFile corrupt(QDir(dir.path()).filePath("keybindings.json"));
  ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
  corrupt.write("{ not json");
  corrupt.close();
  // Reads the broken file planted above; the Space press below then proves that the default
  // binding for answering is in force.
  keys->load();
  makeFrame();
  phone.set(S::online);
  showWindow();
  press(Qt::Key_Space);
  EXPECT_EQ(phone.calls.count("answer"), 1);

  KeyBinding a = keys->binding(KeyBindingAction::answer);
  // Changes key and modifiers but carries over the global flag. The key is the character 'a' (97),
  // while the press at the end sends Qt::Key_A (65), so matching has to bridge the two.
  a = KeyBinding{'a', {}, a.isGlobal};
  keys->updateBinding(KeyBindingAction::answer, a);
  // The middle of the backup's name varies, hence the wildcard. Exactly one backup may exist after
  // one change.
  const QStringList backups = QDir(dir.path()).entryList({"keybindings.json.*.bak"}, QDir::Files);
  ASSERT_EQ(backups.size(), 1);
  QFile kept(QDir(dir.path()).filePath(backups.first()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "{ not json");

  // A restart: a new service and filter read the changed table.
  qApp->removeEventFilter(filter.get());
  // Reads the same folder as the old service, so the new key can only have come from the saved
  // file. The old service stays alive under owner, but its filter has been taken off and no longer
  // acts.
  auto* restarted = new KeyBindingService(dir.path(), &owner);
  restarted->load();
  services.keyBindings = restarted;
  keys = restarted;
  filter = std::make_unique<KeyBindingEventFilter>(restarted, [this](KeyBindingAction act) { events->handleKeyAction(act); });
  filter->setWindow(window.get());
  qApp->installEventFilter(filter.get());
  // Drops the "answer" recorded before the change, which would otherwise spoil both checks below.
  phone.calls.clear();
  press(Qt::Key_Space);
  EXPECT_FALSE(phone.calls.contains("answer"));
  press(Qt::Key_A);
  EXPECT_EQ(phone.calls.count("answer"), 1);
}

}  // namespace

namespace {

// The permission and new-version banners, with a host side of the permission channel whose
// answer the test chooses.
TEST(LayoutBannersTest, PermissionAndNewVersionBanners) {
  // This test does not use the fixture, so it clears the stores itself.
  testenv::resetStores();
  std::unique_ptr<platform::Engine> engine(platform::Engine::create("banner-test"));
  bool hostAllows = false;
  int requests = 0;
  // The handler captures both variables by reference, so the test changes the host's answer later
  // by assigning hostAllows. Every method gets that same answer, but only permission requests are
  // counted, not plain checks.
  platform::MethodChannel(engine.get(), NotificationPermissionService::kChannel, platform::ChannelSide::host)
      .setMethodCallHandler([&](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
        if (call.method == "requestPermission") ++requests;
        co_return platform::MethodResult::success(hostAllows);
      });
  NotificationPermissionService permission(engine.get());
  NotificationSettingsService settings;
  settings.attachPermissionService(&permission);
  LayoutBanners banners(&permission, &settings);
  // Tests visibility relative to the parent, because banners itself is never shown and isVisible()
  // would be false throughout.
  EXPECT_FALSE(banners.permissionBanner()->isVisibleTo(&banners));  // allowed until the host says no

  testenv::run(permission.check());
  ASSERT_FALSE(permission.granted());
  EXPECT_TRUE(banners.permissionBanner()->isVisibleTo(&banners));
  EXPECT_EQ(banners.permissionBanner()->message(),
            "Notifications blocked — Tesmo cannot alert you to incoming calls.");
  EXPECT_EQ(banners.permissionBanner()->linkText(), "Fix This");

  // Desktop notifications switched off: no banner; on again: back.
  testenv::run(settings.setDesktopEnabled(false));
  // The host still refuses here, so the banner needs both a missing permission and enabled desktop
  // notifications.
  EXPECT_FALSE(banners.permissionBanner()->isVisibleTo(&banners));
  testenv::run(settings.setDesktopEnabled(true));
  EXPECT_TRUE(banners.permissionBanner()->isVisibleTo(&banners));

  // "Fix This" asks the host; a grant hides the banner without a tap.
  hostAllows = true;
  banners.permissionBanner()->linkButton()->click();
  // The click starts an asynchronous request, so the outcome is waited for. A count of exactly 1
  // also shows that the earlier check() asked for nothing.
  ASSERT_TRUE(testenv::waitUntil([&] { return requests == 1 && permission.granted(); }));
  EXPECT_FALSE(banners.permissionBanner()->isVisibleTo(&banners));

  // Dismissed stays dismissed for this layout, even when the permission is revoked again.
  hostAllows = false;
  testenv::run(permission.check());
  // The banner hidden by the grant comes back after a revocation, so hiding by grant is not the
  // same as dismissal; only the close button makes it final.
  ASSERT_TRUE(banners.permissionBanner()->isVisibleTo(&banners));
  banners.permissionBanner()->closeButton()->click();
  EXPECT_FALSE(banners.permissionBanner()->isVisibleTo(&banners));
  testenv::run(permission.check());
  EXPECT_FALSE(banners.permissionBanner()->isVisibleTo(&banners));

  // The new-version banner: its link hides it and opens the changelog.
  int changelogOpened = 0;
  banners.setOnViewChangelog([&] { ++changelogOpened; });
  // The caller passes the bare number; the "v" in the message is added by the banner.
  banners.showNewVersion("2.6.0");
  ASSERT_TRUE(banners.versionBanner()->isVisibleTo(&banners));
  EXPECT_EQ(banners.versionBanner()->message(), "New in v2.6.0! See what's changed →");
  EXPECT_EQ(banners.versionBanner()->linkText(), "View");
  banners.versionBanner()->linkButton()->click();
  EXPECT_FALSE(banners.versionBanner()->isVisibleTo(&banners));
  EXPECT_EQ(changelogOpened, 1);
}

}  // namespace
