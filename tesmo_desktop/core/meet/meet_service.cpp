/*
 * Turns host names into meeting clients and opens rooms on them. A client is wrapped in a keep
 * together with its delegate and, for an authenticated join, its provider; the service holds one
 * keep for the tenant and one for the current join, and a room takes a further hold in createRoom,
 * so the last holder to let go triggers disposal. Joins are asynchronous and share a generation
 * counter: after a wait, a join goes on only if the counter still has the value it expects. Room
 * events flow back into the meeting-live flag through a guarded pointer, because a room may
 * outlive the service.
 */
#include "tesmo_desktop/core/meet/meet_service.h"

#include "tesmo_meet/src/livekit/livekit_device_monitor.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/livekit/livekit_peer.h"

#include <QDir>
#include <algorithm>
#include <QPointer>

#include "media/media_engine.h"
#include "tesmo_desktop/core/alerting/sound_player.h"
#include "tesmo_desktop/core/telephony/meet_media_interruption.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/session/meet_media_interruption.h"

#include "platform/credential_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/meet/meet_session_credential_provider.h"
#include "tesmo_desktop/features/meetings/widgets/meet_inline_video_view.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/views/meet_photo_loader.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("MeetService"));

// Gives either the configuration or the error text; callers tell the two apart by the type held,
// so a QString here always means failure.
std::variant<meet::TesmoMeetConfig, QString> configFor(const QString& host) {
  const auto uri = MeetService::controlPlaneUri(host);
  if (!uri) return QStringLiteral("cannot parse \"%1\" as an address").arg(host);
  return meet::TesmoMeetConfig::create(*uri);
}

// A room's hold on the client it was opened with: a child of the room's state, so it goes
// with the room.
class MeetClientHold : public QObject {
 public:
  // Parenting to the room ties the hold to QObject's child deletion, which runs after the room's
  // own destructor and members are done. The room can therefore still use its client while it
  // tears itself down.
  MeetClientHold(std::shared_ptr<MeetClientKeep> keep, QObject* room) : QObject(room), keep_(std::move(keep)) {}

 private:
  std::shared_ptr<MeetClientKeep> keep_;
};

}  // namespace

// A client the service made, with the credentials and the attachment delegate made for it; all
// three are disposed when the last holder lets go.
class MeetClientKeep {
 public:
  MeetClientKeep(std::shared_ptr<meet::TesmoMeetClient> client, std::shared_ptr<MeetSessionCredentialProvider> provider,
                 std::shared_ptr<meet::TesmoMeetAttachmentDelegate> delegate)
      : client(std::move(client)), provider(std::move(provider)), delegate(std::move(delegate)) {}
  // The provider is null for shared and guest clients, so each part is checked before it is
  // disposed.
  ~MeetClientKeep() {
    // Each of these finishes at once (nothing in them waits).
    if (provider) provider->dispose();
    if (client) client->dispose();
    if (delegate) delegate->dispose();
  }
  // A copy would dispose the same three objects a second time, while other holders may still use
  // them; sharing goes through shared_ptr alone.
  MeetClientKeep(const MeetClientKeep&) = delete;
  MeetClientKeep& operator=(const MeetClientKeep&) = delete;

  const std::shared_ptr<meet::TesmoMeetClient> client;
  const std::shared_ptr<MeetSessionCredentialProvider> provider;
  const std::shared_ptr<meet::TesmoMeetAttachmentDelegate> delegate;
};

MeetService::MeetService(QObject* parent)
    : QObject(parent),
      interruptions_(new meet::MeetMediaInterruptionStream(this)),
      preferences_(meet::createMeetPreferencesStore()) {
  installMeetDesktopViews();
  // The meeting avatars fetch pictures from the signed-in tenant's own host only.
  meet::MeetPhotoLoader::instance().setTenantHosts([] {
    // The preference is read on each call rather than captured once, so the permitted host follows
    // a change of tenant. Without a tenant the list is empty.
    const QString host = meet::meetTenantHostName(platform::Preferences::instance().getString(QStringLiteral("sip_domain")));
    return host.isEmpty() ? QStringList{} : QStringList{host};
  });
}

// The hook is process-wide, so it is cleared only while it still holds this service's backend; one
// that somebody else installed later stays in place.
MeetService::~MeetService() {
  // The backend this service installed goes with it (it talks through the main engine).
  if (installedBackend_ && meet::meetBackgroundBackendHook() == installedBackend_) meet::setMeetBackgroundBackendHook(nullptr);
  // What no room holds is disposed now; what a room holds, when that room goes.
  join_.reset();
  shared_.reset();
}

std::shared_ptr<meet::TesmoMeetClient> MeetService::joinClient() const {
  return join_ ? join_->client : std::shared_ptr<meet::TesmoMeetClient>();
}

std::shared_ptr<meet::TesmoMeetAttachmentDelegate> MeetService::attachmentDelegate() const {
  return shared_ ? shared_->delegate : std::shared_ptr<meet::TesmoMeetAttachmentDelegate>();
}

// Registers a new client so that createRoom can find its keep again from the bare client pointer.
// The list holds weak pointers, so being listed does not prolong a client's life, and expired
// entries are swept out on each call to stop the list growing with every join.
std::shared_ptr<MeetClientKeep> MeetService::keep(std::shared_ptr<meet::TesmoMeetClient> client,
                                                  std::shared_ptr<MeetSessionCredentialProvider> provider,
                                                  std::shared_ptr<meet::TesmoMeetAttachmentDelegate> delegate) {
  auto kept = std::make_shared<MeetClientKeep>(std::move(client), std::move(provider), std::move(delegate));
  std::erase_if(keeps_, [](const std::weak_ptr<MeetClientKeep>& k) { return k.expired(); });
  keeps_.push_back(kept);
  return kept;
}

std::shared_ptr<MeetClientKeep> MeetService::keepOf(const meet::TesmoMeetClient* client) const {
  if (!client) return nullptr;
  for (const std::weak_ptr<MeetClientKeep>& weak : keeps_) {
    // Locking before comparing matters: a live keep owns its client, so the address cannot belong
    // to a freed object whose memory was reused. A client made elsewhere matches nothing and gives
    // null.
    if (auto kept = weak.lock(); kept && kept->client.get() == client) return kept;
  }
  return nullptr;
}

// Without a factory both the hook and the remembered backend stay as they were. The backend is
// remembered so that the destructor can recognise it.
std::shared_ptr<meet::MeetBackgroundBackend> MeetService::installBackgroundBackend() {
  if (!backendFactory_) return nullptr;
  installedBackend_ = backendFactory_();
  meet::setMeetBackgroundBackendHook(installedBackend_, customBackgrounds_);
  return installedBackend_;
}

// Only scheme, host and port survive; path, query and user details of the input are dropped. For
// example, "meet.example:8443/room/5" gets https in front and becomes scheme https, host
// meet.example, port 8443 and path /meet/api/v1.
std::optional<QUrl> MeetService::controlPlaneUri(const QString& hostOrUrl) {
  QString text = hostOrUrl.trimmed();
  if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://"))) {
    text.prepend(QStringLiteral("https://"));
  }
  const QUrl parsed(text, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
  QUrl uri;
  uri.setScheme(parsed.scheme());
  uri.setHost(parsed.host());
  // QUrl reports -1 when the text names no port; the result then names none either and the
  // scheme's default applies.
  if (parsed.port() != -1) uri.setPort(parsed.port());
  uri.setPath(QStringLiteral("/meet/api/v1"));
  return uri;
}

// Compares the built configurations and not the texts, so a full meeting link and a bare host can
// match. Two texts that both fail to parse do not count as the same, even when they are identical.
bool MeetService::sameMeetOrigin(const QString& a, const QString& b) {
  const auto ca = configFor(a);
  const auto cb = configFor(b);
  if (!std::holds_alternative<meet::TesmoMeetConfig>(ca) || !std::holds_alternative<meet::TesmoMeetConfig>(cb)) {
    return false;
  }
  return std::get<meet::TesmoMeetConfig>(ca) == std::get<meet::TesmoMeetConfig>(cb);
}

// joinSession uses the session cookie only for hosts accepted here, so a looser test would send
// the tenant's credentials to another server. In the second case the tenant's own port is ignored,
// but the meeting text must name the REST port explicitly and use https.
bool MeetService::isTenantMeetOrigin(const QString& tenantDomain, const QString& meetingHost) {
  if (sameMeetOrigin(tenantDomain, meetingHost)) return true;
  const auto tenant = controlPlaneUri(tenantDomain);
  const auto meeting = controlPlaneUri(meetingHost);
  if (!tenant || !meeting || tenant->host().isEmpty()) return false;
  // The tenant's REST server (https on its host's REST port) serves its meetings as well.
  return meeting->scheme() == QLatin1String("https") && meeting->port() == kTenantRestPort &&
         meeting->host() == tenant->host();
}

// Connecting, connected and reconnecting all report true during one meeting; the comparison turns
// them into a single signal.
void MeetService::setMeetingLive(bool live) {
  if (meetingLive_ == live) return;
  meetingLive_ = live;
  Q_EMIT meetingLiveChanged(live);
}

// Counts holds and signals only when the count leaves or reaches zero: going 0, 1, 2, 1, 0 emits
// at the first and the last step. A release without a hold is clamped at 0, so it cannot cancel
// out a later hold.
void MeetService::holdMeetPage(bool hold) {
  const bool before = meetPageHeld();
  meetPageHolds_ = std::max(0, meetPageHolds_ + (hold ? 1 : -1));
  if (meetPageHeld() != before) Q_EMIT meetPageHeldChanged(meetPageHeld());
}

// Nothing in this coroutine waits, so it runs to its end within the call and two callers cannot
// both build a shared client. The cached client is reused only while the stored host text is
// exactly the same.
QCoro::Task<std::shared_ptr<meet::TesmoMeetClient>> MeetService::client() {
  const auto domain = platform::Preferences::instance().getOptionalString(QStringLiteral("sip_domain"));
  if (!domain || domain->trimmed().isEmpty()) co_return std::shared_ptr<meet::TesmoMeetClient>();
  if (shared_ && sharedDomain_ == *domain) co_return std::shared_ptr<meet::TesmoMeetClient>(shared_->client);
  // Another tenant's client goes (a room opened with it keeps it until the room closes). The
  // join client and the meeting-live flag belong to the rooms and pages that use them.
  shared_.reset();
  // Cleared before the new configuration is checked: if that fails, no client of the previous
  // tenant is left behind and the next call tries again.
  sharedDomain_.reset();
  const auto config = configFor(*domain);
  if (const QString* error = std::get_if<QString>(&config)) {
    log(QStringLiteral("invalid control plane URI for \"%1\": %2").arg(*domain, *error));
    co_return std::shared_ptr<meet::TesmoMeetClient>();
  }
  auto delegate = std::make_shared<meet::TesmoMeetAttachmentDelegate>();
  auto provider = std::make_shared<MeetSessionCredentialProvider>(*domain, std::nullopt);
  // Runs before the client receives the provider, so whatever the hook sets is in place before the
  // first request.
  if (providerHook_) providerHook_(*provider);
  auto client = std::make_shared<meet::TesmoMeetClient>(std::get<meet::TesmoMeetConfig>(config), provider, delegate);
  // The shared provider is never disposed here: it gives up by itself once the tenant changes.
  shared_ = keep(client, nullptr, delegate);
  sharedDomain_ = *domain;
  co_return client;
}

QCoro::Task<std::optional<meet::MeetApiService>> MeetService::api() {
  const std::shared_ptr<meet::TesmoMeetClient> shared = co_await client();
  if (!shared) co_return std::nullopt;
  co_return meet::MeetApiService::forClient(shared);
}

// Builds a client without a credential provider and makes it the join client, which lets go of the
// previous one. It does not advance the join generation; joinSession has already done that through
// disposeGuest.
std::shared_ptr<meet::TesmoMeetClient> MeetService::createGuestClient(const QString& meetingHost) {
  const QString host = meetingHost.trimmed();
  if (host.isEmpty()) return nullptr;
  const auto config = configFor(host);
  if (const QString* error = std::get_if<QString>(&config)) {
    log(QStringLiteral("invalid guest control plane URI for \"%1\": %2").arg(meetingHost, *error));
    return nullptr;
  }
  // The room a link opens uploads and saves chat files through its own client.
  auto delegate = std::make_shared<meet::TesmoMeetAttachmentDelegate>();
  auto client = std::make_shared<meet::TesmoMeetClient>(std::get<meet::TesmoMeetConfig>(config), nullptr, delegate);
  join_ = keep(client, nullptr, delegate);
  return client;
}

// Tries an authenticated join on the user's own tenant and falls back to a guest client. The host
// is taken by value because the coroutine may outlive the caller's string while it waits.
QCoro::Task<std::optional<MeetJoinSetup>> MeetService::joinSession(QString meetingHost) {
  QPointer<MeetService> self(this);
  // A room is about to open: its media's one-time start-up runs meanwhile, off this thread.
  media::MediaEngine::prepare(media::MediaUse::meeting);
  co_await disposeGuest();
  if (!self) co_return std::nullopt;
  // Read after disposeGuest has advanced the counter, so it identifies this join. If this join has
  // 3 and another starts, the counter becomes 4 and this one returns none at its next check,
  // leaving join_ to the newer join.
  const int generation = joinGeneration_;
  auto current = [&] { return self && joinGeneration_ == generation; };

  const auto cookie = co_await platform::CredentialStore::instance().read(QString::fromLatin1(kSessionCookieKey));
  if (!current()) co_return std::nullopt;
  const auto domain = platform::Preferences::instance().getOptionalString(QStringLiteral("sip_domain"));

  // Has no wait inside, so a check made just before calling it still holds when it replaces join_.
  auto guest = [&]() -> std::optional<MeetJoinSetup> {
    auto client = createGuestClient(meetingHost);
    if (!client) return std::nullopt;
    return MeetJoinSetup{client, std::nullopt};
  };

  // Guest access is the answer for no stored tenant, a meeting on a foreign host, or no session
  // cookie.
  if (!domain || !isTenantMeetOrigin(*domain, meetingHost) || !cookie || cookie->isEmpty()) co_return guest();

  const auto config = configFor(meetingHost);
  if (!std::holds_alternative<meet::TesmoMeetConfig>(config)) co_return guest();
  auto provider = std::make_shared<MeetSessionCredentialProvider>(meetingHost, *cookie);
  if (providerHook_) providerHook_(*provider);
  // The desktop saves and attaches files for the rooms it joins on its own tenant.
  auto delegate = std::make_shared<meet::TesmoMeetAttachmentDelegate>();
  auto client = std::make_shared<meet::TesmoMeetClient>(std::get<meet::TesmoMeetConfig>(config), provider, delegate);
  // Stored before the token is requested, so a disposeGuest during the wait can dispose this
  // provider and client. The local pointers keep the objects themselves in existence until the
  // coroutine ends.
  join_ = keep(client, provider, delegate);

  const auto token = co_await provider->accessToken(false);
  if (!current()) co_return std::nullopt;
  // No token means the server did not accept the session: the authenticated client is dropped and
  // the user can still enter as a guest.
  if (!token) {
    co_await disposeGuest();
    // The disposeGuest above advances the counter once itself, so 3 must now read 4; 5 or more
    // means that another join or disposal came in between.
    if (!self || joinGeneration_ != generation + 1) co_return std::nullopt;
    co_return guest();
  }
  auto identity = co_await provider->resolveIdentity();
  if (!current()) co_return std::nullopt;
  // Asks again because resolving the identity may have taken a while. If the credentials are gone
  // by now the join ends with none, not with a guest client.
  const auto again = co_await provider->accessToken(false);
  if (!current()) co_return std::nullopt;
  if (!again) co_return std::nullopt;
  // Without an identity from the provider, the stored profile stands in. Empty name parts are
  // skipped, so a missing first or last name leaves no stray space, and with both missing the name
  // is empty.
  if (!identity) {
    auto& prefs = platform::Preferences::instance();
    QStringList name;
    for (const char* key : {"first_name", "last_name"}) {
      const QString part = prefs.getString(QString::fromLatin1(key)).trimmed();
      if (!part.isEmpty()) name.append(part);
    }
    identity = meet::MeetUserIdentity{name.join(QLatin1Char(' ')), prefs.getString(QStringLiteral("user_email")).trimmed(),
                                      prefs.getString(QStringLiteral("user_image")).trimmed()};
  }
  co_return MeetJoinSetup{client, identity};
}

QCoro::Task<void> MeetService::disposeGuest() {
  // Advanced even when there is no join client, so that a join still waiting for its cookie
  // notices that it has been overtaken.
  ++joinGeneration_;
  // Disposed now unless a room still holds it.
  join_.reset();
  co_return;
}

QCoro::Task<void> MeetService::dispose() {
  setMeetingLive(false);
  QPointer<MeetService> self(this);
  co_await disposeGuest();
  // The service may be destroyed during the wait, and its members must not be touched after that.
  if (!self) co_return;
  shared_.reset();
  sharedDomain_.reset();
}

// A catalog set from outside wins. Otherwise callers share one monitor through a weak pointer: the
// returned pointer is what keeps it running, and after the last one is dropped the next call makes
// a new monitor.
std::shared_ptr<meet::MeetDeviceCatalog> MeetService::mediaDevices() {
  if (devices_) return devices_;
  std::shared_ptr<meet::MeetDeviceCatalog> monitor = monitor_.lock();
  if (!monitor) {
    monitor = std::make_shared<meet::livekit::GstDeviceCatalog>();
    monitor_ = monitor;
  }
  return monitor;
}

std::unique_ptr<meet::MeetLobbyMedia> MeetService::createLobbyMedia(const meet::MeetJoinPreferences& preferences) {
  meet::MeetLobbyMediaOptions options;
  options.audioProcessing = meet::MeetAudioProcessingOptions::all(preferences.noiseSuppression);
  options.preferredCameraId = preferences.cameraId;
  options.preferredMicrophoneId = preferences.microphoneId;
  options.preferredSpeakerId = preferences.speakerId;
  // Takes the same catalog as the rooms, so a preview and a room opened from it share one monitor.
  options.devices = mediaDevices();
  return std::make_unique<meet::MeetLiveKitLobbyMedia>(options);
}

std::unique_ptr<meet::MeetRoomSessionFactory> MeetService::roomSessionFactory(
    std::optional<meet::MeetAudioProcessingOptions> processing) {
  meet::LiveKitMediaOptions media;
  media.devices = mediaDevices();
  media.audioProcessing = processing.value_or(meet::MeetAudioProcessingOptions::all(true));
  media.iceAddresses = media::MediaEngine::iceAddressesFromSetting(qEnvironmentVariable("TESMO_ICE_ADDRESSES"));
  // Applied last, so the override can replace any of the values set above, the devices included.
  if (roomMediaOverride_) roomMediaOverride_(media);
  return std::make_unique<meet::LiveKitMeetRoomSessionFactory>(media);
}

// Translates the phone side's type into the meetings package's own; a kind other than began is
// passed on as ended.
void MeetService::handleMediaInterruption(const MeetMediaInterruption& interruption) {
  interruptions_->add(meet::MeetMediaInterruption{interruption.kind == MeetMediaInterruptionKind::began
                                                      ? meet::MeetMediaInterruptionKind::began
                                                      : meet::MeetMediaInterruptionKind::ended,
                                                  interruption.reason});
}

std::unique_ptr<meet::MeetRoomState> MeetService::createRoom(MeetRoomOpening opening) {
  return createRoom(std::move(opening), nullptr, false);
}

// Fills the room's parameters from the opening and from the service's adapters. A null connected
// session leaves the room to make its own through the session factory.
std::unique_ptr<meet::MeetRoomState> MeetService::createRoom(MeetRoomOpening opening,
                                                             std::unique_ptr<meet::MeetRoomSession> connected,
                                                             bool deferMedia) {
  meet::MeetRoomParams params(meet::MeetApiService::forClient(opening.client));
  params.session = std::move(connected);
  params.deferMedia = deferMedia;
  params.client = opening.client;
  // The lobby's one switch stands for the voice processing as a whole.
  const bool processing = !opening.choices || opening.choices->noiseSuppression;
  params.audioProcessing = meet::MeetAudioProcessingOptions::all(processing);
  params.sessionFactory = std::shared_ptr<meet::MeetRoomSessionFactory>(roomSessionFactory(params.audioProcessing));
  params.mirrorSelfView = !opening.choices || opening.choices->mirrorSelfView;
  params.joinChoices = opening.choices;
  params.backgroundEffect = opening.backgroundEffect;
  params.pageHidden = opening.pageHidden;
  params.soundPlayer = soundPlayer_;
  params.preferences = preferences_;
  params.previewDevices = mediaDevices();
  // Captures nothing, so the room can call it even after the service is gone. The room supplies
  // the options itself.
  params.previewMedia = [](const meet::MeetLobbyMediaOptions& options) -> std::unique_ptr<meet::MeetLobbyMedia> {
    return std::make_unique<meet::MeetLiveKitLobbyMedia>(options);
  };
  params.backgroundStore = customBackgrounds_;
  // The meetings package's assets lie in the program's assets folder ("assets/x" as "x").
  params.assetFile = [](const QString& assetPath) -> QString {
    // The prefix is 7 characters long, so "assets/sounds/a.wav" becomes "sounds/a.wav" under the
    // root. A path without the prefix gives an empty string.
    if (!assetPath.startsWith(QLatin1String("assets/"))) return {};
    const QString root = QDir::cleanPath(appAssetsDir());
    const QString file = QDir::cleanPath(root + QLatin1Char('/') + assetPath.mid(7));
    // Checked after cleaning, so that "assets/../x" resolves outside the root and is turned down.
    // The added slash keeps a sibling folder whose name merely begins like the root's from
    // passing.
    return file.startsWith(root + QLatin1Char('/')) ? file : QString();
  };
  params.inviteShare = inviteShare_;
  params.displayPreferences = displayPreferences_;
  params.screenShareDelegate = screenShareDelegate_;
  params.meetingId = opening.meetingId;
  // A blank title counts as no title.
  params.title = opening.title && !opening.title->trimmed().isEmpty() ? opening.title : std::nullopt;
  params.token = opening.token;
  params.displayName = opening.displayName;
  params.microphoneOn = opening.microphoneOn;
  params.cameraOn = opening.cameraOn;
  if (opening.host) params.hostAuth = meet::MeetBearerHostAuth{opening.displayName};
  params.moderatorAuth = opening.moderatorAuth;
  // With unknown capabilities the parameters keep their default features.
  if (opening.capabilities) params.features = meet::MeetRoomFeatures::fromCapabilities(*opening.capabilities);
  params.interruptions = interruptions_;
  // Found while the opening still has its client. The strong pointer keeps that client from being
  // disposed while the room is built; it is null for a client this service did not make.
  std::shared_ptr<MeetClientKeep> held = keepOf(opening.client.get());
  // The meeting is live on the desktop from connecting until it is over.
  QPointer<MeetService> self(this);
  params.onEvent = [self](const meet::MeetEvent& event) {
    if (!self) return;
    // Connection states other than the five named here leave the flag alone.
    if (event.kind == meet::MeetEventKind::connection) {
      const auto state = event.state;
      if (state == meet::MeetConnectionState::connecting || state == meet::MeetConnectionState::connected ||
          state == meet::MeetConnectionState::reconnecting) {
        self->setMeetingLive(true);
      } else if (state == meet::MeetConnectionState::disconnected || state == meet::MeetConnectionState::failed) {
        self->setMeetingLive(false);
      }
    } else if (event.kind == meet::MeetEventKind::failure && event.meetingId && !event.meetingId->isEmpty()) {
      self->setMeetingLive(false);
    }
    // Called for every kind of event, after the flag has been updated, so the hook sees the new
    // state.
    if (self->roomEventHook_) self->roomEventHook_(event);
  };
  auto room = std::make_unique<meet::MeetRoomState>(std::move(params));
  // The room owns the hold as its parent, so nobody deletes it by hand. From here on a newer join
  // or a tenant change can drop the service's keep without disposing the client under this room.
  if (held) new MeetClientHold(std::move(held), room.get());
  return room;
}

}  // namespace tesmo
