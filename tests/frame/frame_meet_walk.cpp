// The meetings part of the screenshot walk (frame_screenshots.cpp), in the walk's language and
// both themes: the Meetings tab's home, its lobby with the camera on, a webinar's lobby, a
// finished meeting's page, and Bob's meeting as the user (Alice Archer) joins it: the waiting
// room, the room with its chat and participants panels and the more sheet, and the review once
// Bob ends the meeting. Bob and a guest (Bo Brennan) are @livekit/rtc-node peers.
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_meet/src/home/meet_history_screen.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_waiting_view.h"
#include "tesmo_meet/src/home/meet_webinar_views.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/home/meet_home_lobby_view.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/room/panels/meet_review_view.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/state/meet_room_roster.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tests/support/meet_waiting_guests.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/test_env.h"
#include "tests/support/scroll_into_view.h"

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::waitUntil;

namespace {

// Hands out one fixed token, whatever the bool asks for. It is the same string that the walk
// registers with the simulator for the user "bob", so the two must change together, and the
// registration has to come before the first request made with these credentials.
class BobToken : public MeetCredentialProvider {
 public:
  QCoro::Task<std::optional<QString>> accessToken(bool) override { co_return QStringLiteral("tk-bob"); }
};

// Without a provider the client carries no account, which is how the guest uses it; Bob's client
// gets BobToken. std::get throws if the configuration came back as anything but a TesmoMeetConfig,
// so a malformed host ends the walk here and not at a later request.
std::shared_ptr<TesmoMeetClient> meetClient(std::shared_ptr<MeetCredentialProvider> credentials = {}) {
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  return std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config), std::move(credentials));
}

// A guest let into the meeting by its host and in the media room, with its microphone on.
std::unique_ptr<testenv::RtcNodePeer> guestPeer(TesmoMeetClient& host, const QString& meetingId, const QString& name) {
  // The guest needs a client of its own: the join request and the guest token go through this one,
  // while the admission goes through the host's.
  auto client = meetClient();
  const auto join = testenv::run(client->requestJoin(meetingId, name, name.section(QLatin1Char(' '), 0, 0).toLower() +
                                                                          QStringLiteral("@guest.example")));
  if (!join.ok()) return nullptr;
  // The admission sits between the request and the token: the waiting entry is looked up by the
  // guest's name once the request exists, and the media token is asked for only after the host has
  // let the guest in.
  testenv::run(host.admit(meetingId, testenv::waitingGuestId(name), true));
  const auto token = testenv::run(client->guestToken(meetingId, join->guestToken));
  if (!token.ok()) return nullptr;
  auto peer = std::make_unique<testenv::RtcNodePeer>(token->serverUrl, token->token);
  // The peer is connected before it is told to publish. A failed join or token returned null
  // earlier, and the walk then goes on without this guest.
  peer->waitFor(QStringLiteral("connected"));
  peer->send({{"cmd", "publish"}, {"audio", true}, {"video", false}});
  return peer;
}

// The visible dialog of that name in the room, or null.
QDialog* shownDialog(QWidget* room, const QString& name) {
  QDialog* found = nullptr;
  // The dialogs are searched anew on each poll, since the wanted one may be created or shown only
  // after the call. When the wait runs out, found is still null and the caller skips its picture.
  waitUntil([&] {
    for (QDialog* d : room->findChildren<QDialog*>(name))
      if (d->isVisible()) found = d;
    return found != nullptr;
  });
  return found;
}

}  // namespace

// Needs a signed-in root with the top navigation layout. Each call of the callback gets the name
// of one picture. A step that later ones depend on prints a "NOT ..." line or returns early; the
// optional ones are skipped and the walk goes on.
void walkMeetings(MainApp& root, const QString& language, const std::function<void(const QString&)>& both) {
  MeetService* meet = root.services().meet;
  MainLayoutV2* layout = testenv::topNavLayout();
  if (!meet || !layout) {
    std::printf("NOT the meetings\n");
    return;
  }
  // Chooses only the texts that the walk itself enters, such as the meeting's title and the chat
  // messages. Any language other than "de" gets the English ones.
  const bool german = language == QLatin1String("de");
  // Devices and media sources are set before the tab is opened, so the lobby and the room work
  // without a real camera or microphone: GStreamer test sources supply a quiet 440 Hz tone and a
  // moving ball.
  meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
  meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
    m.iceAddresses = {testenv::simHost()};
    m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.2");
    m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
  });
  // A meeting server with the room's features and reviews.
  QJsonArray features;
  for (const char* f : {"audio", "video", "screenShare", "waitingRoom", "moderation", "hostRejoin", "cohostManagement",
                        "cohostWaitingRoom", "reactions", "chat", "chatAttachments", "whiteboard", "participantMediaControls",
                        "filePresentations", "meetingRecording", "meetingTranscription", "meetingSummary",
                        "hostPrivacyControls", "meetingReviews"})
    features.append(QString::fromLatin1(f));
  // The capabilities are posted before the tab is first opened, so that its home already meets a
  // server with these features.
  Sim::call("POST", QStringLiteral("/__sim/meet/capabilities"),
            {{"available", true}, {"apiVersion", "v1"}, {"features", features}, {"gatewayHealthy", true}});
  auto& prefs = platform::Preferences::instance();
  // The walk later looks in the waiting room for "Alice Archer", which is these two names joined
  // by a space. Changing one without the other leaves the user waiting to be let in.
  prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
  prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
  prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));

  layout->onNavTap(NavPage::meet);
  MeetScreen* tab = nullptr;
  // The layer is read again on every poll, as it may not exist yet. qobject_cast turns a null or a
  // different widget into null, and the order of the conditions keeps the later calls off a null
  // pointer.
  if (!waitUntil([&] {
        tab = qobject_cast<MeetScreen*>(layout->meetLayer());
        return tab && tab->view() == MeetScreen::View::home && tab->homeView() && tab->homeView()->isVisible();
      }, std::chrono::seconds(15))) {
    std::printf("NOT the meetings home\n");
    return;
  }
  MeetHomeView* home = tab->homeView();
  QTest::qWait(1500);
  both(QStringLiteral("60-meet-home"));

  // The lobby's preview with the camera on.
  if (MeetHomeLobbyView* lobby = tab->lobbyView()) {
    // The media object has to exist before the camera is switched on, and the picture waits for
    // the preview's first frame; otherwise it could show an empty preview.
    waitUntil([&] { return lobby->lobby()->media() != nullptr; });
    testenv::run(lobby->lobby()->setCamera(true));
    waitUntil([&] { return lobby->preview()->picture() != nullptr; }, std::chrono::seconds(15));
    QTest::qWait(800);
    both(QStringLiteral("61-meet-lobby-camera"));
    // The camera is switched off again so that the pictures after this one don't start with it
    // running.
    testenv::run(lobby->lobby()->setCamera(false));
  }

  // The simulator's scheduled webinar: its lobby with the presenter and the start.
  tab->home()->setMode(MeetHomeMode::join);
  home->linkField()->setText(QStringLiteral("https://%1:8443/meet/m/q3-review-webinar").arg(testenv::simHost()));
  MeetWebinarDetails* details = nullptr;
  // The details widget is looked up inside the condition because it may appear only some time
  // after the link is entered. If it never does, only this picture is left out.
  if (waitUntil([&] { return (details = home->findChild<MeetWebinarDetails*>()) && details->isVisible(); }, std::chrono::seconds(15))) {
    QTest::qWait(800);
    both(QStringLiteral("62-meet-webinar-lobby"));
  }
  home->linkField()->clear();

  // A finished meeting's page (its chat tab, then its reviews).
  if (auto* load = home->findChild<QPushButton*>(QStringLiteral("meetHistoryLoad"));
      load && waitUntil([&] { return load->isVisible() && load->isEnabled(); })) {
    load->click();
    const QString weekly = QStringLiteral("wks-sync-apr");
    // The rows are matched by the meeting id in their user data, not by their text, so the match
    // holds in both languages.
    if (waitUntil([&] {
          for (int i = 0; i < home->historyList()->count(); ++i)
            if (home->historyList()->item(i)->data(Qt::UserRole).toString() == weekly) return true;
          return false;
        })) {
      // The signal is emitted directly in place of a click on the row, so the row need not be
      // scrolled into sight.
      Q_EMIT home->historyEntryChosen(weekly);
      MeetHistoryScreen* page = nullptr;
      using S = MeetHistoryScreen::Section;
      // First the page must be there, then all three sections must have loaded, so that no picture
      // catches a tab still filling.
      if (waitUntil([&] { return (page = tab->historyPage()) != nullptr && page->isVisible(); }) &&
          waitUntil([&] { return page->loaded(S::chat) && page->loaded(S::recordings) && page->loaded(S::reviews); })) {
        both(QStringLiteral("63-meet-finished-meeting"));
        page->tabs()->setCurrentWidget(page->sectionPage(S::recordings));
        both(QStringLiteral("63-meet-finished-meeting-recordings"));
        page->tabs()->setCurrentWidget(page->sectionPage(S::reviews));
        both(QStringLiteral("63-meet-finished-meeting-reviews"));
        // The home must be visible again before the walk goes on, because the next steps type into
        // its link field and click its button.
        if (auto* back = page->findChild<QPushButton*>(QStringLiteral("meetHistoryBack"))) back->click();
        waitUntil([&] { return tab->historyPage() == nullptr && home->isVisible(); });
      }
    }
  }

  // Bob's meeting, with Bo in it; the user asks to join from the home and waits.
  Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "bob"}, {"token", "tk-bob"}});
  auto bob = meetClient(std::make_shared<BobToken>());
  const auto created = testenv::run(bob->createRoom(german ? QStringLiteral("Design-Abstimmung") : QStringLiteral("Design sync"),
                                                    QStringLiteral("instant"), {}, {}));
  if (!created.ok()) {
    std::printf("NOT Bob's meeting\n");
    return;
  }
  const QString meetingId = created->meetingId;
  const auto bobToken = testenv::run(bob->hostToken(meetingId));
  if (!bobToken.ok()) return;
  // Bob's peer is a local object and so stays for the rest of the walk, through every picture of
  // the room.
  testenv::RtcNodePeer bobPeer(bobToken->serverUrl, bobToken->token);
  bobPeer.waitFor(QStringLiteral("connected"));
  bobPeer.send({{"cmd", "publish"}, {"audio", true}, {"video", true}});
  auto bo = guestPeer(*bob, meetingId, QStringLiteral("Bo Brennan"));
  tab->home()->setMode(MeetHomeMode::join);
  home->linkField()->setText(QStringLiteral("https://%1:8443/meet/m/%2").arg(testenv::simHost(), meetingId));
  waitUntil([&] { return home->primaryButton()->isVisible() && home->primaryButton()->isEnabled(); });
  testenv::scrollIntoView(home->primaryButton());
  QTest::mouseClick(home->primaryButton(), Qt::LeftButton);
  MeetWaitingView* waiting = nullptr;
  // This picture has to be taken before Bob admits the user, since the admission ends the waiting.
  if (waitUntil([&] { return (waiting = tab->findChild<MeetWaitingView*>()) && waiting->isVisible(); }, std::chrono::seconds(15))) {
    QTest::qWait(1500);
    both(QStringLiteral("64-meet-waiting-room"));
  }
  QString waitingId;
  // The assignment inside the condition keeps the id for the admission; polling goes on while the
  // lookup returns an empty string.
  waitUntil([&] { return !(waitingId = testenv::waitingGuestId(QStringLiteral("Alice Archer"))).isEmpty(); }, std::chrono::seconds(15));
  testenv::run(bob->admit(meetingId, waitingId, true));
  MeetRoomScreen* room = nullptr;
  if (!waitUntil([&] { return (room = tab->room()) && room->state()->view() == MeetRoomState::View::room; },
                 std::chrono::seconds(30))) {
    std::printf("NOT the room\n");
    return;
  }
  // Three names are Bob, Bo and the user. If Bo could not join, the wait runs out after 20 seconds
  // and the picture is taken with those present.
  waitUntil([&] { return room->participantNames().size() == 3; }, std::chrono::seconds(20));
  QTest::qWait(1500);
  both(QStringLiteral("65-meet-room"));

  // The chat: Bob wrote, the user answers.
  const MeetApiService bobApi = MeetApiService::forClient(bob);
  // Bob's message goes through the meeting API with his own client, not through his media peer,
  // and is sent before the panel is opened. The new UUID gives each message its own id.
  testenv::run(bobApi.sendChatMessage(MeetBearerHostAuth{QStringLiteral("Bob Baker")}, meetingId, {},
                                      german ? QStringLiteral("Willkommen! Die Agenda steht im Whiteboard.")
                                             : QStringLiteral("Welcome! The agenda is on the whiteboard."),
                                      QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt));
  if (auto* chat = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"))) {
    chat->click();
    MeetChatPanel* panel = nullptr;
    if (waitUntil([&] { return (panel = room->chat()->panel()) && panel->isVisible(); }, std::chrono::seconds(15))) {
      waitUntil([&] { return panel->model()->rowCount() >= 2; }, std::chrono::seconds(15));
      panel->composer()->setFocus();
      QTest::keyClicks(panel->composer(), german ? QStringLiteral("Danke, bin dabei.") : QStringLiteral("Thanks, I'm in."));
      QTest::keyClick(panel->composer(), Qt::Key_Return);
      QTest::qWait(1500);
      both(QStringLiteral("66-meet-room-chat"));
    } else {
      std::printf("NOT the chat panel\n");
    }
  }

  // The participants panel.
  room->openSidePanel(false);
  waitUntil([&] { return room->roster()->isOpen(); });
  QTest::qWait(1000);
  both(QStringLiteral("67-meet-room-participants"));
  // The same call that opened the panel closes it again, so it works as a toggle. The wait makes
  // sure that the panel is gone before the more sheet is pictured.
  room->openSidePanel(false);
  waitUntil([&] { return !room->roster()->isOpen(); });

  // The more sheet.
  room->openMoreSheet();
  if (QDialog* more = shownDialog(room, QStringLiteral("meetMoreSheet"))) {
    QTest::qWait(600);
    both(QStringLiteral("68-meet-more-sheet"));
    // The sheet is dismissed before the meeting ends, so that it doesn't lie over the review.
    more->reject();
    QTest::qWait(400);
  }

  // Bob ends the meeting: the review, then rated with a comment.
  testenv::run(bob->endMeeting(meetingId));
  // The user does nothing here: the room's own state changes to the review after Bob's client ends
  // the meeting.
  if (waitUntil([&] { return room->state()->view() == MeetRoomState::View::review; }, std::chrono::seconds(15))) {
    QTest::qWait(800);
    both(QStringLiteral("69-meet-review"));
    MeetReviewView* review = room->reviewView();
    // Rating and comment are both set before the submit, and the thanks are pictured only once the
    // review reports itself submitted.
    review->setRating(4);
    review->comment()->setPlainText(german ? QStringLiteral("Klare Agenda und gutes Tempo.")
                                           : QStringLiteral("Clear agenda and a good pace."));
    both(QStringLiteral("69-meet-review-rated"));
    testenv::run(review->submit());
    if (waitUntil([&] { return review->submitted(); })) both(QStringLiteral("69-meet-review-thanks"));
    // Asks for the close by emitting the signal directly, then waits for the tab to let go of the
    // room. The room and review pointers must not be used after this.
    Q_EMIT review->closeRequested();
    waitUntil([&] { return tab->room() == nullptr; });
  }
  bo.reset();
}
