/*
 * Declares a widget that stores no setting itself: it holds two service pointers and the child
 * widgets that refresh() updates from them. The accessors hand out those children, which stay
 * owned by the dialog.
 */
#pragma once
// The notifications dialog: the OS permission warning, the three desktop-notification
// switches and "Reset to Defaults", over NotificationSettingsService and
// NotificationPermissionService.
#include <QWidget>

class QPushButton;

namespace tesmo {

class NotificationSettingsService;
class NotificationPermissionService;
class SettingsSwitchTile;

class NotificationsModalContent : public QWidget {
  Q_OBJECT
 public:
  NotificationsModalContent(NotificationSettingsService* settings, NotificationPermissionService* permission,
                            QWidget* parent = nullptr);
  QWidget* permissionBanner() const { return banner_; }
  SettingsSwitchTile* enableTile() const { return enable_; }
  SettingsSwitchTile* callerIdTile() const { return callerId_; }
  SettingsSwitchTile* focusTile() const { return focus_; }
  QPushButton* resetButton() const { return reset_; }

 private:
  void refresh();
  bool blocked() const;

  // Borrowed, never deleted here; it must not be null and must outlive the dialog's use of it.
  NotificationSettingsService* settings_;
  // Also borrowed, but may be null, which blocked() treats as permission not being an obstacle.
  NotificationPermissionService* permission_;
  QWidget* banner_;
  SettingsSwitchTile* enable_;
  SettingsSwitchTile* callerId_;
  SettingsSwitchTile* focus_;
  QPushButton* reset_;
};

}  // namespace tesmo
