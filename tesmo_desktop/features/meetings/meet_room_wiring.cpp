#include "tesmo_desktop/features/meetings/meet_room_wiring.h"

#include <QPointer>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/app_services.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/features/meetings/screens/guest_meet_join_screen.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_gap.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_icons.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("MeetRoom"));

QString hostOf(const QUrl& origin) {
  QString host = origin.host();
  if (origin.port() != -1) host += QLatin1Char(':') + QString::number(origin.port());
  return host;
}

}  // namespace

QCoro::Task<meet::MeetRoomScreen*> openMeetRoom(AppServices& services, MeetRoomHost host, QString serverHost,
                                                QString meetingId) {
  QPointer<MeetService> meetService(services.meet);
  if (!meetService) co_return nullptr;
  const auto setup = co_await meetService->joinSession(serverHost);
  if (!meetService || !setup) co_return nullptr;
  if (!setup->identity) {
    // Not signed in to this server: the meeting is joined as a guest, through its waiting room.
    std::optional<QUrl> address = MeetService::controlPlaneUri(serverHost);
    if (address) address->setPath(QStringLiteral("/meet/m/") + meetingId);
    if (address && pushGuestMeetJoin(meetService, QString(), address->toString()) && host.bringForward) host.bringForward();
    co_return nullptr;
  }
  const auto client = setup->client;
  // The server's features and the media token are asked for together: one round trip less
  // before the room opens.
  QCoro::Task<meet::MeetResult<meet::MeetCapabilities>> capabilitiesCall = client->capabilities();
  QCoro::Task<meet::MeetResult<meet::MeetToken>> tokenCall = client->hostToken(meetingId);
  const auto capabilities = co_await std::move(capabilitiesCall);
  const auto token = co_await std::move(tokenCall);
  if (!meetService) co_return nullptr;
  if (!token.ok()) {
    log(QStringLiteral("no media credentials for the meeting: %1").arg(token.errorText()));
    // The meeting service's own message for the user.
    const QString message = token.errorText();
    if (host.notify) host.notify([message](const AppLocalizations&) { return message; });
    co_return nullptr;
  }
  QString name = setup->identity->displayName.trimmed();
  if (name.isEmpty()) name = platform::Preferences::instance().getString(QStringLiteral("username"));
  MeetRoomOpening opening;
  opening.client = client;
  opening.meetingId = meetingId;
  opening.token = token.value();
  opening.displayName = name;
  opening.host = true;
  opening.microphoneOn = true;
  opening.cameraOn = false;
  if (capabilities.ok()) opening.capabilities = capabilities.value();
  auto state = meetService->createRoom(opening);
  Navigator* navigator = host.navigator ? host.navigator() : nullptr;
  if (!navigator) co_return nullptr;
  auto* screen = new meet::MeetRoomScreen(std::move(state));
  QWidget* themed = meet::MeetTheme::wrap(screen);
  themed->setObjectName(QStringLiteral("meetRoomRoute"));
  // The window's title bar (status pill and toolbar) lies over the top of every route: the room
  // starts below it (only its own margin under a banner), its background running on under the bar.
  titleBarGap::follow(themed, AppFrame::kTitleBarHeight, 0);
  QPointer<Navigator> nav(navigator);
  QPointer<QWidget> route(themed);
  QObject::connect(screen, &meet::MeetRoomScreen::closeRequested, themed, [nav, route] {
    if (!route) return;
    if (nav && nav->top() == route && nav->pop()) return;
    if (nav) nav->removeWidget(route);
    route->deleteLater();
  });
  navigator->push(themed);
  if (host.bringForward) host.bringForward();
  co_return screen;
}

void wireMeetRoom(AppServices& services, MeetRoomHost host, QObject* context) {
  AppServices* s = &services;
  // The room's controls draw the program's own icons.
  meet::setMeetIconSource([](const QString& name, const QColor& color) { return appIcon(name, color); });
  if (services.sipService && services.meet) {
    QObject::connect(services.sipService, &SipService::mediaInterruption, services.meet,
                     &MeetService::handleMediaInterruption);
  }
  if (services.deepLinks) {
    QObject::connect(services.deepLinks, &DeepLinkService::meetEvents, context,
                     [s, host, context](const meet::MeetDeepLink& link) {
                       const QString address = link.meetingUri.toString();
                       // A meeting of another server is the guest join page's, which asks before
                       // contacting that server.
                       if (!GuestMeetJoinScreen::isOwnServer(address)) {
                         if (pushGuestMeetJoin(s->meet, QString(), address) && host.bringForward) host.bringForward();
                         return;
                       }
                       QCoro::connect(openMeetRoom(*s, host, hostOf(link.origin), link.code), context,
                                      [](meet::MeetRoomScreen*) {});
                     });
  }
}

}  // namespace tesmo
