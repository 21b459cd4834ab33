/*
 * Builds the dial-link router from closures that read the softphone and the settings when the
 * router calls them, then connects the two signals that drive it, incoming links and status
 * changes.
 */
#include "tesmo_desktop/features/dialer/dialer_wiring.h"

#include <QPointer>

#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/session/dial_link_settings_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/features/dialer/services/dialer_prefill_controller.h"

namespace tesmo {

DialLinkRouter* wireDialLinks(const AppServices& services, std::function<QCoro::Task<void>()> bringToFront,
                              std::function<void(DialLinkNotice, const QString&)> notice, QObject* owner) {
  // Guarded pointers: the closures live in the router and may outlast either service. They then
  // answer signed out, no call, an empty domain and confirmation on.
  QPointer<SipStatusSource> sip(services.sip);
  QPointer<DialLinkSettingsService> settings(services.dialLinkSettings);
  DialLinkRouter::Inputs inputs;
  inputs.status = [sip] { return sip ? sip->status() : AppConnectionStatus::notLoggedIn; };
  inputs.inCall = [sip] { return sip && sip->hasCurrentCall(); };
  // The confirmation is on unless the user switched it off.
  inputs.confirm = [settings] { return settings ? settings->confirmWebLinkDial() : true; };
  inputs.sipDomain = [sip] { return sip ? sip->domain() : QString(); };
  inputs.bringToFront = std::move(bringToFront);
  inputs.notice = std::move(notice);
  auto* router = new DialLinkRouter(services.dialerPrefill, std::move(inputs), owner);
  // Either source may be null. The router is still created and returned, it just hears nothing
  // from that side.
  if (services.deepLinks) QObject::connect(services.deepLinks, &DeepLinkService::dialEvents, router, &DialLinkRouter::onLink);
  if (services.sip) QObject::connect(services.sip, &SipStatusSource::statusChanged, router, &DialLinkRouter::tryApply);
  return router;
}

}  // namespace tesmo
