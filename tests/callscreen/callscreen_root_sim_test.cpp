// The call screen of the running root against the tenant simulator and its Kamailio, with the
// far party on the other end: a queue call rings with its identity and queue chip, is answered,
// keeps one clock through hold and resume, mutes (the far party hears silence) and sends keypad
// tones (the far party receives telephone-events); an attended transfer runs from the screen's
// transfer sheet through its attended-transfer view; a conference of three grows, loses a party
// to a kick and falls back to the call; the screen closes 2 s after the far party hung up; a
// failed call says why (not registered, not found, busy) for 5 s; and
// the tray names the ringing call and counts the call's time. The screen's timers run on a
// manual clock.
//
// With TESMO_CALL_SHOTS set to a folder (under Xvfb: tests/callscreen/take-screenshots) the
// window is saved there in the light and the dark theme at each stage.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "media/sdp_util.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/features/call/widgets/call_action_button.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call/screens/call_attended_view.h"
#include "tesmo_desktop/features/call/screens/call_conference_view.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/services/conference_poller.h"
#include "tesmo_desktop/features/call/widgets/add_participant_sheet.h"
#include "tesmo_desktop/features/call/widgets/call_parking_panel.h"
#include "tesmo_desktop/features/call/widgets/dialpad.h"
#include "tesmo_desktop/features/call/widgets/in_call_keypad.h"
#include "tesmo_desktop/features/call/widgets/transfer_sheet.h"
#include "tesmo_desktop/features/call/widgets/tray_call_indicator.h"
#include "tesmo_desktop/features/dialer/screens/dialer_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/page_switcher.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tesmo_desktop/features/shell/widgets/tray_icon.h"
#include "tesmo_desktop/features/shell/widgets/window_events.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/realtime/sim_socket.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using namespace tesmo;
using namespace std::chrono_literals;
using testenv::Sim;
using testenv::SimSocket;

// Text that does not fit where it is shown: a label or button narrower than its text, or a text
// cut with "…" that lacks its whole text as tooltip.
QStringList textFitFaults(QWidget* root) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QStringList faults;
  auto check = [&faults](QWidget* w, const QString& text, int needed, int room, const QString& full) {
    if (needed > room + 1 && !text.endsWith(QChar(0x2026)))
      faults << QStringLiteral("cut text: \"%1\" (%2 of %3 px)").arg(text).arg(needed).arg(room);
    if (text.endsWith(QChar(0x2026)) && !w->toolTip().contains(full))
      faults << QStringLiteral("cut text without its whole text as tooltip: \"%1\" (%2)").arg(text, w->toolTip());
  };
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(root) || label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText) continue;
    const QString text = label->text();
    const QString full = text.endsWith(QChar(0x2026)) ? text.chopped(1) : text;
    check(label, text, label->fontMetrics().horizontalAdvance(text), label->contentsRect().width(), full);
  }
  for (QPushButton* button : root->findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(root) || button->text().isEmpty()) continue;
    const QString text = button->text();
    const QString full = text.endsWith(QChar(0x2026)) ? text.chopped(1) : text;
    const int iconRoom = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    check(button, text, button->fontMetrics().horizontalAdvance(text) + iconRoom, button->contentsRect().width(), full);
  }
  faults.removeDuplicates();
  return faults;
}

// The ring-back and the ringtone play into a sink that needs no sound device.
const bool kNullSink = (qputenv("TESMO_AUDIO_SINK", "fakesink sync=true"), true);

QStringList conferenceRequests() {
  QStringList out;
  for (const QJsonValue& v : Sim::requests()) {
    const QJsonObject r = v.toObject();
    const QString path = r.value(QStringLiteral("path")).toString();
    if (path.startsWith(QStringLiteral("/desktop/conference"))) out << r.value(QStringLiteral("method")).toString() + ' ' + path;
  }
  return out;
}

class CallScreenRootSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kNullSink);
    testenv::resetStores();
    Sim::reset();
    CallScreen::setTimerScheduler(&clock);
    window.resize(920, 660);
    app = std::make_unique<MainApp>(&window, &wm);
    window.show();
    ASSERT_TRUE(testenv::waitUntil([&] { return MainApp::frame()->isVisible() && app->isHomeReady(); }));
    sip()->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
    Sim::call("POST", QStringLiteral("/__sim/autologin-token"),
              {{QStringLiteral("token"), QStringLiteral("tok-screen-1")}, {QStringLiteral("username"), QStringLiteral("alice")}});
    app->services().deepLinks->handleLinkArguments(
        {QStringLiteral("tesmo://autologin?token=tok-screen-1&domain=%1").arg(testenv::simHost())});
    ASSERT_TRUE(testenv::waitUntil(
        [&] {
          return sip()->status() == AppConnectionStatus::online && app->services().socket->isConnected() &&
                 CallSessionService::current() && CallSessionService::current()->queueNames().size() == 3;
        },
        20s));
    ASSERT_TRUE(bob.start());
    // Pictures in another language: TESMO_CALL_SHOTS_LANGUAGE=de with TESMO_CALL_SHOTS.
    if (const QString code = qEnvironmentVariable("TESMO_CALL_SHOTS_LANGUAGE"); !code.isEmpty() && qEnvironmentVariableIsSet("TESMO_CALL_SHOTS")) {
      app->services().language->setLocale(AppLocale::language(code));
      ASSERT_TRUE(testenv::waitUntil([&] { return app->services().language->languageCode() == code; }));
    }
  }
  void TearDown() override {
    bob.stop();
    if (app && sip()) sip()->disconnect();
    app.reset();
    CallScreen::setTimerScheduler(nullptr);
  }
  SipService* sip() const { return app->services().sipService; }
  static CallScreen* visibleCallScreen() {
    auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
    if (!shell) return nullptr;
    for (CallScreen* screen : shell->findChildren<CallScreen*>())
      if (screen->isVisible()) return screen;
    return nullptr;
  }
  CallScreen* ring(const QString& target) {
    if (!bob.dial(target)) return nullptr;
    if (!testenv::waitUntil([&] { return visibleCallScreen() != nullptr; }, 8s)) return nullptr;
    return visibleCallScreen();
  }
  bool answer(CallScreen* screen) {
    if (!testenv::waitUntil([&] { return screen->answerButton()->isVisible(); }, 5s)) return false;
    QTest::mouseClick(screen->answerButton(), Qt::LeftButton);
    return testenv::waitUntil(
        [&] { return screen->status() == CallStatus::connected && bob.call && bob.call->isEstablished(); }, 8s);
  }
  CallScreen* answeredCall() {
    CallScreen* screen = ring(QStringLiteral("1001"));
    return screen && answer(screen) ? screen : nullptr;
  }
  static void fromMore(CallScreen* screen, CallActionButton* CallMoreSheet::*button) {
    QTest::mouseClick(screen->moreButton(), Qt::LeftButton);
    ASSERT_NE(screen->moreSheet(), nullptr);
    QTest::mouseClick(screen->moreSheet()->*button, Qt::LeftButton);
  }
  static void clickAction(TeamPickSheet* sheet, int row, TeamMemberDelegate::Action action) {
    QListView* list = sheet->list();
    const QRect rect = sheet->delegate()->actionRect(list->visualRect(sheet->model()->index(row)), action);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }
  // With TESMO_CALL_SHOTS set, the window in the light and the dark theme.
  void snapshot(const QString& name) {
    const QString dir = qEnvironmentVariable("TESMO_CALL_SHOTS");
    if (dir.isEmpty()) return;
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      app->services().theme->setThemeMode(mode);
      if (CallScreen* s = visibleCallScreen()) s->refresh();
      QTest::qWait(400);  // after the cross-fade
      window.grab().save(dir + QLatin1Char('/') + name + (mode == ThemeMode::dark ? "-dark" : "-light") + ".png");
    }
    app->services().theme->setThemeMode(ThemeMode::light);
    if (CallScreen* s = visibleCallScreen()) s->refresh();
  }
  TrayIcon* tray() const { return app->findChild<TrayIcon*>(); }
  // Every call event of the root's SIP engine from now on.
  void recordEvents() {
    QObject::connect(sip(), &CallEventSource::callEvent, &window, [this](const CallEvent& e) { events << e; });
  }
  QList<int> muteReports() const {
    QList<int> out;
    for (const CallEvent& e : events)
      if (e.sipState == int(SipCallState::muted) || e.sipState == int(SipCallState::unmuted)) out << e.sipState;
    return out;
  }
  // A key pressed on the main window, as the keyboard sends it.
  void press(Qt::Key key) {
    QTest::keyClick(window.windowHandle(), key);
    QCoreApplication::processEvents();
  }
  void typeOnWindow(const QString& digits) {
    for (const QChar c : digits) QTest::keyClick(window.windowHandle(), c.toLatin1());
    QCoreApplication::processEvents();
  }

  testenv::ManualScheduler clock;
  QMainWindow window;
  QtWindowManager wm{&window};
  std::unique_ptr<MainApp> app;
  testenv::SipFarParty bob;
  QList<CallEvent> events;
};

TEST_F(CallScreenRootSim, AQueueCallRingsIsAnsweredKeepsItsClockMutesSendsTonesAndClosesAfterTheEnd) {
  CallScreen* screen = ring(QStringLiteral("9001"));
  ASSERT_NE(screen, nullptr);
  // Ringing: identity, queue chip, Decline and Answer only; the tray blinks and names the caller.
  EXPECT_EQ(screen->callerText(), QStringLiteral("Bob Baker"));
  EXPECT_EQ(screen->queueLabel(), QStringLiteral("Sales (9001)"));
  EXPECT_TRUE(screen->findChild<QueueChip*>()->isVisible());
  EXPECT_EQ(screen->statusText(), QStringLiteral("Incoming Call..."));
  EXPECT_FALSE(screen->hangUpButton()->isVisible());
  EXPECT_FALSE(screen->parkingPanel()->isVisible());
  TrayCallIndicator* indicator = app->services().trayCall;
  ASSERT_NE(indicator, nullptr);
  EXPECT_EQ(indicator->phase(), TrayCallPhase::ringing);
  ASSERT_NE(tray(), nullptr);
  EXPECT_EQ(tray()->icon()->toolTip(), QStringLiteral("Incoming call \u2014 Bob Baker"));
  snapshot(QStringLiteral("call-ringing"));

  // Answer, and Hold at once (the call's ACK is usually still on its way): the hold waits until
  // the call can re-offer, then the far party gets a re-INVITE offering sendonly and hears
  // nothing; the clock runs on through the hold.
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->answerButton()->isVisible(); }, 5s));
  QTest::mouseClick(screen->answerButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->status() == CallStatus::connected; }, 8s));
  fromMore(screen, &CallMoreSheet::holdButton);
  EXPECT_TRUE(screen->isHeld());
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->status() == CallStatus::held; }, 8s));
  EXPECT_TRUE(screen->isHeld());
  ASSERT_TRUE(bob.call && bob.call->isEstablished());
  ASSERT_EQ(bob.offersReceived.size(), 1);  // the hold's re-INVITE
  const media::MediaDirection offered = media::sdp::parse(QString::fromUtf8(bob.offersReceived.last())).direction;
  EXPECT_TRUE(offered == media::MediaDirection::sendonly || offered == media::MediaDirection::inactive)
      << bob.offersReceived.last().toStdString();
  ASSERT_TRUE(testenv::waitUntil([&] { return !bob.directions.isEmpty() && bob.directions.last() != media::MediaDirection::sendrecv; }, 5s));
  EXPECT_TRUE(testenv::waitUntil([&] { return bob.stats().receivedLevelDb < -50.0; }, 5s));
  EXPECT_EQ(screen->statusText(), QStringLiteral("On Hold \u00B7 00:00"));
  clock.advance(2000);
  EXPECT_EQ(screen->statusText(), QStringLiteral("On Hold \u00B7 00:02"));
  EXPECT_EQ(screen->statusColor(), CallColors::orange());
  EXPECT_EQ(indicator->phase(), TrayCallPhase::held);
  snapshot(QStringLiteral("call-on-hold"));

  // Resume: the far party hears the tone again.
  fromMore(screen, &CallMoreSheet::holdButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->status() == CallStatus::connected; }, 8s));
  EXPECT_FALSE(screen->isHeld());
  EXPECT_TRUE(testenv::waitUntil([&] { return bob.directions.last() == media::MediaDirection::sendrecv; }, 5s));
  EXPECT_TRUE(testenv::waitUntil([&] { return bob.stats().receivedLevelDb > -30.0; }, 5s));
  EXPECT_EQ(indicator->phase(), TrayCallPhase::active);
  EXPECT_TRUE(tray()->icon()->toolTip().startsWith(QStringLiteral("On a call \u2014 Bob Baker \u00b7 0:0")))
      << tray()->icon()->toolTip();
  clock.advance(1000);
  EXPECT_EQ(screen->statusText(), QStringLiteral("00:03"));
  EXPECT_TRUE(screen->parkingPanel()->isVisible());
  snapshot(QStringLiteral("call-connected"));

  // Mute: the far party hears silence, then the tone again.
  QTest::mouseClick(screen->muteButton(), Qt::LeftButton);
  EXPECT_TRUE(screen->isMuted());
  EXPECT_TRUE(testenv::waitUntil([&] { return bob.stats().receivedLevelDb < -50.0; }, 5s));
  QTest::mouseClick(screen->muteButton(), Qt::LeftButton);
  EXPECT_FALSE(screen->isMuted());
  EXPECT_TRUE(testenv::waitUntil([&] { return bob.stats().receivedLevelDb > -30.0; }, 5s));

  // Keypad: a click, two keys and a paste reach the far party as telephone-events.
  fromMore(screen, &CallMoreSheet::keypadButton);
  InCallKeypad* keypad = screen->keypad();
  ASSERT_NE(keypad, nullptr);
  QTest::mouseClick(keypad->dialpad()->key(QStringLiteral("5")), Qt::LeftButton, {}, QPoint(32, 32));
  QTest::keyClick(keypad, Qt::Key_1);
  QTest::keyClick(keypad, Qt::Key_NumberSign);
  QGuiApplication::clipboard()->setText(QStringLiteral("+1 (555) 0100"));
  QTest::keyClick(keypad, Qt::Key_V, Qt::ControlModifier);
  clock.advance(InCallKeypad::kPasteGap.count() * 8);
  EXPECT_EQ(screen->keypadDigits(), QStringLiteral("51#15550100"));
  EXPECT_EQ(keypad->shownDigits(), QStringLiteral("51#15550100"));
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.digits.size() == 11; }, 10s)) << bob.digits.size();
  QString received;
  for (const QChar c : bob.digits) received += c;
  EXPECT_EQ(received, QStringLiteral("51#15550100"));

  // The far party hangs up: the sheet closes at once, the words stay 2 s, then the screen goes.
  QPointer<CallScreen> ref(screen);
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->status() == CallStatus::ended; }, 5s));
  EXPECT_EQ(screen->statusText(), QStringLiteral("Call Ended"));
  EXPECT_EQ(screen->openPopupCount(), 0);
  EXPECT_EQ(indicator->phase(), TrayCallPhase::idle);
  EXPECT_EQ(tray()->icon()->toolTip(), QStringLiteral("Tesmo Softphone"));
  clock.advance(CallScreen::kCloseDelayMs - 1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(ref && ref->isVisible());
  clock.advance(1);
  ASSERT_TRUE(testenv::waitUntil([] { return visibleCallScreen() == nullptr; }, 5s));
}

// A caller whom only the user's contacts know: an outside number that no colleague has, in the
// company address book written without the country code. The screen names the contact (the
// contacts' caller rule: one number ends with the other in at least seven digits).
TEST_F(CallScreenRootSim, ACallerKnownOnlyToTheUsersContactsIsNamedFromThem) {
  Sim::call("POST", QStringLiteral("/__sim/contacts/company/add"),
            {{QStringLiteral("contact"), QJsonObject{{QStringLiteral("firstname"), QStringLiteral("Nadia")},
                                                      {QStringLiteral("lastname"), QStringLiteral("Okafor")},
                                                      {QStringLiteral("companyname"), QStringLiteral("Okafor Freight")},
                                                      {QStringLiteral("phone"), QStringLiteral("(415) 555-0199")},
                                                      {QStringLiteral("image"), QString()}}}});
  bob.inviteHeaders = {{"X-Sim-Outside-Caller", "+14155550199"}};
  CallScreen* screen = ring(QStringLiteral("1001"));
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] { return screen->callerText() == QStringLiteral("Nadia Okafor"); }, 8s))
      << screen->callerText().toStdString();
  // The company book was asked after the team directory, by the number's last seven digits.
  QStringList searches;
  for (const QJsonValue& r : Sim::call("GET", QStringLiteral("/__sim/contacts/company"))[QStringLiteral("requests")].toArray())
    searches << r[QStringLiteral("search")].toString();
  EXPECT_EQ(searches, QStringList{QStringLiteral("5550199")});
  QPointer<CallScreen> ref(screen);
  bob.hangup();
  EXPECT_TRUE(testenv::waitUntil([&] { return !ref || ref->status() == CallStatus::failed || ref->status() == CallStatus::ended; }, 5s));
}

// The sheets over the call screen are opaque in both themes (nothing of the call screen reads
// through them), take the clicks meant for the page under them, and close with Escape.
TEST_F(CallScreenRootSim, SheetsOverTheCallAreOpaqueTakeThePagesClicksAndCloseWithEscape) {
  CallScreen* screen = answeredCall();
  ASSERT_NE(screen, nullptr);
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    SCOPED_TRACE(mode == ThemeMode::dark ? "dark" : "light");
    app->services().theme->setThemeMode(mode);
    fromMore(screen, &CallMoreSheet::transferButton);
    QPointer<TransferSheet> sheet = screen->transferSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->bottomSheet(), nullptr);
    GlassSheet* surface = sheet->bottomSheet()->sheet();
    ASSERT_TRUE(testenv::waitUntil([&] { return surface->isVisible() && surface->height() > 100; }));
    if (const QString dir = qEnvironmentVariable("TESMO_CALL_SHOTS"); !dir.isEmpty()) {
      QTest::qWait(400);  // after the cross-fade
      window.grab().save(dir + QStringLiteral("/call-transfer-sheet-") + (mode == ThemeMode::dark ? "dark" : "light") + ".png");
    }
    // The surface alone, painted on nothing: every pixel inside its rounded shape is opaque.
    QImage alone(surface->size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    surface->render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
    for (const QPoint at : {QPoint(surface->width() / 2, 40), QPoint(surface->width() / 2, surface->height() / 2),
                            QPoint(30, surface->height() - 10), QPoint(surface->width() - 30, surface->height() - 10)}) {
      EXPECT_EQ(qAlpha(alone.pixel(at)), 255) << at.x() << "," << at.y();
    }
    // A click on the sheet where the page's hang-up button lies under it does not hang up.
    const QPoint hangUp = screen->hangUpButton()->mapTo(&window, screen->hangUpButton()->rect().center());
    if (surface->geometry().contains(surface->parentWidget()->mapFrom(&window, hangUp))) {
      QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, hangUp);
      QCoreApplication::processEvents();
      EXPECT_EQ(screen->status(), CallStatus::connected);
    }
    QTest::keyClick(sheet->bottomSheet(), Qt::Key_Escape);
    EXPECT_TRUE(testenv::waitUntil([&] { return !sheet || sheet->isClosed(); }, 5s));
    EXPECT_TRUE(testenv::waitUntil([&] { return screen->openPopupCount() == 0; }, 5s));
  }
  app->services().theme->setThemeMode(ThemeMode::light);
  EXPECT_EQ(screen->status(), CallStatus::connected);
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 5s));
}

TEST_F(CallScreenRootSim, AnAttendedTransferRunsFromTheScreensViewAndCompletes) {
  CallScreen* screen = answeredCall();
  ASSERT_NE(screen, nullptr);
  Sim::call("DELETE", QStringLiteral("/__sim/socket/records"));
  fromMore(screen, &CallMoreSheet::transferButton);
  QPointer<TransferSheet> sheet = screen->transferSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return sheet->model()->members().size() == 20; }));
  // Adam Moss (2001), attended.
  clickAction(sheet, 0, TeamMemberDelegate::Action::attended);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->view() == CallScreen::View::attendedTransfer; }, 5s));
  AttendedTransferView* view = screen->attendedView();
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(view->destinationCard()->isFocused());
  EXPECT_EQ(view->destinationCard()->name(), QStringLiteral("Adam Moss"));
  EXPECT_EQ(view->originalCard()->name(), QStringLiteral("Bob Baker"));
  // Before the consulted party answers Complete only explains itself.
  if (!view->completeAllowed()) {
    EXPECT_FALSE(view->completeButton()->toolTip().isEmpty());
  }
  ASSERT_TRUE(testenv::waitUntil([&] { return view->completeAllowed(); }, 5s));
  EXPECT_TRUE(view->completeButton()->toolTip().isEmpty());
  EXPECT_EQ(view->talkingToText(), QStringLiteral("Talking to Adam Moss"));
  snapshot(QStringLiteral("call-attended-transfer"));
  // The speaker and mute buttons show their icons in either theme, also after a switch while
  // the view is up (they kept the light surface under the dark theme's light icons: blank circles).
  for (const ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
    app->services().theme->setThemeMode(mode);
    ASSERT_TRUE(testenv::waitUntil([&] { return AppColors::isDark() == (mode == ThemeMode::dark); }));
    QCoreApplication::processEvents();
    for (CallActionButton* button : {view->speakerButton(), view->muteButton()}) {
      const QImage shot = button->grab().toImage();
      const QPoint middle(shot.width() / 2, shot.height() / 2);
      const QColor face = shot.pixelColor(middle.x(), middle.y() - 22);  // inside the 52 px circle, off the icon
      int marks = 0;
      for (int y = middle.y() - 12; y <= middle.y() + 12; ++y)
        for (int x = middle.x() - 12; x <= middle.x() + 12; ++x)
          if (std::abs(shot.pixelColor(x, y).lightness() - face.lightness()) > 60) ++marks;
      EXPECT_GE(marks, 12) << (mode == ThemeMode::dark ? "dark " : "light ") << button->look().icon.toStdString();
    }
  }

  // Back to the caller by a click on the caller's card, then complete.
  QTest::mouseClick(view->originalCard(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return view->originalCard()->isFocused(); }, 5s));
  EXPECT_EQ(view->talkingToText(), QStringLiteral("Talking to Bob Baker"));
  QTest::mouseClick(view->completeButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return !SimSocket::emitsOf(QStringLiteral("parkAttendedTransfer")).isEmpty(); }, 5s));
  EXPECT_EQ(SimSocket::emitsOf(QStringLiteral("parkAttended")).at(0)["args"][0].toString(), QStringLiteral("2001"));
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 8s));
  EXPECT_EQ(screen->view(), CallScreen::View::normal);
}

// In German the attended-transfer view's texts fit, or are cut with "…" and carry their whole text
// as tooltip, at the window's default size and at 800 px; at the default size (920 x 660) the
// buttons' texts of every language fit whole.
TEST_F(CallScreenRootSim, TheAttendedTransferViewFitsItsGermanTexts) {
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] { return app->services().language->languageCode() == QLatin1String("de"); }));
  CallScreen* screen = answeredCall();
  ASSERT_NE(screen, nullptr);
  fromMore(screen, &CallMoreSheet::transferButton);
  QPointer<TransferSheet> sheet = screen->transferSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return sheet->model()->members().size() == 20; }));
  clickAction(sheet, 0, TeamMemberDelegate::Action::attended);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->view() == CallScreen::View::attendedTransfer; }, 5s));
  AttendedTransferView* view = screen->attendedView();
  const auto german = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] { return view->completeAllowed(); }, 5s));
  view->refresh();
  for (const bool smallest : {false, true}) {
    if (smallest) {
      // A window that remembers its size can be made as small as the navigation window's minimum (800 px wide).
      app->services().theme->setRememberWindowSize(true);
      ASSERT_TRUE(testenv::waitUntil([&] { return window.minimumSize() == WindowModeService::kNavMinimum; }, 5s));
      window.resize(window.minimumSize());
      ASSERT_TRUE(testenv::waitUntil([&] { return window.size() == WindowModeService::kNavMinimum; }, 5s)) << window.width();
    }
    QCoreApplication::processEvents();
    const QStringList faults = textFitFaults(view);
    EXPECT_TRUE(faults.isEmpty()) << window.width() << " px: " << faults.join(QStringLiteral("\n")).toStdString();
    // The buttons say what they do: the whole German text or its start, never the English one.
    for (const auto& [button, whole] : {std::pair{view->completeButton(), german->attendedComplete()},
                                        std::pair{view->cancelButton(), german->attendedCancel()}}) {
      EXPECT_TRUE(button->text() == whole || (button->text().endsWith(QChar(0x2026)) && whole.startsWith(button->text().chopped(1))))
          << button->text().toStdString();
      if (!smallest) EXPECT_EQ(button->text(), whole) << "cut at " << window.width() << " px";
    }
    if (smallest) continue;
    // Every language's button texts fit the buttons whole at this size (the same font and room).
    for (const QString& code : AppLocalizations::supportedLanguageCodes()) {
      const auto table = lookupAppLocalizations(AppLocale::language(code));
      for (const auto& [button, whole] : {std::pair{view->completeButton(), table->attendedComplete()},
                                          std::pair{view->cancelButton(), table->attendedCancel()}}) {
        const int iconRoom = button->icon().isNull() ? 0 : button->iconSize().width() + 8;
        const int room = button->width() - iconRoom - 28;  // the button's own margins
        EXPECT_LE(button->fontMetrics().horizontalAdvance(whole), room) << code.toStdString() << ": " << whole.toStdString();
      }
    }
  }
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 5s));
}

TEST_F(CallScreenRootSim, AConferenceOfThreeLosesAPartyToAKickAndFallsBackToTheCall) {
  CallScreen* screen = answeredCall();
  ASSERT_NE(screen, nullptr);
  Sim::clearRequests();
  fromMore(screen, &CallMoreSheet::conferenceButton);
  QPointer<AddParticipantSheet> add = screen->addParticipantSheet();
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return add->model()->members().size() == 20; }));
  clickAction(add, 0, TeamMemberDelegate::Action::add);  // Adam Moss, 2001
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->view() == CallScreen::View::conference; }, 5s));
  ConferenceView* view = screen->conferenceView();
  // Before the first look: the user, the caller and a placeholder that rings.
  ASSERT_EQ(view->tiles().size(), 3);
  EXPECT_EQ(view->tiles().at(0)->name(), QStringLiteral("You"));
  EXPECT_EQ(view->tiles().at(1)->name(), QStringLiteral("Bob Baker"));
  EXPECT_EQ(view->tiles().at(2)->name(), QStringLiteral("Connecting..."));
  EXPECT_EQ(view->countText(), QStringLiteral("3"));
  EXPECT_NE(view->addTile(), nullptr);

  // The first look: the exchange's list (Adam still rings, so he cannot be removed yet).
  clock.advance(ConferencePoller::kInterval.count());
  ASSERT_TRUE(testenv::waitUntil([&] { return view->tiles().size() == 3 && view->tiles().at(2)->name() == "Adam Moss"; }, 5s));
  EXPECT_TRUE(view->tiles().at(0)->name().endsWith(QStringLiteral(" (You)"))) << view->tiles().at(0)->name();
  // The exchange calls bob's leg by its number; the tile names him as the call screen does.
  EXPECT_EQ(view->tiles().at(1)->name(), QStringLiteral("Bob Baker"));
  for (ConferenceTile* t : view->tiles()) EXPECT_EQ(t->removeButton(), nullptr) << t->name();
  clock.advance(ConferencePoller::kInterval.count());
  ASSERT_TRUE(testenv::waitUntil([&] { return view->tiles().size() == 3 && view->tiles().at(2)->removeButton() != nullptr; }, 5s));
  EXPECT_EQ(view->tiles().at(1)->removeButton(), nullptr);  // the caller of the call itself stays
  snapshot(QStringLiteral("call-conference"));

  // A look that fails changes nothing and the next one waits 6 s.
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/desktop/conferenceParticipants")},
               {QStringLiteral("status"), 500},
               {QStringLiteral("body"), QJsonObject{{"result", "error"}}},
               {QStringLiteral("count"), 1}});
  QSignalSpy polled(screen->conferencePoller(), &ConferencePoller::polled);
  clock.advance(ConferencePoller::kInterval.count());
  ASSERT_TRUE(testenv::waitUntil([&] { return polled.count() == 1; }, 5s));
  EXPECT_FALSE(polled.at(0).at(0).toBool());
  EXPECT_EQ(screen->conferencePoller()->currentInterval(), 6000ms);
  EXPECT_EQ(screen->view(), CallScreen::View::conference);

  // Kick Adam: at the next look two parties remain and the screen is a call again.
  QTest::mouseClick(view->tiles().at(2)->removeButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return conferenceRequests().contains("POST /desktop/conferenceKick"); }, 5s));
  clock.advance(6000);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->view() == CallScreen::View::normal; }, 5s));
  EXPECT_FALSE(sip()->isConferenceMode());
  EXPECT_FALSE(screen->conferencePoller()->isRunning());
  EXPECT_TRUE(sip()->hasCurrentCall());
}

// In German the conference's tiles name every party as the call screen does, with initials
// from the name (never the digits of a number the exchange gives as the leg's name), and the
// tiles' own words (the user, the party still being called, the add tile) are German.
TEST_F(CallScreenRootSim, TheConferenceViewNamesItsPartiesWithInitialsInTheWindowsLanguage) {
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] { return app->services().language->languageCode() == QLatin1String("de"); }));
  CallScreen* screen = answeredCall();
  ASSERT_NE(screen, nullptr);
  fromMore(screen, &CallMoreSheet::conferenceButton);
  QPointer<AddParticipantSheet> add = screen->addParticipantSheet();
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return add->model()->members().size() == 20; }));
  clickAction(add, 0, TeamMemberDelegate::Action::add);  // Adam Moss, 2001
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->view() == CallScreen::View::conference; }, 5s));
  ConferenceView* view = screen->conferenceView();
  struct Tile {
    const char* name;
    const char* initials;
  };
  auto shown = [&] {
    QStringList out;
    for (ConferenceTile* t : view->tiles()) out << t->name() + QLatin1Char('/') + t->initials();
    return out.join(QStringLiteral(", ")).toStdString();
  };
  auto expectTiles = [&](const QList<Tile>& expected) {
    ASSERT_EQ(view->tiles().size(), expected.size()) << shown();
    for (int i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(view->tiles().at(i)->name(), QString::fromUtf8(expected[i].name)) << i << ": " << shown();
      EXPECT_EQ(view->tiles().at(i)->initials(), QString::fromUtf8(expected[i].initials)) << i << ": " << shown();
    }
  };
  // Before the first look: the user without a name, bob, and the party being called.
  expectTiles({{"Sie", ""}, {"Bob Baker", "BB"}, {"Verbindung wird hergestellt...", ""}});
  ASSERT_NE(view->addTile(), nullptr);
  EXPECT_EQ(view->addTile()->text(), QStringLiteral("Hinzufügen"));
  // The exchange's list names bob's leg "1002": the tile keeps his name and his initials.
  clock.advance(ConferencePoller::kInterval.count());
  ASSERT_TRUE(testenv::waitUntil([&] { return view->tiles().size() == 3 && view->tiles().at(2)->name() == "Adam Moss"; }, 5s));
  expectTiles({{"Alice Archer (Sie)", "AA"}, {"Bob Baker", "BB"}, {"Adam Moss", "AM"}});
  EXPECT_EQ(view->addTile()->text(), QStringLiteral("Hinzufügen"));
  snapshot(QStringLiteral("call-conference-de"));
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 8s));
}

// Mute changes no call status. A call the far party has not answered yet rings on when the user
// mutes it: no call event says connected, the screen starts no clock, the ring-back plays on and
// the tray still shows a call being placed. A held call stays held through mute and unmute.
TEST_F(CallScreenRootSim, MutingARingingCallKeepsItRingingAndMutingAHeldCallKeepsItHeld) {
  recordEvents();
  AudioService* audio = app->services().audio;
  QSignalSpy handled(audio, &AudioService::callEventHandled);
  sip()->makeCall(QStringLiteral("1002"));
  ASSERT_TRUE(testenv::waitUntil(
      [&] { return bob.incomingCalls == 1 && !events.isEmpty() && events.last().status == CallStatus::idle; }, 8s));
  ASSERT_TRUE(testenv::waitUntil([&] { return visibleCallScreen() != nullptr; }, 5s));
  CallScreen* screen = visibleCallScreen();
  ASSERT_TRUE(testenv::waitUntil([&] { return handled.count() == events.size(); }, 5s));
  ASSERT_TRUE(audio->isRingtonePlaying());
  ASSERT_EQ(audio->currentRingtonePath(), std::optional<QString>(AudioService::kDialTone));
  const CallStatus shown = screen->status();
  EXPECT_NE(shown, CallStatus::connected);
  // The far end rings: the screen says so, and names bob as the dialer does (the directory's
  // name of 1002), with his initials on the avatar.
  EXPECT_EQ(screen->statusText(), QStringLiteral("Ringing..."));
  EXPECT_EQ(screen->callerText(), QStringLiteral("Bob Baker"));
  ASSERT_NE(screen->findChild<CallAvatar*>(QStringLiteral("callAvatar")), nullptr);
  EXPECT_EQ(screen->findChild<CallAvatar*>(QStringLiteral("callAvatar"))->letter(), QStringLiteral("BB"));

  for (const bool mute : {true, false}) {
    SCOPED_TRACE(mute ? "mute" : "unmute");
    QTest::mouseClick(screen->muteButton(), Qt::LeftButton);
    EXPECT_EQ(screen->isMuted(), mute);
    EXPECT_EQ(sip()->currentCall()->isMuted(), mute);
    EXPECT_EQ(events.last().sipState, int(mute ? SipCallState::muted : SipCallState::unmuted));
    EXPECT_EQ(events.last().status, CallStatus::idle);
    ASSERT_TRUE(testenv::waitUntil([&] { return handled.count() == events.size(); }, 5s));
    EXPECT_TRUE(audio->isRingtonePlaying());
    EXPECT_EQ(screen->status(), shown);
    EXPECT_FALSE(screen->clockRunning());
    EXPECT_EQ(app->services().trayCall->phase(), TrayCallPhase::active);
    EXPECT_FALSE(bob.call->isEstablished());
  }
  for (const CallEvent& e : events) EXPECT_NE(e.status, CallStatus::connected);

  // Answered: now the clock runs and the ring-back stops.
  ASSERT_TRUE(bob.answer());
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->status() == CallStatus::connected && bob.call->isEstablished(); }, 8s));
  EXPECT_TRUE(screen->clockRunning());
  ASSERT_TRUE(testenv::waitUntil([&] { return handled.count() == events.size(); }, 5s));
  EXPECT_FALSE(audio->isRingtonePlaying());

  // Held, then muted and unmuted: held all along. The screen says the call is on hold, and
  // the hold button offers to resume it.
  fromMore(screen, &CallMoreSheet::holdButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->status() == CallStatus::held && sip()->currentCall()->isOnHold(); }, 8s));
  EXPECT_TRUE(screen->statusText().startsWith(QStringLiteral("On Hold \u00B7 "))) << screen->statusText().toStdString();
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("callState"))->text(), screen->statusText());
  QTest::mouseClick(screen->moreButton(), Qt::LeftButton);
  ASSERT_NE(screen->moreSheet(), nullptr);
  EXPECT_EQ(screen->moreSheet()->holdButton->look().caption, QStringLiteral("Resume"));
  QTest::keyClick(screen->moreSheet(), Qt::Key_Escape);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->openPopupCount() == 0; }, 5s));
  for (const bool mute : {true, false}) {
    SCOPED_TRACE(mute ? "mute while held" : "unmute while held");
    QTest::mouseClick(screen->muteButton(), Qt::LeftButton);
    EXPECT_EQ(sip()->currentCall()->isMuted(), mute);
    EXPECT_EQ(events.last().status, CallStatus::held);
    EXPECT_EQ(screen->status(), CallStatus::held);
    EXPECT_TRUE(screen->isHeld());
    EXPECT_EQ(app->services().trayCall->phase(), TrayCallPhase::held);
  }
  EXPECT_TRUE(sip()->currentCall()->isOnHold());
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 5s));
}

// Space answers a ringing call and does nothing else: the title bar's theme button, which has
// the keyboard focus, is not pressed too. Once the call is up, Space has no call to answer and
// goes to the focused button as usual.
TEST_F(CallScreenRootSim, SpaceOnARingingCallAnswersItAndPressesNoFocusedButton) {
  auto* toggle = window.findChild<TitleBarButton*>(QStringLiteral("themeToggle"));
  ASSERT_NE(toggle, nullptr);
  ThemeService* theme = app->services().theme;
  const ThemeMode before = theme->themeMode();
  CallScreen* screen = ring(QStringLiteral("1001"));
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->answerButton()->isVisible(); }, 5s));
  toggle->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(window.focusWidget(), toggle);
  QSignalSpy themeChanged(theme, &ThemeService::changed);

  press(Qt::Key_Space);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->status() == CallStatus::connected && bob.call->isEstablished(); }, 8s));
  QCoreApplication::processEvents();
  EXPECT_EQ(theme->themeMode(), before);
  EXPECT_EQ(themeChanged.count(), 0);

  // Now nothing rings: Space presses the focused button.
  ASSERT_EQ(window.focusWidget(), toggle);
  press(Qt::Key_Space);
  EXPECT_TRUE(testenv::waitUntil([&] { return theme->themeMode() != before; }, 5s));
  EXPECT_EQ(screen->status(), CallStatus::connected);
  theme->setThemeMode(before);
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 5s));
}

// The keyboard's hold and mute while the call screen is up are carried out by the screen alone:
// one press toggles the call once, and the screen shows what the call does.
TEST_F(CallScreenRootSim, ACallShortcutTogglesTheCallOnceWhileTheScreenIsUp) {
  CallScreen* screen = answeredCall();
  ASSERT_NE(screen, nullptr);
  recordEvents();
  press(Qt::Key_M);
  EXPECT_EQ(muteReports(), QList<int>{int(SipCallState::muted)});
  EXPECT_TRUE(sip()->currentCall()->isMuted());
  EXPECT_TRUE(screen->isMuted());
  EXPECT_TRUE(testenv::waitUntil([&] { return bob.stats().receivedLevelDb < -50.0; }, 5s));
  press(Qt::Key_M);
  EXPECT_EQ(muteReports(), (QList<int>{int(SipCallState::muted), int(SipCallState::unmuted)}));
  EXPECT_FALSE(sip()->currentCall()->isMuted());
  EXPECT_FALSE(screen->isMuted());

  press(Qt::Key_H);
  EXPECT_TRUE(screen->isHeld());
  ASSERT_TRUE(testenv::waitUntil([&] { return sip()->currentCall()->isOnHold() && screen->status() == CallStatus::held; }, 8s));
  EXPECT_EQ(bob.offersReceived.size(), 1);  // one re-INVITE for one press
  press(Qt::Key_H);
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->currentCall()->isOnHold() && screen->status() == CallStatus::connected; }, 8s));
  EXPECT_FALSE(screen->isHeld());
  EXPECT_EQ(bob.offersReceived.size(), 2);
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 5s));
}

// The compact window lays the call view over its dialer. Under it the dialer is inactive and
// takes no keys: digits typed during the call go to the in-call keypad while it is open and
// nowhere else; once the call is over the dialer takes them again.
TEST_F(CallScreenRootSim, InTheCompactWindowDigitsTypedDuringACallNeverReachTheDialer) {
  app->services().windowMode->toggle(false);
  MainLayout* layout = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    layout = window.findChild<MainLayout*>();
    return layout && layout->isVisible() && layout->dialerScreen()->hasFocus();
  }, 8s));
  DialerScreen* dialer = layout->dialerScreen();
  typeOnWindow(QStringLiteral("12"));
  ASSERT_EQ(dialer->number(), QStringLiteral("12"));

  CallScreen* screen = ring(QStringLiteral("1001"));
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(layout->callOverlay(), nullptr);
  EXPECT_FALSE(dialer->isActive());
  typeOnWindow(QStringLiteral("34"));  // while it rings
  ASSERT_TRUE(answer(screen));
  typeOnWindow(QStringLiteral("56"));  // during the call
  EXPECT_EQ(dialer->number(), QStringLiteral("12"));

  // The keypad takes the digits while it is open; closed, they go nowhere.
  fromMore(screen, &CallMoreSheet::keypadButton);
  ASSERT_NE(screen->keypad(), nullptr);
  typeOnWindow(QStringLiteral("7"));
  EXPECT_EQ(screen->keypadDigits(), QStringLiteral("7"));
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.digits == QList<QChar>{QLatin1Char('7')}; }, 5s));
  press(Qt::Key_Escape);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->openPopupCount() == 0; }, 5s));
  typeOnWindow(QStringLiteral("8"));
  EXPECT_EQ(screen->keypadDigits(), QStringLiteral("7"));
  EXPECT_EQ(dialer->number(), QStringLiteral("12"));
  EXPECT_TRUE(sip()->hasCurrentCall());  // Escape closed the sheet, not the call

  // The call ends; the view goes 2 s later and the dialer takes keys again.
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->status() == CallStatus::ended; }, 5s));
  clock.advance(CallScreen::kCloseDelayMs);
  ASSERT_TRUE(testenv::waitUntil([&] { return layout->callOverlay() == nullptr && dialer->isActive() && dialer->hasFocus(); }, 5s));
  typeOnWindow(QStringLiteral("9"));
  EXPECT_EQ(dialer->number(), QStringLiteral("129"));
}

// In the navigation window digits typed while no text field has the focus go to the dialer,
// whichever control has it: after sign-in and after a call; a text field keeps its own digits.
TEST_F(CallScreenRootSim, DigitsTypedWithNoTextFieldFocusedGoToTheDialerAfterSignInAndAfterACall) {
  MainLayoutV2* layout = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    layout = window.findChild<MainLayoutV2*>();
    return layout && layout->isVisible() && layout->dialerScreen()->isVisible();
  }, 8s));
  DialerScreen* dialer = layout->dialerScreen();
  typeOnWindow(QStringLiteral("12"));
  EXPECT_EQ(dialer->number(), QStringLiteral("12"));

  // A button of the window has the focus: the digits still dial, the button is not pressed.
  auto* toggle = window.findChild<TitleBarButton*>(QStringLiteral("themeToggle"));
  ASSERT_NE(toggle, nullptr);
  toggle->setFocus(Qt::TabFocusReason);
  const ThemeMode theme = app->services().theme->themeMode();
  typeOnWindow(QStringLiteral("3"));
  EXPECT_EQ(dialer->number(), QStringLiteral("123"));
  EXPECT_EQ(app->services().theme->themeMode(), theme);

  // A call comes and goes; the dialer takes the digits again once its rail is back.
  CallScreen* screen = ring(QStringLiteral("1001"));
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(answer(screen));
  typeOnWindow(QStringLiteral("9"));  // during the call: not the dialer's
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->status() == CallStatus::ended; }, 5s));
  clock.advance(CallScreen::kCloseDelayMs);
  ASSERT_TRUE(testenv::waitUntil([&] { return layout->callRail() == nullptr && dialer->isVisible(); }, 5s));
  typeOnWindow(QStringLiteral("4"));
  EXPECT_EQ(dialer->number(), QStringLiteral("1234"));

  // A text field that has the focus keeps what is typed into it: the contacts page's search.
  layout->onNavTap(NavPage::contacts);
  QToolButton* search = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    search = layout->findChild<QToolButton*>(QStringLiteral("contactsSearchButton"));
    return layout->currentPage() == NavPage::contacts && search && search->isVisible();
  }, 5s));
  QTest::mouseClick(search, Qt::LeftButton);
  QLineEdit* field = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (QLineEdit* edit : layout->findChildren<QLineEdit*>())
      if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && !dialer->isAncestorOf(edit)) field = edit;
    return field != nullptr;
  }, 5s));
  field->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(testenv::waitUntil([&] { return field->hasFocus(); }));
  typeOnWindow(QStringLiteral("5"));
  EXPECT_TRUE(field->text().endsWith(QLatin1Char('5')));
  EXPECT_EQ(dialer->number(), QStringLiteral("1234"));
}

// Without a system tray (as here) closing the window during a call asks first and says that the
// call ends; Cancel keeps the call, the window and the program.
TEST_F(CallScreenRootSim, ClosingTheWindowWithoutATrayDuringACallAsksFirst) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  auto* events = app->findChild<WindowEvents*>();
  ASSERT_NE(events, nullptr);
  int quits = 0;
  events->setQuit([&] { ++quits; });
  CallScreen* screen = answeredCall();
  ASSERT_NE(screen, nullptr);

  window.close();
  ASSERT_NE(events->quitQuestion(), nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return events->quitQuestion()->isVisible(); }));
  QStringList texts;
  for (QLabel* label : events->quitQuestion()->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(AppLocalizations::of(&window).quitConfirmBodyCall())) << texts.join('|').toStdString();
  QTest::mouseClick(events->quitQuestion()->findChild<QPushButton*>(QStringLiteral("quitCancel")), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return events->quitQuestion() == nullptr; }));
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(events->isExiting());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(screen->status(), CallStatus::connected);
  EXPECT_TRUE(sip()->hasCurrentCall());
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 5s));
}

// The dialer's menu (a window of its own over the page) is opaque in both themes, in the theme's
// surface colour, and speaks the window's language.
TEST_F(CallScreenRootSim, TheDialersMenuIsOpaqueInBothThemesAndSpeaksTheWindowsLanguage) {
  MainLayoutV2* layout = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    layout = window.findChild<MainLayoutV2*>();
    return layout && layout->dialerScreen()->isVisible() && layout->dialerScreen()->numberDisplay();
  }, 8s));
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] {
    layout = window.findChild<MainLayoutV2*>();
    return app->services().language->languageCode() == QLatin1String("de") && layout &&
           layout->dialerScreen()->isVisible() && layout->dialerScreen()->numberDisplay();
  }, 8s));
  const auto german = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app->services().theme->setThemeMode(mode);
    QTest::qWait(400);  // after the cross-fade
    QWidget* display = layout->dialerScreen()->numberDisplay();
    QContextMenuEvent click(QContextMenuEvent::Mouse, display->rect().center(), display->mapToGlobal(display->rect().center()));
    QCoreApplication::sendEvent(display, &click);
    QMenu* menu = nullptr;
    ASSERT_TRUE(testenv::waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->objectName() == QLatin1String("dialerNumberMenu")) menu = m;
      return menu != nullptr;
    }, 5s));
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_TRUE(texts.contains(german->dialerMenuCopy())) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(german->dialerMenuPaste())) << texts.join('|').toStdString();
    const QImage image = menu->grab().toImage();
    const QColor surface = AppColors::surfaceOf(mode == ThemeMode::dark ? Brightness::dark : Brightness::light);
    for (const QPoint at : {QPoint(image.width() / 2, 2), QPoint(3, image.height() - 3)}) {
      const QColor c = image.pixelColor(at);
      EXPECT_EQ(c.alpha(), 255) << int(mode);
      EXPECT_EQ(c.rgb(), surface.rgb()) << int(mode) << " " << c.name().toStdString() << " at " << at.x() << "," << at.y();
    }
    menu->close();
    ASSERT_TRUE(testenv::waitUntil([&] { return !menu || !menu->isVisible(); }));
  }
  app->services().theme->setThemeMode(ThemeMode::light);
}

// A call dialled from the dialer that fails says why, from the final answer that ended it: an
// extension of the tenant with no phone signed in (the server answers 404 as for any unknown
// target; the directory knows the extension), a number that exists nowhere (404), a callee that
// is busy (486). The reason stays on the call screen for 5 s, not the 2 s of an ended call, then
// the dialer is back.
TEST_F(CallScreenRootSim, AFailedCallSaysWhyLongEnoughToRead) {
  MainLayoutV2* layout = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    layout = window.findChild<MainLayoutV2*>();
    return layout && layout->isVisible() && layout->dialerScreen()->isVisible();
  }, 8s));
  // The directory that tells an extension from an unknown number has arrived.
  ASSERT_TRUE(testenv::waitUntil([&] { return app->services().blf->directoryExtensions().contains(QStringLiteral("1003")); }, 8s));
  struct Case {
    const char* name;
    QString number;
    int farReject;  // 0: the far party (1002) is not dialled
    int code;       // the final answer
    QString shown;
  };
  const QList<Case> cases = {
      {"extension with no phone", QStringLiteral("1003"), 0, 404, QStringLiteral("Call Failed: not registered or unavailable")},
      {"number that exists nowhere", QStringLiteral("+15550100"), 0, 404, QStringLiteral("Call Failed: number not found")},
      {"busy", QStringLiteral("1002"), 486, 486, QStringLiteral("Call Failed: busy")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bob.rejectCode = c.farReject;
    DialerScreen* dialer = layout->dialerScreen();
    ASSERT_TRUE(testenv::waitUntil([&] { return dialer->isVisible() && dialer->hasFocus(); }, 5s));
    dialer->handleBackspaceLongPress();
    typeOnWindow(c.number);
    ASSERT_EQ(dialer->number(), c.number);
    press(Qt::Key_Return);
    CallScreen* screen = nullptr;
    ASSERT_TRUE(testenv::waitUntil([&] {
      screen = visibleCallScreen();
      return screen && screen->status() == CallStatus::failed;
    }, 10s)) << (screen ? toString(screen->status()).toStdString() : std::string("no call screen"));
    ASSERT_TRUE(screen->callEvent().call);
    EXPECT_EQ(screen->callEvent().call->endCode(), c.code);
    auto* state = screen->findChild<QLabel*>(QStringLiteral("callState"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), c.shown);
    EXPECT_TRUE(state->isVisible());
    EXPECT_FALSE(sip()->hasCurrentCall());
    snapshot(QStringLiteral("call-failed-") + c.number);

    // Longer than an ended call's words, then gone.
    QPointer<CallScreen> ref(screen);
    clock.advance(CallScreen::kCloseDelayMs);
    QCoreApplication::processEvents();
    ASSERT_TRUE(ref && ref->isVisible());
    EXPECT_EQ(state->text(), c.shown);
    clock.advance(CallScreen::kFailedCloseDelayMs - CallScreen::kCloseDelayMs - 1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(ref && ref->isVisible());
    clock.advance(1);
    ASSERT_TRUE(testenv::waitUntil([&] { return visibleCallScreen() == nullptr && layout->dialerScreen()->isVisible(); }, 5s));
  }
  bob.rejectCode = 0;
}

}  // namespace
