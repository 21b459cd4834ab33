/*
 * Shows up to three stacked notices above a layout's content and carries an application update
 * from the check to the installer launch. BannerRow is a plain view that reports clicks as
 * signals; LayoutBanners holds the state (phase, progress, dismissals, installer path) and reacts
 * to them. A change of state is followed by rebuild(), which derives texts, visibility and margins
 * from it. Update results from the timer and from checkForAppUpdate() meet in onUpdateFound(),
 * which emits a signal or calls offerUpdate(). Download callbacks arrive later and carry a
 * generation number, so those of an earlier download are told apart.
 */
#include "tesmo_desktop/features/shell/widgets/banners.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/alerting/notification_permission_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

const QColor kOrange = QColor::fromRgba(0xFFF59E0B);
const QColor kGreen = QColor::fromRgba(0xFF22C55E);
// Room above the top banner's line for the title bar's buttons, which lie over the banners.
constexpr int kTitleBarClearance = 34;

// The function-local static is built on first use, so a hook can be set before any LayoutBanners
// exists. The reference lets the same function serve for reading and replacing it.
std::function<void(LayoutBanners*)>& createdHook() {
  static std::function<void(LayoutBanners*)> hook;
  return hook;
}

QFont bannerFont(const QFont& base, QFont::Weight weight, bool underline = false) {
  QFont f = base;
  f.setPointSizeF(11);
  f.setWeight(weight);
  f.setUnderline(underline);
  return f;
}

}  // namespace

BannerRow::BannerRow(const QString& objectName, const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {
  setObjectName(objectName);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, kTitleBarClearance, 16, 10);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  icon_ = new QLabel(this);
  icon_->setTextFormat(Qt::PlainText);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("bannerMessage"));
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setFont(bannerFont(font(), QFont::Medium));
  link_ = new QPushButton(this);
  link_->setObjectName(QStringLiteral("bannerLink"));
  link_->setFlat(true);
  link_->setCursor(Qt::PointingHandCursor);
  link_->setFont(bannerFont(font(), QFont::Bold, true));
  close_ = new QPushButton(this);
  close_->setObjectName(QStringLiteral("bannerClose"));
  close_->setFlat(true);
  close_->setFixedSize(24, 24);
  close_->setIconSize(QSize(16, 16));
  close_->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
  close_->setAccessibleName(QStringLiteral("Close"));
  icon_->setFixedSize(18, 18);
  row->addWidget(icon_);
  row->addWidget(message_, 1);
  row->addWidget(link_);
  row->addWidget(close_);
  column->addLayout(row);
  // In a narrow window the link takes a line of its own under the message.
  linkRow_ = new QHBoxLayout;
  // Indented by the icon's width plus the row's spacing, so the link starts at the same x as the
  // message above it.
  linkRow_->setContentsMargins(18 + 8, 0, 0, 0);
  linkRow_->setSpacing(0);
  column->addLayout(linkRow_);
  row_ = row;
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("bannerProgress"));
  progress_->setFixedHeight(4);
  progress_->setTextVisible(false);
  // The bar counts in thousandths; setProgress() scales its 0 to 1 fraction to match.
  progress_->setRange(0, 1000);
  progress_->hide();
  column->addWidget(progress_);
  applyColors();
  // The banner's text is its colour darkened on the light background, lightened on the dark.
  onThemeApplied(this, [this] { applyColors(); });
  connect(link_, &QPushButton::clicked, this, &BannerRow::linkActivated);
  connect(close_, &QPushButton::clicked, this, &BannerRow::closeRequested);
  // A row starts hidden and appears when rebuild() calls setVisible(true). That explicit flag is
  // what isHidden() reads later.
  hide();
}

QColor BannerRow::textColor() const { return AppColors::isDark() ? color_.lighter(135) : color_.darker(130); }

// The icon's pixmap has the colour baked in, so it must be drawn again after a change of theme or
// of icon name. Before the first setContent() the name is empty and the label gets a null pixmap.
void BannerRow::applyColors() {
  QPalette pal = message_->palette();
  pal.setColor(QPalette::WindowText, textColor());
  message_->setPalette(pal);
  link_->setPalette(pal);
  icon_->setPixmap(iconName_.isEmpty() ? QPixmap() : appIcon(iconName_, textColor()).pixmap(18, 18));
}

// The order matters: iconName_ is set before applyColors() draws it, and the texts and visibility
// of link and close button are settled before placeLink() measures them.
void BannerRow::setContent(const QString& icon, const QString& message, const QString& link, bool closable) {
  iconName_ = icon;
  applyColors();
  message_->setText(message);
  link_->setText(QString(link).replace(QLatin1Char('&'), QStringLiteral("&&")));  // "&" is not a mnemonic here
  link_->setVisible(!link.isEmpty());
  close_->setVisible(closable);
  placeLink();
}

void BannerRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeLink();
}

// Despite the name, true marks the topmost visible row, which needs the tall top margin. Any other
// row takes its bottom margin, 10, as its top margin and so becomes symmetric.
void BannerRow::setUnderTitleBar(bool under) {
  QMargins margins = layout()->contentsMargins();
  margins.setTop(under ? kTitleBarClearance : margins.bottom());
  layout()->setContentsMargins(margins);
}

bool BannerRow::linkHasOwnLine() const { return linkRow_->indexOf(link_) >= 0; }

void BannerRow::placeLink() {
  // Message, link and close button share the line while the message fits beside them whole.
  const QMargins margins = layout()->contentsMargins();
  // Width left for the message: at 600 px with a link of 100 px and the close button shown, 600 -
  // 32 (margins) - 18 (icon) - 16 (two gaps) - 100 - 32 (button and gap) = 402. A message of 402
  // px still shares the line, one of 403 px sends the link below.
  const int beside = width() - margins.left() - margins.right() - icon_->width() - 2 * row_->spacing() -
                     link_->sizeHint().width() - (close_->isHidden() ? 0 : close_->width() + row_->spacing());
  const bool ownLine =
      !link_->isHidden() && QFontMetrics(message_->font()).horizontalAdvance(message_->text()) > beside;
  // This runs on each resize, so the layouts are touched only when the link really has to move.
  if (ownLine == linkHasOwnLine()) return;
  if (ownLine) {
    row_->removeWidget(link_);
    linkRow_->addWidget(link_, 0, Qt::AlignLeft);
  } else {
    linkRow_->removeWidget(link_);
    // Inserted at the close button's index, the link lands just before it; a plain addWidget()
    // would put it after the cross.
    row_->insertWidget(row_->indexOf(close_), link_);
  }
}

void BannerRow::setProgress(std::optional<double> progress) {
  progress_->setVisible(progress.has_value());
  // Out-of-range values are clamped and the fraction is cut, not rounded: 0.4567 gives 456, 1.2
  // gives 1000.
  if (progress) progress_->setValue(int(std::clamp(*progress, 0.0, 1.0) * 1000));
}

QString BannerRow::message() const { return message_->text(); }
// Undoes the doubling of "&" made in setContent(), so callers get the text as it was passed in. A
// hidden link reads as empty.
QString BannerRow::linkText() const {
  return link_->isHidden() ? QString() : QString(link_->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
}
bool BannerRow::isClosable() const { return !close_->isHidden(); }

void BannerRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::withOpacity(color_, 0.12));
  p.fillRect(QRect(0, height() - 1, width(), 1), AppColors::withOpacity(color_, 0.35));
}

LayoutBanners::LayoutBanners(NotificationPermissionService* permission, NotificationSettingsService* settings,
                             QWidget* parent, UpdateService* updates)
    : QWidget(parent), permissionService_(permission), settingsService_(settings) {
  setObjectName(QStringLiteral("layoutBanners"));
  // Without a service one is created as a child. A given service that has no parent is adopted;
  // one that has a parent stays with it and must outlive this object, since updates_ is a plain
  // pointer.
  updates_ = updates ? updates : new UpdateService({}, this);
  if (!updates_->parent()) updates_->setParent(this);
  // The check may run when the service is already gone, so the timer's function holds a guarded
  // pointer and then reports no update.
  QPointer<UpdateService> service(updates_);
  timer_ = new UpdateCheckTimer(
      [service]() -> QCoro::Task<std::optional<UpdateInfo>> {
        if (!service) co_return std::nullopt;
        co_return co_await service->checkForUpdate();
      },
      [this](const UpdateInfo& info) { onUpdateFound(info); }, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The rows must exist before followLanguage() below: it can call rebuild() at once, and
  // rebuild() uses all three.
  permission_ = new BannerRow(QStringLiteral("permissionBanner"), kOrange, this);
  version_ = new BannerRow(QStringLiteral("versionBanner"), AppColors::brand(), this);
  update_ = new BannerRow(QStringLiteral("updateBanner"), kGreen, this);
  column->addWidget(permission_);
  column->addWidget(version_);
  column->addWidget(update_);
  // The banners' texts are written again in the window's language whenever it changes.
  followLanguage(this, [this](const AppLocalizations&) { rebuild(); });

  connect(permission_, &BannerRow::linkActivated, this, [this] {
    // The answer is not read here. The row goes away when the service emits changed and rebuild()
    // finds the permission granted.
    if (permissionService_) QCoro::connect(permissionService_->request(), this, [] {});
  });
  connect(permission_, &BannerRow::closeRequested, this, [this] {
    // Nothing sets this back, so the notice stays closed for the life of this object, even if the
    // service emits changed again.
    permissionDismissed_ = true;
    rebuild();
  });
  connect(version_, &BannerRow::linkActivated, this, [this] {
    // The row is hidden before the callback runs, so the banner is already gone when the changelog
    // opens.
    versionShown_ = false;
    rebuild();
    if (onViewChangelog_) onViewChangelog_();
  });
  connect(version_, &BannerRow::closeRequested, this, [this] {
    versionShown_ = false;
    rebuild();
  });
  // What the link does depends on the phase. An offer and a failure both start a download from the
  // beginning; while downloading the link has no text and is hidden.
  connect(update_, &BannerRow::linkActivated, this, [this] {
    switch (phase_) {
      case AppUpdatePhase::available:
      case AppUpdatePhase::error:
        startUpdateDownload();
        break;
      case AppUpdatePhase::ready:
        // Opens the verified installer and quits; a failed check keeps the program running.
        if (installerPath_ && !updates_->launchInstaller(*installerPath_)) {
          phase_ = AppUpdatePhase::error;
          rebuild();
        }
        break;
      default:
        break;
    }
  });
  connect(update_, &BannerRow::closeRequested, this, [this] {
    // info_ is kept; only the phase is cleared. A later check that finds an update brings the row
    // back through offerUpdate().
    phase_ = AppUpdatePhase::none;
    rebuild();
  });
  if (permissionService_) connect(permissionService_, &NotificationPermissionService::changed, this, &LayoutBanners::rebuild);
  if (settingsService_) connect(settingsService_, &NotificationSettingsService::changed, this, &LayoutBanners::rebuild);
  // Needed even with followLanguage() above, which stays silent until the widget is under a
  // localisation scope.
  rebuild();
  // Runs last, on a finished object. A shownChanged from the rebuild above has already gone out by
  // then, so a receiver connected in the hook reads the initial state from anyShown().
  if (createdHook()) createdHook()(this);
}

void LayoutBanners::setCreatedHook(std::function<void(LayoutBanners*)> hook) { createdHook() = std::move(hook); }

void LayoutBanners::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  startUpdateChecks();
}

void LayoutBanners::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) rebuild();
}

void LayoutBanners::startUpdateChecks() {
  // Show events repeat whenever the widget is shown again; the flag keeps the timer from being
  // started twice.
  if (checksStarted_) return;
  checksStarted_ = true;
  timer_->start();
}

// A single check outside the timer's rhythm, with the same outcome path. Finding no update leaves
// the banner as it is.
void LayoutBanners::checkForAppUpdate() {
  QPointer<LayoutBanners> self(this);
  QCoro::connect(updates_->checkForUpdate(), this, [self](std::optional<UpdateInfo> info) {
    if (self && info) self->onUpdateFound(*info);
  });
}

void LayoutBanners::onUpdateFound(const UpdateInfo& info) {
  // A blocking update leaves phase_ and info_ alone, so an offer already on screen stays there.
  if (info.needsBlockingDialog()) {
    Q_EMIT criticalUpdateFound(info);
    return;
  }
  offerUpdate(info);
}

// Replaces the phase whatever it was, so a finished or failed download also goes back to a plain
// offer. A running download is not stopped here; its completion handler sees the changed phase and
// drops the result.
void LayoutBanners::offerUpdate(const UpdateInfo& info) {
  info_ = info;
  phase_ = AppUpdatePhase::available;
  rebuild();
}

// Shows the row unconditionally, also after it was closed. Whether the version is new to the user
// is for the caller to decide.
void LayoutBanners::showNewVersion(const QString& version) {
  latestVersion_ = version;
  versionShown_ = true;
  rebuild();
}

void LayoutBanners::startUpdateDownload() {
  if (!info_) return;
  // Both page actions return before the phase changes, so the offer, or the failure notice, stays
  // visible with a working link.
  switch (updates_->startActionFor(*info_)) {
    case UpdateStartAction::openStorePage:
      updates_->openStoreUpdate(*info_);
      return;
    case UpdateStartAction::openDownloadPage:
      // No key to verify an installer with: the download page opens in the browser.
      updates_->openDownloadPage(*info_);
      return;
    case UpdateStartAction::download:
      break;
  }
  phase_ = AppUpdatePhase::downloading;
  progress_ = 0;
  // Dropped before the new download starts, so an installer from an earlier round cannot be
  // launched in its place.
  installerPath_.reset();
  rebuild();
  // Example: the first download runs as 1, the update is offered again and started again as 2.
  // Late callbacks of the first still hold 1, differ from the member and return without touching
  // the new progress or phase.
  const int generation = ++downloadGeneration_;
  QPointer<LayoutBanners> self(this);
  auto onProgress = [self, generation](double value) {
    if (!self || generation != self->downloadGeneration_) return;
    self->progress_ = value;
    self->rebuild();
  };
  QCoro::connect(updates_->downloadUpdate(info_->macos, onProgress), this,
                 [self, generation](std::optional<QString> path) {
                   if (!self || generation != self->downloadGeneration_) return;
                   // A check that found the update again meanwhile has set the phase back to
                   // available; the finished download then stays unused.
                   if (self->phase_ != AppUpdatePhase::downloading) return;
                   // A missing path means the download failed; the error row then offers a retry.
                   if (path) {
                     self->installerPath_ = *path;
                     self->phase_ = AppUpdatePhase::ready;
                   } else {
                     self->phase_ = AppUpdatePhase::error;
                   }
                   self->rebuild();
                 });
}

// Takes the text from the scope above this widget, else from the English table, else from the
// fallback. The table may live only for this call, so pick must return its text by value and keep
// no reference.
QString LayoutBanners::l10nText(const std::function<QString(const AppLocalizations&)>& pick,
                                const QString& fallback) const {
  if (const AppLocalizationsScope* scope = AppLocalizationsScope::find(this)) return pick(scope->table());
  const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(AppLocale::language(QStringLiteral("en")));
  return english ? pick(*english) : fallback;
}

// Can be called at any time and repeatedly: it reads the state and writes the rows, and signals
// only when the answer to "is any row shown" flips.
void LayoutBanners::rebuild() {
  using L = AppLocalizations;
  // A service that was not given, or has since been destroyed, reads as null and keeps this row
  // hidden.
  const bool permissionBlocked = permissionService_ && !permissionService_->granted();
  const bool desktopOn = settingsService_ && settingsService_->desktopEnabled();
  const bool showPermission = permissionBlocked && desktopOn && !permissionDismissed_;
  if (showPermission) {
    permission_->setContent(QStringLiteral("notifications_off_outlined"), l10nText([](const L& l) { return l.bannerNotificationsBlocked(); }, {}),
                            l10nText([](const L& l) { return l.bannerFixThis(); }, {}), true);
  }
  permission_->setVisible(showPermission);

  if (versionShown_) {
    const QString v = latestVersion_;
    version_->setContent(QStringLiteral("new_releases_outlined"), l10nText([v](const L& l) { return l.bannerNewVersion(v); }, {}),
                         l10nText([](const L& l) { return l.bannerView(); }, {}), true);
  }
  version_->setVisible(versionShown_);

  const QString v = info_ ? info_->version : QString();
  switch (phase_) {
    case AppUpdatePhase::none:
      break;
    case AppUpdatePhase::available:
      update_->setContent(QStringLiteral("system_update_alt"), l10nText([v](const L& l) { return l.updateAvailable(v); }, {}),
                          l10nText([](const L& l) { return l.updateNow(); }, {}), true);
      update_->setProgress(std::nullopt);
      break;
    case AppUpdatePhase::downloading:
      // No link and no close button: a running download cannot be dismissed from the row.
      update_->setContent(QStringLiteral("downloading"), l10nText([v](const L& l) { return l.updateDownloading(v); }, {}),
                          QString(), false);
      update_->setProgress(progress_);
      break;
    case AppUpdatePhase::ready:
      update_->setContent(QStringLiteral("check_circle_outline"), l10nText([v](const L& l) { return l.updateReady(v); }, {}),
                          l10nText([](const L& l) { return l.updateInstallRelaunch(); }, {}), true);
      update_->setProgress(std::nullopt);
      break;
    case AppUpdatePhase::error:
      update_->setContent(QStringLiteral("error_outline"), l10nText([](const L& l) { return l.updateDownloadFailed(); }, {}),
                          l10nText([](const L& l) { return l.updateRetry(); }, {}), true);
      update_->setProgress(std::nullopt);
      break;
  }
  update_->setVisible(phase_ != AppUpdatePhase::none);
  bool top = true;
  for (BannerRow* row : {permission_, version_, update_}) {
    // isHidden() tests the row's own flag; isVisible() would be false for all rows while the
    // parent is not yet shown. With only version and update on, version gets true, update gets
    // false, and top ends false, meaning something is shown.
    if (row->isHidden()) continue;
    row->setUnderTitleBar(top);
    top = false;
  }
  if (anyShown_ != !top) {
    anyShown_ = !top;
    Q_EMIT shownChanged(anyShown_);
  }
}

}  // namespace tesmo
