// Key presses through the application-wide filter: each press counts once, text inputs and
// open dialogs or sheets swallow shortcuts, and the key that closes a dialog does not act.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using Action = KeyBindingAction;

namespace {

// Shows a window with a button, a text field and a hidden sheet, and puts the filter on the
// application, where its callback fills matched. Keys are sent to the QWindow, so Qt passes them
// on to the focused widget as in real use, and the filter meets one press more than once on the
// way.
class KeyEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    button = new QPushButton(QStringLiteral("Call"), window.get());
    field = new QLineEdit(window.get());
    sheet = new QWidget(window.get());  // an overlay drawn inside the window
    layout->addWidget(button);
    layout->addWidget(field);
    layout->addWidget(sheet);
    sheet->hide();
    window->resize(300, 200);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    // Starts with the focus off the text field, which would otherwise swallow the shortcuts.
    button->setFocus();
    filter = std::make_unique<KeyBindingEventFilter>(&service, [this](Action a) { matched.append(a); });
    filter->setWindow(window.get());
    qApp->installEventFilter(filter.get());
  }
  // The application outlives the fixture, so the filter is taken off it while both still exist.
  void TearDown() override { qApp->removeEventFilter(filter.get()); }

  // Sends a press and a release, then handles queued events so that their effects are in place
  // before the test checks them.
  void press(QWindow* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(target, key, modifiers);
    QCoreApplication::processEvents();
  }
  // The handle exists only after the window has been shown, which SetUp does.
  QWindow* mainWindow() const { return window->windowHandle(); }

  // No test here loads or changes bindings, so the service works with its default table and the
  // folder is not needed.
  KeyBindingService service{QStringLiteral("/nonexistent-unused")};
  std::unique_ptr<QWidget> window;
  QPushButton* button = nullptr;
  QLineEdit* field = nullptr;
  QWidget* sheet = nullptr;
  // Declared after the service and the window it points to, so it is destroyed before them.
  std::unique_ptr<KeyBindingEventFilter> filter;
  QList<Action> matched;
};

}  // namespace

// Five presses give three matches: Shift+M and W alone do not fit the bindings M and Ctrl+W. A
// filter that counted a press at both window and widget would list actions twice.
TEST_F(KeyEventsTest, EachPressMatchesOnceWithExactModifiers) {
  press(mainWindow(), Qt::Key_M);
  press(mainWindow(), Qt::Key_M, Qt::ShiftModifier);
  press(mainWindow(), Qt::Key_W);
  press(mainWindow(), Qt::Key_W, Qt::ControlModifier);
  press(mainWindow(), Qt::Key_Escape);
  EXPECT_EQ(matched, (QList<Action>{Action::mute, Action::minimizeToTray, Action::hangup}));
}

TEST_F(KeyEventsTest, WithoutHandlerMatchesGoToTheActionStream) {
  // With the fixture's filter still in place, two filters would see the same keys.
  qApp->removeEventFilter(filter.get());
  KeyBindingEventFilter plain(&service);
  qApp->installEventFilter(&plain);
  QList<Action> stream;
  QObject::connect(&service, &KeyBindingService::actionStream, [&stream](Action a) { stream.append(a); });
  press(mainWindow(), Qt::Key_D);
  press(mainWindow(), Qt::Key_Backspace);
  // The filter is a local object, so it leaves the application before the test returns.
  qApp->removeEventFilter(&plain);
  EXPECT_EQ(stream, (QList<Action>{Action::openDialer, Action::deleteDigit}));
}

TEST_F(KeyEventsTest, TypingInATextFieldTriggersNothing) {
  field->setFocus();
  ASSERT_TRUE(testenv::waitUntil([&] { return QApplication::focusWidget() == field; }));
  press(mainWindow(), Qt::Key_M);
  press(mainWindow(), Qt::Key_Space);
  press(mainWindow(), Qt::Key_Backspace);
  EXPECT_TRUE(matched.isEmpty());
  // The M types "m", Space makes it "m " and Backspace takes the space away again, so this text
  // shows that all three keys arrived.
  EXPECT_EQ(field->text(), QStringLiteral("m"));  // the field still got its keys

  button->setFocus();
  ASSERT_TRUE(testenv::waitUntil([&] { return QApplication::focusWidget() == button; }));
  // The same key works again once the focus has left the field.
  press(mainWindow(), Qt::Key_M);
  EXPECT_EQ(matched, QList<Action>{Action::mute});
}

// A sheet is a plain widget inside the window and not a modal window to Qt, so the service knows
// about it only through watchModal.
TEST_F(KeyEventsTest, EscapeClosesAnOpenSheetWithoutHangingUp) {
  // The sheet is still hidden here: watching alone does not count as open, being visible does.
  service.watchModal(sheet);
  sheet->show();
  press(mainWindow(), Qt::Key_Escape);
  press(mainWindow(), Qt::Key_H);
  EXPECT_TRUE(matched.isEmpty());
  EXPECT_TRUE(service.isModalOpen());

  // The plain widget does not react to Escape, so the test hides it by hand.
  sheet->hide();
  EXPECT_FALSE(service.isModalOpen());
  press(mainWindow(), Qt::Key_Escape);
  EXPECT_EQ(matched, QList<Action>{Action::hangup});

  // A watched sheet that is destroyed no longer counts.
  auto* other = new QWidget(window.get());
  service.watchModal(other);
  other->show();
  EXPECT_TRUE(service.isModalOpen());
  delete other;
  EXPECT_FALSE(service.isModalOpen());
}

// Here nothing is registered with watchModal; Qt's own modal state has to hold the shortcuts back.
TEST_F(KeyEventsTest, EscapeClosesAModalDialogWithoutHangingUp) {
  filter->setWindow(nullptr);  // watch every window, the dialog's too
  QDialog dialog(window.get());
  dialog.setModal(true);
  dialog.resize(120, 80);
  // Unlike exec, open returns at once, so the test can go on sending keys.
  dialog.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(testenv::waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));

  // Keys for the dialog, and keys that still reach the main window, act on nothing.
  press(dialog.windowHandle(), Qt::Key_Space);
  press(mainWindow(), Qt::Key_Space);
  // The dialog closes while this very press is being delivered, so no modal window may be left
  // when the filter meets the press again. It still must not count as a hang-up.
  press(dialog.windowHandle(), Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());  // Escape closed the dialog ...
  EXPECT_TRUE(matched.isEmpty());    // ... and did not hang up

  ASSERT_TRUE(testenv::waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  press(mainWindow(), Qt::Key_Escape);
  EXPECT_EQ(matched, QList<Action>{Action::hangup});
}

TEST_F(KeyEventsTest, RepeatsAndOtherWindowsAndADisposedServiceDoNothing) {
  // Press, repeat and release in separate events imitate a key held down; only the first may
  // count.
  QTest::sendKeyEvent(QTest::Press, mainWindow(), Qt::Key_M, QString(), Qt::NoModifier);
  // The last argument marks the event as an auto-repeat.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"), true);
  QApplication::sendEvent(mainWindow(), &repeat);
  QTest::sendKeyEvent(QTest::Release, mainWindow(), Qt::Key_M, QString(), Qt::NoModifier);
  EXPECT_EQ(matched, QList<Action>{Action::mute});

  QWidget other;
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  // The filter is bound to the fixture's window, so H in another window of the same program is not
  // a match.
  press(other.windowHandle(), Qt::Key_H);
  EXPECT_EQ(matched.size(), 1);

  // The filter stays installed, so it is the disposed service that makes the key do nothing.
  service.dispose();
  press(mainWindow(), Qt::Key_H);
  EXPECT_EQ(matched.size(), 1);
}
