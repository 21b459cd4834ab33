#pragma once
// The running program for chat tests: the root (MainApp) with the host's notification channel
// on a fake notification server (private bus), signed in through its login screen against the
// simulator; the layout then loads the start-up data and chat, and chat registers the agent
// on the real socket.io server.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/desktop_notifications.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/chat/services/chat_contract_mapper.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/support/private_bus.h"
#include "tests/support/root_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/test_env.h"

namespace chattest {

using namespace std::chrono_literals;

// "event payload" of every chat event the simulator received, in order.
inline QStringList chatEmits() {
  QStringList out;
  for (const QJsonValue& v : testenv::Sim::callList("GET", QStringLiteral("/__sim/chat/emits"))) {
    out << v.toObject().value("event").toString() + " " + v.toObject().value("text").toString();
  }
  return out;
}
inline void clearChatEmits() { testenv::Sim::call("DELETE", QStringLiteral("/__sim/chat/emits")); }
// A customer writes on a channel (an unknown id with fields starts a conversation).
inline QJsonObject customerWrites(const QString& channel, const QString& id, const QString& text, const QJsonObject& fields = {}) {
  QJsonObject body{{"channel", channel}, {"id", id}, {"text", text}};
  if (!fields.isEmpty()) body.insert("fields", fields);
  return testenv::Sim::call("POST", QStringLiteral("/__sim/chat/customer-message"), body);
}

class ChatRootFixture : public testenv::RootFixture {
 protected:
  static inline const QString kInbox = QStringLiteral("4915112345678");

  void SetUp() override {
    ASSERT_TRUE(bus.isRunning());
    ASSERT_TRUE(notifyd.isRunning());
    testenv::resetStores();
    testenv::Sim::reset();
    platform::Preferences::instance().setString(tesmo::ChatContractMapper::kInboxNumberKey, kInbox);
    // The host's side of the notification channels, on the private bus.
    backend = std::make_unique<platform::DesktopNotifications>(bus.connect(QStringLiteral("app")));
    engine = platform::Engine::create(QStringLiteral("chat-root"));
    platform::registerNotificationChannels(engine, backend.get());
    window.resize(1100, 720);
    app = std::make_unique<tesmo::MainApp>(&window, &wm, engine, nullptr);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testenv::waitUntil([&] { return tesmo::MainApp::frame()->isVisible() && app->isHomeReady(); }));
  }
  void TearDown() override {
    RootFixture::TearDown();
    delete engine;
    testenv::Sim::reset();
  }

  // Signs in as alice and waits until chat has registered and listed the first page.
  void signIn() {
    ASSERT_TRUE(testenv::typeSignIn());
    ASSERT_TRUE(waitSignedIn());
    ASSERT_TRUE(testenv::waitUntil([&] { return chatEmits().size() >= 4; }, 20s));
    ASSERT_TRUE(testenv::waitUntil(
        [&] {
          return chat()->threads().size() == 20 && !chat()->isLoading() && chat()->identity() &&
                 chat()->permissions().defaultChatSound == QStringLiteral("sounds/chat3.mp3") && chat()->agents().size() == 5;
        },
        15s));
  }

  tesmo::ChatService* chat() const { return app->services().chat; }
  tesmo::AppShell* shell() const { return qobject_cast<tesmo::AppShell*>(tesmo::MainApp::navigatorKey()->top()); }
  std::optional<tesmo::ChatThread> listed(tesmo::ChatChannel channel, const QString& clientId) const {
    for (const tesmo::ChatThread& t : chat()->threads())
      if (t.channel == channel && t.clientId == clientId) return t;
    return std::nullopt;
  }
  QJsonArray notifies() const { return notifyd.callsNamed(QStringLiteral("Notify")); }
  QString host() const { return testenv::simHost(); }

  testenv::PrivateBus bus;
  testenv::FakeNotifyd notifyd{bus};
  std::unique_ptr<platform::DesktopNotifications> backend;
  platform::Engine* engine = nullptr;
};

}  // namespace chattest
