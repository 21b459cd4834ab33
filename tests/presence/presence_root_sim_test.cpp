// The agent desk through the running program against the tenant simulator and its Kamailio:
// the status picker in the dialer rail sets codes with the tenant's exact fields and follows
// the server's "status" echoes; the People section's BLF tab follows lamp pushes, blinks while
// a call rings and dials a lamp through Kamailio; a star follows the click at once and springs
// back only when the server refuses the change; the status panel in German covers the page to
// its end and shows its chips' whole names.
#include <QAbstractButton>
#include <QImage>
#include <QRegularExpression>
#include <QJsonArray>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/kit_font.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/aux_codes/widgets/aux_code_dropdown.h"
#include "tesmo_desktop/features/blf/models/blf_grid_model.h"
#include "tesmo_desktop/features/blf/models/blf_presentation.h"
#include "tesmo_desktop/features/blf/screens/blf_screen.h"
#include "tesmo_desktop/features/blf/screens/team_directory_dialog.h"
#include "tesmo_desktop/features/blf/widgets/blf_card_delegate.h"
#include "tesmo_desktop/features/blf/models/team_directory_model.h"
#include "tesmo_desktop/features/blf/widgets/team_person_delegate.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"
#include "tests/support/root_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using namespace tesmo;
using testenv::Sim;

const QString kLunch = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d02");
const QString kMeeting = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d03");

class PresenceRoot : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
  }

  // The root with alice's shell, the softphone registered with Kamailio, the channel up and
  // the start-up data handed out.
  void launchSignedIn() {
    testenv::signInToSim();
    app = std::make_unique<MainApp>(&window, &wm);
    window.resize(WindowModeService::kNavSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SipService* sip = app->services().sipService;
    ASSERT_NE(sip, nullptr);
    sip->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
    ASSERT_TRUE(testenv::registerWithSim(sip));
    testenv::showShell(*app);
    ASSERT_TRUE(testenv::waitUntil([&] { return layout() != nullptr; }));
    ASSERT_TRUE(testenv::waitUntil([&] { return app->services().auxCodes->codes().size() == 4; }, std::chrono::seconds(15)));
    ASSERT_TRUE(testenv::waitUntil([&] { return app->services().socket->isConnected(); }, std::chrono::seconds(15)));
  }

  MainLayoutV2* layout() const { return testenv::topNavLayout(); }
  template <typename T>
  T* visible(const QString& name = {}) const {
    for (T* w : MainApp::frame()->window()->findChildren<T*>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  QJsonArray posts() { return Sim::requestsTo(QStringLiteral("/api/auxcodes"), QStringLiteral("POST")); }
  void push(const QString& event, const QJsonValue& payload) {
    Sim::call("POST", "/__sim/socket/push", {{"event", event}, {"args", QJsonArray{payload}}});
  }
};

TEST_F(PresenceRoot, StatusFromThePickerReachesTheServerAndThePillFollowsTheEcho) {
  launchSignedIn();
  AuxCodeDropdown* pill = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (pill = visible<AuxCodeDropdown>()) != nullptr; }));
  ASSERT_TRUE(pill->queueMode());  // alice works in Sales and Support
  EXPECT_EQ(pill->label(), "Available");
  EXPECT_EQ(pill->dotColor(), QColor::fromRgba(0xFF4CAF50));

  // The pill opens the panel; the header chip opens "Set Status" for the overall code.
  QTest::mouseClick(pill, Qt::LeftButton);
  AuxCodePanel* panel = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (panel = visible<AuxCodePanel>()) != nullptr; }));
  auto queueRows = panel->findChildren<QWidget*>(QRegularExpression("^auxQueueRow_"));
  EXPECT_EQ(queueRows.size(), 2);
  Sim::clearRequests();
  QTest::mouseClick(panel->findChild<QAbstractButton*>("auxGlobalChip"), Qt::LeftButton);
  AuxStatusSheet* sheet = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (sheet = visible<AuxStatusSheet>()) != nullptr; }));
  QList<QAbstractButton*> rows = sheet->findChildren<QAbstractButton*>("auxCodeRow");
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows.at(1)->text(), "Lunch");
  QTest::mouseClick(rows.at(1), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return posts().size() == 1; }));
  const QJsonObject post = posts().at(0).toObject();
  EXPECT_EQ(Sim::fields(post), (QStringList{"auxcode_type", "auxcode_uuid", "auxcode_status", "queue_extension"}));
  EXPECT_EQ(post.value("body").toString(),
            "auxcode_type=3&auxcode_uuid=" + kLunch + "&auxcode_status=Lunch&queue_extension=0");
  ASSERT_TRUE(testenv::waitUntil([&] { return pill->label() == "Lunch"; }));
  EXPECT_TRUE(testenv::waitUntil([&] { return visible<AuxStatusSheet>() == nullptr; }));  // the panel stays
  EXPECT_NE(visible<AuxCodePanel>(), nullptr);

  // The echo also lights alice's own lamp for everyone: her extension now reads Lunch.
  ASSERT_TRUE(testenv::waitUntil(
      [&] { return app->services().blf->presenceFor("1001") && app->services().blf->presenceFor("1001")->status2 == "Lunch"; }));

  // A change made at another desk arrives as the server's "status" echo: the pill follows it.
  Sim::call("POST", "/__sim/presence/agent-status", {{"agent", "agent-1001-9002"}, {"auxcode", "meeting"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return pill->label() == "Meeting"; }));
  // Another agent's change does not move this agent's pill.
  Sim::call("POST", "/__sim/presence/agent-status", {{"agent", "agent-1003"}, {"auxcode", "Wrap-up"}});
  QTest::qWait(200);
  EXPECT_EQ(pill->label(), "Meeting");

  // A queue's chip sets that queue's code only.
  Sim::clearRequests();
  QWidget* sales = panel->findChild<QWidget*>("auxQueueRow_9001");
  ASSERT_TRUE(testenv::waitUntil([&] { return (sales = visible<QWidget>("auxQueueRow_9001")) != nullptr; }));
  QTest::mouseClick(sales->findChild<QAbstractButton*>("auxQueueChip"), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return (sheet = visible<AuxStatusSheet>()) != nullptr; }));
  rows = sheet->findChildren<QAbstractButton*>("auxCodeRow");
  ASSERT_EQ(rows.size(), 4);
  QTest::mouseClick(rows.at(3), Qt::LeftButton);  // Wrap-up
  ASSERT_TRUE(testenv::waitUntil([&] { return posts().size() == 1; }));
  EXPECT_TRUE(posts().at(0).toObject().value("body").toString().endsWith("&queue_extension=9001"));
  ASSERT_TRUE(testenv::waitUntil([&] { return app->services().auxCodes->codeForQueue("9001").auxcodeStatus == "Wrap-up"; }));
  EXPECT_EQ(pill->label(), "Meeting");
}

// Signing in sets no status on the server, even when the start-up data names none of the
// agent's ids (they are learnt from the events of the own extension); and an answer that was
// asked for before the agent's latest change never puts the older code back.
TEST_F(PresenceRoot, SigningInChangesNoStatusAndAnAnswerNeverReplacesANewerChange) {
  Sim::call("POST", "/__sim/presence/hide-agent-ids", {{"hide", true}});
  // Her profile as a sign-in stores it: the extension names her queues in the start-up data.
  platform::Preferences::instance().setString("sip_extension", "1001");
  launchSignedIn();
  AuxCodeService* aux = app->services().auxCodes;
  AuxCodeDropdown* pill = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (pill = visible<AuxCodeDropdown>()) != nullptr && pill->queueMode(); }));
  EXPECT_EQ(pill->label(), "Available");
  EXPECT_FALSE(testenv::waitUntil([&] { return !posts().isEmpty(); }, std::chrono::milliseconds(1500)));

  // Another desk changes alice's code: the event names her extension, so it is hers.
  Sim::call("POST", "/__sim/presence/agent-status", {{"agent", "agent-1001"}, {"auxcode", "Meeting"}, {"extension", "1001"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return pill->label() == "Meeting"; }));
  EXPECT_TRUE(aux->agentUuids().contains("agent-1001"));

  // A refresh asks for the start-up data (which says Available) and then the code list; while
  // the list is on its way, alice goes to Lunch at another desk. The answers are older.
  Sim::call("POST", "/__sim/hold", {{"path", "/api/auxcodes/1"}});
  app->services().refresh->triggerRefresh();
  auto listHeld = [] {
    for (const QJsonValue& h : Sim::callList("GET", "/__sim/held")) {
      if (h.toObject().value("path").toString() == "/api/auxcodes/1") return true;
    }
    return false;
  };
  ASSERT_TRUE(testenv::waitUntil(listHeld, std::chrono::seconds(15)));
  ASSERT_TRUE(aux->isLoading());
  Sim::call("POST", "/__sim/presence/agent-status", {{"agent", "agent-1001"}, {"auxcode", "Lunch"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return pill->label() == "Lunch"; }));
  Sim::call("POST", "/__sim/release", {{"path", "/api/auxcodes/1"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return !aux->isLoading(); }, std::chrono::seconds(15)));
  QCoreApplication::processEvents();
  EXPECT_EQ(pill->label(), "Lunch");
  EXPECT_EQ(aux->codeForQueue("9001").auxcodeStatus, "Lunch");
  EXPECT_TRUE(posts().isEmpty());
}

TEST_F(PresenceRoot, TheBlfTabFollowsLampPushesAndATappedLampDialsThroughKamailio) {
  testenv::SipFarParty bob;
  ASSERT_TRUE(bob.start());
  launchSignedIn();
  // The sidebar's People entry, then the section's BLF tab, as the user taps them.
  auto* sidebar = layout()->findChild<SidebarNav*>();
  ASSERT_TRUE(sidebar);
  Q_EMIT sidebar->selectPage(NavPage::blf);
  BlfScreen* screen = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (screen = visible<BlfScreen>()) != nullptr; }));
  ASSERT_EQ(screen->model()->rowCount(), 5);
  EXPECT_EQ(screen->model()->item(0).name, "Bob Baker");
  // The agent-status key is named by its status code once the codes are loaded, never by the
  // code's id.
  EXPECT_EQ(screen->model()->item(4).extension, kLunch);
  EXPECT_TRUE(testenv::waitUntil([&] { return screen->model()->item(4).name == QStringLiteral("Lunch"); }))
      << screen->model()->item(4).name.toStdString();
  EXPECT_EQ(screen->model()->item(4).initials, QStringLiteral("LU"));
  BlfService* blf = app->services().blf;
  const AppLocalizations& l10n = AppLocalizations::of(screen);
  // The window at its own size cuts the longer names ("Bob Ba…"): the pointer resting on a card
  // shows its whole text; the status key reads as one, never with its code's id.
  const auto tipOf = [&](int row) {
    QAbstractItemView* grid = screen->grid();
    const QPoint at = grid->visualRect(screen->model()->index(row)).center();
    QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(grid->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipOf(0).split(QLatin1Char('\n')).mid(0, 2), (QStringList{"Bob Baker", l10n.blfExtensionLine("1002")}));
  const QString statusTip = tipOf(4);
  EXPECT_TRUE(statusTip.startsWith(QStringLiteral("Lunch\n") + l10n.auxStatusTooltip() + QLatin1Char('\n'))) << statusTip.toStdString();
  auto* cards = qobject_cast<BlfCardDelegate*>(screen->grid()->itemDelegate());
  ASSERT_NE(cards, nullptr);
  for (int row = 0; row < screen->model()->rowCount(); ++row)
    for (const QString& line : cards->cardLines(screen->model()->index(row), screen->grid()))
      EXPECT_FALSE(line.contains(kLunch)) << line.toStdString();
  EXPECT_EQ(screen->model()->data(screen->model()->index(4), Qt::AccessibleTextRole).toString(), QStringLiteral("Lunch"));
  QToolTip::hideText();

  // A call rings at bob's phone: his card reads "On Call" and blinks; an empty frame stops it.
  push("ringProgress", QJsonObject{{"row_count", 1}, {"rows", QJsonArray{QJsonObject{{"cid_num", "+4930777"}, {"dest", "1002"}}}}});
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->grid()->blinking(); }));
  EXPECT_EQ(blfLamp(blf->presencePtr("1002"), l10n).label, "On Call");
  push("ringProgress", QJsonObject{{"row_count", 0}, {"rows", QJsonArray{}}});
  ASSERT_TRUE(testenv::waitUntil([&] { return !screen->grid()->blinking(); }));
  EXPECT_EQ(blfLamp(blf->presencePtr("1002"), l10n).label, "On a call");  // the directory's own text again

  // Status and profile pushes change carol's lamp.
  push("status", QJsonObject{{"extension", "1003"}, {"auxcode", " Lunch "}, {"agent", "agent-1003"}});
  push("profile", QJsonObject{{"extension", "1003"}, {"status", "0"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return blfLamp(blf->presencePtr("1003"), l10n).label == "Lunch"; }));
  EXPECT_EQ(blf->presenceFor("1003")->status, PresenceStatus::available);

  // A tap on bob's card calls him through Kamailio.
  const QRect bobCard = screen->grid()->visualRect(screen->model()->index(0));
  QTest::mouseClick(screen->grid()->viewport(), Qt::LeftButton, {}, bobCard.center());
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.incomingCalls == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(app->services().sipService->hasCurrentCall());
  // The parking key neither shows a phone nor dials.
  screen->activate(3);
  QTest::qWait(300);
  EXPECT_EQ(bob.incomingCalls, 1);
  app->services().sipService->hangup();
  bob.stop();
}

TEST_F(PresenceRoot, TheStarFollowsAtOnceAndSpringsBackOnlyOnARefusal) {
  launchSignedIn();
  BlfService* blf = app->services().blf;
  ASSERT_TRUE(testenv::waitUntil([&] { return blf->isFavorite("1002"); }));
  // The home page's favourites block opens the team directory.
  auto* sidebar = layout()->findChild<SidebarNav*>();
  Q_EMIT sidebar->selectPage(NavPage::dashboard);
  QAbstractButton* all = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (all = visible<QAbstractButton>("favoritesAll")) != nullptr; }));
  EXPECT_EQ(MainApp::frame()->findChildren<QAbstractButton*>("favoriteTile").size(), 2);
  QTest::mouseClick(all, Qt::LeftButton);
  TeamDirectoryView* directory = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (directory = visible<TeamDirectoryView>()) != nullptr; }));
  ASSERT_EQ(directory->model()->rowCount(), 5);
  auto rowOf = [&](const QString& ext) {
    for (int r = 0; r < directory->model()->rowCount(); ++r) {
      if (directory->model()->extensionAt(r) == ext) return r;
    }
    return -1;
  };
  auto tapStar = [&](const QString& ext) {
    const QRect row = directory->list()->visualRect(directory->model()->index(rowOf(ext)));
    QTest::mouseClick(directory->list()->viewport(), Qt::LeftButton, {},
                      TeamPersonDelegate::starRect(row.adjusted(4, 2, -4, -2)).center());
  };

  // The star sends "favorite" and shows the change before any answer.
  Sim::call("DELETE", "/__sim/socket/records");
  tapStar("1004");
  EXPECT_TRUE(blf->isFavorite("1004"));
  ASSERT_TRUE(testenv::waitUntil([&] { return !blf->isFavoritePending("1004"); }));  // taken
  EXPECT_TRUE(blf->isFavorite("1004"));
  const QJsonArray emits = Sim::callList("GET", "/__sim/socket/emits");
  ASSERT_FALSE(emits.isEmpty());
  EXPECT_EQ(emits.last().toObject().value("event").toString(), "favorite");
  EXPECT_EQ(emits.last().toObject().value("args").toArray(), QJsonArray{"1004"});
  const QJsonObject stored = Sim::call("GET", "/__sim/presence/favorites");
  EXPECT_EQ(stored.value("alice").toArray(), (QJsonArray{"1002", "1003", "1004"}));
  ASSERT_TRUE(testenv::waitUntil([&] { return MainApp::frame()->findChildren<QAbstractButton*>("favoriteTile").size() == 3; }));

  // The server refuses: the star springs back and the user is told.
  Sim::call("POST", "/__sim/presence/refuse-favorites", {{"refuse", true}});
  tapStar("1002");
  EXPECT_FALSE(blf->isFavorite("1002"));
  SnackBarHost* snack = MainApp::frame()->snackBar();
  ASSERT_TRUE(testenv::waitUntil([&] { return snack->isShowing() && snack->text() == AppLocalizations::of(directory).favoriteNotSaved(); }));
  EXPECT_TRUE(blf->isFavorite("1002"));
  Sim::call("POST", "/__sim/presence/refuse-favorites", {{"refuse", false}});

  // The server takes the change and never answers: the star stays as the user set it.
  Sim::call("POST", "/__sim/socket/ack", {{"event", "unfavorite"}, {"silent", true}});
  tapStar("1003");
  EXPECT_FALSE(blf->isFavorite("1003"));
  ASSERT_TRUE(testenv::waitUntil([&] { return !blf->isFavoritePending("1003"); },
                                 std::chrono::milliseconds(SocketService::kFavoriteAckMs * 3)));
  EXPECT_FALSE(blf->isFavorite("1003"));
  Sim::call("POST", "/__sim/socket/ack", {{"event", "unfavorite"}, {"clear", true}});

  // The channel is down: nothing is sent, the star stays and the snack bar says so for 4 s.
  app->services().socket->disconnectChannel();
  tapStar("1002");
  ASSERT_TRUE(testenv::waitUntil([&] { return snack->text() == "Not connected. Try again in a moment."; }));
  EXPECT_EQ(snack->durationMs(), 4000);
  EXPECT_TRUE(blf->isFavorite("1002"));

  // The call button closes the directory and calls through the softphone.
  const QRect bob = directory->list()->visualRect(directory->model()->index(rowOf("1002")));
  QTest::mouseClick(directory->list()->viewport(), Qt::LeftButton, {},
                    TeamPersonDelegate::callRect(bob.adjusted(4, 2, -4, -2)).center());
  EXPECT_TRUE(testenv::waitUntil([&] { return visible<TeamDirectoryView>() == nullptr; }));
}

}  // namespace

// The status panel in German at the navigation window's size: its glass covers the whole sheet
// down to the window's bottom edge in both themes (nothing of the page under it shows through),
// and its chips show their whole names.
TEST_F(PresenceRoot, TheGermanStatusPanelCoversThePageToItsEndAndItsChipsShowTheirNames) {
  launchSignedIn();
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] { return app->services().language->languageCode() == QLatin1String("de") && layout(); }));
  AuxCodeDropdown* pill = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (pill = visible<AuxCodeDropdown>()) != nullptr && pill->queueMode(); }));
  QTest::mouseClick(pill, Qt::LeftButton);
  AuxCodePanel* panel = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (panel = visible<AuxCodePanel>()) != nullptr; }));
  GlassBottomSheet* layer = nullptr;
  for (QWidget* p = panel; p && !layer; p = p->parentWidget()) layer = qobject_cast<GlassBottomSheet*>(p);
  ASSERT_NE(layer, nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  GlassSheet* sheet = layer->sheet();
  // The sheet reaches the window's bottom edge and is as high as the panel in it.
  EXPECT_EQ(sheet->geometry().bottom(), layer->rect().bottom());
  EXPECT_TRUE(sheet->rect().contains(panel->geometry())) << "panel " << panel->height() << " px in a sheet of " << sheet->height();

  // Under the last row lies nothing but the glass: each line of it is one colour from side to
  // side (the glass's gradients run from top to bottom), whatever the page under the sheet shows.
  auto* list = panel->findChild<QWidget*>(QStringLiteral("auxPanelList"));
  ASSERT_NE(list, nullptr);
  int rowsEnd = 0;
  for (QWidget* row : list->findChildren<QWidget*>(QRegularExpression("^auxQueueRow_")))
    rowsEnd = std::max(rowsEnd, row->geometry().bottom() + 1);
  const QRect empty = QRect(list->mapTo(&window, QPoint(8, rowsEnd + 8)), list->mapTo(&window, QPoint(list->width() - 9, list->height() - 1)))
                          .intersected(QRect(QPoint(0, 0), window.size()).adjusted(0, 0, 0, -4));
  ASSERT_GT(empty.height(), 40) << "no room under the rows";
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app->services().theme->setThemeMode(mode);
    ASSERT_TRUE(testenv::waitUntil([&] { return !MainApp::frame()->findChild<QWidget*>(QStringLiteral("themeCrossFade")); }));
    const QImage picture = window.grab().toImage();
    int worst = 0;
    int worstY = 0;
    for (int y = empty.top(); y <= empty.bottom(); y += 3) {
      const QColor first = picture.pixelColor(empty.left(), y);
      for (int x = empty.left(); x <= empty.right(); x += 2) {
        const QColor c = picture.pixelColor(x, y);
        const int diff = std::max({std::abs(c.red() - first.red()), std::abs(c.green() - first.green()), std::abs(c.blue() - first.blue())});
        if (diff > worst) {
          worst = diff;
          worstY = y;
        }
      }
    }
    EXPECT_LE(worst, 6) << (mode == ThemeMode::dark ? "dark" : "light") << ": the line at y " << worstY << " is not one colour";
  }
  app->services().theme->setThemeMode(ThemeMode::light);

  // At the window's size each chip shows its whole name, no tooltip needed.
  const QList<QAbstractButton*> chips = panel->findChildren<QAbstractButton*>(QRegularExpression("^aux(Global|Queue)Chip$"));
  ASSERT_EQ(chips.size(), 3);
  for (QAbstractButton* chip : chips) {
    SCOPED_TRACE(chip->objectName().toStdString());
    EXPECT_EQ(chip->text(), QStringLiteral("Verfügbar"));
    const bool withDot = chip->objectName() == QLatin1String("auxGlobalChip");
    const QFont font = kitFont(chip->font(), 12, withDot ? QFont::Medium : QFont::Bold);
    // Paddings of 10 at each end; the header's chip has its dot (8 and 6) and its arrow (16) too.
    const int room = chip->width() - 20 - (withDot ? 8 + 6 + 16 : 0);
    EXPECT_GE(room, QFontMetrics(font).horizontalAdvance(chip->text())) << chip->width() << " px wide";
    EXPECT_EQ(chip->toolTip(), QString());
  }
}

// The dialer's status pill in German shows the whole status name where the header has the room
// (the navigation window's size and its smallest, 800 px); squeezed narrower, it cuts the name
// with "…" and the whole name leads its tooltip.
TEST_F(PresenceRoot, TheGermanStatusPillShowsTheWholeNameOrCutsItWithTheNameAsTooltip) {
  launchSignedIn();
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] { return app->services().language->languageCode() == QLatin1String("de") && layout(); }));
  AuxCodeDropdown* pill = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (pill = visible<AuxCodeDropdown>()) != nullptr && pill->queueMode(); }));
  const auto german = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] { return pill->label() == german->blfAvailable(); })) << pill->label().toStdString();
  for (const bool smallest : {false, true}) {
    if (smallest) {
      app->services().theme->setRememberWindowSize(true);
      ASSERT_TRUE(testenv::waitUntil([&] { return window.minimumSize() == WindowModeService::kNavMinimum; }));
      window.resize(window.minimumSize());
      ASSERT_TRUE(testenv::waitUntil([&] { return window.size() == WindowModeService::kNavMinimum; })) << window.width();
    }
    ASSERT_TRUE(testenv::waitUntil([&] { return (pill = visible<AuxCodeDropdown>()) != nullptr; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_EQ(pill->shownLabel(), pill->label()) << window.width() << " px, pill " << pill->width() << " px";
    EXPECT_EQ(pill->toolTip(), german->auxStatusTooltip());
  }
  // Squeezed to its least width the name is cut, and the tooltip names it whole.
  pill->setMaximumWidth(pill->minimumSizeHint().width());
  ASSERT_TRUE(testenv::waitUntil([&] { return pill->width() == pill->minimumSizeHint().width(); })) << pill->width();
  EXPECT_TRUE(pill->shownLabel().endsWith(QChar(0x2026))) << pill->shownLabel().toStdString();
  EXPECT_TRUE(pill->toolTip().startsWith(german->blfAvailable() + QLatin1Char('\n'))) << pill->toolTip().toStdString();
}
