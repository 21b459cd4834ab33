#pragma once
// The root of the main window: the one owner of every long-lived service. It creates them in
// a fixed order, hands each its collaborators, frames every screen, and performs the forced
// sign-out.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/app/app_services.h"
#include "tesmo_desktop/features/dialer/services/dial_link_router.h"
#include "tesmo_desktop/features/auth/screens/account_switch_handler.h"

class QMainWindow;
namespace platform {
class Engine;
}
class QPixmap;

namespace tesmo {

class AppFrame;
class Navigator;
class WindowManager;
class MemoryTrimmer;

class MainApp : public QObject {
  Q_OBJECT
 public:
  static inline const QString kDefaultSignOutText = QStringLiteral("Session expired. Please log in again.");
  static constexpr int kServerSignOutSnackMs = 6000;
  // The longest host of a refused dial link that the notice shows (longer ones are cut).
  static constexpr int kLinkHostShown = 64;
  static constexpr int kDefaultSignOutSnackMs = 3000;
  // How long the notice of a message too large for the real-time channel stays.
  static constexpr int kChannelNoticeSnackMs = 10000;

  // window: the main window the frame goes into. windowManager: drives that window.
  // engine: the main window's engine (its channels to the host); none in tests without a host.
  // softphone: the softphone the root works with until the SIP engine is created here
  // (not owned); none runs the frame without one.
  MainApp(QMainWindow* window, WindowManager* windowManager, platform::Engine* engine = nullptr,
          Softphone* softphone = nullptr, QObject* parent = nullptr);

  // The channel on which the host hands over links of later launches ("onLink").
  static inline const QString kLinksChannel = QStringLiteral("tesmo/app_links");
  ~MainApp() override;

  // The account switch of the signed-in shell on screen, none while the login screen is.
  AccountSwitchHandler* accountSwitch() const { return accountSwitch_; }

  // The root navigator, for code without a view: snack bars, the forced sign-out.
  static Navigator* navigatorKey();
  static AppFrame* frame();

  const AppServices& services() const { return services_; }
  // The services in the order they were created (their class names).
  const QStringList& creationOrder() const { return creationOrder_; }
  bool isHomeReady() const { return homeReady_; }

  // Signs out after the session was lost or ended by the server: disconnects the softphone,
  // signs out of the REST interface, clears account data and returns to the login screen
  // with the message (the server's text for 6 s, else the default text for 3 s).
  QCoro::Task<void> performForceLogout(std::optional<QString> message);

 public Q_SLOTS:
  // A device notification of the real-time channel: the web application switched receiving
  // calls on this installation, or removed it (sign-out when the current call has ended).
  void onDeviceNotification(const QVariantMap& notification);
  // The real-time channel's role changes: the Owner role (7) reloads the app data.
  void onPermissionModeChanged(int mode);
  // A dial that failed: a floating snack bar with the text.
  void showDialFailure(const QString& text);
  // The real-time channel dropped a message too large to take (once per sign-in).
  void showChannelMessageTooLarge();
  // What became of a dial link: a floating snack bar.
  void showDialLinkNotice(tesmo::DialLinkNotice notice, const QString& detail);

 Q_SIGNALS:
  // The frame was rebuilt for a change of theme, language, window mode or pin.
  void rebuilt();
  void forceLogoutFinished();
  // The first screen is settled (isHomeReady became true).
  void homeReadyChanged();

 private:
  template <typename T, typename... Args>
  T* create(const char* name, Args&&... args);
  void initState();
  void runWindowPass();
  void rebuild();
  void onWindowStateChanged();
  void crossFadeFrom(const QPixmap& previous);
  void onThemeChanged();
  void onLocaleChanged();
  QWidget* makeLoginScreen(bool reportAutoLoginChecked, QWidget* parent = nullptr);
  void connectCallIdentity();
  // Sign-in links while signed in switch the account (the login screen takes them itself).
  void wireAccountSwitch();
  void followSignedInShell();
  void deliverInitialLink();
  void dispose();

  QPointer<QMainWindow> window_;
  WindowManager* windowManager_;
  QPointer<platform::Engine> engine_;
  AppServices services_;
  QStringList creationOrder_;
  QPointer<AppFrame> frame_;
  QPointer<QObject> keyFilter_;
  QPointer<MemoryTrimmer> memoryTrimmer_;
  QPointer<AccountSwitchHandler> accountSwitch_;
  QList<QMetaObject::Connection> subscriptions_;
  bool homeReady_ = false;
  bool lastRememberWindowSize_ = false;
  bool disposed_ = false;
  // The window pass is reading the stored window mode and pin (see runWindowPass).
  bool loadingWindowState_ = false;
};

}  // namespace tesmo
