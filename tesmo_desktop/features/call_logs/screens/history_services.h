#pragma once
// What the history screens are given by the layouts: the running services they read and
// follow. The screens never free them.
#include <QPointer>
#include <functional>

#include "socketio/scheduler.h"

namespace tesmo {

class AppRefreshService;
class BlfService;
class CallerNames;
class SipService;
class SocketService;
class VoicemailPlayback;

struct HistoryServices {
  QPointer<SipService> sip;
  QPointer<AppRefreshService> refresh;
  QPointer<BlfService> blf;
  // The other party of a call named as the dialer and the call screen name it.
  QPointer<CallerNames> callerNames;
  QPointer<SocketService> socket;
  QPointer<VoicemailPlayback> playback;
  // Timers of the after-call poll and the activity reload (tests: a manual one).
  socketio::Scheduler* scheduler = nullptr;
  // Whether the page is the one on screen (none: whenever it is mounted).
  std::function<bool()> isActive;
};

}  // namespace tesmo
