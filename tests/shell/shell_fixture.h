#pragma once
// The services a signed-in window needs, wired as the root wires them, around a softphone
// stand-in that publishes call events and records the call actions asked of it.
#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "tesmo_desktop/app/app_services.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/widgets/call_controls.h"
#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"

namespace testenv {

// One object plays both roles, the event source and the call controls, so both share the same
// current call. It always reports itself online, and disconnecting or suppressing calls has no
// effect on it.
class FakeSoftphone : public tesmo::Softphone, public tesmo::CallControls {
 public:
  // Without call controls the softphone offers only its events (as the SIP engine does today).
  bool offersControls = true;
  QString domain_;
  QString extension_;
  // Written by publish() and read through hasCurrentCall() and currentCallId(); nullopt means no
  // call.
  std::optional<QString> current;
  // Holds verb and id in the order asked, for example "hangUp call-1".
  QStringList actions;
  QList<int> missedCalls;

  bool hasCurrentCall() const override { return current.has_value(); }
  tesmo::AppConnectionStatus status() const override { return tesmo::AppConnectionStatus::online; }
  QString domain() const override { return domain_; }
  QString extension() const override { return extension_; }
  void setMissedCallsFromServer(int count) override { missedCalls << count; }
  void disconnect() override {}
  void setCallsSuppressed(bool) override {}

  std::optional<QString> currentCallId() const override { return current; }
  // Returned for every call id; a test assigns another party before publishing when the name or
  // number matters.
  Party party{QStringLiteral("Bob Baker"), QStringLiteral("1002")};
  Party remoteParty(const QString&) const override { return party; }
  void answer(const QString& id) override { actions << QStringLiteral("answer ") + id; }
  void decline(const QString& id) override { actions << QStringLiteral("decline ") + id; }
  // Leaves the current call in place, as answer and decline do: after hangUp("call-1")
  // hasCurrentCall() stays true until ended or failed is published for that id.
  void hangUp(const QString& id) override { actions << QStringLiteral("hangUp ") + id; }

  // A call event; the call is current while it is not over.
  void publish(tesmo::CallStatus status, const QString& id = QStringLiteral("call-1")) {
    if (status == tesmo::CallStatus::ended || status == tesmo::CallStatus::failed) {
      // The end of another call must not clear this one: with "call-1" current, ended for "call-2"
      // leaves "call-1" in place.
      if (current == id) current.reset();
    } else {
      // Any other status makes its call the current one, even when a different id was current
      // before.
      current = id;
    }
    tesmo::CallEvent event;
    event.callId = id;
    event.status = status;
    // Emitted last, because a listener may ask for the current call while handling the event, and
    // the call screen slot opens only for an event of the current call.
    Q_EMIT callEvent(event);
  }
};

// The same softphone without the call side (only its call events), as the SIP engine is now.
class EventOnlySoftphone : public tesmo::Softphone {
 public:
  bool live = false;
  bool hasCurrentCall() const override { return live; }
  tesmo::AppConnectionStatus status() const override { return tesmo::AppConnectionStatus::online; }
  QString domain() const override { return {}; }
  QString extension() const override { return {}; }
  void setMissedCallsFromServer(int) override {}
  void disconnect() override {}
  void setCallsSuppressed(bool) override {}
  void publish(tesmo::CallStatus status, const QString& id = QStringLiteral("call-1")) {
    // Follows the latest event whatever its id, so ended for any call reports no call;
    // FakeSoftphone compares the ids instead.
    live = status != tesmo::CallStatus::ended && status != tesmo::CallStatus::failed;
    tesmo::CallEvent event;
    event.callId = id;
    event.status = status;
    Q_EMIT callEvent(event);
  }
};

// Member order matters: the window comes before its manager and the mode service, and the
// softphone before the socket and the queue statistics, because each takes the address of an
// earlier one. Destruction runs in reverse, so none of them outlives what it points to.
struct ShellServices {
  QMainWindow window;
  tesmo::QtWindowManager windowManager{&window};
  FakeSoftphone sip;
  tesmo::WindowModeService windowMode{&windowManager};
  tesmo::KeyBindingService keyBindings;
  tesmo::AppRefreshService refresh;
  tesmo::MeetService meet;
  tesmo::SocketService socket{&sip};
  tesmo::CallSessionService callSession;
  tesmo::ChatService chat;
  tesmo::BlfService blf;
  tesmo::QueueStatsService queueStats{&socket};
  tesmo::AuxCodeService auxCodes;
  tesmo::CallProfileService callProfiles;
  tesmo::SupervisorService supervisor;
  tesmo::OutboundDidService outboundDids;
  tesmo::ScriptsService scripts;

  ShellServices() {
    tesmo::AppLocalizationsScope::install(&window, tesmo::AppLocale::language(QStringLiteral("en")));
    window.resize(tesmo::WindowModeService::kNavSize);
  }

  tesmo::AppServices services() {
    tesmo::AppServices s;
    s.windowMode = &windowMode;
    s.sip = &sip;
    s.keyBindings = &keyBindings;
    s.refresh = &refresh;
    s.meet = &meet;
    s.socket = &socket;
    s.callSessions = &callSession;
    s.chat = &chat;
    s.blf = &blf;
    s.queueStats = &queueStats;
    s.auxCodes = &auxCodes;
    s.callProfiles = &callProfiles;
    s.supervisor = &supervisor;
    s.outboundDids = &outboundDids;
    s.scripts = &scripts;
    return s;
  }
};

}  // namespace testenv
