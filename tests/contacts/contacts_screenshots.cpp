// Screenshots of the contacts page for a person to look at (not a test): the running root
// signed in to the tenant simulator as alice, with an address book of Evolution Data Server on
// a private bus; in the light and the dark theme: the Company list with a contact's details
// beside it, the Team list with a colleague's, the Device list, and a narrow window with the
// details as a bottom sheet. Run by tests/contacts/take-screenshots (Xvfb, openbox, simulator).
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>

#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/contacts/screens/contacts_screen.h"
#include "tesmo_desktop/features/contacts/widgets/contact_list.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/contacts/eds_session.h"
#include "tests/support/screenshot_program.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

using namespace tesmo;

namespace {

QString outDir;

// Waits for the theme's cross-fade widget to leave the frame, so that no picture shows a mix of
// two themes, and then another 700 ms for whatever else still moves. The result of the wait is not
// looked at: the picture is saved either way.
void shot(const QString& name) {
  testenv::waitUntil([] { return !MainApp::frame()->findChild<QWidget*>(QStringLiteral("themeCrossFade")); });
  QTest::qWait(700);
  testenv::saveScreen(outDir, name);
}

// Gives the first contacts screen under the top shell that is really on show; Qt counts a widget
// as visible only when its parents are too. It is null without a shell or while the screen is
// still being built, which is why main also uses it as a wait condition.
ContactsScreen* visibleScreen() {
  AppShell* shell = testenv::topShell();
  for (ContactsScreen* s : shell ? shell->findChildren<ContactsScreen*>() : QList<ContactsScreen*>()) {
    if (s->isVisible()) return s;
  }
  return nullptr;
}

QString vcard(const QString& given, const QString& family, const QString& phone, const QString& org) {
  return QStringLiteral("BEGIN:VCARD\nVERSION:3.0\nFN:%1 %2\nN:%2;%1;;;\nTEL;TYPE=CELL:%3\nEMAIL:%4@example.net\nORG:%5\nEND:VCARD")
      .arg(given, family, phone, given.toLower(), org);
}

}  // namespace

int main(int argc, char** argv) {
  testenv::setSimEnvironmentDefaults();
  // A sink set by the caller wins. Otherwise GStreamer's fakesink drops the sound, and sync=true
  // makes it keep to the clock.
  if (qEnvironmentVariableIsEmpty("TESMO_AUDIO_SINK")) qputenv("TESMO_AUDIO_SINK", "fakesink sync=true");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  outDir = testenv::startScreenshotRun();
  testenv::Sim::reset();
  testenv::signInToSim();

  testenv::EdsSession eds;
  // startBus puts the private bus's address into this process's environment, so this has to come
  // before the root is built. Without the service the run still goes on to take its pictures.
  if (eds.startBus() && eds.startEds()) {
    eds.addContacts({vcard("Ann", "Lee", "+44 20 7946 0011", "Acme Ltd"), vcard("Bea", "Annett", "+1 415 555 0134", "Initech"),
                     vcard("Carl", "Quinn", "0201 555 42", "Globex"), vcard("Dora", "Nash", "+49 30 1234567", "Contoso"),
                     vcard("Eli", "Park", "+39 06 4694 4125", "Umbrella"), vcard("Fay", "Ortiz", "+34 91 123 45 67", "Hooli")});
  } else {
    std::printf("no address-book service for the screenshots\n");
  }

  QMainWindow window;
  QtWindowManager wm(&window);
  wm.setSize(WindowModeService::kNavSize);
  wm.setTitle(QStringLiteral("Tesmo"));
  // The root is handed pointers to the window and its manager, so both are declared before it and
  // outlive it.
  auto root = std::make_unique<MainApp>(&window, &wm);
  window.show();
  SipService* sip = root->services().sipService;
  testenv::registerWithSim(sip);
  testenv::showShell(*root);
  testenv::waitUntil([] { return testenv::topNavLayout() != nullptr; });
  MainLayoutV2* layout = testenv::topNavLayout();
  ThemeService* theme = root->services().theme;
  // The maximum goes up first, since a window cannot be sized beyond it.
  wm.setMaximumSize(QSize(4000, 4000));
  wm.setSize(QSize(1500, 900));
  layout->onNavTap(NavPage::contacts);
  testenv::waitUntil([] { return visibleScreen() != nullptr; });
  ContactsScreen* s = visibleScreen();
  auto listed = [](DirectoryContactsView* v) { return v->state() == DirectoryContactsView::State::list; };
  // Rows are tapped by index below, so both lists must be filled first. The device list has its
  // own wait, after its tab is chosen.
  testenv::waitUntil([&] { return listed(s->teamView()) && listed(s->companyView()); });

  for (const QString& mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
    theme->setThemeMode(mode == QLatin1String("dark") ? ThemeMode::dark : ThemeMode::light);
    wm.setSize(QSize(1500, 900));
    // The round before left the window at 1000 pixels, so each round waits for the wide layout
    // again before it opens details beside the list.
    testenv::waitUntil([&] { return s->isWide(); });
    s->tabBar()->setCurrentIndex(ContactsScreen::company);
    s->companyView()->list()->tapRow(1);
    shot(QStringLiteral("contacts-company-details-") + mode);
    s->tabBar()->setCurrentIndex(ContactsScreen::team);
    s->teamView()->list()->tapRow(3);
    shot(QStringLiteral("contacts-team-details-") + mode);
    s->tabBar()->setCurrentIndex(ContactsScreen::device);
    // Any state but loading ends this wait, so the picture may also show a list that could not be
    // had.
    testenv::waitUntil([&] { return s->deviceView()->state() != DeviceContactsView::State::loading; });
    shot(QStringLiteral("contacts-device-") + mode);
    // Narrow: the details as a bottom sheet over the list.
    wm.setSize(QSize(1000, 900));
    // A tap before the layout has turned narrow would not bring up the details as a sheet.
    testenv::waitUntil([&] { return !s->isWide(); });
    s->tabBar()->setCurrentIndex(ContactsScreen::company);
    s->companyView()->list()->tapRow(0);
    shot(QStringLiteral("contacts-sheet-") + mode);
    // The sheet has to be gone before the next round widens the window and changes the theme.
    s->dismissSheet();
    QTest::qWait(400);
  }
  // The SIP service was taken from the root's services, so it is disconnected while the root still
  // stands.
  sip->disconnect();
  root.reset();
  return 0;
}
