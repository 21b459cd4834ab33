#include "tesmo_desktop/features/home/screens/main_layout_base.h"

#include <QTimer>
#include <QVBoxLayout>

#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/widgets/current_call_tracker.h"
#include "tesmo_desktop/features/shell/widgets/banners.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_gap.h"

namespace tesmo {
namespace {

constexpr int kTimedOutNoticeMs = 6000;

StartupDataReceivers receiversOf(const AppServices& s) {
  StartupDataReceivers r;
  r.sip = s.sip;
  r.socket = s.socket;
  r.queueStats = s.queueStats;
  r.chat = s.chat;
  r.blf = s.blf;
  r.callProfiles = s.callProfiles;
  r.supervisor = s.supervisor;
  r.outboundDids = s.outboundDids;
  r.auxCodes = s.auxCodes;
  r.scripts = s.scripts;
  return r;
}

}  // namespace

MainLayoutBase::MainLayoutBase(const AppServices& services, StartupDataLoader::Layout layout, QWidget* parent)
    : QWidget(parent), services_(services) {
  loader_ = new StartupDataLoader(layout, receiversOf(services_), this);
  // The SIP engine itself when the root owns one, so the call view reaches its call controls.
  calls_ = new CurrentCallTracker(
      services_.sipService ? static_cast<CallEventSource*>(services_.sipService) : services_.sip, this);
  // In this order: key actions, call events, refresh pulses.
  if (services_.keyBindings) {
    connect(services_.keyBindings, &KeyBindingService::actionStream, this, [this](KeyBindingAction a) { onKeyAction(a); });
  }
  connect(calls_, &CurrentCallTracker::callEvent, this, &MainLayoutBase::onCallEvent);
  if (services_.refresh) connect(services_.refresh, &AppRefreshService::onRefresh, loader_, &StartupDataLoader::start);
  // A start-up load that got no answer in time says so; other failures stay in the log.
  connect(loader_, &StartupDataLoader::loadFinished, this, [this](int, StartupDataLoader::Outcome outcome) {
    if (outcome != StartupDataLoader::Outcome::timedOut) return;
    SnackBarHost* host = RootFrame::snackBarFor(this);
    if (host) host->show(AppLocalizations::of(this).startupDataTimedOut(), kTimedOutNoticeMs);
  });
}

SipService* MainLayoutBase::sipService() const {
  if (services_.sipService) return services_.sipService;
  return services_.sip ? qobject_cast<SipService*>(static_cast<QObject*>(services_.sip)) : nullptr;
}

void MainLayoutBase::addBannerSlot(QVBoxLayout* column) {
  bannerSlot_ = new QVBoxLayout;
  bannerSlot_->setContentsMargins(0, 0, 0, 0);
  bannerSlot_->setSpacing(0);
  column->addLayout(bannerSlot_);
  // Each layout has its own banners (blocked notifications, new version, update offer) and
  // runs its own update check from its first frame on.
  if (services_.notificationPermission || services_.notificationSettings) {
    auto* banners = new LayoutBanners(services_.notificationPermission, services_.notificationSettings, this);
    // The pages under the banners leave out the title bar's gap while one is shown.
    connect(banners, &LayoutBanners::shownChanged, this, [this](bool any) { titleBarGap::setBannersShown(this, any); });
    titleBarGap::setBannersShown(this, banners->anyShown());
    setBannerWidget(banners);
  }
}

void MainLayoutBase::setBannerWidget(QWidget* banner) {
  if (banner_ == banner) return;
  if (banner_) banner_->deleteLater();
  banner_ = banner;
  if (banner && bannerSlot_) bannerSlot_->addWidget(banner);
}

void MainLayoutBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (firstFrameDone_) return;
  firstFrameDone_ = true;
  // After the first frame: the start-up data and the first load of chat.
  QTimer::singleShot(0, loader_, &StartupDataLoader::start);
  if (services_.chat) {
    QPointer<ChatService> chat(services_.chat);
    QTimer::singleShot(0, this, [chat] {
      if (chat) chat->loadInitial();
    });
  }
}

void MainLayoutBase::onCallEvent(const CallEvent& event) {
  if (slot_.onEvent(event, calls_->currentCallId())) rebuildCallScreen();
}

void MainLayoutBase::onCallScreenClosed() {
  // After the frame, as the call screen's own pop would.
  QTimer::singleShot(0, this, [this] {
    if (slot_.onScreenClosed(calls_->currentCallId())) rebuildCallScreen();
  });
}

void MainLayoutBase::rebuildCallScreen() {
  if (callScreen_) {
    // The replaced view hears nothing more: its own close must not reopen the slot.
    calls_->disconnect(callScreen_);
    callScreen_->disconnect(this);
    callScreen_->hide();
    callScreen_->deleteLater();
    callScreen_ = nullptr;
  }
  const auto& open = slot_.openEvent();
  if (open) {
    const bool inRail = loader_->layout() == StartupDataLoader::Layout::navigation;
    // Every opening is a fresh call view.
    callScreen_ = new CallScreen(calls_, *open, inRail, this, &services_);
    callScreen_->setProperty("generation", slot_.generation());
    connect(callScreen_, &CallScreen::closed, this, &MainLayoutBase::onCallScreenClosed);
  }
  placeCallScreen(callScreen_);
}

}  // namespace tesmo
