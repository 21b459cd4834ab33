// The contact details panel (actions, rows, mute switch, star) and the narrow page's bottom
// sheet: it rises to 80 px below the top, closes when dragged beyond 150 px or flung faster
// than 500 px/s and clears the selection 300 ms later, and snaps back otherwise.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/contacts/screens/contacts_screen.h"
#include "tesmo_desktop/features/contacts/widgets/contact_details_panel.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Both status fields are filled although the panel of a team member must not list them, so a row
// that slips in shows up in the comparison.
ContactModel teamMember() {
  ContactModel c;
  c.firstname = QStringLiteral("Adam");
  c.lastname = QStringLiteral("Moss");
  c.phone = QStringLiteral("204");
  c.email = QStringLiteral("adam@tenant.example");
  c.status = QStringLiteral("1");
  c.status2 = QStringLiteral("On Call");
  return c;
}

// The e-mail is left unset on purpose, which differs from an empty text: unset disables the mail
// tile, empty does not.
ContactModel companyContact() {
  ContactModel c;
  c.firstname = QStringLiteral("Nora");
  c.lastname = QStringLiteral("Lindqvist");
  c.companyname = QStringLiteral("Northwind Traders");
  c.phone = QStringLiteral("+4940123456");
  c.officePhone = QStringLiteral("+494012345600");
  c.address1 = QStringLiteral("Hafenstrasse 12");
  c.address2 = QStringLiteral("20457 Hamburg");
  c.status = QStringLiteral("Customer");
  c.status2 = QStringLiteral("Prefers e-mail");
  return c;
}

class ContactsPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    AppLocalizationsScope::install(&host, AppLocale::language(QStringLiteral("en")));
  }
  // The panels in the tests are locals with this widget as parent. They are destroyed at the end
  // of the test body, before the fixture, and so leave their parent before it would delete them.
  QWidget host;
  QStringList dialled;
  // The callback holds the fixture's address and appends each number in the order it was dialled,
  // so a panel using it must not outlive the fixture.
  std::function<void(const QString&)> recorder() {
    return [this](const QString& n) { dialled << n; };
  }
};

TEST_F(ContactsPanel, TeamMemberOffersVoicemailAndHidesStatusRows) {
  NotificationSettingsService settings;
  ContactDetailsPanel panel(teamMember(), recorder(), true, &settings, &host);
  // The tiles are used through their pointers right below, so a missing one has to end the test
  // here.
  ASSERT_TRUE(panel.actionTile("call") && panel.actionTile("voicemail") && panel.actionTile("email"));
  panel.actionTile("call")->click();
  panel.actionTile("voicemail")->click();
  // Voicemail dials the extension with *99 in front: 204 gives *99204.
  EXPECT_EQ(dialled, (QStringList{"204", "*99204"}));
  EXPECT_EQ(panel.infoRows(), (QList<QPair<QString, QString>>{{"Extension", "204"}, {"Email", "adam@tenant.example"}}));
}

TEST_F(ContactsPanel, CompanyContactRowsInOrderWithoutVoicemail) {
  NotificationSettingsService settings;
  ContactDetailsPanel panel(companyContact(), recorder(), false, &settings, &host);
  EXPECT_EQ(panel.actionTile("voicemail"), nullptr);
  EXPECT_FALSE(panel.actionTile("email")->isEnabled());  // no e-mail at all
  panel.actionTile("email")->click();
  EXPECT_TRUE(dialled.isEmpty());
  // The whole list is compared, so order counts as well as content. The number is labelled Phone
  // here, not Extension, and the two address lines share one row, joined by a line break.
  EXPECT_EQ(panel.infoRows(), (QList<QPair<QString, QString>>{{"Phone", "+4940123456"},
                                                             {"Company", "Northwind Traders"},
                                                             {"Office Phone", "+494012345600"},
                                                             {"Address", "Hafenstrasse 12\n20457 Hamburg"},
                                                             {"Status", "Customer"},
                                                             {"Status Note", "Prefers e-mail"}}));
  // An empty e-mail: the tile works, no row.
  ContactModel c = companyContact();
  // Assigning an empty QString leaves the optional with a value, while reset() on the next field
  // takes the value away.
  c.email = QString();
  c.address2.reset();
  ContactDetailsPanel second(c, recorder(), false, &settings, &host);
  EXPECT_TRUE(second.actionTile("email")->isEnabled());
  const auto rows = second.infoRows();
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const auto& r) { return r.first == "Email"; }));
  // Equality with the first line alone shows that a missing second line leaves no trailing line
  // break.
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.second == "Hafenstrasse 12"; }));
}

TEST_F(ContactsPanel, MuteSwitchIsKeyedByThePhoneAndFollowsTheService) {
  NotificationSettingsService settings;
  ContactDetailsPanel a(companyContact(), recorder(), false, &settings, &host);
  // A different person, shown as a team member, but with the company contact's number: only the
  // phone can link the two panels.
  ContactModel twin = teamMember();
  twin.phone = companyContact().phone;  // the same number
  ContactDetailsPanel b(twin, recorder(), true, &settings, &host);
  a.muteSwitch()->click();
  // The preference is polled for because it may not be stored yet when click() returns.
  ASSERT_TRUE(testenv::waitUntil([&] { return settings.getMutePreference("+4940123456") == MutePreference::silent; }));
  EXPECT_TRUE(a.muteSwitch()->property("silent").toBool());
  EXPECT_TRUE(b.muteSwitch()->property("silent").toBool());  // shown at once elsewhere
  a.muteSwitch()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return settings.getMutePreference("+4940123456") == MutePreference::none; }));
  EXPECT_FALSE(b.muteSwitch()->property("silent").toBool());
}

TEST_F(ContactsPanel, StarOnlySaysFavoritesAreNotThereYet) {
  // Declared before the window, the settings are destroyed after it, and so after the panel that
  // the window owns.
  NotificationSettingsService settings;
  QMainWindow window;
  AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
  // The panel is handed no snack bar. Its message has to reach this one, which belongs to the same
  // window.
  auto* snack = new SnackBarHost(&window);
  auto* panel = new ContactDetailsPanel(companyContact(), recorder(), false, &settings, &window);
  window.setCentralWidget(panel);
  window.show();
  panel->favoriteStar()->click();
  EXPECT_EQ(snack->text(), "Favorites feature is not yet available");
  EXPECT_EQ(snack->durationMs(), 2000);
  EXPECT_EQ(settings.getMutePreference(companyContact().phone), MutePreference::none);
}

// The sheet tests need no device entries, so the loader finishes at once with a default result.
DeviceAddressBookResult noBook() { return {}; }
QCoro::Task<DeviceAddressBookResult> unavailableBook() { co_return noBook(); }

// The delay before the selection is cleared runs on the manual clock, while the sheet's movement
// is waited for in real time. A test therefore advances the clock for the first and calls settle()
// for the second.
class ContactsSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    ContactsServices s;
    s.notificationSettings = &settings;
    s.scheduler = &clock;
    s.deviceLoader = [] { return unavailableBook(); };
    AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
    screen = new ContactsScreen(s, true, &window);
    window.setCentralWidget(screen);
    window.resize(480, 760);  // narrow
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_FALSE(screen->isWide());
    ASSERT_TRUE(screen->detailsPanel());  // built with an empty record, out of sight
    // Sheet positions are measured in this parent. A closed sheet has its top at the parent's full
    // height, just below the visible part.
    body = screen->detailsPanel()->parentWidget();
    EXPECT_EQ(screen->sheetTop(), body->height());
  }
  // The panel is fetched anew at each poll and may be null meanwhile. A failed assertion leaves
  // only this helper, so the calling test still goes on.
  void settle() {
    ASSERT_TRUE(testenv::waitUntil([&] { return screen->detailsPanel() && screen->detailsPanel()->y() == screen->sheetTop(); }));
  }
  // The screen holds pointers to the settings and the clock. They stand before the window so that
  // they are destroyed after it and its child screen.
  NotificationSettingsService settings;
  testenv::ManualScheduler clock;
  QMainWindow window;
  ContactsScreen* screen = nullptr;
  QWidget* body = nullptr;
};

TEST_F(ContactsSheet, DraggedFarOrFlungItClosesElseItSnapsBack) {
  screen->selectContact(companyContact(), false);
  settle();
  EXPECT_EQ(screen->detailsPanel()->y(), ContactsScreen::kSheetTop);
  EXPECT_TRUE(screen->scrim()->isVisible());

  // 100 px slowly: back to the top.
  screen->dragSheetBy(100);
  // The sheet follows the drag at once, without settle(): 80 + 100 = 180.
  EXPECT_EQ(screen->detailsPanel()->y(), 180);
  // 100 px is within 150 and 20 px/s is below 500, so neither condition for closing is met.
  screen->releaseSheet(20);
  settle();
  EXPECT_EQ(screen->sheetOffset(), 0);
  EXPECT_EQ(screen->detailsPanel()->y(), ContactsScreen::kSheetTop);

  // 151 px: out, and the selection goes 300 ms later.
  screen->dragSheetBy(151);
  // With a speed of 0, the distance alone decides: 151 is one pixel beyond the limit.
  screen->releaseSheet(0);
  EXPECT_TRUE(screen->selected().has_value());
  // 299 ms and then 1 ms pin the moment of clearing to exactly 300 ms.
  clock.advance(299);
  EXPECT_TRUE(screen->selected().has_value());
  clock.advance(1);
  EXPECT_FALSE(screen->selected().has_value());
  settle();
  EXPECT_EQ(screen->detailsPanel()->y(), body->height());
  EXPECT_FALSE(screen->scrim()->isVisible());

  // A short fling faster than 500 px/s closes too; selecting again resets the offset.
  screen->selectContact(teamMember(), true);
  // 20 px would snap back by itself, so here the 650 px/s is what closes the sheet.
  screen->dragSheetBy(20);
  screen->releaseSheet(650);
  clock.advance(300);
  EXPECT_FALSE(screen->selected().has_value());
  screen->selectContact(teamMember(), true);
  EXPECT_EQ(screen->sheetOffset(), 0);
  EXPECT_TRUE(screen->selectedFromTeam());
}

TEST_F(ContactsSheet, MouseDragOnTheSheetAndTapOnTheScrim) {
  screen->selectContact(companyContact(), false);
  settle();
  QWidget* panel = screen->detailsPanel();
  // Press on the grab handle, drag down 200 px in slow steps, let go.
  const QPoint start(panel->width() / 2, 10);
  const QPointF origin = panel->mapToGlobal(QPointF(start));  // the sheet moves under the pointer
  QTest::mousePress(panel, Qt::LeftButton, {}, start);
  // Ten steps of 20 px, each followed by at least 30 ms, make at most about 667 px/s. The result
  // does not hang on the speed, as 200 px is beyond the limit anyway.
  for (int dy = 20; dy <= 200; dy += 20) {
    // The local point stays the same while the global one advances, as it does when the sheet
    // keeps up with the pointer. A move names no button of its own; the held left button goes into
    // the next argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(start.x(), start.y()), origin + QPointF(0, dy), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    QTest::qWait(30);
  }
  EXPECT_NEAR(screen->sheetOffset(), 200, 1);
  QTest::qWait(150);  // a pause before letting go: no fling
  QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(start.x(), start.y() + 200));
  clock.advance(300);
  EXPECT_FALSE(screen->selected().has_value());

  // The scrim closes the sheet the same way.
  screen->selectContact(companyContact(), false);
  settle();
  QTest::mouseClick(screen->scrim(), Qt::LeftButton, {}, QPoint(10, 10));
  clock.advance(300);
  EXPECT_FALSE(screen->selected().has_value());
}

}  // namespace
