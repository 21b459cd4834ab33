// The team directory's rules and view: presence labels and colours, hex colours, filters and
// search in name order, counts that ignore the search, the own row, and the star while the
// real-time channel is down.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/features/blf/models/team_directory_model.h"
#include "tesmo_desktop/features/blf/models/team_presence.h"
#include "tesmo_desktop/features/blf/screens/team_directory_dialog.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/blf/widgets/team_person_delegate.h"
#include "tests/startup/json_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::jsonList;

// Checks the plain rule functions. The host widget is never shown; it only carries the English
// texts that l10n() looks up through it.
class TeamRules : public ::testing::Test {
 protected:
  void SetUp() override { AppLocalizationsScope::install(&host, AppLocale::language(QStringLiteral("en"))); }
  const AppLocalizations& l10n() const { return AppLocalizations::of(&host); }
  QWidget host;
};

TEST_F(TeamRules, PresenceLabelsAndColours) {
  // Builds a presence for extension 201. The defaults mean no status text, no colour and not
  // ringing, so each case spells out only what it is about.
  auto p = [](PresenceStatus s, std::optional<QString> s2 = {}, QString color = {}, bool ringing = false) {
    return ExtensionPresence{"201", s, std::move(s2), std::move(color), ringing};
  };
  // The table also fixes which input wins. The text " logged OUT " beats an available status,
  // whatever its case and outer spaces, but ringing beats that text and gives "On a call". A
  // custom status with an empty text falls back to "Custom". Its colour "#00ff00" becomes fully
  // opaque, 0xFF00FF00, while "12345" does not parse and ends as grey.
  const struct {
    const char* name;
    std::optional<ExtensionPresence> presence;
    QString label;
    QColor color;
    bool onCall;
  } cases[] = {
      {"none", std::nullopt, "", TeamPresence::grey(), false},
      {"available", p(PresenceStatus::available), "Available", TeamPresence::green(), false},
      {"away", p(PresenceStatus::away), "Away", TeamPresence::amber(), false},
      {"busy", p(PresenceStatus::busy), "Busy", TeamPresence::red(), false},
      {"logged out", p(PresenceStatus::available, QString(" logged OUT ")), "Unregistered", TeamPresence::grey(), false},
      {"ringing and logged out", p(PresenceStatus::available, QString("logged out"), {}, true), "On a call",
       TeamPresence::amber(), true},
      {"custom green", p(PresenceStatus::custom1, QString(""), "#00ff00"), "Custom", QColor::fromRgba(0xFF00FF00), false},
      {"custom bad colour", p(PresenceStatus::custom1, QString("Training"), "12345"), "Training", TeamPresence::grey(), false},
      {"offline", p(PresenceStatus::custom2), "Offline", TeamPresence::grey(), false},
  };
  for (const auto& c : cases) {
    // Adds the case name to a failure message, since the checks share the same lines for all
    // cases.
    SCOPED_TRACE(c.name);
    // A case without a presence passes a null pointer, which must give an empty label and grey.
    const TeamPresence t = teamPresenceFor(c.presence ? &*c.presence : nullptr, l10n());
    EXPECT_EQ(t.label, c.label);
    EXPECT_EQ(t.color, c.color);
    EXPECT_EQ(t.onCall, c.onCall);
  }
  // Unlike teamPresenceFor, which turns this text into "Unregistered", the contact rule keeps the
  // words and only trims the spaces.
  const ExtensionPresence loggedOut = p(PresenceStatus::unknown, QString("  Logged Out "));
  EXPECT_EQ(contactPresenceFor(&loggedOut, std::nullopt, l10n()).label, "Logged Out");
  // The exchange's words for the common states in the window's language; a tenant's own stays.
  const auto german = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  // The status is unknown here, so the label can only come from the text.
  const ExtensionPresence registered = p(PresenceStatus::unknown, QString("Available"));
  EXPECT_EQ(contactPresenceFor(&registered, std::nullopt, *german).label, german->blfAvailable());
  // With no presence at all, the separate text in the second argument decides. "On Call" and
  // "offline" are translated, "Lunch" is passed through.
  EXPECT_EQ(contactPresenceFor(nullptr, QString("On Call"), *german).label, german->blfOnCall());
  EXPECT_EQ(contactPresenceFor(nullptr, QString("offline"), *german).label, german->blfOffline());
  EXPECT_EQ(contactPresenceFor(nullptr, QString("Lunch"), *german).label, "Lunch");
  EXPECT_EQ(contactPresenceFor(&registered, std::nullopt, l10n()).label, "Available");
  // This function takes no localizations, so the trimmed text itself is the label; colour and call
  // state are derived from it.
  EXPECT_EQ(teamPresenceFromText(QString("  Online ")).label, "Online");
  EXPECT_EQ(teamPresenceFromText(QString("  Online ")).color, TeamPresence::green());
  EXPECT_TRUE(teamPresenceFromText(QString("On A Call")).onCall);
  // Eight digits put alpha first: 80 is alpha, then 11 red, 22 green and 33 blue. Four digits are
  // refused with nullopt.
  EXPECT_EQ(parseHexColor(QString("#80112233")), QColor::fromRgba(0x80112233));
  EXPECT_EQ(parseHexColor(QString("#1122")), std::nullopt);
}

TEST_F(TeamRules, FiltersSearchAndOrder) {
  // The data is built for collisions: two people are called "Bo", one team is called "All" like
  // the built-in filter, and favourite 999 is not among the extensions.
  const QStringList exts{"205", "201", "1001", "300"};
  const QHash<QString, QString> names{{"205", "Anna Smith"}, {"201", "Bo"}, {"1001", "Bo"}, {"300", "Carl"}};
  auto name = [&](const QString& e) { return names.value(e, e); };
  const QList<TeamGroup> groups{{"Sales", {"201", "300"}}, {"All", {"300"}}};
  const QSet<QString> favs{"300", "999"};
  // The built-in filters come first and the teams follow in the order given. The team named "All"
  // is not merged, so the name appears twice.
  EXPECT_EQ(teamFilters(groups), (QStringList{"All", "Favorites", "Sales", "All"}));
  // "All" means the built-in filter, not the team of that name, which would leave only 300. Order
  // is by name, and the two called Bo are then ordered by extension as text: "1001" comes before
  // "201", where a numeric order would swap them.
  EXPECT_EQ(filterTeamDirectory(exts, favs, "All", name, "", groups), (QStringList{"205", "1001", "201", "300"}));
  EXPECT_EQ(filterTeamDirectory(exts, favs, "Favorites", name, "", groups), QStringList{"300"});
  EXPECT_EQ(filterTeamDirectory(exts, favs, "Sales", name, "", groups), (QStringList{"201", "300"}));
  // An unknown filter name shows everybody instead of an empty list.
  EXPECT_EQ(filterTeamDirectory(exts, favs, "Gone", name, "", groups).size(), 4);
  // The search is trimmed and ignores case, so " smi" finds Smith. The next query shows that
  // number and name can be searched together.
  EXPECT_EQ(filterTeamDirectory(exts, favs, "All", name, " smi", groups), QStringList{"205"});
  EXPECT_EQ(filterTeamDirectory(exts, favs, "All", name, "205 a", groups), QStringList{"205"});
}

class TeamView : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
    blf.loadExtensions(jsonList(R"J([
        {"extension":"1001","firstname":"Alice","lastname":"Archer","status":"0"},
        {"extension":"1002","firstname":"Bob","lastname":"Baker","status":"2"},
        {"extension":"1003","firstname":"Carol","lastname":"Chen","status":"1"}])J"));
    // Favourite 4444 has no entry in the loaded extensions. A team's members arrive as one
    // comma-separated string.
    blf.loadTeamDirectory(jsonList(R"J(["1003","4444"])J"), jsonList(R"J([{"group_name":"Sales","extensions":"1001,1003"}])J"));
    // "1001" is the user's own extension, which makes Alice's row the own row. The callback
    // records calls in the list instead of dialling.
    view = new TeamDirectoryView(&blf, "tenant.example", "1001", [this](const QString& e) { called << e; }, &window);
    window.resize(760, 600);
    view->resize(760, 600);
    window.show();
    // The tests click at positions taken from the list's layout, so the window has to be on screen
    // first.
    QTest::qWaitForWindowExposed(&window);
  }
  QString countText() const { return view->findChild<QLabel*>("teamCount")->text(); }
  QWidget window;
  BlfService blf;
  TeamDirectoryView* view = nullptr;
  QStringList called;
};

TEST_F(TeamView, FiltersCountsSearchAndTheOwnRow) {
  // The fixture's width of 760 counts as wide and the 500 at the end as narrow, so the switch lies
  // somewhere between.
  EXPECT_TRUE(view->isWide());
  EXPECT_EQ(view->model()->rowCount(), 3);
  EXPECT_EQ(countText(), "3 people");
  EXPECT_EQ(view->model()->countFor("Favorites"), 1);  // 4444 is not in the directory
  view->findChild<QLineEdit*>()->setText("car");
  // Only Carol contains "car", and the label must use the singular for one.
  EXPECT_EQ(countText(), "1 person");
  EXPECT_EQ(view->model()->countFor("All"), 3);  // the sidebar ignores the search
  view->findChild<QLineEdit*>()->setText("");
  view->selectFilter("Favorites");
  EXPECT_EQ(view->model()->extensionAt(0), "1003");
  // Passing nullopt for both lists drops the favourites and the teams. The view is still on
  // Favorites, so it must turn to its empty hint without a new selection.
  blf.loadTeamDirectory(std::nullopt, std::nullopt);
  EXPECT_EQ(view->findChild<QLabel*>("teamEmpty")->text(), "No favorites yet. Star someone in All.");
  // With a search typed in, the empty text speaks of the search rather than of missing favourites.
  view->findChild<QLineEdit*>()->setText("zzz");
  EXPECT_EQ(view->findChild<QLabel*>("teamEmpty")->text(), "Nobody matches.");
  view->findChild<QLineEdit*>()->setText("");
  // A team that is gone falls back to All.
  view->selectFilter("Sales");
  // Sales disappeared with the reload above, so selecting it now must leave the model on All.
  EXPECT_EQ(view->model()->filter(), "All");

  // The call button of Bob's row; the own row has none.
  const QRect bob = view->list()->visualRect(view->model()->index(1));
  // Rows are in name order: Alice 0, Bob 1, Carol 2. The assertion stops the test before a click
  // could land on another person's row.
  ASSERT_EQ(view->model()->extensionAt(1), "1002");
  // callRect takes the card's rectangle, not the row's: 4 pixels less on the left and right, 2 at
  // top and bottom. A row of 400 by 60 gives a card of 392 by 56. If the delegate's margins
  // change, these numbers have to follow.
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, TeamPersonDelegate::callRect(bob.adjusted(4, 2, -4, -2)).center());
  EXPECT_EQ(called, QStringList{"1002"});
  const QRect own = view->list()->visualRect(view->model()->index(0));
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, TeamPersonDelegate::callRect(own.adjusted(4, 2, -4, -2)).center());
  // The same spot in the own row was clicked, and the list still holds just Bob's call.
  EXPECT_EQ(called, QStringList{"1002"});

  // Narrow: chips instead of the sidebar.
  view->resize(500, 600);
  EXPECT_FALSE(view->isWide());
  // isHidden() tells that the sidebar itself was hidden, whereas isVisible() would also be false
  // for a hidden parent.
  EXPECT_TRUE(view->findChild<QWidget*>("teamSidebar")->isHidden());
}

// The fixture loads its data directly and never connects a channel. 1002 is not among the loaded
// favourites, so a star set too early would show up in the second check.
TEST_F(TeamView, TheStarDoesNothingWithoutTheChannel) {
  EXPECT_FALSE(view->toggleFavorite("1002"));
  EXPECT_FALSE(blf.isFavorite("1002"));
}

}  // namespace
