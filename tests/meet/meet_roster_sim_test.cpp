// The meeting room's participants panel as the running program has it, against the simulator's
// control plane and its LiveKit stand-in with real LiveKit clients (@livekit/rtc-node) as the
// other people: the host finds everybody in the panel, mutes a guest's microphone at the media
// server (the others see the track muted), removes a guest after confirming it (the guest is
// disconnected), searches the lists, and lets guests in from the waiting room: one declined from
// the join-request card, everybody else admitted together after a confirmation, with a summary
// that counts the guests somebody else had already answered.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "tesmo_meet/src/room/meet_roster_panel.h"
#include "tests/support/meet_room_root.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::meetRoomOnTop;
using testenv::meetValueOf;
using testenv::Sim;

class MeetRosterSimTest : public testenv::MeetRoomRoot {
 protected:
  // The room's "Participants" button opens the docked panel.
  static MeetRosterPanel* openPanel(MeetRoomScreen* room) {
    auto* button = room->findChild<QPushButton*>(QStringLiteral("meetRoomParticipantsButton"));
    EXPECT_TRUE(button && button->isVisible());
    if (!button) return nullptr;
    button->click();
    MeetRosterPanel* panel = room->roster()->panel();
    EXPECT_TRUE(panel && panel->isVisible());
    return panel;
  }

  // The panel's button with this tooltip, once it is there.
  static QToolButton* buttonTipped(QWidget* panel, const QString& tip) {
    QToolButton* found = nullptr;
    testenv::waitUntil([&] {
      found = nullptr;
      for (QToolButton* b : panel->findChildren<QToolButton*>())
        if (b->toolTip() == tip && b->isVisible()) found = b;
      return found != nullptr;
    });
    return found;
  }

  static QStringList menuOf(QToolButton* manage) {
    QStringList out;
    if (manage && manage->menu())
      for (QAction* a : manage->menu()->actions()) out << a->text();
    return out;
  }

  static void choose(QToolButton* manage, const QString& entry) {
    ASSERT_NE(manage, nullptr);
    ASSERT_NE(manage->menu(), nullptr);
    for (QAction* a : manage->menu()->actions())
      if (a->text() == entry) {
        a->trigger();
        return;
      }
    FAIL() << "no " << entry.toStdString() << " in " << menuOf(manage).join(QStringLiteral(", ")).toStdString();
  }

  // Answers the open confirmation over the room.
  static void answerConfirm(MeetRoomScreen* room, bool yes, QString* title = nullptr) {
    QDialog* dialog = nullptr;
    ASSERT_TRUE(testenv::waitUntil([&] {
      dialog = room->findChild<QDialog*>(QStringLiteral("meetRoomConfirm"));
      return dialog && dialog->isVisible();
    }));
    if (title) *title = dialog->windowTitle();
    dialog->findChild<QPushButton*>(yes ? QStringLiteral("meetConfirmAccept") : QStringLiteral("meetConfirmCancel"))->click();
    ASSERT_TRUE(testenv::waitUntil([&] {
      auto* open = room->findChild<QDialog*>(QStringLiteral("meetRoomConfirm"));
      return !open || !open->isVisible();
    }));
  }

  // Why the media server saw this participant leave; none while still there.
  static std::optional<QString> departed(const QString& identity) {
    std::optional<QString> reason;
    for (const QJsonValue& d : testenv::liveKitControl("GET", QStringLiteral("departures")).toArray())
      if (d.toObject().value(QStringLiteral("identity")).toString() == identity)
        reason = d.toObject().value(QStringLiteral("reason")).toString();
    return reason;
  }

  static QStringList rowNames(MeetRosterPanel* panel) {
    QStringList out;
    for (QLabel* l : panel->findChildren<QLabel*>(QStringLiteral("meetRosterName")))
      if (l->isVisible()) out << l->text();
    return out;
  }
};

TEST_F(MeetRosterSimTest, TheHostMutesAndRemovesGuestsFromThePanelAndSearchesIt) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), true);
  testenv::RtcNodePeer* cy = joinPeer(QStringLiteral("Cy"), false);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetRosterPanel* panel = openPanel(room);
  ASSERT_NE(panel, nullptr);

  // Everybody, the user marked; the user's own row has no menu.
  ASSERT_TRUE(testenv::waitUntil([&] { return panel->headings().contains(QStringLiteral("In the meeting (3)")); }))
      << panel->headings().join(QStringLiteral(" | ")).toStdString();
  const QStringList names = rowNames(panel);
  EXPECT_TRUE(names.contains(QStringLiteral("Bo")));
  EXPECT_TRUE(names.contains(QStringLiteral("Cy")));
  EXPECT_EQ(names.filter(QStringLiteral(" (you)")).size(), 1) << names.join(QStringLiteral(", ")).toStdString();
  for (QToolButton* b : panel->findChildren<QToolButton*>(QStringLiteral("meetRosterManage")))
    EXPECT_FALSE(b->toolTip().endsWith(QStringLiteral("(you)")));

  // Bo speaks: the host may mute Bo; Cy sends nothing, so the host may only ask.
  QToolButton* manageBo = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    manageBo = buttonTipped(panel, QStringLiteral("Manage Bo"));
    return menuOf(manageBo).contains(QStringLiteral("Mute microphone"));
  })) << menuOf(manageBo).join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(menuOf(manageBo), (QStringList{QStringLiteral("Mute microphone"), QStringLiteral("Request camera"),
                                           QStringLiteral("Make co-host"), QStringLiteral("Remove from meeting")}));
  EXPECT_EQ(menuOf(buttonTipped(panel, QStringLiteral("Manage Cy"))).first(), QStringLiteral("Request microphone"));

  // Muting Bo mutes Bo's track at the media server: Cy sees it muted.
  choose(manageBo, QStringLiteral("Mute microphone"));
  const QString boId = peerIds.value(QStringLiteral("Bo"));
  EXPECT_TRUE(cy->waitFor(QStringLiteral("muted"), [&](const QJsonObject& e) {
    return e.value(QStringLiteral("identity")).toString() == boId &&
           e.value(QStringLiteral("source")).toString() == QStringLiteral("microphone");
  }).has_value());
  EXPECT_TRUE(testenv::waitUntil([&] { return room->lastToast() == QStringLiteral("Turned off Bo\u2019s microphone."); }))
      << room->lastToast().toStdString();
  // The room follows: Bo's menu now asks instead.
  EXPECT_TRUE(testenv::waitUntil([&] {
    return menuOf(buttonTipped(panel, QStringLiteral("Manage Bo"))).first() == QStringLiteral("Request microphone");
  }));

  // Removing asks first; "Cancel" leaves Cy in the meeting.
  choose(buttonTipped(panel, QStringLiteral("Manage Cy")), QStringLiteral("Remove from meeting"));
  QString title;
  answerConfirm(room, false, &title);
  EXPECT_EQ(title, QStringLiteral("Remove Cy?"));
  EXPECT_FALSE(departed(peerIds.value(QStringLiteral("Cy"))));
  EXPECT_TRUE(panel->headings().contains(QStringLiteral("In the meeting (3)")));
  // Confirmed, Cy is removed from the media room.
  choose(buttonTipped(panel, QStringLiteral("Manage Cy")), QStringLiteral("Remove from meeting"));
  answerConfirm(room, true);
  const QString cyId = peerIds.value(QStringLiteral("Cy"));
  EXPECT_TRUE(bo->waitFor(QStringLiteral("participant"), [&](const QJsonObject& e) {
    return e.value(QStringLiteral("identity")).toString() == cyId && !e.value(QStringLiteral("connected")).toBool(true);
  }).has_value());
  EXPECT_EQ(departed(cyId), std::optional<QString>(QStringLiteral("PARTICIPANT_REMOVED")));
  EXPECT_TRUE(testenv::waitUntil([&] { return room->lastToast() == QStringLiteral("Removed Cy."); }))
      << room->lastToast().toStdString();
  EXPECT_TRUE(testenv::waitUntil([&] { return panel->headings().contains(QStringLiteral("In the meeting (2)")); }));

  // Search: by part of a name, then a query that matches nobody, then cleared.
  QLineEdit* search = panel->search();
  ASSERT_TRUE(search->isVisible());
  search->setText(QStringLiteral(" bo"));
  EXPECT_EQ(rowNames(panel), QStringList{QStringLiteral("Bo")});
  EXPECT_EQ(panel->headings(), QStringList{QStringLiteral("In the meeting (2)")});  // the unfiltered count
  search->setText(QStringLiteral("zz"));
  EXPECT_EQ(panel->noMatchText(), QStringLiteral("Nobody here matches \u201czz\u201d."));
  EXPECT_TRUE(panel->headings().isEmpty());
  search->clear();
  EXPECT_TRUE(panel->noMatchText().isEmpty());
  EXPECT_EQ(rowNames(panel).size(), 2);
}

TEST_F(MeetRosterSimTest, TheHostDeclinesFromTheCardAndAdmitsEveryoneElseWithOneSummary) {
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  const Guest dee = askToJoin(QStringLiteral("Dee"));
  const Guest eve = askToJoin(QStringLiteral("Eve"));
  const Guest fay = askToJoin(QStringLiteral("Fay"));
  const Guest gus = askToJoin(QStringLiteral("Gus"));
  MeetRosterPanel* panel = openPanel(room);
  ASSERT_NE(panel, nullptr);

  // The card over the stage names the guest waiting longest; the panel lists all four.
  MeetJoinRequestCard* card = room->roster()->card();
  ASSERT_TRUE(testenv::waitUntil([&] { return card->text().endsWith(QStringLiteral("Dee and 3 others want to join")); },
                                 std::chrono::seconds(15)))
      << card->text().toStdString();
  EXPECT_TRUE(panel->headings().contains(QStringLiteral("Waiting to join (4)")));
  EXPECT_TRUE(rowNames(panel).contains(QStringLiteral("Gus")));

  // "Decline" on the card: Dee leaves the queue at once and the control plane holds the no.
  card->findChild<QPushButton*>(QStringLiteral("meetJoinRequestDecline"))->click();
  EXPECT_FALSE(rowNames(panel).contains(QStringLiteral("Dee")));
  EXPECT_TRUE(card->text().endsWith(QStringLiteral("Eve and 2 others want to join")));
  EXPECT_TRUE(testenv::waitUntil([&] { return decisionOf(dee) == QStringLiteral("declined"); }));

  // "Admit all" asks first: "Cancel" sends nothing.
  auto* admitAll = panel->findChild<QPushButton*>(QStringLiteral("meetRosterAdmitAll"));
  ASSERT_NE(admitAll, nullptr);
  admitAll->click();
  QString title;
  answerConfirm(room, false, &title);
  EXPECT_EQ(title, QStringLiteral("Admit all 3 people waiting?"));
  EXPECT_TRUE(decisionOf(eve).isEmpty());
  // Asked again; while the question is open another host declines Fay.
  admitAll = panel->findChild<QPushButton*>(QStringLiteral("meetRosterAdmitAll"));
  ASSERT_NE(admitAll, nullptr);
  admitAll->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return room->findChild<QDialog*>(QStringLiteral("meetRoomConfirm")) != nullptr; }));
  meetValueOf(testenv::run(api->client()->admit(meetingId, fay.participantId, false)));
  answerConfirm(room, true);
  ASSERT_TRUE(testenv::waitUntil([&] { return room->lastToast().startsWith(QStringLiteral("Admitted")); }));
  EXPECT_EQ(room->lastToast(), QStringLiteral("Admitted 2 of 3 \u00b7 1 already answered."));
  EXPECT_EQ(decisionOf(eve), QStringLiteral("admitted"));
  EXPECT_EQ(decisionOf(gus), QStringLiteral("admitted"));
  EXPECT_EQ(decisionOf(fay), QStringLiteral("declined"));
  EXPECT_TRUE(testenv::waitUntil([&] { return card->text().isEmpty(); }));
  EXPECT_FALSE(panel->headings().join(QLatin1Char(' ')).contains(QStringLiteral("Waiting")));
}

}  // namespace
