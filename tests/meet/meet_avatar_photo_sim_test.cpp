// People's pictures in the meeting avatars, against the simulator: the tenant serves the pictures
// over https on its own host and the meeting control plane puts their addresses in each
// participant's media-room metadata. The loader fetches only https addresses on the tenant's
// host, cuts off a body over its byte limit, and fetches each address once, a failure included.
// In the running program's meeting room, with real LiveKit clients (@livekit/rtc-node) as the
// guests, a guest with a picture shows it in their tile and their row of the participants panel;
// a guest without one, and a guest whose picture is missing, show their initials, and the missing
// picture is asked for once. A picture that changes keeps the old one showing until the new one
// is there; a picture taken away leaves the initials.
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QToolButton>
#include <QUuid>

#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_meet/src/home/meet_webinar_views.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/room/stage/meet_stage_geometry.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_photo_loader.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/meet_roster_probe.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::simHost;
using testenv::waitUntil;

// The tenant serves a one-colour picture (or these bytes) at /avr/<name>.
void servePicture(const QString& name, QColor colour) {
  Sim::call("POST", QStringLiteral("/__sim/picture"),
            {{"name", name}, {"colour", QJsonArray{colour.red(), colour.green(), colour.blue()}}});
}
void serveBytes(const QString& name, const QByteArray& bytes, const QString& type) {
  Sim::call("POST", QStringLiteral("/__sim/picture"),
            {{"name", name}, {"base64", QString::fromLatin1(bytes.toBase64())}, {"contentType", type}});
}
QString pictureAddress(const QString& name) { return QStringLiteral("https://%1:8443/avr/%2").arg(simHost(), name); }
qsizetype fetches(const QString& name) { return Sim::requestsTo(QStringLiteral("/avr/") + name, QStringLiteral("GET")).size(); }

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 && std::abs(a.blue() - b.blue()) <= 24;
}

// ---------------------------------------------------------------------------------------------

class MeetPhotoLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::reset();
    MeetPhotoLoader::instance().clear();
    MeetPhotoLoader::instance().setTenantHosts([] { return QStringList{simHost()}; });
  }
  void TearDown() override { MeetPhotoLoader::instance().setTenantHosts({}); }

  // Requests the address and waits until it settles.
  static MeetPhotoLoader::Status load(const QString& address) {
    MeetPhotoLoader& loader = MeetPhotoLoader::instance();
    MeetPhotoLoader::Status status = loader.request(address);
    waitUntil([&] { return (status = loader.request(address)) != MeetPhotoLoader::Status::loading; },
              std::chrono::seconds(20));
    return status;
  }
};

TEST_F(MeetPhotoLoaderTest, OnlyTheTenantsHttpsPicturesWithinTheLimitLoadAndEachAddressIsFetchedOnce) {
  servePicture(QStringLiteral("ok.png"), QColor(0x10, 0xC0, 0x40));
  serveBytes(QStringLiteral("big.png"), QByteArray(MeetPhotoLoader::kMaxBytes + 1, 'x'), QStringLiteral("image/png"));
  serveBytes(QStringLiteral("text.png"), QByteArrayLiteral("<html>not a picture</html>"), QStringLiteral("text/html"));
  using S = MeetPhotoLoader::Status;
  using F = MeetPhotoLoader::Failure;
  struct Case {
    const char* what;
    QString address;
    QString file;  // what the tenant would have been asked for
    S status;
    F failure;
    qsizetype fetched;
  };
  const QString host = simHost();
  const QList<Case> cases = {
      {"plain http", QStringLiteral("http://%1:8443/avr/ok.png").arg(host), QStringLiteral("ok.png"), S::failed, F::refused, 0},
      {"another host", QStringLiteral("https://pictures.elsewhere.example/avr/ok.png"), QStringLiteral("ok.png"), S::failed,
       F::refused, 0},
      {"user info", QStringLiteral("https://someone@%1:8443/avr/ok.png").arg(host), QStringLiteral("ok.png"), S::failed,
       F::refused, 0},
      {"over the byte limit", pictureAddress(QStringLiteral("big.png")), QStringLiteral("big.png"), S::failed, F::tooLarge, 1},
      {"not a picture", pictureAddress(QStringLiteral("text.png")), QStringLiteral("text.png"), S::failed, F::notImage, 1},
      {"missing", pictureAddress(QStringLiteral("gone.png")), QStringLiteral("gone.png"), S::failed, F::download, 1},
      {"the tenant's picture", pictureAddress(QStringLiteral("ok.png")), QStringLiteral("ok.png"), S::ready, F::none, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(c.address), c.status);
    EXPECT_EQ(MeetPhotoLoader::instance().failure(c.address), c.failure);
  }
  const QImage ok = MeetPhotoLoader::instance().image(pictureAddress(QStringLiteral("ok.png")));
  ASSERT_FALSE(ok.isNull());
  EXPECT_TRUE(near(ok.pixelColor(32, 32), QColor(0x10, 0xC0, 0x40)));
  // Asked for again (as every avatar of a person asks): nothing more is fetched, failures included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(c.address), c.status);
  }
  for (const QString& file : {QStringLiteral("ok.png"), QStringLiteral("big.png"), QStringLiteral("text.png"),
                              QStringLiteral("gone.png")})
    EXPECT_EQ(fetches(file), 1) << file;
}

// ---------------------------------------------------------------------------------------------

class MeetAvatarPhotoSimTest : public testenv::MeetRoomRoot {
 protected:
  void SetUp() override {
    MeetRoomRoot::SetUp();
    MeetPhotoLoader::instance().clear();
  }

  // The guest with this e-mail has this picture at the tenant (a file name of its folder).
  static void givePicture(const QString& guestName, const QString& file) {
    Sim::call("POST", QStringLiteral("/__sim/person-picture"),
              {{"email", guestName.toLower() + QStringLiteral("@guest.example")}, {"image", file}});
  }

  MeetParticipantTile* tileOf(MeetRoomScreen* room, const QString& name) {
    MeetParticipantTile* tile = nullptr;
    waitUntil([&] {
      tile = room->stage()->tile(peerIds.value(name) + QStringLiteral("#camera"));
      return tile && tile->isVisible() && tile->width() > 0;
    });
    return tile;
  }

  // The colour of the tile's avatar near the top of its circle (above the initials).
  static QColor avatarColourOf(MeetParticipantTile* tile) {
    const QImage picture = tile->grab().toImage();
    const double size = meetTileAvatarSize(QSizeF(tile->size()));
    const QPoint at(int(tile->width() / 2.0), int(tile->height() / 2.0 - size * 0.35));
    return picture.pixelColor(at * picture.devicePixelRatio());
  }

  // The avatar of the person's row in the participants panel.
  static MeetAvatar* rosterAvatarOf(MeetRosterPanel* panel, const QString& name) {
    for (QWidget* row : panel->findChildren<QWidget*>(QStringLiteral("meetRosterRow"))) {
      auto* title = row->findChild<QLabel*>(QStringLiteral("meetRosterName"));
      if (row->isVisible() && title && title->text() == name) return row->findChild<MeetAvatar*>();
    }
    return nullptr;
  }

  const QColor picked{0x10, 0xC0, 0x40};
};

TEST_F(MeetAvatarPhotoSimTest, AGuestsPictureShowsInTheirTileAndRowWhileNoneOrAMissingOneLeavesTheInitials) {
  servePicture(QStringLiteral("pia.png"), picked);
  givePicture(QStringLiteral("Pia"), QStringLiteral("pia.png"));
  givePicture(QStringLiteral("Fay"), QStringLiteral("fay.png"));  // the tenant has no such file
  ASSERT_NO_FATAL_FAILURE(launch());
  joinPeer(QStringLiteral("Pia"), false);
  joinPeer(QStringLiteral("Noa"), false);
  joinPeer(QStringLiteral("Fay"), false);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);

  MeetParticipantTile* pia = tileOf(room, QStringLiteral("Pia"));
  MeetParticipantTile* noa = tileOf(room, QStringLiteral("Noa"));
  MeetParticipantTile* fay = tileOf(room, QStringLiteral("Fay"));
  ASSERT_TRUE(pia && noa && fay);
  EXPECT_EQ(pia->state().avatarPhoto, pictureAddress(QStringLiteral("pia.png")));
  ASSERT_TRUE(waitUntil([&] { return pia->avatarPhotoShown(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(near(avatarColourOf(pia), picked)) << avatarColourOf(pia).name().toStdString();
  // Fay's address fails; both keep the initials on their colour.
  ASSERT_TRUE(waitUntil([&] {
    return MeetPhotoLoader::instance().failure(pictureAddress(QStringLiteral("fay.png"))) == MeetPhotoLoader::Failure::download;
  }, std::chrono::seconds(20)));
  for (MeetParticipantTile* tile : {noa, fay}) {
    SCOPED_TRACE(tile->state().participant.name.toStdString());
    EXPECT_FALSE(tile->avatarPhotoShown());
    EXPECT_TRUE(near(avatarColourOf(tile), tile->state().avatarColor)) << avatarColourOf(tile).name().toStdString();
  }
  EXPECT_TRUE(noa->state().avatarPhoto.isEmpty());

  // The participants panel: the same pictures and initials.
  MeetRosterPanel* panel = testenv::openRosterPanel(room);
  ASSERT_NE(panel, nullptr);
  MeetAvatar* piaRow = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    piaRow = rosterAvatarOf(panel, QStringLiteral("Pia"));
    return piaRow && piaRow->photoShown();
  }));
  EXPECT_TRUE(near(piaRow->grab().toImage().pixelColor(piaRow->width() / 2, piaRow->height() * 15 / 100), picked));
  for (const QString& name : {QStringLiteral("Noa"), QStringLiteral("Fay")}) {
    MeetAvatar* row = rosterAvatarOf(panel, name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_FALSE(row->photoShown()) << name;
    EXPECT_EQ(row->initials(), name.left(2).toUpper());
  }
  // Every avatar of the room asked, and the room was built again since: each address was
  // fetched once, the missing one too.
  room->resize(room->width() - 40, room->height());
  QCoreApplication::processEvents();
  EXPECT_EQ(fetches(QStringLiteral("pia.png")), 1);
  EXPECT_EQ(fetches(QStringLiteral("fay.png")), 1);
}

TEST_F(MeetAvatarPhotoSimTest, AChangedPictureKeepsTheOldOneUntilTheNewOneIsThereAndARemovedOneLeavesTheInitials) {
  const QColor second(0xE0, 0x30, 0xD0);
  servePicture(QStringLiteral("pia.png"), picked);
  servePicture(QStringLiteral("pia-new.png"), second);
  givePicture(QStringLiteral("Pia"), QStringLiteral("pia.png"));
  ASSERT_NO_FATAL_FAILURE(launch());
  joinPeer(QStringLiteral("Pia"), false);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetParticipantTile* pia = tileOf(room, QStringLiteral("Pia"));
  ASSERT_NE(pia, nullptr);
  ASSERT_TRUE(waitUntil([&] { return pia->avatarPhotoShown(); }, std::chrono::seconds(20)));

  // Pia writes in the chat: her avatar beside the message shows her picture too.
  ASSERT_TRUE(testenv::roomPacketsReach(meetingId, room->state()->selfParticipantId()));
  const Guest& guest = guests[QStringLiteral("Pia")];
  const MeetHostAuth auth(GuestMeetModeratorAuth{guest.guestToken, QStringLiteral("Pia")});
  testenv::meetValueOf(testenv::run(MeetApiService::forClient(guest.client).sendChatMessage(
      auth, meetingId, {}, QStringLiteral("Hello from Pia"), QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
  auto* chatButton = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"));
  ASSERT_NE(chatButton, nullptr);
  chatButton->click();
  MeetChatPanel* chat = room->chat()->panel();
  ASSERT_NE(chat, nullptr);
  const auto pictureDots = [&] {
    const QImage shot = chat->list()->viewport()->grab().toImage();
    int dots = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (near(shot.pixelColor(x, y), picked)) ++dots;
    return dots;
  };
  // A 32 px avatar covers about 800 pixels.
  EXPECT_TRUE(waitUntil([&] { return chat->model()->rowCount() > 0 && pictureDots() >= 400; }, std::chrono::seconds(20)))
      << pictureDots();
  EXPECT_EQ(fetches(QStringLiteral("pia.png")), 1);

  // The new picture is held at the tenant: the media room already names it, the old one stays.
  Sim::call("POST", QStringLiteral("/__sim/hold"), {{"path", QStringLiteral("/avr/pia-new.png")}});
  const QString identity = peerIds.value(QStringLiteral("Pia"));
  const auto setMetadata = [&](const QJsonObject& metadata) {
    testenv::liveKitControl("POST", QStringLiteral("update"),
                            {{"room", meetingId}, {"identity", identity},
                             {"metadata", QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact))}});
  };
  setMetadata({{"role", "participant"}, {"avatarUrl", pictureAddress(QStringLiteral("pia-new.png"))}});
  ASSERT_TRUE(waitUntil([&] {
    return pia->state().avatarPhoto == pictureAddress(QStringLiteral("pia-new.png")) &&
           !Sim::callList("GET", QStringLiteral("/__sim/held")).isEmpty() &&
           fetches(QStringLiteral("pia-new.png")) == 1;
  }, std::chrono::seconds(20)));
  pia->repaint();
  EXPECT_TRUE(pia->avatarPhotoShown());
  EXPECT_TRUE(near(avatarColourOf(pia), picked)) << avatarColourOf(pia).name().toStdString();
  Sim::call("POST", QStringLiteral("/__sim/release"), {{"path", QStringLiteral("/avr/pia-new.png")}});
  ASSERT_TRUE(waitUntil([&] { return near(avatarColourOf(pia), second); }, std::chrono::seconds(20)))
      << avatarColourOf(pia).name().toStdString();

  // The picture taken away: the initials on Pia's colour at the next build.
  setMetadata({{"role", "participant"}});
  ASSERT_TRUE(waitUntil([&] { return !pia->avatarPhotoShown(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(pia->state().avatarPhoto.isEmpty());
  EXPECT_TRUE(near(avatarColourOf(pia), pia->state().avatarColor)) << avatarColourOf(pia).name().toStdString();
}

TEST_F(MeetAvatarPhotoSimTest, TheLobbyShowsTheSignedInUsersOwnPictureWhileTheCameraIsOff) {
  servePicture(QStringLiteral("alice.png"), picked);
  Sim::call("POST", QStringLiteral("/__sim/account"), {{"username", "alice"}, {"image", "alice.png"}});
  ASSERT_NO_FATAL_FAILURE(launch());
  app->services().deepLinks->handleLinkArguments(
      {QStringLiteral("tesmo://meet/%1?origin=https://%2:8443").arg(meetingId, simHost())});
  MeetVideoPreview* preview = nullptr;
  GuestMeetJoinScreen* page = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    page = testenv::meetJoinPageOnTop();
    preview = page ? page->findChild<MeetVideoPreview*>() : nullptr;
    return preview && preview->cameraButton() && preview->cameraButton()->isEnabled();
  }, std::chrono::seconds(20)));
  // The camera off: the avatar in the preview, with the user's picture from their sign-in.
  if (page->home()->cameraOn()) preview->cameraButton()->click();
  MeetAvatar* avatar = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    avatar = preview->findChild<MeetAvatar*>();
    return avatar && avatar->isVisible() && avatar->photoShown();
  }, std::chrono::seconds(20))) << (avatar ? avatar->photoUrl().toStdString() : std::string("no avatar"));
  EXPECT_EQ(avatar->photoUrl(), pictureAddress(QStringLiteral("alice.png")));
  EXPECT_TRUE(near(avatar->grab().toImage().pixelColor(avatar->width() / 2, avatar->height() * 15 / 100), picked));
  EXPECT_EQ(fetches(QStringLiteral("alice.png")), 1);
}

TEST_F(MeetAvatarPhotoSimTest, AWebinarsPresenterShowsTheirPhotoFromTheControlPlane) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::showShell(*app);
  ASSERT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
  testenv::topNavLayout()->onNavTap(NavPage::meet);
  MeetScreen* page = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    page = testenv::topNavLayout() ? qobject_cast<MeetScreen*>(testenv::topNavLayout()->meetLayer()) : nullptr;
    return page && page->view() == MeetScreen::View::home;
  }, std::chrono::seconds(15)));
  page->home()->setMode(MeetHomeMode::join);
  page->homeView()->linkField()->setText(QStringLiteral("https://%1:8443/meet/m/q3-review-webinar").arg(simHost()));
  MeetAvatar* presenter = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    auto* details = page->homeView()->findChild<MeetWebinarDetails*>();
    presenter = details && details->isVisible() ? details->findChild<MeetAvatar*>() : nullptr;
    return presenter && presenter->photoShown();
  }, std::chrono::seconds(20))) << (presenter ? presenter->photoUrl().toStdString() : std::string("no presenter"));
  EXPECT_TRUE(presenter->photoUrl().startsWith(
      QStringLiteral("https://%1:8443/meet/api/v1/rooms/q3-review-webinar/lobby/photo/").arg(simHost())))
      << presenter->photoUrl().toStdString();
  EXPECT_EQ(presenter->initials(), QStringLiteral("BB"));
  qsizetype asked = 0;
  for (const QJsonValue& r : Sim::requests())
    if (r.toObject().value(QStringLiteral("path")).toString().contains(QLatin1String("/lobby/photo/"))) ++asked;
  EXPECT_EQ(asked, 1);
}

}  // namespace
