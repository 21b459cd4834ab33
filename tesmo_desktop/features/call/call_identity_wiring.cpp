#include "tesmo_desktop/features/call/call_identity_wiring.h"

#include <QPointer>

#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/alerting/call_landing_crm_service.h"
#include "tesmo_desktop/core/alerting/notification_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/services/caller_names.h"

namespace tesmo {
namespace {

// The identity of an event's call: the service's when it exists, else parsed from the call.
CallerIdentity identityOf(const QPointer<CallSessionService>& sessions, const CallEvent& event) {
  if (sessions) return sessions->identityFor(event);
  if (!event.call) return {};
  const CallParty party = callPartyOf(*event.call);
  return parseCallerIdentity(party.displayName, party.remoteUri);
}

}  // namespace

void wireCallIdentity(const AppServices& services) {
  const QPointer<CallSessionService> sessions(services.callSessions);
  if (services.audio) {
    // The mute list is keyed by the caller's number.
    services.audio->setRemoteIdentity([sessions](const CallEvent& event) { return identityOf(sessions, event).number; });
  }
  if (services.notifications) {
    // The caller as the dialer and the call screen name them.
    const QPointer<CallerNames> names(services.callerNames);
    services.notifications->setCallerLabel([sessions, names](const CallEvent& event) {
      const CallerIdentity identity = identityOf(sessions, event);
      // Empty when nothing names the caller: the notification writes "Unknown" in its language.
      return names ? names->labelFor(identity) : (identity.name.isEmpty() ? identity.number : identity.name);
    });
  }
  if (services.callLanding) {
    auto identity = [sessions](const CallEvent& event) {
      CallLandingIdentity landing;
      if (!event.call && !sessions) return landing;
      const CallerIdentity caller = identityOf(sessions, event);
      landing.number = caller.number;
      landing.displayName = caller.name;
      landing.queueExtension = caller.queue.value_or(QString());
      if (event.call) {
        landing.direction = event.call->isIncoming() ? CallLandingDirection::incoming : CallLandingDirection::outgoing;
      }
      return landing;
    };
    if (services.callSessions) {
      services.callLanding->setIdentitySource(identity, services.callSessions, &CallSessionService::changed);
    } else {
      services.callLanding->setIdentitySource(identity);
    }
  }
}

}  // namespace tesmo
