// Notification preferences, the mute list and the permission state.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/alerting/notification_permission_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tests/support/test_env.h"

using tesmo::MutePreference;
using tesmo::NotificationPermissionService;
using tesmo::NotificationSettingsService;

namespace {

// Drives the notification settings and permission services against the shared preferences store,
// reading raw keys back so that the stored form is pinned along with the getters. The stores are
// reset before each test. The permission tests add an engine whose host side is a handler the test
// swaps between steps, so one service meets a refusal, an error, an empty answer and a grant in
// turn. Once attached, the permission service passes its changes on to the settings' own changed
// signal.
platform::Preferences& prefs() { return platform::Preferences::instance(); }

class NotificationSettingsTest : public ::testing::Test {
 protected:
  // The preferences are one shared instance, so values left by an earlier test would otherwise
  // pass for this test's defaults.
  void SetUp() override { testenv::resetStores(); }
};

TEST_F(NotificationSettingsTest, DefaultsStoreAndReset) {
  {
    // The inner scope destroys this service before the next one is built, so what the second
    // reports has to come from the store and not from memory.
    NotificationSettingsService settings;
    EXPECT_TRUE(settings.desktopEnabled() && settings.chatEnabled() && settings.showCallerId() && settings.autoFocusWindow());
    EXPECT_TRUE(settings.mutedContacts().isEmpty());
    QSignalSpy changed(&settings, &NotificationSettingsService::changed);
    testenv::run(settings.setDesktopEnabled(false));
    testenv::run(settings.setShowCallerId(false));
    testenv::run(settings.setAutoFocusWindow(false));
    testenv::run(settings.setMutePreference("1001", MutePreference::silent));
    // One signal for each of the four setters, the mute list included; a setter that signalled
    // twice or not at all would break the count.
    EXPECT_EQ(changed.count(), 4);
  }
  NotificationSettingsService again;
  EXPECT_FALSE(again.desktopEnabled() || again.showCallerId() || again.autoFocusWindow());
  EXPECT_EQ(again.getMutePreference("1001"), MutePreference::silent);
  EXPECT_EQ(again.getMutePreference("1002"), MutePreference::none);
  EXPECT_EQ(again.getMutePreference(""), MutePreference::none);
  // The mute list is one JSON object from contact id to mode name. Asking about 1002 and the empty
  // id added nothing to it.
  EXPECT_EQ(prefs().getString("notif_muted_contacts"), R"({"1001":"silent"})");

  testenv::run(again.resetToDefaults());
  EXPECT_TRUE(again.desktopEnabled() && again.showCallerId() && again.autoFocusWindow() && again.chatEnabled());
  // Reset removes the mute key outright, whereas the four switches below must read back as true
  // from the store itself.
  EXPECT_FALSE(prefs().contains("notif_muted_contacts"));
  for (const char* key : {"notif_desktop_enabled", "notif_chat_enabled", "notif_show_caller_id", "notif_auto_focus_window"}) {
    EXPECT_TRUE(prefs().getBool(key)) << key;
  }
}

TEST_F(NotificationSettingsTest, UnmutingAndOddStoredValues) {
  // One readable entry beside an unknown word and a number: the odd two read as none without
  // costing 1001 its entry.
  prefs().setString("notif_muted_contacts", R"({"1001":"silent","1002":"loud","1003":7})");
  NotificationSettingsService settings;
  EXPECT_EQ(settings.getMutePreference("1001"), MutePreference::silent);
  EXPECT_EQ(settings.getMutePreference("1002"), MutePreference::none);
  EXPECT_EQ(settings.getMutePreference("1003"), MutePreference::none);

  // With the key gone, finding it again after the next call proves that the call wrote, although
  // none was already the answer for 9999.
  prefs().remove("notif_muted_contacts");
  testenv::run(settings.setMutePreference("9999", MutePreference::none));  // never muted: still written
  EXPECT_TRUE(prefs().contains("notif_muted_contacts"));
  testenv::run(settings.setMutePreference("1001", MutePreference::none));
  EXPECT_EQ(settings.getMutePreference("1001"), MutePreference::none);
  // Unmuting takes the id out of the stored text; an entry such as "1001":"none" would fail here.
  EXPECT_FALSE(prefs().getString("notif_muted_contacts").contains("1001"));
}

TEST_F(NotificationSettingsTest, ABrokenMuteListIsLoggedAndEmpty) {
  // Two ways to be broken: text that does not parse, and valid JSON whose top level is an array
  // instead of an object.
  for (const QString stored : {"{not json", "[\"1001\"]"}) {
    prefs().setString("notif_muted_contacts", stored);
    // The capture has to exist before the service does, or a message logged during construction
    // would be missed.
    testenv::LogCapture logs;
    NotificationSettingsService settings;
    EXPECT_TRUE(settings.mutedContacts().isEmpty()) << stored;
    EXPECT_FALSE(logs.linesContainingAny({"NotificationSettingsService: Error decoding muted contacts: "}).isEmpty()) << stored;
  }
}

// A host side of the permission channel whose answers the test chooses.
class PermissionTest : public NotificationSettingsTest {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so the stores are reset only because it is called
    // here.
    NotificationSettingsTest::SetUp();
    engine = platform::Engine::create("permission-test");
  }
  // Runs after the test body, so services on its stack that were given the engine are gone before
  // it is deleted.
  void TearDown() override { delete engine; }
  void answer(std::function<platform::MethodResult(const QString&)> reply) {
    // The channel object is a temporary, yet its handler goes on answering, so the handler does
    // not depend on this object's life. Calling answer() again replaces the earlier reply.
    platform::MethodChannel(engine, "tesmo/notification_permission", platform::ChannelSide::host)
        .setMethodCallHandler([reply](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
          co_return reply(call.method);
        });
  }
  platform::Engine* engine = nullptr;
};

TEST_F(PermissionTest, CheckAndRequestFollowTheHost) {
  NotificationPermissionService permission(engine);
  NotificationSettingsService settings;
  settings.attachPermissionService(&permission);
  QSignalSpy settingsChanged(&settings, &NotificationSettingsService::changed);

  // No host side at all: nothing changes.
  testenv::run(permission.check());
  EXPECT_TRUE(permission.granted());

  answer([](const QString&) { return platform::MethodResult::success(false); });
  testenv::run(permission.check());
  EXPECT_FALSE(permission.granted());
  EXPECT_EQ(settingsChanged.count(), 1);  // passed on to the settings' listeners

  answer([](const QString&) { return platform::MethodResult::error("PLATFORM", "broken"); });
  testenv::run(permission.request());
  // The refusal from the check before is still in force; reading an error as a grant would show
  // here.
  EXPECT_FALSE(permission.granted());

  answer([](const QString& method) {
    return method == "checkPermission" ? platform::MethodResult::success(QVariant()) : platform::MethodResult::success(QVariant());
  });
  testenv::run(permission.request());  // no answer keeps the state
  EXPECT_FALSE(permission.granted());
  testenv::run(permission.check());  // no answer counts as allowed
  EXPECT_TRUE(permission.granted());

  // Switching desktop notifications on checks again.
  answer([](const QString&) { return platform::MethodResult::success(false); });
  // The state was true after the empty answer, so false afterwards shows that the host really was
  // asked.
  testenv::run(settings.setDesktopEnabled(true));
  EXPECT_FALSE(permission.granted());

  NotificationPermissionService other(engine);
  settings.attachPermissionService(&other);
  // Taken after the second attach, so a signal caused by the swap itself is not counted.
  const int before = settingsChanged.count();
  // The refusing host is still in place and turns the state to false, so the check after it, with
  // a granting host, is a real change that the settings could have heard.
  testenv::run(permission.check());
  answer([](const QString&) { return platform::MethodResult::success(true); });
  testenv::run(permission.check());  // the detached service no longer reaches the settings
  EXPECT_TRUE(permission.granted());
  EXPECT_EQ(settingsChanged.count(), before);
}

}  // namespace
