// The room's microphone, camera and device rules over an in-memory session (no media server, no
// control plane): what a press on a locked or paused source does, what a failed switch says,
// and which device picks the next join remembers.
#include <QCoreApplication>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/fake_meet_session.h"
#include "tests/support/test_env.h"

using namespace tesmo::meet;
using testenv::FakeMeetSession;
using testenv::FakeMeetSessionFactory;

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// What the room is opened with.
struct RoomSetup {
  MeetMediaLocks locks;
  bool microphoneRequestsAllowed = true;
  bool cameraRequestsAllowed = true;
  bool microphoneOn = false;
  bool cameraOn = false;
  // A guest with a room authority (asking the host needs one); else a plain participant.
  bool withAuthority = true;
  std::function<void(FakeMeetSession&)> prepare;
};

// A plain participant's room (the host's privacy controls on) over a fake session, joined.
class FakeRoom {
 public:
  explicit FakeRoom(const RoomSetup& setup = {}) {
    factory = std::make_shared<FakeMeetSessionFactory>(setup.prepare);
    MeetRoomParams params = testenv::offlineRoomParams(clock);
    params.sessionFactory = factory;
    params.features.hostPrivacyControls = true;
    params.microphoneOn = setup.microphoneOn;
    params.cameraOn = setup.cameraOn;
    params.token.participantId = QStringLiteral("p-self");
    params.token.mediaLocks = setup.locks;
    MeetMediaPolicy policy;
    policy.microphoneRequestsAllowed = setup.microphoneRequestsAllowed;
    policy.cameraRequestsAllowed = setup.cameraRequestsAllowed;
    params.token.policy = policy;
    if (setup.withAuthority) params.moderatorAuth = GuestMeetModeratorAuth{QStringLiteral("guest-token"), QStringLiteral("Gia")};
    params.preferences = preferences;
    params.interruptions = &phone;
    state = std::make_unique<MeetRoomState>(std::move(params));
    QObject::connect(state.get(), &MeetRoomState::toastRequested, [this](const QString& text) { toasts << text; });
    media = std::make_unique<MeetRoomMedia>(state.get());
    state->start();
    settle();
  }
  ~FakeRoom() {
    media.reset();
    state.reset();
    settle();
  }
  FakeMeetSession* session() const { return factory->made; }
  bool on(MeetMediaSourceKind kind) const {
    return kind == MeetMediaSourceKind::camera ? state->cameraEnabled() : state->microphoneEnabled();
  }
  std::optional<MeetJoinPreferences> saved() { return testenv::run(preferences->load()); }

  testenv::ManualScheduler clock;
  MeetMediaInterruptionStream phone;
  std::shared_ptr<MeetInMemoryPreferencesStore> preferences = std::make_shared<MeetInMemoryPreferencesStore>();
  std::shared_ptr<FakeMeetSessionFactory> factory;
  std::unique_ptr<MeetRoomState> state;
  std::unique_ptr<MeetRoomMedia> media;
  QStringList toasts;
};

MeetMediaDevice device(MeetDeviceKind kind, const QString& id) {
  MeetMediaDevice d;
  d.id = id;
  d.label = id;
  d.kind = kind;
  return d;
}

}  // namespace

TEST(MeetRoomMediaFake, TheRoomJoinsOverItsParamsFactoryAndWithoutOneFailsItsJoin) {
  {
    FakeRoom room;
    ASSERT_TRUE(room.session());
    EXPECT_EQ(room.factory->creates, 1);
    EXPECT_EQ(room.state->view(), MeetRoomState::View::room);
    EXPECT_EQ(room.state->session()->media(), static_cast<MeetSessionMedia*>(room.session()));
  }
  // Nobody chose a session: the join fails with a message, nothing crashes.
  testenv::ManualScheduler clock;
  MeetRoomParams params = testenv::offlineRoomParams(clock);
  QList<MeetEvent> events;
  params.onEvent = [&events](const MeetEvent& e) { events << e; };
  MeetRoomState room(std::move(params));
  room.start();
  settle();
  ASSERT_EQ(room.view(), MeetRoomState::View::error);
  EXPECT_EQ(room.fatal()->message, QStringLiteral("Could not join the media session."));
  EXPECT_EQ(room.session(), nullptr);
  EXPECT_FALSE(room.microphoneEnabled());
  const auto failures = std::count_if(events.begin(), events.end(), [](const MeetEvent& e) { return e.kind == MeetEventKind::failure; });
  EXPECT_EQ(failures, 1);
}

// A room that goes while one of its coroutines waits on the room's clock ends that wait with it:
// the wait's timer is cancelled and the waiting frames run to their end, even when the clock
// never moves again.
TEST(MeetRoomMediaFake, ARoomThatGoesEndsTheWaitsOnItsClock) {
  FakeRoom room;
  // The meeting's clock is looked up again half a second after a failed lookup (offline, every
  // lookup fails).
  ASSERT_TRUE(testenv::waitUntil([&] { return room.clock.pendingDelays().contains(500); }));
  room.media.reset();
  room.state.reset();
  EXPECT_EQ(room.clock.pendingCount(), 0);
}

// A press on the microphone or camera button: a source the host locked is not turned on (the
// room says so, or asks the host), turning a source off always works, a phone call's pause
// holds both ways, and a failed switch says why.
TEST(MeetRoomMediaFake, TheSourceButtonsFollowTheLocksThePauseAndTheFailures) {
  struct Case {
    const char* what;
    MeetMediaSourceKind kind;
    RoomSetup setup;
    bool pendingBefore = false;  // an earlier request to the host still open
    bool phoneCall = false;
    bool onAfter;                // the source after the press
    QStringList switches;        // what the session was asked
    QString toast;               // empty: none
    bool asksHost = false;
  };
  const auto mic = MeetMediaSourceKind::microphone;
  const auto camera = MeetMediaSourceKind::camera;
  RoomSetup micLocked;
  micLocked.locks.microphone = true;
  micLocked.microphoneRequestsAllowed = false;
  RoomSetup cameraLocked;
  cameraLocked.locks.camera = true;
  cameraLocked.cameraRequestsAllowed = false;
  RoomSetup cameraLockedAsk;
  cameraLockedAsk.locks.camera = true;
  RoomSetup micLockedAsk;
  micLockedAsk.locks.microphone = true;
  RoomSetup micLockedOn = micLocked;
  micLockedOn.microphoneOn = true;
  RoomSetup cameraLockedOn = cameraLocked;
  cameraLockedOn.cameraOn = true;
  RoomSetup serverRefusesCamera;
  serverRefusesCamera.cameraRequestsAllowed = false;
  serverRefusesCamera.prepare = [](FakeMeetSession& s) { s.mayPublishCamera = false; };
  RoomSetup micOn;
  micOn.microphoneOn = true;
  RoomSetup noCamera;
  noCamera.prepare = [](FakeMeetSession& s) { s.cameraError = QStringLiteral("Cannot identify device '/dev/video0'"); };
  RoomSetup cameraBusy;
  cameraBusy.prepare = [](FakeMeetSession& s) { s.cameraError = QStringLiteral("Device or resource busy"); };
  RoomSetup micBroken;
  micBroken.prepare = [](FakeMeetSession& s) { s.microphoneError = QStringLiteral("Cannot identify device 'hw:0'"); };

  const QList<Case> cases = {
      {"a free microphone goes on", mic, {}, false, false, true, {"microphone on"}, {}},
      {"a locked microphone stays off", mic, micLocked, false, false, false, {},
       "The host has locked your microphone."},
      {"a locked camera stays off", camera, cameraLocked, false, false, false, {}, "The host has locked your camera."},
      {"a camera the server may not publish stays off", camera, serverRefusesCamera, false, false, false, {},
       "The host has locked your camera."},
      {"a locked camera asks the host", camera, cameraLockedAsk, false, false, false, {}, {}, true},
      {"a locked microphone asks the host", mic, micLockedAsk, false, false, false, {}, {}, true},
      {"a second ask is refused", camera, cameraLockedAsk, true, false, false, {},
       "You have already asked the host about your camera."},
      {"a locked microphone that is on goes off", mic, micLockedOn, false, false, false, {"microphone off"}, {}},
      {"a locked camera that is on goes off", camera, cameraLockedOn, false, false, false, {"camera off"}, {}},
      {"a phone call's pause keeps the microphone off", mic, {}, false, true, false, {},
       "Meeting capture is paused during the phone call."},
      {"a phone call's pause answers a locked source too", camera, cameraLocked, false, true, false, {},
       "Meeting capture is paused during the phone call."},
      {"no camera device", camera, noCamera, false, false, false, {"camera on"}, "No camera found"},
      {"a camera in use elsewhere", camera, cameraBusy, false, false, false, {"camera on"}, "Camera unavailable."},
      {"a microphone that cannot start", mic, micBroken, false, false, false, {"microphone on"},
       "Microphone unavailable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool asked = false;  // (outlives the room, which may still say it changed while it goes)
    FakeRoom room(c.setup);
    ASSERT_EQ(room.state->view(), MeetRoomState::View::room);
    FakeMeetSession* session = room.session();
    ASSERT_TRUE(session);
    if (c.phoneCall) {
      room.phone.add({MeetMediaInterruptionKind::began, QStringLiteral("call")});
      settle();
      ASSERT_TRUE(room.state->mediaInterrupted());
    }
    if (c.pendingBefore) room.state->setAccessPending(c.kind, true);
    session->switches.clear();
    room.toasts.clear();
    // Asking marks the request open until the host answers (here the request itself goes to a
    // server that is not there, and its failure is said when it comes).
    QObject::connect(room.state.get(), &MeetRoomState::changed, [&] {
      if (!c.pendingBefore && room.state && room.state->accessPending(c.kind)) asked = true;
    });

    testenv::run(room.media->toggleSource(c.kind));
    EXPECT_EQ(room.on(c.kind), c.onAfter);
    EXPECT_EQ(session->switches, c.switches);
    EXPECT_EQ(asked, c.asksHost);
    if (c.asksHost) {
      for (const QString& locked : {QStringLiteral("The host has locked your camera."),
                                    QStringLiteral("The host has locked your microphone.")})
        EXPECT_FALSE(room.toasts.contains(locked));
    } else if (c.toast.isEmpty()) {
      EXPECT_TRUE(room.toasts.isEmpty()) << room.toasts.join(QStringLiteral(" | ")).toStdString();
    } else {
      EXPECT_EQ(room.toasts, QStringList{c.toast});
    }
  }
}

// Whatever path asks, the state refuses to turn a locked source on and says why, and turns it
// off; a session without local media says it has none.
TEST(MeetRoomMediaFake, TheStateRefusesALockedSourceOnEveryPath) {
  RoomSetup locked;
  locked.locks.camera = true;
  locked.locks.microphone = true;
  locked.cameraOn = true;
  FakeRoom room(locked);
  FakeMeetSession* session = room.session();
  ASSERT_TRUE(session);
  ASSERT_TRUE(room.state->cameraEnabled());
  EXPECT_EQ(testenv::run(room.state->setSourceEnabled(MeetMediaSourceKind::microphone, true)),
            MeetStepError(QStringLiteral("The host has locked your microphone.")));
  EXPECT_FALSE(testenv::run(room.state->setSourceEnabled(MeetMediaSourceKind::camera, false)).has_value());
  EXPECT_FALSE(room.state->cameraEnabled());
  EXPECT_EQ(testenv::run(room.state->setSourceEnabled(MeetMediaSourceKind::camera, true)),
            MeetStepError(QStringLiteral("The host has locked your camera.")));
  EXPECT_EQ(session->switches, QStringList{QStringLiteral("camera off")});

  // The same room over a session without local media.
  testenv::ManualScheduler clock;
  MeetRoomParams params = testenv::offlineRoomParams(clock);
  params.sessionFactory = std::make_shared<FakeMeetSessionFactory>(nullptr, false);
  MeetRoomState state(std::move(params));
  state.start();
  settle();
  ASSERT_EQ(state.view(), MeetRoomState::View::room);
  EXPECT_EQ(state.session()->media(), nullptr);
  EXPECT_EQ(testenv::run(state.setSourceEnabled(MeetMediaSourceKind::microphone, true)),
            MeetStepError(QStringLiteral("This session has no local media.")));
}

// A device picked in a tray or the settings is remembered for the next join only when the
// session took it.
TEST(MeetRoomMediaFake, OnlyADeviceTheSessionTookIsRemembered) {
  struct Case {
    const char* what;
    MeetDeviceKind kind;
    QString id;
    bool refuse;
    std::optional<QString> selected;  // the session's selection afterwards
    std::optional<QString> saved;     // what the next join remembers
  };
  const QList<Case> cases = {
      {"a listed camera", MeetDeviceKind::camera, "cam-2", false, QStringLiteral("cam-2"), QStringLiteral("cam-2")},
      {"a listed microphone", MeetDeviceKind::microphone, "mic-2", false, QStringLiteral("mic-2"), QStringLiteral("mic-2")},
      {"a busy session refuses the camera", MeetDeviceKind::camera, "cam-2", true, QStringLiteral("cam-1"), std::nullopt},
      {"a device that is not listed", MeetDeviceKind::speaker, "gone", false, QStringLiteral("spk-1"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoomSetup setup;
    const bool refuse = c.refuse;
    setup.prepare = [refuse](FakeMeetSession& s) {
      MeetDeviceState devices;
      devices.cameras = {device(MeetDeviceKind::camera, QStringLiteral("cam-1")),
                         device(MeetDeviceKind::camera, QStringLiteral("cam-2"))};
      devices.microphones = {device(MeetDeviceKind::microphone, QStringLiteral("mic-1")),
                             device(MeetDeviceKind::microphone, QStringLiteral("mic-2"))};
      devices.speakers = {device(MeetDeviceKind::speaker, QStringLiteral("spk-1"))};
      devices.selectedCameraId = QStringLiteral("cam-1");
      devices.selectedMicrophoneId = QStringLiteral("mic-1");
      devices.selectedSpeakerId = QStringLiteral("spk-1");
      s.setDevices(devices);
      s.refuseDevicePicks = refuse;
    };
    FakeRoom room(setup);
    FakeMeetSession* session = room.session();
    ASSERT_TRUE(session);
    testenv::run(room.media->selectDevice(MeetDevicePick{c.kind, c.id}));
    settle();
    EXPECT_EQ(session->picks, QStringList{c.id});
    EXPECT_EQ(session->devices().selectedIdOf(c.kind), c.selected);
    const std::optional<MeetJoinPreferences> saved = room.saved();
    std::optional<QString> remembered;
    if (saved) {
      switch (c.kind) {
        case MeetDeviceKind::camera:
          remembered = saved->cameraId;
          break;
        case MeetDeviceKind::microphone:
          remembered = saved->microphoneId;
          break;
        case MeetDeviceKind::speaker:
          remembered = saved->speakerId;
          break;
      }
    }
    EXPECT_EQ(remembered, c.saved);
  }
}
