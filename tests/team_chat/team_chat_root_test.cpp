// Team chat in the running program against the simulator's socket.io server: the Team Chat
// tab of the Chat page lists the agent's rooms; a room of three is made with the member
// picker; text and a file go out and come back as the server's copies; another member's
// message arrives with the unread count and the read mark; a send the server never answers
// times out once after 10 s (manual clock); a history that arrives after another room was
// opened is ignored.
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/chat/screens/chat_screen.h"
#include "tesmo_desktop/features/chat/widgets/chat_composer.h"
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_conversation.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_lobby.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_member_picker.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_message_list.h"
#include "tests/chat/chat_root_fixture.h"
#include "tests/realtime/manual_scheduler.h"

namespace {

using namespace tesmo;
using namespace chattest;
using testenv::Sim;
using testenv::waitUntil;

const QString kSales = QStringLiteral("agent-group-1700000000001");
const QString kSupport = QStringLiteral("agent-group-1700000000002");

class TeamChatRoot : public ChatRootFixture {
 protected:
  MainLayoutV2* layout() const { return shell() ? qobject_cast<MainLayoutV2*>(shell()->layout()) : nullptr; }
  ChatScreen* screen() const { return window.findChild<ChatScreen*>(); }
  TeamChatService* team() const { return chat()->teamChat(); }
  TeamChatConversation* room() const { return screen()->teamConversation(); }
  QString snack() const {
    auto* host = window.findChild<SnackBarHost*>();
    return host && host->isShowing() ? host->text() : QString();
  }
  // Signs in, opens the Chat page and its Team Chat tab, and waits for the room list.
  void openTeamChat() {
    signIn();
    ASSERT_NE(layout(), nullptr);
    layout()->onNavTap(NavPage::chat);
    ASSERT_TRUE(waitUntil([&] { return screen() && screen()->isVisible(); }));
    screen()->threadPane()->teamTab()->click();
    ASSERT_TRUE(team()->lobbyActive());
    ASSERT_TRUE(waitUntil([&] { return team()->groupsLoaded() && team()->groups().size() == 2; }));
    ASSERT_TRUE(screen()->threadPane()->teamLobby()->isVisible());
  }
  void openFromLobby(const QString& id) {
    TeamChatLobby* lobby = screen()->threadPane()->teamLobby();
    const int row = lobby->model()->rowOfRoom(id);
    ASSERT_GE(row, 0) << id;
    lobby->activateRow(row);
  }
  // The team chat requests the server received, by type.
  static QStringList requests() {
    QStringList out;
    for (const QJsonValue& v : Sim::callList("GET", QStringLiteral("/__sim/teamchat/requests"))) out << v.toObject().value("type").toString();
    return out;
  }
  static QJsonObject simRoom(const QString& id) {
    for (const QJsonValue& v : Sim::callList("GET", QStringLiteral("/__sim/teamchat/rooms"))) {
      if (v.toObject().value("id").toString() == id) return v.toObject();
    }
    return {};
  }
  QTemporaryDir dir;
  // Outlives the program (which the base class ends in TearDown).
  testenv::ManualScheduler clock;
};

TEST_F(TeamChatRoot, ARoomOfThreeWithTextAFileAndAnotherMembersMessage) {
  openTeamChat();
  // The lobby lists the seeded rooms, newest activity first; no room open yet.
  TeamChatLobbyModel* lobby = screen()->threadPane()->teamLobby()->model();
  EXPECT_EQ(lobby->rooms().first().name, "Support Desk");
  EXPECT_EQ(screen()->teamNoRoom()->isVisible(), screen()->isWide());
  EXPECT_FALSE(screen()->searchButton()->isVisible());

  // New room: the picker, a name and two colleagues.
  screen()->threadPane()->teamLobby()->newRoomButton()->click();
  auto* picker = window.findChild<TeamChatMemberPicker*>();
  ASSERT_NE(picker, nullptr);
  picker->nameField()->setText(QStringLiteral("Launch-Crew"));
  EXPECT_TRUE(picker->nameError()->isVisible());
  picker->nameField()->setText(QStringLiteral("Launch Crew"));
  EXPECT_FALSE(picker->confirmButton()->isEnabled());
  for (int r = 0; r < picker->model()->rowCount(); ++r) {
    const QString ext = picker->model()->agent(r).extension;
    if (ext == "1002" || ext == "1003") picker->toggle(r);
  }
  EXPECT_EQ(picker->selectedCount(), 2);
  ASSERT_TRUE(picker->confirmButton()->isEnabled());
  picker->confirmButton()->click();
  // The server confirms; the dialog closes and the new room opens.
  ASSERT_TRUE(waitUntil([&] { return !window.findChild<TeamChatMemberPicker*>() && team()->activeGroup(); }));
  const QString id = team()->activeGroup()->id;
  EXPECT_EQ(team()->activeGroup()->name, "Launch Crew");
  EXPECT_EQ(simRoom(id).value("memberIds").toArray(), QJsonArray({"1001", "1002", "1003"}));
  ASSERT_TRUE(waitUntil([&] { return !team()->isLoadingHistory() && room()->isVisible() && room()->composer(); }));
  EXPECT_EQ(room()->titleLabel()->text(), "Launch Crew");
  EXPECT_EQ(room()->membersLabel()->text(), "3 members");

  // Text with Enter: the composer clears and the server's copy arrives as the agent's own.
  ChatComposerEdit* field = room()->composer()->field();
  field->setFocus();
  QTest::keyClicks(field, "Kick-off at 10; bring the deck");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(room()->composer()->text(), "");
  ASSERT_TRUE(waitUntil([&] { return team()->messages().size() == 1; }));
  EXPECT_EQ(team()->messages().first().message, "Kick-off at 10 bring the deck");
  EXPECT_TRUE(team()->isMine(team()->messages().first()));
  EXPECT_EQ(team()->pendingSends(id), 0);

  // A file: picked, sent, stored by the server and named in its copy with an https address.
  const QString path = dir.filePath("agenda.pdf");
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray(300 * 1024, 'p'));
  out.close();
  room()->setFilePicker([path](QWidget*, const QStringList& extensions) {
    EXPECT_TRUE(extensions.contains("pdf"));
    return QStringList{path};
  });
  room()->composer()->attachButton()->click();
  ASSERT_EQ(room()->composer()->attachments().size(), 1);
  QTest::keyClick(room()->composer()->field(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return team()->messages().size() == 2; }, std::chrono::seconds(10)));
  const TeamChatMessage fileMessage = team()->messages().last();
  ASSERT_EQ(fileMessage.attachments.size(), 1);
  EXPECT_EQ(fileMessage.attachments.first().name, "agenda.pdf");
  EXPECT_TRUE(fileMessage.attachments.first().url.value_or("").startsWith("https://" + host() + ":8443/team_chat_upload/"));
  const QJsonArray files = Sim::callList("GET", QStringLiteral("/__sim/teamchat/files"));
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files.at(0).toObject().value("size").toInt(), 300 * 1024);
  ASSERT_TRUE(waitUntil([&] { return room()->isShowingMessages() && room()->messageList()->messageModel()->messageCount() == 2; }));

  // Bob writes while the agent reads the room: shown at once, read mark sent, nothing counted.
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", id}, {"from", "1002"}, {"text", "On my way"}});
  ASSERT_TRUE(waitUntil([&] { return team()->messages().size() == 3; }));
  EXPECT_EQ(team()->messages().last().senderName, "Bob Baker");
  ASSERT_TRUE(waitUntil([&] { return requests().count("readgroupchat") >= 2; }));
  ASSERT_TRUE(waitUntil([&] { return simRoom(id).value("unread").toObject().value("1001").toInt() == 0; }));

  // In another room, Carol's message counts in the lobby and on the tab; opening reads it.
  openFromLobby(kSales);
  ASSERT_TRUE(waitUntil([&] { return team()->activeGroup()->id == kSales && !team()->isLoadingHistory(); }));
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", id}, {"from", "1003"}, {"text", "Deck is ready"}});
  auto unread = [&] {
    for (const TeamChatGroup& g : team()->groups())
      if (g.id == id) return g.unreadCount;
    return qint64(-1);
  };
  ASSERT_TRUE(waitUntil([&] { return unread() == 1; }));
  EXPECT_EQ(screen()->threadPane()->teamTab()->badge(), 1);
  EXPECT_EQ(lobby->rooms().first().id, id);
  EXPECT_EQ(lobby->rooms().first().lastMessage, "Deck is ready");
  const int reads = int(requests().count("readgroupchat"));
  openFromLobby(id);
  EXPECT_EQ(unread(), 0);
  ASSERT_TRUE(waitUntil([&] { return requests().count("readgroupchat") == reads + 1; }));
  ASSERT_TRUE(waitUntil([&] { return simRoom(id).value("unread").toObject().value("1001").toInt() == 0; }));
  EXPECT_EQ(screen()->threadPane()->teamTab()->badge(), 0);
}

TEST_F(TeamChatRoot, AnUnansweredSendTimesOutOnceAndALateHistoryIsIgnored) {
  openTeamChat();
  team()->setScheduler(&clock);

  // Two rooms opened one after the other; the first one's history arrives last.
  Sim::call("POST", "/__sim/teamchat/hold", {{"types", QJsonArray{"getgroupchatmessages"}}});
  openFromLobby(kSales);
  openFromLobby(kSupport);
  ASSERT_TRUE(waitUntil([&] { return Sim::callList("GET", "/__sim/teamchat/held").size() == 2; }));
  EXPECT_TRUE(room()->loadingView()->isVisible());
  Sim::call("POST", "/__sim/teamchat/release", {});
  ASSERT_TRUE(waitUntil([&] { return !team()->isLoadingHistory(); }));
  // Sales' answer came first and was not for the open room; give the second one time to land.
  ASSERT_TRUE(waitUntil([&] { return !team()->messages().isEmpty(); }));
  QTest::qWait(200);
  for (const TeamChatMessage& m : team()->messages()) EXPECT_EQ(m.groupId, kSupport);
  EXPECT_EQ(team()->activeGroup()->id, kSupport);

  // The server takes the message and never answers.
  Sim::call("POST", "/__sim/teamchat/hold", {{"types", QJsonArray{"sendgroupchatmessage"}}});
  QSignalSpy notices(team(), &TeamChatService::notice);
  ASSERT_TRUE(waitUntil([&] { return room()->composer() && room()->composer()->isEnabledState(); }));
  room()->composer()->setText(QStringLiteral("Anyone there?"));
  QTest::keyClick(room()->composer()->field(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return Sim::callList("GET", "/__sim/teamchat/held").size() == 1; }));
  EXPECT_EQ(team()->pendingSends(kSupport), 1);
  clock.advance(9999);
  EXPECT_EQ(notices.size(), 0);
  clock.advance(1);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.at(0).at(0).value<TeamChatNotice>().kind, TeamChatNoticeKind::sendTimeout);
  EXPECT_EQ(snack(), "The message may not have been delivered. Check your connection.");
  clock.advance(60000);
  EXPECT_EQ(notices.size(), 1);

  // Too long: refused with the rule's text before anything goes out; the composer keeps it.
  const QString tooLong(501, QLatin1Char('x'));
  room()->composer()->setText(tooLong);
  QTest::keyClick(room()->composer()->field(), Qt::Key_Return);
  EXPECT_EQ(room()->composer()->text(), tooLong);
  EXPECT_EQ(snack(), "Team Chat messages are limited to 500 characters.");
  EXPECT_EQ(requests().count("sendgroupchatmessage"), 1);
}

}  // namespace
