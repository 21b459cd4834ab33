#pragma once
// The system-tray icon of the main window: its tooltip and its keyed menu ("show_window",
// a separator, "exit_app") in the language of the language service, rebuilt on every change
// of language. A left click asks for the window; the menu's items ask for the window or the
// exit. The icon is shown only where the desktop has a tray.
#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

namespace tesmo {

class LanguageService;

class TrayIcon : public QObject {
  Q_OBJECT
 public:
  static inline const QString kShowWindowKey = QStringLiteral("show_window");
  static inline const QString kExitKey = QStringLiteral("exit_app");

  explicit TrayIcon(LanguageService* language, QObject* parent = nullptr);
  ~TrayIcon() override;

  // Sets the tooltip and the menu in the current language.
  void apply();
  // Removes the icon from the tray for good (the exit sequence).
  void destroy();
  bool isDestroyed() const { return !icon_; }

  QSystemTrayIcon* icon() const { return icon_.get(); }
  QMenu* menu() const { return menu_.get(); }
  // The menu item with this key, or none.
  QAction* action(const QString& key) const;
  // Runs the item's action as a click on it would.
  void onTrayMenuItemClick(const QString& key);

 Q_SIGNALS:
  void showWindowRequested();
  void exitRequested();

 private:
  QPointer<LanguageService> language_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
};

}  // namespace tesmo
