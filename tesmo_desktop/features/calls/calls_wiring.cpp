/*
 * Creates the history pages for the layouts and hands each the services it works with.
 * historyServicesFrom copies the service pointers out of AppServices into the smaller
 * HistoryServices, and the build functions pass that to the screen's constructor.
 */
#include "tesmo_desktop/features/calls/calls_wiring.h"

#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/features/call/services/caller_names.h"
#include "tesmo_desktop/core/alerting/audio_player_voicemail_playback.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call_logs/screens/call_logs_screen.h"
#include "tesmo_desktop/features/calls/screens/calls_all_screen.h"
#include "tesmo_desktop/features/voicemails/screens/voicemails_screen.h"

namespace tesmo {

HistoryServices historyServicesFrom(const AppServices& services, std::function<bool()> isActive) {
  HistoryServices h;
  h.sip = services.sipService;
  h.refresh = services.refresh;
  h.blf = services.blf;
  h.callerNames = services.callerNames;
  h.socket = services.socket;
  // Without an audio service, playback keeps its default value.
  if (services.audio) h.playback = services.audio->voicemail();
  h.isActive = std::move(isActive);
  return h;
}

// The page is created without a parent, so the caller has to place it in a widget tree or delete
// it; the same holds for the other two builders.
QWidget* buildCallLogsPage(const AppServices& services, bool embedded, std::function<bool()> isActive) {
  return new CallLogsScreen(historyServicesFrom(services, std::move(isActive)), embedded);
}

QWidget* buildVoicemailsPage(const AppServices& services, bool embedded) {
  return new VoicemailsScreen(historyServicesFrom(services), embedded);
}

// No isActive is passed, which CallsAllScreen::isShown takes as being shown for as long as the
// screen lives.
QWidget* buildCallsAllPage(const AppServices& services) { return new CallsAllScreen(historyServicesFrom(services)); }

}  // namespace tesmo
