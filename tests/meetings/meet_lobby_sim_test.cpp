// The pre-join lobby of the Meetings tab as the running program has it, against the simulator
// and its LiveKit stand-in: the camera preview shows the test camera, the microphone and camera
// chosen in the lobby are what the meeting starts with (a LiveKit client in the room sees the
// microphone muted or absent and receives the camera), the choices are remembered in the join
// preferences, and a camera that cannot start shows why, in the desktop's words.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_meet/src/home/meet_home_policy_view.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/home/meet_home_lobby_view.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_lobby_page.h"
#include "tesmo_meet/src/livekit/livekit_device_monitor.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_video_effects/tesmo_video_effects_plugin.h"
#include "tests/support/meet_avatar_centre.h"
#include "tests/support/meet_lobby_settle.h"
#include "tests/support/window_width.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/scroll_into_view.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::waitUntil;

class MeetLobbySim : public testenv::MeetRoomRoot {
 protected:
  void SetUp() override {
    MeetRoomRoot::SetUp();
    auto& prefs = platform::Preferences::instance();
    // A user who may host: name and e-mail as the start-up data leaves them.
    prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
    prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
    prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));
    catalog = std::shared_ptr<MeetTestDeviceCatalog>(MeetTestDeviceCatalog::withDefaults());
    // A camera whose device node does not exist.
    catalog->add({QStringLiteral("gone-cam"), QStringLiteral("Unplugged Camera"), QStringLiteral("videoinput"), QStringLiteral("g-x")},
                 QStringLiteral("v4l2src device=/dev/video-tesmo-none"));
  }
  void TearDown() override {
    if (meet) meet->setMeetingLive(false);
    MeetRoomRoot::TearDown();
  }

  // The root, and the Meet page on the home with the lobby's devices.
  MeetScreen* openTab() {
    launch();
    meet->setMediaDevices(catalog);
    testenv::showShell(*app);
    EXPECT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
    if (!testenv::topNavLayout()) return nullptr;
    testenv::topNavLayout()->onNavTap(NavPage::meet);
    auto screen = [] { return qobject_cast<MeetScreen*>(testenv::topNavLayout()->meetLayer()); };
    EXPECT_TRUE(waitUntil([&] { return screen() && screen()->view() == MeetScreen::View::home && screen()->lobbyView(); },
                          std::chrono::seconds(15)));
    return screen();
  }

  // The tab with the preview's microphone live and its camera turned on from the preview.
  MeetScreen* openTabWithCameraOn() {
    MeetScreen* screen = openTab();
    if (!screen) return nullptr;
    MeetHomeLobbyView* lobby = screen->lobbyView();
    EXPECT_TRUE(waitUntil([&] { return lobby->lobby()->mediaState().microphone.status == MeetTrackStatus::live; },
                          std::chrono::seconds(15)));
    QTest::mouseClick(lobby->preview()->cameraButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return lobby->lobby()->mediaState().camera.status == MeetTrackStatus::live; },
                          std::chrono::seconds(15)));
    return screen;
  }
  // Starts a meeting under that title from the tab; whether its room opened.
  static bool startFromTheTab(MeetScreen* screen, const QString& title) {
    QTest::keyClicks(screen->homeView()->titleField(), title);
    if (!testenv::scrollIntoView(screen->homeView()->primaryButton())) return false;
    QTest::mouseClick(screen->homeView()->primaryButton(), Qt::LeftButton);
    return waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                     std::chrono::seconds(25));
  }

  std::shared_ptr<MeetTestDeviceCatalog> catalog;
};

TEST_F(MeetLobbySim, ThePreviewShowsTheCameraAndTheMeetingStartsWithTheLobbyChoices) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeLobbyView* lobby = screen->lobbyView();
  MeetVideoPreview* preview = lobby->preview();
  // The first preview: microphone on, camera off (the defaults).
  ASSERT_TRUE(waitUntil([&] { return lobby->lobby()->mediaState().microphone.status == MeetTrackStatus::live; },
                        std::chrono::seconds(15)));
  EXPECT_EQ(lobby->lobby()->mediaState().camera.status, MeetTrackStatus::off);
  EXPECT_EQ(preview->statusChip()->toolTip(), QStringLiteral("Microphone on"));
  EXPECT_EQ(preview->cameraButton()->toolTip(), QStringLiteral("Turn on camera"));
  EXPECT_TRUE(preview->cameraButton()->danger());

  // The camera on from the lobby: the preview shows the test camera's frames.
  QTest::mouseClick(preview->cameraButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<MeetVideoView*>(preview->picture()) != nullptr; }, std::chrono::seconds(15)));
  auto* view = qobject_cast<MeetVideoView*>(preview->picture());
  ASSERT_TRUE(waitUntil([&] { return view->frames() > 3; }, std::chrono::seconds(20)));
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(view->mirrored());
  EXPECT_EQ(preview->cameraButton()->toolTip(), QStringLiteral("Turn off camera"));

  // The microphone off from the lobby: the chip says so and the choice is remembered.
  QTest::mouseClick(preview->microphoneButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return lobby->lobby()->mediaState().microphone.status == MeetTrackStatus::off; }));
  EXPECT_EQ(preview->statusChip()->toolTip(), QStringLiteral("Microphone muted"));
  EXPECT_EQ(preview->microphoneButton()->accessibleName(), QStringLiteral("Microphone muted"));
  ASSERT_TRUE(waitUntil([&] {
    const auto saved = testenv::run(meet->preferences()->load());
    return saved && !saved->mic && saved->cam && saved->cameraId == QStringLiteral("test-cam-a");
  }));

  // Start: the room opens, the preview is released while it lies over the home.
  QTest::keyClicks(screen->homeView()->titleField(), QStringLiteral("Lobby check"));
  ASSERT_TRUE(testenv::scrollIntoView(screen->homeView()->primaryButton()));
  QTest::mouseClick(screen->homeView()->primaryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                        std::chrono::seconds(25)))
      << screen->lastToast().toStdString();
  MeetRoomScreen* room = screen->room();
  EXPECT_EQ(lobby->lobby()->media(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return room->state()->cameraEnabled(); }, std::chrono::seconds(15)));
  EXPECT_FALSE(room->state()->microphoneEnabled());

  // A LiveKit client in the room receives the camera and no sound from the microphone.
  meetingId = room->state()->meetingId();
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), false);
  const QString me = room->state()->selfParticipantId();
  ASSERT_FALSE(bo->publication(me + QStringLiteral("/camera"), [](const QJsonObject& p) { return !p.isEmpty(); }).isEmpty());
  EXPECT_TRUE(bo->framesGrow(me + QStringLiteral("/camera"), 5));
  const QJsonObject mic = bo->publication(me + QStringLiteral("/microphone"), [](const QJsonObject& p) {
    return p.isEmpty() || p.value(QStringLiteral("muted")).toBool();
  }, std::chrono::seconds(3));
  EXPECT_TRUE(mic.isEmpty() || mic.value(QStringLiteral("muted")).toBool()) << QJsonDocument(mic).toJson().toStdString();
}

// Leaves a room as its host without ending the meeting.
class JustLeave : public MeetRoomPrompts {
 public:
  QCoro::Task<std::optional<LeaveChoice>> askLeave() override { co_return LeaveChoice::leave; }
  QCoro::Task<CaptureChoice> askCapture(QString, QString) override { co_return CaptureChoice::proceed; }
  QCoro::Task<std::optional<QString>> askMediaRequest(QString, QString, QDateTime) override { co_return std::nullopt; }
};

// Leaving a meeting stops its camera, and the home's preview comes back with the camera off: the
// user is not on camera again until they turn it on there (the remembered choice stays on).
TEST_F(MeetLobbySim, AfterLeavingTheCameraStaysOffUntilTheUserTurnsItOn) {
  MeetScreen* screen = openTabWithCameraOn();
  ASSERT_NE(screen, nullptr);
  MeetHomeLobbyView* lobby = screen->lobbyView();
  MeetVideoPreview* preview = lobby->preview();
  ASSERT_EQ(lobby->lobby()->mediaState().camera.status, MeetTrackStatus::live);
  ASSERT_TRUE(startFromTheTab(screen, QStringLiteral("Camera check"))) << screen->lastToast().toStdString();
  QPointer<LiveKitMeetRoomSession> session = qobject_cast<LiveKitMeetRoomSession*>(screen->room()->state()->session());
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(waitUntil([&] { return session->localCaptureRunning(livekit::LkTrackSource::camera); }, std::chrono::seconds(15)));

  JustLeave leave;
  screen->room()->state()->setPrompts(&leave);
  testenv::run(screen->room()->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && lobby->lobby()->media() != nullptr; }));
  EXPECT_TRUE(!session || !session->localCaptureRunning(livekit::LkTrackSource::camera));
  testenv::waitForHomeLobbyToSettle(screen);
  // The preview is back (its microphone), its camera is not, and it does not come on by itself.
  EXPECT_EQ(lobby->lobby()->mediaState().microphone.status, MeetTrackStatus::live);
  bool cameraCame = false;
  waitUntil([&] {
    cameraCame = cameraCame || lobby->lobby()->mediaState().camera.status != MeetTrackStatus::off;
    return false;
  }, std::chrono::milliseconds(2000));
  EXPECT_FALSE(cameraCame);
  EXPECT_FALSE(screen->home()->cameraOn());
  EXPECT_EQ(preview->cameraButton()->toolTip(), QStringLiteral("Turn on camera"));
  const auto saved = testenv::run(meet->preferences()->load());
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->cam);

  // The user turns it on: the preview shows it again.
  QTest::mouseClick(preview->cameraButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return lobby->lobby()->mediaState().camera.status == MeetTrackStatus::live; },
                        std::chrono::seconds(15)));
  EXPECT_TRUE(screen->home()->cameraOn());
  testenv::waitForHomeLobbyToSettle(screen);
}

// Blur turned on in a meeting is kept for the next one: after leaving, the home's preview takes
// it on again when the camera comes on, and the next meeting starts blurred.
TEST_F(MeetLobbySim, BlurChosenInAMeetingIsKeptForTheNextOne) {
  // The program's host registers the video-effects plug-in before the root starts.
  tesmo::video_effects::TesmoVideoEffectsPlugin::registerForAllEngines();
  engine.reset(platform::Engine::create(QStringLiteral("main")));
  MeetScreen* screen = openTabWithCameraOn();
  ASSERT_NE(screen, nullptr);
  MeetHomeLobbyView* lobby = screen->lobbyView();
  MeetVideoPreview* preview = lobby->preview();
  ASSERT_EQ(lobby->lobby()->mediaState().camera.status, MeetTrackStatus::live);
  EXPECT_EQ(lobby->lobby()->mediaState().backgroundEffect.kind, MeetBackgroundEffectKind::none);
  const auto start = [&](const QString& title) { return startFromTheTab(screen, title); };
  const auto effectOf = [&] {
    auto* session = screen->room() ? qobject_cast<LiveKitMeetRoomSession*>(screen->room()->state()->session()) : nullptr;
    return session && session->backgroundEffects() ? session->backgroundEffects()->effect().kind : MeetBackgroundEffectKind::none;
  };
  ASSERT_TRUE(start(QStringLiteral("Blur first"))) << screen->lastToast().toStdString();
  ASSERT_TRUE(waitUntil([&] { return screen->room()->media()->backgroundEffectsAvailable(); }, std::chrono::seconds(15)));
  EXPECT_EQ(effectOf(), MeetBackgroundEffectKind::none);
  // The camera tray's blur switch.
  testenv::run(screen->room()->media()->toggleBlur());
  ASSERT_EQ(effectOf(), MeetBackgroundEffectKind::blur);
  JustLeave leave;
  screen->room()->state()->setPrompts(&leave);
  testenv::run(screen->room()->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && lobby->lobby()->media() != nullptr; }));
  testenv::waitForHomeLobbyToSettle(screen);
  const auto saved = testenv::run(meet->preferences()->load());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->backgroundEffectId, QStringLiteral("blur"));

  // The preview, with the camera turned on again, is blurred.
  QTest::mouseClick(preview->cameraButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return lobby->lobby()->mediaState().backgroundEffect.kind == MeetBackgroundEffectKind::blur; },
                        std::chrono::seconds(15)))
      << lobby->lobby()->mediaState().backgroundEffectError.value_or(QString()).toStdString();
  testenv::waitForHomeLobbyToSettle(screen);
  // So is the next meeting.
  ASSERT_TRUE(start(QStringLiteral("Blur again"))) << screen->lastToast().toStdString();
  EXPECT_TRUE(waitUntil([&] { return effectOf() == MeetBackgroundEffectKind::blur; }, std::chrono::seconds(15)));
  // Turned off there, it stays off for the one after.
  testenv::run(screen->room()->media()->toggleBlur());
  EXPECT_EQ(effectOf(), MeetBackgroundEffectKind::none);
  EXPECT_TRUE(waitUntil([&] { return !testenv::run(meet->preferences()->load()).value_or(MeetJoinPreferences{}).backgroundEffectId; }));
  screen->room()->state()->setPrompts(&leave);
  testenv::run(screen->room()->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && lobby->lobby()->media() != nullptr; }));
  testenv::waitForHomeLobbyToSettle(screen);
}

// What the user chose in the lobby is what the room runs with: voice processing (noise
// suppression, echo cancellation, automatic gain) off, the self view not mirrored, the other
// microphone and camera, the remembered blur; in a room started from the tab and in the user's
// own meeting opened from its link, whose lobby shows the same choices.
TEST_F(MeetLobbySim, TheLobbysChoicesAreWhatTheRoomRunsWith) {
  launch();
  MeetJoinPreferences remembered;
  remembered.backgroundEffectId = QStringLiteral("blur");
  testenv::run(meet->preferences()->save(remembered));
  meet->setMediaDevices(catalog);
  testenv::showShell(*app);
  ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
  testenv::topNavLayout()->onNavTap(NavPage::meet);
  auto screenOf = [] { return qobject_cast<MeetScreen*>(testenv::topNavLayout()->meetLayer()); };
  ASSERT_TRUE(waitUntil([&] { return screenOf() && screenOf()->view() == MeetScreen::View::home && screenOf()->lobbyView(); },
                        std::chrono::seconds(15)));
  MeetScreen* screen = screenOf();
  MeetHomeLobbyView* lobby = screen->lobbyView();
  ASSERT_TRUE(waitUntil([&] { return lobby->lobby()->mediaState().microphone.status == MeetTrackStatus::live; },
                        std::chrono::seconds(15)));
  lobby->setDevicesExpanded(true);
  auto choose = [&](const char* kind, const char* id) {
    auto* combo = lobby->findChild<QComboBox*>(QStringLiteral("meetDeviceChoice_") + QString::fromLatin1(kind));
    ASSERT_NE(combo, nullptr) << kind;
    const int index = combo->findData(QString::fromLatin1(id));
    ASSERT_GE(index, 0) << id;
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
  };
  ASSERT_NO_FATAL_FAILURE(choose("microphone", "test-mic-b"));
  ASSERT_NO_FATAL_FAILURE(choose("camera", "test-cam-b"));
  auto* noise = lobby->findChild<QCheckBox*>(QStringLiteral("meetLobbyNoiseSuppression"));
  auto* mirror = lobby->findChild<QCheckBox*>(QStringLiteral("meetLobbyMirror"));
  ASSERT_TRUE(noise && mirror);
  ASSERT_TRUE(noise->isChecked() && mirror->isChecked());
  noise->click();
  mirror->click();
  ASSERT_TRUE(waitUntil([&] {
    const auto saved = testenv::run(meet->preferences()->load());
    return saved && !saved->noiseSuppression && !saved->mirrorSelfView && saved->microphoneId == QStringLiteral("test-mic-b");
  }));

  // The room, which the lobby's choices start.
  const auto checkRoom = [&](MeetRoomScreen* room) {
    ASSERT_NE(room, nullptr);
    MeetRoomState* state = room->state();
    auto* session = qobject_cast<LiveKitMeetRoomSession*>(state->session());
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(waitUntil([&] { return session->audioProcessing() == MeetAudioProcessingOptions::all(false); }))
        << "noise suppression " << session->audioProcessing().ns << ", echo cancellation " << session->audioProcessing().ec;
    EXPECT_FALSE(state->mirrorSelfView());
    EXPECT_EQ(state->params().backgroundEffect.id, QStringLiteral("blur"));
    EXPECT_TRUE(waitUntil([&] {
      return session->devices().selectedMicrophoneId == QStringLiteral("test-mic-b") &&
             session->devices().selectedCameraId == QStringLiteral("test-cam-b");
    }, std::chrono::seconds(10)));
  };
  QTest::keyClicks(screen->homeView()->titleField(), QStringLiteral("Choices"));
  ASSERT_TRUE(testenv::scrollIntoView(screen->homeView()->primaryButton()));
  QTest::mouseClick(screen->homeView()->primaryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                        std::chrono::seconds(25)))
      << screen->lastToast().toStdString();
  ASSERT_NO_FATAL_FAILURE(checkRoom(screen->room()));
  JustLeave leave;
  screen->room()->state()->setPrompts(&leave);
  testenv::run(screen->room()->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr; }));
  testenv::waitForHomeLobbyToSettle(screen);

  // The user's own meeting from its link: its lobby shows the same choices, and so does its room.
  openByLink();
  MeetRoomScreen* linked = testenv::meetRoomOnTop();
  ASSERT_NO_FATAL_FAILURE(checkRoom(linked));
}

TEST_F(MeetLobbySim, ACameraThatCannotStartShowsWhyAndARetryKeepsAMicrophoneThatIsOffOff) {
  // Remembered from an earlier join: the unplugged camera, on; the microphone off.
  launch();
  MeetJoinPreferences remembered;
  remembered.cam = true;
  remembered.mic = false;
  remembered.cameraId = QStringLiteral("gone-cam");
  testenv::run(meet->preferences()->save(remembered));
  meet->setMediaDevices(catalog);
  testenv::showShell(*app);
  ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
  testenv::topNavLayout()->onNavTap(NavPage::meet);
  auto screenOf = [] { return qobject_cast<MeetScreen*>(testenv::topNavLayout()->meetLayer()); };
  ASSERT_TRUE(waitUntil([&] { return screenOf() && screenOf()->lobbyView(); }, std::chrono::seconds(15)));
  MeetHomeLobbyView* lobby = screenOf()->lobbyView();
  MeetVideoPreview* preview = lobby->preview();

  ASSERT_TRUE(waitUntil([&] { return preview->cameraFault() && preview->cameraFault()->isVisible(); }, std::chrono::seconds(15)));
  EXPECT_EQ(preview->cameraFault()->headline(), QStringLiteral("No camera found"));
  EXPECT_EQ(preview->cameraFault()->advice(), meetMediaFaultAdvice(MeetDeviceKind::camera, MeetMediaFault::missing));
  EXPECT_FALSE(preview->cameraFault()->advice().isEmpty());
  ASSERT_NE(preview->cameraFault()->retryButton(), nullptr);
  EXPECT_EQ(lobby->lobby()->mediaState().microphone.status, MeetTrackStatus::off);
  EXPECT_EQ(preview->statusChip()->toolTip(), QStringLiteral("Microphone muted"));

  // Try again: the same camera fails again; the microphone the user has off stays off.
  QTest::mouseClick(preview->cameraFault()->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return lobby->lobby()->mediaState().camera.status == MeetTrackStatus::failed; },
                        std::chrono::seconds(15)));
  testenv::run(lobby->lobby()->retryMicrophone());
  EXPECT_EQ(lobby->lobby()->mediaState().microphone.status, MeetTrackStatus::off);

  // Another camera from "Devices and audio" clears the fault and shows the picture.
  ASSERT_TRUE(lobby->devicesExpanded());
  auto* choice = lobby->findChild<QComboBox*>(QStringLiteral("meetDeviceChoice_camera"));
  ASSERT_NE(choice, nullptr);
  const int index = choice->findData(QStringLiteral("test-cam-b"));
  ASSERT_GE(index, 0);
  choice->setCurrentIndex(index);
  Q_EMIT choice->activated(index);
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<MeetVideoView*>(preview->picture()) != nullptr; }, std::chrono::seconds(15)));
  EXPECT_EQ(preview->cameraFault(), nullptr);
  ASSERT_TRUE(waitUntil([&] {
    const auto saved = testenv::run(meet->preferences()->load());
    return saved && saved->cameraId == QStringLiteral("test-cam-b");
  }));
}

}  // namespace

namespace {

TEST_F(MeetLobbySim, MeetingControlsChosenOnTheHomeAreThePolicyOfTheStartedMeeting) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  MeetHomePolicyDisclosure* controls = home->policyDisclosure();
  ASSERT_TRUE(waitUntil([&] { return controls->isVisible(); }));
  EXPECT_EQ(controls->summary(), QStringLiteral("Everyone can use their camera and microphone, and names are visible."));
  // The server offers chat and the whiteboard: their rows are there, in the form's order.
  EXPECT_EQ(controls->rowKeys(), (QStringList{"cameraLocked", "microphoneLocked", "cameraRequestsAllowed",
                                              "microphoneRequestsAllowed", "autoAdmit", "cohostsMayManageMedia",
                                              "hideParticipantNames", "chatLocked", "whiteboardLocked",
                                              "joinRequestSoundRepeats"}));

  QTest::mouseClick(controls->findChild<QToolButton*>(QStringLiteral("meetHomePolicyHeader")), Qt::LeftButton);
  ASSERT_TRUE(controls->expanded());
  auto* cameras = controls->findChild<QCheckBox*>(QStringLiteral("meet_lobby_policy_cameraLocked"));
  auto* admit = controls->findChild<QCheckBox*>(QStringLiteral("meet_lobby_policy_autoAdmit"));
  auto* chat = controls->findChild<QComboBox*>(QStringLiteral("meet_lobby_policy_chatLocked"));
  auto* names = controls->findChild<QComboBox*>(QStringLiteral("meet_lobby_policy_hideParticipantNames"));
  auto* sound = controls->findChild<QComboBox*>(QStringLiteral("meet_lobby_policy_joinRequestSoundRepeats"));
  ASSERT_TRUE(cameras && admit && chat && names && sound);
  ASSERT_TRUE(waitUntil([&] { return cameras->isVisible(); }));
  cameras->click();
  admit->click();
  auto choose = [](QComboBox* combo, const QString& label) {
    const int index = combo->findText(label);
    ASSERT_GE(index, 0) << label.toStdString();
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
  };
  choose(chat, QStringLiteral("Host and co-host only"));
  choose(names, QStringLiteral("Hidden from everyone"));
  choose(sound, QStringLiteral("3 times"));
  EXPECT_EQ(controls->summary(),
            QStringLiteral("Cameras locked \u00B7 names hidden \u00B7 chat restricted \u00B7 admitting everyone."));

  ASSERT_TRUE(testenv::scrollIntoView(home->primaryButton()));
  QTest::mouseClick(home->primaryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                        std::chrono::seconds(25)))
      << screen->lastToast().toStdString();
  const QString started = screen->room()->state()->meetingId();
  // The control plane holds what the home chose.
  QJsonObject policy;
  for (const QJsonValue& room : testenv::Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
    if (room.toObject().value(QStringLiteral("meetingId")).toString() == started)
      policy = room.toObject().value(QStringLiteral("policy")).toObject();
  ASSERT_FALSE(policy.isEmpty());
  EXPECT_TRUE(policy.value(QStringLiteral("cameraLocked")).toBool());
  EXPECT_FALSE(policy.value(QStringLiteral("microphoneLocked")).toBool());
  EXPECT_TRUE(policy.value(QStringLiteral("autoAdmit")).toBool());
  EXPECT_TRUE(policy.value(QStringLiteral("chatLocked")).toBool());
  EXPECT_FALSE(policy.value(QStringLiteral("whiteboardLocked")).toBool());
  EXPECT_EQ(policy.value(QStringLiteral("hideParticipantNames")).toString(), QStringLiteral("everyone"));
  EXPECT_EQ(policy.value(QStringLiteral("joinRequestSoundRepeats")).toInt(), 3);
  // And the room reads it back as its own.
  ASSERT_TRUE(waitUntil([&] { return screen->room()->state()->policy().cameraLocked; }, std::chrono::seconds(10)));
}

}  // namespace

namespace {

// Whether this program holds the file open (a descriptor of its own points at it).
bool heldOpen(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
    if (QFile::symLinkTarget(fds.filePath(fd)) == canonical) return true;
  return false;
}

// The program goes while the lobby's microphone is still starting (a device slow to come up):
// the device is let go at once, not kept open until the start would have timed out.
TEST_F(MeetLobbySim, AMicrophoneStillStartingIsLetGoWhenTheProgramGoes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString held = dir.filePath(QStringLiteral("device"));
  {
    QFile f(held);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64, 'x'));
  }
  // The only microphone: one branch holds the file open while the capture lives, the other never
  // gets a sample, so the capture never reaches playing.
  catalog->remove(QStringLiteral("test-mic-a"));
  catalog->remove(QStringLiteral("test-mic-b"));
  catalog->add({QStringLiteral("slow-mic"), QStringLiteral("Slow Microphone"), QStringLiteral("audioinput"), QStringLiteral("g-s")},
               QStringLiteral("filesrc location=\"%1\" ! fakesink  appsrc").arg(held));
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeLobby* lobby = screen->lobbyView()->lobby();
  ASSERT_TRUE(waitUntil([&] { return lobby->mediaState().microphone.status == MeetTrackStatus::starting && heldOpen(held); },
                        std::chrono::seconds(15)))
      << meetTrackStatusName(lobby->mediaState().microphone.status).toStdString() << " held " << heldOpen(held) << " "
      << lobby->mediaState().devices.selectedMicrophoneId.value_or(QStringLiteral("none")).toStdString();
  app.reset();
  meet = nullptr;
  // The start gives up on a device after 10 s; the lobby's end must not wait for that.
  QElapsedTimer since;
  since.start();
  while (heldOpen(held) && since.elapsed() < 4000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  EXPECT_FALSE(heldOpen(held)) << "still open after " << since.elapsed() << " ms";
}

// The system's device monitor runs while the page's preview uses it: another page shown, it
// stops (its sound server connection and threads with it); the page shown again starts one anew.
TEST_F(MeetLobbySim, TheDeviceMonitorGoesWithThePageAndComesBackWithIt) {
  launch();
  // The system's devices, as the program has them.
  meet->setMediaDevices(nullptr);
  testenv::showShell(*app);
  ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
  auto screen = [] { return qobject_cast<MeetScreen*>(testenv::topNavLayout()->meetLayer()); };
  auto monitorOfThePreview = [&]() -> std::weak_ptr<MeetDeviceCatalog> {
    testenv::topNavLayout()->onNavTap(NavPage::meet);
    EXPECT_TRUE(waitUntil([&] { return screen() && screen()->lobbyView() && screen()->lobbyView()->lobby()->media(); },
                          std::chrono::seconds(15)));
    const std::shared_ptr<MeetDeviceCatalog> devices = meet->mediaDevices();
    EXPECT_NE(dynamic_cast<livekit::GstDeviceCatalog*>(devices.get()), nullptr);
    return devices;
  };
  std::weak_ptr<MeetDeviceCatalog> first = monitorOfThePreview();
  ASSERT_FALSE(first.expired());
  testenv::waitForHomeLobbyToSettle(screen());

  testenv::topNavLayout()->onNavTap(NavPage::chat);
  EXPECT_TRUE(waitUntil([&] { return screen() == nullptr && first.expired(); }, std::chrono::seconds(10)));

  std::weak_ptr<MeetDeviceCatalog> second = monitorOfThePreview();
  EXPECT_FALSE(second.expired());
  testenv::waitForHomeLobbyToSettle(screen());
}

// The page of the Meetings tab: the preview beside the cards from an available width of 760 px
// (the preview taking 58 parts), the preview above them one pixel below; "Powered by Tesmo"
// under the columns; the identity block says as whom the user joins; the join button is the
// full-width orange one and starts the meeting.
TEST_F(MeetLobbySim, TheLobbyPageSwitchesAtItsBreakpointWithTheMarkUnderItAndTheJoinButtonStarts) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  MeetLobbyLayout* page = home->lobbyLayout();
  ASSERT_NE(page, nullptr);
  QWidget* preview = home->previewColumn();
  QWidget* side = page->sideColumn();
  ASSERT_TRUE(preview && side);
  EXPECT_EQ(home->identity()->nameText(), QStringLiteral("Alice Archer"));
  EXPECT_EQ(home->identity()->subtitleText(), QStringLiteral("Joining as host"));

  // A window that remembers its size may be made wider than the navigation window's.
  app->services().theme->setRememberWindowSize(true);
  ASSERT_TRUE(waitUntil([&] { return window.maximumWidth() > 1200; }));
  window.resize(1200, 760);
  ASSERT_TRUE(testenv::fitAvailableWidth(window, [&] { return page->availableWidth(); }, 760)) << page->availableWidth();
  ASSERT_TRUE(waitUntil([&] { return page->wide() && preview->geometry().right() < side->geometry().left(); }));
  EXPECT_TRUE(home->sideBySide());
  EXPECT_EQ(preview->geometry().top(), side->geometry().top());
  // 58 parts to 42 of what the 20 px gap leaves.
  EXPECT_NEAR(preview->width(), (page->contentColumn()->width() - 20) * 58 / 100, 2);

  ASSERT_TRUE(testenv::fitAvailableWidth(window, [&] { return page->availableWidth(); }, 759)) << page->availableWidth();
  ASSERT_TRUE(waitUntil([&] { return !page->wide() && preview->geometry().bottom() < side->geometry().top(); }));
  EXPECT_FALSE(home->sideBySide());
  // The home gives no heading of its own to the narrow page.
  EXPECT_EQ(page->meetingInformation(), nullptr);

  MeetPoweredBy* mark = page->poweredBy();
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(mark->isVisible());
  EXPECT_EQ(mark->accessibleName(), QStringLiteral("Powered by Tesmo"));
  EXPECT_GE(mark->geometry().top(), side->mapTo(page->contentColumn(), QPoint(0, side->height())).y());

  // The join button: full width of its card, at least 52 high, and it starts the meeting.
  MeetJoinAction* join = home->joinAction();
  ASSERT_TRUE(waitUntil([&] { return join->isVisible() && join->isEnabled(); }));
  EXPECT_EQ(join->text(), QStringLiteral("Start meeting"));
  EXPECT_GE(join->height(), 52);
  EXPECT_GE(join->width(), join->parentWidget()->contentsRect().width() - 40 - 2);
  ASSERT_TRUE(startFromTheTab(screen, QStringLiteral("Page check")));
  EXPECT_EQ(screen->room()->state()->title(), QStringLiteral("Page check"));
  JustLeave leave;
  screen->room()->state()->setPrompts(&leave);
  testenv::run(screen->room()->state()->leave());
  EXPECT_TRUE(waitUntil([&] { return screen->room() == nullptr && screen->homeView()->isVisible(); }));
  testenv::waitForHomeLobbyToSettle(screen);
}

// The tenant serves a one-colour picture at /avr/<name>; its address.
QString servedPicture(const QString& name, QColor colour) {
  testenv::Sim::call("POST", QStringLiteral("/__sim/picture"),
                     {{"name", name}, {"colour", QJsonArray{colour.red(), colour.green(), colour.blue()}}});
  return QStringLiteral("https://%1:8443/avr/%2").arg(testenv::simHost(), name);
}

// The identity block of the home shows the signed-in user's picture, which the tenant serves,
// when the user has one; the initials otherwise and while a picture cannot be had.
TEST_F(MeetLobbySim, TheHomesIdentityShowsTheSignedInUsersPictureElseTheInitials) {
  struct Case {
    const char* what;
    QString picture;  // the user's picture file at the tenant; empty for none
    bool served;
  };
  const Case cases[] = {
      {"a picture", QStringLiteral("alice-identity.png"), true},
      {"no picture", QString(), false},
      {"a picture the tenant does not have", QStringLiteral("alice-missing.png"), false},
  };
  const QColor colour(0x20, 0xB0, 0xE0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString address = c.picture.isEmpty() ? QString()
                            : c.served          ? servedPicture(c.picture, colour)
                                                : QStringLiteral("https://%1:8443/avr/%2").arg(testenv::simHost(), c.picture);
    // The user's picture as the tenant has it and the sign-in leaves it.
    testenv::Sim::call("POST", QStringLiteral("/__sim/account"), {{"username", "alice"}, {"image", c.picture}});
    platform::Preferences::instance().setString(QStringLiteral("user_image"), address);
    MeetScreen* screen = openTab();
    ASSERT_NE(screen, nullptr);
    MeetParticipantIdentity* identity = screen->homeView()->identity();
    ASSERT_TRUE(waitUntil([&] { return identity->avatar() != nullptr; }));
    EXPECT_EQ(identity->avatar()->photoUrl(), address);
    if (c.served) {
      ASSERT_TRUE(waitUntil([&] { return identity->avatar()->photoShown(); }, std::chrono::seconds(15)));
      testenv::expectAvatarCentre(identity->avatar(), colour);
    } else {
      if (!address.isEmpty())
        EXPECT_TRUE(waitUntil([&] { return MeetPhotoLoader::instance().failure(address) != MeetPhotoLoader::Failure::none; },
                              std::chrono::seconds(15)));
      EXPECT_FALSE(identity->avatar()->photoShown());
    }
    EXPECT_EQ(identity->avatar()->initials(), QStringLiteral("AA"));
    EXPECT_EQ(identity->nameText(), QStringLiteral("Alice Archer"));
    app.reset();
    meet = nullptr;
  }
}

}  // namespace
