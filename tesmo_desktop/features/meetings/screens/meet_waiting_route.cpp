/*
 * Takes a guest from the waiting room to the meeting room in one coroutine on a page stack, and
 * has helpers that fill a host's room opening and a lobby's configuration. runMeetWaitingRoute
 * shows a waiting page, suspends on a latch until admission or closing, then puts a room page in
 * its place and suspends until that closes. Meanwhile the waiting state can call connectAhead with
 * a token, and a session obtained that way is handed to the room. Pages, state, service and
 * navigator are held in QPointers, because they can be destroyed while the coroutine is suspended.
 */
#include "tesmo_desktop/features/meetings/screens/meet_waiting_route.h"

#include <QVBoxLayout>

#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/features/meetings/screens/meet_page_wait.h"
#include "tesmo_meet/src/core/meet_credential_provider.h"
#include "tesmo_meet/src/core/meet_async.h"
#include "tesmo_meet/src/home/meet_waiting_state.h"
#include "tesmo_meet/src/home/meet_waiting_view.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/home/meet_waiting_preview.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/session/meet_room_session.h"

namespace tesmo {
namespace {

// Connects a room session with the microphone and camera off, at most limitMs.
QCoro::Task<meet::MeetConnectedAhead> connectAhead(QPointer<MeetService> meetService, QString displayName,
                                                   std::optional<meet::MeetJoinPreferences> choices,
                                                   meet::MeetToken token, int limitMs) {
  meet::MeetConnectedAhead out;
  if (!meetService) co_return out;
  // Missing choices count as noise suppression on; only choices that switch it off pass false
  // here.
  const bool processing = !choices || choices->noiseSuppression;
  std::unique_ptr<meet::MeetRoomSession> session =
      meetService->roomSessionFactory(meet::MeetAudioProcessingOptions::all(processing))->create();
  meet::MeetRoomConnectOptions options;
  options.credentials = meet::MeetRoomCredentials{token.serverUrl, token.token};
  options.displayName = displayName;
  std::optional<meet::MeetJoinPreferences> devices = choices;
  if (!devices) {
    // Stored preferences fill in only the device ids below. The service is not used after this
    // suspension, so it needs no second check.
    if (auto preferences = meetService->preferences()) devices = co_await preferences->load();
  }
  if (devices) {
    options.microphoneId = devices->microphoneId;
    options.speakerId = devices->speakerId;
    options.cameraId = devices->cameraId;
  }
  const std::optional<meet::MeetResult<meet::MeetDone>> connected = co_await meet::meetWithin(
      session->connectRoom(options), std::chrono::milliseconds(limitMs), socketio::Scheduler::system(), session.get());
  // An empty optional means limitMs ran out, while a value that is not ok means the connection
  // itself failed; only the first sets timedOut.
  if (!connected || !connected->ok()) {
    out.timedOut = !connected;
    // The failure is copied out before closing, since the session is destroyed when this coroutine
    // returns.
    if (session->failure()) out.failure = session->failure();
    co_await session->close();
    co_return out;
  }
  out.session = std::move(session);
  co_return out;
}

// removeWidget only takes the page out of the stack without deleting it, hence the hide and
// deleteLater. Deletion is deferred because the caller may be running inside a signal of that very
// page. A null home leaves the current page as it is.
void dropPage(QStackedWidget* navigator, QWidget* home, QWidget* page) {
  if (!page) return;
  if (navigator) navigator->removeWidget(page);
  page->hide();
  page->deleteLater();
  if (navigator && home) navigator->setCurrentWidget(home);
}

}  // namespace

// The window is looked up on each call, so the answer follows a page that moves to another window.
// A destroyed page counts as hidden.
std::function<bool()> meetPageHiddenProbe(QWidget* page) {
  QPointer<QWidget> watched(page);
  return [watched] {
    QWidget* window = watched ? watched->window() : nullptr;
    return !window || !window->isVisible() || window->isMinimized();
  };
}

MeetRoomOpening meetHostRoomOpening(std::shared_ptr<meet::TesmoMeetClient> client, const meet::MeetHomeRoomRequest& request,
                                    const meet::MeetHomeLobby* lobby, QWidget* page,
                                    std::optional<meet::MeetCapabilities> capabilities) {
  MeetRoomOpening opening;
  opening.client = std::move(client);
  opening.meetingId = request.meetingId;
  opening.title = request.title;
  opening.token = request.token;
  opening.displayName = meet::meetDisplayNameOf(request.hostAuth);
  opening.host = true;
  opening.microphoneOn = request.microphoneOn;
  opening.cameraOn = request.cameraOn;
  // Without a lobby, choices and backgroundEffect keep their default values.
  if (lobby) {
    opening.choices = lobby->currentPreferences();
    opening.backgroundEffect = lobby->joinBackgroundEffect();
  }
  opening.pageHidden = meetPageHiddenProbe(page);
  opening.capabilities = std::move(capabilities);
  return opening;
}

namespace {

// Keeps the Meetings tab's page for the route's whole way: the request waiting, then the room
// it led to, until that is closed.
class MeetPageHold {
 public:
  // The flag is folded into the pointer: when off, meet_ is null and both constructor and
  // destructor do nothing.
  MeetPageHold(QPointer<MeetService> meet, bool on) : meet_(on ? std::move(meet) : nullptr) {
    if (meet_) meet_->holdMeetPage(true);
  }
  ~MeetPageHold() {
    if (meet_) meet_->holdMeetPage(false);
  }
  // A copy would release the hold a second time for a single acquisition.
  MeetPageHold(const MeetPageHold&) = delete;
  MeetPageHold& operator=(const MeetPageHold&) = delete;

 private:
  QPointer<MeetService> meet_;
};

}  // namespace

// Both arguments are taken by value so that they live in the coroutine frame across the
// suspensions.
QCoro::Task<void> runMeetWaitingRoute(MeetWaitingRoute route, meet::MeetHomeWaitingRequest request) {
  if (!route.navigator || !route.meet || !route.client) co_return;
  QPointer<MeetService> meetService = route.meet;
  // Lives in the coroutine frame, so every co_return below releases the hold.
  MeetPageHold hold(meetService, route.holdsMeetPage);
  meet::MeetWaitingParams params(meet::MeetApiService::forClient(route.client));
  params.meetingId = request.meetingId;
  params.title = request.title;
  params.guestToken = request.guestToken;
  params.displayName = request.displayName;
  params.avatarSeed = request.avatarSeed;
  params.avatarUrl = request.avatarUrl;
  params.microphoneOn = request.microphoneOn;
  params.cameraOn = request.cameraOn;
  params.lobby = request.lobby;
  params.lobbyCode = request.lobbyCode;
  params.serverSkewMs = request.serverSkewMs;
  params.soundPlayer = meetService->soundPlayer();
  QPointer<QStackedWidget> navigator = route.navigator;
  // Hidden: the window is not shown or is minimised.
  const std::function<bool()> pageHidden = meetPageHiddenProbe(navigator.data());
  params.pageHidden = pageHidden;
  const QString displayName = request.displayName;
  const std::optional<meet::MeetJoinPreferences> choices = route.preferences;
  // Captures copies, since the state keeps this callback and calls it later.
  params.connectAhead = [meetService, displayName, choices](meet::MeetToken token, int limitMs) {
    return connectAhead(meetService, displayName, choices, std::move(token), limitMs);
  };

  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("meetWaitingRoute"));
  // The page owns the state, so deleting the page also fires the destroyed signal used below.
  auto* state = new meet::MeetWaitingState(std::move(params), page);
  auto* view = new meet::MeetWaitingView(state);
  // The guest's own camera and microphone while waiting, on the choices they asked with.
  const meet::MeetJoinPreferences preferences = route.preferences.value_or(meet::MeetJoinPreferences::defaults());
  view->setPreviewColumn(new meet::MeetWaitingPreview(state, meetService->createLobbyMedia(preferences),
                                                      preferences.mirrorSelfView));
  QWidget* themed = meet::MeetTheme::wrap(view, std::nullopt, page);
  auto* box = new QVBoxLayout(page);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(themed);
  QPointer<QWidget> waitingPage(page);
  QPointer<meet::MeetWaitingState> waiting(state);
  route.navigator->addWidget(page);
  route.navigator->setCurrentWidget(page);
  if (route.onWaiting) route.onWaiting(state);
  state->start();

  // Either the guest is let in, or the page closes.
  MeetPageLatch outcome;
  bool admitted = false;
  // The flag is set before done is emitted, because the emit may resume the coroutine, which reads
  // it.
  QObject::connect(state, &meet::MeetWaitingState::admitted, &outcome, [&admitted, &outcome] {
    admitted = true;
    Q_EMIT outcome.done();
  });
  QObject::connect(state, &meet::MeetWaitingState::closeRequested, &outcome, &MeetPageLatch::done);
  // Without this, a page torn down from outside would leave the coroutine suspended and the page
  // hold in place.
  QObject::connect(state, &QObject::destroyed, &outcome, &MeetPageLatch::done);
  co_await meetSignalOrGone(QPointer<MeetPageLatch>(&outcome), &MeetPageLatch::done);
  if (!waitingPage || !waiting || !admitted) {
    dropPage(navigator, route.home, waitingPage);
    co_return;
  }
  if (!meetService || !navigator) {
    dropPage(navigator, route.home, waitingPage);
    co_return;
  }

  // The room replaces the waiting room: going back from it leads to the home.
  MeetRoomOpening opening;
  opening.client = route.client;
  opening.meetingId = request.meetingId;
  opening.title = request.title;
  // Dereferenced without a test: this relies on the token being present once admitted has fired.
  opening.token = *waiting->admittedToken();
  opening.displayName = request.displayName;
  opening.host = false;
  opening.moderatorAuth = meet::GuestMeetModeratorAuth{request.guestToken, request.displayName};
  // Read from the state rather than the request, as the guest may have switched them while
  // waiting.
  opening.microphoneOn = waiting->microphoneOn();
  opening.cameraOn = waiting->cameraOn();
  opening.choices = route.preferences;
  opening.backgroundEffect = route.backgroundEffect;
  opening.pageHidden = pageHidden;
  opening.capabilities = route.capabilities;
  // The session must be taken before the waiting page is dropped, as the state goes with it. It is
  // null when nothing was connected ahead.
  std::unique_ptr<meet::MeetRoomSession> ahead = waiting->takeSession();
  // Evaluated before ahead is moved away. A guest admitted while hidden but without a session gets
  // false here.
  const bool deferMedia = ahead != nullptr && waiting->hiddenAtAdmission();
  std::unique_ptr<meet::MeetRoomState> roomState = meetService->createRoom(opening, std::move(ahead), deferMedia);
  auto* screen = new meet::MeetRoomScreen(std::move(roomState));
  QPointer<QWidget> roomPage(meet::MeetTheme::wrap(screen));
  roomPage->setObjectName(QStringLiteral("meetRoomRoute"));
  navigator->addWidget(roomPage);
  navigator->setCurrentWidget(roomPage);
  // The room is already current, so no home is passed; otherwise the home would cover it.
  dropPage(navigator, nullptr, waitingPage);
  co_await meetSignalOrGone(QPointer<meet::MeetRoomScreen>(screen), &meet::MeetRoomScreen::closeRequested);
  // If the room page was destroyed rather than closed, roomPage is null and this does nothing.
  dropPage(navigator, route.home, roomPage);
}

meet::MeetHomeLobbyConfig meetServiceLobbyConfig(MeetService* meet) {
  meet::MeetHomeLobbyConfig config;
  QPointer<MeetService> service(meet);
  // The service is checked when media is requested, not now, because the lobby may outlive it.
  config.createMedia = [service](const meet::MeetJoinPreferences& preferences) -> std::unique_ptr<meet::MeetLobbyMedia> {
    if (!service) return nullptr;
    return service->createLobbyMedia(preferences);
  };
  if (meet) {
    config.preferences = meet->preferences();
    config.backgroundStore = meet->customBackgroundStore();
  }
  return config;
}

}  // namespace tesmo
