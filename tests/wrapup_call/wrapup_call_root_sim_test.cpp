// The wrap-up window through the running program against the tenant simulator and its
// Kamailio: the far party calls alice through the Sales queue (9001), which opens the
// wrap-up window on ring with the contact check's data. The form refuses blank required
// fields, shows the tenant's refusal in its footer, saves the sixteen fields and closes on
// 204. A second call from the same number gets a window of its own, and typed input is
// never discarded without asking, not even by the tray's Exit or a sign-in link of another
// account, which clears what a sign-out clears and leaves no form of the old account able to
// save with the new account's session. With German chosen, a save that fails says why in German.
#include <QComboBox>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/session/branding_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/features/auth/screens/account_switch_handler.h"
#include "tesmo_desktop/features/auth/services/account_switch_controller.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/shell/widgets/window_events.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_dialog.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_texts.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_service.h"
#include "tests/landing/landing_sim_support.h"
#include "tests/support/root_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using namespace tesmo;
using namespace std::chrono_literals;
using F = WrapupCallDialog::Field;
using landingtest::formValue;
using testenv::Sim;

QJsonArray saves() { return Sim::requestsTo(QStringLiteral("/api/contacts"), QStringLiteral("POST")); }

class WrapupCallRootSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    window.resize(920, 660);
    ASSERT_NO_FATAL_FAILURE(launch());
    sip()->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
    testenv::signInByLink(*app, QStringLiteral("tok-wrapup-1"));
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return sip()->status() == AppConnectionStatus::online && app->services().socket->isConnected(); }, 20s));
    ASSERT_TRUE(bob.start());
  }
  void TearDown() override {
    bob.stop();
    RootFixture::TearDown();
    for (WrapupCallWindow* w : openWrapupCallWindows()) delete w;
  }

  // Bob calls the Sales queue; alice's phone rings and the window of that call opens.
  WrapupCallWindow* ringAndOpen() {
    const int before = int(openWrapupCallWindows().size());
    if (!bob.dial("9001")) return nullptr;
    if (!testenv::waitUntil([&] { return sip()->hasCurrentCall(); }, 8s)) return nullptr;
    if (!testenv::waitUntil([&] { return openWrapupCallWindows().size() == before + 1; }, 8s)) return nullptr;
    return openWrapupCallWindows().last();
  }
  bool hangUpFarEnd() {
    bob.hangup();
    return testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 8s);
  }
  static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // One queue call on the supervisor board, as the exchange pushes it. The exchange pushes its
  // own (empty) board when the last report of the ended calls comes in: that must have come
  // before (the push is repeated until the row stays).
  bool fillTheSupervisorBoard() {
    if (!testenv::waitUntil([] { return Sim::call("GET", "/__sim/calls").value("calls").toArray().isEmpty(); }, 10s)) return false;
    const QJsonObject board{
        {"callboard", QJsonArray{QJsonObject{{"uuid", "c0"}, {"queue", "9001"}, {"cid_number", "+4930"}, {"state", "Trying"}}}}};
    QElapsedTimer sincePush;
    return testenv::waitUntil([&] {
      if (!app->services().supervisor->calls().isEmpty()) return true;
      if (!sincePush.isValid() || sincePush.elapsed() > 1000) {
        Sim::call("POST", "/__sim/queues/push", board);
        sincePush.start();
      }
      return false;
    }, 10s);
  }

  testenv::SipFarParty bob;
};

TEST_F(WrapupCallRootSim, AQueueCallOpensTheFormWhichValidatesSavesAndClosesAndEachCallHasItsOwn) {
  // Bob (1002) is in the contact book, without a last name.
  const QString bobId = Sim::call("POST", "/__sim/wrapup/contact",
                                  {{"company_name", "Far Party Ltd"}, {"first_name", "Bob"}, {"phone", "1002"}})
                            .value("id")
                            .toString();
  ASSERT_FALSE(bobId.isEmpty());

  WrapupCallWindow* first = ringAndOpen();
  ASSERT_NE(first, nullptr);
  const QString firstCallId = sip()->currentCall()->callId();
  EXPECT_EQ(first->arguments().callId, firstCallId);
  EXPECT_TRUE(app->services().wrapup->canShowForCall(firstCallId));
  WrapupCallDialog* form = first->dialog();
  EXPECT_EQ(first->windowTitle(), "Wrap-up call");
  EXPECT_EQ(form->tabTitles(), (QStringList{"Overview", "Wrapup List", "Wrapup Note", "Queue Script"}));
  EXPECT_EQ(form->headerNumberText(), "1002");  // Sales shows the numbers
  EXPECT_EQ(form->field(F::firstName)->text(), "Bob");
  EXPECT_EQ(form->field(F::company)->text(), "Far Party Ltd");
  EXPECT_EQ(form->field(F::phone)->text(), "1002");
  EXPECT_EQ(form->categoryBox()->count(), 3);
  EXPECT_EQ(form->categoryBox()->currentText(), "Sale closed");
  EXPECT_EQ(first->findChild<QLabel*>("queueScript")->text(),
            "Thank the caller for calling Sales and ask for their customer number.");
  form->noteEdit()->setPlainText("  Wants a quote for 40 seats.  ");
  ASSERT_TRUE(hangUpFarEnd());
  EXPECT_FALSE(app->services().wrapup->canShowForCall(firstCallId));
  EXPECT_TRUE(first->isVisible());  // the window outlives the call

  // The same number calls again: a call of its own, with a window of its own.
  WrapupCallWindow* second = ringAndOpen();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_NE(second->arguments().callId, firstCallId);
  EXPECT_EQ(openWrapupCallWindows().size(), 2);
  ASSERT_TRUE(hangUpFarEnd());

  // The first window: the blank last name stops the save.
  Sim::clearRequests();
  click(form->saveButton());
  EXPECT_EQ(form->fieldError(F::lastName), "Required");
  EXPECT_FALSE(form->isSaving());
  // A mistyped e-mail address: the tenant refuses it, the footer says why, nothing is lost.
  form->field(F::lastName)->setText("Jones");
  form->field(F::email)->setText("bob-at-far");
  click(form->saveButton());
  EXPECT_EQ(form->fieldError(F::lastName), "");
  ASSERT_TRUE(testenv::waitUntil([&] { return !form->errorText().isEmpty(); }, 5s));
  EXPECT_EQ(form->footerText(), "The e-mail address \"bob-at-far\" is not valid");
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(form->noteEdit()->toPlainText(), "  Wants a quote for 40 seats.  ");
  // Corrected, with another category: saved (204) and closed.
  form->field(F::email)->setText("bob@far.example");
  form->categoryBox()->setCurrentIndex(1);
  QPointer<WrapupCallWindow> firstGuard(first);
  click(form->saveButton());
  ASSERT_TRUE(testenv::waitUntil([&] { return !firstGuard || !firstGuard->isVisible(); }, 5s));
  ASSERT_EQ(saves().size(), 2);
  const QJsonObject saved = saves().last().toObject();
  EXPECT_EQ(Sim::fields(saved),
            (QStringList{"id", "contact_type", "company_name", "first_name", "last_name", "email", "email2", "address_1", "address_2",
                         "phone", "phone2", "office_phone", "whatsapp_phone", "wrapup_uuid", "wrapup_note", "queue_extension"}));
  const std::pair<const char*, QString> expected[] = {
      {"id", bobId},          {"contact_type", "2"},
      {"first_name", "Bob"},  {"last_name", "Jones"},
      {"email", "bob@far.example"}, {"phone", "1002"},
      {"wrapup_uuid", "c1a7e0f2-1d4b-4e8a-9b6c-3f2d1e0a9b82"},
      {"wrapup_note", "Wants a quote for 40 seats."}, {"queue_extension", "9001"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(formValue(saved, name), value) << name;
  EXPECT_EQ(openWrapupCallWindows(), (QList<WrapupCallWindow*>{second}));

  // The second window, typed into: its close button asks; kept, it stays.
  second->dialog()->field(F::address1)->setText("Main St 1");
  second->close();
  ASSERT_NE(second->discardQuestion(), nullptr);
  click(second->discardQuestion()->findChild<QPushButton*>("keepButton"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(second->isVisible());

  // The tray's Exit asks it too; the program ends only once the input is discarded.
  auto* events = app->findChild<WindowEvents*>();
  ASSERT_NE(events, nullptr);
  bool quit = false;
  events->setQuit([&quit] { quit = true; });
  events->exitApp();
  EXPECT_FALSE(events->isExiting());
  ASSERT_NE(second->discardQuestion(), nullptr);
  click(second->discardQuestion()->findChild<QPushButton*>("discardButton"));
  ASSERT_TRUE(testenv::waitUntil([&] { return quit; }, 5s));
  EXPECT_TRUE(events->isExiting());
  EXPECT_TRUE(openWrapupCallWindows().isEmpty());
}

// In German, a save the tenant answers with nothing or with something unreadable says so in
// German in the footer; the typed input stays.
TEST_F(WrapupCallRootSim, InGermanASaveThatFailsSaysWhyInGerman) {
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] { return app->services().language->languageCode() == QLatin1String("de"); }));
  WrapupCallWindow* window = ringAndOpen();
  ASSERT_NE(window, nullptr);
  WrapupCallDialog* form = window->dialog();
  form->field(F::firstName)->setText("Bob");
  form->field(F::lastName)->setText("Jones");
  form->noteEdit()->setPlainText("Rückruf morgen");
  const struct {
    int status;
    QJsonValue body;
    const char* footer;
  } rows[] = {
      {500, QString(), "Der Server hat eine leere Antwort gesendet (HTTP 500)."},
      {200, QString("<html>ok</html>"), "Die Antwort des Servers konnte nicht gelesen werden."},
      {200, QJsonObject{{"result", "error"}}, "Die Nachbearbeitungsnotiz konnte nicht gespeichert werden."},
  };
  for (const auto& row : rows) {
    Sim::answer({{"path", "/api/contacts"}, {"status", row.status}, {"body", row.body}, {"count", 1}});
    click(form->saveButton());
    ASSERT_TRUE(testenv::waitUntil([&] { return form->errorText() == QString::fromUtf8(row.footer); }, 5s))
        << row.footer << " / " << form->errorText().toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(form->noteEdit()->toPlainText(), QString::fromUtf8("Rückruf morgen"));
  }
  ASSERT_TRUE(hangUpFarEnd());
}

// Settings' "Reset & quit" and "Sign out" ask the wrap-up windows with typed input first: kept,
// nothing happens; let go, the sign-out runs and clears the supervisor boards and chat as
// every other sign-out does.
TEST_F(WrapupCallRootSim, ResetAndSignOutAskTheWrapupWindowsFirstAndSignOutClearsBoardsAndChat) {
  WrapupCallWindow* wrapup = ringAndOpen();
  ASSERT_NE(wrapup, nullptr);
  wrapup->dialog()->noteEdit()->setPlainText("Call back on Monday");
  ASSERT_TRUE(hangUpFarEnd());
  ASSERT_TRUE(wrapup->hasUnsavedInput());
  QPointer<WrapupCallWindow> guard(wrapup);

  // Something of the account in the supervisor boards and in chat.
  ASSERT_TRUE(fillTheSupervisorBoard());
  ASSERT_TRUE(testenv::waitUntil([&] { return !app->services().chat->threads().isEmpty(); }, 20s));

  MainLayoutV2* layout = testenv::topNavLayout();
  ASSERT_NE(layout, nullptr);
  layout->onNavTap(NavPage::settings);
  SettingsScreen* page = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (auto* s : layout->findChildren<SettingsScreen*>()) {
      if (s->isVisible()) page = s;
    }
    return page != nullptr;
  }));
  auto keep = [&] {
    ASSERT_TRUE(testenv::waitUntil([&] { return guard && guard->discardQuestion() != nullptr; }));
    click(guard->discardQuestion()->findChild<QPushButton*>("keepButton"));
    ASSERT_TRUE(testenv::waitUntil([&] { return guard->discardQuestion() == nullptr; }));
  };

  // Reset & quit, confirmed: the window asks first; kept, nothing is reset and nothing quits.
  int quits = 0;
  SettingsScreen::setQuitHook([&] { ++quits; });
  page->resetButton()->click();
  GlassAlertDialog* alert = nullptr;
  for (auto* a : window.findChildren<GlassAlertDialog*>("resetAlert")) {
    if (a->isVisible()) alert = a;
  }
  ASSERT_NE(alert, nullptr);
  alert->findChild<QPushButton*>("resetConfirm")->click();
  keep();
  QTest::qWait(300);
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(platform::Preferences::instance().getString("sip_domain").isEmpty());
  SettingsScreen::setQuitHook(nullptr);

  // Sign out: asked first; kept, the account stays signed in.
  page->logoutButton()->click();
  keep();
  QTest::qWait(300);
  EXPECT_EQ(sip()->status(), AppConnectionStatus::online);
  EXPECT_FALSE(qobject_cast<LoginScreen*>(MainApp::navigatorKey()->top()));
  // Again, and the input let go: the window closes and the sign-out runs.
  page->logoutButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return guard && guard->discardQuestion() != nullptr; }));
  click(guard->discardQuestion()->findChild<QPushButton*>("discardButton"));
  ASSERT_TRUE(testenv::waitUntil([] { return qobject_cast<LoginScreen*>(MainApp::navigatorKey()->top()) != nullptr; }, 15s));
  EXPECT_TRUE(openWrapupCallWindows().isEmpty());
  EXPECT_TRUE(app->services().supervisor->calls().isEmpty());
  EXPECT_TRUE(app->services().chat->threads().isEmpty());
}

// A sign-in link of another account while a wrap-up form holds typed input: the form asks first;
// kept, nothing changes; let go, the switch clears what a sign-out clears, and a form of the old
// account that stayed open never saves with the new account's session.
TEST_F(WrapupCallRootSim, ASignInLinkOfAnotherAccountAsksTheWrapupWindowsFirstAndClearsWhatASignOutClears) {
  WrapupCallWindow* typed = ringAndOpen();
  ASSERT_NE(typed, nullptr);
  typed->dialog()->noteEdit()->setPlainText("Call back on Monday");
  ASSERT_TRUE(hangUpFarEnd());
  WrapupCallWindow* clean = ringAndOpen();
  ASSERT_NE(clean, nullptr);
  ASSERT_TRUE(hangUpFarEnd());
  ASSERT_TRUE(typed->hasUnsavedInput());
  ASSERT_FALSE(clean->hasUnsavedInput());
  QPointer<WrapupCallWindow> typedGuard(typed);
  QPointer<WrapupCallWindow> cleanGuard(clean);
  bob.stop();

  // Something of alice's account in the services: boards, chat, presence, branding.
  ASSERT_TRUE(fillTheSupervisorBoard());
  ASSERT_TRUE(testenv::waitUntil([&] { return !app->services().chat->threads().isEmpty(); }, 20s));
  ASSERT_TRUE(testenv::waitUntil([&] { return !app->services().blf->extensionDirectory().isEmpty(); }, 20s));
  testenv::run(BrandingService::instance().saveFromApiIndex(
      {{"whiteLabelLogo", QStringLiteral("https://%1:8443/branding/alice-logo.png").arg(testenv::simHost())}}));
  ASSERT_TRUE(BrandingService::instance().logoUrl().has_value());

  // What the services hold when the switch is decided.
  AccountSwitchHandler* handler = app->accountSwitch();
  ASSERT_NE(handler, nullptr);
  QList<AccountSwitchOutcome::Kind> outcomes;
  bool clearedAtSwitch = false;
  QObject::connect(handler, &AccountSwitchHandler::handled, handler, [&](const AccountSwitchOutcome& outcome) {
    outcomes << outcome.kind;
    if (outcome.kind != AccountSwitchOutcome::Kind::switched) return;
    clearedAtSwitch = app->services().supervisor->calls().isEmpty() && app->services().chat->threads().isEmpty() &&
                      app->services().blf->extensionDirectory().isEmpty() && !BrandingService::instance().logoUrl().has_value();
  });

  // A link of bob's account: the typed form asks first; kept, alice stays signed in as she was.
  testenv::signInByLink(*app, QStringLiteral("tok-switch-1"), QStringLiteral("bob"));
  ASSERT_TRUE(testenv::waitUntil([&] { return typedGuard && typedGuard->discardQuestion() != nullptr; }, 10s));
  EXPECT_EQ(platform::Preferences::instance().getString("sip_extension"), "1001");
  click(typed->discardQuestion()->findChild<QPushButton*>("keepButton"));
  ASSERT_TRUE(testenv::waitUntil([&] { return outcomes.size() == 1; }));
  EXPECT_EQ(outcomes.first(), AccountSwitchOutcome::Kind::keptUnsavedInput);
  EXPECT_EQ(platform::Preferences::instance().getString("sip_extension"), "1001");
  EXPECT_EQ(sip()->status(), AppConnectionStatus::online);
  EXPECT_FALSE(app->services().supervisor->calls().isEmpty());
  EXPECT_TRUE(typed->isVisible());

  // Another link, and the input let go: the form closes and the switch clears alice's data.
  testenv::signInByLink(*app, QStringLiteral("tok-switch-2"), QStringLiteral("bob"));
  ASSERT_TRUE(testenv::waitUntil([&] { return typedGuard && typedGuard->discardQuestion() != nullptr; }, 10s));
  click(typed->discardQuestion()->findChild<QPushButton*>("discardButton"));
  ASSERT_TRUE(testenv::waitUntil([&] { return outcomes.size() == 2; }, 15s));
  EXPECT_EQ(outcomes.last(), AccountSwitchOutcome::Kind::switched);
  EXPECT_TRUE(clearedAtSwitch);
  EXPECT_EQ(platform::Preferences::instance().getString("sip_extension"), "1002");
  EXPECT_TRUE(!typedGuard || !typedGuard->isVisible());

  // Alice's clean form, filled in after the switch: not sent with bob's session.
  ASSERT_TRUE(cleanGuard && clean->isVisible());
  WrapupCallDialog* form = clean->dialog();
  form->field(F::firstName)->setText("Bob");
  form->field(F::lastName)->setText("Jones");
  Sim::clearRequests();
  click(form->saveButton());
  ASSERT_TRUE(testenv::waitUntil([&] { return !form->errorText().isEmpty(); }, 5s));
  EXPECT_EQ(form->errorText(), wrapupTexts().wrapupErrorOtherAccount());
  EXPECT_TRUE(saves().isEmpty());
  EXPECT_TRUE(clean->isVisible());
}

}  // namespace
