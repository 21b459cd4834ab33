/*
 * Builds a three-column window and keeps it in step with one number, page_, the page now shown.
 * Sidebar taps, section tabs, key actions, chat notifications and service signals all end in
 * setPage(), which stores the page and runs rebuild() to refresh the sidebar, the tabs, the centre
 * page, the meetings layer and the dialer rail. The meetings layer lies over the centre page and
 * can outlive a page change, while an open call swaps the dialer for the call rail. Each optional
 * service is checked before it is wired, so the layout also works without it.
 */
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/features/aux_codes/widgets/aux_code_dropdown.h"
#include "tesmo_desktop/features/blf/blf_wiring.h"
#include "tesmo_desktop/features/blf/screens/blf_screen.h"
#include "tesmo_desktop/features/blf/widgets/favorites_strip.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/calls/calls_wiring.h"
#include "tesmo_desktop/features/contacts/contacts_wiring.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/chat/screens/chat_screen.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_toast_overlay.h"
#include "tesmo_desktop/features/dashboard/screens/dashboard_screen.h"
#include "tesmo_desktop/features/dialer/screens/dialer_screen.h"
#include "tesmo_desktop/features/dialer/services/dialer_prefill_controller.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_desktop/features/scripts/screens/scripts_screen.h"
#include "tesmo_desktop/features/supervisor/screens/supervisor_screen.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/shell/widgets/page_switcher.h"
#include "tesmo_desktop/features/shell/widgets/phone_frame.h"
#include "tesmo_desktop/features/shell/widgets/section_tabs.h"
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_gap.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"

namespace tesmo {

MainLayoutV2::MainLayoutV2(const AppServices& services, QWidget* parent)
    : MainLayoutBase(services, StartupDataLoader::Layout::navigation, parent) {
  setObjectName(QStringLiteral("mainLayoutV2"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // Left: the sidebar rail, 40 free above (the title bar) and 12 around.
  auto* sidebarBox = new QVBoxLayout;
  sidebarBox->setContentsMargins(12, 40, 12, 12);
  // The sidebar gets a pointer to memory_, the same object that rebuild() updates, so both see the
  // same remembered pages.
  sidebar_ = new SidebarNav(&memory_, this);
  sidebarBox->addWidget(sidebar_);
  row->addLayout(sidebarBox);
  connect(sidebar_, &SidebarNav::selectPage, this, &MainLayoutV2::onNavTap);

  // Centre: banners, section tabs, pages.
  auto* centre = new QVBoxLayout;
  centre->setContentsMargins(0, 0, 0, 0);
  centre->setSpacing(0);
  addBannerSlot(centre);
  tabsBox_ = new QWidget(this);
  tabsHolder_ = new QVBoxLayout(tabsBox_);
  tabsHolder_->setContentsMargins(24, 36, 24, 4);
  titleBarGap::follow(tabsBox_, 36, 16);
  centre->addWidget(tabsBox_);
  pageArea_ = new QWidget(this);
  pageArea_->setObjectName(QStringLiteral("pageArea"));
  // The switcher is a plain child of pageArea_ with no Qt layout around it, because the meetings
  // layer has to cover the same rectangle. It must exist before the event filter is installed,
  // since layoutPageArea() uses it without a check.
  switcher_ = new PageSwitcher(pageArea_);
  pageArea_->installEventFilter(this);
  centre->addWidget(pageArea_, 1);
  row->addLayout(centre, 1);

  // Right: the phone rail.
  railHolder_ = new QWidget(this);
  auto* rail = new QVBoxLayout(railHolder_);
  rail->setContentsMargins(0, 0, 0, 0);
  // The dialer, with the agent's status pill in its header row.
  dialer_ = new DialerScreen(services, services.dialerPrefill, {true, true, true});
  dialer_->setObjectName(QStringLiteral("dialer"));
  dialerRail_ = new PhoneFrame(dialer_, railHolder_);
  dialerRail_->setObjectName(QStringLiteral("dialerRail"));
  rail->addWidget(dialerRail_);
  row->addWidget(railHolder_);

  if (services.supervisor) {
    connect(services.supervisor, &SupervisorService::changed, this,
            [this] { sidebar_->setSupervisor(this->services().supervisor->isSupervisor()); });
    sidebar_->setSupervisor(services.supervisor->isSupervisor());
  }
  if (services.meet) {
    connect(services.meet, &MeetService::meetingLiveChanged, this, [this](bool live) {
      // The flag on the sidebar follows the live meeting alone, whereas the layer below also stays
      // for a held page.
      sidebar_->setMeetActive(live);
      rebuildMeetLayer();
    });
    // A join request waiting on the Meetings tab keeps its page too.
    connect(services.meet, &MeetService::meetPageHeldChanged, this, [this] { rebuildMeetLayer(); });
    sidebar_->setMeetActive(services.meet->meetingLive());
  }
  if (services.sip) {
    sidebar_->setHost(services.sip->domain());
    connect(services.sip, &SipStatusSource::statusChanged, this, [this] { sidebar_->setHost(this->services().sip->domain()); });
  }
  if (auto* sip = sipService()) {
    connect(sip, &SipService::unreadCountsChanged, this, [this](const SipService::UnreadCounts& counts) {
      setCounts(counts.value(QStringLiteral("missed_calls")), counts.value(QStringLiteral("voicemails")));
    });
    // The signal only brings later changes, so the present counts are read once here. The tabs
    // need no refresh yet, because the rebuild() that ends the constructor builds them from these
    // two fields.
    missedCalls_ = sip->missedCalls();
    voicemails_ = sip->voicemails();
    sidebar_->setCounts(missedCalls_, voicemails_);
  }
  if (services.socket) {
    connect(services.socket, &SocketService::chameleonModeChanges, this, [this](int mode) {
      // Only mode 2 moves the user to the dashboard; other modes leave the page as it is.
      if (mode == 2) setPage(NavPage::dashboard);
    });
  }
  // The section tabs take the texts of a new language.
  followLanguage(this, [this](const AppLocalizations&) { rebuildTabs(); });
  // A number from a link leaves the meetings page, so that the dialer takes it.
  if (services.dialerPrefill) {
    connect(services.dialerPrefill, &DialerPrefillController::changed, this, [this] {
      // The dialer rail is hidden and the dialer inactive on the meetings page, so a pending
      // number would have nowhere to show. On every other page the dialer is already active and
      // the user stays put.
      if (this->services().dialerPrefill->pending() && page_ == NavPage::meet) setPage(NavPage::dashboard);
    });
  }
  // The chat has to be wired before the first rebuild(), which reports through chat_ whether the
  // chat page is showing. rebuild() is called directly because page_ already holds the dashboard,
  // and setPage() would return early for an unchanged page.
  wireChat();
  rebuild();
}

MainLayoutV2::~MainLayoutV2() {
  // A successor layout may have taken the chat over already; then it stays with it.
  if (chat_ && chat_->isOpenChatOwner(this)) {
    chat_->clearOpenChatHandler(this);
    chat_->setChatVisible(false);
  }
}

void MainLayoutV2::wireChat() {
  ChatService* chat = services().chat;
  if (!chat) return;
  chat_ = chat;
  // Opening a toast or a chat notification shows the chat page.
  QPointer<MainLayoutV2> self(this);
  // The handler is registered under this object as its owner, which is what isOpenChatOwner() is
  // asked about in rebuild() and in the destructor.
  chat->setOpenChatHandler(this, [self] {
    if (self) self->setPage(NavPage::chat);
  });
  // The sidebar's Chat badge: conversations with unread messages.
  connect(chat, &ChatService::changed, this, [this] { sidebar_->setChatUnread(chat_->totalUnreadCount()); });
  sidebar_->setChatUnread(chat->totalUnreadCount());
  chatToasts_ = new ChatToastOverlay(chat, services().audio, services().notificationSettings, this);
}

void MainLayoutV2::onNavTap(int page) {
  setPage(page);
  // This stands outside setPage() so that tapping the page already shown still marks the logs as
  // read, although setPage() does nothing then. The all-calls page counts too, while the voicemail
  // page does not.
  if (page == NavPage::callLogs || page == NavPage::allCalls) markCallLogsRead();
}

void MainLayoutV2::markCallLogsRead() {
  // The request runs on without being waited for. The layout is only the context of the empty
  // callback, and nothing here depends on the result.
  if (auto* sip = sipService()) QCoro::connect(sip->markCallLogsAsRead(), this, [] {});
}

void MainLayoutV2::setCounts(int missedCalls, int voicemails) {
  // Negative counts are raised to 0, so -1 missed and 2 voicemails are kept as 0 and 2. The tabs
  // are rebuilt as well because their badges are fixed when they are created.
  missedCalls_ = std::max(0, missedCalls);
  voicemails_ = std::max(0, voicemails);
  sidebar_->setCounts(missedCalls_, voicemails_);
  rebuildTabs();
}

void MainLayoutV2::onKeyAction(KeyBindingAction action) {
  switch (action) {
    case KeyBindingAction::openDialer:
      // The dialer has no page of its own. It sits in the right rail, and the dashboard is one of
      // the pages that leave the rail visible.
      setPage(NavPage::dashboard);
      break;
    case KeyBindingAction::openContacts:
      setPage(NavPage::contacts);
      break;
    case KeyBindingAction::openCallLogs:
      setPage(NavPage::callLogs);
      // A key press does not pass through onNavTap(), so the marking has to be repeated here.
      markCallLogsRead();
      break;
    case KeyBindingAction::openVoicemails:
      setPage(NavPage::voicemails);
      break;
    default:
      break;
  }
}

void MainLayoutV2::setPage(int page) {
  // A page below 0 becomes 0 and one past the end becomes the last page. Clamping comes before the
  // comparison, so an out-of-range request for the page already shown is also a no-op.
  page = std::clamp(page, 0, NavPage::count - 1);
  if (page == page_) return;
  page_ = page;
  rebuild();
}

// Brings every part of the window in line with page_. It can be run again for the same page
// without building that page twice.
void MainLayoutV2::rebuild() {
  memory_.remember(page_);
  // The chat page decides between a toast and a desktop notification for new messages.
  if (chat_ && chat_->isOpenChatOwner(this)) chat_->setChatVisible(page_ == NavPage::chat);
  sidebar_->setCurrentIndex(page_);
  rebuildTabs();
  const QString key = QStringLiteral("center_") + QString::number(page_);
  // buildPage() would run before setPage() could compare keys, so the key is checked first. For
  // page 3 the key is "center_3", and a second rebuild() on that page keeps the widget and
  // whatever state it holds.
  if (switcher_->key() != key) switcher_->setPage(buildPage(page_), key);
  rebuildMeetLayer();
  // The dialer rail stays built but hidden on the meetings page and while a call is open.
  dialerRail_->setVisible(page_ != NavPage::meet && !callRail_);
  // Activity depends on the page alone: during a call the dialer rail is hidden, yet the dialer
  // stays active unless the meetings page is shown.
  dialer_->setActive(page_ != NavPage::meet);
}

void MainLayoutV2::rebuildTabs() {
  const auto& l10n = AppLocalizations::of(this);
  const auto destination = destinationForPage(page_);
  QList<SectionTab> tabs;
  // The first tab carries the sum of the other two, so 3 missed calls and 2 voicemails show as 5,
  // 3 and 2. Pages outside these two destinations leave the list empty.
  if (destination == NavDestination::calls) {
    tabs = {{NavPage::allCalls, l10n.callLogsTabAll(), NavIcon::inbox, missedCalls_ + voicemails_},
            {NavPage::callLogs, l10n.navCallLogs(), NavIcon::history, missedCalls_},
            {NavPage::voicemails, l10n.navVoicemails(), NavIcon::voicemail, voicemails_}};
  } else if (destination == NavDestination::people) {
    tabs = {{NavPage::contacts, l10n.navContacts(), NavIcon::person, 0}, {NavPage::blf, l10n.navBlf(), NavIcon::groups, 0}};
  }
  if (tabs_) {
    tabs_->hide();
    // The old tabs may be the sender of the very signal that led here, through onNavTap() and
    // setPage(). deleteLater() lets that signal finish before the widget goes, and hiding it keeps
    // the old and new rows from showing together.
    tabs_->deleteLater();
    tabs_ = nullptr;
  }
  if (!tabs.isEmpty()) {
    tabs_ = new SectionTabs(tabs, page_, tabsBox_);
    connect(tabs_, &SectionTabs::selectPage, this, &MainLayoutV2::onNavTap);
    tabsHolder_->addWidget(tabs_);
  }
  // The whole box is hidden when there are no tabs, because its margins would otherwise still take
  // up height above the page.
  tabsBox_->setVisible(!tabs.isEmpty());
}

void MainLayoutV2::rebuildMeetLayer() {
  const bool selected = page_ == NavPage::meet;
  // A live meeting or a held page keeps the layer mounted but hidden on other pages. With neither,
  // the layer exists only while the meetings page is selected, and leaving that page removes it.
  const bool live = services().meet && (services().meet->meetingLive() || services().meet->meetPageHeld());
  if (!selected && !live) {
    // The last meeting may end from inside the room's own call: the layer goes at the next turn.
    if (meetLayer_) {
      QPointer<QWidget> layer = meetLayer_;
      // Clearing the member at once lets a new layer be made before the old one is deleted. The
      // QPointer in the timer turns null if the old layer goes earlier, and deleting null does
      // nothing.
      meetLayer_ = nullptr;
      layer->hide();
      QTimer::singleShot(0, this, [layer] { delete layer.data(); });
    }
    return;
  }
  if (!meetLayer_) {
    meetLayer_ = new MeetScreen(services(), pageArea_);
    // A new layer gets its size here, since the page area may not be resized again for a long
    // time.
    layoutPageArea();
  }
  meetLayer_->setVisible(selected);
  if (selected) meetLayer_->raise();
}

// Makes a new widget on every call and names it after the page number, such as "page_3". The
// switcher receives the result from rebuild().
QWidget* MainLayoutV2::buildPage(int page) {
  const QString name = QStringLiteral("page_") + QString::number(page);
  switch (page) {
    case NavPage::dashboard: {
      auto* dashboard = new DashboardScreen(services().queueStats, services().auxCodes, services().supervisor);
      dashboard->setObjectName(name);
      dashboard->setFavoritesStrip(makeFavoritesStrip(services(), dashboard));
      return dashboard;
    }
    case NavPage::callLogs: {
      QWidget* page = buildCallLogsPage(services(), true);
      page->setObjectName(name);
      return page;
    }
    case NavPage::voicemails: {
      QWidget* page = buildVoicemailsPage(services(), true);
      page->setObjectName(name);
      return page;
    }
    case NavPage::chat: {
      // Without a chat service the page is still reachable, so a placeholder stands in for the
      // screen.
      if (!services().chat) return makePlaceholderPage(&AppLocalizations::navChat, name);
      auto* screen = new ChatScreen(services().chat);
      screen->setObjectName(name);
      return screen;
    }
    case NavPage::contacts: {
      QWidget* page = buildContactsPage(services(), true);
      page->setObjectName(name);
      return page;
    }
    case NavPage::blf: {
      QWidget* screen = makeBlfScreen(services(), true);
      screen->setObjectName(name);
      return screen;
    }
    case NavPage::manager: {
      auto* manager = new SupervisorScreen(services().supervisor, false);
      manager->setObjectName(name);
      return manager;
    }
    case NavPage::scripts: {
      auto* scripts = new ScriptsScreen(services().scripts, services().auxCodes, false);
      scripts->setObjectName(name);
      return scripts;
    }
    case NavPage::settings: {
      auto* settings = new SettingsScreen(services());
      settings->setObjectName(name);
      return settings;
    }
    case NavPage::allCalls: {
      QWidget* page = buildCallsAllPage(services());
      page->setObjectName(name);
      return page;
    }
    default: {
      // Page 9: the meetings layer lies over an empty page.
      auto* empty = new QWidget;
      empty->setObjectName(name);
      return empty;
    }
  }
}

void MainLayoutV2::placeCallScreen(CallScreen* screen) {
  if (callRail_) {
    callRail_->hide();
    callRail_->deleteLater();
    // deleteLater() leaves the pointer set until the event loop runs. Without this reset the last
    // line would still see a call rail and keep the dialer hidden after the call view has closed.
    callRail_ = nullptr;
  }
  if (screen) {
    // The dialer rail goes first so that the rail never asks for room for both.
    dialerRail_->setVisible(false);
    callRail_ = new PhoneFrame(screen, railHolder_);
    callRail_->setObjectName(QStringLiteral("callRail"));
    railHolder_->layout()->addWidget(callRail_);
    callRail_->show();
  }
  // The same condition as in rebuild(): closing a call while the meetings page is shown must not
  // bring the dialer back.
  dialerRail_->setVisible(page_ != NavPage::meet && !callRail_);
}

void MainLayoutV2::layoutPageArea() {
  const QRect area(QPoint(0, 0), pageArea_->size());
  switcher_->setGeometry(area);
  if (meetLayer_) meetLayer_->setGeometry(area);
}

bool MainLayoutV2::eventFilter(QObject* watched, QEvent* event) {
  // Tabs appearing or vanishing change the height of the page area without resizing the window, so
  // resizeEvent() alone would miss it. The event is then passed on, not swallowed.
  if (watched == pageArea_ && event->type() == QEvent::Resize) layoutPageArea();
  return MainLayoutBase::eventFilter(watched, event);
}

void MainLayoutV2::resizeEvent(QResizeEvent* event) {
  MainLayoutBase::resizeEvent(event);
  layoutPageArea();
}

}  // namespace tesmo
