// The dialer of the running root (MainApp) against the simulator and its Kamailio: a typed
// number and Enter place a call that the far party answers, redial, a dial failure shown, the
// caller ID changed only once the server accepted it, the load-time caller ID agreed with the
// server, and the call profile switched and followed.
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"
#include "tesmo_desktop/features/dialer/screens/dialer_screen.h"
#include "tesmo_desktop/features/dialer/services/company_contact_lookup.h"
#include "tesmo_desktop/features/dialer/services/dialer_prefill_controller.h"
#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"
#include "tesmo_desktop/features/dialer/widgets/outbound_did_selector.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

class DialerSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TESMO_ICE_ADDRESSES", "127.0.0.1");
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    window.resize(920, 660);
    app = std::make_unique<MainApp>(&window, &wm);
    window.show();
    sip = app->services().sipService;
    ASSERT_NE(sip, nullptr);
    ASSERT_TRUE(testenv::registerWithSim(sip));
    testenv::showShell(*app);
    ASSERT_TRUE(testenv::waitUntil([&] { return dialer() && dialer()->isVisible() && dialer()->hasFocus(); }));
    // The start-up data reached the caller IDs.
    ASSERT_TRUE(testenv::waitUntil([&] { return !app->services().outboundDids->dids().isEmpty(); }));
  }

  void TearDown() override {
    if (far) far->stop();
    far.reset();
    if (sip) sip->disconnect();
    app.reset();
    qunsetenv("TESMO_ICE_ADDRESSES");
  }

  DialerScreen* dialer() const {
    auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
    if (!shell) return nullptr;
    auto* layout = shell->findChild<MainLayoutV2*>();
    return layout ? layout->dialerScreen() : nullptr;
  }

  void type(const QString& text) {
    for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
  }
  void enter() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }

  QMainWindow window;
  QtWindowManager wm{&window};
  std::unique_ptr<MainApp> app;
  SipService* sip = nullptr;
  std::unique_ptr<testenv::SipFarParty> far;
};

TEST_F(DialerSimTest, ATypedNumberAndEnterPlaceACallTheFarPartyAnswersAndRedialRecallsIt) {
  far = std::make_unique<testenv::SipFarParty>();
  far->autoAnswer = true;
  ASSERT_TRUE(far->start());
  type(QStringLiteral("1002"));
  EXPECT_EQ(dialer()->number(), QStringLiteral("1002"));
  enter();
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); },
                                 std::chrono::seconds(10)));
  EXPECT_EQ(far->incomingCalls, 1);
  EXPECT_EQ(sip->lastDialedNumber, QStringLiteral("1002"));
  sip->hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall() && far->call && far->call->isEnded(); }));
  // The call view closes and the dialer comes back with the number still typed.
  ASSERT_TRUE(testenv::waitUntil([&] { return dialer()->isVisible(); }, std::chrono::seconds(8)));
  EXPECT_EQ(dialer()->number(), QStringLiteral("1002"));

  // Redial: an empty number and Enter recall the last number; a second Enter dials it.
  dialer()->handleBackspaceLongPress();
  dialer()->setFocus();
  enter();
  EXPECT_EQ(dialer()->number(), QStringLiteral("1002"));
  EXPECT_FALSE(sip->hasCurrentCall());
  enter();
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); },
                                 std::chrono::seconds(10)));
  EXPECT_EQ(far->incomingCalls, 2);
  sip->hangup();
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }));
}

// The faded logo marks where the number goes; it gives way to the number and to a dial prefix,
// so the two are never drawn over each other, and comes back when the number is cleared.
TEST_F(DialerSimTest, TheTypedNumberIsNeverDrawnOverTheLogo) {
  // Found anew each time: the logo is made again at another size when its box changes.
  const auto logo = [&] { return dialer()->findChild<QWidget*>(QStringLiteral("dialerWatermark")); };
  ASSERT_NE(logo(), nullptr);
  // The number's line (it is drawn centred in it, the logo centred behind it) against the logo.
  const auto overlaps = [&] {
    auto* number = dialer()->findChild<QWidget*>(QStringLiteral("dialerNumber"));
    return number && number->isVisible() && !dialer()->number().isEmpty() && logo()->isVisible() &&
           number->geometry().intersects(logo()->geometry());
  };
  EXPECT_TRUE(logo()->isVisible());  // nothing typed: the watermark alone
  type(QStringLiteral("4930555000"));
  ASSERT_EQ(dialer()->number(), QStringLiteral("4930555000"));
  EXPECT_FALSE(overlaps());
  EXPECT_FALSE(logo()->isVisible());
  dialer()->handleBackspaceLongPress();
  EXPECT_TRUE(logo()->isVisible());
}

TEST_F(DialerSimTest, ADialWithoutAConnectionShowsTheFailure) {
  sip->disconnect();
  dialer()->setFocus();
  type(QStringLiteral("1002"));
  enter();
  SnackBarHost* snack = MainApp::frame()->snackBar();
  ASSERT_TRUE(testenv::waitUntil([&] { return snack->isShowing(); }));
  EXPECT_EQ(snack->text(), QStringLiteral("No connection -- check your internet"));
  EXPECT_FALSE(sip->hasCurrentCall());
}

// A sip link names the phone system its number belongs to. One for another host is refused
// with a message that names the host, and nothing reaches the dialer; one for the tenant's own
// host is offered and dialled as before.
TEST_F(DialerSimTest, ASipLinkForAnotherPhoneSystemIsRefusedAndOneForTheTenantsDials) {
  far = std::make_unique<testenv::SipFarParty>();
  ASSERT_TRUE(far->start());
  SnackBarHost* snack = MainApp::frame()->snackBar();
  app->services().deepLinks->handleLink(QStringLiteral("sip:1002@calls.other-company.example"));
  ASSERT_TRUE(testenv::waitUntil([&] { return snack->isShowing(); }));
  EXPECT_EQ(snack->text(),
            QStringLiteral("Couldn't dial \u2014 the link is for calls.other-company.example, not your phone system."));
  EXPECT_FALSE(app->services().dialerPrefill->pending());
  EXPECT_EQ(dialer()->number(), QString());
  EXPECT_EQ(dialer()->confirmDialog(), nullptr);

  app->services().deepLinks->handleLink(QStringLiteral("sip:1002@%1").arg(testenv::simHost()));
  ASSERT_TRUE(testenv::waitUntil([&] { return dialer()->confirmDialog() != nullptr; }));
  EXPECT_EQ(dialer()->number(), QStringLiteral("1002"));
  dialer()->confirmDialog()->accept();
  ASSERT_TRUE(testenv::waitUntil([&] { return far->incomingCalls == 1; }, std::chrono::seconds(10)));
  sip->hangup();
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }));
}

TEST_F(DialerSimTest, TheCallerIdChangesOnlyAfterTheServerAcceptedIt) {
  OutboundDidService* dids = app->services().outboundDids;
  EXPECT_EQ(dids->selected(), QStringLiteral("+4940987654"));  // the server's choice
  auto* chip = dialer()->findChild<OutboundDidSelector*>();
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->label(), QStringLiteral("+4940987654"));

  // Refused: nothing changes on the chip.
  Sim::call("POST", QStringLiteral("/__sim/dialer/refuse"), {{"outbound", true}});
  Sim::clearRequests();
  chip->openPicker();
  ASSERT_NE(chip->picker(), nullptr);
  QList<QAbstractButton*> options = chip->picker()->findChildren<QAbstractButton*>(QStringLiteral("didOption"));
  ASSERT_EQ(options.size(), 4);  // "No caller ID" and three DIDs
  EXPECT_EQ(options.first()->text(), QStringLiteral("No caller ID"));
  QTest::mouseClick(options.at(1), Qt::LeftButton);  // +4930123456
  ASSERT_TRUE(testenv::waitUntil([&] { return Sim::requestsTo(QStringLiteral("/api/outbound")).size() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(dids->selected(), QStringLiteral("+4940987654"));
  EXPECT_EQ(chip->label(), QStringLiteral("+4940987654"));

  // Accepted: the chip and the saved choice follow.
  Sim::call("POST", QStringLiteral("/__sim/dialer/refuse"), {{"outbound", false}});
  ASSERT_TRUE(testenv::waitUntil([&] { return chip->picker() == nullptr; }));
  chip->openPicker();
  options = chip->picker()->findChildren<QAbstractButton*>(QStringLiteral("didOption"));
  QTest::mouseClick(options.at(1), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return dids->selected() == QStringLiteral("+4930123456"); }));
  EXPECT_EQ(chip->label(), QStringLiteral("+4930123456"));
  EXPECT_EQ(platform::Preferences::instance().getString(OutboundDidService::kSelectionKey), QStringLiteral("+4930123456"));
  const QJsonArray posts = Sim::requestsTo(QStringLiteral("/api/outbound"));
  EXPECT_EQ(posts.last().toObject().value("body").toString(), QStringLiteral("did=%2B4930123456"));
  EXPECT_EQ(Sim::call("GET", QStringLiteral("/__sim/dialer/state")).value("outbound").toObject().value("alice").toString(),
            QStringLiteral("+4930123456"));

  // Picking the option already selected sends nothing.
  ASSERT_TRUE(testenv::waitUntil([&] { return chip->picker() == nullptr; }));
  chip->openPicker();
  options = chip->picker()->findChildren<QAbstractButton*>(QStringLiteral("didOption"));
  QTest::mouseClick(options.at(1), Qt::LeftButton);
  QTest::qWait(200);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/api/outbound")).size(), 2);
}

// In German the caller-ID chip, its tooltip (which carries the whole number a narrow chip cuts)
// and its picker read German, and follow a change back to English.
TEST_F(DialerSimTest, TheCallerIdChipAndItsPickerSpeakTheWindowsLanguage) {
  auto* chip = dialer()->findChild<OutboundDidSelector*>();
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->toolTip(), QStringLiteral("Calling from\n+4940987654"));
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] { return (chip = dialer() ? dialer()->findChild<OutboundDidSelector*>() : nullptr) &&
                                              chip->toolTip().startsWith(QStringLiteral("Ausgehende Rufnummer")); }))
      << (chip ? chip->toolTip().toStdString() : std::string("no chip"));
  EXPECT_EQ(chip->toolTip(), QStringLiteral("Ausgehende Rufnummer\n+4940987654"));
  chip->openPicker();
  ASSERT_TRUE(testenv::waitUntil([&] { return chip->picker() != nullptr; }));
  auto* title = chip->picker()->findChild<QLabel*>(QStringLiteral("didPickerTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Ausgehende Rufnummer"));
  const QList<QAbstractButton*> options = chip->picker()->findChildren<QAbstractButton*>(QStringLiteral("didOption"));
  ASSERT_EQ(options.size(), 4);
  EXPECT_EQ(options.first()->text(), QStringLiteral("Keine Rufnummernanzeige"));
  // Closed without a choice.
  for (QWidget* w = chip->picker(); w; w = w->parentWidget())
    if (auto* sheet = qobject_cast<GlassModal*>(w)) {
      sheet->reject();
      break;
    }
  ASSERT_TRUE(testenv::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return chip->picker() == nullptr;
  }));
  app->services().language->setLocale(AppLocale::language(QStringLiteral("en")));
  EXPECT_TRUE(testenv::waitUntil([&] {
    chip = dialer() ? dialer()->findChild<OutboundDidSelector*>() : nullptr;
    return chip && chip->toolTip() == QStringLiteral("Calling from\n+4940987654");
  }));
}

// The caller ID chosen at load (the saved choice, where the server named none it lists) is
// sent to the server, so the chip never shows a number the server does not use; refused, the
// chip shows the server's own choice.
TEST_F(DialerSimTest, TheCallerIdChosenAtLoadIsAgreedWithTheServer) {
  OutboundDidService dids(app->services().sip);
  platform::Preferences::instance().setString(OutboundDidService::kSelectionKey, QStringLiteral("+498955512"));
  Sim::clearRequests();
  testenv::run(dids.loadFromApiData({QStringLiteral("+4930123456"), QStringLiteral("+498955512")}, QStringLiteral("+111")));
  EXPECT_EQ(dids.selected(), QStringLiteral("+498955512"));
  ASSERT_TRUE(testenv::waitUntil([&] { return Sim::requestsTo(QStringLiteral("/api/outbound")).size() == 1; }));
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/api/outbound")).first().toObject().value("body").toString(),
            QStringLiteral("did=%2B498955512"));
  QTest::qWait(100);
  EXPECT_EQ(dids.selected(), QStringLiteral("+498955512"));

  Sim::call("POST", QStringLiteral("/__sim/dialer/refuse"), {{"outbound", true}});
  testenv::run(dids.loadFromApiData({QStringLiteral("+4930123456"), QStringLiteral("+498955512")}, std::nullopt));
  ASSERT_TRUE(testenv::waitUntil([&] { return dids.selected().isEmpty(); }));  // the server named none
  EXPECT_EQ(platform::Preferences::instance().getString(OutboundDidService::kSelectionKey), QStringLiteral("+498955512"));
}

QJsonArray companySearches() {
  return Sim::call("GET", QStringLiteral("/__sim/contacts/company")).value("requests").toArray();
}

// The company directory is searched 300 ms after the last key, and an answer that lands after
// the number changed never shows for the new number.
TEST_F(DialerSimTest, TheCompanyLookUpWaits300MsAndAStaleAnswerIsDropped) {
  const QJsonArray book{
      QJsonObject{{"firstname", "Vera"}, {"lastname", "Lind"}, {"companyname", "Helix Dental"}, {"phone", "+1 (415) 555-0177"}},
      QJsonObject{{"firstname", "Sten"}, {"lastname", "Olds"}, {"companyname", "Orbit AB"}, {"phone", "777 0001"}},
  };
  Sim::call("POST", QStringLiteral("/__sim/contacts/company"), {{"contacts", book}});
  // The search for 777 is answered late.
  Sim::call("POST", QStringLiteral("/__sim/contacts/company/rule"), {{"search", "777"}, {"delayMs", 1500}});
  DialerScreen* screen = dialer();
  type(QStringLiteral("777"));
  EXPECT_TRUE(companySearches().isEmpty());  // no request before 300 ms without a key
  ASSERT_TRUE(testenv::waitUntil([&] { return companySearches().size() == 1; }));
  EXPECT_EQ(companySearches().first().toObject().value("search").toString(), QStringLiteral("777"));
  // Before the answer lands, the user types another number.
  screen->handleBackspaceLongPress();
  type(QStringLiteral("1415555"));
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->currentMatch().has_value(); }));
  EXPECT_EQ(screen->currentMatch()->name, QStringLiteral("Vera Lind"));
  EXPECT_EQ(screen->currentMatch()->number, QStringLiteral("+14155550177"));
  EXPECT_FALSE(screen->currentMatch()->exact);
  EXPECT_TRUE(screen->matchChip()->isVisible());
  // The late answer for 777 lands: kept, but the line still names whom 1415555 reaches.
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->contactLookup()->isCached(QStringLiteral("777")); },
                                 std::chrono::seconds(5)));
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->currentMatch()->name, QStringLiteral("Vera Lind"));
  // The chip completes the number; the exact match shows the company.
  QTest::mouseClick(screen->matchChip(), Qt::LeftButton);
  EXPECT_EQ(screen->number(), QStringLiteral("+14155550177"));
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->currentMatch() && screen->currentMatch()->exact; }));
  EXPECT_EQ(screen->matchChip()->secondaryText(), QStringLiteral("Helix Dental"));
}

TEST_F(DialerSimTest, TheCallProfileSwitchesThroughTheServerAndFollowsItsEvents) {
  CallProfileService* profiles = app->services().callProfiles;
  ASSERT_TRUE(testenv::waitUntil([&] { return profiles->profiles().size() == 4; }));
  EXPECT_EQ(profiles->currentProfile(), 1);  // profileStatus "0"

  Sim::call("POST", QStringLiteral("/__sim/dialer/refuse"), {{"profile", true}});
  EXPECT_FALSE(testenv::run(profiles->setProfile(3)));
  EXPECT_EQ(profiles->currentProfile(), 1);
  Sim::call("POST", QStringLiteral("/__sim/dialer/refuse"), {{"profile", false}});
  Sim::clearRequests();
  EXPECT_TRUE(testenv::run(profiles->setProfile(2)));
  EXPECT_EQ(profiles->currentProfile(), 2);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/accounts/callprofile")).first().toObject().value("body").toString(),
            QStringLiteral("call_profile=2"));
  EXPECT_EQ(platform::Preferences::instance().getInt(CallProfileService::kProfileKey, 0), 2);

  // Another desk switches this user to the fourth profile; a colleague's change is not ours.
  Sim::call("POST", QStringLiteral("/__sim/dialer/profile-event"), {{"extension", "1002"}, {"status", 2}});
  Sim::call("POST", QStringLiteral("/__sim/dialer/profile-event"), {{"extension", "1001"}, {"status", "3"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return profiles->currentProfile() == 4; }));
  // The next start-up data reports the server's choice made through the switch.
  Sim::clearRequests();
  EXPECT_TRUE(testenv::run(profiles->setProfile(3)));
  EXPECT_EQ(Sim::call("GET", QStringLiteral("/__sim/dialer/state")).value("profiles").toObject().value("alice").toInt(), 2);
}

}  // namespace

namespace {

// Through the root: a tel: link while a call is up brings the window forward, puts the number
// into the dialer without dialling or asking, and says so.
TEST(DialLinkRoot, ALinkDuringACallOnlyFillsTheDialerAndSaysSo) {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  testenv::EventOnlySoftphone softphone;
  softphone.live = true;
  QMainWindow window;
  QtWindowManager wm(&window);
  window.resize(920, 660);
  auto app = std::make_unique<MainApp>(&window, &wm, nullptr, &softphone);
  window.show();
  testenv::showShell(*app);
  DialerScreen* dialer = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    auto* layout = window.findChild<MainLayoutV2*>();
    dialer = layout ? layout->dialerScreen() : nullptr;
    return dialer && dialer->isVisible();
  }));
  window.hide();
  app->services().deepLinks->handleLink(QStringLiteral("tel:+15550100"));
  SnackBarHost* snack = MainApp::frame()->snackBar();
  ASSERT_TRUE(testenv::waitUntil([&] { return snack->isShowing(); }));
  EXPECT_EQ(snack->text(), QStringLiteral("Number ready in the dialer."));
  EXPECT_TRUE(window.isVisible());  // brought forward
  ASSERT_TRUE(testenv::waitUntil([&] { return dialer->number() == QStringLiteral("+15550100"); }));
  QTest::qWait(100);
  EXPECT_EQ(dialer->confirmDialog(), nullptr);
  app.reset();
}

}  // namespace

namespace {

// The compact window: a link brings its dialer page forward from another page, and the dialer
// there asks before it dials.
TEST(DialLinkRoot, TheCompactWindowBringsItsDialerForwardForALink) {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  platform::Preferences::instance().setString("window_mode", "dialerOnly");
  testenv::EventOnlySoftphone softphone;
  QMainWindow window;
  QtWindowManager wm(&window);
  auto app = std::make_unique<MainApp>(&window, &wm, nullptr, &softphone);
  window.show();
  testenv::showShell(*app);
  MainLayout* layout = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    layout = window.findChild<MainLayout*>();
    return layout && layout->isVisible();
  }));
  app->services().keyBindings->dispatch(KeyBindingAction::openCallLogs);
  ASSERT_EQ(layout->currentPage(), MainLayout::callLogs);
  EXPECT_FALSE(layout->dialerScreen()->isActive());
  app->services().deepLinks->handleLink(QStringLiteral("callto:+4930123456"));
  ASSERT_TRUE(testenv::waitUntil([&] { return layout->dialerScreen()->confirmDialog() != nullptr; }));
  EXPECT_EQ(layout->currentPage(), MainLayout::dialer);
  EXPECT_EQ(layout->dialerScreen()->number(), QStringLiteral("+4930123456"));
  layout->dialerScreen()->confirmDialog()->reject();
  app.reset();
}

}  // namespace
