#pragma once
// The running program with a signed-in user and a meeting room of theirs on the simulator, for
// the room's tests: the room opened from the meeting link as the system hands it over, a guest
// admitted by the host (their control-plane authority, no media) and that guest's own room
// beside it, and the control plane's data packets handed to the media server, which carries
// them to the room. The root's quiet variant (silence and a black picture). Header-only: each
// test program links the room library itself.
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tests/support/meet_room_root.h"

namespace testenv {

class MeetRoomSimFixture : public MeetRoomRoot {
 protected:
  explicit MeetRoomSimFixture(QString roomTitle) : roomTitle_(std::move(roomTitle)) {}

  void SetUp() override {
    MeetRoomRoot::SetUp();
    window.resize(1100, 760);
    launch(roomTitle_, TestMedia::quiet);
  }

  void TearDown() override {
    guestScreen.reset();
    if (app && app->services().sipService) app->services().sipService->disconnect();
    MeetRoomRoot::TearDown();
  }

  // A guest admitted by the host (no media): their control-plane authority. `guest` is their
  // client, `guestToken` their token and `guestMediaToken` their media credentials.
  tesmo::meet::MeetHostAuth admitGuest(const QString& name) {
    using namespace tesmo::meet;
    const Guest asked = askToJoin(name);
    guest = asked.client;
    guestToken = asked.guestToken;
    meetValueOf(run(api->client()->admit(meetingId, asked.participantId, true)));
    // Taking the media credentials puts the guest in the meeting.
    guestMediaToken = meetValueOf(run(guest->guestToken(meetingId, guestToken)));
    return MeetHostAuth(GuestMeetModeratorAuth{guestToken, name});
  }

  // The admitted guest's own room (a plain participant's) with the given features, shown at
  // that size; it once it is up (kept in `guestScreen`).
  tesmo::meet::MeetRoomScreen* openGuestRoom(const tesmo::meet::MeetHostAuth& auth, const QString& name,
                                             const tesmo::meet::MeetRoomFeatures& features, QSize size) {
    using namespace tesmo::meet;
    LiveKitMediaOptions m;
    m.iceAddresses = {simHost()};
    m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=silence");
    m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=black");
    m.devices = std::make_shared<MeetTestDeviceCatalog>();
    MeetRoomParams params(MeetApiService::forClient(guest));
    params.client = guest;
    params.sessionFactory = std::make_shared<LiveKitMeetRoomSessionFactory>(m);
    params.meetingId = meetingId;
    params.token = guestMediaToken;
    params.displayName = name;
    params.moderatorAuth = std::get<GuestMeetModeratorAuth>(auth);
    params.features = features;
    guestScreen = std::make_unique<MeetRoomScreen>(std::make_unique<MeetRoomState>(std::move(params)));
    guestScreen->resize(size);
    guestScreen->show();
    EXPECT_TRUE(waitUntil([&] { return guestScreen->state()->view() == MeetRoomState::View::room; }, std::chrono::seconds(25)));
    return guestScreen.get();
  }

  std::shared_ptr<tesmo::meet::TesmoMeetClient> guest;
  QString guestToken;
  tesmo::meet::MeetToken guestMediaToken;
  // The admitted guest's room (openGuestRoom).
  std::unique_ptr<tesmo::meet::MeetRoomScreen> guestScreen;

 private:
  QString roomTitle_;
};

}  // namespace testenv
