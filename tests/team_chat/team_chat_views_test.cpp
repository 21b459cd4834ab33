// The team chat views on their own (offscreen, no channel): the lobby's rows and the Team
// Chat tab's badge, the room header in its two forms, the composer made per room, the actions
// for each permission mode, date separators and times.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/features/chat/screens/chat_screen.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_attachment_actions.h"
#include "tesmo_desktop/features/chat/widgets/chat_composer.h"
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_conversation.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_format.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_lobby.h"
#include "tests/chat/chat_json.h"
#include "tests/chat/chat_service_access.h"
#include "tests/support/test_env.h"
#include "tests/team_chat/team_chat_access.h"

namespace {

using namespace tesmo;

// Drives the real chat screen in an offscreen window and reads the outcome back from its widgets.
// Server answers enter through deliver and listRooms, which call handleEvent on the team service;
// user actions go through tabs, lobby rows and buttons. The service is the state shared by the
// lobby, the tab badge and the conversation, so one event can change all of them. The last test
// needs no screen: it checks the time and date formatting functions directly.
class TeamChatViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    ChatIdentity me;
    me.extension = "1001";
    me.username = "alice";
    me.agentName = "Alice";
    me.domain = "tenant.example";
    ChatServiceTestAccess::signIn(chat, me);
    chat.loadAgents({QVariantMap{{"extension", "1001"}, {"firstname", "Alice"}}, QVariantMap{{"extension", "1003"}, {"firstname", "Carol"}}});
    TeamChatServiceTestAccess::connectOffline(*chat.teamChat(), &sent);
    // The tests compare English literals such as "2 members", so the language is fixed on the
    // window that holds the screen.
    AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
    window.resize(1100, 720);
    screen = new ChatScreen(&chat, &window);
    screen->setGeometry(window.rect());
    // A child widget reports isVisible() only while its window is shown, so without this the
    // visibility checks for true would fail.
    window.show();
    chat.setChatVisible(true);
  }
  void deliver(const char* event, const char* payload) { chat.teamChat()->handleEvent({{"event", event}, {"data", chattest::json(payload)}}); }
  // Only r1 takes the unread count. Its activity at 5000 is newer than the creation of r2 at 100,
  // so Sales is row 0 and the unnamed room row 1.
  void listRooms(int unread) {
    const QByteArray p = QStringLiteral(R"({"result": "success", "content": [
      {"id": "r1", "name": "Sales", "queue": "team", "memberIds": ["1001", "1003"], "unreadCount": %1, "lastMessageAt": 5000},
      {"id": "r2", "name": "", "queue": "team", "lastMessage": "", "createdAt": 100}]})")
                             .arg(unread)
                             .toUtf8();
    deliver("group chat list", p.constData());
  }
  // Members are destroyed in reverse order: window goes first and takes the screen with it, so the
  // pointer the screen was given to chat stays valid until then.
  ChatService chat;
  QList<QByteArray> sent;
  QWidget window;
  // Owned by window, its Qt parent; the fixture must not delete it.
  ChatScreen* screen = nullptr;
};

TEST_F(TeamChatViewsTest, TheTeamTabShowsTheLobbyWithBadgesAndSearchRows) {
  ChatThreadPane* pane = screen->threadPane();
  EXPECT_TRUE(pane->customersTab()->isChecked());
  pane->teamTab()->click();
  EXPECT_TRUE(chat.teamChat()->lobbyActive());
  EXPECT_TRUE(pane->teamLobby()->isVisible());
  EXPECT_FALSE(screen->searchButton()->isVisible());
  EXPECT_FALSE(screen->refreshButton()->isVisible());
  // No room list has been delivered yet, so the lobby shows that it is loading until listRooms
  // answers.
  EXPECT_TRUE(pane->teamLobby()->isShowingLoading());
  listRooms(120);
  EXPECT_FALSE(pane->teamLobby()->isShowingLoading());
  // The badge counts rooms with unread messages, not the messages: 120 unread in Sales alone give
  // 1.
  EXPECT_EQ(pane->teamTab()->badge(), 1);
  // 99 is the last count written in full; from 100 on the text stays "99+".
  EXPECT_EQ(ChatLobbyTab::badgeText(100), "99+");
  EXPECT_EQ(ChatLobbyTab::badgeText(99), "99");
  TeamChatLobbyModel* model = pane->teamLobby()->model();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->data(model->index(0)).toString(), "Sales");
  // A room without a name gets a general title instead of a blank row.
  EXPECT_EQ(model->data(model->index(1)).toString(), "Team group");
  // A search: the message section first, then the rooms whose names match, or the empty row.
  chat.teamChat()->setGlobalSearchTerm("zzz");
  // No search answer is delivered and no time is waited for, so these rows come from filtering the
  // room names locally. Header and divider stay even without hits, which puts the first room or
  // the empty row at index 2.
  EXPECT_EQ(model->row(0).kind, TeamChatLobbyModel::Kind::resultsHeader);
  EXPECT_EQ(model->row(1).kind, TeamChatLobbyModel::Kind::divider);
  EXPECT_EQ(model->row(2).kind, TeamChatLobbyModel::Kind::empty);
  // The match ignores case: "sal" finds "Sales".
  chat.teamChat()->setGlobalSearchTerm("sal");
  EXPECT_EQ(model->row(2).kind, TeamChatLobbyModel::Kind::room);
  // Back to customers: the customer controls again.
  pane->customersTab()->click();
  EXPECT_FALSE(pane->teamLobby()->isVisible());
  EXPECT_TRUE(screen->searchButton()->isVisible());
}

TEST_F(TeamChatViewsTest, TheRoomHeaderComposerAndActionsFollowTheRoomAndTheWidth) {
  screen->threadPane()->teamTab()->click();
  listRooms(0);
  screen->threadPane()->teamLobby()->activateRow(0);
  TeamChatConversation* room = screen->teamConversation();
  ASSERT_TRUE(room->isVisible());
  // Opening the room only asks for its history. The loading view stays until the answer for r1
  // arrives, and an empty content list then leads to the empty view.
  EXPECT_TRUE(room->loadingView()->isVisible());
  deliver("group chat messages", R"({"result": "success", "id": "r1", "queue": "team", "content": []})");
  EXPECT_TRUE(room->emptyView()->isVisible());
  EXPECT_EQ(room->titleLabel()->text(), "Sales");
  EXPECT_EQ(room->membersLabel()->text(), "2 members");
  EXPECT_TRUE(room->closeButton()->isVisible());
  EXPECT_FALSE(room->backButton()->isVisible());
  ASSERT_NE(room->composer(), nullptr);
  EXPECT_EQ(room->composer()->objectName(), "team-composer-r1");
  // This draft is left unsent so that the check after the switch can show that no text is carried
  // over to the next room.
  room->composer()->setText("draft for Sales");
  // Permission mode 0: only Leave room.
  QStringList visible;
  // Actions that are not permitted stay in the menu but hidden, so only the visible ones are
  // collected.
  for (QAction* a : room->actionsMenu()->actions())
    if (a->isVisible()) visible << a->text();
  EXPECT_EQ(visible, QStringList({"Leave room"}));
  // Another room gets a fresh composer; the search panel closes.
  room->toggleSearch();
  EXPECT_TRUE(room->isSearchOpen());
  screen->threadPane()->teamLobby()->activateRow(1);
  deliver("group chat messages", R"({"result": "success", "id": "r2", "queue": "team", "content": [
    {"id": "x1", "groupId": "r2", "queue": "team", "senderExtension": "1003", "message": "hello", "timestamp": 1700000000000}]})");
  EXPECT_FALSE(room->isSearchOpen());
  EXPECT_EQ(room->composer()->objectName(), "team-composer-r2");
  EXPECT_EQ(room->composer()->text(), "");
  EXPECT_TRUE(room->isShowingMessages());
  // Narrow: the room fills the page with a back arrow.
  window.resize(640, 720);
  // The window has no layout here, so the screen does not follow the resize and must be given the
  // new size by hand.
  screen->setGeometry(window.rect());
  EXPECT_FALSE(screen->threadPane()->isVisible());
  EXPECT_TRUE(room->backButton()->isVisible());
  EXPECT_FALSE(room->closeButton()->isVisible());
  // Going back closes the room in the service too, not just on the page, and the list pane
  // returns.
  room->backButton()->click();
  EXPECT_FALSE(chat.teamChat()->activeGroup());
  EXPECT_TRUE(screen->threadPane()->isVisible());
}

TEST_F(TeamChatViewsTest, AttachmentLinksOpenOnlyOnTheWeb) {
  QList<QUrl> opened;
  // Records links instead of starting a browser. The opener is set for the whole process, not for
  // this screen.
  setChatLinkOpener([&opened](const QUrl& url) {
    opened << url;
    return true;
  });
  QStringList notices;
  QObject::connect(screen->teamConversation(), &TeamChatConversation::notice, [&notices](const QString& t) { notices << t; });
  ChatAttachment file;
  file.name = "report.pdf";
  file.mimeType = "application/pdf";
  // Each of these must raise its own notice and never reach the opener: three links, three
  // notices, nothing opened.
  for (const char* link : {"javascript:alert(1)", "file:///etc/passwd", "smb://host/share/report.pdf"}) {
    file.url = QString::fromLatin1(link);
    screen->teamConversation()->openAttachment(file);
  }
  EXPECT_TRUE(opened.isEmpty());
  ASSERT_EQ(notices.size(), 3);
  EXPECT_EQ(notices.first(), "Only secure web links (https) can be opened.");
  // A path from the server that is an address of another kind gives no link at all.
  EXPECT_EQ(TeamChatMessage::attachmentFromMap({{"path", "file:///etc/passwd"}}, "tenant.example").url, std::nullopt);
  // An https address with its own port and path is passed on unchanged.
  file.url = QStringLiteral("https://tenant.example:8443/team_chat_upload/r1/report.pdf");
  screen->teamConversation()->openAttachment(file);
  EXPECT_EQ(opened, QList<QUrl>{QUrl(*file.url)});
  // The lambda refers to the local list opened, so it must not stay installed after this test
  // returns.
  setChatLinkOpener(nullptr);
}

TEST(TeamChatFormatTest, TimesAndDaySeparators) {
  const QDate d(2024, 3, 5);
  const QLocale en(QStringLiteral("en"));
  const QLocale de(QStringLiteral("de"));
  // On the English 12-hour clock both hour 0 and hour 12 are written as 12, so only AM and PM tell
  // them apart; German uses 24 hours with a leading zero.
  EXPECT_EQ(teamChatTime(QDateTime(d, QTime(0, 5)), en), "12:05 AM");
  EXPECT_EQ(teamChatTime(QDateTime(d, QTime(12, 0)), en), "12:00 PM");
  EXPECT_EQ(teamChatTime(QDateTime(d, QTime(23, 59)), en), "11:59 PM");
  EXPECT_EQ(teamChatTime(QDateTime(d, QTime(0, 5)), de), "00:05");
  EXPECT_EQ(teamChatTime(QDateTime(d, QTime(23, 59)), de), "23:59");
  // One minute past midnight shows that calendar days count, not spans of 24 hours: a message from
  // 23:59 on 5 March is two minutes old and still belongs under "Yesterday".
  const QDateTime now(QDate(2024, 3, 6), QTime(0, 1));
  EXPECT_EQ(teamChatDayLabel(QDate(2024, 3, 6), now, "Today", "Yesterday", en), "Today");
  EXPECT_EQ(teamChatDayLabel(QDate(2024, 3, 5), now, "Today", "Yesterday", en), "Yesterday");
  EXPECT_EQ(teamChatDayLabel(QDate(2024, 3, 4), now, "Today", "Yesterday", en), "Mar 4, 2024");
  // The words for today and yesterday are passed in by the caller, while the locale decides how
  // older dates are written.
  EXPECT_EQ(teamChatDayLabel(QDate(2024, 3, 4), now, "Heute", "Gestern", de), QString::fromUtf8("4. März 2024"));
}

}  // namespace
