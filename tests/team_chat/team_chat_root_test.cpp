// Team chat in the running program against the simulator's socket.io server: the Team Chat
// tab of the Chat page lists the agent's rooms; a room of three is made with the member
// picker; text and a file go out and come back as the server's copies; another member's
// message arrives with the unread count and the read mark; a send the server never answers
// times out once after 10 s (manual clock); a history that arrives after another room was
// opened is ignored; a message that arrives while the room's history loads (on opening, and on
// the reload after a reconnect) stays beside it; a reply typed into a room's notification that
// the server refuses or never confirms comes back as a "Reply not sent" notification, the chat
// page never opened.
//
// And a hostile server: a 30 MB message (under the channel's limit) never holds the window
// (measured as the longest wait of the event loop); a message over the limit backs the channel
// off and is told once (a server that ignores the limit the client names), or is left out of the
// room list and the history that the client asks for again, so the channel stays up and what
// was written meanwhile comes back; the largest file a member sends fits the limit the simulator
// and the client share; files of any address open only as https links without user info,
// pictures are fetched only from the tenant's host, and names lose their direction marks.
#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "socketio/client.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/utils/safe_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/chat/screens/chat_screen.h"
#include "tesmo_desktop/features/chat/widgets/chat_attachment_actions.h"
#include "tesmo_desktop/features/chat/widgets/chat_composer.h"
#include "tesmo_desktop/features/chat/widgets/chat_image_cache.h"
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"
#include "tesmo_desktop/features/chat/widgets/chat_toast_overlay.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/window_events.h"
#include "tesmo_desktop/features/team_chat/services/team_chat_contract.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_conversation.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_lobby.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_member_picker.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_message_list.h"
#include "tests/chat/chat_root_fixture.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/hostile_peers.h"

namespace {

using namespace tesmo;
using namespace chattest;
using testenv::Sim;
using testenv::waitUntil;

const QString kSales = QStringLiteral("agent-group-1700000000001");
const QString kSupport = QStringLiteral("agent-group-1700000000002");

// The longest time the event loop went without running a 5 ms timer, from its creation on: how
// long the window was frozen at worst.
class LoopLatency {
 public:
  LoopLatency() {
    clock_.start();
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      worst_ = std::max(worst_, now - last_);
      last_ = now;
    });
    timer_.start();
  }
  qint64 worstMs() const { return worst_; }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 last_ = 0;
  qint64 worst_ = 0;
};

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

// A colleague's name as another client wrote it: a direction override that shows "Bob" as
// something else, a NUL, a line break and 64 KiB more. The room shows it without them, at the
// length of a name.
TEST_F(TeamChatRoot, ASendersNameIsShownWithoutWhatHidesOrTurnsItAtANamesLength) {
  ASSERT_NO_FATAL_FAILURE(openTeamChat());
  openFromLobby(kSupport);
  ASSERT_TRUE(waitUntil([&] { return team()->activeGroup() && team()->activeGroup()->id == kSupport && !team()->isLoadingHistory(); }));
  const qsizetype before = team()->messages().size();
  const QString disguised = QStringLiteral("Bob\u202Enimda") + QChar(0) + QStringLiteral("\nIT desk") + QString(65536, QLatin1Char('x'));
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSupport}, {"from", "1002"}, {"text", "Reset your password"}, {"senderName", disguised}});
  ASSERT_TRUE(waitUntil([&] { return team()->messages().size() == before + 1; }));
  const QString shown = team()->messages().last().senderName;
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Bobnimda IT deskxxx"))) << shown.left(40).toStdString();
  EXPECT_EQ(shown.size(), 128);
  for (const QChar c : shown) EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x202E);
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

TEST_F(TeamChatRoot, AMessageThatArrivesWhileTheHistoryLoadsStaysBesideIt) {
  openTeamChat();
  // A history that lands with the window shown sends a read mark: that is how the test sees it land.
  ASSERT_TRUE(waitUntil([&] { return chat()->isWindowVisible(); }));
  SocketService* socket = app->services().socket;
  auto count = [&](const QString& text) {
    const QList<TeamChatMessage> messages = team()->messages();
    return std::count_if(messages.begin(), messages.end(), [&](const TeamChatMessage& m) { return m.message == text; });
  };
  struct Case {
    const char* name;
    bool reconnect;  // the reload after a reconnect, else the first load on opening
    const char* text;
  };
  for (const Case& c : {Case{"opening the room", false, "Fresh news"}, Case{"the reload after a reconnect", true, "Back online?"}}) {
    SCOPED_TRACE(c.name);
    Sim::call("POST", "/__sim/teamchat/hold", {{"types", QJsonArray{"getgroupchatmessages"}}});
    if (c.reconnect) {
      ASSERT_EQ(team()->activeGroup()->id, kSales);
      Sim::call("POST", "/__sim/socket/disconnect", {});
      ASSERT_TRUE(waitUntil([&] { return !socket->isConnected(); }));
    } else {
      openFromLobby(kSales);
    }
    // The history is asked for (and held: the server made it before the message below).
    ASSERT_TRUE(waitUntil([&] { return Sim::callList("GET", "/__sim/teamchat/held").size() == 1; }, std::chrono::seconds(20)));
    Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSales}, {"from", "1003"}, {"text", c.text}});
    ASSERT_TRUE(waitUntil([&] { return count(c.text) == 1; }));
    QTest::qWait(200);
    const qsizetype reads = requests().count("readgroupchat");
    Sim::call("POST", "/__sim/teamchat/release", {});
    ASSERT_TRUE(waitUntil([&] { return requests().count("readgroupchat") > reads && !team()->isLoadingHistory(); }));
    // The room as the server holds it, the message that came meanwhile once and last.
    EXPECT_EQ(count(c.text), 1);
    EXPECT_EQ(team()->messages().last().message, c.text);
    EXPECT_EQ(team()->messages().size(), simRoom(kSales).value("messages").toArray().size());
    ASSERT_TRUE(waitUntil([&] { return room()->isShowingMessages(); }));
    TeamChatMessageModel* model = room()->messageList()->messageModel();
    EXPECT_EQ(model->entry(model->messageCount() - 1).message.message, c.text);
  }
}

TEST_F(TeamChatRoot, ANotificationReplyTheServerRefusesOrNeverConfirmsIsReportedLikeACustomerOne) {
  // Signed in, the chat page never opened, the window in the tray.
  signIn();
  app->findChild<WindowEvents*>()->hideToTray();
  ASSERT_TRUE(waitUntil([&] { return !chat()->isWindowVisible() && team()->groupsLoaded(); }));
  team()->setScheduler(&clock);
  auto notification = [&](const QString& summary, const QString& body) {
    uint id = 0;
    waitUntil([&] {
      for (const QJsonValue& v : notifies()) {
        const QJsonObject n = v.toObject();
        if (n.value("summary").toString() == summary && n.value("body").toString() == body) id = uint(n.value("id").toInt());
      }
      return id != 0;
    });
    return id;
  };
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSupport}, {"from", "1002"}, {"text", "Printer again?"}});
  const uint bob = notification("Support Desk", "Bob Baker: Printer again?");
  ASSERT_NE(bob, 0u);

  struct Case {
    const char* name;
    QJsonObject rule;  // how the server treats the reply
    qint64 wait;       // manual clock after the reply
    QString reason;
  };
  const Case cases[] = {
      {"refused", QJsonObject{{"types", QJsonArray{"sendgroupchatmessage"}}, {"message", "The room is read-only."}}, 0,
       QStringLiteral("The room is read-only.")},
      {"never confirmed", QJsonObject{{"types", QJsonArray{"sendgroupchatmessage"}}}, 10000,
       QStringLiteral("The message may not have been delivered. Check your connection.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool refuse = c.wait == 0;
    Sim::call("POST", refuse ? "/__sim/teamchat/refuse" : "/__sim/teamchat/hold", c.rule);
    const QString text = QStringLiteral("On it (%1)").arg(QLatin1String(c.name));
    const int sent = int(requests().count("sendgroupchatmessage"));
    notifyd.reply(bob, text);
    ASSERT_TRUE(waitUntil([&] { return requests().count("sendgroupchatmessage") == sent + 1; }));
    clock.advance(c.wait);
    const uint id = notification("Reply not sent", c.reason + "\n\n" + text);
    EXPECT_NE(id, 0u);
    Sim::call("POST", refuse ? "/__sim/teamchat/refuse" : "/__sim/teamchat/hold", {{"types", QJsonArray{}}});
  }
  // A reply the server confirms is not reported.
  Sim::call("POST", "/__sim/teamchat/release", {{"drop", true}});
  const int before = int(notifies().size());
  notifyd.reply(bob, "All good");
  ASSERT_TRUE(waitUntil([&] { return team()->pendingSends(kSupport) == 0 && requests().count("sendgroupchatmessage") == 3; }));
  clock.advance(60000);
  QTest::qWait(200);
  for (qsizetype i = before; i < notifies().size(); ++i) EXPECT_NE(notifies().at(i).toObject().value("summary").toString(), "Reply not sent");
}

TEST_F(TeamChatRoot, AThirtyMegabyteMessageNeverHoldsTheWindow) {
  openTeamChat();
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return chat()->isChatVisible() && chat()->isWindowVisible() && chat()->isWindowFocused(); }));
  openFromLobby(kSales);
  ASSERT_TRUE(waitUntil([&] { return !team()->isLoadingHistory() && room()->isShowingMessages(); }));
  ChatToastOverlay* overlay = layout()->chatToastOverlay();

  // Bob's client has no limit: 30 MB of text in the room next door, then the agent opens it.
  LoopLatency loop;
  const int huge = 30'000'000;
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSupport}, {"from", "1002"}, {"text", "All work and no play. "}, {"size", huge}});
  ASSERT_TRUE(waitUntil([&] { return overlay->events().size() == 1; }, std::chrono::seconds(60)));
  const ChatToastEvent toast = overlay->events().first();
  EXPECT_TRUE(toast.message.startsWith("Bob Baker: All work and no play."));
  EXPECT_LE(toast.message.size(), kPreviewChars + 1);
  window.grab();  // the toast, the lobby's tile and the tab, painted
  TeamChatLobbyModel* lobby = screen()->threadPane()->teamLobby()->model();
  ASSERT_EQ(lobby->rooms().first().id, kSupport);
  EXPECT_LE(lobby->rooms().first().lastMessage.size(), kPreviewChars + 1);

  openFromLobby(kSupport);
  ASSERT_TRUE(waitUntil([&] { return !team()->isLoadingHistory() && team()->messages().size() == 2; }, std::chrono::seconds(60)));
  EXPECT_EQ(team()->messages().last().message.size(), huge);
  room()->grab();
  // The bubble lays out the start of the text and offers the rest: each "Show more" lays out
  // four times as much.
  TeamChatMessageListView* list = room()->messageList();
  const int last = list->messageModel()->messageCount() - 1;
  const auto layout = list->messageDelegate()->layoutFor(list->messageModel()->entry(last), list->viewport()->width() - 8, list->font());
  ASSERT_FALSE(layout.more.isEmpty());
  const QString id = team()->messages().last().id;
  EXPECT_EQ(list->messageDelegate()->textLimit(id), kBubbleTextChars);
  list->scrollToBottom();
  const QRect row = list->visualRect(list->messageModel()->index(list->messageModel()->rowOfMessage(id)));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, (layout.more.center() + QPointF(row.left() + 4, row.top())).toPoint());
  EXPECT_EQ(list->messageDelegate()->textLimit(id), 4 * kBubbleTextChars);
  room()->grab();

  // What remains is reading 30 MB off the channel (about a second on a busy machine); laying
  // the whole text out held the window for minutes.
  const qint64 bound = testenv::kSanitizedBuild ? 30000 : 8000;
  EXPECT_LT(loop.worstMs(), bound) << "the event loop waited " << loop.worstMs() << " ms";

  // In the tray, the desktop notification carries a preview, not the message.
  app->findChild<WindowEvents*>()->hideToTray();
  ASSERT_TRUE(waitUntil([&] { return !chat()->isWindowVisible(); }));
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSales}, {"from", "1003"}, {"text", "Carol again. "}, {"size", 200'000}});
  QJsonObject note;
  ASSERT_TRUE(waitUntil([&] {
    for (const QJsonValue& v : notifies())
      if (v.toObject().value("summary").toString() == "Sales Team") note = v.toObject();
    return !note.isEmpty();
  }));
  EXPECT_TRUE(note.value("body").toString().startsWith("Carol Chen: Carol again.")) << note.value("body").toString().left(80);
  EXPECT_LE(note.value("body").toString().size(), kPreviewChars + 1);
}

TEST_F(TeamChatRoot, TheLargestFileAMemberSendsFitsTheLimitTheServerAndTheClientShare) {
  // 28 MB take a while on a loaded machine; the heartbeat's answer waits behind them.
  Sim::call("POST", "/__sim/socket/config", {{"pingTimeout", 120000}});
  openTeamChat();
  // Both ends take messages of the same size.
  EXPECT_EQ(Sim::call("GET", "/__sim/socket/status").value("maxMessageBytes").toInteger(), qint64(socketio::kMaxMessageBytes));
  // The largest a member sends: a 20 MiB file with 500 characters of text.
  openFromLobby(kSupport);
  ASSERT_TRUE(waitUntil([&] { return !team()->isLoadingHistory() && team()->canSend(); }));
  ChatAttachment file;
  file.name = "scan.pdf";
  file.mimeType = "application/pdf";
  file.bytes = QByteArray(TeamChatService::kMaxAttachmentBytes, '\x5a');
  file.size = file.bytes->size();
  const QString text(500, QLatin1Char('m'));
  const QByteArray request = TeamChatContract::buildSend(file, *team()->activeGroup(), team()->aliases(), text, "Alice Archer").toJson();
  EXPECT_LT(quint64(request.size()) + 64, socketio::kMaxMessageBytes);
  ASSERT_TRUE(team()->send(text, file));
  ASSERT_TRUE(waitUntil([&] { return team()->messages().size() == 2; }, std::chrono::seconds(60)));
  const QJsonArray files = Sim::callList("GET", QStringLiteral("/__sim/teamchat/files"));
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files.at(0).toObject().value("size").toInteger(), TeamChatService::kMaxAttachmentBytes);
  EXPECT_TRUE(app->services().socket->isConnected());
}

TEST_F(TeamChatRoot, AMessageOverTheLimitBacksTheChannelOffAndIsToldOnce) {
  // A server that ignores the limit the client names and sends its answers whole.
  Sim::call("POST", "/__sim/teamchat/config", {{"honourLimit", false}});
  openTeamChat();
  SocketService* socket = app->services().socket;
  socket->setScheduler(&clock);
  socket->setRandomSource([] { return 0.0; });
  QSignalSpy told(socket, &SocketService::messageTooLarge);
  auto connections = [] { return Sim::callList("GET", QStringLiteral("/__sim/socket/connections")).size(); };
  const qsizetype before = connections();

  // 40 MB in a room: the message, and every room list after it, is over the limit.
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSupport}, {"from", "1002"}, {"size", 40'000'000}});
  ASSERT_TRUE(waitUntil([&] { return socket->recoveryPending(); }, std::chrono::seconds(60)));
  EXPECT_FALSE(socket->isConnected());
  EXPECT_TRUE(clock.pendingDelays().contains(3000));
  ASSERT_EQ(told.size(), 1);
  ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
  EXPECT_EQ(snack(), AppLocalizations::of(screen()).channelMessageTooLarge());
  EXPECT_EQ(connections(), before);

  // Each start-over fetches the room list again and is dropped again, each time later.
  for (const qint64 delay : {3000, 6000, 12000}) {
    SCOPED_TRACE(delay);
    const qsizetype made = connections();
    clock.advance(delay);
    ASSERT_TRUE(waitUntil([&] { return connections() == made + 1 && socket->recoveryPending(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(clock.pendingDelays().contains(2 * delay)) << clock.pendingDelays().size();
  }
  EXPECT_EQ(told.size(), 1);

  // Once the room's newest message is an ordinary one, the next start-over stays up.
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSupport}, {"from", "1002"}, {"text", "Sorry, wrong file"}});
  const qsizetype lists = requests().count("getgroupchats");
  clock.advance(24000);
  ASSERT_TRUE(waitUntil([&] { return socket->isConnected(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(waitUntil([&] {
    return requests().count("getgroupchats") > lists && team()->groups().first().lastMessage == "Sorry, wrong file";
  }));
  QTest::qWait(1000);
  EXPECT_TRUE(socket->isConnected());
  EXPECT_FALSE(socket->recoveryPending());
}

TEST_F(TeamChatRoot, AMessageTheChannelCannotTakeIsLeftOutOfReloadsAndWhatCameMeanwhileIsRecovered) {
  openTeamChat();
  openFromLobby(kSupport);
  ASSERT_TRUE(waitUntil([&] { return !team()->isLoadingHistory() && room()->isShowingMessages(); }));
  SocketService* socket = app->services().socket;
  socket->setScheduler(&clock);
  socket->setRandomSource([] { return 0.0; });
  auto connections = [] { return Sim::callList("GET", QStringLiteral("/__sim/socket/connections")).size(); };

  // 40 MB in the open room: its live copy is more than the channel takes, which drops.
  const QJsonObject huge =
      Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSupport}, {"from", "1002"}, {"size", 40'000'000}}).value("message").toObject();
  const QString hugeId = huge.value("id").toString();
  ASSERT_FALSE(hugeId.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return socket->recoveryPending(); }, std::chrono::seconds(60)));
  // Bob writes while the agent is away: that copy reaches nobody.
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSupport}, {"from", "1002"}, {"text", "Did that come through?"}});

  // The start-over: the room list and the open room's history fit the channel, which stays up.
  const qsizetype made = connections();
  const qsizetype lists = requests().count("getgroupchats");
  const qsizetype histories = requests().count("getgroupchatmessages");
  clock.advance(3000);
  ASSERT_TRUE(waitUntil([&] { return connections() == made + 1 && socket->isConnected(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(waitUntil([&] {
    return requests().count("getgroupchats") > lists && requests().count("getgroupchatmessages") > histories &&
           !team()->messages().isEmpty() && team()->messages().last().message == "Did that come through?";
  }, std::chrono::seconds(60)));
  QTest::qWait(1000);
  EXPECT_TRUE(socket->isConnected());
  EXPECT_FALSE(socket->recoveryPending());
  EXPECT_EQ(connections(), made + 1);

  // In the history the large one is named by its id, size and sender, without its text.
  const QList<TeamChatMessage> messages = team()->messages();
  ASSERT_EQ(messages.size(), 3);
  const TeamChatMessage& left = messages.at(1);
  EXPECT_EQ(left.id, hugeId);
  EXPECT_TRUE(left.tooLarge);
  EXPECT_GT(left.size, 40'000'000);
  EXPECT_TRUE(left.message.isEmpty());
  EXPECT_EQ(left.senderName, "Bob Baker");
  // The room list's preview of it is cut.
  for (const TeamChatGroup& g : team()->groups()) {
    if (g.id == kSupport) EXPECT_LE(g.lastMessage.size(), 1000);
  }
  // Its bubble says so, with the id.
  TeamChatMessageListView* list = room()->messageList();
  TeamChatMessageModel* model = list->messageModel();
  ASSERT_TRUE(waitUntil([&] { return model->messageCount() == 3; }));
  EXPECT_EQ(list->messageDelegate()->bodyOf(model->entry(1).message),
            AppLocalizations::of(room()).teamChatMessageTooLarge(hugeId));
  room()->grab();

  // 40 MB as the newest message of the room next door: its live copy drops the channel once more,
  // and the room list of the start-over carries a cut preview of it.
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSales}, {"from", "1003"}, {"text", "Price list: "}, {"size", 40'000'000}});
  ASSERT_TRUE(waitUntil([&] { return socket->recoveryPending(); }, std::chrono::seconds(60)));
  const qsizetype again = connections();
  const qsizetype listsAgain = requests().count("getgroupchats");
  for (int waited = 0; waited < 60000 && connections() == again; waited += 1000) {
    clock.advance(1000);
    QTest::qWait(20);
  }
  ASSERT_TRUE(waitUntil([&] { return connections() == again + 1 && socket->isConnected(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(waitUntil([&] { return requests().count("getgroupchats") > listsAgain && team()->groups().first().id == kSales; },
                        std::chrono::seconds(60)));
  QTest::qWait(1000);
  EXPECT_TRUE(socket->isConnected());
  EXPECT_FALSE(socket->recoveryPending());
  EXPECT_TRUE(team()->groups().first().lastMessage.startsWith("Price list: "));
  EXPECT_LE(team()->groups().first().lastMessage.size(), 1000);
}

TEST_F(TeamChatRoot, AttachmentsOpenOnlyHttpsLinksAndPicturesComeOnlyFromTheTenant) {
  openTeamChat();
  openFromLobby(kSupport);
  ASSERT_TRUE(waitUntil([&] { return !team()->isLoadingHistory() && room()->isShowingMessages(); }));
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray png;
  QBuffer buffer(&png);
  image.save(&buffer, "PNG");
  Sim::call("POST", "/__sim/file",
            {{"path", "/team_chat_upload/r2/photo.png"}, {"base64", QString::fromLatin1(png.toBase64())}, {"contentType", "image/png"}});
  const QString tenant = "https://" + host() + ":8443";
  const QJsonArray files{
      QJsonObject{{"fileName", QStringLiteral("photo\u202Egnp.exe")}, {"url", tenant + "/team_chat_upload/r2/photo.png"}, {"type", "image"}},
      QJsonObject{{"fileName", "pixel.png"}, {"url", "https://tracker.example/pixel.png"}, {"type", "image"}},
      QJsonObject{{"fileName", "notes.pdf"}, {"url", "http://" + host() + ":8443/team_chat_upload/r2/notes.pdf"}, {"type", "file"}},
      QJsonObject{{"fileName", "login.pdf"}, {"url", "https://alice:secret@" + host() + ":8443/x.pdf"}, {"type", "file"}},
      QJsonObject{{"fileName", "guide.pdf"}, {"url", "https://docs.example/guide.pdf"}, {"type", "file"}},
      QJsonObject{{"fileName", "My Report.pdf"}, {"path", "/team_chat_upload/r2/My Report.pdf"}, {"type", "file"}},
      QJsonObject{{"fileName", "passwd"}, {"path", "file:///etc/passwd"}, {"type", "file"}},
  };
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", kSupport}, {"from", "1002"}, {"text", "Files"}, {"attachments", files}});
  ASSERT_TRUE(waitUntil([&] { return team()->messages().size() == 2; }));
  const QList<ChatAttachment> got = team()->messages().last().attachments;
  ASSERT_EQ(got.size(), 7);
  // Names lose the marks that turn their direction ("photo\u202Egnp.exe" reads "photoexe.png").
  EXPECT_EQ(got[0].name, "photognp.exe");
  EXPECT_EQ(got[0].url, tenant + "/team_chat_upload/r2/photo.png");
  EXPECT_EQ(got[1].url, QStringLiteral("https://tracker.example/pixel.png"));
  EXPECT_EQ(got[2].url, std::nullopt);  // http
  EXPECT_EQ(got[3].url, std::nullopt);  // user info
  EXPECT_EQ(got[4].url, QStringLiteral("https://docs.example/guide.pdf"));
  EXPECT_EQ(got[5].url, "https://" + host() + "/team_chat_upload/r2/My%20Report.pdf");
  EXPECT_EQ(got[6].url, std::nullopt);  // not a path on the tenant host

  // Drawn: the tenant's picture is fetched, the other host's is a link and never asked for.
  ChatImageCache* images = screen()->images();
  room()->grab();
  ASSERT_TRUE(waitUntil([&] {
    room()->messageList()->viewport()->repaint();
    return images->isKnown(*got[0].url);
  }));
  EXPECT_FALSE(images->isKnown(*got[1].url));
  EXPECT_FALSE(room()->messageList()->messageDelegate()->showsAsImage(got[1]));

  // Opened: https links go to the browser (the other host's picture too), the rest never.
  QList<QUrl> opened;
  setChatLinkOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  QStringList notices;
  QObject::connect(room(), &TeamChatConversation::notice, room(), [&notices](const QString& t) { notices << t; });
  for (int i : {1, 2, 3, 4, 6}) room()->openAttachment(got[i]);
  setChatLinkOpener(nullptr);
  EXPECT_EQ(opened, (QList<QUrl>{QUrl(*got[1].url), QUrl(*got[4].url)}));
  EXPECT_EQ(notices, QStringList(3, "Only secure web links (https) can be opened."));

  // The save dialog suggests a name without direction marks.
  ChatAttachment picked = got[0];
  picked.name = QStringLiteral("invoice\u202Efdp.exe");
  QString suggested;
  room()->setSavePathPicker([&](QWidget*, const QString& name) {
    suggested = name;
    return dir.filePath("saved.png");
  });
  ChatAttachmentDownload* download = room()->downloadAttachment(picked);
  ASSERT_NE(download, nullptr);
  QSignalSpy done(download, &ChatAttachmentDownload::finished);
  ASSERT_TRUE(done.wait(10000));
  EXPECT_TRUE(done[0][0].toBool()) << done[0][1].toString();
  EXPECT_EQ(suggested, "invoicefdp.exe");
}

}  // namespace
