// The room's controls bar and header through the running program against the simulator: the
// badges follow the waiting room and the chat, every action stays reachable in a narrow window
// (the row scrolls), the header holds one kind of button, and the more sheet offers the capture
// controls to the host only.
#include <QAbstractButton>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QPointer>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/panels/meet_host_control.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/chrome/meet_room_header.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/views/meet_icons.h"
#include "tests/support/meet_room_sim_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::meetValueOf;

QString badgeOf(QAbstractButton* button) {
  auto* badge = button ? button->findChild<QLabel*>(QStringLiteral("meetControlBadge"), Qt::FindDirectChildrenOnly) : nullptr;
  return badge && !badge->isHidden() ? badge->text() : QString();
}

// The rows of the open more sheet, by name.
QStringList moreRows(QWidget* room) {
  QStringList keys;
  for (QDialog* d : room->findChildren<QDialog*>(QStringLiteral("meetMoreSheet")))
    if (d->isVisible())
      for (QWidget* row : d->findChildren<QWidget*>())
        if (row->objectName().startsWith(QStringLiteral("meetMore_"))) keys << row->objectName().mid(9);
  return keys;
}

QDialog* openSheet(QWidget* room) {
  QDialog* found = nullptr;
  testenv::waitUntil([&] {
    for (QDialog* d : room->findChildren<QDialog*>(QStringLiteral("meetMoreSheet")))
      if (d->isVisible()) found = d;
    return found != nullptr;
  });
  return found;
}

class MeetControlsBarSimTest : public testenv::MeetRoomSimFixture {
 protected:
  MeetControlsBarSimTest() : MeetRoomSimFixture(QStringLiteral("Planning")) {}

  // Turns on the phone layout for the rooms opened from now on.
  void allowPhoneLayout() {
    QJsonArray features;
    for (const char* f : {"audio", "video", "screenShare", "waitingRoom", "moderation", "hostRejoin", "cohostManagement",
                          "cohostWaitingRoom", "reactions", "chat", "chatAttachments", "whiteboard",
                          "participantMediaControls", "filePresentations", "meetingRecording", "meetingTranscription",
                          "meetingSummary", "hostPrivacyControls", "mobileLayoutV2"})
      features.append(QString::fromLatin1(f));
    Sim::call("POST", QStringLiteral("/__sim/meet/capabilities"),
              {{"available", true}, {"apiVersion", "v1"}, {"features", features}, {"gatewayHealthy", true}});
  }

  // A plain participant's room (the admitted guest's) in a phone-sized window, with the capture
  // capabilities on.
  MeetRoomScreen* openGuestPhoneRoom(const MeetHostAuth& auth, const QString& name) {
    MeetRoomFeatures features;
    features.chat = true;
    features.whiteboard = true;
    features.reactions = true;
    features.meetingRecording = true;
    features.meetingTranscription = true;
    features.mobileLayoutV2 = true;
    return openGuestRoom(auth, name, features, {390, 700});
  }

  // Every action of the bar can be brought into its view and is then wholly inside it.
  static void expectAllReachable(MeetControlsBar* bar) {
    QScrollArea* scroller = bar->scroller();
    for (QAbstractButton* b : bar->actions()) {
      scroller->ensureWidgetVisible(b, 0, 0);
      const QRect inView(b->mapTo(scroller->viewport(), QPoint(0, 0)), b->size());
      EXPECT_TRUE(scroller->viewport()->rect().contains(inView))
          << b->objectName().toStdString() << " at " << inView.x() << "," << inView.width() << " of "
          << scroller->viewport()->width();
    }
  }

  Guest waiting;
};

TEST_F(MeetControlsBarSimTest, BadgesFollowTheRoomAndEveryActionStaysReachableWhenNarrow) {
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetControlsBar* bar = screen->controls();
  const auto button = [bar](const char* name) { return bar->findChild<QToolButton*>(QString::fromLatin1(name)); };

  // Wide: the full bar, every button an icon with its label as tooltip; chat, whiteboard and
  // host control on it; "Participants" only there (not in the header); no More button.
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->roomLayout() == MeetLayout::wide && button("meetControlChat")->isVisible(); }));
  EXPECT_EQ(bar->density(), MeetControlsDensity::full);
  ASSERT_TRUE(hasMeetIcons());
  for (const char* name : {"meetControlMicrophone", "meetControlCamera", "meetControlShare", "meetControlChat",
                           "meetControlWhiteboard", "meetControlParticipants", "meetControlHostControl"}) {
    QToolButton* b = button(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_TRUE(b->isVisible()) << name;
    EXPECT_FALSE(b->icon().isNull()) << name;
    EXPECT_TRUE(b->text().isEmpty()) << name;
    EXPECT_FALSE(b->toolTip().isEmpty()) << name;
  }
  EXPECT_FALSE(button("meetControlMore")->isVisible());
  EXPECT_TRUE(button("meetControlMicrophoneCaret")->isVisible());
  EXPECT_EQ(screen->findChild<QPushButton*>(QStringLiteral("meetRoomParticipantsButton")), nullptr);
  // The header's buttons share one look.
  const QList<QPushButton*> headerButtons = screen->headerActions()->findChildren<QPushButton*>();
  ASSERT_GE(headerButtons.size(), 2);
  for (QPushButton* b : headerButtons) EXPECT_EQ(b->height(), 32) << b->objectName().toStdString();

  // A guest waits: the participants button counts them.
  waiting = askToJoin(QStringLiteral("Ann"));
  EXPECT_TRUE(testenv::waitUntil([&] { return badgeOf(button("meetControlParticipants")) == QStringLiteral("1"); },
                                 std::chrono::seconds(20)));
  // Another one, let in, writes in the chat: the chat button counts the unread message.
  const MeetHostAuth bo = admitGuest(QStringLiteral("Bo"));
  meetValueOf(testenv::run(MeetApiService::forClient(guest).sendChatMessage(
      bo, meetingId, {}, QStringLiteral("hello"), QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
  EXPECT_TRUE(testenv::waitUntil([&] { return badgeOf(button("meetControlChat")) == QStringLiteral("1"); }));
  EXPECT_EQ(button("meetControlChat")->toolTip(), QStringLiteral("Chat, 1 new message"));

  // Narrower, still the wide layout: the buttons stay at their 36 px floor and the row scrolls;
  // every action can be scrolled to, and the chat opens from there.
  window.setMinimumSize(0, 0);
  window.resize(540, 760);
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->fit().scrolls; }))
      << "room " << screen->width() << "x" << screen->height();
  EXPECT_EQ(bar->density(), MeetControlsDensity::full);
  EXPECT_EQ(button("meetControlMicrophone")->width(), 36);
  EXPECT_TRUE(testenv::waitUntil([&] { return bar->scroller()->horizontalScrollBar()->isVisible(); }));
  ASSERT_NO_FATAL_FAILURE(expectAllReachable(bar));
  QToolButton* chat = button("meetControlChat");
  bar->scroller()->ensureWidgetVisible(chat, 0, 0);
  chat->click();
  EXPECT_TRUE(testenv::waitUntil([&] { return screen->chat()->isOpen(); }));
  // Seen: the badge goes.
  EXPECT_TRUE(testenv::waitUntil([&] { return badgeOf(chat).isEmpty(); }));
  chat->click();

  // Short of the wide layout without the phone layout: the compact bar (36 px, no carets), with
  // More for the host, and still everything reachable.
  window.resize(440, 760);
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->density() == MeetControlsDensity::compact; }))
      << "room " << screen->width() << "x" << screen->height();
  EXPECT_FALSE(button("meetControlMicrophoneCaret")->isVisible());
  EXPECT_TRUE(button("meetControlMore")->isVisible());
  ASSERT_NO_FATAL_FAILURE(expectAllReachable(bar));
}

TEST_F(MeetControlsBarSimTest, OnPhonesTheMoreSheetOffersCaptureControlsToTheHostOnly) {
  allowPhoneLayout();
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->state()->params().features.mobileLayoutV2);
  window.setMinimumSize(0, 0);
  window.resize(390, 700);
  MeetControlsBar* bar = screen->controls();
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->density() == MeetControlsDensity::phone; }))
      << "room " << screen->width() << "x" << screen->height();
  // The phone bar: microphone, camera, reactions, More, Leave across the row.
  QStringList shown;
  for (QAbstractButton* b : bar->actions()) shown << b->objectName();
  EXPECT_EQ(shown, (QStringList{"meetControlMicrophone", "meetControlCamera", "meetControlReactions", "meetControlMore",
                                "meetRoomLeave"}));
  EXPECT_FALSE(bar->fit().scrolls);
  for (QAbstractButton* b : bar->actions()) EXPECT_LE(b->geometry().right(), bar->width()) << b->objectName().toStdString();

  // The host's sheet holds host control and the capture controls.
  bar->findChild<QToolButton*>(QStringLiteral("meetControlMore"))->click();
  QPointer<QDialog> sheet = openSheet(screen);
  ASSERT_NE(sheet, nullptr);
  const QStringList hostRows = moreRows(screen);
  for (const char* key : {"participants", "hostControl", "chat", "whiteboard", "record", "transcribe", "captions",
                          "share", "settings", "copyLink"})
    EXPECT_TRUE(hostRows.contains(QString::fromLatin1(key))) << key << ": " << hostRows.join(',').toStdString();
  // Recording from the sheet: the sheet closes and the meeting records.
  sheet->findChild<QWidget*>(QStringLiteral("meetMore_record"))->setFocus();
  QTest::keyClick(sheet->findChild<QWidget*>(QStringLiteral("meetMore_record")), Qt::Key_Return);
  EXPECT_TRUE(testenv::waitUntil([&] { return !sheet || !sheet->isVisible(); }));
  EXPECT_TRUE(testenv::waitUntil([&] { return screen->state()->capture()->state().recordingActive(); },
                                 std::chrono::seconds(15)));

  // A plain participant on a phone: no host control, no recording or transcription rows; the
  // captions switch, sharing and the link are there.
  const MeetHostAuth gia = admitGuest(QStringLiteral("Gia"));
  MeetRoomScreen* guestRoom = openGuestPhoneRoom(gia, QStringLiteral("Gia"));
  ASSERT_TRUE(testenv::waitUntil([&] { return guestRoom->controls()->density() == MeetControlsDensity::phone; }));
  guestRoom->controls()->findChild<QToolButton*>(QStringLiteral("meetControlMore"))->click();
  ASSERT_NE(openSheet(guestRoom), nullptr);
  const QStringList guestRows = moreRows(guestRoom);
  for (const char* key : {"hostControl", "record", "transcribe"})
    EXPECT_FALSE(guestRows.contains(QString::fromLatin1(key))) << key << ": " << guestRows.join(',').toStdString();
  for (const char* key : {"participants", "chat", "captions", "share", "copyLink"})
    EXPECT_TRUE(guestRows.contains(QString::fromLatin1(key))) << key << ": " << guestRows.join(',').toStdString();
}

}  // namespace
