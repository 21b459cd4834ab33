/*
 * Connects the tray's call indicator to the services that feed it. Call events come from the
 * softphone, and two callbacks supply the caller's name and the translated texts when the
 * indicator asks. Signals for a changed language, a newly learned name and an exit request then
 * act on the finished indicator. The callbacks hold the services through QPointer, so one that has
 * been destroyed reads as null.
 */
#include "tesmo_desktop/features/call/tray_call_wiring.h"

#include <QPointer>

#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/services/caller_names.h"
#include "tesmo_desktop/features/call/widgets/tray_call_indicator.h"
#include "tesmo_desktop/features/shell/widgets/tray_icon.h"

namespace tesmo {

TrayCallIndicator* wireTrayCallIndicator(const AppServices& services, TrayIcon* tray, QObject* owner) {
  // sipService takes precedence and sip is the fallback; the casts give both branches the common
  // type the conditional needs.
  CallEventSource* events = services.sipService ? static_cast<CallEventSource*>(services.sipService)
                                                : static_cast<CallEventSource*>(services.sip);
  if (!tray || !tray->icon() || !events) return nullptr;
  QPointer<NotificationSettingsService> settings(services.notificationSettings);
  QPointer<CallSessionService> sessions(services.callSessions);
  QPointer<LanguageService> language(services.language);
  const QPointer<CallerNames> names(services.callerNames);
  // The setting is asked on each call, so hiding caller identity applies from the next label on.
  // An empty string stands for no name; without CallerNames the identity's name is used, then its
  // number.
  auto callerLabel = [settings, sessions, names](const CallEvent& event) -> QString {
    if (settings && !settings->showCallerId()) return QString();
    if (!sessions) return QString();
    const CallerIdentity identity = sessions->identityFor(event);
    if (names) return names->labelFor(identity);
    return identity.name.isEmpty() ? identity.number : identity.name;
  };
  // The locale is read when the texts are requested, not when the indicator is wired, with English
  // if the language service is gone.
  auto labels = [language]() {
    const std::unique_ptr<AppLocalizations> l10n =
        lookupAppLocalizations(language ? language->locale() : AppLocale::language(QStringLiteral("en")));
    return TrayCallLabels{l10n->trayTooltip(), l10n->trayIncomingCall(), l10n->trayInCall(), l10n->trayCallOnHold()};
  };
  auto* indicator = new TrayCallIndicator(events, std::make_unique<SystemTrayCallSurface>(tray->icon()), callerLabel,
                                          labels, nullptr, {}, owner);
  // The tray menu is rebuilt in the new language first (its tooltip is the idle one); the
  // indicator then draws the call's state over it again.
  if (language) QObject::connect(language, &LanguageService::changed, indicator, &TrayCallIndicator::reapply);
  QPointer<TrayCallIndicator> ref(indicator);
  // A name the call screen's look-up found later names the call in the tray too.
  QPointer<SipService> sip(services.sipService);
  if (names && sip) {
    // No call event accompanies a learned name, so one is built with just the call and its id.
    // Going through callerLabel keeps the hide setting in force here too.
    QObject::connect(names, &CallerNames::learned, indicator, [ref, sip, callerLabel] {
      if (!ref || !sip || !sip->currentCall()) return;
      CallEvent event;
      event.call = sip->currentCall();
      event.callId = event.call->callId();
      ref->renameCaller(callerLabel(event));
    });
  }
  QObject::connect(tray, &TrayIcon::exitRequested, indicator, [ref] {
    if (ref) ref->dispose();
  });
  return indicator;
}

}  // namespace tesmo
