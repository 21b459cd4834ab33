#include "tesmo_desktop/app/main_app.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPointer>
#include <QTimer>

#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/app/sip_softphone.h"
#include "tesmo_desktop/core/alerting/call_landing_crm_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_service.h"
#include "tesmo_desktop/features/wrapup_call/wrapup_call_wiring.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tesmo_desktop/core/session/branding_service.h"
#include "tesmo_desktop/core/alerting/notification_permission_service.h"
#include "tesmo_desktop/core/alerting/notification_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/session/dial_link_settings_service.h"
#include "tesmo_desktop/core/session/device_registration_service.h"
#include "tesmo_desktop/core/telephony/dial_prefix_service.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/meet/tesmo_meet_sound_player.h"
#include "tesmo_desktop/features/meetings/meet_room_wiring.h"
#include "tesmo_desktop/features/meetings/screens/meet_page_wait.h"
#include "tesmo_desktop/core/desktop/protocol_handler_service.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/desktop/memory_trimmer.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/session/session_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/desktop/window_pin_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/auth/screens/account_switch_handler.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/auth/services/account_switch_controller.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call/call_identity_wiring.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/services/caller_contact_lookup.h"
#include "tesmo_desktop/features/call/services/caller_names.h"
#include "tesmo_desktop/features/contacts/services/device_address_book_service.h"
#include "tesmo_desktop/features/call/tray_call_wiring.h"
#include "tesmo_desktop/features/call/widgets/tray_call_indicator.h"
#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"
#include "tesmo_desktop/features/chat/chat_wiring.h"
#include "tesmo_desktop/features/settings/settings_wiring.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/dialer/dialer_wiring.h"
#include "tesmo_desktop/features/dialer/services/dialer_prefill_controller.h"
#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/tutorial/services/tutorial_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/banners.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_softphone.h"
#include "tesmo_desktop/features/shell/widgets/window_events.h"
#include "tesmo_desktop/features/meetings/meetings_wiring.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("App"));

QPointer<AppFrame>& rootFrame() {
  static QPointer<AppFrame> frame;
  return frame;
}

// The softphone reports why a dial failed in its own English words; the user reads the
// failures it knows in the current language.
QString localizedDialFailure(const QString& text, const AppLocalizations& l10n) {
  if (text == SipService::kNoConnectionText) return l10n.dialFailureNoConnection();
  if (text == SipService::kCallInProgressText) return l10n.dialFailureCallInProgress();
  return text;
}

}  // namespace

Navigator* MainApp::navigatorKey() { return rootFrame() ? rootFrame()->navigator() : nullptr; }
AppFrame* MainApp::frame() { return rootFrame(); }

template <typename T, typename... Args>
T* MainApp::create(const char* name, Args&&... args) {
  auto* service = new T(std::forward<Args>(args)..., this);
  creationOrder_.append(QString::fromLatin1(name));
  return service;
}

MainApp::MainApp(QMainWindow* window, WindowManager* windowManager, platform::Engine* engine, Softphone* softphone,
                 QObject* parent)
    : QObject(parent), window_(window), windowManager_(windowManager), engine_(engine) {
  // Construction, in the order the services depend on each other.
  services_.theme = create<ThemeService>("ThemeService");
  services_.language = create<LanguageService>("LanguageService");
  services_.windowMode = create<WindowModeService>("WindowModeService", windowManager_);
  services_.windowPin = create<WindowPinService>("WindowPinService", windowManager_);
  if (softphone) {
    // A softphone handed in stands for the SIP engine (tests).
    services_.sip = softphone;
    creationOrder_.append(QStringLiteral("SipService"));
  } else {
    services_.sipService = create<SipService>("SipService");
    services_.sip = new SipSoftphone(services_.sipService, this);
  }
  services_.keyBindings = create<KeyBindingService>("KeyBindingService", QString());
  services_.audioSettings = create<AudioSettingsService>("AudioSettingsService");
  services_.notificationSettings = create<NotificationSettingsService>("NotificationSettingsService");
  services_.notificationPermission =
      create<NotificationPermissionService>("NotificationPermissionService", engine_.data());
  services_.dialPrefix = create<DialPrefixService>("DialPrefixService");
  services_.deepLinks = create<DeepLinkService>("DeepLinkService");
  services_.dialLinkSettings = create<DialLinkSettingsService>("DialLinkSettingsService");
  services_.protocolHandler = create<ProtocolHandlerService>("ProtocolHandlerService", engine_.data());
  services_.dialerPrefill = create<DialerPrefillController>("DialerPrefillController");
  services_.refresh = create<AppRefreshService>("AppRefreshService");
  services_.tutorial = create<TutorialService>("TutorialService");
  services_.scripts = create<ScriptsService>("ScriptsService");
  services_.meet = create<MeetService>("MeetService");
  initState();
}

MainApp::~MainApp() { dispose(); }

void MainApp::connectCallIdentity() {
  // Who is calling, as the call sessions know it (number, name, queue), for the ringtone mute
  // list, the notification text and call landing.
  wireCallIdentity(services_);
  // A notification's Answer and Decline act only on the call it was shown for.
  QPointer<SipService> sip(services_.sipService);
  auto isCurrent = [sip](const QString& callId) {
    return sip && sip->currentCall() && sip->currentCall()->callId() == callId;
  };
  services_.notifications->setCallActions(NotificationService::CallActions{
      [sip, isCurrent](const QString& callId) {
        if (isCurrent(callId)) sip->answer();
      },
      [sip, isCurrent](const QString& callId) {
        if (isCurrent(callId)) sip->decline();
      }});
}

void MainApp::deliverInitialLink() {
  // Links of the program's own launch: from the host when it has one, else from the
  // arguments of this engine.
  QPointer<DeepLinkService> deepLinks(services_.deepLinks);
  if (!engine_) {
    deepLinks->initialize();
    return;
  }
  const QStringList engineArguments = engine_->arguments();
  QCoro::connect(platform::MethodChannel(engine_, kLinksChannel, platform::ChannelSide::app)
                     .invokeMethod(QStringLiteral("getInitialLink")),
                 this, [deepLinks, engineArguments](const platform::MethodResult& result) {
                   if (!deepLinks) return;
                   if (result.isSuccess() && result.value.typeId() == QMetaType::QString) {
                     deepLinks->handleLinkArguments({result.value.toString()});
                   } else if (!result.isSuccess()) {
                     deepLinks->handleLinkArguments(engineArguments);
                   }
                 });
}

void MainApp::initState() {
  if (services_.sipService) QCoro::connect(services_.sipService->initAudioDevices(), this, [] {});
  services_.audio =
      create<AudioService>("AudioService", services_.sip, services_.audioSettings, services_.notificationSettings);
  // Meeting sounds play through the audio service.
  wireMeetSounds(services_.meet, services_.audio);
  // The desktop's meeting adapters; background effects go through the main engine's
  // video-effects channel.
  wireMeetings(services_, engine_.data());
  services_.notifications = create<NotificationService>("NotificationService", services_.sip,
                                                        services_.notificationSettings, engine_.data());
  // Notifications speak the window's language.
  QPointer<LanguageService> language(services_.language);
  services_.notifications->setLocaleSource(
      [language] { return language ? language->locale() : AppLocale::language(QStringLiteral("en")); });
  // A click on a notification brings the main window forward.
  QPointer<MainApp> self(this);
  services_.notifications->setWindowActions(NotificationService::WindowActions{
      [self]() -> QCoro::Task<void> {
        if (self) self->windowManager_->show();
        co_return;
      },
      [self]() -> QCoro::Task<void> {
        if (self) self->windowManager_->focus();
        co_return;
      }});
  services_.socket = create<SocketService>("SocketService", services_.sip);
  services_.callSessions =
      create<CallSessionService>("CallSessionService", services_.audio, services_.sipService, services_.socket);
  // The call screen's caller names from the user's contacts, after the team directory.
  services_.deviceAddressBook = new DeviceAddressBookService(services_.sip, this);
  services_.callerContacts = new CallerContactLookup(services_.sipService, this);
  services_.callerContacts->setDeviceAddressBook(services_.deviceAddressBook);
  // Each of the following takes the softphone, the real-time channel and the audio service as
  // its design asks, once it follows them; for now they keep what the start-up data gives.
  // The tray call indicator follows once the tray icon exists (with the window's events).
  services_.chat = create<ChatService>("ChatService", services_.notifications, services_.sip, services_.socket);
  services_.blf = create<BlfService>("BlfService", services_.socket);
  services_.callerNames = new CallerNames(services_.blf, this);
  services_.queueStats = create<QueueStatsService>("QueueStatsService", services_.socket);
  services_.auxCodes = create<AuxCodeService>("AuxCodeService", services_.sip, services_.socket);
  services_.callProfiles = create<CallProfileService>("CallProfileService", services_.sip, services_.socket);
  services_.supervisor = create<SupervisorService>("SupervisorService", services_.socket, services_.sip);
  services_.outboundDids = create<OutboundDidService>("OutboundDidService", services_.sip);
  services_.session = create<SessionService>("SessionService", services_.sip);
  services_.session->initialize();
  services_.session->setForcedLogoutCallback([self](std::optional<QString> message) {
    if (!self) return;
    QCoro::connect(self->performForceLogout(std::move(message)), self.data(), [] {});
  });
  // Subscriptions of the real-time channel and the softphone's dial failures. Dialer-mode
  // changes (the manager sheet of the title bar) and meeting links (the guest join screen)
  // follow once those exist.
  subscriptions_ << connect(services_.socket, &SocketService::deviceNotification, this,
                            &MainApp::onDeviceNotification);
  subscriptions_ << connect(services_.socket, &SocketService::forcedSignOut, this, [this](const QString& text) {
    services_.session->logoutNow(text);
  });
  subscriptions_ << connect(services_.socket, &SocketService::permissionModeChanges, this,
                            &MainApp::onPermissionModeChanged);
  subscriptions_ << connect(services_.socket, &SocketService::messageTooLarge, this, &MainApp::showChannelMessageTooLarge);
  if (services_.sipService) {
    subscriptions_ << connect(services_.sipService, &SipService::dialFailure, this, &MainApp::showDialFailure);
  }

  // From here on, links handed over by the system are read: the program's own launch now,
  // later launches through the host.
  if (engine_) {
    QPointer<DeepLinkService> deepLinks(services_.deepLinks);
    platform::MethodChannel(engine_, kLinksChannel, platform::ChannelSide::app)
        .setMethodCallHandler([deepLinks](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
          if (call.method != QStringLiteral("onLink")) co_return platform::MethodResult::notImplemented();
          if (!deepLinks) co_return platform::MethodResult::error(QStringLiteral("GONE"));
          deepLinks->handleLinkArguments({call.arguments.toString()});
          co_return platform::MethodResult::success();
        });
  }
  // Dial links: the window comes forward, the number goes to the dialer once online.
  services_.dialLinkRouter = wireDialLinks(
      services_,
      [self]() -> QCoro::Task<void> {
        if (!self) co_return;
        self->windowManager_->show();
        self->windowManager_->focus();
        co_return;
      },
      [self](DialLinkNotice notice, const QString& detail) {
        if (self) self->showDialLinkNotice(notice, detail);
      },
      this);
  creationOrder_.append(QStringLiteral("DialLinkRouter"));
  services_.callLanding = create<CallLandingCrmService>("CallLandingCrmService", services_.sip);
  // Call landing takes up the identity's change notifications when it initialises.
  if (services_.sipService) connectCallIdentity();
  services_.callLanding->initialize();
  services_.wrapup = create<WrapupCallService>("WrapupCallService", window_.data(), services_.sip);
  services_.wrapup->initialize();

  services_.notificationSettings->attachPermissionService(services_.notificationPermission);
  QCoro::connect(services_.notificationPermission->check(), this, [] {});
  services_.keyBindings->load();
  QCoro::connect(services_.tutorial->load(), this, [] {});
  QCoro::connect(BrandingService::instance().load(), this, [] {});

  // The theme (font, style, palette and style sheet) is in force before the first widget is
  // made: each widget is polished once, as it is first shown, instead of once more for every
  // application-wide change made after the window's tree exists.
  AppTheme::apply(AppTheme::getTheme(*services_.theme));

  // The root view and its frame.
  frame_ = new AppFrame(services_.theme);
  rootFrame() = frame_;
  // Screens reach the frame's route stack and snack bar through the widgets' registry.
  RootFrame::set(frame_, frame_->navigator(), frame_->snackBar());
  // Every screen below the frame reaches the texts of the current language.
  AppLocalizationsScope::install(frame_, services_.language->locale());
  if (window_) window_->setCentralWidget(frame_);
  // Made inside the route stack: its widgets take the frame's style as they are made, instead
  // of every one being restyled when the finished page is moved in.
  frame_->navigator()->push(makeLoginScreen(true, frame_->navigator()));
  wireAccountSwitch();
  // The layouts' changelog banner, What's New page and the required-update dialog.
  wireSettings(services_, this);
  // The title bar's content, the tray icon and the window's events.
  FrameSoftphone* frameSoftphone = services_.sipService ? FrameSoftphone::forSipService(services_.sipService, this)
                                                        : FrameSoftphone::forSoftphone(services_.sip, this);
  QPointer<WindowEvents> windowEvents = new WindowEvents(window_, windowManager_, services_, frameSoftphone, this);
  // The call's state in the tray: ringing blink, caller and elapsed time.
  services_.trayCall = wireTrayCallIndicator(services_, windowEvents->tray(), this);
  // The window's flags for chat's alerts, and the chat notifications' open and reply actions.
  wireChat(services_, windowEvents);
  // Meeting links open the meeting's join page; phone calls pause a room's microphone and camera.
  wireMeetRoom(
      services_,
      MeetRoomHost{[self] {
                     if (!self) return;
                     self->windowManager_->show();
                     self->windowManager_->focus();
                   },
                   [self]() -> QCoro::Task<void> {
                     if (!self || self->homeReady_) co_return;
                     co_await meetSignalOrGone(QPointer<MainApp>(self), &MainApp::homeReadyChanged);
                   }},
      this);
  // The link this program was started with, now that the login screen and the meeting links'
  // handler listen for it.
  deliverInitialLink();
  // The tray's Exit asks open wrap-up windows before their typed input is lost.
  wireWrapupCall(windowEvents);
  new TitleBar(services_, frameSoftphone, frame_->titleBar());
  AppTheme::apply(AppTheme::getTheme(*services_.theme));

  // The window pass: stored mode and pin, applied once the event loop runs.
  QTimer::singleShot(0, this, &MainApp::runWindowPass);

  lastRememberWindowSize_ = services_.theme->rememberWindowSize();
  connect(services_.theme, &ThemeService::changed, this, &MainApp::onThemeChanged);
  connect(services_.windowMode, &WindowModeService::changed, this, &MainApp::onWindowStateChanged);
  connect(services_.windowPin, &WindowPinService::changed, this, &MainApp::onWindowStateChanged);
  connect(services_.language, &LanguageService::changed, this, &MainApp::onLocaleChanged);

  // Key presses of the main window go through the key-binding table and the root's handler.
  // A key whose action took effect does only that (Space answers a ringing call and never
  // also presses the focused button).
  auto* keyFilter = new KeyBindingEventFilter(services_.keyBindings, {}, this);
  keyFilter->setConsumer([windowEvents](KeyBindingAction action) {
    return windowEvents && windowEvents->handleKeyAction(action);
  });
  keyFilter->setWindow(window_);
  qApp->installEventFilter(keyFilter);
  keyFilter_ = keyFilter;
  // Memory that the start, a sign-in or a page freed goes back to the system once things are quiet.
  memoryTrimmer_ = new MemoryTrimmer(this);
  memoryTrimmer_->watchApplication();
  memoryTrimmer_->activity();
  // Coming back to the program re-checks the notification permission.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && !disposed_) {
      QCoro::connect(services_.notificationPermission->check(), this, [] {});
    }
  });
  // Dialogs and sheets of the kit open inside the window; key bindings stay quiet meanwhile.
  QPointer<KeyBindingService> keyBindings(services_.keyBindings);
  GlassModal::setOpenedHook([keyBindings](QWidget* layer) {
    if (keyBindings) keyBindings->watchModal(layer);
  });
  connect(&SystemAppearance::instance(), &SystemAppearance::changed, this, [this] {
    if (services_.theme->themeMode() == ThemeMode::system) rebuild();
  });
}

void MainApp::wireAccountSwitch() {
  connect(frame_->navigator(), &Navigator::routesChanged, this, &MainApp::followSignedInShell);
  followSignedInShell();
}

void MainApp::followSignedInShell() {
  if (disposed_ || !frame_) return;
  // The signed-in shell stays mounted under pages opened on top of it (settings, changelog).
  AppShell* shell = nullptr;
  Navigator* navigator = frame_->navigator();
  for (int i = navigator->count() - 1; i >= 0 && !shell; --i) shell = qobject_cast<AppShell*>(navigator->widget(i));
  if (accountSwitch_ && accountSwitch_->parent() == shell) return;
  if (AccountSwitchHandler* old = std::exchange(accountSwitch_, nullptr)) {
    // The old shell's switch hears no further link. A switch it is still running completes
    // (without a word, its shell being gone) before it is freed; the shell no longer owns it.
    old->controller()->attach(nullptr);
    old->setParent(this);
    if (old->controller()->running()) {
      connect(old->controller(), &AccountSwitchController::finished, old, &QObject::deleteLater);
    } else {
      old->deleteLater();
    }
  }
  // The switch lives with the shell it belongs to; a switch that succeeds replaces the shell
  // with a fresh one, which gets its own.
  if (shell) accountSwitch_ = new AccountSwitchHandler(services_, shell);
}

void MainApp::runWindowPass() {
  if (disposed_) return;
  // The frame was built for the mode and pin in force before they are read: it is rebuilt
  // only when a stored one differs (a rebuild restyles every page).
  const WindowMode modeBefore = services_.windowMode->mode();
  const bool pinnedBefore = services_.windowPin->isPinned();
  loadingWindowState_ = true;
  services_.windowMode->load();
  services_.windowPin->load();
  loadingWindowState_ = false;
  if (services_.windowMode->mode() != modeBefore || services_.windowPin->isPinned() != pinnedBefore) rebuild();
  const bool remember = platform::Preferences::instance().getBool(ThemeService::kRememberWindowSizeKey, false);
  services_.windowMode->applyCurrentMode(remember);
  services_.windowPin->applyCurrentState();
}

QWidget* MainApp::makeLoginScreen(bool reportAutoLoginChecked, QWidget* parent) {
  std::function<void()> onChecked;
  if (reportAutoLoginChecked) {
    QPointer<MainApp> self(this);
    onChecked = [self] {
      if (!self || self->homeReady_) return;
      self->homeReady_ = true;
      Q_EMIT self->homeReadyChanged();
    };
  }
  return new LoginScreen(services_, std::move(onChecked), parent);
}

void MainApp::onWindowStateChanged() {
  if (!loadingWindowState_) rebuild();
}

void MainApp::rebuild() {
  if (disposed_) return;
  const AppThemeData theme = AppTheme::getTheme(*services_.theme);
  // A change between light and dark cross-fades from the old frame to the new one.
  QPixmap previous;
  if (frame_ && frame_->isVisible() && theme.brightness != AppColors::current()) previous = frame_->grab();
  AppTheme::apply(theme);
  if (frame_) {
    for (int i = 0; i < frame_->navigator()->count(); ++i) {
      QWidget* route = frame_->navigator()->widget(i);
      if (route->metaObject()->indexOfMethod("rebuild()") >= 0) QMetaObject::invokeMethod(route, "rebuild");
    }
    frame_->update();
  }
  if (!previous.isNull()) crossFadeFrom(previous);
  Q_EMIT rebuilt();
}

void MainApp::crossFadeFrom(const QPixmap& previous) {
  const int duration = SystemAppearance::instance().animationMs(AppTheme::kThemeAnimationMs);
  if (duration <= 0) return;
  auto* overlay = new QLabel(frame_);
  overlay->setObjectName(QStringLiteral("themeCrossFade"));
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  overlay->setPixmap(previous);
  overlay->setGeometry(frame_->rect());
  auto* effect = new QGraphicsOpacityEffect(overlay);
  overlay->setGraphicsEffect(effect);
  overlay->show();
  overlay->raise();
  auto* fade = new QPropertyAnimation(effect, "opacity", overlay);
  fade->setDuration(duration);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
  fade->start();
}

void MainApp::onLocaleChanged() {
  // The tray menu takes the new language here once the tray exists.
  if (frame_) AppLocalizationsScope::install(frame_, services_.language->locale());
  rebuild();
}

void MainApp::onThemeChanged() {
  const bool remember = services_.theme->rememberWindowSize();
  if (remember != lastRememberWindowSize_) {
    lastRememberWindowSize_ = remember;
    services_.windowMode->reapply(remember);
  }
  rebuild();
}

QCoro::Task<void> MainApp::performForceLogout(std::optional<QString> message) {
  QPointer<MainApp> self(this);
  log(QStringLiteral("Performing force logout due to session loss."));
  if (services_.sip) services_.sip->disconnect();
  co_await ApiClient::logout();
  if (!self) co_return;
  services_.blf->clear();
  services_.callerNames->clear();
  services_.queueStats->clear();
  services_.scripts->clear();
  services_.supervisor->clearBoards();
  services_.chat->clear();
  co_await BrandingService::instance().clear();
  if (!self) co_return;
  if (Navigator* navigator = navigatorKey()) {
    const bool hasMessage = message.has_value();
    frame_->snackBar()->show(hasMessage ? *message : kDefaultSignOutText,
                             hasMessage ? kServerSignOutSnackMs : kDefaultSignOutSnackMs);
    navigator->pushAndRemoveAll(makeLoginScreen(false));
  }
  Q_EMIT forceLogoutFinished();
}

void MainApp::onDeviceNotification(const QVariantMap& notification) {
  const QString extension = platform::Preferences::instance().getString(QStringLiteral("sip_extension"));
  if (const auto receive = DeviceRegistrationService::receiveCallsFromEvent(notification, extension)) {
    platform::logLine(QStringLiteral("app"),
                      QStringLiteral("Receive calls set to %1 in the webapp").arg(*receive ? "true" : "false"));
    if (services_.sip) services_.sip->setCallsSuppressed(!*receive);
    return;
  }
  if (DeviceRegistrationService::isRevocationForThisInstall(notification, extension)) {
    platform::logLine(QStringLiteral("app"), QStringLiteral("this device was removed in the webapp — signing out"));
    services_.session->logoutWhenIdle(QStringLiteral("device removed in the webapp"));
  }
}

void MainApp::onPermissionModeChanged(int mode) {
  if (mode != 7) return;
  platform::logLine(QStringLiteral("app"), QStringLiteral("role changed to Owner — reloading app data"));
  services_.refresh->triggerRefresh();
}

void MainApp::showDialFailure(const QString& text) {
  if (!navigatorKey() || !frame_) return;
  const AppLocalizationsScope* scope = AppLocalizationsScope::find(frame_);
  frame_->snackBar()->show(scope ? localizedDialFailure(text, scope->table()) : text, 4000, true);
}

void MainApp::showChannelMessageTooLarge() {
  if (!frame_) return;
  frame_->snackBar()->show(AppLocalizations::of(frame_).channelMessageTooLarge(), kChannelNoticeSnackMs, true);
}

void MainApp::showDialLinkNotice(DialLinkNotice notice, const QString& detail) {
  if (!navigatorKey() || !frame_) return;
  const AppLocalizations& l10n = AppLocalizations::of(frame_);
  QString text;
  switch (notice) {
    case DialLinkNotice::notConnected: text = l10n.dialLinkNotConnected(); break;
    case DialLinkNotice::readyInDialer: text = l10n.dialLinkReadyInDialer(); break;
    case DialLinkNotice::otherPhoneSystem: {
      // The host comes from a web page: shown as plain text, and not at any length.
      const QString host = detail.size() > kLinkHostShown ? detail.left(kLinkHostShown - 1) + QChar(0x2026) : detail;
      text = l10n.dialLinkOtherPhoneSystem(host);
      break;
    }
  }
  frame_->snackBar()->show(text, 4000, true);
}

void MainApp::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // The channel subscriptions are cancelled here once they exist.
  if (engine_) platform::MethodChannel(engine_, kLinksChannel, platform::ChannelSide::app).setMethodCallHandler(nullptr);
  // The meeting service finishes its dispose on its own and is freed after it.
  MeetService* meet = services_.meet;
  meet->setParent(nullptr);
  services_.meet = nullptr;
  QCoro::connect(meet->dispose(), meet, [meet] { meet->deleteLater(); });
  services_.chat->dispose();
  services_.wrapup->dispose();
  services_.callSessions->dispose();
  if (services_.trayCall) services_.trayCall->dispose();
  services_.callLanding->dispose();
  services_.dialLinkRouter->dispose();
  services_.callProfiles->dispose();
  services_.deepLinks->dispose();
  // The dialer prefill controller is disposed here once it exists; the protocol handler
  // service holds nothing to let go.
  for (const auto& subscription : std::as_const(subscriptions_)) disconnect(subscription);
  subscriptions_.clear();
  services_.session->dispose();
  disconnect(qApp, nullptr, this, nullptr);
  disconnect(services_.language, nullptr, this, nullptr);
  disconnect(services_.theme, nullptr, this, nullptr);
  disconnect(&SystemAppearance::instance(), nullptr, this, nullptr);
  delete memoryTrimmer_;  // with its event filter
  if (keyFilter_) {
    qApp->removeEventFilter(keyFilter_);
    delete keyFilter_;
  }
  GlassModal::setOpenedHook(nullptr);
  unwireSettings();
  if (frame_) disconnect(frame_->navigator(), nullptr, this, nullptr);
  if (accountSwitch_) accountSwitch_->controller()->attach(nullptr);
  services_.keyBindings->dispose();
  // The frame and every screen in it work with the services, which go with the root: the
  // frame goes first, also out of a window that outlives the root.
  if (rootFrame().data() == frame_.data()) rootFrame() = nullptr;
  RootFrame::clear(frame_.data());
  delete frame_.data();
  frame_ = nullptr;
}

}  // namespace tesmo
