#include "tesmo_desktop/features/shell/screens/app_shell.h"

#include <QEvent>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"

#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"

namespace tesmo {

AppShell::AppShell(const AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("appShell"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (services_.windowMode) connect(services_.windowMode, &WindowModeService::changed, this, &AppShell::rebuild);
  // The layouts take their texts from the window's localisation scope: a shell created before
  // it is placed in the window builds its layout once it is.
  rebuild();
}

bool AppShell::event(QEvent* event) {
  if (!layout_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) rebuild();
  return QWidget::event(event);
}

void AppShell::rebuild() {
  if (!AppLocalizationsScope::find(this)) return;
  const bool compact = services_.windowMode && services_.windowMode->mode() == WindowMode::dialerOnly;
  if (layout_ && compact == compact_) return;
  compact_ = compact;
  if (layout_) {
    layout_->hide();
    layout_->deleteLater();
  }
  // A fresh layout of the mode: its page, section memory and call-screen slot start over.
  if (compact) {
    layout_ = new MainLayout(services_, this);
  } else {
    layout_ = new MainLayoutV2(services_, this);
  }
  static_cast<QVBoxLayout*>(QWidget::layout())->addWidget(layout_);
  layout_->show();
}

}  // namespace tesmo
