/*
 * Brings the running root to a signed-in state and finds the screens it then shows. Every look-up
 * starts from the widget on top of the one navigator, which topShell() casts to a shell, so a
 * result holds only for that moment. registerWithSim() waits for its result, while typeSignIn()
 * and signInByLink() return with the sign-in still under way, so a caller waits before it looks
 * for the shell.
 */
#include "tests/support/signed_in_root.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/support/test_env.h"

namespace testenv {

bool registerWithSim(tesmo::SipService* sip) {
  sip->setProbeEndpoints({{simHost(), 8443}});
  sip->setLoggedIn();
  return run(sip->connect(QStringLiteral("1001"), QStringLiteral("alice-sip-secret"), QStringLiteral("1001"), simHost()));
}

void showShell(const tesmo::MainApp& app) {
  tesmo::MainApp::navigatorKey()->pushAndRemoveAll(new tesmo::AppShell(app.services()));
}

tesmo::AppShell* topShell() { return qobject_cast<tesmo::AppShell*>(tesmo::MainApp::navigatorKey()->top()); }

tesmo::CallScreen* visibleCallScreen() {
  tesmo::AppShell* shell = topShell();
  if (!shell) return nullptr;
  // A hidden ancestor makes a widget invisible too, so a call screen on a hidden page is passed
  // over.
  for (tesmo::CallScreen* screen : shell->findChildren<tesmo::CallScreen*>())
    if (screen->isVisible()) return screen;
  return nullptr;
}

tesmo::MainLayoutV2* topNavLayout() {
  tesmo::AppShell* shell = topShell();
  return shell ? qobject_cast<tesmo::MainLayoutV2*>(shell->layout()) : nullptr;
}

bool typeSignIn(const QString& username, const QString& password) {
  auto* login = qobject_cast<tesmo::LoginScreen*>(tesmo::MainApp::navigatorKey()->top());
  if (!login) return false;
  const QList<std::pair<const char*, QString>> fields{
      {"loginHostField", simHost()}, {"loginUsernameField", username}, {"loginPasswordField", password}};
  for (const auto& [name, text] : fields) {
    auto* editor = login->findChild<QLineEdit*>(QString::fromLatin1(name));
    if (!editor) return false;
    editor->setFocus();
    // Selecting all and pressing Backspace clears a prefilled value, so the field ends up with
    // just the typed text.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
  }
  auto* button = login->findChild<QPushButton*>(QStringLiteral("loginSignInButton"));
  if (!button) return false;
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

void signInByLink(const tesmo::MainApp& app, const QString& token, const QString& username) {
  // The request blocks until the simulator has answered, so it knows the token before the link is
  // opened.
  Sim::call("POST", QStringLiteral("/__sim/autologin-token"), {{QStringLiteral("token"), token}, {QStringLiteral("username"), username}});
  app.services().deepLinks->handleLinkArguments(
      {QStringLiteral("tesmo://autologin?token=%1&domain=%2").arg(token, simHost())});
}

}  // namespace testenv
