// Shows the signed-in window in one layout and saves it as a picture (run under Xvfb:
// tests/shell/take-screenshots). Arguments: OUT.png, navigation|compact, and "call" to open a
// call view for an incoming call ("queue": a call through the Sales queue), "supervisor" to
// show the manager entry, "calls" to open the voicemails tab of the calls section, "chat" to
// open the chat page with three chat toasts, "dark" for the dark theme.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/shell/shell_fixture.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  const QString out = args.value(0, QStringLiteral("shell.png"));
  const bool compact = args.contains(QStringLiteral("compact"));
  tesmo::ThemeService theme;
  theme.setThemeMode(args.contains(QStringLiteral("dark")) ? tesmo::ThemeMode::dark : tesmo::ThemeMode::light);
  tesmo::AppTheme::apply(tesmo::AppTheme::getTheme(theme));
  auto services = std::make_unique<testenv::ShellServices>();
  services->sip.domain_ = QStringLiteral("pbx.tenant.example");
  if (args.contains(QStringLiteral("supervisor"))) services->supervisor.loadFromApiData(true);
  if (args.contains(QStringLiteral("queue"))) {
    services->callSession.loadQueues({QVariantMap{{QStringLiteral("queue_extension"), QStringLiteral("9001")},
                                                  {QStringLiteral("queue_name"), QStringLiteral("Sales")}}});
    services->sip.party = {QStringLiteral("Bob Baker (9001)"), QStringLiteral("+4940123456")};
  }
  if (compact) services->windowMode.toggle(false);
  auto* shell = new tesmo::AppShell(services->services(), &services->window);
  services->window.setCentralWidget(shell);
  services->window.show();
  shell->show();
  if (!compact) services->window.resize(tesmo::WindowModeService::kNavSize);
  QTimer::singleShot(400, [&] {
    if (args.contains(QStringLiteral("call"))) services->sip.publish(tesmo::CallStatus::incoming);
    if (auto* nav = qobject_cast<tesmo::MainLayoutV2*>(shell->layout()); nav && args.contains(QStringLiteral("calls"))) {
      nav->onNavTap(tesmo::NavPage::voicemails);
    }
    if (auto* nav = qobject_cast<tesmo::MainLayoutV2*>(shell->layout()); nav && args.contains(QStringLiteral("chat"))) {
      nav->onNavTap(tesmo::NavPage::chat);
      Q_EMIT services->chat.chatToast({QStringLiteral("Schmidt GmbH"), QStringLiteral("Quick question: does the quote include the WhatsApp channel?"),
                                       QStringLiteral("website:1"), QString()});
      Q_EMIT services->chat.chatToast({QStringLiteral("Giulia Ferri"), QStringLiteral("Attachment received"), QStringLiteral("whatsapp:2"), QString()});
      Q_EMIT services->chat.chatToast({QString(), QStringLiteral("Hi, is my order #4471 shipped yet? It was supposed to arrive today, "
                                                                 "and the tracking page shows nothing since Monday."),
                                       QStringLiteral("telnyx:3"), QString()});
    }
  });
  QTimer::singleShot(1200, [&] {
    const bool saved = services->window.grab().save(out);
    std::printf("%s %dx%d\n", saved ? "saved" : "not saved", services->window.width(), services->window.height());
    app.exit(saved ? 0 : 1);
  });
  return app.exec();
}
