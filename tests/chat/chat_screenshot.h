#pragma once
// The frame of the Chat page's screenshot programs (chat and team chat): the theme the
// arguments ask for, alice signed in to a chat service without a server, and the page shown
// in a window of its own and saved once it has settled.
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/features/chat/screens/chat_screen.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tests/chat/chat_service_access.h"

namespace chattest {

// The dark theme when the arguments hold "dark", else the light one, for the whole program.
inline void applyThemeOfArguments(tesmo::ThemeService& theme, const QStringList& args) {
  theme.setThemeMode(args.contains(QStringLiteral("dark")) ? tesmo::ThemeMode::dark : tesmo::ThemeMode::light);
  tesmo::AppTheme::apply(tesmo::AppTheme::getTheme(theme));
}

// Alice (1001 of tenant.example) as the signed-in agent, under the name agentName.
inline void signInAlice(tesmo::ChatService& chat, const QString& agentName) {
  tesmo::ChatIdentity me;
  me.extension = QStringLiteral("1001");
  me.username = QStringLiteral("alice");
  me.agentName = agentName;
  me.domain = QStringLiteral("tenant.example");
  tesmo::ChatServiceTestAccess::signIn(chat, me);
}

// Shows the Chat page of chat in English in a window width x 820 px, saves a picture of it to
// out after 1.5 s and ends the program; returns the event loop's exit code.
inline int showAndSave(QApplication& app, tesmo::ChatService& chat, int width, const QString& out) {
  QWidget window;
  tesmo::AppLocalizationsScope::install(&window, tesmo::AppLocale::language(QStringLiteral("en")));
  window.setAutoFillBackground(true);
  auto* screen = new tesmo::ChatScreen(&chat, &window);
  window.resize(width, 820);
  screen->setGeometry(window.rect());
  window.show();
  QTimer::singleShot(1500, &app, [&] {
    screen->setGeometry(window.rect());
    QApplication::processEvents();
    window.grab().save(out);
    app.quit();
  });
  return app.exec();
}

}  // namespace chattest
