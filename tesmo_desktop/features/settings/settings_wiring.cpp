#include "tesmo_desktop/features/settings/settings_wiring.h"

#include <QPointer>
#include <QTimer>

#include "platform/log.h"
#include "tesmo_desktop/core/desktop/protocol_handler_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/widgets/navigator.h"
#include "tesmo_desktop/features/settings/screens/changelog_screen.h"
#include "tesmo_desktop/features/settings/services/changelog_service.h"
#include "tesmo_desktop/features/settings/widgets/tel_handler_prompt.h"
#include "tesmo_desktop/features/settings/widgets/update_dialog.h"
#include "tesmo_desktop/features/shell/widgets/banners.h"

namespace tesmo {

void runChangelogCheck(LayoutBanners* banners) {
  const ChangelogService changelog;
  // A missing or malformed changelog shows nothing.
  if (!changelog.hasNewVersion().value_or(false)) return;
  const QString latest = changelog.getLatestVersion().value_or(QString());
  if (latest.isEmpty()) return;
  // Seen from now on, whether or not the user opens the page: one banner per new version.
  changelog.markVersionSeen(latest);
  banners->showNewVersion(latest);
}

void wireSettings(const AppServices& services, QObject* context) {
  QPointer<QObject> owner(context);
  QPointer<ProtocolHandlerService> protocolHandler(services.protocolHandler);
  QPointer<MeetService> meet(services.meet);
  LayoutBanners::setCreatedHook([owner, protocolHandler, meet](LayoutBanners* banners) {
    if (!owner) return;
    QPointer<LayoutBanners> target(banners);
    banners->setOnViewChangelog([] {
      if (Navigator* navigator = MainApp::navigatorKey()) navigator->push(new ChangelogScreen());
    });
    QObject::connect(banners, &LayoutBanners::criticalUpdateFound, owner.data(), [target](const UpdateInfo& info) {
      if (!target) return;
      platform::logLine(QStringLiteral("app"), QStringLiteral("A required update %1 was found").arg(info.version));
      UpdateDialog::showFor(target->window(), info, target->updateService());
    });
    // After the layout's first frame.
    QTimer::singleShot(0, banners, [target, protocolHandler, meet] {
      if (!target) return;
      runChangelogCheck(target);
      // The calling-app question, at most once per run (the service decides), never over a
      // meeting.
      if (protocolHandler) TelHandlerPrompt::maybePrompt(target->parentWidget(), protocolHandler, meet);
    });
  });
}

void unwireSettings() { LayoutBanners::setCreatedHook(nullptr); }

}  // namespace tesmo
