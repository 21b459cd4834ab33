// The meetings package's own texts in the running program (MainApp against the simulator and the
// LiveKit stand-in) in the window's language: with German chosen, the Meetings tab's home (its
// fields and the lobby's devices card) and a
// meeting room's controls bar and header read German from the desktop's localisation tables,
// and the room's bar follows a change back to English while the room is open. The home's
// meeting controls, a running meeting's row and the lobby's notice of a microphone that cannot
// start read German too, and so do the participants panel, the card of a guest asking to join
// and the whiteboard's toolbar. The chat panel (its header, composer, message menu and day
// separators with German dates) and a finished meeting's page read German too, and the panel
// follows a change back to English while it is open. The screen-share picker, the background
// pictures' names, a file presentation (its question and its workspace) and the room's notice of
// being removed read German as well. Texts with two numbers (the card's count of guests, the sum of
// "Admit all", a raised hand's place in line) read in German order with German plurals; the
// participants panel's header, the join card and the stage's buttons follow a change of
// language while the room is open; a webinar's lobby on the home reads German, and the home with a
// webinar's card follows a change of language while shown. A file over the chat's limit is refused
// with the size in the language's own form.
#include <QAbstractButton>
#include <QCheckBox>
#include <algorithm>
#include <QTemporaryDir>
#include <QFile>
#include <QDialog>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QUuid>
#include <QTabWidget>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_meet/src/home/meet_home_policy_view.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/home/meet_history_screen.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_webinar_views.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/home/meet_home_lobby_view.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/state/meet_room_whiteboard.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_toolbar.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_view.h"
#include "platform/method_channel.h"
#include "tesmo_meet/src/room/sheets/meet_background_dialog.h"
#include "tesmo_meet/src/room/stage/meet_presentation_workspace.h"
#include "tesmo_meet/src/room/state/meet_room_presentation.h"
#include "tesmo_meet/src/room/sheets/meet_screen_share_picker.h"
#include "tesmo_video_effects/tesmo_video_effects_plugin.h"
#include "tests/support/x_display.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/meet_roster_probe.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::meetValueOf;
using testenv::waitUntil;

// Every text a person sees or hears under root: labels, buttons and their tooltips, field hints.
QStringList shownTexts(const QWidget* root) {
  QStringList out;
  for (const QLabel* label : root->findChildren<QLabel*>())
    if (label->isVisible()) out << label->text();
  for (const QAbstractButton* button : root->findChildren<QAbstractButton*>())
    if (button->isVisible()) out << button->text() << button->toolTip();
  for (const QLineEdit* field : root->findChildren<QLineEdit*>())
    if (field->isVisible()) out << field->placeholderText();
  out.removeAll(QString());
  return out;
}

// A day as German writes it in full: "5. März 2026".
QString germanDate(const QDate& day) {
  static const char* const kMonths[] = {"Januar", "Februar", "März",     "April",   "Mai",      "Juni",
                                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  return QStringLiteral("%1. %2 %3").arg(day.day()).arg(QString::fromUtf8(kMonths[day.month() - 1])).arg(day.year());
}

// The message menu's entries for a row.
QStringList menuEntries(MeetChatPanel* panel, int row) {
  QMenu* menu = panel->showActions(row);
  if (!menu) return {};
  QStringList out;
  for (QAction* a : menu->actions()) out << a->text();
  menu->close();
  return out;
}

class MeetRoomLanguageRoot : public testenv::MeetRoomRoot {
 protected:
  void speak(const QString& code) {
    app->services().language->setLocale(AppLocale::language(code));
    ASSERT_TRUE(waitUntil([&] { return app->services().language->languageCode() == code; }));
  }
  // With TESMO_MEET_LANGUAGE_SHOTS set, the window as it is now, for a person to look at.
  void snapshot(const QString& name) {
    const QString dir = qEnvironmentVariable("TESMO_MEET_LANGUAGE_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QTest::qWait(300);
    window.grab().save(QStringLiteral("%1/%2.png").arg(dir, name));
  }
  // The root as launch() starts it, with the background effects plug-in on the program's engine
  // as the desktop has it.
  void launchWithEffects() {
    tesmo::video_effects::TesmoVideoEffectsPlugin::registerForAllEngines();
    engine.reset(platform::Engine::create(QStringLiteral("main")));
    app = std::make_unique<MainApp>(&window, &wm, engine.get(), &idle);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && app->isHomeReady(); }));
    meet = app->services().meet;
    meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
    meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
      m.iceAddresses = {testenv::simHost()};
      m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=silence");
      m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=black");
      m.audioProcessing = MeetAudioProcessingOptions::all(false);
    });
    api = testenv::run(meet->api());
    ASSERT_TRUE(api.has_value());
    meetingId = testenv::meetValueOf(testenv::run(api->createRoom(QStringLiteral("Planung"), QStringLiteral("instant"), {}, {}))).meetingId;
    testenv::meetValueOf(testenv::run(api->client()->hostToken(meetingId)));
  }
  void TearDown() override {
    MeetRoomRoot::TearDown();
    engine.reset();
  }
  QToolButton* barButton(const char* name) const {
    MeetRoomScreen* room = testenv::meetRoomOnTop();
    return room ? room->findChild<QToolButton*>(QLatin1String(name)) : nullptr;
  }
  // The program launched, its shell shown and speaking German.
  void launchInGerman() {
    launch();
    testenv::showShell(*app);
    ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
    speak(QStringLiteral("de"));
    ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
  }
  MeetScreen* meetTab() {
    testenv::topNavLayout()->onNavTap(NavPage::meet);
    MeetScreen* tab = nullptr;
    EXPECT_TRUE(waitUntil(
        [&] {
          MainLayoutV2* layout = testenv::topNavLayout();
          tab = layout ? qobject_cast<MeetScreen*>(layout->meetLayer()) : nullptr;
          return tab && tab->view() == MeetScreen::View::home && tab->homeView() && tab->homeView()->isVisible();
        },
        std::chrono::seconds(15)));
    return tab;
  }
  // The home in join mode with the simulator's scheduled webinar (presented by Bob, years from now
  // in Berlin) in its link field; its card once shown, with a countdown (null if it never shows).
  MeetWebinarDetails* showWebinarCard(MeetScreen* tab) {
    MeetHomeView* home = tab->homeView();
    tab->home()->setMode(MeetHomeMode::join);
    home->linkField()->setText(QStringLiteral("https://%1:8443/meet/m/q3-review-webinar").arg(testenv::simHost()));
    MeetWebinarDetails* details = nullptr;
    if (!waitUntil([&] { return (details = home->findChild<MeetWebinarDetails*>()) && details->isVisible(); },
                   std::chrono::seconds(15)))
      return nullptr;
    return details->startsIn() ? details : nullptr;
  }
  // A guest let in and in the media room with rtc-node, with the control-plane client that
  // raises its hand.
  Guest joinSpeaker(const QString& name) {
    Guest guest = askToJoin(name);
    meetValueOf(testenv::run(api->client()->admit(meetingId, guest.participantId, true)));
    const MeetToken token = meetValueOf(testenv::run(guest.client->guestToken(meetingId, guest.guestToken)));
    peers.push_back(std::make_unique<testenv::RtcNodePeer>(token.serverUrl, token.token));
    EXPECT_TRUE(peers.back()->waitFor(QStringLiteral("connected")).has_value());
    return guest;
  }
  // The visible top-level dialog of that name.
  static QDialog* shownDialog(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return qobject_cast<QDialog*>(w);
    return nullptr;
  }

  std::unique_ptr<platform::Engine> engine;
  // Gone only after the program, which may still hold a connection to it.
  std::unique_ptr<testenv::XDisplay> xDisplay;
};

TEST_F(MeetRoomLanguageRoot, TheMeetingsTabAndARoomInGermanReadGermanAndTheBarFollowsAChangeBack) {
  ASSERT_NO_FATAL_FAILURE(launchInGerman());

  // The Meetings tab's home: its cards, mode switch, fields and the start button.
  MeetScreen* tab = meetTab();
  ASSERT_TRUE(tab && tab->homeView() && tab->homeView()->isVisible());
  MeetHomeView* home = tab->homeView();
  // The home with its fields, the lobby's devices card and the primary button, once shown.
  ASSERT_TRUE(waitUntil([&] { return shownTexts(home).contains(QStringLiteral("Meeting-Link oder -Code")); }))
      << shownTexts(home).join(QLatin1Char('|')).toStdString();
  const QStringList homeTexts = shownTexts(home);
  snapshot(QStringLiteral("de-meet-home"));
  for (const char* german : {"Ihr Name", "Ihre E-Mail-Adresse", "Meeting-Link oder -Code", "Geräte und Audio", "Rauschunterdrückung",
                             "Mein Video spiegeln"})
    EXPECT_TRUE(homeTexts.contains(QString::fromUtf8(german))) << german << " in " << homeTexts.join(QLatin1Char('|')).toStdString();
  for (const char* english : {"Your name", "Your email", "Meeting link or code", "Devices and audio", "Noise suppression",
                              "Mirror my video", "Ask to join", "Start meeting", "Settings", "Turn on camera", "Turn off camera"})
    EXPECT_FALSE(homeTexts.contains(QLatin1String(english))) << english;

  // A room: the controls bar's labels and tooltips and the header's copy-link button.
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  QPushButton* leave = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    leave = room->findChild<QPushButton*>(QStringLiteral("meetRoomLeave"));
    return leave && leave->isVisible();
  })) << "no leave button";
  EXPECT_EQ(leave->toolTip(), QStringLiteral("Meeting verlassen"));
  const QString microphoneTip = barButton("meetControlMicrophone")->toolTip();
  EXPECT_TRUE(microphoneTip == QStringLiteral("Mikrofon stummschalten") || microphoneTip == QStringLiteral("Mikrofon einschalten"))
      << microphoneTip.toStdString();
  const QString cameraTip = barButton("meetControlCamera")->toolTip();
  EXPECT_TRUE(cameraTip == QStringLiteral("Kamera ausschalten") || cameraTip == QStringLiteral("Kamera einschalten")) << cameraTip.toStdString();
  EXPECT_EQ(barButton("meetControlShare")->toolTip(), QStringLiteral("Bildschirm präsentieren"));
  EXPECT_EQ(barButton("meetControlParticipants")->toolTip(), QStringLiteral("Teilnehmende (1)"));
  EXPECT_EQ(barButton("meetControlMicrophoneCaret")->toolTip(), QStringLiteral("Mikrofon und Lautsprecher wählen"));
  auto* copyLink = room->findChild<QPushButton*>(QStringLiteral("meetRoomCopyLink"));
  ASSERT_NE(copyLink, nullptr);
  EXPECT_TRUE(copyLink->text() == QStringLiteral("Link kopieren") || copyLink->toolTip() == QStringLiteral("Link kopieren"))
      << copyLink->text().toStdString() << " / " << copyLink->toolTip().toStdString();
  const QStringList roomTexts = shownTexts(room);
  snapshot(QStringLiteral("de-meet-room"));
  for (const char* english : {"Leave meeting", "Mute microphone", "Unmute microphone", "Turn camera off", "Turn camera on",
                              "Present your screen", "Choose camera", "Copy link"})
    EXPECT_FALSE(roomTexts.contains(QLatin1String(english))) << english;

  // A guest asks to join: the card over the stage and the participants panel (its header, search,
  // sections and the guest's buttons) read German, and so does a search that finds nobody.
  askToJoin(QStringLiteral("Mia"));
  MeetJoinRequestCard* card = room->roster()->card();
  ASSERT_TRUE(waitUntil([&] { return card->text().endsWith(QStringLiteral("Mia möchte teilnehmen")); }, std::chrono::seconds(15)))
      << card->text().toStdString();
  auto* cardAdmit = card->findChild<QPushButton*>(QStringLiteral("meetJoinRequestAdmit"));
  ASSERT_NE(cardAdmit, nullptr);
  EXPECT_EQ(cardAdmit->text(), QStringLiteral("Einlassen"));
  MeetRosterPanel* panel = testenv::openRosterPanel(room);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitUntil([&] { return panel->headings().contains(QStringLiteral("Warten auf Einlass (1)")); }))
      << panel->headings().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(panel->headings().contains(QStringLiteral("Im Meeting (1)"))) << panel->headings().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(panel->search()->placeholderText(), QStringLiteral("Personen suchen"));
  EXPECT_TRUE(waitUntil([&] { return testenv::rosterTips(panel).contains(QStringLiteral("Mia einlassen")); }))
      << testenv::rosterTips(panel).join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(testenv::rosterTips(panel).contains(QStringLiteral("Mia ablehnen")));
  if (QWidget* mia = testenv::rosterRow(panel, QStringLiteral("Mia"))) {
    EXPECT_EQ(mia->findChild<QPushButton*>(QStringLiteral("meetRosterAdmit"))->text(), QStringLiteral("Einlassen"));
    EXPECT_EQ(mia->findChild<QPushButton*>(QStringLiteral("meetRosterDecline"))->text(), QStringLiteral("Ablehnen"));
  } else {
    ADD_FAILURE() << "no row for Mia";
  }
  // The user's own row says, in German, whether the microphone and the camera are on.
  const QRegularExpression germanMedia(QStringLiteral("^Mikrofon (an|aus), Kamera (an|aus)$"));
  EXPECT_TRUE(waitUntil([&] {
    return germanMedia.match(testenv::rosterMedia(panel, testenv::rosterNames(panel).filter(QStringLiteral("(Sie)")).value(0))).hasMatch();
  })) << testenv::rosterNames(panel).join(QLatin1Char('|')).toStdString();
  EXPECT_NE(testenv::rosterButton(panel, QStringLiteral("Teilnehmende schließen")), nullptr);
  EXPECT_NE(testenv::rosterButton(panel, QStringLiteral("Meeting-Infos und Einladungslink")), nullptr);
  snapshot(QStringLiteral("de-meet-roster"));
  const QStringList panelTexts = shownTexts(panel) + shownTexts(card);
  for (const char* english : {"Search people", "Waiting to join", "In the meeting", "Admit", "Decline", "Close Participants",
                              "wants to join"})
    for (const QString& text : panelTexts) EXPECT_FALSE(text.contains(QLatin1String(english))) << text.toStdString();
  panel->search()->setText(QStringLiteral("zzz"));
  EXPECT_TRUE(waitUntil([&] { return panel->noMatchText() == QStringLiteral("Niemand hier passt zu „zzz“."); }))
      << panel->noMatchText().toStdString();
  panel->search()->clear();

  // The whiteboard's toolbar: its buttons' tooltips and the more menu's entries.
  auto* boardToggle = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlWhiteboard"));
  ASSERT_NE(boardToggle, nullptr);
  boardToggle->click();
  MeetWhiteboardView* board = room->whiteboard()->view();
  ASSERT_TRUE(waitUntil([&] { return board && board->isVisible() && board->toolbar()->isVisible(); }));
  MeetWhiteboardToolbar* tools = board->toolbar();
  for (const char* german : {"Stift", "Textmarker", "Radierer", "Rückgängig", "Wiederholen", "Whiteboard schließen", "Farbe"})
    EXPECT_NE(tools->button(QString::fromUtf8(german)), nullptr) << german;
  EXPECT_EQ(tools->button(QStringLiteral("Pen")), nullptr);
  EXPECT_EQ(tools->accessibleName(), QStringLiteral("Whiteboard-Werkzeuge"));
  const QStringList more = tools->moreEntries();
  EXPECT_TRUE(more.contains(QStringLiteral("Whiteboard leeren"))) << more.join(QLatin1Char('|')).toStdString();
  snapshot(QStringLiteral("de-meet-whiteboard"));
  // A tool picked from the German menu is still the tool it names.
  tools->chooseMore(QStringLiteral("Circle"));
  EXPECT_TRUE(waitUntil([&] { return board->toolState().tool == MeetBoardTool::ellipse; }));
  tools->button(QStringLiteral("Whiteboard schließen"))->click();
  EXPECT_TRUE(waitUntil([&] { return !board->isVisible(); }));

  // Back to English with the room open: the bar says it again in English.
  speak(QStringLiteral("en"));
  ASSERT_TRUE(waitUntil([&] {
    QToolButton* share = barButton("meetControlShare");
    return share && share->toolTip() == QStringLiteral("Present your screen");
  })) << (barButton("meetControlShare") ? barButton("meetControlShare")->toolTip().toStdString() : std::string("no bar"));
  EXPECT_EQ(barButton("meetControlMicrophoneCaret")->toolTip(), QStringLiteral("Choose microphone and speaker"));
}

TEST_F(MeetRoomLanguageRoot, TheHomesMeetingControlsARunningMeetingsRowAndAFailedMicrophoneReadGerman) {
  // A user who may host (name and e-mail as the start-up data leaves them), with a microphone
  // that cannot start.
  auto& prefs = platform::Preferences::instance();
  prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
  prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
  prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));
  launch();  // with a meeting the user hosts, running
  std::shared_ptr<MeetTestDeviceCatalog> catalog(MeetTestDeviceCatalog::withDefaults());
  catalog->add({QStringLiteral("broken-mic"), QStringLiteral("Broken Microphone"), QStringLiteral("audioinput"), QStringLiteral("g-z")},
               QStringLiteral("v4l2src device=/dev/video-tesmo-none"));
  meet->setMediaDevices(catalog);
  testenv::showShell(*app);
  ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
  speak(QStringLiteral("de"));
  ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
  const auto de = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));

  testenv::topNavLayout()->onNavTap(NavPage::meet);
  MeetScreen* tab = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        MainLayoutV2* layout = testenv::topNavLayout();
        tab = layout ? qobject_cast<MeetScreen*>(layout->meetLayer()) : nullptr;
        return tab && tab->view() == MeetScreen::View::home && tab->homeView() && tab->lobbyView();
      },
      std::chrono::seconds(15)));
  MeetHomeView* home = tab->homeView();

  // The lobby's notice of the microphone: headline, advice and the retry button in German.
  MeetHomeLobbyView* lobby = tab->lobbyView();
  auto listed = [&] {
    for (const MeetMediaDevice& d : lobby->lobby()->mediaState().devices.devicesOf(MeetDeviceKind::microphone))
      if (d.id == QLatin1String("broken-mic")) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(listed, std::chrono::seconds(15)));
  testenv::run(lobby->lobby()->selectDevice({MeetDeviceKind::microphone, QStringLiteral("broken-mic")}));
  ASSERT_TRUE(waitUntil([&] { return lobby->microphoneFault() && lobby->microphoneFault()->isVisible(); },
                        std::chrono::seconds(15)))
      << lobby->lobby()->mediaState().microphone.toString().toStdString() << " "
      << lobby->lobby()->microphoneId().value_or(QStringLiteral("(none)")).toStdString();
  MeetMediaFaultNotice* fault = lobby->microphoneFault();
  const QStringList headlines{de->meetFaultMicBlocked(), de->meetFaultMicMissing(), de->meetFaultMicInUse(),
                              de->meetFaultMicGone(),    de->meetFaultMicUnsupported(), de->meetFaultMicUnknown()};
  const QStringList advices{de->meetFaultMicBlockedAdvice(), de->meetFaultMicMissingAdvice(), de->meetFaultMicInUseAdvice(),
                            de->meetFaultMicGoneAdvice(),    de->meetFaultMicUnsupportedAdvice(), de->meetFaultUnknownAdvice()};
  EXPECT_TRUE(headlines.contains(fault->headline())) << fault->headline().toStdString();
  EXPECT_TRUE(advices.contains(fault->advice())) << fault->advice().toStdString();
  ASSERT_NE(fault->retryButton(), nullptr);
  EXPECT_TRUE(fault->retryButton()->text().endsWith(de->meetLobbyTryAgain())) << fault->retryButton()->text().toStdString();

  // The meeting controls: the summary, and once opened the rows and their help.
  auto* policy = home->findChild<MeetHomePolicyDisclosure*>();
  ASSERT_NE(policy, nullptr);
  ASSERT_TRUE(waitUntil([&] { return policy->isVisible(); }));
  EXPECT_EQ(policy->summary(), de->meetPolicyAllOpen());
  if (!policy->expanded()) policy->setExpanded(true);

  // The meeting the user hosts, in the list of running meetings: its detail and buttons.
  QWidget* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = home->activeMeetingRow(meetingId)) != nullptr; }, std::chrono::seconds(15)));
  QLabel* detail = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    row = home->activeMeetingRow(meetingId);
    detail = row ? row->findChild<QLabel*>(QStringLiteral("activeMeetingDetail")) : nullptr;
    return detail && detail->text().contains(de->meetHomeHostConnected());
  }, std::chrono::seconds(15))) << (detail ? detail->text().toStdString() : std::string("no detail"));
  EXPECT_TRUE(detail->text().contains(de->meetHomeParticipantCount(1))) << detail->text().toStdString();

  const QStringList homeTexts = shownTexts(home) + shownTexts(lobby);
  snapshot(QStringLiteral("de-meet-home-controls"));
  for (const char* german : {"Alle Kameras sperren", "Alle Mikrofone sperren", "NAMEN DER TEILNEHMENDEN",
                             "Sie und Ihre Co-Hosts sehen in der Teilnehmerliste immer die echten Namen."})
    EXPECT_TRUE(homeTexts.contains(QString::fromUtf8(german))) << german << " in " << homeTexts.join(QLatin1Char('|')).toStdString();
  const QString all = homeTexts.join(QLatin1Char('|'));
  for (const char* english : {"participant", "host connected", "Lock all", "Allow camera requests", "Admit everyone",
                              "Participant names", "real names", "Could not start", "Try again", "still join",
                              "Everyone can", "PARTICIPANT NAMES", "Only changes how you see yourself"})
    EXPECT_FALSE(all.contains(QLatin1String(english))) << english << " in " << all.toStdString();
}

// A live switch walks every text of the open room: its header's buttons ("Present file" among
// them), the controls bar, the stage and the participants panel. In German no text is left that
// the tables translate from English, and back in English the room reads as it did before.
TEST_F(MeetRoomLanguageRoot, EveryTextOfAnOpenRoomFollowsASwitchToGermanAndBack) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::showShell(*app);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  ASSERT_NE(testenv::openRosterPanel(room), nullptr);
  auto* presentFile = room->findChild<QPushButton*>(QStringLiteral("meetRoomPresentFile"));
  ASSERT_TRUE(presentFile && presentFile->isVisible());
  ASSERT_EQ(presentFile->text(), QStringLiteral("Present file"));
  // The room's texts but the running clock.
  const QRegularExpression clock(QStringLiteral("^[\\d:\\s]+$"));
  const auto roomTexts = [&] {
    QStringList out;
    for (const QString& text : shownTexts(room))
      if (!clock.match(text).hasMatch()) out << text;
    out.sort();
    return out;
  };
  // The microphone has come on (its button's name changes with it) before the texts are taken.
  ASSERT_TRUE(waitUntil([&] { return room->state()->microphoneEnabled(); }, std::chrono::seconds(20)));
  const QStringList english = roomTexts();

  speak(QStringLiteral("de"));
  ASSERT_TRUE(waitUntil([&] { return room->roster()->panel()->search()->placeholderText() == QStringLiteral("Personen suchen"); }));
  const auto de = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  snapshot(QStringLiteral("de-room-walk"));
  // A text the translator turns into something else is English left behind (the room's windows
  // take the change one after the other).
  QStringList leftover;
  EXPECT_TRUE(waitUntil([&] {
    leftover.clear();
    for (const QString& text : roomTexts()) {
      const QString translated = meetText(text.toUtf8().constData());
      if (translated != text) leftover << text + QStringLiteral(" (") + translated + QStringLiteral(")");
    }
    return leftover.isEmpty();
  })) << leftover.join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(presentFile->text(), de->meetRoomPresentFile());

  speak(QStringLiteral("en"));
  ASSERT_TRUE(waitUntil([&] { return room->roster()->panel()->search()->placeholderText() == QStringLiteral("Search people"); }));
  QStringList back;
  EXPECT_TRUE(waitUntil([&] {
    back = roomTexts();
    return back == english;
  })) << "before: " << english.join(QLatin1Char('|')).toStdString() << "\nafter: " << back.join(QLatin1Char('|')).toStdString();
}

TEST_F(MeetRoomLanguageRoot, TwoNumberTextsReadGermanAndThePanelCardAndStageFollowAChangeWhileTheRoomIsOpen) {
  ASSERT_NO_FATAL_FAILURE(launchInGerman());
  const auto de = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetStageView* stage = room->stage();
  auto stageTip = [&](const char* name) {
    auto* button = stage->findChild<QToolButton*>(QLatin1String(name));
    return button ? button->toolTip() : QStringLiteral("(no button)");
  };
  EXPECT_EQ(stageTip("meetStagePrevious"), de->meetStagePreviousPage());
  EXPECT_EQ(stageTip("meetFeedPositionButton"), de->meetStageVideoFeedPosition());
  EXPECT_EQ(stageTip("meetFeedNext"), de->meetStageShowMoreParticipants());

  // Three guests wait: the card counts the others with the German plural, then the singular.
  askToJoin(QStringLiteral("Mia"));
  askToJoin(QStringLiteral("Noa"));
  askToJoin(QStringLiteral("Ole"));
  MeetJoinRequestCard* card = room->roster()->card();
  ASSERT_TRUE(waitUntil([&] { return card->text().endsWith(QStringLiteral("Mia und 2 weitere Personen möchten teilnehmen")); },
                        std::chrono::seconds(15)))
      << card->text().toStdString();
  card->findChild<QPushButton*>(QStringLiteral("meetJoinRequestDecline"))->click();
  ASSERT_TRUE(waitUntil([&] { return card->text().endsWith(QStringLiteral("Noa und 1 weitere Person möchten teilnehmen")); }))
      << card->text().toStdString();
  // "Admit all": the sum with the count first and the verb last.
  MeetRosterPanel* panel = testenv::openRosterPanel(room);
  ASSERT_NE(panel, nullptr);
  QPushButton* admitAll = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (admitAll = panel->findChild<QPushButton*>(QStringLiteral("meetRosterAdmitAll"))) != nullptr; }));
  admitAll->click();
  testenv::answerRoomConfirm(room, true);
  ASSERT_TRUE(waitUntil([&] { return room->lastToast().endsWith(QStringLiteral("eingelassen.")); }, std::chrono::seconds(15)))
      << room->lastToast().toStdString();
  EXPECT_EQ(room->lastToast(), QStringLiteral("2 von 2 eingelassen."));

  // A guest in the room raises a hand: the name inside the German sentence, with its place.
  const Guest bo = joinSpeaker(QStringLiteral("Bo"));
  MeetParticipantTile* boTile = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (boTile = stage->tile(bo.participantId + QStringLiteral("#camera"))) != nullptr; },
                        std::chrono::seconds(15)));
  meetValueOf(testenv::run(bo.client->setHand(meetingId, true, std::nullopt, bo.guestToken)));
  ASSERT_TRUE(waitUntil([&] { return boTile->state().handPosition == std::optional<int>(1); }, std::chrono::seconds(15)));
  EXPECT_EQ(boTile->handBadgeText(), QStringLiteral("Bo hat sich gemeldet, Nummer 1 in der Reihe"));
  ASSERT_TRUE(waitUntil([&] { return panel->headings().contains(QStringLiteral("Im Meeting (2)")); }))
      << panel->headings().join(QLatin1Char('|')).toStdString();

  // English while the room stays open: the panel's header, search and lists, the stage's
  // buttons and the card's buttons say it in English at once.
  askToJoin(QStringLiteral("Pia"));
  ASSERT_TRUE(waitUntil([&] { return card->text().endsWith(de->meetRosterNameWantsToJoin(QStringLiteral("Pia"))); }, std::chrono::seconds(15)));
  speak(QStringLiteral("en"));
  EXPECT_TRUE(waitUntil([&] { return panel->search()->placeholderText() == QStringLiteral("Search people"); }))
      << panel->search()->placeholderText().toStdString();
  EXPECT_NE(testenv::rosterButton(panel, QStringLiteral("Close Participants")), nullptr);
  EXPECT_NE(testenv::rosterButton(panel, QStringLiteral("Meeting info and invite link")), nullptr);
  EXPECT_TRUE(panel->headings().contains(QStringLiteral("In the meeting (2)"))) << panel->headings().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(panel->headings().contains(QStringLiteral("Waiting to join (1)"))) << panel->headings().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(shownTexts(panel).contains(QStringLiteral("Participants"))) << shownTexts(panel).join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(stageTip("meetStagePrevious"), QStringLiteral("Previous page"));
  EXPECT_EQ(stageTip("meetStageNext"), QStringLiteral("Next page"));
  EXPECT_EQ(stageTip("meetFeedPrevious"), QStringLiteral("Show earlier participants"));
  EXPECT_EQ(stageTip("meetFeedPositionButton"), QStringLiteral("Video feed position"));
  auto* exitFullView = stage->findChild<QPushButton*>(QStringLiteral("meetStageExitFullView"));
  ASSERT_NE(exitFullView, nullptr);
  EXPECT_EQ(exitFullView->text(), QStringLiteral("Exit full view"));
  EXPECT_TRUE(card->text().endsWith(QStringLiteral("Pia wants to join"))) << card->text().toStdString();
  EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("meetJoinRequestAdmit"))->text(), QStringLiteral("Admit"));
  EXPECT_EQ(boTile->handBadgeText(), QStringLiteral("Bo raised their hand, number 1 in line"));
  const QString english = shownTexts(panel).join(QLatin1Char('|'));
  for (const char* german : {"Teilnehmende", "Personen suchen", "Im Meeting", "Warten auf Einlass", "einlassen"})
    EXPECT_FALSE(english.contains(QString::fromUtf8(german))) << german << " in " << english.toStdString();

  // And back to German: the same places read German again.
  speak(QStringLiteral("de"));
  EXPECT_TRUE(waitUntil([&] { return panel->search()->placeholderText() == QStringLiteral("Personen suchen"); }));
  EXPECT_NE(testenv::rosterButton(panel, QStringLiteral("Teilnehmende schließen")), nullptr);
  EXPECT_EQ(stageTip("meetStagePrevious"), de->meetStagePreviousPage());
  EXPECT_EQ(exitFullView->text(), de->meetStageExitFullView());
  EXPECT_TRUE(card->text().endsWith(QStringLiteral("Pia möchte teilnehmen"))) << card->text().toStdString();
}

TEST_F(MeetRoomLanguageRoot, AWebinarsLobbyOnTheHomeReadsGerman) {
  ASSERT_NO_FATAL_FAILURE(launchInGerman());
  MeetScreen* tab = meetTab();
  ASSERT_NE(tab, nullptr);
  MeetWebinarDetails* details = showWebinarCard(tab);
  ASSERT_NE(details, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !details->startsIn()->text().isEmpty(); }));
  const QStringList texts = shownTexts(details);
  snapshot(QStringLiteral("de-meet-webinar"));
  EXPECT_TRUE(texts.contains(QStringLiteral("Vortragende Person"))) << texts.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Beginnt in \\d+ Tagen$")).match(details->startsIn()->text()).hasMatch())
      << details->startsIn()->text().toStdString();
  // The webinar's own time, and where the device's zone differs the device's time besides.
  const QStringList lines = details->clockLines();
  ASSERT_FALSE(lines.isEmpty());
  if (lines.size() == 2) EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" Ihre Zeit"))) << lines[1].toStdString();
  const QString all = (texts + lines).join(QLatin1Char('|'));
  for (const char* english : {"Presenter", "Starts in", "your time", "days"})
    EXPECT_FALSE(all.contains(QLatin1String(english))) << english << " in " << all.toStdString();
}

// The home, its lobby and a webinar's card follow a change of language while they are shown: the
// fields, the devices card and the meeting controls, the presenter's caption, the countdown and
// the date line in German's own form (weekday, day and month, 24-hour clock), and back.
TEST_F(MeetRoomLanguageRoot, TheHomeAndAWebinarsLobbyFollowAChangeOfLanguageWhileShown) {
  launch();
  testenv::showShell(*app);
  ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
  MeetScreen* tab = meetTab();
  ASSERT_NE(tab, nullptr);
  MeetHomeView* home = tab->homeView();
  MeetWebinarDetails* details = showWebinarCard(tab);
  ASSERT_NE(details, nullptr);
  ASSERT_FALSE(details->clockLines().isEmpty());
  const QRegularExpression englishLine(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) \\d{1,2} [A-Z][a-z]{2}, \\d{1,2}:\\d{2} [AP]M"));
  EXPECT_TRUE(englishLine.match(details->clockLines().first()).hasMatch()) << details->clockLines().first().toStdString();
  EXPECT_TRUE(shownTexts(details).contains(QStringLiteral("Presenter")));
  auto* devicesHeader = home->findChild<QToolButton*>(QStringLiteral("meetLobbyDevicesHeader"));
  auto* policyHeader = home->findChild<QToolButton*>(QStringLiteral("meetHomePolicyHeader"));
  ASSERT_TRUE(devicesHeader && policyHeader);
  const QPointer<MeetWebinarDetails> sameCard(details);
  const QStringList englishShown = shownTexts(home);

  speak(QStringLiteral("de"));
  const auto de = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(waitUntil([&] { return home->linkField()->placeholderText() == de->meetHomeMeetingLinkOrCode(); }))
      << home->linkField()->placeholderText().toStdString();
  // The same card, written anew.
  ASSERT_EQ(sameCard.data(), home->findChild<MeetWebinarDetails*>());
  EXPECT_EQ(home->primaryButton()->text(), de->meetHomeAskToJoin());
  EXPECT_EQ(devicesHeader->accessibleName(), de->meetLobbyDevicesAndAudio());
  EXPECT_EQ(policyHeader->accessibleName(), de->meetHomeMeetingControls());
  auto* noise = home->findChild<QCheckBox*>(QStringLiteral("meetLobbyNoiseSuppression"));
  ASSERT_NE(noise, nullptr);
  EXPECT_EQ(noise->text(), de->meetLobbyNoiseSuppression());
  EXPECT_TRUE(shownTexts(details).contains(de->meetWebinarPresenter())) << shownTexts(details).join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Beginnt in \\d+ Tagen$")).match(details->startsIn()->text()).hasMatch())
      << details->startsIn()->text().toStdString();
  const QStringList lines = details->clockLines();
  ASSERT_FALSE(lines.isEmpty());
  const QRegularExpression germanLine(QStringLiteral(
      "^(Montag|Dienstag|Mittwoch|Donnerstag|Freitag|Samstag|Sonntag), \\d{1,2}\\. "
      "(Januar|Februar|März|April|Mai|Juni|Juli|August|September|Oktober|November|Dezember) um \\d{2}:\\d{2}"));
  for (const QString& line : lines) {
    EXPECT_TRUE(germanLine.match(line).hasMatch()) << line.toStdString();
    EXPECT_FALSE(line.contains(QLatin1String("AM")) || line.contains(QLatin1String("PM"))) << line.toStdString();
  }
  // What the labels show is what the card reports.
  QStringList shownLines;
  for (const QLabel* l : details->findChildren<QLabel*>(QStringLiteral("meetWebinarClockLine"))) shownLines << l->text();
  EXPECT_EQ(shownLines, lines);
  snapshot(QStringLiteral("de-meet-webinar-followed"));
  const QString all = (shownTexts(home) + lines).join(QLatin1Char('|'));
  for (const char* english : {"Presenter", "Starts in", "your time", "Your name", "Ask to join", "Devices and audio"})
    EXPECT_FALSE(all.contains(QLatin1String(english))) << english << " in " << all.toStdString();
  // Nothing with words that the home showed in English stays as it was, but the presenter's name.
  QStringList unchanged;
  for (const QString& text : shownTexts(home))
    if (englishShown.contains(text) && text.contains(QRegularExpression(QStringLiteral("[a-z]{3}"))) && text != QStringLiteral("Bob Baker"))
      unchanged << text;
  EXPECT_TRUE(unchanged.isEmpty()) << unchanged.join(QLatin1Char('|')).toStdString();

  speak(QStringLiteral("en"));
  ASSERT_TRUE(waitUntil([&] { return home->linkField()->placeholderText() == QStringLiteral("Meeting link or code"); }));
  EXPECT_EQ(home->primaryButton()->text(), QStringLiteral("Ask to join"));
  EXPECT_TRUE(englishLine.match(details->clockLines().first()).hasMatch()) << details->clockLines().first().toStdString();
  EXPECT_TRUE(details->startsIn()->text().startsWith(QStringLiteral("Starts in "))) << details->startsIn()->text().toStdString();
}

TEST_F(MeetRoomLanguageRoot, TheChatPanelReadsGermanWithGermanDatesAndFollowsAChangeBack) {
  launch();
  testenv::showShell(*app);
  ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
  speak(QStringLiteral("de"));

  // A guest wrote weeks ago and again today, before the user opens the room.
  joinPeer(QStringLiteral("Mia"), false);
  const Guest mia = guests.value(QStringLiteral("Mia"));
  const MeetApiService guestApi = MeetApiService::forClient(mia.client);
  const MeetHostAuth miaAuth(GuestMeetModeratorAuth{mia.guestToken, mia.name});
  const auto say = [&](const QString& body) {
    return testenv::meetValueOf(testenv::run(guestApi.sendChatMessage(miaAuth, meetingId, {}, body,
                                                                      QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
  };
  const MeetChatMessage old = say(QStringLiteral("Vom letzten Mal"));
  const QDate oldDay = QDate::currentDate().addDays(-40);
  Sim::call("POST", QStringLiteral("/__sim/meet/chat-sent-at"),
            {{"meetingId", meetingId},
             {"messageId", old.id},
             {"sentAt", QDateTime(oldDay, QTime(12, 0)).toUTC().toString(Qt::ISODate)}});
  const MeetChatMessage today = say(QStringLiteral("Hallo"));

  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  barButton("meetControlChat")->click();
  MeetChatPanel* panel = room->chat()->panel();
  ASSERT_TRUE(panel && panel->isVisible());
  const auto rowOf = [&](const QString& id) {
    for (int i = 0; i < panel->model()->rowCount(); ++i) {
      const MeetChatRow& r = panel->model()->rowAt(i);
      if (r.kind == MeetChatRow::Kind::message && r.message().id == id) return i;
    }
    return -1;
  };
  ASSERT_TRUE(waitUntil([&] { return rowOf(old.id) >= 0 && rowOf(today.id) >= 0; }, std::chrono::seconds(15)));
  const auto days = [&] {
    QStringList out;
    for (int i = 0; i < panel->model()->rowCount(); ++i)
      if (panel->model()->rowAt(i).kind == MeetChatRow::Kind::day)
        out << panel->model()->data(panel->model()->index(i), Qt::DisplayRole).toString() + QLatin1Char('/') +
                   panel->dayLabel(panel->model()->rowAt(i).day);
    return out;
  };
  // The separators: the old day in German's own date form, today as "Heute".
  EXPECT_EQ(days(), (QStringList{germanDate(oldDay) + QLatin1Char('/') + germanDate(oldDay), QStringLiteral("Heute/Heute")}));
  EXPECT_EQ(panel->composer()->placeholderText(), QStringLiteral("Nachricht an alle"));
  // The host may reply to, copy and delete the guest's message (not edit it).
  EXPECT_EQ(menuEntries(panel, rowOf(today.id)), (QStringList{"Antworten", "Kopieren", "Löschen"}));
  // The message's time as German writes a time of day: 24 hours, no AM or PM.
  const QString spoken = panel->model()->data(panel->model()->index(rowOf(today.id)), Qt::DisplayRole).toString();
  EXPECT_TRUE(spoken.contains(QRegularExpression(QStringLiteral(", \\d{2}:\\d{2}: Hallo$")))) << spoken.toStdString();
  const QStringList texts = shownTexts(panel);
  snapshot(QStringLiteral("de-meet-chat"));
  for (const char* german : {"Chat im Meeting", "Alle in diesem Meeting können diese Nachrichten sehen."})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(german))) << german << " in " << texts.join(QLatin1Char('|')).toStdString();
  for (const char* english : {"In-call chat", "Everyone in this meeting", "Close chat", "Insert emoji", "Send message", "Today"})
    for (const QString& text : texts) EXPECT_FALSE(text.contains(QLatin1String(english))) << text.toStdString();

  // A file over the chat's limit is refused with the limit in German's number form.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString big = dir.path() + QStringLiteral("/gross.pdf");
  {
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(30 * 1000 * 1000));
  }
  room->chat()->setFilePicker([big](const QString&) -> std::optional<QString> { return big; });
  auto* attach = panel->findChild<QToolButton*>(QStringLiteral("meetChatAttach"));
  ASSERT_NE(attach, nullptr);
  const auto refusal = [&] {
    const QString before = room->lastToast();
    attach->click();
    waitUntil([&] { return !panel->uploading() && room->lastToast() != before; }, std::chrono::seconds(3));
    return room->lastToast();
  };
  const auto de = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  EXPECT_EQ(refusal(), de->meetFileLargerThan(QStringLiteral("25,0 MB")));

  // Back to English with the panel open: its words and the dates follow.
  speak(QStringLiteral("en"));
  ASSERT_TRUE(waitUntil([&] { return panel->composer()->placeholderText() == QStringLiteral("Message everyone"); }))
      << panel->composer()->placeholderText().toStdString();
  EXPECT_EQ(menuEntries(panel, rowOf(today.id)), (QStringList{"Reply", "Copy", "Delete"}));
  const QStringList english = days();
  ASSERT_EQ(english.size(), 2);
  EXPECT_EQ(english.at(1), QStringLiteral("Today/Today"));
  EXPECT_TRUE(english.at(0).contains(QLocale(QLocale::English).monthName(oldDay.month()))) << english.at(0).toStdString();
  EXPECT_TRUE(shownTexts(panel).contains(QStringLiteral("In-call chat")));
  EXPECT_EQ(refusal(), QStringLiteral("The selected file is larger than 25.0 MB."));
  // French writes the unit its own way.
  speak(QStringLiteral("fr"));
  EXPECT_EQ(refusal(), lookupAppLocalizations(AppLocale::language(QStringLiteral("fr")))->meetFileLargerThan(QStringLiteral("25,0 Mo")));
}

TEST_F(MeetRoomLanguageRoot, AFinishedMeetingsPageReadsGerman) {
  auto& prefs = platform::Preferences::instance();
  prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
  prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
  prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));
  ASSERT_NO_FATAL_FAILURE(launchInGerman());
  MeetScreen* tab = meetTab();
  ASSERT_TRUE(tab && tab->homeView() && tab->homeView()->isVisible());
  MeetHomeView* home = tab->homeView();
  auto* load = home->findChild<QPushButton*>(QStringLiteral("meetHistoryLoad"));
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(waitUntil([&] { return load->isVisible() && load->isEnabled(); }));
  load->click();
  const QString weekly = QStringLiteral("wks-sync-apr");
  ASSERT_TRUE(waitUntil([&] {
    for (int i = 0; i < home->historyList()->count(); ++i)
      if (home->historyList()->item(i)->data(Qt::UserRole).toString() == weekly) return true;
    return false;
  }));
  Q_EMIT home->historyEntryChosen(weekly);
  MeetHistoryScreen* page = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (page = tab->historyPage()) != nullptr && page->isVisible(); }));
  using S = MeetHistoryScreen::Section;
  ASSERT_TRUE(waitUntil([&] { return page->loaded(S::chat) && page->loaded(S::recordings) && page->loaded(S::reviews); }));
  EXPECT_EQ(page->tabTitles(),
            (QStringList{"Chat", "Whiteboard", "Aufzeichnungen", "Transkript", "Zusammenfassung", "Bewertungen"}));
  EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("meetHistoryBack"))->toolTip(), QStringLiteral("Zurück"));
  // The recording's button, and the reviews: a guest without a name and without a comment.
  QPushButton* download = page->downloadButton(QStringLiteral("rec-weekly-1"));
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(download->text(), QStringLiteral("Herunterladen"));
  EXPECT_EQ(download->toolTip(), QStringLiteral("Aufzeichnung herunterladen"));
  auto* reviews = page->findChild<QListWidget*>(QStringLiteral("meetHistoryReviews"));
  ASSERT_NE(reviews, nullptr);
  QStringList entries;
  for (int i = 0; i < reviews->count(); ++i) entries << reviews->item(i)->text();
  EXPECT_TRUE(entries.contains(QStringLiteral("Teilnehmer · 3/5\nKein Kommentar"))) << entries.join(QLatin1Char('|')).toStdString();
  // The meeting kept no chat: the chat tab (the first, shown) says so in German.
  page->tabs()->setCurrentWidget(page->sectionPage(S::chat));
  EXPECT_TRUE(waitUntil([&] { return shownTexts(page).contains(QStringLiteral("Keine aufbewahrten Nachrichten.")); }))
      << shownTexts(page).join(QLatin1Char('|')).toStdString();
  snapshot(QStringLiteral("de-meet-history"));

  // The page stays open across a change back to English.
  speak(QStringLiteral("en"));
  ASSERT_TRUE(waitUntil([&] { return page->tabTitles().contains(QStringLiteral("Recordings")); }))
      << page->tabTitles().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(page->downloadButton(QStringLiteral("rec-weekly-1"))->text(), QStringLiteral("Download"));
}

TEST_F(MeetRoomLanguageRoot, ThePickerBackgroundsAFilePresentationAndBeingRemovedReadGerman) {
  // A display of its own with a window on it, for the screen-share picker.
  xDisplay = std::make_unique<testenv::XDisplay>();
  const testenv::XDisplay& display = *xDisplay;
  ASSERT_FALSE(display.name().isEmpty());
  ASSERT_TRUE(waitUntil([&] {
    const auto sources = listX11ScreenSources(display.name());
    return std::any_of(sources.begin(), sources.end(), [](const MeetScreenSource& s) { return s.window; });
  }, std::chrono::seconds(20)));
  ASSERT_NO_FATAL_FAILURE(launchWithEffects());
  meet->setScreenShareDelegate(std::make_shared<MeetScreenSharePickerDelegate>(display.name()));
  testenv::showShell(*app);
  ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
  speak(QStringLiteral("de"));
  const auto de = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);

  // The screen-share picker: its title, headings, buttons and the screen's name.
  barButton("meetControlShare")->click();
  MeetScreenSharePicker* picker = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* p : room->findChildren<MeetScreenSharePicker*>(QStringLiteral("meetScreenSharePicker")))
      if (p->isVisible()) picker = p;
    return picker != nullptr;
  }, std::chrono::seconds(15)));
  EXPECT_EQ(picker->windowTitle(), QStringLiteral("Bildschirm freigeben"));
  const QStringList pickerTexts = shownTexts(picker);
  for (const char* german : {"Wählen Sie, was Sie freigeben möchten", "Alle im Meeting sehen es."})
    EXPECT_TRUE(pickerTexts.contains(QString::fromUtf8(german))) << german << " in " << pickerTexts.join(QLatin1Char('|')).toStdString();
  for (const char* english : {"Choose what to share", "Everyone in the meeting will see it.", "Cancel", "Share"})
    EXPECT_FALSE(pickerTexts.contains(QLatin1String(english))) << english;
  auto* sources = picker->findChild<QListWidget*>(QStringLiteral("meetScreenShareSources"));
  ASSERT_NE(sources, nullptr);
  QStringList titles, tips;
  for (int i = 0; i < sources->count(); ++i) {
    titles << sources->item(i)->text();
    tips << sources->item(i)->toolTip();
  }
  EXPECT_TRUE(titles.contains(QStringLiteral("Bildschirm 1"))) << titles.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(tips.contains(QStringLiteral("Fenster: xclock"))) << tips.join(QLatin1Char('|')).toStdString();
  snapshot(QStringLiteral("de-meet-share-picker"));
  QPointer<MeetScreenSharePicker> closing(picker);
  picker->findChild<QPushButton*>(QStringLiteral("meetScreenShareCancel"))->click();
  ASSERT_TRUE(waitUntil([&] { return closing.isNull() || !closing->isVisible(); }));

  // The background pictures by name, from the camera tray.
  auto* session = qobject_cast<LiveKitMeetRoomSession*>(room->state()->session());
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(waitUntil([&] { return session->backgroundEffects() &&
                                     session->backgroundEffects()->capability().state == MeetBackgroundCapabilityState::available; },
                        std::chrono::seconds(20)));
  barButton("meetControlCameraCaret")->click();
  QToolButton* backgrounds = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    backgrounds = room->controls()->findChild<QToolButton*>(QStringLiteral("meetTrayBackgrounds"));
    return backgrounds && backgrounds->isVisible() && backgrounds->isEnabled();
  }));
  backgrounds->click();
  MeetBackgroundEffectsDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* d : room->findChildren<MeetBackgroundEffectsDialog*>(QStringLiteral("meetBackgroundDialog")))
      if (d->isVisible()) dialog = d;
    return dialog != nullptr;
  }));
  const auto tileName = [&](const char* id) {
    for (QFrame* f : dialog->findChildren<QFrame*>(QLatin1String("meetBackground_") + QLatin1String(id)))
      if (f->isVisibleTo(dialog)) return f->accessibleName();
    return QString();
  };
  ASSERT_TRUE(waitUntil([&] { return !tileName("conference-city").isEmpty(); }));
  const QList<std::pair<const char*, const char*>> pictures{{"blur", "Weichzeichnen"},
                                                            {"modern-office", "Modernes Büro"},
                                                            {"executive-study", "Chefzimmer"},
                                                            {"minimal-home-office", "Homeoffice"},
                                                            {"conference-city", "Konferenzraum"}};
  for (const auto& [id, german] : pictures)
    EXPECT_EQ(tileName(id), de->meetDialogBackgroundEffectCount(QString::fromUtf8(german))) << id;
  snapshot(QStringLiteral("de-meet-backgrounds"));
  dialog->close();

  // A file presented from the header: its question, what the header shows while it is prepared,
  // and the workspace's buttons and name.
  QTemporaryDir dir;
  const QString deck = dir.filePath(QStringLiteral("deck.pdf"));
  {
    QFile file(deck);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
  }
  testenv::Sim::call("POST", QStringLiteral("/__sim/meet/conversion"), {{"mode", "reads"}, {"reads", 2}, {"pageCount", 3}});
  MeetRoomPresentation* presentation = room->presentation();
  ASSERT_NE(presentation, nullptr);
  presentation->setFilePicker([deck](const QString&) { return std::optional<QString>(deck); });
  ASSERT_TRUE(waitUntil([&] { return presentation->headerButton()->isVisible(); }));
  presentation->headerButton()->click();
  QDialog* question = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (question = shownDialog(QStringLiteral("meetPresentConfirmDialog"))) != nullptr; },
                        std::chrono::seconds(15)));
  EXPECT_EQ(question->windowTitle(), QStringLiteral("Diese Datei präsentieren?"));
  EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("meetPresentConfirmText"))->text(),
            QStringLiteral("deck.pdf\n\nAlle in diesem Meeting sehen die gewählte Seite."));
  EXPECT_EQ(question->findChild<QPushButton*>(QStringLiteral("meetPresentConfirmCancel"))->text(), de->commonCancel());
  QPushButton* yes = question->findChild<QPushButton*>(QStringLiteral("meetPresentConfirmYes"));
  EXPECT_EQ(yes->text(), QStringLiteral("Präsentieren"));
  yes->click();
  EXPECT_TRUE(waitUntil([&] { return presentation->prepLabel() == QStringLiteral("deck.pdf wird vorbereitet"); }))
      << presentation->prepLabel().value_or(QStringLiteral("(none)")).toStdString();
  MeetFilePresentationWorkspace* workspace = presentation->workspace();
  ASSERT_TRUE(waitUntil([&] { return workspace->isVisible() && !workspace->pageView()->shownImage().isNull(); },
                        std::chrono::seconds(20)));
  EXPECT_EQ(workspace->fullscreenAction()->text(), QStringLiteral("Vollbild"));
  EXPECT_EQ(workspace->stopAction()->toolTip(), QStringLiteral("Präsentation beenden"));
  EXPECT_EQ(workspace->nextButton()->toolTip(), de->meetStageNextPage());
  EXPECT_EQ(workspace->previousButton()->toolTip(), de->meetStagePreviousPage());
  EXPECT_TRUE(workspace->accessibleName().startsWith(QStringLiteral("Dateipräsentation von "))) << workspace->accessibleName().toStdString();
  EXPECT_TRUE(workspace->pagerText().startsWith(QStringLiteral("Seite 1 von "))) << workspace->pagerText().toStdString();
  workspace->fullscreenAction()->click();
  EXPECT_TRUE(waitUntil([&] { return workspace->fullscreenAction()->text() == QStringLiteral("Vollbild beenden"); }))
      << workspace->fullscreenAction()->text().toStdString();
  snapshot(QStringLiteral("de-meet-presentation"));
  workspace->fullscreenAction()->click();

  // Removed by the media server: the room says why in German, with a German way back.
  const QString me = room->state()->selfParticipantId();
  testenv::liveKitControl("POST", QStringLiteral("remove"), {{"room", meetingId}, {"identity", me}});
  ASSERT_TRUE(waitUntil([&] { return room->state()->view() == MeetRoomState::View::error; }, std::chrono::seconds(15)));
  EXPECT_EQ(room->errorText(), QStringLiteral("Sie wurden aus dem Meeting entfernt."));
  auto* back = room->findChild<QPushButton*>(QStringLiteral("meetRoomBack"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->text(), de->tutorialBack());
  snapshot(QStringLiteral("de-meet-removed"));
}

}  // namespace
