#pragma once
// The banners at the top of a main layout's content, top to bottom: notifications blocked,
// a new version's changelog, and the offer of an application update with its download.
// Each layout creates one LayoutBanners and puts it in its banner slot, above its content;
// the object holds that layout's banner state, its own UpdateService and its 12-hour update
// check (started after the layout's first frame; stopped with the layout).
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <functional>
#include <optional>

#include "tesmo_desktop/core/desktop/update_service.h"

class QHBoxLayout;
class QPushButton;

namespace tesmo {

class NotificationPermissionService;
class NotificationSettingsService;

// One full-width banner: tinted background in its colour with a thin bottom line, a leading
// icon, the message, an underlined link and, where offered, a close cross.
class BannerRow : public QWidget {
  Q_OBJECT
 public:
  BannerRow(const QString& objectName, const QColor& color, QWidget* parent);
  // icon: a design icon name (app_icon.h), drawn in the banner's colour.
  void setContent(const QString& icon, const QString& message, const QString& link, bool closable);
  QString iconName() const { return iconName_; }
  void setProgress(std::optional<double> progress);  // none hides the bar

  QString message() const;
  QString linkText() const;
  bool isClosable() const;
  bool linkHasOwnLine() const;  // in a narrow window the link sits under the message
  // The top banner leaves room above its line for the title bar's buttons over it; a banner
  // under another one does not.
  void setUnderTitleBar(bool under);
  QPushButton* linkButton() const { return link_; }
  QPushButton* closeButton() const { return close_; }
  QProgressBar* progressBar() const { return progress_; }

 Q_SIGNALS:
  void linkActivated();
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeLink();
  QHBoxLayout* row_ = nullptr;
  QHBoxLayout* linkRow_ = nullptr;
  QColor color_;
  void applyColors();
  QColor textColor() const;
  QString iconName_;
  QLabel* icon_;
  QLabel* message_;
  QPushButton* link_;
  QPushButton* close_;
  QProgressBar* progress_;
};

enum class AppUpdatePhase { none, available, downloading, ready, error };

class LayoutBanners : public QWidget {
  Q_OBJECT
 public:
  // Services may be none (that banner then never shows). The update service is this
  // layout's own; none creates one with the default options.
  LayoutBanners(NotificationPermissionService* permission, NotificationSettingsService* settings,
                QWidget* parent = nullptr, UpdateService* updates = nullptr);

  // Runs the update check now and then every 12 hours; call after the layout's first frame.
  // (Also started by the first show of this widget.)
  void startUpdateChecks();
  void checkForAppUpdate();
  // The changelog check's result: a version not seen before shows the new-version banner.
  void showNewVersion(const QString& version);
  // Where the new-version banner's link leads (the layout opens its changelog page).
  void setOnViewChangelog(std::function<void()> open) { onViewChangelog_ = std::move(open); }

  AppUpdatePhase phase() const { return phase_; }
  double downloadProgress() const { return progress_; }
  std::optional<UpdateInfo> updateInfo() const { return info_; }
  std::optional<QString> installerPath() const { return installerPath_; }
  UpdateService* updateService() const { return updates_; }
  UpdateCheckTimer* updateTimer() const { return timer_; }

  BannerRow* permissionBanner() const { return permission_; }
  BannerRow* versionBanner() const { return version_; }
  BannerRow* updateBanner() const { return update_; }
  // Whether any banner is shown.
  bool anyShown() const { return anyShown_; }

  void startUpdateDownload();
  // Shows the update offer for this update, whatever its kind (the banner's own checks keep
  // critical updates for the blocking dialog).
  void offerUpdate(const UpdateInfo& info);

  // Called with every LayoutBanners when it is made (the root connects its signals there);
  // none clears it.
  static void setCreatedHook(std::function<void(LayoutBanners*)> hook);

 public Q_SLOTS:
  void rebuild();

 Q_SIGNALS:
  // A critical update from the tenant server: the layout shows the blocking update dialog
  // with it (the banner is not used).
  void criticalUpdateFound(const tesmo::UpdateInfo& info);
  // The first banner showed, or the last one hid.
  void shownChanged(bool any);

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void onUpdateFound(const UpdateInfo& info);
  QString l10nText(const std::function<QString(const class AppLocalizations&)>& pick, const QString& fallback) const;

  bool anyShown_ = false;
  QPointer<NotificationPermissionService> permissionService_;
  QPointer<NotificationSettingsService> settingsService_;
  UpdateService* updates_;
  UpdateCheckTimer* timer_;
  BannerRow* permission_;
  BannerRow* version_;
  BannerRow* update_;
  bool permissionDismissed_ = false;
  bool versionShown_ = false;
  QString latestVersion_;
  std::optional<UpdateInfo> info_;
  AppUpdatePhase phase_ = AppUpdatePhase::none;
  double progress_ = 0;
  std::optional<QString> installerPath_;
  int downloadGeneration_ = 0;
  bool checksStarted_ = false;
  std::function<void()> onViewChangelog_;
};

}  // namespace tesmo
