#pragma once
// Meeting links (tesmo://meet/<code>?origin=…) open the meeting room over the window: the
// meeting service's client for the link's server, the signed-in user's media credentials for
// the meeting, then the room screen on the root navigator until the user leaves. Phone calls of
// the SIP engine pause the rooms' microphone and camera.
#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace tesmo::meet {
class MeetRoomScreen;
}

namespace tesmo {

struct AppServices;
class AppLocalizations;
class Navigator;

struct MeetRoomHost {
  // Where the room is pushed (the root navigator).
  std::function<Navigator*()> navigator;
  // Brings the window forward.
  std::function<void()> bringForward;
  // Says why a meeting could not be opened (the text in the current language).
  std::function<void(std::function<QString(const AppLocalizations&)>)> notify;
};

void wireMeetRoom(AppServices& services, MeetRoomHost host, QObject* context);

// Opens the meeting on the meeting server at host (with ":port" when not the default) and
// pushes its room; the screen, or null when it could not be opened (host.notify was told why).
QCoro::Task<meet::MeetRoomScreen*> openMeetRoom(AppServices& services, MeetRoomHost host, QString serverHost,
                                                QString meetingId);

}  // namespace tesmo
