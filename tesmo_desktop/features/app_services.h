#pragma once
// The long-lived services the root state owns and hands to every screen, in the order the
// root creates them. A service whose subsystem is not built yet has no member; its place in
// the order is marked where it belongs.
#include <QPointer>

namespace tesmo {

class ThemeService;
class LanguageService;
class KeyBindingService;
class DialPrefixService;
class DeepLinkService;
class DialLinkSettingsService;
class ProtocolHandlerService;
class MeetService;
class SocketService;
class QueueStatsService;
class AudioSettingsService;
class NotificationSettingsService;
class NotificationPermissionService;
class AudioService;
class NotificationService;
class CallSessionService;
class CallerContactLookup;
class CallerNames;
class DeviceAddressBookService;
class TrayCallIndicator;
class ChatService;
class BlfService;
class AuxCodeService;
class CallProfileService;
class SupervisorService;
class OutboundDidService;
class WindowModeService;
class WindowPinService;
class Softphone;
class SipService;
class CallLandingCrmService;
class WrapupCallService;
class AppRefreshService;
class TutorialService;
class ScriptsService;
class SessionService;
class DialerPrefillController;
class DialLinkRouter;

struct AppServices {
  ThemeService* theme = nullptr;
  LanguageService* language = nullptr;
  WindowModeService* windowMode = nullptr;
  WindowPinService* windowPin = nullptr;
  // The SIP engine, and the softphone interface the frame's services follow it through.
  SipService* sipService = nullptr;
  Softphone* sip = nullptr;
  KeyBindingService* keyBindings = nullptr;
  AudioSettingsService* audioSettings = nullptr;
  NotificationSettingsService* notificationSettings = nullptr;
  NotificationPermissionService* notificationPermission = nullptr;
  DialPrefixService* dialPrefix = nullptr;
  DeepLinkService* deepLinks = nullptr;
  DialLinkSettingsService* dialLinkSettings = nullptr;
  ProtocolHandlerService* protocolHandler = nullptr;
  DialerPrefillController* dialerPrefill = nullptr;
  AppRefreshService* refresh = nullptr;
  TutorialService* tutorial = nullptr;
  ScriptsService* scripts = nullptr;
  MeetService* meet = nullptr;
  AudioService* audio = nullptr;
  NotificationService* notifications = nullptr;
  SocketService* socket = nullptr;
  CallSessionService* callSessions = nullptr;
  // The call screen's second source of caller names, after the team directory.
  CallerContactLookup* callerContacts = nullptr;
  // The computer's address book, kept open while signed in (contacts page, caller names).
  DeviceAddressBookService* deviceAddressBook = nullptr;
  TrayCallIndicator* trayCall = nullptr;
  ChatService* chat = nullptr;
  BlfService* blf = nullptr;
  // One name per caller for the call screen, the notification, the tray and the call logs.
  CallerNames* callerNames = nullptr;
  QueueStatsService* queueStats = nullptr;
  AuxCodeService* auxCodes = nullptr;
  CallProfileService* callProfiles = nullptr;
  SupervisorService* supervisor = nullptr;
  OutboundDidService* outboundDids = nullptr;
  SessionService* session = nullptr;
  DialLinkRouter* dialLinkRouter = nullptr;
  CallLandingCrmService* callLanding = nullptr;
  WrapupCallService* wrapup = nullptr;
};

}  // namespace tesmo
