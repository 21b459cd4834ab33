// A change of language made in Settings, through the running root signed in to the simulator
// with a team chat room open: every page of the navigation window is built again in the new
// language when it is opened, and none of them looks a text up outside the window's
// localisation scope (such a lookup gets English and is logged; it once ended the program
// when the Chat page was built with a room open).
#include <QPlainTextEdit>

#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/chat/screens/chat_screen.h"
#include "tesmo_desktop/features/chat/widgets/chat_composer.h"
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/settings/widgets/language_dialog.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/page_switcher.h"
#include "tesmo_desktop/features/team_chat/services/team_chat_service.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_conversation.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_lobby.h"
#include "tests/chat/chat_root_fixture.h"

namespace {

using namespace tesmo;
using testenv::waitUntil;

const QString kSupportDesk = QStringLiteral("agent-group-1700000000002");
const QString kOutsideScope = QStringLiteral("outside a localisation scope");

class LanguageRootSim : public chattest::ChatRootFixture {
 protected:
  MainLayoutV2* layout() const { return shell() ? qobject_cast<MainLayoutV2*>(shell()->layout()) : nullptr; }
  // The page the navigation window shows, once it is on screen.
  QWidget* shownPage(int page) const {
    QWidget* shown = layout()->pageSwitcher()->page();
    const bool ready = layout()->currentPage() == page && shown && shown->isVisible() &&
                       shown->objectName() == QStringLiteral("page_") + QString::number(page);
    return ready ? shown : nullptr;
  }
  QWidget* open(int page) {
    layout()->onNavTap(page);
    QWidget* shown = nullptr;
    waitUntil([&] { return (shown = shownPage(page)) != nullptr; });
    return shown;
  }
  ChatScreen* chatScreen() { return qobject_cast<ChatScreen*>(open(NavPage::chat)); }

  // Picks the language in Settings as a person does: the Language tile, then the language's tile.
  void chooseLanguage(const QString& code) {
    auto* settings = qobject_cast<SettingsScreen*>(open(NavPage::settings));
    ASSERT_NE(settings, nullptr);
    Q_EMIT settings->tile(QStringLiteral("language"))->clicked();
    ASSERT_NE(settings->openDialog(), nullptr);
    auto* languages = settings->openDialog()->findChild<LanguageSettingsModalContent*>();
    ASSERT_NE(languages, nullptr);
    Q_EMIT languages->tileFor(code)->clicked();
    ASSERT_TRUE(waitUntil([&] { return app->services().language->languageCode() == code; }));
    if (settings->openDialog()) settings->openDialog()->reject();
  }

  // The open room's header and composer in the language of the table.
  void expectRoomIn(ChatScreen* screen, const AppLocalizations& l10n) {
    TeamChatConversation* room = screen->teamConversation();
    const std::optional<TeamChatGroup>& group = chat()->teamChat()->activeGroup();
    ASSERT_TRUE(group);
    ASSERT_TRUE(waitUntil([&] { return room->isVisible() && room->composer(); }));
    EXPECT_EQ(room->titleLabel()->text(), QStringLiteral("Support Desk"));
    EXPECT_EQ(room->membersLabel()->text(), l10n.teamChatMemberCount(group->memberCount())) << l10n.localeName();
    EXPECT_EQ(room->composer()->findChild<QPlainTextEdit*>()->placeholderText(), l10n.teamChatComposerHint())
        << l10n.localeName();
  }
};

TEST_F(LanguageRootSim, EveryPageIsBuiltInTheLanguageChosenInSettingsWhileATeamRoomIsOpen) {
  signIn();
  ASSERT_NE(layout(), nullptr);
  // A team chat room open on the Chat page.
  ChatScreen* screen = chatScreen();
  ASSERT_NE(screen, nullptr);
  screen->threadPane()->teamTab()->click();
  ASSERT_TRUE(waitUntil([&] { return chat()->teamChat()->groupsLoaded() && chat()->teamChat()->groups().size() == 2; }));
  TeamChatLobby* lobby = screen->threadPane()->teamLobby();
  ASSERT_GE(lobby->model()->rowOfRoom(kSupportDesk), 0);
  lobby->activateRow(lobby->model()->rowOfRoom(kSupportDesk));
  ASSERT_TRUE(waitUntil([&] { return chat()->teamChat()->activeGroup() && !chat()->teamChat()->isLoadingHistory(); }));
  expectRoomIn(screen, *lookupAppLocalizations(AppLocale::language(QStringLiteral("en"))));

  testenv::LogCapture log;
  for (const QString& code : {QStringLiteral("de"), QStringLiteral("ja")}) {
    chooseLanguage(code);
    if (HasFatalFailure()) return;
    const auto l10n = lookupAppLocalizations(AppLocale::language(code));
    // The Chat page first (the way the fault was met), then every other page of the window.
    screen = chatScreen();
    ASSERT_NE(screen, nullptr) << code;
    expectRoomIn(screen, *l10n);
    for (int page = 0; page < NavPage::count; ++page) {
      QWidget* shown = open(page);
      ASSERT_NE(shown, nullptr) << "page " << page << " in " << code.toStdString();
      const AppLocalizationsScope* scope = AppLocalizationsScope::find(shown);
      ASSERT_NE(scope, nullptr) << page;
      EXPECT_EQ(scope->locale().languageCode, code) << page;
    }
    EXPECT_EQ(log.linesContainingAny({kOutsideScope}), QStringList()) << code;
  }
  // Back on the Chat page the room still reads in the last language.
  screen = chatScreen();
  ASSERT_NE(screen, nullptr);
  expectRoomIn(screen, *lookupAppLocalizations(AppLocale::language(QStringLiteral("ja"))));
  EXPECT_EQ(log.linesContainingAny({kOutsideScope}), QStringList());
}

}  // namespace
