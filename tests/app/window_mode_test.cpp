// Window geometry at start and per mode, the mode switch, and the pin.
#include <QMainWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/desktop/window_pin_service.h"
#include "tesmo_desktop/main.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Records the operations; refuses those named in `refuse` (or all when refuseAll).
class RecordingWindowManager : public WindowManager {
 public:
  // Holds the operations in call order, refused ones included, because the name is added before
  // the result is chosen. Tests compare its start, its end and its length.
  QStringList ops;
  bool refuseAll = false;
  // Set by the test and left alone by the recorded operations: after setFullScreen(false) has been
  // noted, isFullScreen() still answers with this value. The same holds for maximized.
  bool fullScreen = false;
  bool maximized = false;
  bool onTopSupported = true;
  bool refuseOnTop = false;

  // The recording operations end here, except setAlwaysOnTop. The failure text "refused" matters,
  // since tests look for it at the end of the service's log line.
  WindowOpResult op(const QString& name) {
    ops << name;
    return refuseAll ? WindowOpResult::failure(QStringLiteral("refused")) : WindowOpResult::success();
  }
  bool isFullScreen() const override { return fullScreen; }
  bool isMaximized() const override { return maximized; }
  bool isVisible() const override { return true; }
  // A bool is formatted as a number, so setFullScreen(false) is noted as "fullScreen 0". Expected
  // strings in the tests must use 0 and 1, not true and false.
  WindowOpResult setFullScreen(bool v) override { return op(QStringLiteral("fullScreen %1").arg(v)); }
  WindowOpResult unmaximize() override { return op(QStringLiteral("unmaximize")); }
  WindowOpResult setMaximumSize(QSize s) override { return op(QStringLiteral("max %1x%2").arg(s.width()).arg(s.height())); }
  WindowOpResult setMinimumSize(QSize s) override { return op(QStringLiteral("min %1x%2").arg(s.width()).arg(s.height())); }
  WindowOpResult setSize(QSize s) override { return op(QStringLiteral("size %1x%2").arg(s.width()).arg(s.height())); }
  WindowOpResult setResizable(bool v) override { return op(QStringLiteral("resizable %1").arg(v)); }
  WindowOpResult setMaximizable(bool v) override { return op(QStringLiteral("maximizable %1").arg(v)); }
  // The point is dropped from the note; a test that cares where the window goes uses
  // PlacedWindowManager, which keeps it in its frame.
  WindowOpResult setPosition(QPoint) override { return op(QStringLiteral("move")); }
  WindowOpResult alignBottomRight() override { return op(QStringLiteral("align")); }
  WindowOpResult setTitle(const QString&) override { return op(QStringLiteral("title")); }
  WindowOpResult show() override { return op(QStringLiteral("show")); }
  WindowOpResult hide() override { return op(QStringLiteral("hide")); }
  WindowOpResult focus() override { return op(QStringLiteral("focus")); }
  bool supportsAlwaysOnTop() const override { return onTopSupported; }
  // Refusal here depends on refuseOnTop alone, so a test can refuse the pin by itself; refuseAll
  // has no effect on this operation.
  WindowOpResult setAlwaysOnTop(bool v) override {
    ops << QStringLiteral("onTop %1").arg(v);
    return refuseOnTop ? WindowOpResult::failure(QStringLiteral("refused")) : WindowOpResult::success();
  }
  bool isAlwaysOnTop() const override { return false; }
};

// A window on a screen: sizes and moves change its frame, as a window system does.
class PlacedWindowManager : public RecordingWindowManager {
 public:
  QRect frame;
  QRect area{0, 0, 1920, 1040};
  // QRect::setSize keeps the top left corner and moveTopLeft keeps the size, so after a resize and
  // a move, in either order, the frame holds both results.
  WindowOpResult setSize(QSize s) override {
    frame.setSize(s);
    return RecordingWindowManager::setSize(s);
  }
  WindowOpResult setPosition(QPoint p) override {
    frame.moveTopLeft(p);
    return RecordingWindowManager::setPosition(p);
  }
  // The frame is the bare window size with no border or title bar added, which lets tests compare
  // it directly with 920 x 660 or 290 x 560.
  std::optional<QRect> frameGeometry() const override { return frame; }
  std::optional<QRect> workArea() const override { return area; }
};

struct Fixed {
  QSize size, minimum, maximum;
};

Fixed geometryOf(const QWidget& w) { return {w.size(), w.minimumSize(), w.maximumSize()}; }

// Joins a real QMainWindow to the Qt window manager, with emptied stores for each test. The window
// is declared before wm because wm is given its address. Tests that only need the sequence of
// operations pass a recording manager to the service instead.
class WindowModes : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    // A starting size that no mode uses, so a later size check cannot pass merely because nothing
    // was applied.
    window.resize(400, 300);
  }
  platform::Preferences& prefs() { return platform::Preferences::instance(); }
  // Writes both keys together, since a width without a height does not count as a remembered size.
  void storeSize(double w, double h) {
    prefs().setDouble(WindowModeService::kWidthKey, w);
    prefs().setDouble(WindowModeService::kHeightKey, h);
  }
  QMainWindow window;
  QtWindowManager wm{&window};
};

// Checks the geometry worked out from the preferences alone, before any window is involved. With
// remember off the navigation start has minimum 800 x 620 and maximum 920 x 660 but is not
// resizable; with remember on the maximum opens to 10000 x 10000.
TEST_F(WindowModes, StartGeometryFromPreferences) {
  struct Case {
    const char* name;
    QString mode;
    bool remember;
    std::optional<QSize> stored;
    QSize initial, minimum, maximum;
    bool resizable;
  };
  const Case cases[] = {
      {"navigation", {}, false, std::nullopt, {920, 660}, {800, 620}, {920, 660}, false},
      {"navigation, named", QStringLiteral("navigations"), false, QSize(1200, 900), {920, 660}, {800, 620}, {920, 660}, false},
      {"compact ignores remember", QStringLiteral("dialerOnly"), true, QSize(1200, 900), {290, 560}, {290, 560}, {290, 560}, false},
      {"remembered small size raised", {}, true, QSize(700, 500), {800, 620}, {800, 620}, {10000, 10000}, true},
      {"remembered size", {}, true, QSize(1200, 900), {1200, 900}, {800, 620}, {10000, 10000}, true},
      {"remember without stored size", {}, true, std::nullopt, {920, 660}, {800, 620}, {10000, 10000}, true},
  };
  for (const Case& c : cases) {
    // Clears what the previous case stored; otherwise its mode or its size would leak into a case
    // that leaves them out.
    testenv::resetStores();
    // An empty mode leaves the key unset, so those cases cover a first start, where the navigation
    // geometry is expected.
    if (!c.mode.isEmpty()) prefs().setString(WindowModeService::kModeKey, c.mode);
    prefs().setBool(QStringLiteral("remember_window_size"), c.remember);
    if (c.stored) storeSize(c.stored->width(), c.stored->height());
    const StartGeometry g = startGeometry(prefs());
    EXPECT_EQ(g.initial, c.initial) << c.name;
    EXPECT_EQ(g.minimum, c.minimum) << c.name;
    EXPECT_EQ(g.maximum, c.maximum) << c.name;
    EXPECT_EQ(g.resizable, c.resizable) << c.name;
  }
  // Starts again from empty stores, then adds one key at a time so each half-stored pair is seen
  // before its partner arrives.
  testenv::resetStores();
  prefs().setDouble(QStringLiteral("window_width"), 1000);  // width alone is not a remembered size
  prefs().setBool(QStringLiteral("remember_window_size"), true);
  EXPECT_EQ(startGeometry(prefs()).initial, QSize(920, 660));
  prefs().setDouble(QStringLiteral("window_x"), 10);  // a single coordinate is not a position
  EXPECT_FALSE(startGeometry(prefs()).position.has_value());
  prefs().setDouble(QStringLiteral("window_y"), 20);
  EXPECT_EQ(startGeometry(prefs()).position, std::optional<QPoint>(QPoint(10, 20)));
}

// The comparison is exact, case included: "dialeronly" and an empty string both load as
// navigations. One service is loaded four times, so the second row also shows that load() replaces
// the dialerOnly left by the first.
TEST_F(WindowModes, LoadReadsOnlyDialerOnlyAsCompact) {
  WindowModeService service(&wm);
  for (const auto& [stored, expected] : std::initializer_list<std::pair<QString, WindowMode>>{
           {QStringLiteral("dialerOnly"), WindowMode::dialerOnly},
           {QStringLiteral("navigations"), WindowMode::navigations},
           {QStringLiteral("dialeronly"), WindowMode::navigations},
           {QString(), WindowMode::navigations}}) {
    prefs().setString(WindowModeService::kModeKey, stored);
    service.load();
    EXPECT_EQ(service.mode(), expected) << stored;
  }
}

// Walks one service through a chain of toggles on a real window. Each step starts from the mode
// and size the previous one left, so the order matters; the bool passed along is the remember
// setting.
TEST_F(WindowModes, ApplyAndToggleGiveTheWindowItsModesGeometry) {
  prefs().setString(WindowModeService::kModeKey, QStringLiteral("dialerOnly"));
  WindowModeService service(&wm);
  service.load();
  service.applyCurrentMode(false);
  // Nothing has shown the window before this point, so its being visible is the work of
  // applyCurrentMode().
  EXPECT_TRUE(window.isVisible());
  auto g = geometryOf(window);
  EXPECT_EQ(g.size, QSize(290, 560));
  EXPECT_EQ(g.minimum, QSize(290, 560));
  EXPECT_EQ(g.maximum, QSize(290, 560));

  // To the navigation window with remember on: the remembered size, resizable.
  storeSize(1200, 900);
  service.toggle(true);
  EXPECT_EQ(service.mode(), WindowMode::navigations);
  // The toggle also writes the new mode to the preferences, so the next load() would come up in
  // the same mode.
  EXPECT_EQ(prefs().getString(WindowModeService::kModeKey), QStringLiteral("navigations"));
  g = geometryOf(window);
  EXPECT_EQ(g.size, QSize(1200, 900));
  EXPECT_EQ(g.minimum, QSize(800, 620));
  EXPECT_EQ(g.maximum, QSize(10000, 10000));
  EXPECT_TRUE(wm.isResizable());

  // Remember switched off: fixed 920 x 660. On again: resizable, same size.
  service.reapply(false);
  g = geometryOf(window);
  EXPECT_EQ(g.size, QSize(920, 660));
  EXPECT_EQ(g.maximum, QSize(920, 660));
  // With remember off, minimum and maximum meet at 920 x 660, which pins the real window to one
  // size. The computed start geometry keeps 800 x 620 as its minimum, so the two must not be
  // expected to match.
  EXPECT_EQ(g.minimum, QSize(920, 660));
  service.reapply(true);
  g = geometryOf(window);
  // 1200 x 900 was stored earlier, yet reapply(true) only opens the limits and leaves the current
  // size alone; the remembered size is used when toggling into navigation.
  EXPECT_EQ(g.size, QSize(920, 660));
  EXPECT_EQ(g.minimum, QSize(800, 620));
  EXPECT_EQ(g.maximum, QSize(10000, 10000));

  // Back to compact, then to navigation with a small remembered size and with none.
  service.toggle(true);
  EXPECT_EQ(window.size(), QSize(290, 560));
  storeSize(700, 500);
  service.toggle(true);
  // The stored 700 x 500 is below the minimum on both sides, so the window gets 800 x 620.
  EXPECT_EQ(window.size(), QSize(800, 620));
  service.toggle(false);
  // Removing the width alone is enough to forget the size: the height of 500 is still stored, but
  // the window falls back to 920 x 660.
  prefs().remove(WindowModeService::kWidthKey);
  service.toggle(true);
  EXPECT_EQ(window.size(), QSize(920, 660));
  // Through compact and back with remember off, to see the maximum close from 10000 x 10000 to 920
  // x 660 again.
  service.toggle(true);
  service.toggle(false);
  EXPECT_EQ(geometryOf(window).maximum, QSize(920, 660));
  EXPECT_EQ(window.size(), QSize(920, 660));
}

TEST_F(WindowModes, TheSwitchKeepsTheCornerNearestTheScreensCornerOnTheScreen) {
  struct Row {
    QRect compact;    // where the compact window is
    QPoint navigation;  // where the navigation window goes
  };
  // The area is 1920 x 1040. A compact window at 1630,480 ends at 1920 and 1040, so navigation
  // goes to 1920 - 920 = 1000 and 1040 - 660 = 380. At 1600,10 its right edge is 1890, giving 1890
  // - 920 = 970 with y kept at 10. At 20,470 its bottom edge is 1030, giving 1030 - 660 = 370.
  const Row rows[] = {
      {{1630, 480, 290, 560}, {1000, 380}},  // bottom right stays bottom right
      {{0, 0, 290, 560}, {0, 0}},            // top left stays top left
      {{1600, 10, 290, 560}, {970, 10}},     // top right
      {{20, 470, 290, 560}, {20, 370}},      // bottom left
      {{1700, 500, 290, 560}, {1000, 380}},  // partly off the screen: back on it
  };
  for (const Row& r : rows) {
    prefs().setString(WindowModeService::kModeKey, QStringLiteral("dialerOnly"));
    PlacedWindowManager placed;
    placed.frame = r.compact;
    WindowModeService service(&placed);
    service.load();
    service.toggle(false);
    ASSERT_EQ(service.mode(), WindowMode::navigations);
    EXPECT_EQ(placed.frame, QRect(r.navigation, QSize(920, 660))) << r.compact.x() << "," << r.compact.y();
    // And back: the compact window returns to its corner.
    service.toggle(false);
    const QRect back = placed.frame;
    EXPECT_EQ(back.size(), QSize(290, 560));
    // The last row is left out of this check: 1700 + 290 = 1990 lies past the area's 1920, so its
    // old place is not one to return to. A window flush with the edges still counts as contained.
    if (placed.area.contains(r.compact)) EXPECT_EQ(back.topLeft(), r.compact.topLeft()) << r.compact.x();
  }
}

TEST_F(WindowModes, ToggleOrderAndRefusedOperations) {
  RecordingWindowManager rec;
  rec.fullScreen = true;
  rec.maximized = true;
  WindowModeService service(&rec);
  QList<bool> switchingSeen;
  // Samples isSwitching() at the moment of each signal, which is how listeners see it; reading it
  // after toggle() would show only the final value.
  QObject::connect(&service, &WindowModeService::changed, [&] { switchingSeen << service.isSwitching(); });

  // Towards compact: the layout changes first, then full screen and maximised are left.
  service.toggle(false);
  EXPECT_EQ(service.mode(), WindowMode::dialerOnly);
  EXPECT_EQ(rec.ops.mid(0, 2), (QStringList{QStringLiteral("fullScreen 0"), QStringLiteral("unmaximize")}));
  EXPECT_EQ(rec.ops.last(), QStringLiteral("show"));
  // Exactly two signals per switch: one while it is under way, one when it is over and the flag is
  // already down.
  EXPECT_EQ(switchingSeen, (QList<bool>{true, false}));

  // Every operation refused: each is logged, the sequence runs on and the mode still changes.
  rec.ops.clear();
  rec.refuseAll = true;
  testenv::LogCapture logs;
  service.toggle(false);
  EXPECT_EQ(service.mode(), WindowMode::navigations);
  EXPECT_EQ(prefs().getString(WindowModeService::kModeKey), QStringLiteral("navigations"));
  EXPECT_EQ(rec.ops.last(), QStringLiteral("show"));
  // One log line for each recorded operation: the equal counts show that no refusal is passed over
  // and that the sequence does not stop at the first one.
  EXPECT_EQ(logs.linesContainingAny({QStringLiteral("WindowModeService: window op failed: refused")}).size(),
            rec.ops.size());
  // The flag must come down even when operations fail, or the service would stay in the switching
  // state.
  EXPECT_FALSE(service.isSwitching());
}

TEST_F(WindowModes, PinFollowsTheWindowSystem) {
  RecordingWindowManager rec;
  WindowPinService pin(&rec);
  pin.toggle();
  EXPECT_TRUE(pin.isPinned());
  EXPECT_TRUE(prefs().getBool(WindowPinService::kPinnedKey));

  // Refused: the flag and the preference end as before.
  rec.refuseOnTop = true;
  testenv::LogCapture logs;
  QSignalSpy spy(&pin, &WindowPinService::changed);
  pin.toggle();
  EXPECT_TRUE(pin.isPinned());
  EXPECT_TRUE(prefs().getBool(WindowPinService::kPinnedKey));
  // A refused toggle still signals twice although the pin ends where it began, so listeners should
  // read isPinned() on each signal rather than flip a state of their own.
  EXPECT_EQ(spy.size(), 2);
  EXPECT_TRUE(logs.contains(QStringLiteral("WindowPinService: setAlwaysOnTop failed: refused")));

  // A window system without stay-on-top: the stored pin is not shown as pinned.
  rec.onTopSupported = false;
  rec.ops.clear();
  // The preference is still true from the first toggle, so this load() has a stored pin to hold
  // back.
  pin.load();
  EXPECT_FALSE(pin.isAvailable());
  EXPECT_FALSE(pin.isPinned());
  pin.applyCurrentState();
  // Without support, applying the state must not even try: no operation reaches the window
  // manager.
  EXPECT_TRUE(rec.ops.isEmpty());
}

TEST_F(WindowModes, PinKeepsARealWindowOnTopAndVisible) {
  prefs().setBool(WindowPinService::kPinnedKey, true);
  // Shown first on purpose: Qt hides a visible widget when its window flags change, so the checks
  // below prove that the window is shown again after the pin is set and after it is cleared.
  wm.show();
  WindowPinService pin(&wm);
  pin.load();
  pin.applyCurrentState();
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window.isVisible());
  pin.toggle();
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
