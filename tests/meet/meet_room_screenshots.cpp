// Pictures of the meeting room for a person to look at (not a test): the running root signed in
// to the tenant simulator opens a meeting from its link, with two @livekit/rtc-node guests in
// it, in the light and the dark theme, with a join notice; then the stage with 1, 2, 4 and 9
// tiles. Run by tests/meet/take-room-screenshots.
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/screenshot_program.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;

namespace {

MeetRoomScreen* roomOnTop() {
  Navigator* nav = MainApp::navigatorKey();
  return nav && nav->top() ? nav->top()->findChild<MeetRoomScreen*>() : nullptr;
}

std::unique_ptr<testenv::RtcNodePeer> guest(const MeetApiService& api, const QString& meetingId, const QString& name) {
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  auto client = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
  const auto join = testenv::run(client->requestJoin(meetingId, name, name + QStringLiteral("@guest.example")));
  if (!join.ok()) return nullptr;
  QString guestId;
  for (const QJsonValue& room : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
    for (const QJsonValue& w : room.toObject().value(QStringLiteral("waiting")).toArray())
      if (w.toObject().value(QStringLiteral("name")).toString() == name)
        guestId = w.toObject().value(QStringLiteral("participantId")).toString();
  testenv::run(api.client()->admit(meetingId, guestId, true));
  const auto token = testenv::run(client->guestToken(meetingId, join->guestToken));
  if (!token.ok()) return nullptr;
  auto peer = std::make_unique<testenv::RtcNodePeer>(token->serverUrl, token->token);
  peer->waitFor(QStringLiteral("connected"));
  peer->send({{"cmd", "publish"}, {"audio", true}, {"video", false}});
  return peer;
}

}  // namespace

int main(int argc, char** argv) {
  testenv::setSimEnvironmentDefaults();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  const QString out = testenv::startScreenshotRun();
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), testenv::simHost() + QStringLiteral(":8443"));
  QMainWindow window;
  window.resize(920, 660);
  QtWindowManager wm(&window);
  testenv::IdleSoftphone idle;
  auto app = std::make_unique<MainApp>(&window, &wm, nullptr, &idle);
  wm.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  testenv::waitUntil([&] { return app->isHomeReady(); });
  MeetService* meet = app->services().meet;
  meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
  meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
    m.iceAddresses = {testenv::simHost()};
    m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.2");
    m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
  });
  const auto api = testenv::run(meet->api());
  if (!api) return 1;
  const auto created = testenv::run(api->createRoom(QStringLiteral("Quarterly planning"), QStringLiteral("instant"), {}, {}));
  if (!created.ok()) return 1;
  const QString meetingId = created->meetingId;
  // The host starts the meeting, so that it can admit its guests.
  if (!testenv::run(api->client()->hostToken(meetingId)).ok()) return 1;
  auto bo = guest(*api, meetingId, QStringLiteral("Bo Brennan"));
  app->services().deepLinks->handleLinkArguments(
      {QStringLiteral("tesmo://meet/%1?origin=https://%2:8443").arg(meetingId, testenv::simHost())});
  testenv::waitUntil([] { return roomOnTop() && roomOnTop()->state()->view() == MeetRoomState::View::room; },
                     std::chrono::seconds(30));
  auto cy = guest(*api, meetingId, QStringLiteral("Cyra Okafor"));
  testenv::waitUntil([] { return roomOnTop() && roomOnTop()->participantNames().size() == 3; }, std::chrono::seconds(20));
  QTest::qWait(500);
  auto* theme = app->services().theme;
  theme->setThemeMode(ThemeMode::light);
  QTest::qWait(1500);
  testenv::saveScreen(out, QStringLiteral("meet-room-light"));
  theme->setThemeMode(ThemeMode::dark);
  QTest::qWait(1500);
  testenv::saveScreen(out, QStringLiteral("meet-room-dark"));
  // The stage with 1, 2, 4 and 9 tiles (the join toast of the latest guest over the room).
  cy.reset();
  bo.reset();
  testenv::waitUntil([] { return roomOnTop() && roomOnTop()->participantNames().size() == 1; }, std::chrono::seconds(20));
  QTest::qWait(1000);
  testenv::saveScreen(out, QStringLiteral("meet-stage-1"));
  const QStringList names = {QStringLiteral("Dana Whitfield"), QStringLiteral("Eli Novak"), QStringLiteral("Farah Said"),
                             QStringLiteral("Gus Lindqvist"), QStringLiteral("Hana Ito"), QStringLiteral("Ivo Marin"),
                             QStringLiteral("Jo Adeyemi"), QStringLiteral("Kai Moreau")};
  std::vector<std::unique_ptr<testenv::RtcNodePeer>> more;
  for (const QString& name : names) {
    more.push_back(guest(*api, meetingId, name));
    const int count = int(more.size()) + 1;
    if (count != 2 && count != 4 && count != 9) continue;
    testenv::waitUntil([count] { return roomOnTop() && roomOnTop()->participantNames().size() == count; },
                       std::chrono::seconds(20));
    QTest::qWait(800);
    testenv::saveScreen(out, QStringLiteral("meet-stage-%1").arg(count));
  }
  more.clear();
  app.reset();
  return 0;
}
