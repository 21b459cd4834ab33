// The chat toast overlay on a manual clock: at most three cards, the fourth pushes out the
// first (whose timer then never fires), four seconds each, closed by hand or opened by a tap,
// the chat sound per card, nothing at all with chat notifications switched off.
#include <QTest>
#include <gtest/gtest.h>

#include "platform/gstreamer_start.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_toast_overlay.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

class ChatToastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    // Sounds asked for while GStreamer still starts are superseded by the next one; here each
    // card's own sound is counted, so the start is over first.
    ASSERT_TRUE(platform::GstreamerStart::instance().waitReady());
    build();
  }
  void build() {
    overlay.reset();
    audio.reset();
    notificationSettings = std::make_unique<NotificationSettingsService>();
    audioSettings = std::make_unique<AudioSettingsService>();
    audio = std::make_unique<AudioService>(nullptr, audioSettings.get(), notificationSettings.get());
    AppLocalizationsScope::install(&host, AppLocale::language(QStringLiteral("en")));
    host.resize(1000, 700);
    overlay = std::make_unique<ChatToastOverlay>(&chat, audio.get(), notificationSettings.get(), &host);
    overlay->setScheduler(&clock);
    host.show();
  }
  void TearDown() override {
    overlay.reset();
    audio->dispose();
  }
  void toast(const QString& title, const QString& thread = {}) {
    Q_EMIT chat.chatToast(ChatToastEvent{title, "Message of " + title, thread.isEmpty() ? "website:" + title : thread, "sounds/chat2.mp3"});
  }
  QStringList titles() const {
    QStringList out;
    for (const ChatToastEvent& e : overlay->events()) out << e.title;
    return out;
  }

  testenv::ManualScheduler clock;
  ChatService chat;
  QWidget host;
  std::unique_ptr<NotificationSettingsService> notificationSettings;
  std::unique_ptr<AudioSettingsService> audioSettings;
  std::unique_ptr<AudioService> audio;
  std::unique_ptr<ChatToastOverlay> overlay;
};

TEST_F(ChatToastTest, TheFourthToastPushesOutTheFirstWhoseTimerNeverFires) {
  EXPECT_FALSE(overlay->isVisible());
  for (const char* title : {"Anna", "Marco", "Giulia"}) {
    toast(title);
    clock.advance(1000);
  }
  EXPECT_EQ(titles(), (QStringList{"Anna", "Marco", "Giulia"}));
  toast("Kenji");  // at 3 s
  EXPECT_EQ(titles(), (QStringList{"Marco", "Giulia", "Kenji"}));
  EXPECT_EQ(overlay->toastIds(), (QList<int>{1, 2, 3}));
  EXPECT_EQ(clock.pendingDelays(), (QList<qint64>{2000, 3000, 4000}));  // Anna's timer is gone

  // Each card plays the tenant's sound once.
  ASSERT_TRUE(testenv::waitUntil([&] { return audio->chatPlayer()->startCount() == 4; }));
  EXPECT_TRUE(audio->chatPlayer()->sourceFile().endsWith("sounds/chat2.mp3")) << audio->chatPlayer()->sourceFile();

  // Top right, 16 from the edges, oldest on top, 12 apart, 320 wide.
  ASSERT_TRUE(overlay->isVisible());
  const QList<ChatToastCard*> cards = overlay->cards();
  ASSERT_EQ(cards.size(), 3);
  for (int i = 0; i < 3; ++i) {
    const QRect r(cards.at(i)->mapTo(&host, QPoint(0, 0)), cards.at(i)->size());
    EXPECT_EQ(r.width(), 320);
    EXPECT_EQ(r.right() + 1, host.width() - 16);
    if (i == 0) EXPECT_EQ(r.top(), 16);
    if (i > 0) EXPECT_EQ(r.top(), cards.at(i - 1)->mapTo(&host, QPoint(0, cards.at(i - 1)->height())).y() + 12);
  }

  clock.advance(1000);  // 4 s: Anna's time; she is gone already, nothing changes
  EXPECT_EQ(titles(), (QStringList{"Marco", "Giulia", "Kenji"}));
  clock.advance(1000);  // 5 s: Marco's four seconds are over
  EXPECT_EQ(titles(), (QStringList{"Giulia", "Kenji"}));
  clock.advance(2000);
  EXPECT_TRUE(titles().isEmpty());
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(ChatToastTest, CloseTapAndTheCardsTexts) {
  toast("Anna");
  toast("", "website:later");  // no title: "New message"
  toast("Giulia");
  ChatToastCard* untitled = overlay->cards().at(1);
  EXPECT_EQ(untitled->shownTitle(), "New message");
  EXPECT_EQ(untitled->closeButton()->toolTip(), "Dismiss");

  // Closed by hand: gone, and its timer with it.
  QTest::mouseClick(overlay->cards().at(0)->closeButton(), Qt::LeftButton);
  EXPECT_EQ(titles(), (QStringList{"", "Giulia"}));
  EXPECT_EQ(clock.pendingCount(), 2);
  overlay->dismiss(0);  // already gone: nothing
  EXPECT_EQ(overlay->toastIds(), (QList<int>{1, 2}));

  // A tap opens the conversation (remembered until the list has it) and removes the card.
  int opened = 0;
  chat.onOpenChat = [&opened] { ++opened; };
  QTest::mouseClick(untitled, Qt::LeftButton, {}, QPoint(60, 20));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(chat.pendingThreadId(), "website:later");
  EXPECT_EQ(titles(), QStringList{"Giulia"});

  // A long message shows two lines, the second cut with an ellipsis.
  Q_EMIT chat.chatToast(ChatToastEvent{"Long", QString("word ").repeated(80), "t", ""});
  const QStringList lines = overlay->cards().last()->shownMessageLines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.at(1).endsWith(QChar(0x2026))) << lines.at(1);
  EXPECT_GT(overlay->cards().last()->height(), overlay->cards().first()->height());
}

TEST_F(ChatToastTest, NothingWithChatNotificationsSwitchedOff) {
  platform::Preferences::instance().setBool(NotificationSettingsService::kChatEnabledKey, false);
  build();
  ASSERT_FALSE(notificationSettings->chatEnabled());
  toast("Anna");
  QTest::qWait(50);
  EXPECT_TRUE(overlay->events().isEmpty());
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_EQ(audio->chatPlayer()->startCount(), 0);
  EXPECT_EQ(clock.pendingCount(), 0);
}

}  // namespace
