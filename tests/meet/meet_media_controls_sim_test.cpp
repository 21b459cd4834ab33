// The room's media controls as people use them, against the simulator's control plane and the
// LiveKit stand-in with a real LiveKit client (@livekit/rtc-node) as the other person: the
// controls bar switches the camera and microphone and the other person sees it; the device tray
// switches camera and microphone mid-meeting on the same publication, and the next join starts
// with them; a microphone the host locked stays off, says so, and asks the host, whose list of
// requests then holds it.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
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
#include <atomic>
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
#include "tesmo_meet/src/room/sheets/meet_background_dialog.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/chrome/meet_device_tray.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/sheets/meet_screen_share_picker.h"
#include "tesmo_meet/src/room/sheets/meet_settings_dialog.h"
#include "tesmo_video_effects/tesmo_video_effects_plugin.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/meet_device_tray_pick.h"
#include "tests/support/meet_colleague_room.h"
#include "tests/support/meet_fixed_provider.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"
#include "tests/support/x_display.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::meetRoomOnTop;

template <typename T>
T valueOf(const MeetResult<T>& result) {
  EXPECT_TRUE(result.ok()) << result.errorText().toStdString();
  return result.ok() ? result.value() : T{};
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
    // The link opens the meeting's lobby; the user joins from it.
    EXPECT_TRUE(testenv::joinFromLinkPage());
    EXPECT_TRUE(testenv::waitUntil([] { return meetRoomOnTop() != nullptr; }, std::chrono::seconds(15)));
    MeetRoomScreen* screen = meetRoomOnTop();
    if (!screen) return nullptr;
    roomClients.push_back(screen->state()->params().client);
    EXPECT_TRUE(testenv::waitUntil([&] { return screen->state()->view() == MeetRoomState::View::room; },
                                   std::chrono::seconds(25)))
        << screen->errorText().toStdString();
    return screen;
  }

  // Leaves the room as its host without ending the meeting for everyone.
  void justLeave(MeetRoomScreen* screen) {
    screen->findChild<QPushButton*>(QStringLiteral("meetRoomLeave"))->click();
    QDialog* question = nullptr;
    ASSERT_TRUE(testenv::waitUntil([&] {
      for (QDialog* d : window.findChildren<QDialog*>(QStringLiteral("meetRoomQuestion")))
        if (d->isVisible()) question = d;
      return question != nullptr;
    }));
    for (QPushButton* b : question->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("Just leave")) b->click();
    ASSERT_TRUE(testenv::waitUntil([] { return meetRoomOnTop() == nullptr; }));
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
  std::unique_ptr<testenv::XDisplay> xDisplay;
};

using testenv::chooseFromTray;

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
  ASSERT_NO_FATAL_FAILURE(justLeave(screen));
  MeetRoomScreen* again = openByLink();
  ASSERT_NE(again, nullptr);
  auto* second = qobject_cast<LiveKitMeetRoomSession*>(again->state()->session());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] {
    return second->devices().selectedCameraId == std::optional<QString>(QStringLiteral("test-cam-b")) &&
           second->devices().selectedMicrophoneId == std::optional<QString>(QStringLiteral("test-mic-b"));
  }));
}

// The microphone switched from the tray at once after joining, while its track may still be
// under negotiation, and switched back: the program carries on and the other person keeps the
// same, unmuted publication.
TEST_F(MeetMediaControlsSimTest, TheMicrophoneSwitchedRightAfterJoiningKeepsItsPublication) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"));
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  auto* session = qobject_cast<LiveKitMeetRoomSession*>(screen->state()->session());
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return session->microphoneEnabled(); }, std::chrono::seconds(15)));
  MeetControlsBar* bar = screen->controls();
  ASSERT_NO_FATAL_FAILURE(chooseFromTray(bar, QStringLiteral("meetControlMicrophoneCaret"), MeetDeviceKind::microphone,
                                         QStringLiteral("Headset Microphone")));
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->devices().selectedMicrophoneId == std::optional<QString>(QStringLiteral("test-mic-b"));
  }, std::chrono::seconds(15)));
  ASSERT_NO_FATAL_FAILURE(chooseFromTray(bar, QStringLiteral("meetControlMicrophoneCaret"), MeetDeviceKind::microphone,
                                         QStringLiteral("Desk Microphone")));
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->devices().selectedMicrophoneId == std::optional<QString>(QStringLiteral("test-mic-a"));
  }, std::chrono::seconds(15)));
  const QString micKey = screen->state()->selfParticipantId() + QStringLiteral("/microphone");
  const QJsonObject mic = bo->publication(micKey, [&](const QJsonObject& p) {
    return p.value(QStringLiteral("sid")).toString() == session->localTrackSid(livekit::LkTrackSource::microphone) &&
           !p.value(QStringLiteral("muted")).toBool(true);
  });
  EXPECT_EQ(mic.value(QStringLiteral("sid")).toString(), session->localTrackSid(livekit::LkTrackSource::microphone));
  EXPECT_FALSE(mic.value(QStringLiteral("muted")).toBool(true));
  EXPECT_TRUE(bo->framesGrow(micKey, 10));
}

// The texts of the visible labels under a widget.
QStringList labelsOf(QWidget* in) {
  QStringList out;
  for (QLabel* l : in->findChildren<QLabel*>())
    if (l->isVisibleTo(in)) out << l->text();
  return out;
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

// The settings from the bar: the microphone and the voice processing go to the meeting and are
// remembered; the Video tab shows a private preview while the meeting's camera is off and the
// meeting's own camera once it is on; mirroring and the feed position follow the switches.
TEST_F(MeetMediaControlsSimTest, TheSettingsDialogChangesTheMeetingsMediaAndShowsTheRightCamera) {
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  auto* session = qobject_cast<LiveKitMeetRoomSession*>(screen->state()->session());
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return session->microphoneEnabled(); }, std::chrono::seconds(15)));
  auto* settingsButton = child<QToolButton>(screen->controls(), QStringLiteral("meetControlSettings"));
  ASSERT_NE(settingsButton, nullptr);
  EXPECT_EQ(settingsButton->toolTip(), QStringLiteral("Settings"));
  settingsButton->click();
  auto* dialog = visibleDialog<MeetSettingsDialog>(screen, QStringLiteral("meetSettingsDialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->tab(), MeetSettingsTab::audio);

  // Audio: both microphones listed, the chosen one shown; no speaker row without speakers.
  auto* microphones = child<QComboBox>(dialog, QStringLiteral("meetDeviceChoice_microphone"));
  ASSERT_NE(microphones, nullptr);
  ASSERT_EQ(microphones->count(), 2);
  EXPECT_EQ(microphones->currentText(), QStringLiteral("Desk Microphone"));
  EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("meetDeviceChoice_speaker")), nullptr);

  // Voice processing: the switch shows the meeting's and turns all of it the other way; the
  // applied rows say what the capture reports once the microphone is reopened, and the choice is
  // remembered.
  auto* ns = child<QCheckBox>(dialog, QStringLiteral("meetSettingsNoiseSuppression"));
  ASSERT_NE(ns, nullptr);
  const bool before = session->audioProcessing().ns;
  EXPECT_EQ(ns->isChecked(), before);
  ns->click();
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->audioProcessing() == MeetAudioProcessingOptions::all(!before) && !session->audioProcessingBusy();
  }, std::chrono::seconds(15)));
  EXPECT_TRUE(testenv::waitUntil([&] {
    QStringList rows;
    for (QWidget* row : dialog->findChildren<QWidget*>(QStringLiteral("meetAppliedRow"))) rows << row->accessibleName();
    rows.sort();
    const MeetAppliedAudioProcessing applied = session->appliedAudioProcessing();
    QStringList expected{QStringLiteral("Automatic gain ") + meetAppliedStatus(false, applied.agc, !before).text,
                         QStringLiteral("Echo cancellation ") + meetAppliedStatus(false, applied.ec, !before).text,
                         QStringLiteral("Noise suppression ") + meetAppliedStatus(false, applied.ns, !before).text};
    return rows == expected;
  }));
  EXPECT_TRUE(testenv::waitUntil([&] {
    const auto saved = testenv::run(screen->state()->params().preferences->load());
    return saved && saved->noiseSuppression == !before;
  }));

  // Video with the meeting's camera off: a private preview of the chosen camera, which moves
  // pictures; mirroring off is shown at once and remembered.
  child<QToolButton>(dialog, QStringLiteral("meetSettingsTab_video"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] {
    return labelsOf(dialog).contains(QStringLiteral("Only you can see this. Nobody in the meeting can."));
  }));
  ASSERT_NE(dialog->previewMedia(), nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] {
    auto* view = dialog->findChild<MeetVideoView*>(QStringLiteral("meetSettingsPrivateCamera"));
    return view && view->frames() > 5;
  }, std::chrono::seconds(15)));
  // Another camera while the meeting's is off: the meeting takes it (and remembers it) and the
  // private preview moves to it (colour bars instead of the ball on black).
  const auto previewLuma = [&]() -> double {
    auto* view = dialog->findChild<MeetVideoView*>(QStringLiteral("meetSettingsPrivateCamera"));
    if (!view || view->frame().isNull()) return -1;
    const QImage grey = view->frame().convertToFormat(QImage::Format_Grayscale8);
    qint64 sum = 0;
    for (int y = 0; y < grey.height(); ++y)
      for (int x = 0; x < grey.width(); ++x) sum += grey.constScanLine(y)[x];
    return double(sum) / double(grey.width() * grey.height());
  };
  ASSERT_TRUE(testenv::waitUntil([&] { const double l = previewLuma(); return l >= 0 && l < 60; }, std::chrono::seconds(15)));
  auto* cameras = child<QComboBox>(dialog, QStringLiteral("meetDeviceChoice_camera"));
  ASSERT_NE(cameras, nullptr);
  ASSERT_EQ(cameras->count(), 2);
  cameras->setCurrentIndex(1);
  Q_EMIT cameras->activated(1);
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->devices().selectedCameraId == std::optional<QString>(QStringLiteral("test-cam-b"));
  }, std::chrono::seconds(15)));
  EXPECT_TRUE(testenv::waitUntil([&] { return previewLuma() > 100; }, std::chrono::seconds(15)));
  auto* mirror = child<QCheckBox>(dialog, QStringLiteral("meetSettingsMirror"));
  ASSERT_NE(mirror, nullptr);
  EXPECT_TRUE(mirror->isChecked());
  mirror->click();
  EXPECT_FALSE(screen->state()->mirrorSelfView());
  EXPECT_TRUE(testenv::waitUntil([&] {
    const auto saved = testenv::run(screen->state()->params().preferences->load());
    return saved && !saved->mirrorSelfView && saved->cameraId == std::optional<QString>(QStringLiteral("test-cam-b"));
  }));

  // The meeting's camera comes on: the private preview goes, the meeting's camera shows.
  screen->controls()->findChild<QToolButton*>(QStringLiteral("meetControlCamera"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] {
    return labelsOf(dialog).contains(QStringLiteral("This is the camera the meeting is seeing."));
  }, std::chrono::seconds(15)));
  EXPECT_EQ(dialog->previewMedia(), nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] {
    auto* view = dialog->findChild<MeetVideoView*>(QStringLiteral("meetSettingsLiveCamera"));
    return view && view->frames() > 5 && !view->mirrored();
  }, std::chrono::seconds(15)));

  // General: no position chosen yet; "Left" is chosen and kept by the room.
  child<QToolButton>(dialog, QStringLiteral("meetSettingsTab_general"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return dialog->findChild<QLabel*>(QStringLiteral("meetFeedPositionHint")) != nullptr; }));
  child<QToolButton>(dialog, QStringLiteral("meetFeedPosition_left"))->click();
  EXPECT_EQ(screen->media()->shareFeedPosition(), std::optional(MeetScreenShareFeedPosition::left));
  EXPECT_TRUE(testenv::waitUntil([&] {
    auto* left = dialog->findChild<QToolButton*>(QStringLiteral("meetFeedPosition_left"));
    return left && left->isChecked() && !dialog->findChild<QLabel*>(QStringLiteral("meetFeedPositionHint"));
  }));
  QPointer<MeetSettingsDialog> closing(dialog);
  child<QToolButton>(dialog, QStringLiteral("meetSettingsClose"))->click();
  EXPECT_TRUE(testenv::waitUntil([&] { return closing.isNull(); }));
}

// The feed position chosen in one meeting is where the next meeting starts (it is not taken for
// a choice made there), and a new choice replaces the kept one.
TEST_F(MeetMediaControlsSimTest, TheFeedPositionChosenInOneMeetingIsKeptForTheNext) {
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->media()->shareFeedPosition(), std::nullopt);
  const auto openGeneralTab = [&](MeetRoomScreen* in) -> MeetSettingsDialog* {
    child<QToolButton>(in->controls(), QStringLiteral("meetControlSettings"))->click();
    auto* dialog = visibleDialog<MeetSettingsDialog>(in, QStringLiteral("meetSettingsDialog"));
    if (dialog) child<QToolButton>(dialog, QStringLiteral("meetSettingsTab_general"))->click();
    return dialog;
  };
  const auto closeDialog = [&](MeetSettingsDialog* dialog) {
    QPointer<MeetSettingsDialog> closing(dialog);
    child<QToolButton>(dialog, QStringLiteral("meetSettingsClose"))->click();
    EXPECT_TRUE(testenv::waitUntil([&] { return closing.isNull(); }));
  };
  MeetSettingsDialog* dialog = openGeneralTab(screen);
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(child<QLabel>(dialog, QStringLiteral("meetFeedPositionHint")), nullptr);
  child<QToolButton>(dialog, QStringLiteral("meetFeedPosition_left"))->click();
  EXPECT_EQ(platform::Preferences::instance().getOptionalString(QStringLiteral("meet_screen_share_feed_position")),
            std::optional<QString>(QStringLiteral("left")));
  closeDialog(dialog);
  ASSERT_NO_FATAL_FAILURE(justLeave(screen));

  MeetRoomScreen* again = openByLink();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->media()->shareFeedPosition(), std::optional(MeetScreenShareFeedPosition::left));
  EXPECT_FALSE(again->media()->shareFeedPositionChosen());
  dialog = openGeneralTab(again);
  ASSERT_NE(dialog, nullptr);
  auto* left = child<QToolButton>(dialog, QStringLiteral("meetFeedPosition_left"));
  ASSERT_NE(left, nullptr);
  EXPECT_TRUE(left->isChecked());
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("meetFeedPositionHint")), nullptr);
  child<QToolButton>(dialog, QStringLiteral("meetFeedPosition_top"))->click();
  EXPECT_TRUE(again->media()->shareFeedPositionChosen());
  EXPECT_EQ(platform::Preferences::instance().getOptionalString(QStringLiteral("meet_screen_share_feed_position")),
            std::optional<QString>(QStringLiteral("top")));
  closeDialog(dialog);
}

// The mean brightness of the columns from `left` to `right` (fractions of the width) of a frame.
double meanLuma(const testenv::RtcNodePeer::Frame& frame, double left, double right) {
  if (frame.width <= 0 || frame.luma.size() < qsizetype(frame.width) * frame.height) return -1;
  const int x0 = int(frame.width * left);
  const int x1 = std::max(x0 + 1, int(frame.width * right));
  qint64 sum = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = x0; x < x1; ++x) sum += quint8(frame.luma[qsizetype(y) * frame.width + x]);
  return double(sum) / double(qint64(x1 - x0) * frame.height);
}

// The mean brightness of a thumbnail in the picker.
double meanLuma(const QIcon& icon) {
  const QImage grey = icon.pixmap(QSize(192, 108)).toImage().convertToFormat(QImage::Format_Grayscale8);
  if (grey.isNull()) return -1;
  qint64 sum = 0;
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x) sum += grey.constScanLine(y)[x];
  return double(sum) / double(grey.width() * grey.height());
}

// The bar's share button opens the picker over the display's screen and windows, each with a
// picture; the window picked there is what the other person receives, and the button stops it.
TEST_F(MeetMediaControlsSimTest, TheShareButtonSharesTheWindowPickedInThePicker) {
  // Gone only after the program (its capture holds a connection to the display).
  xDisplay = std::make_unique<testenv::XDisplay>();
  testenv::XDisplay& display = *xDisplay;
  ASSERT_FALSE(display.name().isEmpty());
  ASSERT_TRUE(testenv::waitUntil([&] {
    const auto sources = listX11ScreenSources(display.name());
    return std::any_of(sources.begin(), sources.end(), [](const MeetScreenSource& s) { return s.window; });
  }, std::chrono::seconds(20)));
  ASSERT_NO_FATAL_FAILURE(launch());
  meet->setScreenShareDelegate(std::make_shared<MeetScreenSharePickerDelegate>(display.name()));
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"));
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  auto* session = qobject_cast<LiveKitMeetRoomSession*>(screen->state()->session());
  ASSERT_NE(session, nullptr);
  const QString me = screen->state()->selfParticipantId();
  auto* share = child<QToolButton>(screen->controls(), QStringLiteral("meetControlShare"));
  ASSERT_NE(share, nullptr);

  // Cancelled: nothing is shared.
  share->click();
  auto* picker = visibleDialog<MeetScreenSharePicker>(screen, QStringLiteral("meetScreenSharePicker"));
  ASSERT_NE(picker, nullptr);
  QPointer<MeetScreenSharePicker> cancelled(picker);
  child<QPushButton>(picker, QStringLiteral("meetScreenShareCancel"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return cancelled.isNull(); }));
  EXPECT_FALSE(session->screenShareEnabled());

  share->click();
  picker = visibleDialog<MeetScreenSharePicker>(screen, QStringLiteral("meetScreenSharePicker"));
  ASSERT_NE(picker, nullptr);
  auto* sources = child<QListWidget>(picker, QStringLiteral("meetScreenShareSources"));
  ASSERT_NE(sources, nullptr);
  QStringList titles;
  for (int i = 0; i < sources->count(); ++i) titles << sources->item(i)->text();
  ASSERT_TRUE(titles.contains(QStringLiteral("Screen 1"))) << titles.join(QLatin1Char(',')).toStdString();
  const int clock = int(titles.indexOf(QStringLiteral("xclock")));
  ASSERT_GE(clock, 0) << titles.join(QLatin1Char(',')).toStdString();
  // The window's picture: the clock's white face (the placeholder is dark grey).
  EXPECT_TRUE(testenv::waitUntil([&] { return meanLuma(sources->item(clock)->icon()) > 100; }));
  auto* start = child<QPushButton>(picker, QStringLiteral("meetScreenShareStart"));
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(start->isEnabled());
  sources->setCurrentRow(clock);
  ASSERT_TRUE(start->isEnabled());
  start->click();

  // Bo receives the window: the clock's square, light face between the dark bars that fit it
  // into the share's wide frames (a share of the wide screen would have no bars).
  const QString screenKey = me + QStringLiteral("/screen_share");
  ASSERT_TRUE(testenv::waitUntil([&] { return session->screenShareEnabled(); }, std::chrono::seconds(15)));
  ASSERT_TRUE(bo->framesGrow(screenKey, 10));
  double face = -1, side = -1;
  EXPECT_TRUE(testenv::waitUntil([&] {
    const auto f = bo->lastFrame(me, QStringLiteral("screen_share"));
    if (!f) return false;
    face = meanLuma(*f, 0.4, 0.6);
    side = meanLuma(*f, 0.0, 0.15);
    return face > 180 && side < 50;
  }, std::chrono::seconds(15))) << "face " << face << ", side " << side;

  // The button again stops the share; Bo sees it go.
  share->click();
  EXPECT_TRUE(testenv::waitUntil([&] { return !session->screenShareEnabled(); }, std::chrono::seconds(15)));
  EXPECT_TRUE(bo->publication(screenKey, [](const QJsonObject& p) { return p.isEmpty(); }).isEmpty());
}

// A Wayland session, where X11 capture sees nothing, gets a clear message instead of a picker.
TEST(MeetScreenSharePickerTest, AWaylandSessionGetsAMessageInsteadOfAPicker) {
  const QByteArray before = qgetenv("XDG_SESSION_TYPE");
  qputenv("XDG_SESSION_TYPE", "wayland");
  MeetScreenSharePickerDelegate delegate;
  const MeetScreenSharePick pick = testenv::run(delegate.prepare(nullptr));
  if (before.isEmpty()) qunsetenv("XDG_SESSION_TYPE");
  else qputenv("XDG_SESSION_TYPE", before);
  EXPECT_FALSE(pick.selection.has_value());
  EXPECT_TRUE(pick.message.contains(QStringLiteral("Wayland"))) << pick.message.toStdString();
}

// The picker is up at once: the sources' pictures are grabbed on a worker, never on the window's
// thread, and each shows as it arrives. A picker closed while a grab is held drops that picture
// and starts no further grab.
TEST(MeetScreenSharePickerTest, PicturesAreGrabbedOffTheWindowThreadAndArriveAfterThePickerShows) {
  QList<MeetScreenSource> sources;
  for (int i = 0; i < 3; ++i)
    sources.append({QStringLiteral("x11-screen::99:%1").arg(i), QStringLiteral("Screen %1").arg(i + 1), false, 640, 480});
  struct Grabs {
    QMutex mutex;
    QList<QThread*> threads;
    QSemaphore gate;
    std::atomic_int started{0};
    std::atomic_int finished{0};
  };
  auto grabs = std::make_shared<Grabs>();
  const MeetScreenSharePicker::Grabber grab = [grabs](const QString&, QSize bounds) {
    {
      QMutexLocker lock(&grabs->mutex);
      grabs->threads << QThread::currentThread();
    }
    ++grabs->started;
    // Held until the test lets it go (a slow window), at most 10 s.
    grabs->gate.tryAcquire(1, 10000);
    QImage picture(bounds, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ++grabs->finished;
    return picture;
  };

  auto* picker = new MeetScreenSharePicker(sources, nullptr, grab);
  picker->show();
  ASSERT_TRUE(testenv::waitUntil([&] { return grabs->started.load() >= 1; }));
  // The first grab is held, and the picker is up and lists every source meanwhile.
  EXPECT_TRUE(picker->isVisible());
  EXPECT_EQ(picker->findChild<QListWidget*>(QStringLiteral("meetScreenShareSources"))->count(), 3);
  EXPECT_EQ(picker->thumbnailsShown(), 0);
  grabs->gate.release(3);
  EXPECT_TRUE(testenv::waitUntil([&] { return picker->thumbnailsShown() == 3; }));
  {
    QMutexLocker lock(&grabs->mutex);
    ASSERT_EQ(grabs->threads.size(), 3);
    for (QThread* thread : grabs->threads) EXPECT_NE(thread, QCoreApplication::instance()->thread());
  }
  delete picker;

  // Closed while its first grab is held.
  picker = new MeetScreenSharePicker(sources, nullptr, grab);
  picker->show();
  ASSERT_TRUE(testenv::waitUntil([&] { return grabs->started.load() == 4; }));
  delete picker;
  grabs->gate.release(3);
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(15000));
  EXPECT_EQ(grabs->finished.load(), 4);
  EXPECT_EQ(grabs->started.load(), 4);
  // The late picture's queued call finds no picker and does nothing.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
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
using testenv::FixedProvider;

// The user in a colleague's meeting (asked from the Meetings tab, let in by its host, Bob): the
// host locks the camera while the background dialog is open, and the dialog's "Turn camera on"
// keeps the lock as the camera button does (it asks the host instead of turning it on).
TEST_F(MeetMediaControlsSimTest, TheBackgroundDialogsTurnCameraOnKeepsTheHostsCameraLock) {
  ASSERT_NO_FATAL_FAILURE(launch(true));
  // Tall enough for the dialog's preview (and its "Turn camera on"); the program holds its
  // window at a set size, the user's resizing is played here.
  wm.setResizable(true);
  wm.setMaximumSize(QSize(4000, 4000));
  window.resize(1280, 1000);
  const testenv::ColleagueMeeting bobs = testenv::startColleagueMeeting(QStringLiteral("Bob's review"));
  MeetRoomScreen* room = testenv::joinColleagueMeeting(*app, bobs);
  ASSERT_NE(room, nullptr);
  ASSERT_FALSE(room->state()->isHost());
  QStringList toasts;
  QObject::connect(room->state(), &MeetRoomState::toastRequested, [&](const QString& t) { toasts << t; });
  auto* session = qobject_cast<LiveKitMeetRoomSession*>(room->state()->session());
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->backgroundEffects() && session->backgroundEffects()->capability().state == MeetBackgroundCapabilityState::available;
  }, std::chrono::seconds(20)));
  ASSERT_FALSE(session->cameraEnabled());

  // The dialog, opened with the camera off, offers to turn it on.
  MeetControlsBar* bar = room->controls();
  bar->findChild<QToolButton*>(QStringLiteral("meetControlCameraCaret"))->click();
  child<QToolButton>(bar, QStringLiteral("meetTrayBackgrounds"))->click();
  auto* dialog = visibleDialog<MeetBackgroundEffectsDialog>(room, QStringLiteral("meetBackgroundDialog"));
  ASSERT_NE(dialog, nullptr);
  ASSERT_GE(dialog->height(), 560) << room->height();
  QPushButton* turnOn = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (QPushButton* b : dialog->findChildren<QPushButton*>(QStringLiteral("meetBackgroundCameraOn")))
      if (b->isVisible()) turnOn = b;
    return turnOn != nullptr;
  }));

  // Bob locks everybody's camera; the room learns it from the policy packet.
  ASSERT_NO_FATAL_FAILURE(testenv::colleagueSetsPolicy(bobs, {{"cameraLocked", true}}));
  ASSERT_TRUE(testenv::waitUntil([&] { return room->state()->sourceLocked(MeetMediaSourceKind::camera); }, std::chrono::seconds(15)));

  // "Turn camera on" asks Bob for the camera, as the camera button would; the camera stays off.
  turnOn->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return toasts.contains(QStringLiteral("Asked the host for your camera.")); }))
      << toasts.join(QStringLiteral(" | ")).toStdString();
  EXPECT_FALSE(session->cameraEnabled());
  const auto requests = valueOf(testenv::run(bobs.api().mediaAccessRequests(bobs.bobAuth, bobs.meetingId)));
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests.first().source, MeetMediaSourceKind::camera);
  dialog->close();
  testenv::run(room->state()->leave());
}

class MeetLockedMediaSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::reset();
    testenv::liveKitControl("POST", QStringLiteral("reset"));
    Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "alice"}, {"token", "tk-alice"}});
    const auto config =
        TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
    host = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config), std::make_shared<FixedProvider>(QStringLiteral("tk-alice")));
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

  // The host changes the room policy; the packet the control plane publishes carries it to
  // everyone in the room.
  void hostSetsPolicy(const QJsonObject& patch) {
    const MeetHostAuth auth = MeetBearerHostAuth{QStringLiteral("Alice")};
    const MeetApiService hostApi = MeetApiService::forClient(host);
    const int version = valueOf(testenv::run(hostApi.roomPolicy(auth, meetingId))).policy.version;
    valueOf(testenv::run(hostApi.updateRoomPolicy(auth, meetingId, patch, version)));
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
    // The host's changes reach the guest as room packets; one sent before the guest's data
    // channel is open is lost (the room's periodic repair reloads it within 45 s).
    ASSERT_TRUE(testenv::roomPacketsReach(meetingId, screen->state()->selfParticipantId()));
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
