/*
 * Building the struct creates the services and connects their change signals to one list. A test
 * passes receivers() to a StartupDataLoader, runs a load, then reads the services' state and the
 * list. Each signal adds one entry, so repeated changes show up as repeated names. Branding and
 * schedule access are shared instances that are not renewed with the struct, so their state can
 * carry over from one test to the next.
 */
#pragma once
// Every service that receives a part of the start-up data, wired the way the root wires them,
// with a log of the order in which they were told of a change.
#include <QObject>
#include <QStringList>
#include <memory>

#include "tesmo_desktop/core/session/branding_service.h"
#include "tesmo_desktop/core/session/meet_schedule_access.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"
#include "tesmo_desktop/features/home/services/startup_data_loader.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tests/realtime/fake_sip_status.h"

namespace testenv {

struct StartupServices {
  // Declaration order matters: the socket takes the address of sip and queueStats that of socket,
  // so each is built after the one it uses and destroyed before it.
  testenv::FakeSipStatus sip;
  tesmo::SocketService socket{&sip};
  tesmo::QueueStatsService queueStats{&socket};
  tesmo::ChatService chat;
  tesmo::BlfService blf;
  tesmo::CallProfileService callProfiles;
  tesmo::SupervisorService supervisor;
  tesmo::OutboundDidService outboundDids;
  tesmo::AuxCodeService auxCodes;
  tesmo::ScriptsService scripts;
  tesmo::CallSessionService callSession;
  QObject context;  // owns the order-log connections
  QStringList order;

  StartupServices() {
    // The connections need context as receiver because two of the senders outlive this struct.
    // When context is destroyed Qt drops them, and a later signal can't reach a dead order list.
    // Only the pointer of name is captured, so pass string literals.
    auto record = [this](auto* sender, auto signal, const char* name) {
      QObject::connect(sender, signal, &context, [this, name] { order << QString::fromLatin1(name); });
    };
    record(&chat, &tesmo::ChatService::changed, "chat");
    record(&tesmo::BrandingService::instance(), &tesmo::BrandingService::changed, "branding");
    record(&tesmo::MeetScheduleAccess::instance(), &tesmo::MeetScheduleAccess::changed, "schedule");
    record(&blf, &tesmo::BlfService::changed, "blf");
    record(&callProfiles, &tesmo::CallProfileService::changed, "callProfiles");
    record(&supervisor, &tesmo::SupervisorService::changed, "supervisor");
    record(&outboundDids, &tesmo::OutboundDidService::changed, "outboundDids");
    record(&auxCodes, &tesmo::AuxCodeService::changed, "auxCodes");
    record(&scripts, &tesmo::ScriptsService::changed, "scripts");
    record(&callSession, &tesmo::CallSessionService::changed, "callSession");
  }

  // The pointers are borrowed: this struct must outlive any load that uses them, even one whose
  // loader is already gone.
  tesmo::StartupDataReceivers receivers() {
    tesmo::StartupDataReceivers r;
    r.sip = &sip;
    r.socket = &socket;
    r.queueStats = &queueStats;
    r.chat = &chat;
    r.blf = &blf;
    r.callProfiles = &callProfiles;
    r.supervisor = &supervisor;
    r.outboundDids = &outboundDids;
    r.auxCodes = &auxCodes;
    r.scripts = &scripts;
    return r;
  }
};

}  // namespace testenv
