// Moderation in the running program's meeting room, against the simulator's control plane and
// its LiveKit stand-in with real LiveKit clients (@livekit/rtc-node) as the other people, seen
// from both sides. As host: guests ask to use their microphone or camera, the host allows one
// and declines the other from the participants panel and each guest learns its own answer;
// the host lowers a guest's raised hand; the host makes a guest co-host and back, the guest's
// row following each change. As a plain participant in someone else's meeting: the panel has
// no host-only rows (no menus, no waiting guests, no lowering other hands, no host control)
// until the host makes the user co-host, and loses them again when the host takes it back; the
// host lowers the user's hand; the user asks to unmute under a microphone lock and hears the
// host's answer. When the host ends the meeting the user reviews it: a star is needed, a save
// the service refuses keeps the form for another try, and a saved review thanks and closes.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_waiting_view.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/sheets/meet_reaction_views.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/panels/meet_review_view.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tests/support/meet_fixed_provider.h"
#include "tests/support/meet_lobby_settle.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/meet_roster_probe.h"
#include "tests/support/scroll_into_view.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::meetValueOf;
using testenv::run;
using testenv::Sim;
using testenv::waitUntil;

const QString kPolicyTopic = QStringLiteral("tesmo.meet.policy.v1");
const QString kInteractionTopic = QStringLiteral("tesmo.meet.interaction.v1");

using testenv::FixedProvider;

class MeetModerationSimTest : public testenv::MeetRoomRoot {
 protected:
  // The first data packet of that topic and kind that reached the peer (its payload).
  // match: further conditions on the payload.
  static std::optional<QJsonObject> packetAt(testenv::RtcNodePeer* peer, const QString& topic, const QString& kind,
                                             std::function<bool(const QJsonObject&)> match = {}) {
    const auto event = peer->waitFor(QStringLiteral("data"), [&](const QJsonObject& e) {
      if (e.value(QStringLiteral("topic")).toString() != topic) return false;
      const QJsonObject payload = QJsonDocument::fromJson(e.value(QStringLiteral("payload")).toString().toUtf8()).object();
      return payload.value(QStringLiteral("kind")).toString() == kind && (!match || match(payload));
    });
    if (!event) return std::nullopt;
    return QJsonDocument::fromJson(event->value(QStringLiteral("payload")).toString().toUtf8()).object();
  }

  MeetHostAuth guestAuth(const QString& name) const {
    return MeetHostAuth(GuestMeetModeratorAuth{guests.value(name).guestToken, name});
  }

  // ----- the user as a guest in Bob's meeting -----

  // Bob's meeting, which he joins with a real LiveKit client; the user (Alice Archer) is not its
  // host. Runs after launch(): the user's own meeting stays unused.
  void startBobsMeeting() {
    Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "bob"}, {"token", "tk-bob"}});
    const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
    bob = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config), std::make_shared<FixedProvider>(QStringLiteral("tk-bob")));
    meetingId = meetValueOf(run(bob->createRoom(QStringLiteral("Bob's sync"), QStringLiteral("instant"), {}, {}))).meetingId;
    const MeetToken token = meetValueOf(run(bob->hostToken(meetingId)));
    bobId = token.participantId;
    peers.push_back(std::make_unique<testenv::RtcNodePeer>(token.serverUrl, token.token));
    bobPeer = peers.back().get();
    ASSERT_TRUE(bobPeer->waitFor(QStringLiteral("connected")).has_value());
    // Guests that joinPeer lets in are let in by Bob now.
    api = MeetApiService::forClient(bob);
  }

  MeetScreen* meetScreen() const {
    MainLayoutV2* layout = testenv::topNavLayout();
    return layout ? qobject_cast<MeetScreen*>(layout->meetLayer()) : nullptr;
  }

  // The user asks to join Bob's meeting from the Meetings tab and Bob lets them in; their room.
  MeetRoomScreen* joinAsGuest() {
    testenv::showShell(*app);
    EXPECT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
    auto& prefs = platform::Preferences::instance();
    prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
    prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
    prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));
    testenv::topNavLayout()->onNavTap(NavPage::meet);
    MeetScreen* screen = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (screen = meetScreen()) && screen->view() == MeetScreen::View::home; },
                          std::chrono::seconds(15)));
    if (!screen) return nullptr;
    MeetHomeView* home = screen->homeView();
    screen->home()->setMode(MeetHomeMode::join);
    home->linkField()->setText(QStringLiteral("https://%1:8443/meet/m/%2").arg(testenv::simHost(), meetingId));
    EXPECT_TRUE(waitUntil([&] { return home->primaryButton()->isVisible() && home->primaryButton()->isEnabled(); }));
    EXPECT_TRUE(testenv::scrollIntoView(home->primaryButton()));
    QTest::mouseClick(home->primaryButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
      auto* view = screen->findChild<MeetWaitingView*>();
      return (view && view->isVisible()) || screen->room();
    }, std::chrono::seconds(15))) << screen->lastToast().toStdString();
    QString aliceWaiting;
    EXPECT_TRUE(waitUntil([&] {
      aliceWaiting = testenv::waitingGuestId(QStringLiteral("Alice Archer"));
      return !aliceWaiting.isEmpty();
    }, std::chrono::seconds(15)));
    meetValueOf(run(bob->admit(meetingId, aliceWaiting, true)));
    MeetRoomScreen* room = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (room = screen->room()) && room->state()->view() == MeetRoomState::View::room; },
                          std::chrono::seconds(25)));
    if (!room) return nullptr;
    roomClients.push_back(room->state()->params().client);
    aliceId = room->state()->selfParticipantId();
    return room;
  }

  std::shared_ptr<TesmoMeetClient> bob;
  QString bobId;
  QString aliceId;
  testenv::RtcNodePeer* bobPeer = nullptr;

 private:
};

TEST_F(MeetModerationSimTest, TheHostAllowsOneRequestToSpeakAndDeclinesAnotherAndEachGuestLearnsItsAnswer) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const MeetHostAuth host{MeetBearerHostAuth{}};
  // Microphones and cameras are locked: guests have to ask.
  const int version = meetValueOf(run(api->roomPolicy(host, meetingId))).policy.version;
  meetValueOf(run(api->updateRoomPolicy(host, meetingId, QJsonObject{{"microphoneLocked", true}, {"cameraLocked", true}}, version)));
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), false);
  testenv::RtcNodePeer* cy = joinPeer(QStringLiteral("Cy"), false);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetRosterPanel* panel = testenv::openRosterPanel(room);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitUntil([&] { return room->state()->policy().microphoneLocked; }));

  // Nobody has asked: no such section; Bo's menu offers to let Bo unmute.
  EXPECT_FALSE(panel->headings().join(QLatin1Char(' ')).contains(QStringLiteral("Asking")));
  EXPECT_TRUE(waitUntil([&] { return testenv::rosterMenu(testenv::rosterButton(panel, QStringLiteral("Manage Bo"))).contains(QStringLiteral("Allow them to unmute")); }))
      << testenv::rosterMenu(testenv::rosterButton(panel, QStringLiteral("Manage Bo"))).join(QStringLiteral(", ")).toStdString();

  // Bo asks to speak, Cy to show their camera: the host hears of both at once.
  meetValueOf(run(api->requestMediaAccess(guestAuth(QStringLiteral("Bo")), meetingId, MeetMediaSourceKind::microphone)));
  meetValueOf(run(api->requestMediaAccess(guestAuth(QStringLiteral("Cy")), meetingId, MeetMediaSourceKind::camera)));
  ASSERT_TRUE(waitUntil([&] { return panel->headings().contains(QStringLiteral("Asking to speak (2)")); }))
      << panel->headings().join(QStringLiteral(" | ")).toStdString();
  QStringList subtitles;
  for (QLabel* l : panel->findChildren<QLabel*>(QStringLiteral("meetRosterSubtitle")))
    if (l->isVisible()) subtitles << l->text();
  EXPECT_TRUE(subtitles.contains(QStringLiteral("Wants their microphone"))) << subtitles.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(subtitles.contains(QStringLiteral("Wants their camera")));

  // "Allow Bo": Bo may unmute now, and Bo alone is told so.
  QToolButton* allow = testenv::rosterButton(panel, QStringLiteral("Allow Bo"));
  ASSERT_NE(allow, nullptr);
  allow->click();
  EXPECT_TRUE(waitUntil([&] { return room->lastToast() == QStringLiteral("Allowed Bo to use their microphone."); }))
      << room->lastToast().toStdString();
  EXPECT_TRUE(panel->headings().contains(QStringLiteral("Asking to speak (1)")));
  const auto boAnswer = packetAt(bo, kPolicyTopic, QStringLiteral("accessResponse"));
  ASSERT_TRUE(boAnswer.has_value());
  EXPECT_EQ(boAnswer->value(QStringLiteral("decision")).toString(), QStringLiteral("approved"));
  EXPECT_FALSE(boAnswer->value(QStringLiteral("mediaLocks")).toObject().value(QStringLiteral("microphone")).toBool(true));
  EXPECT_FALSE(meetValueOf(run(api->roomPolicy(guestAuth(QStringLiteral("Bo")), meetingId))).mediaLocks.microphone);
  // The reloaded roster turns Bo's menu entry round.
  EXPECT_TRUE(waitUntil([&] { return testenv::rosterMenu(testenv::rosterButton(panel, QStringLiteral("Manage Bo"))).contains(QStringLiteral("Prevent unmuting")); }))
      << testenv::rosterMenu(testenv::rosterButton(panel, QStringLiteral("Manage Bo"))).join(QStringLiteral(", ")).toStdString();

  // "Decline Cy" while a load of the pending requests is on its way: that load answers with
  // what the server held before the answer (Cy's request pending), after the answer.
  const QList<MeetMediaAccessRequest> before = meetValueOf(run(api->mediaAccessRequests(host, meetingId)));
  ASSERT_EQ(before.size(), 1);
  const QString requestsPath = QStringLiteral("/meet/api/v1/rooms/%1/media/access-requests").arg(meetingId);
  const QJsonObject stale{{"requests", QJsonArray{QJsonObject{{"id", before.first().id},
                                                               {"participantId", before.first().participantId},
                                                               {"participantName", QStringLiteral("Cy")},
                                                               {"source", QStringLiteral("camera")},
                                                               {"status", QStringLiteral("pending")}}}}};
  Sim::answer({{"method", "GET"}, {"path", requestsPath}, {"status", 200}, {"count", 1}, {"delayMs", 2500},
               {"body", QString::fromUtf8(QJsonDocument(stale).toJson())}});
  const qsizetype loads = Sim::requestsTo(requestsPath, QStringLiteral("GET")).size();
  // A policy change reaches the room, which loads the policy and the pending requests again.
  const int chatVersion = meetValueOf(run(api->roomPolicy(host, meetingId))).policy.version;
  meetValueOf(run(api->updateRoomPolicy(host, meetingId, QJsonObject{{"chatLocked", true}}, chatVersion)));
  ASSERT_TRUE(waitUntil([&] { return Sim::requestsTo(requestsPath, QStringLiteral("GET")).size() > loads; }));
  QToolButton* decline = testenv::rosterButton(panel, QStringLiteral("Decline Cy"));
  ASSERT_NE(decline, nullptr);
  decline->click();
  EXPECT_TRUE(waitUntil([&] { return room->lastToast() == QStringLiteral("Declined Cy."); })) << room->lastToast().toStdString();
  EXPECT_FALSE(panel->headings().join(QLatin1Char(' ')).contains(QStringLiteral("Asking")));
  // The late answer does not bring the declined request back.
  EXPECT_FALSE(waitUntil([&] { return !room->state()->accessRequests().isEmpty(); }, std::chrono::seconds(4)));
  EXPECT_FALSE(panel->headings().join(QLatin1Char(' ')).contains(QStringLiteral("Asking")));
  const auto cyAnswer = packetAt(cy, kPolicyTopic, QStringLiteral("accessResponse"));
  ASSERT_TRUE(cyAnswer.has_value());
  EXPECT_EQ(cyAnswer->value(QStringLiteral("decision")).toString(), QStringLiteral("denied"));
  EXPECT_TRUE(meetValueOf(run(api->roomPolicy(guestAuth(QStringLiteral("Cy")), meetingId))).mediaLocks.camera);
  // Each answer went to its own guest only.
  auto answersTo = [](testenv::RtcNodePeer* peer) {
    QStringList out;
    for (const QJsonObject& e : peer->events)
      if (e.value(QStringLiteral("event")).toString() == QStringLiteral("data") &&
          e.value(QStringLiteral("payload")).toString().contains(QStringLiteral("accessResponse")))
        out << QJsonDocument::fromJson(e.value(QStringLiteral("payload")).toString().toUtf8()).object().value(QStringLiteral("decision")).toString();
    return out;
  };
  EXPECT_EQ(answersTo(bo), QStringList{QStringLiteral("approved")});
  EXPECT_EQ(answersTo(cy), QStringList{QStringLiteral("denied")});
}

TEST_F(MeetModerationSimTest, TheHostLowersAGuestsHandAndMakesTheGuestCoHostAndBack) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), false);
  testenv::RtcNodePeer* cy = joinPeer(QStringLiteral("Cy"), false);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetRosterPanel* panel = testenv::openRosterPanel(room);
  ASSERT_NE(panel, nullptr);
  const QString boId = peerIds.value(QStringLiteral("Bo"));

  // Bo raises a hand: the host sees it first in the queue, with the button to lower it.
  meetValueOf(run(guests.value(QStringLiteral("Bo")).client->setHand(meetingId, true, std::nullopt,
                                                                     guests.value(QStringLiteral("Bo")).guestToken)));
  ASSERT_TRUE(waitUntil([&] { return panel->headings().contains(QStringLiteral("Raised hands (1)")); }))
      << panel->headings().join(QStringLiteral(" | ")).toStdString();
  QToolButton* lower = testenv::rosterButton(panel, QStringLiteral("Lower Bo's hand"));
  ASSERT_NE(lower, nullptr);
  lower->click();
  // Once the control plane has it down, the room tells everybody, Bo included.
  auto heardLowered = [&](testenv::RtcNodePeer* peer) {
    for (const QJsonObject& e : peer->events) {
      if (e.value(QStringLiteral("event")).toString() != QStringLiteral("data") ||
          e.value(QStringLiteral("topic")).toString() != kInteractionTopic)
        continue;
      const QJsonObject payload = QJsonDocument::fromJson(e.value(QStringLiteral("payload")).toString().toUtf8()).object();
      if (payload.value(QStringLiteral("kind")).toString() == QStringLiteral("hand") &&
          !payload.value(QStringLiteral("raised")).toBool(true) && payload.value(QStringLiteral("participantId")).toString() == boId)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(waitUntil([&] {
    return heardLowered(bo) && heardLowered(cy);
  }));
  EXPECT_TRUE(waitUntil([&] { return !panel->headings().join(QLatin1Char(' ')).contains(QStringLiteral("Raised hands")); }));
  EXPECT_FALSE(room->handChip()->isVisible());

  // Make Bo co-host: everybody in the media room sees the new role; the host's row for Bo says
  // so and offers to take it back.
  QToolButton* manageBo = testenv::rosterButton(panel, QStringLiteral("Manage Bo"));
  ASSERT_NE(manageBo, nullptr);
  EXPECT_EQ(testenv::rosterSubtitle(panel, QStringLiteral("Bo")), QString());
  testenv::chooseRosterEntry(manageBo, QStringLiteral("Make co-host"));
  EXPECT_TRUE(waitUntil([&] { return room->lastToast() == QStringLiteral("Bo is now a co-host."); })) << room->lastToast().toStdString();
  ASSERT_TRUE(waitUntil([&] { return testenv::rosterSubtitle(panel, QStringLiteral("Bo")) == QStringLiteral("Co-host"); }))
      << testenv::rosterSubtitle(panel, QStringLiteral("Bo")).toStdString();
  EXPECT_TRUE(waitUntil([&] { return testenv::rosterMenu(testenv::rosterButton(panel, QStringLiteral("Manage Bo"))).contains(QStringLiteral("Remove co-host")); }));
  EXPECT_FALSE(testenv::rosterMenu(testenv::rosterButton(panel, QStringLiteral("Manage Bo"))).contains(QStringLiteral("Make co-host")));
  // Cy's row stays as it was.
  EXPECT_EQ(testenv::rosterSubtitle(panel, QStringLiteral("Cy")), QString());
  EXPECT_TRUE(testenv::rosterMenu(testenv::rosterButton(panel, QStringLiteral("Manage Cy"))).contains(QStringLiteral("Make co-host")));

  // And back.
  testenv::chooseRosterEntry(testenv::rosterButton(panel, QStringLiteral("Manage Bo")), QStringLiteral("Remove co-host"));
  EXPECT_TRUE(waitUntil([&] { return room->lastToast() == QStringLiteral("Bo is now a standard participant."); }))
      << room->lastToast().toStdString();
  EXPECT_TRUE(waitUntil([&] { return testenv::rosterSubtitle(panel, QStringLiteral("Bo")).isEmpty(); }));
  EXPECT_TRUE(waitUntil([&] { return testenv::rosterMenu(testenv::rosterButton(panel, QStringLiteral("Manage Bo"))).contains(QStringLiteral("Make co-host")); }));
}

TEST_F(MeetModerationSimTest, APlainParticipantsPanelHasNoHostRowsUntilTheHostMakesThemCoHost) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(startBobsMeeting());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), false);
  ASSERT_NE(bo, nullptr);
  MeetRoomScreen* room = joinAsGuest();
  ASSERT_NE(room, nullptr);
  EXPECT_FALSE(room->state()->isHost());
  MeetRosterPanel* panel = testenv::openRosterPanel(room);
  ASSERT_NE(panel, nullptr);
  // Somebody waits to join, and Bo raises a hand.
  askToJoin(QStringLiteral("Dee"));
  meetValueOf(run(guests.value(QStringLiteral("Bo")).client->setHand(meetingId, true, std::nullopt,
                                                                     guests.value(QStringLiteral("Bo")).guestToken)));
  ASSERT_TRUE(waitUntil([&] {
    return panel->headings() == QStringList({QStringLiteral("Raised hands (1)"), QStringLiteral("In the meeting (3)")});
  }, std::chrono::seconds(15))) << panel->headings().join(QStringLiteral(" | ")).toStdString();

  // A plain participant: no menu on anybody, no lowering of Bo's hand, no waiting guests, no
  // host control; the host's row names the host.
  EXPECT_EQ(testenv::rosterSubtitle(panel, QStringLiteral("Bob Baker")), QStringLiteral("Host"))
      << room->participantNames().join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(panel->findChildren<QToolButton*>(QStringLiteral("meetRosterManage")).isEmpty());
  EXPECT_FALSE(testenv::rosterTips(panel).contains(QStringLiteral("Lower Bo's hand"))) << testenv::rosterTips(panel).join(QStringLiteral(", ")).toStdString();
  EXPECT_FALSE(panel->hostControlButton()->isVisible());
  EXPECT_EQ(room->roster()->card()->text(), QString());

  // The host makes the user co-host: Bo's row gets its menu, Bo's hand can be lowered, and the
  // waiting guest shows.
  meetValueOf(run(bob->setParticipantRole(meetingId, aliceId, MeetParticipantRole::cohost)));
  ASSERT_TRUE(waitUntil([&] { return room->state()->isCoHost(); }, std::chrono::seconds(15)));
  EXPECT_TRUE(waitUntil([&] {
    return testenv::rosterMenu(testenv::rosterButton(panel, QStringLiteral("Manage Bo"))) ==
           QStringList({QStringLiteral("Request microphone"), QStringLiteral("Request camera"), QStringLiteral("Remove from meeting")});
  })) << testenv::rosterMenu(testenv::rosterButton(panel, QStringLiteral("Manage Bo"))).join(QStringLiteral(", ")).toStdString();
  EXPECT_FALSE(testenv::rosterTips(panel).contains(QStringLiteral("Manage Bob Baker")));
  EXPECT_NE(testenv::rosterButton(panel, QStringLiteral("Lower Bo's hand")), nullptr);
  EXPECT_TRUE(waitUntil([&] { return panel->headings().contains(QStringLiteral("Waiting to join (1)")); }, std::chrono::seconds(15)))
      << panel->headings().join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(testenv::rosterSubtitle(panel, QStringLiteral("Alice Archer (you)")).startsWith(QStringLiteral("Co-host")));

  // And takes it back: the rows are gone again.
  meetValueOf(run(bob->setParticipantRole(meetingId, aliceId, MeetParticipantRole::participant)));
  ASSERT_TRUE(waitUntil([&] { return !room->state()->isCoHost(); }, std::chrono::seconds(15)));
  EXPECT_TRUE(waitUntil([&] { return panel->findChildren<QToolButton*>(QStringLiteral("meetRosterManage")).isEmpty(); }));
  EXPECT_TRUE(waitUntil([&] { return !testenv::rosterTips(panel).contains(QStringLiteral("Lower Bo's hand")); }));
  EXPECT_TRUE(waitUntil([&] { return !panel->headings().join(QLatin1Char(' ')).contains(QStringLiteral("Waiting")); }));
}

TEST_F(MeetModerationSimTest, AGuestHearsTheHostLowerTheirHandAndAnswerTheirRequestToSpeak) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(startBobsMeeting());
  MeetRoomScreen* room = joinAsGuest();
  ASSERT_NE(room, nullptr);

  // The user raises a hand; the host lowers it; the user's room shows it down.
  testenv::run(room->media()->toggleOwnHand());
  ASSERT_TRUE(waitUntil([&] { return room->media()->ownHandRaised() && room->handChip()->isVisible(); }));
  meetValueOf(run(bob->setHand(meetingId, false, aliceId)));
  EXPECT_TRUE(waitUntil([&] { return !room->media()->ownHandRaised() && !room->handChip()->isVisible(); }));

  // The host locks microphones; the user's microphone button asks instead of unmuting.
  const MeetHostAuth bobAuth{MeetBearerHostAuth{}};
  const MeetApiService bobApi = MeetApiService::forClient(bob);
  const int version = meetValueOf(run(bobApi.roomPolicy(bobAuth, meetingId))).policy.version;
  meetValueOf(run(bobApi.updateRoomPolicy(bobAuth, meetingId, QJsonObject{{"microphoneLocked", true}}, version)));
  ASSERT_TRUE(waitUntil([&] { return room->state()->locks().microphone; }, std::chrono::seconds(15)));
  if (room->state()->microphoneEnabled()) testenv::run(room->media()->toggleSource(MeetMediaSourceKind::microphone));
  testenv::run(room->media()->toggleSource(MeetMediaSourceKind::microphone));
  EXPECT_TRUE(waitUntil([&] { return room->lastToast() == QStringLiteral("Asked the host for your microphone."); }))
      << room->lastToast().toStdString();
  EXPECT_TRUE(room->state()->accessPending(MeetMediaSourceKind::microphone));

  // The host allows it: the user is told, and may unmute.
  const auto pending = meetValueOf(run(bobApi.mediaAccessRequests(bobAuth, meetingId)));
  ASSERT_EQ(pending.size(), 1);
  EXPECT_EQ(pending.first().participantId, aliceId);
  meetValueOf(run(bobApi.respondMediaAccess(bobAuth, meetingId, pending.first().id, true)));
  EXPECT_TRUE(waitUntil([&] {
    for (const MeetPresenceNotice& n : room->state()->notices())
      if (n.message == QStringLiteral("The host allowed your microphone.")) return true;
    return false;
  }));
  EXPECT_FALSE(room->state()->locks().microphone);
  EXPECT_FALSE(room->state()->accessPending(MeetMediaSourceKind::microphone));
  testenv::run(room->media()->toggleSource(MeetMediaSourceKind::microphone));
  EXPECT_TRUE(waitUntil([&] { return room->state()->microphoneEnabled(); }));
}

TEST_F(MeetModerationSimTest, WhenTheHostEndsTheMeetingTheGuestReviewsItOnceSavedOrAgainAfterARefusal) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(startBobsMeeting());
  MeetRoomScreen* room = joinAsGuest();
  ASSERT_NE(room, nullptr);
  ASSERT_TRUE(room->state()->params().token.reviewToken.has_value());
  QPointer<MeetRoomScreen> guarded(room);

  meetValueOf(run(bob->endMeeting(meetingId)));
  ASSERT_TRUE(waitUntil([&] { return room->state()->view() == MeetRoomState::View::review; }, std::chrono::seconds(15)));
  MeetReviewView* review = room->reviewView();
  ASSERT_TRUE(review->isVisible());
  EXPECT_EQ(review->findChild<QLabel*>(QStringLiteral("meetReviewTitle"))->text(), QStringLiteral("How was the meeting?"));
  EXPECT_LE(review->card()->width(), MeetReviewView::kCardMaxWidth);

  // No star, no submission; stars fill up to the one pressed, and pressing it again keeps it.
  EXPECT_FALSE(review->submitButton()->isEnabled());
  EXPECT_EQ(review->ratingAnnouncement(), QStringLiteral("No rating selected"));
  auto* fourth = review->findChild<QToolButton*>(QStringLiteral("meetReviewStar4"));
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->toolTip(), QStringLiteral("4 out of 5"));
  QTest::mouseClick(fourth, Qt::LeftButton);
  QTest::mouseClick(fourth, Qt::LeftButton);
  EXPECT_EQ(review->rating(), 4);
  EXPECT_EQ(review->ratingAnnouncement(), QStringLiteral("4 out of 5 selected"));
  EXPECT_EQ(review->findChild<QToolButton*>(QStringLiteral("meetReviewStar4"))->text(), QStringLiteral("\u2605"));
  EXPECT_EQ(review->findChild<QToolButton*>(QStringLiteral("meetReviewStar5"))->text(), QStringLiteral("\u2606"));
  EXPECT_TRUE(review->submitButton()->isEnabled());

  // The comment stops at its limit; the service refuses a comment that long: the user is told,
  // and the form stays as it was for another try.
  review->comment()->setPlainText(QString(MeetReviewView::kCommentLimit + 40, QLatin1Char('x')));
  EXPECT_EQ(review->comment()->toPlainText().size(), MeetReviewView::kCommentLimit);
  EXPECT_EQ(review->findChild<QLabel*>(QStringLiteral("meetReviewCounter"))->text(), QStringLiteral("2048/2048"));
  QTest::mouseClick(review->submitButton(), Qt::LeftButton);
  EXPECT_TRUE(review->submitting());
  EXPECT_FALSE(review->submitButton()->isEnabled());
  EXPECT_TRUE(review->submitButton()->text().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !review->submitting(); }));
  EXPECT_EQ(room->lastToast(), QStringLiteral("Your review could not be saved. Please try again."));
  EXPECT_FALSE(review->submitted());
  EXPECT_EQ(review->rating(), 4);
  EXPECT_EQ(review->submitButton()->text(), QStringLiteral("Submit review"));
  EXPECT_TRUE(review->submitButton()->isEnabled());

  // A shorter comment is saved, trimmed; the thank-you follows and "Done" closes the room.
  review->comment()->setPlainText(QStringLiteral("  Clear agenda, good pace.  \n"));
  QTest::mouseClick(review->submitButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return review->submitted(); }));
  const QJsonArray reviews = [&] {
    for (const QJsonValue& r : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
      if (r.toObject().value(QStringLiteral("meetingId")).toString() == meetingId) return r.toObject().value(QStringLiteral("reviews")).toArray();
    return QJsonArray();
  }();
  ASSERT_EQ(reviews.size(), 1);
  EXPECT_EQ(reviews.first().toObject().value(QStringLiteral("rating")).toInt(), 4);
  EXPECT_EQ(reviews.first().toObject().value(QStringLiteral("comment")).toString(), QStringLiteral("Clear agenda, good pace."));
  EXPECT_EQ(reviews.first().toObject().value(QStringLiteral("participantId")).toString(), aliceId);
  auto* thanks = review->findChild<QLabel*>(QStringLiteral("meetReviewThanks"));
  ASSERT_TRUE(waitUntil([&] { return thanks->isVisible(); }));
  EXPECT_EQ(thanks->text(), QStringLiteral("Thank you for your review."));
  EXPECT_FALSE(review->submitButton()->isVisible());
  auto* done = review->findChild<QPushButton*>(QStringLiteral("meetReviewDone"));
  ASSERT_TRUE(done && done->isVisible());
  done->click();
  EXPECT_TRUE(waitUntil([&] { return !guarded || !guarded->isVisible(); }));
  EXPECT_TRUE(waitUntil([&] { return meetScreen()->room() == nullptr; }));
  testenv::waitForHomeLobbyToSettle(meetScreen());
}

}  // namespace
