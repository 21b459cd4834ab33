#include "tesmo_desktop/features/shell/widgets/tray_icon.h"


#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/widgets/app_icon.h"

namespace tesmo {
namespace {

// The program's own icon (drawn at the sizes trays ask for).
QIcon trayImage() { return applicationIcon(); }

}  // namespace

TrayIcon::TrayIcon(LanguageService* language, QObject* parent)
    : QObject(parent), language_(language), icon_(std::make_unique<QSystemTrayIcon>()),
      menu_(std::make_unique<QMenu>()) {
  icon_->setIcon(trayImage());
  icon_->setContextMenu(menu_.get());
  // A left click brings the window; the right click opens the menu (done by the tray itself).
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) Q_EMIT showWindowRequested();
  });
  if (language_) connect(language_, &LanguageService::changed, this, &TrayIcon::apply);
  apply();
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_->show();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::apply() {
  if (!icon_) return;
  const std::unique_ptr<AppLocalizations> l10n =
      lookupAppLocalizations(language_ ? language_->locale() : AppLocale::language(QStringLiteral("en")));
  icon_->setToolTip(l10n->trayTooltip());
  menu_->clear();
  QAction* show = menu_->addAction(l10n->trayShowApp());
  show->setObjectName(kShowWindowKey);
  connect(show, &QAction::triggered, this, [this] { onTrayMenuItemClick(kShowWindowKey); });
  menu_->addSeparator();
  QAction* exit = menu_->addAction(l10n->trayExit());
  exit->setObjectName(kExitKey);
  connect(exit, &QAction::triggered, this, [this] { onTrayMenuItemClick(kExitKey); });
}

QAction* TrayIcon::action(const QString& key) const {
  if (!menu_) return nullptr;
  for (QAction* a : menu_->actions()) {
    if (a->objectName() == key) return a;
  }
  return nullptr;
}

void TrayIcon::onTrayMenuItemClick(const QString& key) {
  if (key == kShowWindowKey) {
    Q_EMIT showWindowRequested();
  } else if (key == kExitKey) {
    Q_EMIT exitRequested();
  }
}

void TrayIcon::destroy() {
  if (!icon_) return;
  icon_->hide();
  icon_->setContextMenu(nullptr);
  // The exit arrives here from a click in this menu, which is still being delivered (by the
  // menu's own event handling, or by the tray's D-Bus menu): both are freed once it returns.
  icon_.release()->deleteLater();
  menu_.release()->deleteLater();
}

}  // namespace tesmo
