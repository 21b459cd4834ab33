#pragma once
// The running root (MainApp) signed in to the tenant simulator, for tests and screenshot
// programs. Two ways in, as the program has them: alice's SIP engine registered with the
// simulator's Kamailio and her shell put on the navigator (after signInToSim(), the state a
// finished sign-in screen leaves), or a one-time autologin link as the tenant's web page opens.
#include <QString>

namespace tesmo {
class AppShell;
class CallScreen;
class MainApp;
class MainLayoutV2;
class SipService;
}  // namespace tesmo

namespace testenv {

// Registers a SIP engine (the root's or one of its own) as alice (1001) with the simulator's
// Kamailio; its connectivity heartbeat probes the simulator. True once it is registered.
bool registerWithSim(tesmo::SipService* sip);

// Puts the signed-in shell on the root's navigator in place of the login screen.
void showShell(const tesmo::MainApp& app);

// The shell on top of the root's navigator, and its navigation-window layout: null while
// another screen is on top (or, for the layout, while the compact window is up).
tesmo::AppShell* topShell();
tesmo::MainLayoutV2* topNavLayout();
// The call view the shell on top shows (null when none is visible).
tesmo::CallScreen* visibleCallScreen();

// Signs in through the login screen on top of the root's navigator as a person types: the
// simulator's host, username and password into their fields, then Sign In. False when the
// login screen, a field or the button is missing. Does not wait for the answer.
bool typeSignIn(const QString& username = QStringLiteral("alice"), const QString& password = QStringLiteral("alice-pass"));

// Opens a one-time autologin link for username (the simulator is told of the token first);
// returns at once, the sign-in goes on in the event loop.
void signInByLink(const tesmo::MainApp& app, const QString& token, const QString& username = QStringLiteral("alice"));

}  // namespace testenv
