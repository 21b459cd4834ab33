// The wrap-up window and its form without a server: what each kind of call shows (tabs,
// titles, masked numbers, categories, notes, script), the form's validation (nothing is
// sent while a required field is blank), asking before typed input is discarded, and the
// theme taken from the stored preferences.
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_dialog.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using F = WrapupCallDialog::Field;

WrapupCallWindowArguments arguments(bool showWrapUp, bool withContact, bool hide = false) {
  WrapupCallWindowArguments args;
  args.callId = "c1";
  // Nothing listens here: a save would fail at once with a refused connection.
  args.domain = "127.0.0.254";
  args.phoneNumber = "+4940999";
  args.queueExtension = showWrapUp ? "9001" : "";
  args.showWrapUp = showWrapUp;
  args.showQueueScript = showWrapUp;
  args.queueScript = "   ";
  args.hideContactNumber = hide;
  if (withContact) {
    WrapupContact contact;
    contact.id = "5";
    contact.firstName = "Nora";
    contact.lastName = "Lindqvist";
    contact.officePhone = "+4940123400";
    args.lookup.content = contact;
    args.lookup.wrapupCodes = {{"u1", "Sale closed"}, {"u2", "Quote sent"}};
    args.lookup.wrapupNotes = {{"Order status", "Asked about order 4711.", "alice", "1001", "2026-11-30 14:05:12"}};
  }
  return args;
}

class WrapupCallWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::resetStores(); }
  void TearDown() override {
    for (WrapupCallWindow* w : openWrapupCallWindows()) delete w;
  }
  static WrapupCallWindow* open(const WrapupCallWindowArguments& args) {
    return startWrapupCallEngine(platform::Engine::create(WrapupCallWindowArguments::kBusinessId, {args.toArguments()}));
  }
};

TEST_F(WrapupCallWindowTest, AQueueCallWithAKnownContact) {
  WrapupCallWindow* window = open(arguments(true, true));
  ASSERT_NE(window, nullptr);
  WrapupCallDialog* form = window->dialog();
  EXPECT_EQ(window->windowTitle(), "Wrap-up call");
  EXPECT_EQ(window->size(), QSize(900, 720));
  EXPECT_EQ(window->minimumSize(), QSize(720, 560));
  EXPECT_EQ(form->tabTitles(), (QStringList{"Overview", "Wrapup List", "Wrapup Note", "Queue Script"}));
  EXPECT_TRUE(form->tabs()->tabBar()->isVisible());
  EXPECT_EQ(form->headerNumberText(), "+4940999");
  EXPECT_EQ(window->findChild<QLabel*>("queuePill")->text(), "Queue 9001");
  // The contact's values; its missing primary number is the caller's.
  EXPECT_EQ(form->field(F::firstName)->text(), "Nora");
  EXPECT_EQ(form->field(F::phone)->text(), "+4940999");
  EXPECT_EQ(form->field(F::officePhone)->text(), "+4940123400");
  EXPECT_FALSE(form->field(F::phone)->isReadOnly());
  // The first category is chosen; the note starts empty; the list holds the earlier note.
  EXPECT_EQ(form->selectedWrapupUuid(), "u1");
  EXPECT_EQ(form->categoryBox()->currentText(), "Sale closed");
  EXPECT_TRUE(form->categoryBox()->isEnabled());
  form->categoryBox()->setCurrentIndex(1);
  EXPECT_EQ(form->selectedWrapupUuid(), "u2");
  EXPECT_EQ(form->noteEdit()->toPlainText(), "");
  EXPECT_EQ(window->findChild<QLabel*>("noteContent")->text(), "Asked about order 4711.");
  EXPECT_EQ(window->findChild<QLabel*>("categoryPill")->text(), "Order status");
  // A script of spaces only.
  EXPECT_EQ(window->findChild<QLabel*>("queueScript")->text(), "No script set for this queue.");
  EXPECT_EQ(form->saveButton()->text(), "Save wrap-up");
  EXPECT_EQ(form->footerText(), "Update contact details and save the wrap-up note.");
}

TEST_F(WrapupCallWindowTest, AContactWindowWithMaskedNumbers) {
  WrapupCallWindow* window = open(arguments(false, false, true));
  ASSERT_NE(window, nullptr);
  WrapupCallDialog* form = window->dialog();
  EXPECT_EQ(window->windowTitle(), "Contact");
  EXPECT_EQ(form->tabTitles(), (QStringList{"Overview"}));
  EXPECT_FALSE(form->tabs()->tabBar()->isVisible());  // one tab: no tab bar
  EXPECT_EQ(form->saveButton()->text(), "Save");
  EXPECT_EQ(form->footerText(), "Update contact details.");
  EXPECT_EQ(window->findChild<QLabel*>("queuePill"), nullptr);
  // The numbers are masked everywhere, the header included, and cannot be changed.
  EXPECT_FALSE(form->headerNumberText().contains("4940999"));
  EXPECT_EQ(form->headerNumberText().size(), QString("+4940999").size());
  for (const F f : {F::phone, F::phone2, F::officePhone, F::whatsapp}) {
    EXPECT_EQ(form->field(f)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form->field(f)->isReadOnly());
  }
  EXPECT_EQ(form->field(F::phone)->text(), "+4940999");  // still saved as it came
  EXPECT_EQ(form->field(F::firstName)->echoMode(), QLineEdit::Normal);
}

TEST_F(WrapupCallWindowTest, BlankRequiredFieldsStopTheSaveAndSayRequired) {
  WrapupCallWindow* window = open(arguments(true, false));
  WrapupCallDialog* form = window->dialog();
  // Without codes the drop-down is disabled and nothing is chosen.
  EXPECT_FALSE(form->categoryBox()->isEnabled());
  EXPECT_EQ(form->selectedWrapupUuid(), "");
  form->tabs()->setCurrentIndex(2);
  form->field(F::firstName)->setText("   ");
  // Typing validates nothing.
  EXPECT_EQ(form->fieldError(F::firstName), "");
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  EXPECT_FALSE(form->isSaving());  // nothing sent
  EXPECT_EQ(form->fieldError(F::firstName), "Required");
  EXPECT_EQ(form->fieldError(F::lastName), "Required");
  EXPECT_EQ(form->fieldError(F::phone), "");
  EXPECT_EQ(form->fieldError(F::email), "");
  EXPECT_EQ(form->tabs()->currentIndex(), 0);  // the fields that say so are in view
  EXPECT_EQ(form->errorText(), "");

  // Filled in, the save goes out; here it fails on the way, and the failure shows in the
  // footer with everything typed kept and both buttons usable again.
  form->field(F::firstName)->setText("Bob");
  form->field(F::lastName)->setText("Jones");
  form->noteEdit()->setPlainText("Wants a quote");
  form->submit();
  EXPECT_TRUE(form->isSaving());
  EXPECT_FALSE(form->saveButton()->isEnabled());
  EXPECT_FALSE(form->cancelButton()->isEnabled());
  ASSERT_TRUE(testenv::waitUntil([&] { return !form->isSaving(); }));
  EXPECT_FALSE(form->errorText().isEmpty());
  EXPECT_EQ(form->footerText(), form->errorText());
  EXPECT_EQ(form->fieldError(F::firstName), "");
  EXPECT_TRUE(form->saveButton()->isEnabled());
  EXPECT_EQ(form->noteEdit()->toPlainText(), "Wants a quote");
  EXPECT_TRUE(window->isVisible());
}

TEST_F(WrapupCallWindowTest, ClosingWithTypedInputAsksFirst) {
  WrapupCallWindow* window = open(arguments(true, true));
  QPointer<WrapupCallWindow> guard(window);
  // Untouched, Cancel closes at once.
  EXPECT_FALSE(window->hasUnsavedInput());
  QTest::mouseClick(window->dialog()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return !guard; }));

  window = open(arguments(true, true));
  guard = window;
  window->dialog()->noteEdit()->setPlainText("Call back on Monday");
  EXPECT_TRUE(window->hasUnsavedInput());
  // The window's close button asks; keeping the input leaves the window open.
  window->close();
  ASSERT_NE(window->discardQuestion(), nullptr);
  EXPECT_TRUE(window->isVisible());
  QTest::mouseClick(window->discardQuestion()->findChild<QPushButton*>("keepButton"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
  // Cancel asks too; discarding closes the window.
  QTest::mouseClick(window->dialog()->cancelButton(), Qt::LeftButton);
  ASSERT_NE(window->discardQuestion(), nullptr);
  QTest::mouseClick(window->discardQuestion()->findChild<QPushButton*>("discardButton"), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return !guard; }));

  // Before the program ends: every window with typed input is asked in turn; the exit goes
  // on only once all were discarded.
  WrapupCallWindow* first = open(arguments(true, true));
  auto second = arguments(false, true);
  second.callId = "c2";
  WrapupCallWindow* other = open(second);
  WrapupCallWindow* clean = open([] {
    auto a = arguments(true, false);
    a.callId = "c3";
    return a;
  }());
  first->dialog()->field(F::company)->setText("Northwind");
  other->dialog()->field(F::email)->setText("bob@example.com");
  int proceeded = 0;
  EXPECT_FALSE(confirmDiscardWrapupWindows([&] { ++proceeded; }));
  ASSERT_NE(first->discardQuestion(), nullptr);
  QTest::mouseClick(first->discardQuestion()->findChild<QPushButton*>("discardButton"), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return other->discardQuestion() != nullptr; }));
  EXPECT_EQ(proceeded, 0);
  QTest::mouseClick(other->discardQuestion()->findChild<QPushButton*>("discardButton"), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return proceeded == 1; }));
  EXPECT_EQ(openWrapupCallWindows(), (QList<WrapupCallWindow*>{clean}));
  EXPECT_TRUE(confirmDiscardWrapupWindows([&] { ++proceeded; }));  // nothing typed anywhere
  EXPECT_EQ(proceeded, 1);
}

TEST_F(WrapupCallWindowTest, TakesTheStoredTheme) {
  for (const auto& row : {std::pair{ThemeMode::dark, Brightness::dark}, std::pair{ThemeMode::light, Brightness::light}}) {
    const ThemeMode mode = row.first;
    const Brightness brightness = row.second;
    platform::Preferences::instance().setInt(ThemeService::kThemeModeKey, int(mode));
    WrapupCallWindow* window = open(arguments(true, true));
    ASSERT_TRUE(testenv::waitUntil([&] { return AppColors::current() == brightness; })) << int(mode);
    EXPECT_EQ(window->palette().color(QPalette::Window), AppColors::backgroundOf(brightness));
    // The text was painted in the theme's text colour, also where the theme arrived after
    // the window was built: white-ish on dark, near black on light.
    QCoreApplication::processEvents();
    const QImage number = window->findChild<QLabel*>("phoneNumber")->grab().toImage();
    int extreme = brightness == Brightness::dark ? 0 : 255;
    for (int y = 0; y < number.height(); ++y) {
      for (int x = 0; x < number.width(); ++x) {
        const int v = qGray(number.pixel(x, y));
        extreme = brightness == Brightness::dark ? qMax(extreme, v) : qMin(extreme, v);
      }
    }
    if (brightness == Brightness::dark) {
      EXPECT_GT(extreme, 200);
    } else {
      EXPECT_LT(extreme, 60);
    }
    delete window;
  }
}

}  // namespace
