// Screenshots of the Team Chat side of the Chat page for a person to look at, run under Xvfb:
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bin/team_chat_screenshot OUT.png [lobby|room] [dark]
// "lobby": the room list with unread badges and no room open; "room": a room open with
// messages of two days, the agent's own, a file, an image and a system line.
#include <QApplication>

#include "tests/chat/chat_json.h"
#include "tests/chat/chat_screenshot.h"
#include "tests/chat/chat_service_access.h"
#include "tests/team_chat/team_chat_access.h"

using namespace tesmo;

// Builds a chat session in memory, feeds it hand-written server events and passes it to
// showAndSave, whose result becomes the exit status. The agent is signed in, the directory loaded
// and the team service connected offline before any event is delivered. The room list has to come
// before openGroup, which takes its room from that list. The history has to come after it, because
// the service ignores a history for a room that is not open.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  // The first argument is taken as the file name whatever it says, so the path must come before
  // the words; "room" is found at any position.
  const QString out = args.value(1, QStringLiteral("team-chat.png"));
  const bool room = args.contains(QStringLiteral("room"));
  ThemeService theme;
  chattest::applyThemeOfArguments(theme, args);

  ChatService chat;
  chattest::signInAlice(chat, QStringLiteral("Alice Archer"));
  ChatServiceTestAccess::setPermissionMode(chat, 7);
  chat.loadAgents({QVariantMap{{"extension", "1001"}, {"firstname", "Alice"}, {"lastname", "Archer"}},
                   QVariantMap{{"extension", "1002"}, {"firstname", "Bob"}, {"lastname", "Baker"}},
                   QVariantMap{{"extension", "1003"}, {"firstname", "Carol"}, {"lastname", "Chen"}}});
  TeamChatService* team = chat.teamChat();
  TeamChatServiceTestAccess::connectOffline(*team);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Wraps a payload in the event and data map that handleEvent takes, so the service parses it the
  // same way as a server event.
  auto deliver = [team](const char* event, const QString& payload) {
    team->handleEvent({{"event", QString::fromLatin1(event)}, {"data", chattest::json(payload.toUtf8().constData())}});
  };
  // The rooms were last active 2 minutes, 1 hour and 2 hours ago, and r4 was created 3 days ago.
  // r4 has no name and no last message, so the picture also shows a row that must do without them.
  deliver("group chat list", QStringLiteral(R"({"result": "success", "content": [
    {"id": "r1", "name": "Launch Crew", "queue": "team", "memberIds": ["1001", "1002", "1003"],
     "members": [{"extension": "", "extension2": "1002", "firstname": "Bob"}, {"extension": "", "extension2": "1003", "firstname": "Carol"}],
     "lastMessage": "Deck is ready", "lastMessageAt": %1, "unreadCount": 0},
    {"id": "r2", "name": "Sales Team", "queue": "team", "memberIds": ["1001", "1003", "1004"], "lastMessage": "I can do it if nobody else is free.",
     "lastMessageAt": %2, "unreadCount": 3},
    {"id": "r3", "name": "Support Desk", "queue": "team", "memberIds": ["1001", "1002"], "lastMessage": "The printer queue ticket is solved.",
     "lastMessageAt": %3, "unreadCount": 12},
    {"id": "r4", "name": "", "queue": "team", "members": [{"extension": "", "extension2": "1005", "firstname": "Erin"}], "createdAt": %4}]})")
                                 .arg(now - 120000)
                                 .arg(now - 3600000)
                                 .arg(now - 7200000)
                                 .arg(now - 86400000 * 3));
  team->setLobbyActive(true);
  chat.setChatVisible(true);
  if (room) {
    // The list is sorted by newest activity, so the first group is r1, the room that the history
    // below names.
    team->openGroup(team->groups().first());
    const qint64 yesterday = now - 86400000;
    // m2 is exactly 24 hours old and m1 ten minutes older, while m3 to m5 fall within the last 15
    // minutes; that gap is what brings in a day separator. m4 has no text, only a file of 307200
    // bytes (300 KB). m5 repeats the last message and time of r1 in the list, so both sides of the
    // page agree.
    deliver("group chat messages", QStringLiteral(R"({"result": "success", "id": "r1", "queue": "team", "content": [
      {"id": "m1", "groupId": "r1", "queue": "team", "senderExtension": "1001", "message": "Room created", "messageType": "system", "timestamp": %1},
      {"id": "m2", "groupId": "r1", "queue": "team", "senderExtension": "1002", "senderName": "Bob Baker",
       "message": "Who presents the launch plan tomorrow?", "timestamp": %2},
      {"id": "m3", "groupId": "r1", "queue": "team", "senderExtension": "1001", "senderName": "Alice Archer",
       "message": "I will. Kick-off at 10, bring the deck", "timestamp": %3},
      {"id": "m4", "groupId": "r1", "queue": "team", "senderExtension": "1001", "senderName": "Alice Archer", "message": "",
       "attachments": [{"fileName": "agenda.pdf", "url": "https://tenant.example:8443/team_chat_upload/r1/agenda.pdf", "size": 307200, "type": "file"}],
       "timestamp": %4},
      {"id": "m5", "groupId": "r1", "queue": "team", "senderExtension": "1003", "senderName": "Carol Chen", "message": "Deck is ready",
       "timestamp": %5}]})")
                                           .arg(yesterday - 600000)
                                           .arg(yesterday)
                                           .arg(now - 900000)
                                           .arg(now - 600000)
                                           .arg(now - 120000));
  }

  return chattest::showAndSave(app, chat, 1240, out);
}
