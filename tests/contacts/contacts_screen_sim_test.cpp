// The contacts page of the running root against the simulator, its Kamailio and a private
// D-Bus session: a search whose earlier answer arrives late keeps the later one and moves to
// the tab with results; the company list pages on and asks for a failed page 2 again; calling
// a contact rings the far party; a row opens the details panel beside the list; the computer's
// address book lists the contacts of Evolution Data Server, and says it is unavailable where
// none runs until Try Again finds one; its books are opened once, followed through their
// changes for the callers' names, and closed at sign-out. With the debounce on a manual clock, three quick keys
// send one company request 500 ms and one team request 1000 ms after the last.
#include <QJsonArray>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/services/caller_contact_lookup.h"
#include "tesmo_desktop/features/contacts/services/device_address_book_service.h"
#include "tesmo_desktop/features/contacts/screens/contacts_screen.h"
#include "tesmo_desktop/features/contacts/widgets/contact_details_panel.h"
#include "tesmo_desktop/features/contacts/widgets/contact_list.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/contacts/eds_session.h"
#include "tests/support/kamailio_control.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/root_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using namespace tesmo;
using testenv::Sim;

const bool kNullSink = (qputenv("TESMO_AUDIO_SINK", "fakesink sync=true"), true);

QStringList directoryQueries(const QString& type) {
  QStringList out;
  for (const QJsonValue& v : Sim::requests()) {
    const QJsonObject r = v.toObject();
    const QString query = r.value("query").toString();
    if (r.value("path").toString().startsWith("/desktop/contacts/") && query.contains("type=" + type))
      out << r.value("path").toString() + query;
  }
  return out;
}

QJsonObject contact(const QString& first, const QString& last, const QString& phone) {
  return {{"id", "t-" + first}, {"firstname", first}, {"lastname", last}, {"companyname", "Kamailio Test Ltd"},
          {"phone", phone}, {"email", first.toLower() + "@example.org"}, {"wrapup_notes", QJsonArray{}}};
}

QString vcard(const QString& given, const QString& family, const QString& phone, const QString& org) {
  return QStringLiteral("BEGIN:VCARD\nVERSION:3.0\nFN:%1 %2\nN:%2;%1;;;\nTEL;TYPE=CELL:%3\nEMAIL:%4@example.net\nORG:%5\nEND:VCARD")
      .arg(given, family, phone, given.toLower(), org);
}

class ContactsScreenSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kNullSink);
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
  }
  // The running root, signed in and registered, on the contacts page.
  void openContacts() {
    app = std::make_unique<MainApp>(&window, &wm);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    wm.setMaximumSize(QSize(4000, 4000));
    wm.setSize(QSize(1440, 800));
    sip()->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
    ASSERT_TRUE(testenv::registerWithSim(sip()));
    testenv::showShell(*app);
    ASSERT_TRUE(testenv::waitUntil([&] { return layout() != nullptr; }));
    layout()->onNavTap(NavPage::contacts);
    ASSERT_TRUE(testenv::waitUntil([&] { return screen() != nullptr; }));
  }
  MainLayoutV2* layout() const { return testenv::topNavLayout(); }
  ContactsScreen* screen() const {
    auto* l = layout();
    if (!l) return nullptr;
    for (ContactsScreen* s : l->findChildren<ContactsScreen*>()) {
      if (s->isVisible()) return s;
    }
    return nullptr;
  }
  static bool listed(DirectoryContactsView* v) { return v->state() == DirectoryContactsView::State::list; }
};

TEST_F(ContactsScreenSim, SearchKeepsTheLaterAnswerAndMovesToTheTabWithResults) {
  openContacts();
  ContactsScreen* s = screen();
  ASSERT_TRUE(testenv::waitUntil([&] { return listed(s->teamView()) && listed(s->companyView()); }));
  EXPECT_EQ(s->currentTab(), ContactsScreen::team);
  EXPECT_EQ(s->resultCounts()[ContactsScreen::team], 20);
  // The first search's company page answers late.
  Sim::call("POST", "/__sim/contacts/company/rule", {{"page", 1}, {"search", "Nakamura"}, {"delayMs", 1500}});
  testenv::LogCapture logs;
  Sim::clearRequests();
  s->searchButton()->click();
  ASSERT_TRUE(s->searchOpen());
  s->searchField()->editor()->setText(QStringLiteral("Nakamura"));
  ASSERT_TRUE(testenv::waitUntil([&] { return directoryQueries("company").size() == 1; }));
  s->searchField()->editor()->setText(QStringLiteral("Rossi"));
  // The later search lands first; the team has no Rossi, so the page moves to Company.
  ASSERT_TRUE(testenv::waitUntil([&] { return s->currentTab() == ContactsScreen::company; }));
  ASSERT_TRUE(testenv::waitUntil([&] { return logs.contains("ContactsScreen: dropped an answer of an earlier search"); }));
  EXPECT_EQ(s->companyView()->query(), "Rossi");
  ASSERT_FALSE(s->companyView()->contacts().isEmpty());
  for (const ContactModel& c : s->companyView()->contacts()) EXPECT_EQ(c.lastname, "Rossi") << c.fullName();
  EXPECT_EQ(directoryQueries("company"), (QStringList{"/desktop/contacts/1?type=company&search=Nakamura",
                                                      "/desktop/contacts/1?type=company&search=Rossi"}));
  // Nothing anywhere: the tab stays.
  Sim::clearRequests();
  s->searchField()->editor()->setText(QStringLiteral("qqzzxx"));
  ASSERT_TRUE(testenv::waitUntil([&] {
    return directoryQueries("team").size() == 1 && !s->teamView()->loading() && s->teamView()->query() == "qqzzxx" &&
           s->companyView()->state() == DirectoryContactsView::State::empty;
  }));
  QTest::qWait(1);
  EXPECT_EQ(s->currentTab(), ContactsScreen::company);
  EXPECT_EQ(s->companyView()->message()->textLabel()->text(), "No company contacts found.");
  // The clear button empties the query and brings the title back.
  s->searchField()->clearButton()->click();
  EXPECT_FALSE(s->searchOpen());
  EXPECT_EQ(s->query(), "");
  ASSERT_TRUE(testenv::waitUntil([&] { return listed(s->companyView()) && s->companyView()->total() == 3000; }));
}

TEST_F(ContactsScreenSim, CompanyListPagesOnAndAsksForAFailedPageAgain) {
  openContacts();
  ContactsScreen* s = screen();
  s->tabBar()->setCurrentIndex(ContactsScreen::company);
  DirectoryContactsView* company = s->companyView();
  ASSERT_TRUE(testenv::waitUntil([&] { return listed(company); }));
  ASSERT_EQ(company->contacts().size(), 20);
  EXPECT_EQ(company->total(), 3000);
  Sim::call("POST", "/__sim/contacts/company/rule", {{"page", 2}, {"status", 500}});
  Sim::clearRequests();
  QScrollBar* bar = company->list()->verticalScrollBar();
  bar->setValue(bar->maximum());
  ASSERT_TRUE(testenv::waitUntil([&] { return directoryQueries("company").size() == 1 && !company->loadingMore(); }));
  // Page 2 failed: the list stays as it was.
  EXPECT_EQ(company->contacts().size(), 20);
  EXPECT_EQ(company->page(), 1);
  EXPECT_EQ(company->state(), DirectoryContactsView::State::list);
  // The next scroll asks for page 2 again.
  bar->setValue(0);
  bar->setValue(bar->maximum());
  ASSERT_TRUE(testenv::waitUntil([&] { return company->contacts().size() == 40; }));
  EXPECT_EQ(company->page(), 2);
  QTest::qWait(100);
  EXPECT_EQ(company->contacts().size(), 40);  // the list stays where it was: no further page
  const QStringList asked = directoryQueries("company");
  ASSERT_GE(asked.size(), 2);
  EXPECT_EQ(asked.mid(0, 2), (QStringList{"/desktop/contacts/2?type=company", "/desktop/contacts/2?type=company"}));
  EXPECT_EQ(asked.size(), 2);
}

TEST_F(ContactsScreenSim, CallingAContactRingsTheFarPartyAndARowOpensTheDetails) {
  Sim::call("POST", "/__sim/contacts/company/add", {{"contact", contact("Bob", "Farparty", "1002")}});
  Sim::call("POST", "/__sim/contacts/company/add", {{"contact", contact("Nophone", "Person", "")}});
  testenv::SipFarParty bob;
  ASSERT_TRUE(bob.start());
  openContacts();
  ContactsScreen* s = screen();
  s->tabBar()->setCurrentIndex(ContactsScreen::company);
  DirectoryContactsView* company = s->companyView();
  ASSERT_TRUE(testenv::waitUntil([&] { return listed(company); }));
  ContactListView* list = company->list();
  ASSERT_EQ(list->rowModel()->rowAt(0)->name, "Nophone Person");
  ASSERT_EQ(list->rowModel()->rowAt(1)->name, "Bob Farparty");

  // No number: the snack bar says so and nothing is dialled.
  list->tapCall(0);
  EXPECT_EQ(MainApp::frame()->snackBar()->text(), "No phone number available.");
  EXPECT_FALSE(sip()->hasCurrentCall());

  // The call button of a row with a number: the far party rings through Kamailio.
  const QRect row = list->visualRect(list->model()->index(1, 0));
  const QRect call = ContactRowDelegate::callButtonRect(QRect(row.topLeft(), QSize(row.width(), ContactRowDelegate::kRowHeight)));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, call.center());
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.incomingCalls == 1; }, std::chrono::seconds(10)));
  ASSERT_TRUE(bob.answer());
  ASSERT_TRUE(testenv::waitUntil([&] { return sip()->hasCurrentCall() && bob.call && bob.call->isEstablished(); }, std::chrono::seconds(10)));
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, std::chrono::seconds(10)));

  // A tap on the row: the details panel stands beside the list, 350 px wide.
  ASSERT_TRUE(s->isWide()) << s->width();
  EXPECT_EQ(s->detailsPanel(), nullptr);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(120, 20));
  ASSERT_TRUE(s->selected().has_value());
  EXPECT_FALSE(s->selectedFromTeam());
  ContactDetailsPanel* panel = s->detailsPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->contact().fullName(), "Bob Farparty");
  EXPECT_EQ(panel->actionTile("voicemail"), nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return panel->width() == ContactsScreen::kPanelWidth && panel->x() + panel->width() == panel->parentWidget()->width(); }));

  // A team member's panel offers Voicemail.
  s->tabBar()->setCurrentIndex(ContactsScreen::team);
  ASSERT_TRUE(testenv::waitUntil([&] { return listed(s->teamView()); }));
  s->teamView()->list()->tapRow(2);
  ASSERT_TRUE(s->selectedFromTeam());
  ASSERT_NE(s->detailsPanel()->actionTile("voicemail"), nullptr);
  EXPECT_EQ(s->detailsPanel()->infoRows().value(0).first, "Extension");
}

// A contact's number as people write it is dialled by the rules it is written with: Kamailio gets
// +442079460011, not the spaces of "+44 20 7946 0011" nor the trunk "(0)" of "+44 (0)20 ...";
// an extension is not dialled (a note says so), and a number with letters is not dialled at all.
TEST_F(ContactsScreenSim, ACompanyContactsWrittenNumberReachesKamailioAsTheNumberItStandsFor) {
  struct Case {
    const char* first;
    const char* written;
    QString dialled;                                   // what Kamailio gets; empty: no call
    std::function<QString(const AppLocalizations&)> note;  // the snack bar's text; none without
  };
  const Case cases[] = {
      {"Ann", "+44 20 7946 0011", "+442079460011", {}},
      {"Ben", "+44 (0)20 7946 0011", "+442079460011", {}},
      {"Cat", "+1 555 0100 ext. 23", "+15550100", [](const AppLocalizations& l) { return l.contactsExtensionNotDialled("23"); }},
      {"Dan", "1-800-FLOWERS", {}, [](const AppLocalizations& l) { return l.contactsNumberNotDialable("1-800-FLOWERS"); }},
  };
  QJsonArray book;
  for (const Case& c : cases) book << contact(c.first, "Lee", c.written);
  Sim::call("POST", "/__sim/contacts/company", {{"contacts", book}});
  openContacts();
  ContactsScreen* s = screen();
  const AppLocalizations& l10n = AppLocalizations::of(s);
  s->tabBar()->setCurrentIndex(ContactsScreen::company);
  ASSERT_TRUE(testenv::waitUntil([&] { return listed(s->companyView()); }));
  ContactListView* list = s->companyView()->list();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    int row = -1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
      if (list->rowModel()->rowAt(r)->name == QStringLiteral("%1 Lee").arg(QLatin1String(c.first))) row = r;
    ASSERT_GE(row, 0);
    const qint64 logStart = testenv::kamailio::logSize();
    list->tapCall(row);
    if (c.dialled.isEmpty()) {
      EXPECT_FALSE(sip()->hasCurrentCall());
    } else {
      EXPECT_TRUE(testenv::kamailio::waitForLog(logStart, QStringLiteral("to=[%1]").arg(c.dialled), std::chrono::seconds(10)))
          << testenv::kamailio::logSince(logStart).toStdString();
    }
    if (!c.note) {
      EXPECT_FALSE(MainApp::frame()->snackBar()->isShowing()) << MainApp::frame()->snackBar()->text().toStdString();
    } else {
      EXPECT_TRUE(MainApp::frame()->snackBar()->isShowing());
      EXPECT_EQ(MainApp::frame()->snackBar()->text(), c.note(l10n));
    }
    // The simulated tenant has no trunk: the outside number is not found and the call ends.
    EXPECT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, std::chrono::seconds(10)));
    MainApp::frame()->snackBar()->hide();
  }
}

TEST_F(ContactsScreenSim, AddressBookOfEvolutionDataServerIsListedAndSearched) {
  testenv::EdsSession eds;
  ASSERT_TRUE(eds.startBus());
  ASSERT_TRUE(eds.startEds());
  ASSERT_TRUE(eds.addContacts({vcard("Ann", "Lee", "+44 20 7946 0011", "Acme Ltd"), vcard("Carl", "Quinn", "0201 555 42", "Globex"),
                               vcard("Bea", "Annett", "+1 415 555 0134", "Initech")}));
  openContacts();
  ContactsScreen* s = screen();
  s->tabBar()->setCurrentIndex(ContactsScreen::device);
  DeviceContactsView* device = s->deviceView();
  ASSERT_TRUE(testenv::waitUntil([&] { return device->state() == DeviceContactsView::State::list; }, std::chrono::seconds(60)))
      << device->unavailableReason();
  ASSERT_EQ(device->entries().size(), 3);
  ContactListModel* rows = device->list()->rowModel();
  EXPECT_EQ(rows->rowAt(0)->name, "Ann Lee");
  EXPECT_EQ(rows->rowAt(1)->name, "Bea Annett");
  EXPECT_EQ(rows->rowAt(2)->detail, "0201 555 42");
  // Typing filters the entries at once, by name or number.
  s->searchButton()->click();
  s->searchField()->editor()->setText(QStringLiteral("ann"));
  EXPECT_EQ(rows->contactCount(), 2);
  EXPECT_EQ(s->resultCounts()[ContactsScreen::device], 2);
  s->searchField()->editor()->setText(QStringLiteral("555 0134"));
  ASSERT_EQ(rows->contactCount(), 1);
  device->list()->tapRow(0);
  ASSERT_TRUE(s->selected().has_value());
  EXPECT_EQ(s->selected()->fullName(), "Bea Annett");
  EXPECT_EQ(s->selected()->companyname, std::optional<QString>("Initech"));
  EXPECT_EQ(s->detailsPanel()->infoRows().value(0), (QPair<QString, QString>{"Phone", "+1 415 555 0134"}));
  // Its call button dials the digits of the number as the book writes it.
  const qint64 logStart = testenv::kamailio::logSize();
  device->list()->tapCall(0);
  EXPECT_TRUE(testenv::waitUntil([&] { return testenv::kamailio::logSince(logStart).contains("to=[+14155550134]"); },
                                 std::chrono::seconds(10)))
      << testenv::kamailio::logSince(logStart).toStdString();
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, std::chrono::seconds(10)));
}

TEST_F(ContactsScreenSim, AddressBookUnavailableWithoutEvolutionDataServerUntilOneRuns) {
  testenv::EdsSession eds;
  ASSERT_TRUE(eds.startBus());  // a session bus without the address-book service
  openContacts();
  ContactsScreen* s = screen();
  s->tabBar()->setCurrentIndex(ContactsScreen::device);
  DeviceContactsView* device = s->deviceView();
  ASSERT_TRUE(testenv::waitUntil([&] { return device->state() == DeviceContactsView::State::unavailable; }));
  EXPECT_EQ(device->message()->textLabel()->text(), "Address book unavailable.");
  EXPECT_TRUE(device->message()->hintLabel()->text().contains("Evolution Data Server"));
  EXPECT_EQ(device->message()->button()->text(), "Try Again");
  EXPECT_TRUE(device->message()->button()->isVisible());
  // Started later: Try Again lists its entries.
  ASSERT_TRUE(eds.startEds());
  ASSERT_TRUE(eds.addContacts({vcard("Dora", "Nash", "+49 30 1234567", "Contoso")}));
  device->message()->button()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return device->state() == DeviceContactsView::State::list; }, std::chrono::seconds(60)));
  EXPECT_EQ(device->list()->rowModel()->rowAt(0)->name, "Dora Nash");
}

// The computer's address book in the running program: its books are opened once, on first use,
// and followed through their changes (a contact added or removed elsewhere names a caller, or
// stops naming one, without the book being read again); the contacts page lists what the same
// open books hold; signing out closes them.
TEST_F(ContactsScreenSim, TheAddressBookIsOpenedOnceFollowedThroughItsChangesAndClosedAtSignOut) {
  testenv::EdsSession eds;
  ASSERT_TRUE(eds.startBus());
  ASSERT_TRUE(eds.startEds());
  ASSERT_TRUE(eds.addContacts({vcard("Ann", "Lee", "+44 20 7946 0011", "Acme Ltd")}));
  ASSERT_EQ(eds.createdUids().size(), 1);
  const QString ann = eds.createdUids().first();
  ASSERT_TRUE(eds.startMonitor());
  openContacts();
  CallerContactLookup* lookup = app->services().callerContacts;
  ASSERT_NE(lookup, nullptr);
  auto nameOf = [&](const QString& number) {
    const std::optional<ContactModel> found = testenv::run(lookup->find(number));
    return found ? found->fullName() : QString();
  };
  auto count = [&](const QString& method) { return eds.programCalls().count(method); };

  // A caller written however the exchange writes the number.
  EXPECT_EQ(nameOf("+442079460011"), "Ann Lee");
  EXPECT_EQ(nameOf("00442079460011"), "Ann Lee");
  EXPECT_EQ(nameOf("+15550000000"), "");
  const int books = count("OpenAddressBook");
  ASSERT_GE(books, 1);
  EXPECT_EQ(count("GetContactList"), books);  // each book read once

  // Another program adds a contact and removes one: the next callers see it at once.
  ASSERT_TRUE(eds.addContacts({vcard("Dora", "Nash", "+49 30 1234567", "Contoso")}));
  EXPECT_TRUE(testenv::waitUntil([&] { return nameOf("+49301234567") == "Dora Nash"; }, std::chrono::seconds(20)));
  ASSERT_TRUE(eds.removeContacts({ann}));
  EXPECT_TRUE(testenv::waitUntil([&] { return nameOf("+442079460011").isEmpty(); }, std::chrono::seconds(20)));

  // The contacts page lists the same open books.
  ContactsScreen* s = screen();
  s->tabBar()->setCurrentIndex(ContactsScreen::device);
  DeviceContactsView* device = s->deviceView();
  ASSERT_TRUE(testenv::waitUntil([&] { return device->state() == DeviceContactsView::State::list; }, std::chrono::seconds(30)));
  ASSERT_EQ(device->entries().size(), 1);
  EXPECT_EQ(device->entries().first().displayName, "Dora Nash");

  // A real call from that number: the call screen names the contact.
  testenv::SipFarParty bob;
  ASSERT_TRUE(bob.start());
  bob.inviteHeaders = {{"X-Sim-Outside-Caller", "+49301234567"}};
  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  CallScreen* callScreen = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (CallScreen* c : window.findChildren<CallScreen*>()) {
      if (c->isVisible()) callScreen = c;
    }
    return callScreen != nullptr;
  }, std::chrono::seconds(8)));
  EXPECT_TRUE(testenv::waitUntil([&] { return callScreen->callerText() == "Dora Nash"; }, std::chrono::seconds(8)))
      << callScreen->callerText().toStdString();
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  bob.stop();
  // Still the books opened at the start, each read once.
  EXPECT_EQ(count("OpenAddressBook"), books);
  EXPECT_EQ(count("GetContactList"), books);
  EXPECT_EQ(count("Close"), 0);

  // Signing out closes them (view and book).
  sip()->disconnect();
  ASSERT_TRUE(testenv::waitUntil([&] { return count("Close") == books; }, std::chrono::seconds(10)));
  EXPECT_EQ(count("Dispose"), books);
  EXPECT_FALSE(app->services().deviceAddressBook->isOpen());
}

TEST_F(ContactsScreenSim, ThreeQuickKeysSendOneRequestPerDirectoryAfterThePause) {
  // The screen as the layouts make it, on a manual clock.
  testenv::ManualScheduler clock;
  ContactsServices services;
  auto* sipService = new SipService(nullptr);
  sipService->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
  ASSERT_TRUE(testenv::registerWithSim(sipService));
  services.sip = sipService;
  services.scheduler = &clock;
  QWidget host;
  AppLocalizationsScope::install(&host, AppLocale::language(QStringLiteral("en")));
  auto* page = new ContactsScreen(services, true, &host);
  ContactsScreen& screen = *page;
  host.resize(1000, 700);
  page->resize(1000, 700);
  host.show();
  ASSERT_EQ(screen.contactsService().host(), testenv::simHost());
  clock.advance(500);  // the team view's first refresh waits 500 ms
  ASSERT_TRUE(testenv::waitUntil([&] { return listed(screen.teamView()) && listed(screen.companyView()); }));
  Sim::clearRequests();
  screen.openSearch();
  for (const char* text : {"r", "ro", "ros"}) {
    screen.searchField()->editor()->setText(QString::fromLatin1(text));
    clock.advance(200);
  }
  EXPECT_TRUE(directoryQueries("company").isEmpty());
  clock.advance(299);  // 499 ms after the last key
  QTest::qWait(50);
  EXPECT_TRUE(directoryQueries("company").isEmpty());
  clock.advance(1);
  ASSERT_TRUE(testenv::waitUntil([&] { return directoryQueries("company").size() == 1; }));
  EXPECT_TRUE(directoryQueries("team").isEmpty());
  clock.advance(499);
  QTest::qWait(50);
  EXPECT_TRUE(directoryQueries("team").isEmpty());
  clock.advance(1);  // 1000 ms after the last key
  ASSERT_TRUE(testenv::waitUntil([&] { return directoryQueries("team").size() == 1; }));
  EXPECT_EQ(directoryQueries("company"), QStringList{"/desktop/contacts/1?type=company&search=ros"});
  EXPECT_EQ(directoryQueries("team"), QStringList{"/desktop/contacts/1?type=team&search=ros"});
  sipService->disconnect();
  delete sipService;
}

}  // namespace
