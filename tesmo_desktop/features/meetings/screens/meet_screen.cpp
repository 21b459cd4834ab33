/*
 * Runs the meetings tab, which shows a loading, an unavailable or a home view. The constructor
 * builds the views and starts load(), which gets the client and the user's identity and passes on
 * to loadCapabilities(); a compatible answer builds the home, and other outcomes lead to the
 * unavailable page with its retry button. The home calls back into this class, its host, to open
 * pages, show toasts and ask questions. Rooms and the history page lie over the home in
 * navigator_, where a coroutine waits for them to close and popTo() takes them down. The schedule
 * card follows the user's schedule access once the home exists.
 */
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_gap.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHideEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>

#include "media/media_engine.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/meet_schedule_access.h"
#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_section.h"
#include "tesmo_desktop/features/meetings/screens/meet_waiting_route.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_meet/src/core/meet_file_drop_host.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/home/meet_history_screen.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/home/meet_home_lobby_view.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/rules/meet_theme.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("MeetScreen"));

// The desktop's title bar is drawn over the window's content: the meetings start below it.
constexpr int kTitleBarClearance = 40;
constexpr int kToastMs = 4000;
// Which of the tab's own reasons the unavailable page shows (a property of its message label,
// so that a change of language rewrites it); a reason the server gave is shown as it came.
constexpr const char* kReasonProperty = "tesmoReason";
// kNoReason has to stay 0: a property that was never set reads as 0 through toInt(), so a label
// without a reason is left alone when the language changes.
enum Reason { kNoReason, kSignInAgain, kServiceUnavailable };

// kNoReason gives empty text, since the message then comes from the failed request and has no
// translation here.
QString reasonText(const AppLocalizations& l, int reason) {
  switch (reason) {
    case kSignInAgain: return l.meetTabSignInAgain();
    case kServiceUnavailable: return l.meetTabServiceUnavailable();
    default: return QString();
  }
}

// A QLabel left to itself guesses whether its text is rich text. Plain text is forced because the
// unavailable page shows messages from the server, and markup in them must appear as typed
// characters.
QLabel* plainLabel(const QString& text, QWidget* parent, int pixelSize, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  label->setFont(f);
  return label;
}

// Whether a meeting screen's event ends what the home was launched for: its connection is over
// or failed, or the meeting failed (the client's own failure of a request has no meeting id and
// is not a meeting screen's).
bool meetEndsLaunch(const meet::MeetEvent& event) {
  if (event.kind == meet::MeetEventKind::connection)
    return event.state == meet::MeetConnectionState::disconnected || event.state == meet::MeetConnectionState::failed;
  // A failure counts only with a meeting id that is present and not empty, whereas a connection
  // event is judged by its state alone.
  return event.kind == meet::MeetEventKind::failure && event.meetingId && !event.meetingId->isEmpty();
}

}  // namespace

// services_ holds a copy of the services, because the schedule card is created from them long
// after this constructor's argument may be gone.
MeetScreen::MeetScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), meet_(services.meet), services_(std::make_unique<AppServices>(services)) {
  setObjectName(QStringLiteral("meetScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QWidget* body = new QWidget(this);
  stack_ = new QStackedLayout(body);
  outer->addWidget(meet::MeetTheme::wrap(body, std::nullopt, this));

  loadingView_ = plainLabel(QStringLiteral("…"), body, 14);
  loadingView_->setObjectName(QStringLiteral("meetLoading"));
  // setView() turns a View value straight into a stack index, so the loading, unavailable and home
  // pages must be added in the order of that enum.
  stack_->addWidget(loadingView_);

  unavailableView_ = new QWidget(body);
  unavailableView_->setObjectName(QStringLiteral("meetUnavailable"));
  {
    auto* column = new QVBoxLayout(unavailableView_);
    column->addStretch(1);
    QLabel* title = plainLabel(QString(), unavailableView_, 18, true);
    title->setObjectName(QStringLiteral("meetUnavailableTitle"));
    column->addWidget(title);
    unavailableMessage_ = plainLabel(QString(), unavailableView_, 14);
    unavailableMessage_->setObjectName(QStringLiteral("meetUnavailableMessage"));
    column->addWidget(unavailableMessage_);
    auto* retry = new QPushButton(unavailableView_);
    retry->setObjectName(QStringLiteral("meetTryAgain"));
    // Repeats just the capabilities request, on the client that load() already obtained. The old
    // answer is dropped and the loading view shown before the new request starts.
    connect(retry, &QPushButton::clicked, this, [this] {
      if (!client_) return;
      capabilities_.reset();
      setView(View::loading);
      QCoro::connect(loadCapabilities(), this, [] {});
    });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(retry);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    // One function sets the texts now and is handed to followLanguage() for later changes, which
    // is why the title and the button are created without text.
    auto apply = [this, title, retry](const AppLocalizations& l) {
      title->setText(l.meetTabUnavailableTitle());
      retry->setText(l.meetTabTryAgain());
      const int reason = unavailableMessage_->property(kReasonProperty).toInt();
      if (reason != kNoReason) unavailableMessage_->setText(reasonText(l, reason));
    };
    apply(AppLocalizations::of(this));
    followLanguage(this, apply);
  }
  stack_->addWidget(unavailableView_);

  // The meetings' own page stack: the home first, the rooms over it.
  auto* panel = new QWidget(body);
  panel->setObjectName(QStringLiteral("meetPanel"));
  // The meeting palette's background, also under the title bar.
  panel->setAutoFillBackground(true);
  auto* panelBox = new QVBoxLayout(panel);
  panelBox->setContentsMargins(0, kTitleBarClearance, 0, 0);
  // Under a banner the meetings start right below it.
  titleBarGap::follow(panel, kTitleBarClearance, 0);
  navigator_ = new QStackedWidget(panel);
  navigator_->setObjectName(QStringLiteral("meetNavigator"));
  panelBox->addWidget(navigator_);
  stack_->addWidget(panel);

  // A child of the whole screen that belongs to no layout, so it can float over whichever view is
  // showing; toast() sizes and places it.
  toastLabel_ = new QLabel(this);
  toastLabel_->setObjectName(QStringLiteral("meetHomeToast"));
  toastLabel_->setTextFormat(Qt::PlainText);
  toastLabel_->setWordWrap(true);
  toastLabel_->setAlignment(Qt::AlignCenter);
  toastLabel_->setStyleSheet(QStringLiteral("background-color: #323232; color: white; border-radius: 8px; padding: 10px 16px;"));
  toastLabel_->hide();
  toastTimer_ = new QTimer(this);
  toastTimer_->setSingleShot(true);
  connect(toastTimer_, &QTimer::timeout, toastLabel_, &QWidget::hide);

  if (meet_) meet_->installBackgroundBackend();
  // The access can change before the home exists. placeScheduleCard() then returns without doing
  // anything, and buildHome() calls it again.
  connect(&MeetScheduleAccess::instance(), &MeetScheduleAccess::changed, this, [this] { placeScheduleCard(); });
  // A QCoro task starts running at once, so load() may reach setView() before this call returns.
  // The views and labels it touches have to exist by now, which keeps this line last.
  QCoro::connect(load(), this, [] {});
}

// The lobby was built on the home state, so it is disposed first.
MeetScreen::~MeetScreen() {
  if (lobby_) lobby_->dispose();
  if (home_) home_->dispose();
  // A meeting that ends with its screen leaves no live indicator behind.
  if (meet_ && meet_->meetingLive()) {
    // The flag is cleared from the event loop, after this destructor has returned. The service is
    // the timer's context, so nothing runs if the service is destroyed before then.
    QPointer<MeetService> meet(meet_);
    QTimer::singleShot(0, meet, [meet] {
      if (meet) meet->setMeetingLive(false);
    });
  }
}

QString MeetScreen::unavailableText() const { return unavailableMessage_->text(); }

// Index 0 is the home, so a room can only be on a page above it. That page is the theme wrapper,
// hence the search among its children; with the history page on top the search finds nothing and
// gives null.
meet::MeetRoomScreen* MeetScreen::room() const {
  QWidget* top = navigator_->currentWidget();
  if (!top || navigator_->currentIndex() == 0) return nullptr;
  return top->findChild<meet::MeetRoomScreen*>();
}

void MeetScreen::setView(View view) {
  view_ = view;
  stack_->setCurrentIndex(int(view));
  // Has to come after view_ is set, because it reads the new view.
  prepareMeetingMedia();
  Q_EMIT viewChanged();
}

void MeetScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // dropHost_ is null until load() has a client. Spontaneous events come from the window system,
  // such as restoring a minimised window, and change nothing here. isHidden() tells whether this
  // widget itself was hidden, as a page stack does on switching; a hidden ancestor does not count.
  if (dropHost_ && !event->spontaneous()) dropHost_->setEnabled(!isHidden());
  prepareMeetingMedia();
}

void MeetScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Another page is shown: drops and pastes are no longer the meetings'. A minimised window
  // keeps its page.
  if (dropHost_ && !event->spontaneous()) dropHost_->setEnabled(!isHidden());
}

// Needs both the home view and a visible page, and either can come last, so setView() and
// showEvent() both call it. If the capabilities arrive while another page is shown, setView()
// passes without effect and the later showEvent() does the work.
void MeetScreen::prepareMeetingMedia() {
  if (view_ == View::home && isVisible()) media::MediaEngine::prepare(media::MediaUse::certificate);
}

// Fills client_, dropHost_ and identity_ before it goes on to loadCapabilities(), because
// buildHome() reads the client and the identity as soon as a good answer arrives.
QCoro::Task<void> MeetScreen::load() {
  QPointer<MeetScreen> self(this);
  QPointer<MeetService> meet(meet_);
  if (!meet) co_return;
  auto client = co_await meet->client();
  if (!self) co_return;
  if (!client) {
    // The reason is stored next to the text so that a language change knows which sentence to
    // translate again.
    unavailableMessage_->setProperty(kReasonProperty, kSignInAgain);
    unavailableMessage_->setText(reasonText(AppLocalizations::of(this), kSignInAgain));
    setView(View::unavailable);
    co_return;
  }
  client_ = client;
  // Files dropped anywhere on the page, or pasted into it, while the page is shown.
  if (const auto delegate = meet ? meet->attachmentDelegate() : nullptr) {
    dropHost_ = new meet::MeetFileDropHost(this, delegate.get());
    dropHost_->setEnabled(!isHidden());
  }
  auto& prefs = platform::Preferences::instance();
  auto pref = [&prefs](const char* key) { return prefs.getString(QString::fromLatin1(key)).trimmed(); };
  // Blank parts are left out before joining, so a first name "Ann" with an empty last name gives
  // "Ann" without a trailing space.
  QStringList name;
  for (const char* key : {"first_name", "last_name"})
    if (!pref(key).isEmpty()) name << pref(key);
  identity_ = meet::MeetUserIdentity{name.join(QLatin1Char(' ')), pref("user_email"), pref("user_image")};
  co_await loadCapabilities();
}

QCoro::Task<void> MeetScreen::loadCapabilities() {
  QPointer<MeetScreen> self(this);
  // With a first load holding 1 and a retry holding 2, an answer for 1 that comes after the retry
  // has started finds 2 in the member and is ignored.
  const quint64 generation = ++capabilityGeneration_;
  auto client = client_;
  const auto result = co_await client->capabilities();
  // An older load that answers late never replaces the newest one's answer.
  if (!self || generation != capabilityGeneration_) co_return;
  if (result.ok() && result->isCompatibleV1()) {
    capabilities_ = result.value();
    buildHome();
    setView(View::home);
    co_return;
  }
  // An answer that is not compatible, and a failure without details, both give the tab's own text.
  // kNoReason is left for a failure that has details, so failure() is known to be set where its
  // message is read below.
  const int reason = result.ok() || !result.failure() ? kServiceUnavailable : kNoReason;
  unavailableMessage_->setProperty(kReasonProperty, reason);
  unavailableMessage_->setText(reason == kNoReason ? result.failure()->message
                                                   : reasonText(AppLocalizations::of(this), reason));
  setView(View::unavailable);
}

// Builds the home once; a further good answer keeps the one that exists. The order matters: the
// config is moved into the state, the view is built on the state, the card and the lobby attach to
// the view, and start() comes when they are in place.
void MeetScreen::buildHome() {
  if (home_) return;
  meet::MeetHomeConfig config;
  config.backend = std::make_shared<meet::MeetApiHomeBackend>(meet::MeetApiService::forClient(client_));
  config.identity = identity_;
  // The home's launch events go to the client's event stream too.
  config.client = client_;
  // Only a user whose name and e-mail are known starts, rejoins and ends meetings.
  if (identity_ && identity_->isComplete()) {
    // The name is copied, so the function does not depend on identity_ when it is called later.
    // Without this function openHistory() does not open a page either.
    const QString displayName = identity_->displayName;
    config.hostAuth = [displayName]() -> QCoro::Task<std::optional<meet::MeetHostAuth>> {
      co_return std::optional<meet::MeetHostAuth>(meet::MeetBearerHostAuth{displayName});
    };
  }
  for (const QString& feature : capabilities_->features) config.features.insert(feature);
  // This screen is passed as the host that the state calls for openRoom(), openWaitingRoom(),
  // toast() and confirmEnd().
  auto* state = new meet::MeetHomeState(std::move(config), this, {}, this);
  home_ = state;
  // A meeting that is over, or failed, returns the home to its own request, so that a start
  // request is not run again and the next one is new.
  connect(client_.get(), &meet::TesmoMeetClient::events, this, [this](const meet::MeetEvent& event) {
    if (!meetEndsLaunch(event)) return;
    QPointer<MeetScreen> self(this);
    // Waits for the next turn of the event loop, so the request changes after the handling of this
    // event has returned and not in the middle of it. The screen or the home may be gone by then,
    // hence both checks.
    QTimer::singleShot(0, this, [self] {
      if (self && self->home_) self->home_->setLaunchRequest(meet::MeetLaunchRequest{});
    });
  });
  homeView_ = new meet::MeetHomeView(state, navigator_);
  navigator_->addWidget(homeView_);
  navigator_->setCurrentWidget(homeView_);
  connect(homeView_, &meet::MeetHomeView::historyEntryChosen, this, [this](const QString& meetingId) {
    QCoro::connect(openHistory(meetingId), this, [] {});
  });
  placeScheduleCard();
  // The pre-join preview beside the cards, on the meeting service's devices and join preferences.
  lobby_ = new meet::MeetHomeLobby(state, meetServiceLobbyConfig(meet_), this);
  homeView_->setPreviewColumn(new meet::MeetHomeLobbyView(lobby_, true));
  state->start();
}

meet::MeetHomeLobbyView* MeetScreen::lobbyView() const {
  return homeView_ ? qobject_cast<meet::MeetHomeLobbyView*>(homeView_->previewColumn()) : nullptr;
}

// The section is looked up in the home view each time it is needed; null means that no card is
// placed.
ScheduleSection* MeetScreen::scheduleCard() const {
  return homeView_ ? qobject_cast<ScheduleSection*>(homeView_->extraCard()) : nullptr;
}

// Compares what should be there with what is, so repeated calls are harmless. The card needs both
// the right to schedule and a saved sip_domain; losing either one removes it at the next call.
void MeetScreen::placeScheduleCard() {
  if (!homeView_) return;
  const QString host = platform::Preferences::instance().getString(QStringLiteral("sip_domain")).trimmed();
  const bool wanted = MeetScheduleAccess::instance().value().canSchedule && !host.isEmpty();
  if (!wanted) {
    if (scheduleCard()) homeView_->setExtraCard(nullptr);
    return;
  }
  // A card already in place is kept as it is. Its start permission is therefore the one from its
  // creation, while its list height is kept up to date by resizeEvent().
  if (scheduleCard()) return;
  // Starting is for a user the meeting service knows by name and e-mail, as hosting is.
  const bool canStart = identity_ && identity_->isComplete();
  // The section holds the callback, so it goes through a QPointer and does nothing once the screen
  // is gone.
  QPointer<MeetScreen> self(this);
  auto onStart = [self](const ScheduledMeeting& meeting) {
    if (self) self->startScheduled(meeting);
  };
  ScheduleSection* section = createScheduleSection(*services_, onStart, canStart, scheduleListHeight());
  section->setObjectName(QStringLiteral("meetScheduleCard"));
  homeView_->setExtraCard(section);
}

// Two fifths of the page stack's height, held between 180 and 360: a height of 400 gives 160 and
// is raised to 180, 700 gives 280, and 1000 gives 400 and is cut to 360.
int MeetScreen::scheduleListHeight() const {
  return std::clamp(int(navigator_->height() * 0.4), 180, 360);
}

void MeetScreen::startScheduled(const ScheduledMeeting& meeting) {
  if (!home_) return;
  const meet::MeetLaunchRequest request = scheduledLaunchRequest(meeting);
  // The same meeting started again after leaving it is a new request for the home.
  if (home_->config().launchRequest == request) home_->setLaunchRequest(meet::MeetLaunchRequest{});
  home_->setLaunchRequest(request);
}

void MeetScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (ScheduleSection* section = scheduleCard()) {
    const int height = scheduleListHeight();
    // New options are set only when the limited height differs. Growing the page stack from 1000
    // to 1200 leaves it at 360, so the section is not touched.
    if (section->options().maxListHeight != height) {
      ScheduleSectionOptions options = section->options();
      options.maxListHeight = height;
      section->setOptions(options);
    }
  }
}

// Takes a page off the stack and brings the home back. A null route was destroyed while it was
// open and needs no work. removeWidget() leaves the page alive as a child of the stack, so it is
// hidden here and deleted once control returns to the event loop.
void MeetScreen::popTo(QWidget* route) {
  if (!route) return;
  navigator_->removeWidget(route);
  route->hide();
  route->deleteLater();
  if (homeView_) navigator_->setCurrentWidget(homeView_);
}

QCoro::Task<void> MeetScreen::openRoom(meet::MeetHomeRoomRequest request) {
  QPointer<MeetScreen> self(this);
  if (!meet_ || !client_) co_return;
  auto* screen = new meet::MeetRoomScreen(
      meet_->createRoom(meetHostRoomOpening(client_, request, lobby_, navigator_, capabilities_)));
  // The wrapper is the page on the stack, while the wait below is on the screen inside it. The
  // QPointer lets popTo() see when the wrapper has already been destroyed.
  QPointer<QWidget> route(meet::MeetTheme::wrap(screen));
  route->setObjectName(QStringLiteral("meetRoomRoute"));
  navigator_->addWidget(route);
  navigator_->setCurrentWidget(route);
  // Also ends when the screen is destroyed, for instance together with this tab; self is then null
  // and the stack is left alone.
  co_await meetSignalOrGone(QPointer<meet::MeetRoomScreen>(screen), &meet::MeetRoomScreen::closeRequested);
  if (self) popTo(route);
}

// Everything the route needs is put into it before the wait, and no member is used afterwards, so
// this coroutine needs no QPointer to the screen. Without a lobby the route keeps its default
// preferences and effect.
QCoro::Task<void> MeetScreen::openWaitingRoom(meet::MeetHomeWaitingRequest request) {
  MeetWaitingRoute route;
  route.navigator = navigator_;
  route.home = homeView_.data();
  route.meet = meet_;
  route.client = client_;
  route.capabilities = capabilities_;
  route.holdsMeetPage = true;
  if (lobby_) {
    route.preferences = lobby_->currentPreferences();
    route.backgroundEffect = lobby_->joinBackgroundEffect();
  }
  co_await runMeetWaitingRoute(std::move(route), std::move(request));
}

// Opens one history page at a time, and only for a user with host authorization, which buildHome()
// sets up for a complete identity.
QCoro::Task<void> MeetScreen::openHistory(QString meetingId) {
  QPointer<MeetScreen> self(this);
  if (!home_ || !client_ || !home_->config().hostAuth || historyPage()) co_return;
  // The entry is copied, since the home's list may change during the wait for the authorization.
  // If an id occurs twice, the later entry is taken; an unknown id opens nothing.
  std::optional<meet::MeetCollaborationHistoryEntry> entry;
  for (const auto& e : home_->history())
    if (e.meetingId == meetingId) entry = e;
  if (!entry) co_return;
  const std::optional<meet::MeetHostAuth> auth = co_await home_->config().hostAuth();
  // The service is tested again after the wait because the page takes its attachment delegate from
  // it.
  if (!self || !auth || !meet_) co_return;
  auto* page = new meet::MeetHistoryScreen(meet::MeetApiService::forClient(client_), *auth, *entry,
                                           meet_->attachmentDelegate().get());
  QPointer<QWidget> route(meet::MeetTheme::wrap(page));
  route->setObjectName(QStringLiteral("meetHistoryRoute"));
  navigator_->addWidget(route);
  navigator_->setCurrentWidget(route);
  co_await meetSignalOrGone(QPointer<meet::MeetHistoryScreen>(page), &meet::MeetHistoryScreen::closeRequested);
  if (self) popTo(route);
}

// The counterpart of room() for the history page; openHistory() uses it to refuse a second one.
meet::MeetHistoryScreen* MeetScreen::historyPage() const {
  QWidget* top = navigator_->currentWidget();
  if (!top || navigator_->currentIndex() == 0) return nullptr;
  return top->findChild<meet::MeetHistoryScreen*>();
}

void MeetScreen::toast(const QString& text) {
  lastToast_ = text;
  toastLabel_->setText(text);
  // The screen's width less 40, held between 200 and 420: a width of 300 gives 260, and 900 gives
  // 420. The width is fixed before adjustSize() so that the wrapped text decides the height, and
  // the position below depends on that height.
  const int width = std::min(420, std::max(200, this->width() - 40));
  toastLabel_->setFixedWidth(width);
  toastLabel_->adjustSize();
  toastLabel_->move((this->width() - toastLabel_->width()) / 2, this->height() - toastLabel_->height() - 24);
  toastLabel_->show();
  toastLabel_->raise();
  // Starting a running timer begins its time anew, so a second toast gets its full four seconds
  // even when the first was about to vanish.
  toastTimer_->start(kToastMs);
}

QCoro::Task<bool> MeetScreen::writeClipboard(QString text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) co_return false;
  clipboard->setText(text);
  // The write is done once the clipboard reads back what was written.
  co_return clipboard->text() == text;
}

// Gives true for the end button, false for the keep button, and none when the dialog closes in
// another way, such as the Escape key or being destroyed with the screen.
QCoro::Task<std::optional<bool>> MeetScreen::confirmEnd(QString title, QString text) {
  QPointer<QDialog> dialog(new QDialog(this));
  dialog->setObjectName(QStringLiteral("meetEndDialog"));
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  auto* column = new QVBoxLayout(dialog);
  auto* heading = new QLabel(title, dialog);
  heading->setTextFormat(Qt::PlainText);
  QFont f = heading->font();
  f.setBold(true);
  f.setPixelSize(16);
  heading->setFont(f);
  column->addWidget(heading);
  auto* body = new QLabel(text, dialog);
  body->setTextFormat(Qt::PlainText);
  body->setWordWrap(true);
  column->addWidget(body);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  const AppLocalizations& l = AppLocalizations::of(this);
  auto* keep = new QPushButton(l.meetTabEndKeep(), dialog);
  keep->setObjectName(QStringLiteral("meetEndKeep"));
  auto* end = new QPushButton(l.meetTabEndConfirm(), dialog);
  end->setObjectName(QStringLiteral("meetEndConfirm"));
  end->setStyleSheet(QStringLiteral("QPushButton { background-color: #d93025; color: white; border-radius: 6px; padding: 6px 14px; }"));
  row->addWidget(keep);
  row->addWidget(end);
  column->addLayout(row);
  // The button handlers write to this variable by reference. It lives in the coroutine's frame and
  // so stays in place during the wait, and it is set before done() so that the answer is ready
  // when the wait ends.
  std::optional<bool> answer;
  connect(keep, &QPushButton::clicked, dialog, [&answer, d = dialog.data()] {
    answer = false;
    d->done(QDialog::Rejected);
  });
  connect(end, &QPushButton::clicked, dialog, [&answer, d = dialog.data()] {
    answer = true;
    d->done(QDialog::Accepted);
  });
  dialog->open();
  co_await meetSignalOrGone(dialog, &QDialog::finished);
  if (dialog) dialog->deleteLater();
  co_return answer;
}

}  // namespace tesmo
