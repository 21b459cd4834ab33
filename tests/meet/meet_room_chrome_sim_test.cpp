// The room's chrome through the running program against the simulator: the caption bar under
// the main area follows a live transcription (lines as plain text, the newest three, hide and
// show), the host's header controls the capture, and the host's "End for everyone" ends the
// meeting for a participant connected with a real LiveKit client.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "tesmo_meet/src/room/chrome/meet_caption_bar.h"
#include "tesmo_meet/src/room/panels/meet_host_control.h"
#include "tesmo_meet/src/room/chrome/meet_room_header.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tests/support/meet_room_sim_fixture.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;

class MeetRoomChromeSimTest : public testenv::MeetRoomSimFixture {
 protected:
  MeetRoomChromeSimTest() : MeetRoomSimFixture(QStringLiteral("Planning")) {}

  // The transcriber hears a line; the control plane publishes it into the media room.
  void hears(const QString& name, const QString& text) {
    Sim::call("POST", QStringLiteral("/__sim/meet/transcript-segment"),
              {{"meetingId", meetingId}, {"participantName", name}, {"text", text}, {"language", "en"}});
  }
};

TEST_F(MeetRoomChromeSimTest, TheCaptionBarShowsTheLiveTranscriptAsPlainText) {
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetCaptionBar* bar = screen->captionBar();
  ASSERT_NE(bar, nullptr);
  MeetRoomHeaderActions* header = screen->headerActions();
  // Nothing runs: no caption bar; the host has the transcription button, nobody's chip.
  EXPECT_FALSE(bar->isVisible());
  ASSERT_TRUE(header->transcribeButton()->isVisible());
  EXPECT_EQ(header->transcribeButton()->toolTip(), QStringLiteral("Transcribe this meeting"));
  EXPECT_FALSE(header->transcribingChip()->isVisible());

  // The host starts it from the header (the spoken language: English).
  screen->roster()->hostControl()->setLanguageChooser(
      [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("en"); });
  header->transcribeButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->state()->capture()->state().transcriptionActive(); },
                                 std::chrono::seconds(15)));
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->isVisible(); }));
  EXPECT_EQ(bar->title(), QStringLiteral("Live transcript \u00B7 English"));
  EXPECT_EQ(bar->lines(), QStringList{QStringLiteral("Listening\u2026")});
  EXPECT_EQ(header->transcribeButton()->toolTip(), QStringLiteral("Stop transcription"));
  EXPECT_FALSE(header->transcribingChip()->isVisible());

  // Lines arrive; markup a speaker says stays text; only the newest three show, in order.
  hears(QStringLiteral("Bo"), QStringLiteral("<b>bold</b> claim"));
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->lines().size() == 1 && bar->lines().first().startsWith("Bo: "); }));
  EXPECT_EQ(bar->lines().first(), QStringLiteral("Bo: <b>bold</b> claim"));
  for (QLabel* label : bar->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  for (const char* text : {"two", "three", "four", "five"}) hears(QStringLiteral("Cy"), QString::fromLatin1(text));
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->lines().size() == 3 && bar->lines().last() == "Cy: five"; }));
  EXPECT_EQ(bar->lines(), (QStringList{"Cy: three", "Cy: four", "Cy: five"}));
  EXPECT_EQ(bar->accessibleName(), QStringLiteral("Cy: three. Cy: four. Cy: five"));

  // Hidden: a strip that says so, and "Show" brings the lines back.
  bar->findChild<QAbstractButton*>(QStringLiteral("meetCaptionHide"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->hiddenStrip(); }));
  EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("meetCaptionHiddenText"))->text(),
            QStringLiteral("Live transcript hidden"));
  bar->findChild<QPushButton*>(QStringLiteral("meetCaptionShow"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !bar->hiddenStrip() && bar->lines().size() == 3; }));

  // Stopped with lines held: the bar stays, no longer live.
  header->transcribeButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !screen->state()->capture()->state().transcriptionActive(); },
                                 std::chrono::seconds(15)));
  EXPECT_TRUE(testenv::waitUntil([&] { return bar->title() == QStringLiteral("Transcript \u00B7 English"); }));
  EXPECT_TRUE(bar->isVisible());
}

TEST_F(MeetRoomChromeSimTest, AHostsEndForEveryoneDisconnectsAParticipant) {
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  admitGuest(QStringLiteral("Bo"));
  testenv::RtcNodePeer bo(guestMediaToken.serverUrl, guestMediaToken.token);
  ASSERT_TRUE(bo.waitFor(QStringLiteral("connected")).has_value());
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->participantNames().contains(QStringLiteral("Bo")); },
                                 std::chrono::seconds(15)));

  // The host leaves and chooses to end the meeting for everyone.
  screen->findChild<QPushButton*>(QStringLiteral("meetRoomLeave"))->click();
  QDialog* question = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (QDialog* d : window.findChildren<QDialog*>(QStringLiteral("meetRoomQuestion")))
      if (d->isVisible()) question = d;
    return question != nullptr;
  }));
  QPushButton* end = nullptr;
  for (QPushButton* b : question->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("End for everyone")) end = b;
  ASSERT_NE(end, nullptr);
  end->click();

  // Bo's LiveKit client is disconnected because the room is gone; the host's room closes.
  const auto gone = bo.waitFor(QStringLiteral("disconnected"));
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->value(QStringLiteral("reason")).toString(), QStringLiteral("ROOM_DELETED"));
  EXPECT_TRUE(testenv::waitUntil([] { return testenv::meetRoomOnTop() == nullptr; }, std::chrono::seconds(15)));
}

// "End for everyone" when the meeting ends before the answer says so: the media server closes
// the room while the end request is still unanswered, or the control plane answers that the
// meeting had already ended (another device of the host ended it). Either way the host leaves
// the ended meeting without a failure event and without "Could not end the meeting for
// everyone.".
TEST_F(MeetRoomChromeSimTest, EndForEveryoneLeavesWithoutAFailureWhenTheMeetingEndsBeforeItsAnswer) {
  struct Case {
    const char* what;
    bool answeredEnded;  // else the media server closes the room before the answer
  };
  for (const Case& c : {Case{"the room closes before the answer", false}, Case{"the answer says it had ended", true}}) {
    SCOPED_TRACE(c.what);
    if (c.answeredEnded) {
      meetingId = testenv::meetValueOf(testenv::run(api->createRoom(QStringLiteral("Retro"), QStringLiteral("instant"), {}, {}))).meetingId;
      testenv::meetValueOf(testenv::run(api->client()->hostToken(meetingId)));
    }
    MeetRoomScreen* screen = openByLink();
    ASSERT_NE(screen, nullptr);
    QList<MeetEventKind> events;
    QStringList toasts;
    QObject::connect(screen->state()->params().client.get(), &TesmoMeetClient::events, screen,
                     [&, id = meetingId](const MeetEvent& e) {
                       if (e.meetingId == id) events << e.kind;
                     });
    QObject::connect(screen->state(), &MeetRoomState::toastRequested, [&](const QString& t) { toasts << t; });
    const QString endPath = QStringLiteral("/meet/api/v1/rooms/%1/end").arg(meetingId);
    if (c.answeredEnded) {
      Sim::answer({{"method", "POST"}, {"path", endPath}, {"status", 410}, {"count", 1},
                   {"body", QJsonObject{{"code", "room_ended"}, {"message", "This meeting has ended."}}}});
    } else {
      Sim::call("POST", QStringLiteral("/__sim/hold"), {{"path", endPath}, {"method", "POST"}});
    }

    screen->findChild<QPushButton*>(QStringLiteral("meetRoomLeave"))->click();
    QPushButton* end = nullptr;
    ASSERT_TRUE(testenv::waitUntil([&] { return (end = window.findChild<QPushButton*>(QStringLiteral("meetLeaveEnd"))) && end->isVisible(); }));
    end->click();
    if (!c.answeredEnded) {
      ASSERT_TRUE(testenv::waitUntil([&] { return !Sim::requestsTo(endPath, QStringLiteral("POST")).isEmpty(); }));
      testenv::liveKitControl("POST", QStringLiteral("end"), {{"room", meetingId}});
      ASSERT_TRUE(testenv::waitUntil([&] {
        return screen->state()->session()->connectionState() == MeetConnectionState::disconnected;
      }, std::chrono::seconds(15)));
      // The ended room stays the room (no error) until the answer comes.
      EXPECT_NE(screen->state()->view(), MeetRoomState::View::error);
      Sim::call("POST", QStringLiteral("/__sim/release"), {{"path", endPath}});
    }

    ASSERT_TRUE(testenv::waitUntil([] { return testenv::meetRoomOnTop() == nullptr; }, std::chrono::seconds(15)))
        << toasts.join(" | ").toStdString();
    EXPECT_FALSE(events.contains(MeetEventKind::failure));
    EXPECT_TRUE(events.contains(MeetEventKind::connection));
    EXPECT_FALSE(toasts.contains(QStringLiteral("Could not end the meeting for everyone."))) << toasts.join(" | ").toStdString();
  }
}

}  // namespace
