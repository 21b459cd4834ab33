#pragma once
// The Settings page of the signed-in window: who is signed in, the SIP account, and the tiles
// that open the settings dialogs or switch a preference, then "Reset all settings" and
// "Logout". The page keeps no settings of its own: every tile edits a service of the root.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"

class QPushButton;
class QVBoxLayout;

namespace tesmo {

class ContactAvatar;
class SettingsTile;
class SettingsSwitchTile;
class DefaultCallingAppTile;
class AppLocalizations;

class SettingsScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kDefaultServerVersion = "8.7.62.65032726";

  explicit SettingsScreen(const AppServices& services, QWidget* parent = nullptr);
  // A dialog still open goes with the page: it works with the page's services.
  ~SettingsScreen() override;

  // What "Reset & quit" does last (destroy the tray icon and the window, which ends the
  // program); tests replace it.
  static void setQuitHook(std::function<void()> hook);

  // Tiles by name: host, extension, audio, notifications, appearance, keyBindings, language,
  // dialPrefix, dialLinkConfirm, emergency, launchAtStartup, about, bugReport, whatsNew.
  SettingsTile* tile(const QString& name) const;
  DefaultCallingAppTile* callingAppTile() const { return callingApp_; }
  QPushButton* resetButton() const { return reset_; }
  QPushButton* logoutButton() const { return logout_; }
  ContactAvatar* avatar() const { return avatar_; }
  QString profileName() const;
  QString profileEmail() const;
  // The dialog a tile opened last, while it is open.
  AppDialog* openDialog() const { return dialog_; }

  // The native name of a language code; "English" for a code not in the table.
  static QString languageName(const QString& code);

 Q_SIGNALS:
  void signedOut();

 public Q_SLOTS:
  void rebuild();

 private:
  void build();
  void retranslate(const AppLocalizations& l);
  void refreshTiles();
  void showDialog(const QString& title, QWidget* content);
  void openChangelog();
  void confirmReset();
  void logout();
  void signOutNow();
  void loadLatestVersion();
  void checkForUpdate();

  AppServices services_;
  QVBoxLayout* column_ = nullptr;
  ContactAvatar* avatar_ = nullptr;
  QWidget* nameLabel_ = nullptr;
  QWidget* emailLabel_ = nullptr;
  QHash<QString, SettingsTile*> tiles_;
  QList<QWidget*> sectionLabels_;
  DefaultCallingAppTile* callingApp_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* logout_ = nullptr;
  QPointer<AppDialog> dialog_;
  QString latestVersion_;
  bool updateAvailable_ = false;
  bool signingOut_ = false;
};

}  // namespace tesmo
