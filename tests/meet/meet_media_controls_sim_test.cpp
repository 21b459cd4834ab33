// The room's media controls as people use them, against the simulator's control plane and the
// LiveKit stand-in with a real LiveKit client (@livekit/rtc-node) as the other person: the
// controls bar switches the camera and microphone and the other person sees it; the device tray
// switches camera and microphone mid-meeting on the same publication, and the next join starts
// with them; a microphone the host locked stays off, says so, and asks the host, whose list of
// requests then holds it.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_custom_background_store.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/meet_background_dialog.h"
#include "tesmo_meet/src/room/meet_controls_bar.h"
#include "tesmo_meet/src/room/meet_device_tray.h"
#include "tesmo_meet/src/room/meet_room_media.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/meet_settings_dialog.h"
#include "tesmo_video_effects/tesmo_video_effects_plugin.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;

template <typename T>
T valueOf(const MeetResult<T>& result) {
  EXPECT_TRUE(result.ok()) << result.errorText().toStdString();
  return result.ok() ? result.value() : T{};
}

MeetRoomScreen* roomOnTop() {
  Navigator* nav = MainApp::navigatorKey();
  if (!nav || !nav->top()) return nullptr;
  return nav->top()->findChild<MeetRoomScreen*>();
}

// The mean brightness of a frame (0..255).
double meanLuma(const testenv::RtcNodePeer::Frame& frame) {
  if (frame.luma.isEmpty()) return -1;
  qint64 sum = 0;
  for (const char c : frame.luma) sum += quint8(c);
  return double(sum) / double(frame.luma.size());
}

template <typename W>
W* child(QWidget* in, const QString& name) {
  W* found = nullptr;
  testenv::waitUntil([&] { return (found = in->findChild<W*>(name)) != nullptr; });
  return found;
}

// The participant id of the guest of that name in the waiting room.
QString waitingId(const QString& name) {
  for (const QJsonValue& room : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
    for (const QJsonValue& w : room.toObject().value(QStringLiteral("waiting")).toArray())
      if (w.toObject().value(QStringLiteral("name")).toString() == name)
        return w.toObject().value(QStringLiteral("participantId")).toString();
  return {};
}

// Two microphones (tones of 440 and 660 Hz) and two cameras (a ball on black, colour bars), no
// speakers (with one chosen, what arrives from the others is not measured).
std::shared_ptr<MeetTestDeviceCatalog> twoOfEach() {
  auto devices = std::make_shared<MeetTestDeviceCatalog>();
  devices->add({QStringLiteral("test-mic-a"), QStringLiteral("Desk Microphone"), QStringLiteral("audioinput"), QStringLiteral("g-a")},
               QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5"));
  devices->add({QStringLiteral("test-mic-b"), QStringLiteral("Headset Microphone"), QStringLiteral("audioinput"), QStringLiteral("g-b")},
               QStringLiteral("audiotestsrc is-live=true wave=sine freq=660 volume=0.5"));
  devices->add({QStringLiteral("test-cam-a"), QStringLiteral("Ball Camera"), QStringLiteral("videoinput"), QStringLiteral("g-c")},
               QStringLiteral("videotestsrc is-live=true pattern=ball"));
  devices->add({QStringLiteral("test-cam-b"), QStringLiteral("Bars Camera"), QStringLiteral("videoinput"), QStringLiteral("g-d")},
               QStringLiteral("videotestsrc is-live=true pattern=smpte"));
  return devices;
}

class MeetMediaControlsSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::liveKitControl("POST", QStringLiteral("reset"));
    testenv::signInToSim();
    platform::Preferences::instance().setString(QStringLiteral("sip_domain"), testenv::simHost() + QStringLiteral(":8443"));
    window.resize(1100, 700);
  }
  void TearDown() override {
    peers.clear();
    if (app && app->services().sipService) app->services().sipService->disconnect();
    app.reset();
    engine.reset();
    // A room's requests still on their way hold its client until they are answered.
    for (const std::weak_ptr<TesmoMeetClient>& client : roomClients)
      EXPECT_TRUE(testenv::waitUntil([&client] { return client.expired(); }));
  }

  // withEffects: the background effects plug-in on the program's engine, as the desktop has it.
  void launch(bool withEffects = false) {
    if (withEffects) {
      tesmo::video_effects::TesmoVideoEffectsPlugin::registerForAllEngines();
      engine.reset(platform::Engine::create(QStringLiteral("main")));
    }
    app = std::make_unique<MainApp>(&window, &wm, engine.get(), &idle);
    window.show();
    ASSERT_TRUE(testenv::waitUntil([&] { return window.isVisible() && app->isHomeReady(); }));
    meet = app->services().meet;
    meet->setMediaDevices(twoOfEach());
    meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
      m.iceAddresses = {testenv::simHost()};
      m.audioProcessing = MeetAudioProcessingOptions::all(false);
    });
    api = testenv::run(meet->api());
    ASSERT_TRUE(api.has_value());
    meetingId = valueOf(testenv::run(api->createRoom(QStringLiteral("Stand-up"), QStringLiteral("instant"), {}, {}))).meetingId;
    valueOf(testenv::run(api->client()->hostToken(meetingId)));
  }

  // A guest admitted by the host, joined with @livekit/rtc-node (it receives what the room sends).
  testenv::RtcNodePeer* joinPeer(const QString& name) {
    const auto config =
        TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
    auto guest = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
    const JoinRequestResult request =
        valueOf(testenv::run(guest->requestJoin(meetingId, name, name.toLower() + QStringLiteral("@guest.example"))));
    valueOf(testenv::run(api->client()->admit(meetingId, waitingId(name), true)));
    const MeetToken token = valueOf(testenv::run(guest->guestToken(meetingId, request.guestToken)));
    peers.push_back(std::make_unique<testenv::RtcNodePeer>(token.serverUrl, token.token));
    EXPECT_TRUE(peers.back()->waitFor(QStringLiteral("connected")).has_value());
    return peers.back().get();
  }

  MeetRoomScreen* openByLink() {
    // The same link again within 2 s is taken for a repeat of the first and dropped.
    if (lastLink.isValid()) EXPECT_TRUE(testenv::waitUntil([&] { return lastLink.elapsed() > 2100; }));
    lastLink.start();
    app->services().deepLinks->handleLinkArguments(
        {QStringLiteral("tesmo://meet/%1?origin=https://%2:8443").arg(meetingId, testenv::simHost())});
    EXPECT_TRUE(testenv::waitUntil([] { return roomOnTop() != nullptr; }, std::chrono::seconds(15)));
    MeetRoomScreen* screen = roomOnTop();
    if (!screen) return nullptr;
    roomClients.push_back(screen->state()->params().client);
    EXPECT_TRUE(testenv::waitUntil([&] { return screen->state()->view() == MeetRoomState::View::room; },
                                   std::chrono::seconds(25)))
        << screen->errorText().toStdString();
    return screen;
  }

  std::unique_ptr<platform::Engine> engine;
  QMainWindow window;
  QtWindowManager wm{&window};
  testenv::IdleSoftphone idle;
  std::unique_ptr<MainApp> app;
  MeetService* meet = nullptr;
  std::optional<MeetApiService> api;
  QString meetingId;
  std::vector<std::unique_ptr<testenv::RtcNodePeer>> peers;
  QElapsedTimer lastLink;
  std::vector<std::weak_ptr<TesmoMeetClient>> roomClients;
};

// Chooses a device from the bar's tray: the caret opens the tray, the pill's menu lists the
// devices, an entry switches.
void chooseFromTray(MeetControlsBar* bar, const QString& caret, MeetDeviceKind kind, const QString& label) {
  auto* button = bar->findChild<QToolButton*>(caret);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return button->isVisible(); }));
  button->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->trayView() && bar->trayView()->isVisible(); }));
  auto* pill = bar->trayView()->findChild<QToolButton*>(QStringLiteral("meetDevicePill_") + meetDeviceKindName(kind));
  ASSERT_NE(pill, nullptr);
  QAction* entry = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (QAction* a : pill->menu()->actions())
      if (a->text() == label) entry = a;
    return entry != nullptr && pill->isEnabled();
  }));
  EXPECT_EQ(pill->menu()->actions().size(), 2);
  entry->trigger();
}

TEST_F(MeetMediaControlsSimTest, TheBarSwitchesCameraAndMicrophoneAndTheTraySwitchesDevicesOnTheSamePublication) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"));
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetControlsBar* bar = screen->controls();
  auto* session = qobject_cast<LiveKitMeetRoomSession*>(screen->state()->session());
  ASSERT_NE(session, nullptr);
  const QString me = screen->state()->selfParticipantId();
  const QString micKey = me + QStringLiteral("/microphone");
  const QString camKey = me + QStringLiteral("/camera");
  auto* mic = child<QToolButton>(bar, QStringLiteral("meetControlMicrophone"));
  auto* camera = child<QToolButton>(bar, QStringLiteral("meetControlCamera"));
  ASSERT_NE(mic, nullptr);
  ASSERT_NE(camera, nullptr);

  // Joined with the microphone on and the camera off; the preferred devices are the first ones.
  const QJsonObject micPublished =
      bo->publication(micKey, [](const QJsonObject& p) { return !p.isEmpty() && !p.value(QStringLiteral("muted")).toBool(); });
  ASSERT_FALSE(micPublished.isEmpty());
  EXPECT_EQ(camera->toolTip(), QStringLiteral("Turn camera on"));
  EXPECT_EQ(session->devices().selectedCameraId, std::optional<QString>(QStringLiteral("test-cam-a")));

  // The camera from the bar: Bo receives the ball on black.
  camera->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return camera->toolTip() == QStringLiteral("Turn camera off"); },
                                 std::chrono::seconds(15)));
  const QString cameraSid = bo->publication(camKey, [](const QJsonObject& p) { return !p.isEmpty(); })
                                .value(QStringLiteral("sid"))
                                .toString();
  ASSERT_FALSE(cameraSid.isEmpty());
  ASSERT_TRUE(bo->framesGrow(camKey, 10));
  ASSERT_TRUE(testenv::waitUntil([&] {
    const auto f = bo->lastFrame(me);
    return f && meanLuma(*f) >= 0 && meanLuma(*f) < 60;
  }, std::chrono::seconds(15)));

  // Another camera from the tray: the same publication now carries the colour bars.
  ASSERT_NO_FATAL_FAILURE(chooseFromTray(bar, QStringLiteral("meetControlCameraCaret"), MeetDeviceKind::camera,
                                         QStringLiteral("Bars Camera")));
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->devices().selectedCameraId == std::optional<QString>(QStringLiteral("test-cam-b"));
  }, std::chrono::seconds(15)));
  ASSERT_TRUE(testenv::waitUntil([&] {
    const auto f = bo->lastFrame(me);
    return f && meanLuma(*f) > 100;
  }, std::chrono::seconds(15)));
  EXPECT_EQ(bo->publication(camKey, [](const QJsonObject& p) { return !p.isEmpty(); }).value(QStringLiteral("sid")).toString(),
            cameraSid);
  EXPECT_TRUE(bo->framesGrow(camKey, 10));
  auto* cameraPill = bar->trayView()->findChild<QToolButton*>(QStringLiteral("meetDevicePill_camera"));
  ASSERT_NE(cameraPill, nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] { return cameraPill->text().startsWith(QStringLiteral("Bars Camera")); }));

  // Another microphone from the microphone's tray (it replaces the camera's): same publication,
  // still unmuted.
  ASSERT_NO_FATAL_FAILURE(chooseFromTray(bar, QStringLiteral("meetControlMicrophoneCaret"), MeetDeviceKind::microphone,
                                         QStringLiteral("Headset Microphone")));
  EXPECT_EQ(bar->openTray(), MeetControlsBar::Tray::microphone);
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->devices().selectedMicrophoneId == std::optional<QString>(QStringLiteral("test-mic-b"));
  }, std::chrono::seconds(15)));
  const QJsonObject micAfter =
      bo->publication(micKey, [](const QJsonObject& p) { return !p.isEmpty(); });
  EXPECT_EQ(micAfter.value(QStringLiteral("sid")).toString(), micPublished.value(QStringLiteral("sid")).toString());
  EXPECT_FALSE(micAfter.value(QStringLiteral("muted")).toBool(true));
  // Its caret again closes the tray.
  bar->findChild<QToolButton*>(QStringLiteral("meetControlMicrophoneCaret"))->click();
  EXPECT_EQ(bar->openTray(), MeetControlsBar::Tray::none);
  EXPECT_EQ(bar->trayView(), nullptr);

  // The microphone from the bar: Bo sees it muted.
  mic->click();
  EXPECT_TRUE(bo->publication(micKey, [](const QJsonObject& p) { return p.value(QStringLiteral("muted")).toBool(); })
                  .value(QStringLiteral("muted"))
                  .toBool());
  EXPECT_TRUE(testenv::waitUntil([&] { return mic->toolTip() == QStringLiteral("Unmute microphone"); }));

  // Both choices are remembered: the next join starts with them.
  const auto remembered = testenv::run(screen->state()->params().preferences->load());
  ASSERT_TRUE(remembered.has_value());
  EXPECT_EQ(remembered->cameraId, std::optional<QString>(QStringLiteral("test-cam-b")));
  EXPECT_EQ(remembered->microphoneId, std::optional<QString>(QStringLiteral("test-mic-b")));
  screen->findChild<QPushButton*>(QStringLiteral("meetRoomLeave"))->click();
  // The host is asked whether to end the meeting for everyone: just leave.
  QDialog* question = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (QDialog* d : window.findChildren<QDialog*>(QStringLiteral("meetRoomQuestion")))
      if (d->isVisible()) question = d;
    return question != nullptr;
  }));
  for (QPushButton* b : question->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Just leave")) b->click();
  ASSERT_TRUE(testenv::waitUntil([] { return roomOnTop() == nullptr; }));
  MeetRoomScreen* again = openByLink();
  ASSERT_NE(again, nullptr);
  auto* second = qobject_cast<LiveKitMeetRoomSession*>(again->state()->session());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] {
    return second->devices().selectedCameraId == std::optional<QString>(QStringLiteral("test-cam-b")) &&
           second->devices().selectedMicrophoneId == std::optional<QString>(QStringLiteral("test-mic-b"));
  }));
}

template <typename D>
D* visibleDialog(QWidget* in, const QString& name) {
  D* found = nullptr;
  testenv::waitUntil([&] {
    for (D* d : in->findChildren<D*>(name))
      if (d->isVisible()) found = d;
    return found != nullptr;
  });
  return found;
}

// The user's own background: uploaded through the store, applied to the camera and shown as
// "Your background"; replacing it with a picture at the same address keeps the new one (the
// old one is let go only when its address differs), and deleting it while in use turns the
// effect off first.
TEST_F(MeetMediaControlsSimTest, TheBackgroundDialogUploadsReplacesAndDeletesTheUsersOwnPicture) {
  QTemporaryDir pictures;
  ASSERT_TRUE(pictures.isValid());
  QStringList picks;
  const auto writePicture = [&](const QString& name, QColor colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = pictures.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
  };
  picks << writePicture(QStringLiteral("red.png"), Qt::red) << writePicture(QStringLiteral("blue.png"), Qt::blue);
  ASSERT_NO_FATAL_FAILURE(launch(true));
  auto store = std::make_shared<TesmoMeetCustomBackgroundStore>([&picks]() -> std::optional<QString> {
    if (picks.isEmpty()) return std::nullopt;
    return picks.takeFirst();
  });
  meet->setCustomBackgroundStore(store);
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  auto* session = qobject_cast<LiveKitMeetRoomSession*>(screen->state()->session());
  ASSERT_NE(session, nullptr);
  MeetBackgroundEffects* effects = session->backgroundEffects();
  ASSERT_NE(effects, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return effects->capability().state == MeetBackgroundCapabilityState::available; },
                                 std::chrono::seconds(20)));
  MeetControlsBar* bar = screen->controls();
  bar->findChild<QToolButton*>(QStringLiteral("meetControlCamera"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return session->cameraEnabled(); }, std::chrono::seconds(15)));

  // The camera tray's blur chip blurs; its effects chip opens the dialog.
  bar->findChild<QToolButton*>(QStringLiteral("meetControlCameraCaret"))->click();
  auto* blur = child<QToolButton>(bar, QStringLiteral("meetTrayBlur"));
  ASSERT_NE(blur, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return blur->isEnabled(); }));
  EXPECT_EQ(blur->toolTip(), QStringLiteral("Blur your background"));
  blur->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return effects->effect().kind == MeetBackgroundEffectKind::blur && !effects->busy(); },
                                 std::chrono::seconds(20)));
  child<QToolButton>(bar, QStringLiteral("meetTrayBackgrounds"))->click();
  auto* dialog = visibleDialog<MeetBackgroundEffectsDialog>(screen, QStringLiteral("meetBackgroundDialog"));
  ASSERT_NE(dialog, nullptr);
  // The tile on screen (a redraw leaves the previous ones hidden until they are deleted).
  const auto tileOf = [&](const QString& name) -> QFrame* {
    for (QFrame* f : dialog->findChildren<QFrame*>(name))
      if (f->isVisibleTo(dialog)) return f;
    return nullptr;
  };
  ASSERT_TRUE(testenv::waitUntil([&] { return tileOf(QStringLiteral("meetBackground_blur")) != nullptr; }));
  EXPECT_TRUE(tileOf(QStringLiteral("meetBackground_blur"))->property("selected").toBool());
  EXPECT_EQ(tileOf(QStringLiteral("meetBackground_custom")), nullptr);
  EXPECT_EQ(tileOf(QStringLiteral("meetBackground_upload"))->accessibleName(), QStringLiteral("Upload background"));

  // Upload: saved, applied, shown as the user's own.
  QTest::mouseClick(tileOf(QStringLiteral("meetBackground_upload")), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] {
    return effects->effect().custom && !effects->busy() && !dialog->uploading();
  }, std::chrono::seconds(20)));
  ASSERT_TRUE(dialog->savedBackground().has_value());
  const QString first = dialog->savedBackground()->uri;
  ASSERT_TRUE(testenv::waitUntil([&] { return tileOf(QStringLiteral("meetBackground_custom")) != nullptr; }));
  EXPECT_TRUE(tileOf(QStringLiteral("meetBackground_custom"))->property("selected").toBool());
  EXPECT_EQ(tileOf(QStringLiteral("meetBackground_upload"))->accessibleName(), QStringLiteral("Replace background"));
  EXPECT_EQ(screen->media()->customBackground()->uri, first);

  // Replace with another picture of the same kind: same address, the new picture kept there.
  QTest::mouseClick(tileOf(QStringLiteral("meetBackground_upload")), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return picks.isEmpty() && !dialog->uploading() && !effects->busy(); },
                                 std::chrono::seconds(20)));
  ASSERT_TRUE(dialog->savedBackground().has_value());
  EXPECT_EQ(dialog->savedBackground()->uri, first);
  const QImage kept(QUrl(first).toLocalFile());
  ASSERT_FALSE(kept.isNull());
  EXPECT_EQ(kept.pixelColor(10, 10), QColor(Qt::blue));
  EXPECT_TRUE(effects->effect().custom);

  // Delete while in use: the effect goes to none first, then the picture and its tile.
  QToolButton* remove = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (QToolButton* b : dialog->findChildren<QToolButton*>(QStringLiteral("meetBackgroundDelete")))
      if (b->isVisible()) remove = b;
    return remove != nullptr;
  }));
  EXPECT_EQ(remove->toolTip(), QStringLiteral("Delete saved background"));
  remove->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !dialog->savedBackground() && !dialog->deleting(); }, std::chrono::seconds(20)));
  EXPECT_EQ(effects->effect().kind, MeetBackgroundEffectKind::none);
  EXPECT_FALSE(QFileInfo::exists(QUrl(first).toLocalFile()));
  EXPECT_FALSE(screen->media()->customBackground().has_value());
  EXPECT_TRUE(testenv::waitUntil([&] {
    return tileOf(QStringLiteral("meetBackground_custom")) == nullptr &&
           tileOf(QStringLiteral("meetBackground_none")) && tileOf(QStringLiteral("meetBackground_none"))->property("selected").toBool();
  }));
  EXPECT_TRUE(dialog->lastMessage().isEmpty()) << dialog->lastMessage().toStdString();
}

// A host client (alice's provider token) and a guest whose room screen runs over the LiveKit
// stand-in: the host's locks reach the guest as the room's policy packet.
class FixedProvider : public MeetCredentialProvider {
 public:
  QCoro::Task<std::optional<QString>> accessToken(bool) override { co_return std::optional<QString>(QStringLiteral("tk-alice")); }
};

class MeetLockedMediaSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::reset();
    testenv::liveKitControl("POST", QStringLiteral("reset"));
    Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "alice"}, {"token", "tk-alice"}});
    const auto config =
        TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
    host = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config), std::make_shared<FixedProvider>());
    meetingId = valueOf(testenv::run(host->createRoom(QStringLiteral("Town hall"), QStringLiteral("instant"), {}, {}))).meetingId;
    valueOf(testenv::run(host->hostToken(meetingId)));
    guest = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
    const JoinRequestResult request =
        valueOf(testenv::run(guest->requestJoin(meetingId, QStringLiteral("Gia"), QStringLiteral("gia@guest.example"))));
    guestId = waitingId(QStringLiteral("Gia"));
    guestToken = request.guestToken;
    valueOf(testenv::run(host->admit(meetingId, guestId, true)));
  }
  void TearDown() override {
    delete screen;
    for (std::shared_ptr<TesmoMeetClient>* client : {&host, &guest}) {
      const std::weak_ptr<TesmoMeetClient> held = *client;
      client->reset();
      EXPECT_TRUE(testenv::waitUntil([&held] { return held.expired(); }));
    }
  }

  // The host changes the room policy; the room's packet carries it to everyone in the room.
  void hostSetsPolicy(const QJsonObject& patch) {
    const MeetHostAuth auth = MeetBearerHostAuth{QStringLiteral("Alice")};
    const MeetApiService hostApi = MeetApiService::forClient(host);
    const int version = valueOf(testenv::run(hostApi.roomPolicy(auth, meetingId))).policy.version;
    const MeetPolicyUpdate update = valueOf(testenv::run(hostApi.updateRoomPolicy(auth, meetingId, patch, version)));
    QJsonObject policy = update.policy.toPatch();
    policy.insert(QStringLiteral("version"), update.policy.version);
    testenv::liveKitControl(
        "POST", QStringLiteral("data"),
        {{"room", meetingId},
         {"topic", MeetTopics::policy},
         {"payload", QString::fromUtf8(QJsonDocument(QJsonObject{{"kind", "policy"}, {"policy", policy}}).toJson())}});
  }

  void openGuestRoom() {
    LiveKitMediaOptions m;
    m.iceAddresses = {testenv::simHost()};
    m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
    m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
    m.devices = std::make_shared<MeetTestDeviceCatalog>();
    MeetRoomParams params(MeetApiService::forClient(guest));
    params.client = guest;
    params.sessionFactory = std::make_shared<LiveKitMeetRoomSessionFactory>(m);
    params.meetingId = meetingId;
    params.token = valueOf(testenv::run(guest->guestToken(meetingId, guestToken)));
    params.displayName = QStringLiteral("Gia");
    params.moderatorAuth = GuestMeetModeratorAuth{guestToken, QStringLiteral("Gia")};
    params.features.hostPrivacyControls = true;
    params.microphoneOn = false;
    screen = new MeetRoomScreen(std::make_unique<MeetRoomState>(std::move(params)));
    screen->resize(1000, 640);
    screen->show();
    ASSERT_TRUE(testenv::waitUntil([&] { return screen->state()->view() == MeetRoomState::View::room; },
                                   std::chrono::seconds(25)));
    QObject::connect(screen->state(), &MeetRoomState::toastRequested, [this](const QString& t) { toasts << t; });
  }

  QList<MeetMediaAccessRequest> hostsRequests() {
    const MeetApiService hostApi = MeetApiService::forClient(host);
    return valueOf(testenv::run(hostApi.mediaAccessRequests(MeetBearerHostAuth{QStringLiteral("Alice")}, meetingId)));
  }

  std::shared_ptr<TesmoMeetClient> host;
  std::shared_ptr<TesmoMeetClient> guest;
  QString meetingId;
  QString guestId;
  QString guestToken;
  MeetRoomScreen* screen = nullptr;
  QStringList toasts;
};

TEST_F(MeetLockedMediaSimTest, ALockedMicrophoneStaysOffSaysSoAndAsksTheHostOnce) {
  ASSERT_NO_FATAL_FAILURE(openGuestRoom());
  auto* mic = child<QToolButton>(screen->controls(), QStringLiteral("meetControlMicrophone"));
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->toolTip(), QStringLiteral("Unmute microphone"));
  auto* badge = mic->findChild<QLabel*>(QStringLiteral("meetLockBadge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_FALSE(badge->isVisibleTo(mic));

  hostSetsPolicy({{"microphoneLocked", true}});
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->state()->sourceLocked(MeetMediaSourceKind::microphone); }));
  EXPECT_TRUE(testenv::waitUntil([&] {
    return mic->toolTip() == QStringLiteral("Microphone locked by the host \u2014 ask to speak");
  }));
  EXPECT_TRUE(badge->isVisibleTo(mic));

  // The first press asks the host: the request is on the host's list, the microphone stays off.
  mic->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return toasts.contains(QStringLiteral("Asked the host for your microphone.")); }));
  const QList<MeetMediaAccessRequest> requests = hostsRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests.first().participantId, guestId);
  EXPECT_EQ(requests.first().source, MeetMediaSourceKind::microphone);
  EXPECT_FALSE(screen->state()->microphoneEnabled());
  // The second press only says it was asked already; nothing more reaches the host.
  toasts.clear();
  mic->click();
  EXPECT_TRUE(testenv::waitUntil([&] {
    return toasts.contains(QStringLiteral("You have already asked the host about your microphone."));
  }));
  EXPECT_EQ(hostsRequests().size(), 1);

  // With requests turned off the button only says the microphone is locked.
  hostSetsPolicy({{"microphoneRequestsAllowed", false}});
  ASSERT_TRUE(testenv::waitUntil([&] { return mic->toolTip() == QStringLiteral("Microphone locked by the host"); }));
  toasts.clear();
  mic->click();
  EXPECT_TRUE(testenv::waitUntil([&] { return toasts.contains(QStringLiteral("The host has locked your microphone.")); }));
  EXPECT_FALSE(screen->state()->microphoneEnabled());
  EXPECT_EQ(hostsRequests().size(), 1);

  // Unlocked: the same button turns the microphone on.
  hostSetsPolicy({{"microphoneLocked", false}});
  ASSERT_TRUE(testenv::waitUntil([&] { return mic->toolTip() == QStringLiteral("Unmute microphone"); }));
  mic->click();
  EXPECT_TRUE(testenv::waitUntil([&] { return screen->state()->microphoneEnabled(); }, std::chrono::seconds(15)));
}

}  // namespace
