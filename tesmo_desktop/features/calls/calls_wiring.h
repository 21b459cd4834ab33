#pragma once
// The history pages as the layouts build them: the call logs, the voicemails and the calls
// timeline, each given the running services it follows.
#include <QWidget>
#include <functional>

#include "tesmo_desktop/features/call_logs/screens/history_services.h"

namespace tesmo {

struct AppServices;

HistoryServices historyServicesFrom(const AppServices& services, std::function<bool()> isActive = {});
QWidget* buildCallLogsPage(const AppServices& services, bool embedded, std::function<bool()> isActive = {});
QWidget* buildVoicemailsPage(const AppServices& services, bool embedded);
QWidget* buildCallsAllPage(const AppServices& services);

}  // namespace tesmo
