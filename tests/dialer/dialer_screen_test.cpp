// The dialer page on its own (no softphone): keyboard entry, backspace, the flash of the
// keypad, the match line, and numbers arriving through the prefill channel with the web-link
// confirmation.
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <QLabel>

#include "tesmo_desktop/core/l10n/app_locale.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/dial_prefix_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/dialer/screens/dialer_screen.h"
#include "tesmo_desktop/features/dialer/services/dialer_prefill_controller.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Fixture that shows a DialerScreen in a small window with its own BLF, prefix and prefill
// objects, so each test drives it by keys, clicks or prefill requests and reads the result back
// from the screen. The window owns the screen once it is the central widget, which is why `screen`
// is a plain pointer that nothing here deletes.
class DialerScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
    // Both numbers start with "10", so one backspace from "101" leaves a prefix that fits two
    // extensions.
    blf.loadExtensions({QVariantMap{{"extension", "101"}, {"firstname", "Ann"}, {"lastname", "Lee"}},
                        QVariantMap{{"extension", "102"}, {"firstname", "Bo"}, {"lastname", "Ek"}}});
    AppServices services;
    services.blf = &blf;
    services.dialPrefix = &prefix;
    screen = new DialerScreen(services, &prefill, {true, false, true});
    window.setCentralWidget(screen);
    window.resize(290, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // type() sends its keys to whichever widget has the focus, so no test may begin before the
    // screen holds it.
    ASSERT_TRUE(testenv::waitUntil([&] { return screen->hasFocus(); }));
  }

  // Looks up the focus widget again for each character, as a real keyboard would, so a test also
  // notices when the focus has gone elsewhere.
  void type(const QString& text) {
    for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
  }

  QMainWindow window;
  BlfService blf;
  DialPrefixService prefix;
  DialerPrefillController prefill;
  DialerScreen* screen = nullptr;
};

TEST_F(DialerScreenTest, KeyboardEntryTakesOnlyDialableCharacters) {
  // The letters and the space are dropped: "1a 2+*#b" leaves "12+*#".
  type(QStringLiteral("1a 2+*#b"));
  EXPECT_EQ(screen->number(), QStringLiteral("12+*#"));
  // "+" lights the "0" key.
  type(QStringLiteral("+"));
  EXPECT_EQ(screen->dialpad()->flashingLabel(), QStringLiteral("0"));
  // A held key appends on every repeat.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"), true);
  // The event is built by hand to carry the auto-repeat flag, and sendEvent delivers it before
  // returning, so the number can be checked at once.
  QApplication::sendEvent(screen, &repeat);
  EXPECT_EQ(screen->number(), QStringLiteral("12+*#+5"));
  QTest::keyClick(screen, Qt::Key_Backspace);
  EXPECT_EQ(screen->number(), QStringLiteral("12+*#+"));
  EXPECT_TRUE(screen->backspaceButton()->isVisible());
  // A long press clears the whole number, where the Backspace key took only the final "5".
  screen->handleBackspaceLongPress();
  EXPECT_EQ(screen->number(), QString());
  EXPECT_FALSE(screen->backspaceButton()->isVisible());
  // An on-screen key appends without a flash.
  QTest::mouseClick(screen->dialpad()->key(QStringLiteral("7")), Qt::LeftButton);
  EXPECT_EQ(screen->number(), QStringLiteral("7"));
}

TEST_F(DialerScreenTest, TheMatchLineNamesExtensionsAndOffersAPrefixMatch) {
  type(QStringLiteral("101"));
  ASSERT_TRUE(screen->currentMatch());
  EXPECT_TRUE(screen->matchChip()->isVisible());
  EXPECT_EQ(screen->matchChip()->secondaryText(), QStringLiteral("Ext 101"));
  // "101" is already complete, so the chip only names the extension and has nothing to fill in.
  EXPECT_FALSE(screen->matchChip()->isClickable());
  QTest::keyClick(screen, Qt::Key_Backspace);
  ASSERT_TRUE(screen->currentMatch());
  // "10" fits 101 and 102; the match is 101, the first one loaded.
  EXPECT_EQ(screen->currentMatch()->number, QStringLiteral("101"));
  EXPECT_TRUE(screen->matchChip()->isClickable());
  EXPECT_EQ(screen->matchChip()->toolTip(), QStringLiteral("Use 101"));
  QTest::mouseClick(screen->matchChip(), Qt::LeftButton);
  EXPECT_EQ(screen->number(), QStringLiteral("101"));
  screen->handleBackspaceLongPress();
  EXPECT_FALSE(screen->matchChip()->isVisible());
}

TEST_F(DialerScreenTest, ALinkNumberIsConfirmedFirstAndCancelKeepsItFilledIn) {
  // With both flags set the number is filled in and a confirmation opens; the bare request in the
  // last test opens none.
  prefill.request(QStringLiteral("+15550100"), true, true);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->confirmDialog() != nullptr; }));
  EXPECT_EQ(screen->number(), QStringLiteral("+15550100"));
  // The request is used up as soon as the dialer takes it, while the question is still unanswered.
  EXPECT_FALSE(prefill.pending());
  GlassAlertDialog* dialog = screen->confirmDialog();
  const QStringList texts = [&] {
    QStringList out;
    for (QLabel* label : dialog->findChildren<QLabel*>()) out << label->text();
    return out;
  }();
  EXPECT_TRUE(texts.contains(QStringLiteral("Call +15550100?"))) << texts.join(QStringLiteral(" | "));
  EXPECT_TRUE(texts.contains(QStringLiteral("This call was requested by a link in your browser.")));
  auto* call = dialog->findChild<QPushButton*>(QStringLiteral("dialLinkCall"));
  ASSERT_NE(call, nullptr);
  // With the focus on Call, Return alone confirms.
  EXPECT_TRUE(call->hasFocus());
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dialLinkCancel")), Qt::LeftButton);
  // The dialog closes through the event loop, so `dialog` and `call` are not touched after this
  // wait.
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->confirmDialog() == nullptr; }));
  EXPECT_EQ(screen->number(), QStringLiteral("+15550100"));
  // Digits typed now reach the dialer again without a click.
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->hasFocus(); }));
  type(QStringLiteral("9"));
  EXPECT_EQ(screen->number(), QStringLiteral("+155501009"));
}

TEST_F(DialerScreenTest, ARequestWaitsForAnActiveDialer) {
  screen->setActive(false);
  prefill.request(QStringLiteral("555"));
  // Gives any queued delivery its chance to run, so a request still pending afterwards was really
  // held back.
  QCoreApplication::processEvents();
  EXPECT_TRUE(prefill.pending());
  EXPECT_EQ(screen->number(), QString());
  // Activation takes the waiting request within the call itself, so the checks below need no wait.
  screen->setActive(true);
  EXPECT_FALSE(prefill.pending());
  EXPECT_EQ(screen->number(), QStringLiteral("555"));
  EXPECT_EQ(screen->confirmDialog(), nullptr);  // no auto-dial: nothing to confirm
}

}  // namespace
