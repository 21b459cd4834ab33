// Joining a meeting as a guest through the running program (MainApp) against the simulator: the
// login screen's "Join a meeting" page with its input problems, an unreachable server and a
// pasted meeting address that leads to the meeting's lobby; a meeting link of the stored
// tenant's server while signed out opens the guest page and goes straight on; a meeting address
// of another server handed over by a later launch contacts that server only after Continue; a
// meeting page address with a query is a meeting link; the other-server notice and a failed
// join read in the window's language.
#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/widgets/navigator.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/meetings/screens/guest_meet_join_screen.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/media/meet_capture_devices.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/home/meet_home_lobby_view.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tests/support/meet_fixed_provider.h"
#include "tests/support/root_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/scroll_into_view.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::waitUntil;

using testenv::FixedProvider;

QString simServer() { return testenv::simHost() + QStringLiteral(":8443"); }

// A meeting running on the simulator's control plane, started by its host.
QString startMeetingOnServer(const QString& title) {
  Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "alice"}, {"token", "tk-alice"}});
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1/meet/api/v1").arg(simServer())));
  TesmoMeetClient host(std::get<TesmoMeetConfig>(config), std::make_shared<FixedProvider>(QStringLiteral("tk-alice")));
  const auto created = testenv::run(host.createRoom(title, QStringLiteral("instant"), {}, {}));
  EXPECT_TRUE(created.ok()) << created.errorText().toStdString();
  if (!created.ok()) return {};
  const auto token = testenv::run(host.hostToken(created->meetingId));
  EXPECT_TRUE(token.ok()) << token.errorText().toStdString();
  return created->meetingId;
}

class GuestJoinSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
  }

  GuestMeetJoinScreen* guestPage() const {
    Navigator* navigator = RootFrame::navigator();
    return navigator ? qobject_cast<GuestMeetJoinScreen*>(navigator->top()) : nullptr;
  }

  // The root with test devices for the lobbies' previews.
  void launch() {
    RootFixture::launch();
    app->services().meet->setMediaDevices(std::shared_ptr<MeetTestDeviceCatalog>(MeetTestDeviceCatalog::withDefaults()));
  }

  // A lobby's preview that has started its microphone (live or failed): nothing is left half
  // started when the program goes.
  static void settle(GuestMeetJoinScreen* page) {
    MeetHomeLobby* lobby = page && page->lobby() ? page->lobby() : nullptr;
    ASSERT_NE(lobby, nullptr);
    EXPECT_TRUE(waitUntil([&] {
      const MeetTrackStatus status = lobby->mediaState().microphone.status;
      return status == MeetTrackStatus::live || status == MeetTrackStatus::failed;
    }, std::chrono::seconds(20)));
  }

  GuestMeetJoinScreen* waitGuestPage() {
    EXPECT_TRUE(waitUntil([&] { return guestPage() && guestPage()->isVisible(); }));
    return guestPage();
  }

  // The page is off the navigator (deleted later by it).
  static bool offNavigator(const QPointer<GuestMeetJoinScreen>& page) {
    return !page || RootFrame::navigator()->indexOf(page.data()) < 0;
  }

  static void press(QPushButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->isEnabled(); }));
    ASSERT_TRUE(testenv::scrollIntoView(button));
    QTest::mouseClick(button, Qt::LeftButton);
  }
};

TEST_F(GuestJoinSim, TheLoginScreensJoinLeadsFromTheInputProblemsToTheMeetingsLobby) {
  const QString meetingId = startMeetingOnServer(QStringLiteral("Open house"));
  ASSERT_FALSE(meetingId.isEmpty());
  launch();
  auto* login = qobject_cast<LoginScreen*>(RootFrame::navigator()->top());
  ASSERT_NE(login, nullptr);
  press(login->findChild<QPushButton*>(QStringLiteral("loginJoinMeetingButton")));
  GuestMeetJoinScreen* page = waitGuestPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Join a meeting"));
  EXPECT_FALSE(page->hostFieldShown());

  // Input the page cannot use: said inline, nothing sent.
  struct Case {
    const char* link;
    const char* host;
    const char* problem;
    bool hostShown;
  };
  const Case cases[] = {
      {"", "", "Paste a meeting link or code.", false},
      {"not a link!", "", "That does not look like a meeting link or code.", false},
      {"abc123", "", "Enter your server, or paste the full meeting link.", true},
      {"abc123", "word", "That server does not look right.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    page->linkField()->setText(QString::fromLatin1(c.link));
    page->hostField()->setText(QString::fromLatin1(c.host));
    press(page->continueButton());
    EXPECT_EQ(page->stage(), GuestMeetJoinScreen::Stage::entry);
    EXPECT_EQ(page->problemLabel()->text(), QString::fromLatin1(c.problem));
    EXPECT_TRUE(page->problemLabel()->isVisible());
    EXPECT_EQ(page->hostFieldShown(), c.hostShown);
  }

  // A server nobody answers on: the unreachable view names it; "Change server" keeps the fields.
  page->hostField()->setText(QStringLiteral("127.0.0.1:1"));
  press(page->continueButton());
  ASSERT_TRUE(waitUntil([&] { return page->stage() == GuestMeetJoinScreen::Stage::unreachable; }, std::chrono::seconds(20)));
  EXPECT_EQ(page->unreachableLabel()->text(),
            QStringLiteral("Could not reach the meeting service at 127.0.0.1:1. Check the server and try again."));
  EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Joining a meeting"));
  press(page->findChild<QPushButton*>(QStringLiteral("meetGuestEditTarget")));
  EXPECT_EQ(page->stage(), GuestMeetJoinScreen::Stage::entry);
  EXPECT_EQ(page->linkField()->text(), QStringLiteral("abc123"));
  EXPECT_EQ(page->hostField()->text(), QStringLiteral("127.0.0.1:1"));

  // The full meeting address: the lobby of that meeting, in join mode, as a guest.
  page->linkField()->setText(QStringLiteral("https://%1/meet/m/%2").arg(simServer(), meetingId));
  press(page->continueButton());
  ASSERT_TRUE(waitUntil([&] { return page->stage() == GuestMeetJoinScreen::Stage::panel; }, std::chrono::seconds(20)));
  ASSERT_TRUE(page->target().has_value());
  EXPECT_EQ(page->target()->host, QStringLiteral("https://%1").arg(simServer()));
  ASSERT_NE(page->home(), nullptr);
  EXPECT_EQ(page->home()->mode(), MeetHomeMode::join);
  EXPECT_EQ(page->home()->linkText(), meetingId);
  EXPECT_FALSE(page->home()->canHost());
  EXPECT_FALSE(page->home()->busy());
  settle(page);

  // Not in a meeting: back leaves at once, to the login screen.
  QPointer<GuestMeetJoinScreen> gone(page);
  press(page->backButton());
  EXPECT_TRUE(waitUntil([&] { return offNavigator(gone); }));
  EXPECT_NE(qobject_cast<LoginScreen*>(RootFrame::navigator()->top()), nullptr);
}

TEST_F(GuestJoinSim, AMeetingLinkOfTheStoredServerOpensTheGuestPageWhileSignedOut) {
  const QString meetingId = startMeetingOnServer(QStringLiteral("Drop-in"));
  ASSERT_FALSE(meetingId.isEmpty());
  // The tenant of an earlier sign-in, with no session now.
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), simServer());
  launch();
  app->services().deepLinks->handleLink(
      QStringLiteral("tesmo://meet/%1?origin=https://%2").arg(meetingId, simServer()));
  GuestMeetJoinScreen* page = waitGuestPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->linkField()->text(), QStringLiteral("https://%1/meet/m/%2").arg(simServer(), meetingId));
  // Its own server: no question, straight to the lobby.
  ASSERT_TRUE(waitUntil([&] { return page->stage() == GuestMeetJoinScreen::Stage::panel; }, std::chrono::seconds(20)));
  EXPECT_FALSE(page->originNotice()->isVisible());
  EXPECT_EQ(page->home()->linkText(), meetingId);
  settle(page);
}

TEST_F(GuestJoinSim, AMeetingAddressOfAnotherServerIsContactedOnlyAfterContinue) {
  testenv::signInToSim();
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), simServer());
  // Another server: the same host on another port is another origin.
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress(testenv::simHost()), 0));
  const QString address = QStringLiteral("https://%1:%2/meet/m/abc123").arg(testenv::simHost()).arg(other.serverPort());
  launch();
  testenv::showShell(*app);

  // As a later launch hands it over.
  app->services().deepLinks->handleLinkArguments({address});
  GuestMeetJoinScreen* page = waitGuestPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->stage(), GuestMeetJoinScreen::Stage::entry);
  EXPECT_EQ(page->linkField()->text(), address);
  EXPECT_TRUE(page->originNotice()->isVisible());
  EXPECT_TRUE(page->originNotice()->text().contains(QStringLiteral("%1:%2").arg(testenv::simHost()).arg(other.serverPort())));
  // Nothing reaches that server while the page waits for the user.
  QTest::qWait(1500);
  EXPECT_FALSE(other.hasPendingConnections());

  press(page->continueButton());
  EXPECT_TRUE(waitUntil([&] { return other.hasPendingConnections(); }, std::chrono::seconds(15)));
  EXPECT_EQ(page->stage(), GuestMeetJoinScreen::Stage::joining);
  QPointer<GuestMeetJoinScreen> gone(page);
  press(page->backButton());
  EXPECT_TRUE(waitUntil([&] { return offNavigator(gone); }));
}

// A guest's lobby is the host's: the camera preview with its buttons (backgrounds among them),
// and the choice of devices, remembered for the join.
TEST_F(GuestJoinSim, AGuestsLobbyHasTheCameraPreviewDeviceChoiceAndBackgrounds) {
  const QString meetingId = startMeetingOnServer(QStringLiteral("Open house"));
  ASSERT_FALSE(meetingId.isEmpty());
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), simServer());
  launch();
  MeetService* meet = app->services().meet;
  app->services().deepLinks->handleLinkArguments({QStringLiteral("https://%1/meet/m/%2").arg(simServer(), meetingId)});
  GuestMeetJoinScreen* page = waitGuestPage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitUntil([&] { return page->stage() == GuestMeetJoinScreen::Stage::panel; }, std::chrono::seconds(20)));
  MeetHomeLobbyView* lobby = page->lobbyView();
  ASSERT_NE(lobby, nullptr);
  ASSERT_TRUE(waitUntil([&] { return lobby->isVisible(); }));
  MeetVideoPreview* preview = lobby->preview();
  ASSERT_TRUE(waitUntil([&] { return lobby->lobby()->mediaState().microphone.status == MeetTrackStatus::live; },
                        std::chrono::seconds(15)));
  // The camera on: its picture.
  QTest::mouseClick(preview->cameraButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<MeetVideoView*>(preview->picture()) != nullptr; }, std::chrono::seconds(15)));
  auto* picture = qobject_cast<MeetVideoView*>(preview->picture());
  ASSERT_TRUE(waitUntil([&] { return picture->frames() > 3; }, std::chrono::seconds(20)));
  // Backgrounds, as on the host's lobby.
  ASSERT_NE(preview->backgroundButton(), nullptr);
  EXPECT_TRUE(preview->backgroundButton()->isVisible());
  // Another camera from the devices card: the preview switches and the choice is remembered.
  lobby->setDevicesExpanded(true);
  auto* choice = lobby->findChild<QComboBox*>(QStringLiteral("meetDeviceChoice_camera"));
  ASSERT_NE(choice, nullptr);
  const int index = choice->findData(QStringLiteral("test-cam-b"));
  ASSERT_GE(index, 0);
  choice->setCurrentIndex(index);
  Q_EMIT choice->activated(index);
  ASSERT_TRUE(waitUntil([&] {
    const auto saved = testenv::run(meet->preferences()->load());
    return saved && saved->cameraId == QStringLiteral("test-cam-b") && saved->cam;
  }));
  EXPECT_EQ(lobby->lobby()->mediaState().devices.selectedCameraId, QStringLiteral("test-cam-b"));
  // Settled before the program goes.
  ASSERT_TRUE(waitUntil([&] { return lobby->lobby()->mediaState().camera.status == MeetTrackStatus::live; }, std::chrono::seconds(15)));
}

// A meeting page address with a query (as mails and calendars hand them over) is the meeting's
// link all the same: its lobby comes up with the meeting's address.
TEST_F(GuestJoinSim, AMeetingAddressWithAQueryIsAMeetingLink) {
  const QString meetingId = startMeetingOnServer(QStringLiteral("Weekly"));
  ASSERT_FALSE(meetingId.isEmpty());
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), simServer());
  launch();
  app->services().deepLinks->handleLinkArguments(
      {QStringLiteral("https://%1/meet/m/%2?utm_source=invite&lang=en").arg(simServer(), meetingId)});
  GuestMeetJoinScreen* page = waitGuestPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->linkField()->text(), QStringLiteral("https://%1/meet/m/%2").arg(simServer(), meetingId));
  ASSERT_TRUE(waitUntil([&] { return page->stage() == GuestMeetJoinScreen::Stage::panel; }, std::chrono::seconds(20)));
  EXPECT_EQ(page->home()->linkText(), meetingId);
  settle(page);
}

// In German: the notice of a meeting on another server, and a join the meeting service answers
// with something unreadable (the words of a failed join, then what went wrong).
TEST_F(GuestJoinSim, TheOtherServerNoticeAndAFailedJoinReadInTheWindowsLanguage) {
  const QString meetingId = startMeetingOnServer(QStringLiteral("Sprint review"));
  ASSERT_FALSE(meetingId.isEmpty());
  launch();
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  // Signed out, no tenant stored: every server is another one.
  app->services().deepLinks->handleLinkArguments({QStringLiteral("https://%1/meet/m/%2").arg(simServer(), meetingId)});
  GuestMeetJoinScreen* page = waitGuestPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->originNotice()->text(),
            QStringLiteral("Dieses Meeting läuft auf einem anderen Server: https://%1. Drücken Sie auf „Weiter“, um sich "
                           "damit zu verbinden.")
                .arg(simServer()));
  press(page->continueButton());
  ASSERT_TRUE(waitUntil([&] { return page->stage() == GuestMeetJoinScreen::Stage::panel; }, std::chrono::seconds(20)));
  page->home()->setNameText(QStringLiteral("Gia"));
  page->home()->setEmailText(QStringLiteral("gia@guest.example"));
  // The lobby's own look-up of the code is done: the next one is the join's.
  ASSERT_TRUE(waitUntil([&] { return page->home()->lookup().has_value() && !page->home()->lookupBusy(); }));
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", QStringLiteral("/meet/api/v1/rooms/%1").arg(meetingId)},
             {"method", "GET"},
             {"status", 200},
             {"chunk", "<html>gateway</html>"},
             {"count", 1}});
  testenv::run(page->home()->joinMeeting());
  EXPECT_EQ(page->lastToast(),
            QStringLiteral("Teilnahme am Meeting nicht möglich. Malformed meeting service response: the answer is not JSON"));
  settle(page);
}

// The contrast of two colours (WCAG: 1 to 21).
double contrast(QColor a, QColor b) {
  const auto luminance = [](QColor c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A meeting link given to a program that was never signed in, as its first launch's link or
// handed over while the sign-in page shows: the guest join page opens with the link filled in.
TEST_F(GuestJoinSim, AMeetingLinkBeforeAnySignInOpensTheGuestPageWithTheLink) {
  const QString meetingId = startMeetingOnServer(QStringLiteral("Drop-in"));
  ASSERT_FALSE(meetingId.isEmpty());
  const QString address = QStringLiteral("https://%1/meet/m/%2").arg(simServer(), meetingId);
  struct Case {
    const char* name;
    QString link;
    bool atLaunch;
  };
  const Case cases[] = {
      {"https address at launch", address, true},
      {"tesmo link at launch", QStringLiteral("tesmo://meet/%1?origin=https://%2").arg(meetingId, simServer()), true},
      {"https address on the sign-in page", address, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::resetStores();
    std::unique_ptr<platform::Engine> engine(platform::Engine::create(QStringLiteral("main")));
    const QString link = c.link;
    const bool atLaunch = c.atLaunch;
    platform::MethodChannel(engine.get(), MainApp::kLinksChannel, platform::ChannelSide::host)
        .setMethodCallHandler([link, atLaunch](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
          if (call.method == QStringLiteral("getInitialLink"))
            co_return platform::MethodResult::success(atLaunch ? QVariant(link) : QVariant());
          co_return platform::MethodResult::notImplemented();
        });
    app = std::make_unique<MainApp>(&window, &wm, engine.get());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return MainApp::frame()->isVisible() && app->isHomeReady(); }));
    app->services().meet->setMediaDevices(std::shared_ptr<MeetTestDeviceCatalog>(MeetTestDeviceCatalog::withDefaults()));
    if (!c.atLaunch) {
      ASSERT_NE(qobject_cast<LoginScreen*>(RootFrame::navigator()->top()), nullptr);
      // As a later launch hands it over through the host.
      platform::MethodChannel host(engine.get(), MainApp::kLinksChannel, platform::ChannelSide::host);
      const platform::MethodResult handed = testenv::run(host.invokeMethod(QStringLiteral("onLink"), link));
      ASSERT_TRUE(handed.isSuccess());
    }
    GuestMeetJoinScreen* page = waitGuestPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->linkField()->text(), address);
    // Over the sign-in page, which stays for a later sign-in.
    Navigator* navigator = RootFrame::navigator();
    ASSERT_GE(navigator->count(), 2);
    EXPECT_NE(qobject_cast<LoginScreen*>(navigator->widget(navigator->count() - 2)), nullptr);
    app.reset();
  }
}

// A guest in German, in the fixed navigation window, in the program's light and dark theme:
// the name and the e-mail say they are required before anything is pressed; "Ask to join"
// without an e-mail says so under the e-mail field, scrolled into view, with the keyboard
// there; the card's words read on the card.
TEST_F(GuestJoinSim, TheGuestCardMarksWhatIsRequiredSaysWhatIsWrongByItsFieldAndReadsInBothThemes) {
  const QString meetingId = startMeetingOnServer(QStringLiteral("Open house"));
  ASSERT_FALSE(meetingId.isEmpty());
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), simServer());
  window.resize(920, 660);
  launch();
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  const std::pair<ThemeMode, const char*> themes[] = {{ThemeMode::light, "light"}, {ThemeMode::dark, "dark"}};
  QElapsedTimer lastLink;
  for (const auto& theme : themes) {
    const ThemeMode mode = theme.first;
    const char* name = theme.second;
    SCOPED_TRACE(name);
    app->services().theme->setThemeMode(mode);
    // The same link again within 2 s is taken for a repeat of the first and dropped.
    if (lastLink.isValid()) ASSERT_TRUE(waitUntil([&] { return lastLink.elapsed() > 2100; }));
    lastLink.start();
    app->services().deepLinks->handleLinkArguments({QStringLiteral("https://%1/meet/m/%2").arg(simServer(), meetingId)});
    GuestMeetJoinScreen* page = waitGuestPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->stage() == GuestMeetJoinScreen::Stage::panel && page->homeView(); },
                          std::chrono::seconds(20)));
    MeetHomeView* view = page->homeView();
    ASSERT_TRUE(waitUntil([&] { return view->nameField()->isVisible() && view->emailField()->isVisible(); }));
    // Required, before any press.
    QLabel* nameLabel = view->fieldLabel(view->nameField());
    QLabel* emailLabel = view->fieldLabel(view->emailField());
    ASSERT_TRUE(nameLabel && emailLabel);
    EXPECT_TRUE(nameLabel->isVisible());
    EXPECT_TRUE(emailLabel->isVisible());
    EXPECT_EQ(nameLabel->text(), QStringLiteral("Ihr Name *"));
    EXPECT_EQ(emailLabel->text(), QStringLiteral("Ihre E-Mail-Adresse *"));
    EXPECT_FALSE(view->fieldError(view->emailField())->isVisible());
    // The card's words read on the card.
    const QColor card(MeetTheme::colors(view).surface);
    for (QLabel* label : {nameLabel, emailLabel})
      EXPECT_GE(contrast(label->palette().color(label->foregroundRole()), card), 4.5)
          << label->objectName().toStdString() << " " << label->palette().color(label->foregroundRole()).name().toStdString()
          << " on " << card.name().toStdString();
    EXPECT_GE(contrast(view->nameField()->palette().color(QPalette::Text), view->nameField()->palette().color(QPalette::Base)), 4.5);
    // The guest's meeting screens are dark in either program theme, the page around the cards
    // too: the mark under them reads on it, and the devices card has the theme's faint outline.
    EXPECT_EQ(MeetTheme::colors(view).background, MeetColors::dark().background);
    auto* mark = page->findChild<QWidget*>(QStringLiteral("meetPoweredBy"));
    auto* devices = page->findChild<QWidget*>(QStringLiteral("meetLobbyDevicesCard"));
    ASSERT_TRUE(mark && devices);
    ASSERT_TRUE(waitUntil([&] { return mark->isVisible() && devices->isVisible() && devices->height() > 40; }));
    const QImage shot = window.grab().toImage();
    const QColor behindMark = shot.pixelColor(mark->mapTo(&window, QPoint(2, 2)));
    EXPECT_EQ(behindMark.rgb(), QColor::fromRgba(MeetColors::dark().background).rgb()) << behindMark.name().toStdString();
    // The lightest down the middle of the devices card, which holds no words there: its outline.
    QColor outline = behindMark;
    for (int y = 0; y < devices->height(); ++y) {
      const QColor c = shot.pixelColor(devices->mapTo(&window, QPoint(devices->width() / 2, y)));
      if (c.lightness() > outline.lightness()) outline = c;
    }
    EXPECT_LT(outline.lightness(), QColor::fromRgba(MeetColors::dark().surface).lightness() + 40) << outline.name().toStdString();
    // The name under the preview's avatar too.
    if (QLabel* previewName = page->findChild<QLabel*>(QStringLiteral("meetPreviewName")); previewName && previewName->isVisible())
      EXPECT_TRUE(waitUntil([&] {
        return contrast(previewName->palette().color(previewName->foregroundRole()),
                        QColor(MeetTheme::colors(previewName).surfaceRaised)) >= 4.5;
      })) << previewName->palette().color(previewName->foregroundRole()).name().toStdString();

    // "Ask to join" with a name and no e-mail.
    page->home()->setNameText(QStringLiteral("Gia"));
    page->home()->setEmailText(QString());
    ASSERT_TRUE(waitUntil([&] { return page->home()->lookup().has_value() && !page->home()->lookupBusy(); }));
    press(view->primaryButton());
    QLabel* error = view->fieldError(view->emailField());
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), QStringLiteral("Geben Sie eine gültige E-Mail-Adresse ein."));
    // In view, with the keyboard in the field.
    EXPECT_TRUE(waitUntil([&] {
      return error->visibleRegion().boundingRect() == error->rect() && QApplication::focusWidget() == view->emailField();
    }));
    EXPECT_GE(contrast(error->palette().color(error->foregroundRole()), card), 3.0);
    if (const QString dir = qEnvironmentVariable("TESMO_TEST_PICTURES"); !dir.isEmpty()) {
      QDir().mkpath(dir);
      window.grab().save(QDir(dir).filePath(QStringLiteral("guest-card-%1.png").arg(QLatin1String(name))));
    }
    // Typing an e-mail takes the error away.
    QTest::keyClicks(view->emailField(), QStringLiteral("gia@guest.example"));
    EXPECT_TRUE(waitUntil([&] { return !error->isVisible(); }));
    settle(page);
    QPointer<GuestMeetJoinScreen> gone(page);
    press(page->backButton());
    ASSERT_TRUE(waitUntil([&] { return offNavigator(gone); }));
  }
}

TEST(GuestMeetJoinOrigin, OnlyTheTenantsOwnSchemeHostAndPortCountAsItsServer) {
  testenv::resetStores();
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), QStringLiteral("tenant.example:8443"));
  struct Case {
    const char* link;
    bool own;
  };
  const Case cases[] = {
      {"https://tenant.example:8443/meet/m/abc123", true},
      {"https://TENANT.example:8443/meet/m/abc123", true},
      {"https://tenant.example/meet/m/abc123", false},             // another port
      {"https://tenant.example:8444/meet/m/abc123", false},
      {"https://tenant.example.evil.example:8443/meet/m/abc123", false},
      {"https://evil.example/meet/m/abc123?tenant.example:8443", false},
      {"http://localhost:8443/meet/m/abc123", false},
      {"abc123", false},  // no server in it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(GuestMeetJoinScreen::isOwnServer(QString::fromLatin1(c.link)), c.own);
  }
  // Signed in by the bare host, as the sign-in screen stores it: its meeting links name the
  // REST port, and count as its own too.
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), QStringLiteral("tenant.example"));
  const Case bare[] = {
      {"https://tenant.example/meet/m/abc123", true},
      {"https://tenant.example:8443/meet/m/abc123", true},
      {"https://tenant.example:8444/meet/m/abc123", false},
      {"http://tenant.example:8443/meet/m/abc123", true},  // joined over https all the same
      {"https://other.example:8443/meet/m/abc123", false},
      {"https://tenant.example.evil.example:8443/meet/m/abc123", false},
  };
  for (const Case& c : bare) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(GuestMeetJoinScreen::isOwnServer(QString::fromLatin1(c.link)), c.own);
  }
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), QString());
  EXPECT_FALSE(GuestMeetJoinScreen::isOwnServer(QStringLiteral("https://tenant.example:8443/meet/m/abc123")));
}

}  // namespace
