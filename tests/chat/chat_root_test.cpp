// Customer chat in the running program: the root signs in through its login screen (simulator
// and Kamailio), the signed-in layout loads the start-up data and chat after its first frame,
// and the root's chat service registers the agent on the real socket.io server, answers its
// "login session", pages the thread list and follows customer messages, whose replies go out
// on each channel's own event.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/chat/services/chat_contract_mapper.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/chat/chat_root_fixture.h"
#include "tests/support/root_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace std::chrono_literals;
using testenv::Sim;
using testenv::waitUntil;

using chattest::chatEmits;

class ChatRoot : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    window.resize(920, 660);
    app = std::make_unique<MainApp>(&window, &wm, nullptr, nullptr);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return MainApp::frame()->isVisible() && app->isHomeReady(); }));
  }
  void TearDown() override {
    RootFixture::TearDown();
    Sim::reset();
  }

  void signIn() {
    ASSERT_TRUE(testenv::typeSignIn());
    ASSERT_TRUE(waitSignedIn());
  }
  ChatService* chat() const { return app->services().chat; }
  std::optional<ChatThread> listed(ChatChannel channel, const QString& clientId) const {
    for (const ChatThread& t : chat()->threads())
      if (t.channel == channel && t.clientId == clientId) return t;
    return std::nullopt;
  }
};

TEST_F(ChatRoot, TheSignedInProgramRegistersPagesAndRoutesRepliesPerChannel) {
  signIn();
  const QString host = testenv::simHost();

  // After the layout's first frame: the channel connects with the start-up identity and chat
  // registers the agent, whatever came first.
  ASSERT_TRUE(waitUntil([&] { return chatEmits().size() >= 5; }, 20s));
  const QString login = QStringLiteral(R"(communicate {"id":"1001","type":3,"email":"alice@tenant.example","username":"alice",)"
                                       R"("Dept":"Agent","role":"Agent","user_type":"Agent","Agent_Name":"Alice Archer",)"
                                       R"("agent_extension":"1001","url":"%1"})")
                            .arg(host);
  const QString join = QStringLiteral(R"(communicate {"type":7,"roomtype":"all","roomstatus":"0","username":"alice",)"
                                      R"("email":"alice@tenant.example","agent_key":"1001-Agent-alice-alice@tenant.example-%1"})")
                           .arg(host);
  // Then team chat asks for the agent's rooms.
  EXPECT_EQ(chatEmits(), (QStringList{login, join, R"(communicate {"type":"14"})", join,
                                      R"(communicate {"type":"getgroupchats","extension":"1001","extensions":["1001"],"maxMessageBytes":33554432})"}));

  // The first page of the thread list.
  ASSERT_TRUE(waitUntil([&] { return chat()->threads().size() == 20 && !chat()->isLoading(); }, 15s));
  const QJsonArray pages = Sim::requestsTo("/chatadmin", "POST");
  ASSERT_EQ(pages.size(), 1);
  const QJsonObject first = QJsonDocument::fromJson(pages.at(0).toObject().value("body").toString().toUtf8()).object();
  EXPECT_EQ(first.value("page"), QJsonValue("1"));
  EXPECT_EQ(first.value("count"), QJsonValue("20"));
  EXPECT_EQ(first.value("owner"), QJsonValue("1001"));
  EXPECT_EQ(first.value("url"), QJsonValue(host));
  // The start-up data reached chat too: the agent's queues and the directory.
  EXPECT_EQ(chat()->assignedQueueIds(), (QStringList{"9001", "9002"}));
  EXPECT_EQ(chat()->agents().size(), 5);
  EXPECT_EQ(chat()->permissions().permissionMode, 7);

  // The next page asks with the number already listed.
  testenv::run(chat()->loadMoreThreads());
  const QJsonArray both = Sim::requestsTo("/chatadmin", "POST");
  ASSERT_EQ(both.size(), 2);
  const QJsonObject second = QJsonDocument::fromJson(both.at(1).toObject().value("body").toString().toUtf8()).object();
  EXPECT_EQ(second.value("page"), QJsonValue("2"));
  EXPECT_EQ(second.value("count"), QJsonValue(20));
  EXPECT_EQ(chat()->threads().size(), 26);

  // Customers write on whatsapp and facebook; each reply goes out on its channel's event.
  const struct {
    ChatChannel channel;
    const char* clientId;
    const char* outbound;
  } rows[] = {{ChatChannel::whatsapp, "393401234567", "communicate3"}, {ChatChannel::facebook, "fb-4410937721", "communicate4"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.outbound);
    Sim::call("POST", "/__sim/chat/customer-message",
              {{"channel", row.channel.wireValue()}, {"id", row.clientId}, {"text", "Are you there?"}});
    ASSERT_TRUE(waitUntil([&] { return listed(row.channel, row.clientId)->lastMessage == "Are you there?"; }));
    const ChatThread thread = *listed(row.channel, row.clientId);
    EXPECT_EQ(thread.unreadCount, row.channel == ChatChannel::whatsapp ? 1 : 2);
    Sim::call("DELETE", "/__sim/chat/emits");
    const OrderedJson reply = ChatContractMapper::buildSendPayload(*chat()->identity(), "Yes, how can I help?", chat()->permissions(), thread);
    ASSERT_TRUE(app->services().socket->emitChatEvent(thread.channel.sendEvent(), reply));
    ASSERT_TRUE(waitUntil([&] { return !chatEmits().isEmpty(); }));
    EXPECT_EQ(chatEmits().first(), QString::fromLatin1(row.outbound) + " " + QString::fromUtf8(reply.toJson()));
    ASSERT_TRUE(waitUntil([&] { return listed(row.channel, row.clientId)->lastMessage == "Yes, how can I help?"; }));
  }
}

}  // namespace
