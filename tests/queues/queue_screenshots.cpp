// Shows the signed-in navigation window on a queue page with live-looking data and saves it as
// a picture (run under Xvfb: tests/queues/take-screenshots). Arguments: OUT.png, then
// dashboard|filter|manager|abandoned|scripts, and "dark" for the dark theme.
#include <QApplication>
#include <QDateTime>
#include <QTimer>
#include <cstdio>

#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/features/dashboard/screens/dashboard_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/supervisor/screens/supervisor_screen.h"
#include "tests/shell/shell_fixture.h"

// Fills the services, shows the window and lets timers drive the rest: the page is chosen at 300
// ms, the filter or tab at about 800 ms, and the picture is taken at 1800 ms. The exit status is 0
// if the picture was saved and 1 if not.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Read after QApplication is built, which removes the options it handles itself; mid(1) drops
  // the program name.
  const QStringList args = app.arguments().mid(1);
  const QString out = args.value(0, QStringLiteral("queues.png"));
  const QString page = args.value(1, QStringLiteral("dashboard"));
  tesmo::ThemeService theme;
  // "dark" is accepted at any position. Given directly after the file name it also becomes the
  // page, matches none of the names tested below, and the window stays on its first page.
  theme.setThemeMode(args.contains(QStringLiteral("dark")) ? tesmo::ThemeMode::dark : tesmo::ThemeMode::light);
  tesmo::AppTheme::apply(tesmo::AppTheme::getTheme(theme));
  // Declared after the application object and so destroyed before it, as widgets must not outlive
  // QApplication.
  auto s = std::make_unique<testenv::ShellServices>();
  s->sip.domain_ = QStringLiteral("pbx.tenant.example");
  s->supervisor.loadFromApiData(true);
  // Agent 1005 is not in this map; its call below carries the plain extension, and the name comes
  // from the agent board.
  s->supervisor.loadAgentUuidMap({QVariantMap{{"agent-1002", "Bob Baker (1002)"}}, QVariantMap{{"agent-1003", "Carol Chen (1003)"}},
                                  QVariantMap{{"agent-1004", "Dave Diaz (1004)"}}});
  s->auxCodes.loadQueues({QVariantMap{{"queue_extension", "9001"}, {"queue_name", "Sales"}},
                          QVariantMap{{"queue_extension", "9002"}, {"queue_name", "Support"}},
                          QVariantMap{{"queue_extension", "9003"}, {"queue_name", "Billing"}}});
  s->queueStats.setUserQueueExtensions({"9001", "9002", "9003"});
  // All three queues belong to the user, so the cards should show 4 + 3 + 0 = 7 waiting, 3
  // abandoned and 58 + 41 + 12 = 111 in total.
  s->queueStats.onQueueConfigBoard(
      {{{"queue", "9001"}, {"waiting_wallboard", 4}, {"abandoned_wallboard", 2}, {"total_wallboard", 58}},
       {{"queue", "9002"}, {"waiting_wallboard", 3}, {"abandoned_wallboard", 1}, {"total_wallboard", 41}},
       {{"queue", "9003"}, {"waiting_wallboard", 0}, {"abandoned_wallboard", 0}, {"total_wallboard", 12}}});
  s->queueStats.onRingProgress({{{"dest", "1002"}}, {{"dest", "1003"}}, {{"dest", "1004"}}, {{"dest", "1005"}}, {{"dest", "1002"}}});
  s->supervisor.onAgentboard({{"1002", "Bob Baker"}, {"1003", "Carol Chen"}, {"1004", "Dave Diaz"}, {"1005", "Erin Evans"}});
  // Taken once, so that the talk times of all rows refer to the same moment.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // The last argument is how many seconds ago the call was answered; 0 stands for never and gives
  // epoch 0 instead of the current time. For example, 3671 is shown as about 01:01:11, plus the
  // moment that passes before the picture.
  auto row = [&](const char* queue, const char* number, const char* name, const char* agent, const char* state, qint64 ago) {
    return QVariantMap{{"queue", QString::fromLatin1(queue) + "@pbx.tenant.example"}, {"cid_number", number},
                       {"cid_name", name}, {"serving_agent", agent}, {"state", state}, {"bridge_epoch", ago ? now - ago : 0}};
  };
  // Five calls are active and two abandoned, so both tabs have rows. The third has no name and is
  // shown by its number.
  s->supervisor.onCallboard({row("9001", "+4930111222", "Anna Schmidt", "agent-1002", "Answered", 263),
                             row("9002", "+4940333444", "Jonas Weber", "agent-1003", "Answered", 3671),
                             row("9001", "+4989555666", "", "", "Trying", 0),
                             row("9003", "+33142223344", "Claire Martin", "1005", "Answered", 42),
                             row("9002", "+442071234567", "Oliver Smith", "", "Trying", 0),
                             row("9001", "+14155550123", "Maya Patel", "", "Abandoned", 0),
                             row("9002", "+4969777888", "Lena Fischer", "", "Abandoned", 0)});
  s->scripts.loadFromApiData({QVariantMap{{"extension", "9001"}, {"content", "Thank you for calling Sales. May I have your name and company? Ask for the customer number, then confirm the delivery address before you take the order. Offer the express option for orders above 200 euros."}},
                              QVariantMap{{"extension", "9002"}, {"content", "Welcome to Support. Please have your ticket number ready."}}});
  auto* shell = new tesmo::AppShell(s->services(), &s->window);
  s->window.setCentralWidget(shell);
  s->window.show();
  shell->show();
  s->window.resize(tesmo::WindowModeService::kNavSize);
  // The delay lets the event loop start and the first layout settle. The lambdas refer to locals
  // of main, which stay alive because main waits in exec().
  QTimer::singleShot(300, [&] {
    auto* nav = qobject_cast<tesmo::MainLayoutV2*>(shell->layout());
    // With another kind of layout the navigation is skipped, but the picture is still taken by the
    // last timer.
    if (!nav) return;
    // The abandoned calls are a tab of the manager page, so both arguments lead there first.
    if (page == QLatin1String("manager") || page == QLatin1String("abandoned")) nav->onNavTap(tesmo::NavPage::manager);
    if (page == QLatin1String("scripts")) nav->onNavTap(tesmo::NavPage::scripts);
    // Runs 500 ms after the navigation, when the new page can be found. The nav pointer is copied
    // because the outer lambda's local is gone by then.
    QTimer::singleShot(500, [&, nav] {
      if (page == QLatin1String("filter")) {
        if (auto* d = s->window.findChild<tesmo::DashboardScreen*>()) d->openFilter();
      }
      if (page == QLatin1String("abandoned")) {
        if (auto* w = s->window.findChild<tesmo::SupervisorScreen*>()) w->setCurrentTab(tesmo::SupervisorScreen::abandonedCalls);
      }
      (void)nav;
    });
  });
  // Leaves about a second after the last step for animations and counting numbers to finish.
  QTimer::singleShot(1800, [&] {
    // The file suffix decides the picture format, and save returns false on an unknown suffix or a
    // path that cannot be written.
    const bool saved = s->window.grab().save(out);
    std::printf("%s %dx%d\n", saved ? "saved" : "not saved", s->window.width(), s->window.height());
    app.exit(saved ? 0 : 1);
  });
  return app.exec();
}
