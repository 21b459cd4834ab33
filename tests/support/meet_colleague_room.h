#pragma once
// The signed-in user of the running program (MainApp) in a colleague's meeting: Bob, another
// account of the simulator with his own control-plane client, starts a meeting; the user asks to
// join it from the Meetings tab and Bob lets them in, so the room is a plain participant's (no
// host authority). Bob's room policy reaches the room as the control plane's packet does.
// Header-only.
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tests/support/meet_fixed_provider.h"
#include "tests/support/meet_waiting_guests.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/test_env.h"
#include "tests/support/scroll_into_view.h"

namespace testenv {

struct ColleagueMeeting {
  std::shared_ptr<tesmo::meet::TesmoMeetClient> bob;
  QString meetingId;
  tesmo::meet::MeetHostAuth bobAuth = tesmo::meet::MeetBearerHostAuth{QStringLiteral("Bob")};
  tesmo::meet::MeetApiService api() const { return tesmo::meet::MeetApiService::forClient(bob); }
};

// Bob's client and a meeting of his, started.
inline ColleagueMeeting startColleagueMeeting(const QString& title) {
  using namespace tesmo::meet;
  Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "bob"}, {"token", "tk-bob"}});
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(simHost())));
  ColleagueMeeting meeting;
  meeting.bob = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config),
                                                  std::make_shared<FixedProvider>(QStringLiteral("tk-bob")));
  const auto created = run(meeting.bob->createRoom(title, QStringLiteral("instant"), {}, {}));
  EXPECT_TRUE(created.ok()) << created.errorText().toStdString();
  if (!created.ok()) return meeting;
  meeting.meetingId = created->meetingId;
  EXPECT_TRUE(run(meeting.bob->hostToken(meeting.meetingId)).ok());
  return meeting;
}

// The user, named `first` `last` in the profile, asks to join from the Meetings tab (camera and
// microphone off) and Bob lets them in; the room once it is up (null when it never comes).
inline tesmo::meet::MeetRoomScreen* joinColleagueMeeting(tesmo::MainApp& app, const ColleagueMeeting& meeting,
                                                         const QString& first = QStringLiteral("Alice"),
                                                         const QString& last = QStringLiteral("Archer")) {
  using namespace tesmo;
  using namespace tesmo::meet;
  auto& prefs = platform::Preferences::instance();
  prefs.setString(QStringLiteral("first_name"), first);
  prefs.setString(QStringLiteral("last_name"), last);
  prefs.setString(QStringLiteral("user_email"), first.toLower() + QStringLiteral("@tenant.example"));
  showShell(app);
  EXPECT_TRUE(waitUntil([] { return topNavLayout() != nullptr; }));
  if (!topNavLayout()) return nullptr;
  topNavLayout()->onNavTap(NavPage::meet);
  MeetScreen* page = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    page = topNavLayout() ? qobject_cast<MeetScreen*>(topNavLayout()->meetLayer()) : nullptr;
    return page && page->view() == MeetScreen::View::home;
  }, std::chrono::seconds(15)));
  if (!page) return nullptr;
  page->home()->setCameraOn(false);
  page->home()->setMicrophoneOn(false);
  page->home()->setMode(MeetHomeMode::join);
  page->homeView()->linkField()->setText(QStringLiteral("https://%1:8443/meet/m/%2").arg(simHost(), meeting.meetingId));
  EXPECT_TRUE(waitUntil([&] { return page->homeView()->primaryButton()->isVisible() && page->homeView()->primaryButton()->isEnabled(); }));
  EXPECT_TRUE(scrollIntoView(page->homeView()->primaryButton()));
  QTest::mouseClick(page->homeView()->primaryButton(), Qt::LeftButton);
  const QString name = first + QLatin1Char(' ') + last;
  QString id;
  EXPECT_TRUE(waitUntil([&] { return !(id = waitingGuestId(name)).isEmpty(); }, std::chrono::seconds(15)))
      << QJsonDocument(Sim::callList("GET", QStringLiteral("/__sim/meet/rooms"))).toJson().toStdString() << " / "
      << page->lastToast().toStdString();
  if (id.isEmpty()) return nullptr;
  EXPECT_TRUE(run(meeting.bob->admit(meeting.meetingId, id, true)).ok());
  EXPECT_TRUE(waitUntil([&] { return page->room() && page->room()->state()->view() == MeetRoomState::View::room; },
                        std::chrono::seconds(25)));
  return page->room();
}

// Bob changes the room policy; its packet reaches everyone in the room.
inline void colleagueSetsPolicy(const ColleagueMeeting& meeting, const QJsonObject& patch) {
  using namespace tesmo::meet;
  const MeetApiService api = meeting.api();
  const auto view = run(api.roomPolicy(meeting.bobAuth, meeting.meetingId));
  ASSERT_TRUE(view.ok()) << view.errorText().toStdString();
  const auto update = run(api.updateRoomPolicy(meeting.bobAuth, meeting.meetingId, patch, view->policy.version));
  ASSERT_TRUE(update.ok()) << update.errorText().toStdString();
  QJsonObject policy = update->policy.toPatch();
  policy.insert(QStringLiteral("version"), update->policy.version);
  liveKitControl("POST", QStringLiteral("data"),
                 {{"room", meeting.meetingId},
                  {"topic", MeetTopics::policy},
                  {"payload", QString::fromUtf8(QJsonDocument(QJsonObject{{"kind", "policy"}, {"policy", policy}}).toJson())}});
}

}  // namespace testenv
