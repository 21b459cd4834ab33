/*
 * Shows a required update and takes it through the phases idle, downloading, ready and error. One
 * button starts the download, retries it or launches the installer, depending on the phase.
 * Handlers change the phase and its data first and then call refresh, which derives the texts,
 * colours and visibility of the widgets from them. A language change goes through refresh too, so
 * it keeps the phase and the progress.
 */
#include "tesmo_desktop/features/settings/widgets/update_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/l10n/carry_language.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kGreen(0x22, 0xC5, 0x5E);
const QColor kRed(0xEF, 0x44, 0x44);

}  // namespace

// Runs as an argument of the base class constructor, before the members exist, so it leaves the
// changing texts empty for refresh. The object names tie it to the constructor and refresh, which
// look the widgets up by name and use them without a null test: a name changed here must change
// there as well.
QWidget* UpdateDialog::buildBody(const UpdateInfo& info) {
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("updateDialogBody"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(22, 20, 22, 20);
  column->setSpacing(10);
  auto* header = new QHBoxLayout();
  auto* icon = new QLabel(body);
  icon->setPixmap(appIcon(QStringLiteral("system_update_alt"), kOrange).pixmap(28, 28));
  header->addWidget(icon);
  auto* titles = new QVBoxLayout();
  QLabel* title = kitLabel(QString(), 17, QFont::Bold, ColorRole::textPrimary, body);
  title->setObjectName(QStringLiteral("updateTitle"));
  titles->addWidget(title);
  QLabel* version = kitLabel(QStringLiteral("v") + info.version, 12, QFont::Medium, ColorRole::textMuted, body);
  version->setObjectName(QStringLiteral("updateVersion"));
  titles->addWidget(version);
  header->addLayout(titles, 1);
  column->addLayout(header);
  if (!info.releaseNotes.isEmpty()) {
    QLabel* notes = kitLabel(info.releaseNotes, 12, QFont::Normal, ColorRole::textMuted, body);
    notes->setObjectName(QStringLiteral("releaseNotes"));
    notes->setWordWrap(true);
    column->addWidget(notes);
  }
  QLabel* required = kitLabel(QString(), 12, QFont::Medium, ColorRole::textPrimary, body);
  required->setObjectName(QStringLiteral("updateRequired"));
  required->setWordWrap(true);
  column->addWidget(required);
  auto* statusRow = new QHBoxLayout();
  QLabel* status = kitLabel(QString(), 12, QFont::Normal, ColorRole::textMuted, body);
  status->setObjectName(QStringLiteral("updateStatus"));
  status->setWordWrap(true);
  QLabel* percent = kitLabel(QString(), 12, QFont::DemiBold, ColorRole::brand, body);
  percent->setObjectName(QStringLiteral("updatePercent"));
  statusRow->addWidget(status, 1);
  statusRow->addWidget(percent);
  column->addLayout(statusRow);
  auto* bar = new QProgressBar(body);
  bar->setObjectName(QStringLiteral("updateProgress"));
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  bar->setFixedHeight(5);
  column->addWidget(bar);
  QPushButton* action = settingsFilledButton(QStringLiteral("download"), QString(), AppColors::brand(), body);
  action->setObjectName(QStringLiteral("updateAction"));
  column->addWidget(action);
  return body;
}

UpdateDialog::UpdateDialog(QWidget* window, const UpdateInfo& info, UpdateService* service)
    : GlassDialog(window, buildBody(info), kMaxWidth, std::nullopt, true), info_(info), service_(service) {
  setObjectName(QStringLiteral("updateDialog"));
  version_ = findChild<QLabel*>(QStringLiteral("updateVersion"));
  status_ = findChild<QLabel*>(QStringLiteral("updateStatus"));
  percent_ = findChild<QLabel*>(QStringLiteral("updatePercent"));
  bar_ = findChild<QProgressBar*>(QStringLiteral("updateProgress"));
  action_ = findChild<QPushButton*>(QStringLiteral("updateAction"));
  connect(action_, &QPushButton::clicked, this, [this] {
    // Idle and error fall through to startDownload, and the button is hidden while downloading.
    // After a failed launch the phase is error, so the next click starts over instead of launching
    // the same file again.
    if (phase_ == Phase::ready) {
      // Opens the verified installer and quits; a failed check keeps the program running.
      if (path_ && service_ && !service_->launchInstaller(*path_)) {
        phase_ = Phase::error;
        refresh();
      }
      return;
    }
    startDownload();
  });
  refresh();
  followLanguage(this, [this](const AppLocalizations&) { refresh(); });
}

UpdateDialog* UpdateDialog::showFor(QWidget* window, const UpdateInfo& info, UpdateService* service) {
  if (!window) return nullptr;
  // A dialog already on show is returned as it is, with its own info and phase: the info passed in
  // is ignored and a running download goes on.
  for (UpdateDialog* open : window->findChildren<UpdateDialog*>()) {
    if (open->isVisible()) return open;
  }
  auto* dialog = new UpdateDialog(window, info, service);
  // The dialog lies over the whole window, outside the frame that holds the window's language.
  if (auto* frameScope = window->findChild<AppLocalizationsScope*>()) carryLanguage(frameScope, dialog);
  dialog->open();
  return dialog;
}

void UpdateDialog::keyPressEvent(QKeyEvent* event) {
  // Escape does not dismiss a required update.
  if (event->key() == Qt::Key_Escape) {
    // Accepting the event stops it here; an ignored key event would travel on to the parent
    // widget.
    event->accept();
    return;
  }
  GlassDialog::keyPressEvent(event);
}

// isHidden reports the label's own state as refresh set it, not whether the dialog is on screen,
// so the text can also be read before open().
QString UpdateDialog::statusText() const { return status_->isHidden() ? QString() : status_->text(); }
QString UpdateDialog::percentText() const { return percent_->isHidden() ? QString() : percent_->text(); }
QString UpdateDialog::versionText() const { return version_->text(); }

void UpdateDialog::startDownload() {
  // A second start during a download is ignored, since both would write to the same progress_ and
  // path_.
  if (!service_ || phase_ == Phase::downloading) return;
  if (service_->startActionFor(info_) != UpdateStartAction::download) {
    // No installer can be verified here: the download page opens in the browser instead.
    openedInBrowser_ = service_->openDownloadPage(info_);
    // After the browser opened, the phase is idle again: the button still offers the download, and
    // openedInBrowser_ makes refresh show the status line. If it did not open, the error phase
    // offers a retry.
    phase_ = openedInBrowser_ ? Phase::idle : Phase::error;
    refresh();
    return;
  }
  // The phase is set before the download starts because onProgress drops values that arrive in any
  // other phase. Clearing path_ keeps an earlier installer from being taken for the new one.
  phase_ = Phase::downloading;
  progress_ = 0;
  path_.reset();
  refresh();
  QPointer<UpdateDialog> self(this);
  auto onProgress = [self](double value) {
    // The dialog may be gone when a value arrives, and a late value must not touch the ready or
    // error display.
    if (!self || self->phase_ != Phase::downloading) return;
    self->progress_ = value;
    self->refresh();
  };
  QCoro::connect(service_->downloadUpdate(info_.macos, onProgress), this, [self](std::optional<QString> path) {
    if (!self) return;
    // Path and phase are set together, so the ready phase is entered only with a path; an empty
    // result ends in error.
    self->path_ = path;
    self->phase_ = path ? Phase::ready : Phase::error;
    self->refresh();
  });
}

void UpdateDialog::refresh() {
  const bool downloading = phase_ == Phase::downloading;
  bar_->setVisible(downloading);
  percent_->setVisible(downloading);
  action_->setVisible(!downloading);
  // Rounding down keeps the label below 100% until the end: 0.999 shows 99%. The small addend
  // catches products that fall just short of a whole number: 0.29 * 100 gives 28.999999999999996,
  // which would show 28% instead of 29%.
  const int percent = int(std::floor(std::clamp(progress_, 0.0, 1.0) * 100 + 1e-9));
  percent_->setText(QString::number(percent) + QLatin1Char('%'));
  // The bar counts thousandths and rounds to the nearest, so it moves in finer steps than the
  // label: 0.4567 sets it to 457 while the label reads 45%.
  bar_->setValue(int(std::lround(std::clamp(progress_, 0.0, 1.0) * 1000)));
  // The dialog lies over the window: its texts are those of the window's language.
  const AppLocalizations& l = AppLocalizations::of(this);
  auto buttonText = [](QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); };  // "&&" shows one "&"
  findChild<QLabel*>(QStringLiteral("updateTitle"))->setText(l.updateRequiredTitle());
  findChild<QLabel*>(QStringLiteral("updateRequired"))->setText(l.updateRequiredBody());
  switch (phase_) {
    case Phase::idle:
      status_->setVisible(openedInBrowser_);
      status_->setText(l.updateOpenedInBrowser());
      setLabelColor(status_, ColorRole::textMuted);
      action_->setText(buttonText(l.updateDownloadInstall()));
      action_->setIcon(appIcon(QStringLiteral("download"), QColor(Qt::white)));
      // Turns a button left green by the ready phase back to the brand colour; if the style sheet
      // holds no green, nothing changes.
      action_->setStyleSheet(action_->styleSheet().replace(kGreen.name(), AppColors::brand().name()));
      break;
    case Phase::downloading:
      status_->show();
      status_->setText(l.updateDownloadingProgress());
      setLabelColor(status_, ColorRole::textMuted);
      break;
    case Phase::ready:
      status_->hide();
      action_->setText(buttonText(l.updateInstallRelaunch()));
      action_->setIcon(appIcon(QStringLiteral("restart_alt"), QColor(Qt::white)));
      // The green is written with kGreen.name(), the same spelling that the idle case searches
      // for.
      action_->setStyleSheet(QStringLiteral("QPushButton{color:white;border:none;border-radius:10px;background:%1;"
                                            "padding:6px 12px;font-weight:700;}").arg(kGreen.name()));
      break;
    case Phase::error:
      status_->show();
      status_->setText(l.updateDownloadFailedTryAgain());
      setLabelColor(status_, kRed);
      action_->setText(l.updateRetry());
      action_->setIcon(appIcon(QStringLiteral("refresh"), QColor(Qt::white)));
      break;
  }
}

}  // namespace tesmo
