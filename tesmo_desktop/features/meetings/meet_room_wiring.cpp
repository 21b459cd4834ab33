#include "tesmo_desktop/features/meetings/meet_room_wiring.h"

#include <QPointer>

#include "platform/log.h"
#include "tesmo_desktop/app/app_services.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/features/meetings/screens/guest_meet_join_screen.h"
#include "tesmo_meet/src/views/meet_icons.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("MeetRoom"));

// A meeting link, once the window's first screen is settled: one join page at a time. A page
// of an earlier link that is not in a meeting gives way to the new one; one in a meeting stays
// and the new link is not followed.
QCoro::Task<void> openMeetLink(AppServices* s, MeetRoomHost host, meet::MeetDeepLink link, QPointer<QObject> context) {
  if (host.settled) co_await host.settled();
  if (!context || !s->meet) co_return;
  Navigator* navigator = RootFrame::navigator();
  if (!navigator) co_return;
  for (int i = navigator->count() - 1; i >= 0; --i) {
    auto* page = qobject_cast<GuestMeetJoinScreen*>(navigator->widget(i));
    if (!page) continue;
    if (page->inMeeting()) {
      log(QStringLiteral("a meeting link arrived while a meeting from a link runs; it is not followed"));
      if (host.bringForward) host.bringForward();
      co_return;
    }
    navigator->removeWidget(page);
    page->deleteLater();
  }
  // The page contacts the user's own server at once and another one only after Continue.
  if (pushGuestMeetJoin(s->meet, QString(), link.meetingUri.toString()) && host.bringForward) host.bringForward();
}

}  // namespace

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
                       QCoro::connect(openMeetLink(s, host, link, QPointer<QObject>(context)), context, [] {});
                     });
  }
}

}  // namespace tesmo
