/*
 * Shows the stored notification choices as switches and sends each change to the settings service,
 * never keeping a copy of the values. Every write is an asynchronous task whose end is ignored
 * here: the service's changed signal runs refresh(), which reads all values back. The permission
 * service feeds the same refresh(), so the warning banner, the first switch's description and the
 * enabled state of the other two follow the system's answer. Translated texts are set by one
 * callback that also ends in refresh().
 */
#include "tesmo_desktop/features/settings/widgets/notifications_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/alerting/notification_permission_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

const QColor kOrange(0xFF, 0x98, 0x00);

}  // namespace

NotificationsModalContent::NotificationsModalContent(NotificationSettingsService* settings,
                                                     NotificationPermissionService* permission, QWidget* parent)
    : QWidget(parent), settings_(settings), permission_(permission) {
  setObjectName(QStringLiteral("notificationsDialog"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(8);

  banner_ = new QWidget(content);
  banner_->setObjectName(QStringLiteral("permissionBanner"));
  // The id selector limits the border and background to the banner itself; a bare rule would also
  // frame the labels inside it. The background is written as HexArgb because the plain colour name
  // drops the alpha.
  banner_->setStyleSheet(QStringLiteral("#permissionBanner{background:%1;border:1px solid %2;border-radius:10px;}")
                             .arg(AppColors::withOpacity(kOrange, 0.12).name(QColor::HexArgb), kOrange.name()));
  auto* bannerRow = new QHBoxLayout(banner_);
  auto* warn = new QLabel(banner_);
  warn->setPixmap(appIcon(QStringLiteral("warning_amber"), kOrange).pixmap(20, 20));
  bannerRow->addWidget(warn, 0, Qt::AlignTop);
  auto* bannerTexts = new QVBoxLayout();
  QLabel* bannerTitle = kitLabel(QString(), 12, QFont::Bold, kOrange, banner_);
  bannerTitle->setWordWrap(true);
  bannerTexts->addWidget(bannerTitle);
  QLabel* body = kitLabel(QString(), 11, QFont::Normal, ColorRole::textMuted, banner_);
  body->setWordWrap(true);
  bannerTexts->addWidget(body);
  auto* open = new QPushButton(banner_);
  open->setObjectName(QStringLiteral("openSystemSettings"));
  open->setFlat(true);
  open->setCursor(Qt::PointingHandCursor);
  open->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-weight:700;text-align:left;border:none;padding:0;}").arg(kOrange.name()));
  connect(open, &QPushButton::clicked, this, [this] {
    // The empty callback has nothing to do: the dialog is redrawn by the permission service's
    // changed signal. Passing this as context ties the callback to the dialog's lifetime.
    if (permission_) QCoro::connect(permission_->request(), this, [] {});
  });
  bannerTexts->addWidget(open, 0, Qt::AlignLeft);
  bannerRow->addLayout(bannerTexts, 1);
  column->addWidget(banner_);

  QLabel* caption = settingsCaption(QString(), true, content);
  column->addWidget(caption);
  auto* card = new SettingsCard(true, content);
  // The callback receives the wanted value, the opposite of the shown one. The tile has already
  // put its switch back by then, so in the blocked branch nothing needs undoing.
  enable_ = new SettingsSwitchTile(QStringLiteral("notifications_active_outlined"), QString(), QString(), settings_->desktopEnabled(), [this](bool value) {
                                     if (blocked()) {
                                       // Blocked by the OS: the switch asks for the permission and
                                       // leaves the stored choice alone.
                                       if (permission_) QCoro::connect(permission_->request(), this, [] {});
                                       return;
                                     }
                                     // Only requests the write; the switch turns when the changed
                                     // signal brings the stored value through refresh().
                                     QCoro::connect(settings_->setDesktopEnabled(value), this, [] {});
                                   });
  enable_->setObjectName(QStringLiteral("enableNotifications"));
  callerId_ = new SettingsSwitchTile(QStringLiteral("badge_outlined"), QString(), QString(), settings_->showCallerId(),
                                     [this](bool value) { QCoro::connect(settings_->setShowCallerId(value), this, [] {}); });
  callerId_->setObjectName(QStringLiteral("showCallerId"));
  focus_ = new SettingsSwitchTile(QStringLiteral("open_in_new"), QString(), QString(), settings_->autoFocusWindow(),
                                  [this](bool value) { QCoro::connect(settings_->setAutoFocusWindow(value), this, [] {}); });
  focus_->setObjectName(QStringLiteral("focusOnAnswer"));
  for (SettingsSwitchTile* tile : {enable_, callerId_, focus_}) {
    // Only the switch itself reacts here. The rest of the row emits no click, shows no hover tint
    // and keeps the arrow cursor.
    tile->setClickable(false);
    card->addRow(tile);
  }
  column->addWidget(card);
  column->addStretch(1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(settingsScroll(content, this), 1);
  // The button is placed in the outer layout, below the scroll area, so it stays in view however
  // far the list is scrolled.
  reset_ = settingsOutlinedButton(QStringLiteral("restore"), QString(), AppColors::brand(), this);
  reset_->setObjectName(QStringLiteral("resetNotifications"));
  connect(reset_, &QPushButton::clicked, this, [this] { QCoro::connect(settings_->resetToDefaults(), this, [] {}); });
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(16, 8, 16, 16);
  footer->addWidget(reset_);
  outer->addLayout(footer);

  // The settings service is used without a check and must not be null, while the permission
  // service may be absent.
  connect(settings_, &NotificationSettingsService::changed, this, &NotificationsModalContent::refresh);
  if (permission_) connect(permission_, &NotificationPermissionService::changed, this, &NotificationsModalContent::refresh);
  // Copies the local label pointers along with this, because the callback is called again after
  // the constructor has returned and its locals are gone.
  auto apply = [=, this](const AppLocalizations& l) {
    bannerTitle->setText(l.notificationsBlockedTitle());
    body->setText(l.notificationsBlockedBody());
    open->setText(l.notificationsOpenSystemSettings());
    // settingsCaption() uppercases only the text it is given when built, here an empty one, so
    // each new text must be uppercased again.
    caption->setText(l.notificationsDesktopCaption().toUpper());
    enable_->setTitle(l.notificationsEnable());
    callerId_->setTitle(l.notificationsCallerId());
    callerId_->setSubtitle(l.notificationsCallerIdSubtitle());
    focus_->setTitle(l.notificationsFocus());
    focus_->setSubtitle(l.notificationsFocusSubtitle());
    reset_->setText(l.settingsResetDefaults());
    // The first switch's description depends on the permission as well as on the language, so it
    // is not set above but left to refresh().
    refresh();
  };
  // Fills the texts at once, since every label and tile above was built empty. It must come after
  // all the widgets exist, because refresh() touches the banner and the three tiles.
  apply(AppLocalizations::of(this));
  followLanguage(this, apply);
}

// Without a permission service nothing counts as blocked: the banner stays hidden and the switches
// write straight to the settings.
bool NotificationsModalContent::blocked() const { return permission_ && !permission_->granted(); }

// Brings every state-dependent widget in line with the two services. It can run at any time and as
// often as needed: setValue() checks the switch without emitting clicked, so reading values back
// never starts another write.
void NotificationsModalContent::refresh() {
  const bool isBlocked = blocked();
  banner_->setVisible(isBlocked);
  const AppLocalizations& l = AppLocalizations::of(this);
  // The first switch is not disabled while blocked, because clicking it is then a way to ask for
  // the permission; only its description changes.
  enable_->setSubtitle(isBlocked ? l.notificationsEnableBlocked() : l.notificationsEnableSubtitle());
  enable_->setValue(settings_->desktopEnabled());
  callerId_->setValue(settings_->showCallerId());
  focus_->setValue(settings_->autoFocusWindow());
  // The two dependent switches keep showing their stored values while they cannot change.
  const bool dependentsOn = settings_->desktopEnabled() && !isBlocked;
  // With notifications stored as on but blocked by the system, dependentsOn is false and both
  // switches go grey, still showing their stored positions.
  callerId_->switchButton()->setEnabled(dependentsOn);
  focus_->switchButton()->setEnabled(dependentsOn);
}

}  // namespace tesmo
