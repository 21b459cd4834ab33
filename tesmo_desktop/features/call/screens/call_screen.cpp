/*
 * Drives the window of one call from its first ring to its delayed close, following the current
 * call if a recovery call replaces it. Call events, conference changes, session changes and
 * look-up results update members such as status_, identity_, held_ and contacts_, and then
 * refresh() picks one of three stacked views and redraws from those members. Button taps flip
 * their flag first and tell the softphone afterwards; later events set the flag to what the call
 * reports. Once closed_ is set, late timers, signals and coroutine results are dropped, so code
 * that resumes after a wait tests it together with a guarded pointer.
 */
#include "tesmo_desktop/features/call/screens/call_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/log.h"
#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/call/screens/call_attended_view.h"
#include "tesmo_desktop/features/call/screens/call_conference_view.h"
#include "tesmo_desktop/features/call/services/call_session_phone.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/services/conference_poller.h"
#include "tesmo_desktop/features/call/services/caller_contact_lookup.h"
#include "tesmo_desktop/features/call/services/caller_names.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call/services/team_directory_client.h"
#include "tesmo_desktop/features/call/widgets/add_participant_sheet.h"
#include "tesmo_desktop/features/call/widgets/audio_output_picker.h"
#include "tesmo_desktop/features/call/widgets/call_action_button.h"
#include "tesmo_desktop/features/call/widgets/call_controls.h"
#include "tesmo_desktop/features/call/widgets/call_parking_panel.h"
#include "tesmo_desktop/features/call/widgets/current_call_tracker.h"
#include "tesmo_desktop/features/call/widgets/dialpad.h"
#include "tesmo_desktop/features/call/widgets/in_call_keypad.h"
#include "tesmo_desktop/features/call/widgets/transfer_sheet.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("CallScreen"));

// The reference to a function-local static serves as both getter and setter: setTimerScheduler()
// assigns through it. A screen copies the pointer into scheduler_ while it is constructed, so a
// scheduler set later reaches only screens made after that.
socketio::Scheduler*& timerScheduler() {
  static socketio::Scheduler* scheduler = nullptr;
  return scheduler;
}

bool isOver(CallStatus s) { return s == CallStatus::ended || s == CallStatus::failed; }

// The conference requests hold their client in their own frame: a screen that goes away while
// one runs leaves nothing behind that the request still reads.
QCoro::Task<std::optional<QList<ConferenceParticipant>>> participantsOf(QString host, QString conferenceId) {
  // Both arguments are taken by value because a coroutine does not extend the life of what a
  // reference parameter refers to: after the first suspension the caller's strings may be gone.
  const ConferenceService service(host);
  co_return co_await service.getParticipants(conferenceId);
}

QCoro::Task<bool> kick(QString host, QString conferenceId, std::optional<QString> uuid) {
  const ConferenceService service(host);
  co_return co_await service.kickParticipant(conferenceId, uuid);
}

// Puts a stretch before, between and after the items, so n items share n + 1 equal gaps: three
// buttons get four. Adding an item to the layout also moves it under the new row, whatever parent
// it was created with, so hiding the row hides its buttons.
QWidget* evenRow(const QList<QWidget*>& items, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addStretch(1);
  for (QWidget* w : items) {
    layout->addWidget(w, 0, Qt::AlignTop);
    layout->addStretch(1);
  }
  return row;
}

QWidget* dragHandle(QWidget* parent) {
  auto* handle = new QWidget(parent);
  handle->setFixedSize(40, 4);
  handle->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.45); border-radius: 2px;"));
  return handle;
}

}  // namespace

// ---------------------------------------------------------------------------------------

CallMoreSheet::CallMoreSheet(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("callMoreSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 24);
  column->setSpacing(16);
  column->addWidget(dragHandle(this), 0, Qt::AlignHCenter);
  // The captions stay empty here. openMoreSheet() fills in three of them, while the hold button
  // gets icon, colours and text from refresh(), because they depend on whether the call is held at
  // that moment.
  keypadButton = new CallActionButton({QStringLiteral("dialpad"), {}, {}, QString(), false}, 60, this);
  holdButton = new CallActionButton({QStringLiteral("pause"), {}, {}, QString(), false}, 60, this);
  transferButton = new CallActionButton({QStringLiteral("phone_forwarded"), {}, {}, QString(), false}, 60, this);
  conferenceButton = new CallActionButton({QStringLiteral("group_add"), {}, {}, QString(), false}, 60, this);
  keypadButton->setObjectName(QStringLiteral("keypadButton"));
  holdButton->setObjectName(QStringLiteral("holdButton"));
  transferButton->setObjectName(QStringLiteral("transferButton"));
  conferenceButton->setObjectName(QStringLiteral("conferenceButton"));
  column->addWidget(evenRow({keypadButton, holdButton}, this));
  column->addWidget(evenRow({transferButton, conferenceButton}, this));
}

// ---------------------------------------------------------------------------------------

void CallScreen::setTimerScheduler(socketio::Scheduler* scheduler) { timerScheduler() = scheduler; }

// The order of the body matters: the conference client is set before the poller copies its host,
// the three views exist before they go into the stack, and identity, clock and flags are settled
// before the closing refresh() reads them. The parent, the tracker and the services may each be
// absent.
CallScreen::CallScreen(CurrentCallTracker* calls, CallEvent event, bool embeddedInRail, QWidget* parent,
                       const AppServices* services)
    : QWidget(parent),
      calls_(calls),
      services_(services),
      scheduler_(timerScheduler()),
      event_(std::move(event)),
      callId_(event_.callId),
      status_(event_.status),
      embeddedInRail_(embeddedInRail),
      clock_(scheduler_),
      closeTimer_(scheduler_),
      conferenceService_(QString()) {
  setObjectName(QStringLiteral("callScreen"));
  // Without a tracker there are no controls; refreshNormal() then disables Answer, Decline and
  // Hang Up, and their handlers test the pointer as well.
  controls_ = calls ? CallControls::of(calls->source()) : nullptr;
  sessions_ = CallSessionService::current();
  flashes_ = new KeyHighlights(this);
  SipService* phone = sip();
  // The conference client of this screen, for the tenant host the softphone signed in to.
  conferenceService_ = ConferenceService(phone ? phone->domain() : QString());
  // The first hook gives no id while the softphone has no conference state. The second captures
  // the host by value instead of the screen, so a running request does not depend on the screen;
  // the third hands each answer to onLiveParticipants().
  poller_ = new ConferencePoller(
      ConferencePoller::Hooks{
          [this]() -> std::optional<QString> {
            SipService* s = sip();
            if (!s || !s->conferenceState()) return std::nullopt;
            return s->conferenceState()->conferenceId;
          },
          [host = conferenceService_.host()](QString id) { return participantsOf(host, std::move(id)); },
          [this](const QList<ConferenceParticipant>& live) { onLiveParticipants(live); }},
      scheduler_, this);

  // The page background, unless the screen sits in the rail (which has its own).
  if (!embeddedInRail_) {
    setAutoFillBackground(true);
    auto paint = [this] {
      QPalette pal = palette();
      pal.setColor(QPalette::Window, AppColors::backgroundOf());
      setPalette(pal);
    };
    // Painted once now and again after each theme change, since a palette holds plain colours that
    // do not follow the theme on their own.
    paint();
    onThemeApplied(this, paint);
  }

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  column->addWidget(stack_);
  buildNormalView();
  attendedView_ = new AttendedTransferView(this);
  conferenceView_ = new ConferenceView(this);
  stack_->addWidget(normal_);
  stack_->addWidget(attendedView_);
  stack_->addWidget(conferenceView_);

  if (phone) {
    // The softphone entering or leaving a conference is what makes refresh() change the view, so
    // this connection has to stay for as long as the screen lives.
    connect(phone, &SipService::conferenceStateChanged, this, [this] { refresh(); });
    // The held flag flipped at the tap follows the call back (its call event comes next); the
    // user is told why the button changed back.
    connect(phone, &SipService::holdFailed, this, [this](const QString& callId, bool wantedHold) {
      // A failure that belongs to another call must not put a message on this screen. The message
      // also needs a snack bar host somewhere below the window; where none is found, nothing is
      // shown.
      if (closed_ || callId != callId_) return;
      SnackBarHost* host = window() ? window()->findChild<SnackBarHost*>() : nullptr;
      const auto& l10n = AppLocalizations::of(this);
      if (host) host->show(wantedHold ? l10n.callHoldFailed() : l10n.callResumeFailed(), 4000, true);
    });
  }
  if (services_ && services_->keyBindings) {
    connect(services_->keyBindings, &KeyBindingService::actionStream, this, &CallScreen::onKeyAction);
    // While this screen is up, its own handling is the only one of hold and mute.
    services_->keyBindings->claimCallActions(this);
  }
  if (sessions_) {
    // A queue found on the callboard, the party of an attended transfer, a transfer mark.
    connect(sessions_, &CallSessionService::changed, this, [this] {
      // The identity comes first because refresh() draws from it. The look-up goes last: it runs
      // in the background, does nothing for a number already asked, and refreshes again when it
      // has a result.
      updateIdentity();
      refresh();
      loadContacts(identity_.number);
    });
    connect(sessions_, &CallSessionService::transferFailed, this, [this](const QString& target) {
      if (closed_) return;
      SnackBarHost* host = window() ? window()->findChild<SnackBarHost*>() : nullptr;
      if (host) host->show(AppLocalizations::of(this).transferFailed(target), 4000, true);
    });
  }
  if (calls_) connect(calls_, &CurrentCallTracker::callEvent, this, &CallScreen::onEvent);
  updateIdentity();
  loadContacts(identity_.number);
  // A call that is already up when the screen opens starts its clock here, without waiting for a
  // connected event. A held call counts too, as the clock runs through hold.
  if (status_ == CallStatus::connected || status_ == CallStatus::held) startClock();
  held_ = status_ == CallStatus::held;
  // A screen opened again for a call that is muted already shows it muted.
  muted_ = event_.call && event_.call->isMuted();
  refresh();
}

CallScreen::~CallScreen() {
  // Set before the rest, so that anything the closing popups call back into finds the screen
  // closed and returns without redrawing it.
  closed_ = true;
  clock_.stop();
  closeTimer_.stop();
  if (poller_) poller_->stop();
  closePopups();
}

SipService* CallScreen::sip() const { return services_ ? services_->sipService : nullptr; }

std::optional<QString> CallScreen::currentCallId() const {
  return calls_ ? calls_->currentCallId() : std::nullopt;
}

// --- the normal view -------------------------------------------------------------------

void CallScreen::buildNormalView() {
  // The texts are looked up through the parent when there is one, else through the screen itself.
  // The cast gives both branches of the conditional one pointer type.
  const auto& l10n = AppLocalizations::of(parentWidget() ? static_cast<QObject*>(parentWidget()) : this);
  normal_ = new QWidget(this);
  normal_->setObjectName(QStringLiteral("callNormalView"));
  auto* column = new QVBoxLayout(normal_);
  column->setContentsMargins(20, embeddedInRail_ ? 16 : 12, 20, 28);
  column->setSpacing(0);

  SocketService* socket = services_ ? services_->socket : nullptr;
  QPointer<CallScreen> self(this);
  // The panel asks for the current call through a guarded pointer, so a question that comes once
  // the screen is gone is answered with no instead of reading freed memory.
  parking_ = new CallParkingPanel(socket, QString(), [self] { return self && self->currentCallId().has_value(); }, normal_);
  column->addWidget(parking_);
  column->addSpacing(12);

  hero_ = new QWidget(normal_);
  hero_->setObjectName(QStringLiteral("callHero"));
  auto* heroColumn = new QVBoxLayout(hero_);
  heroColumn->setContentsMargins(0, 0, 0, 0);
  heroColumn->setSpacing(6);
  // This stretch and the one at the end keep the block in the middle of the hero. The hero itself
  // takes all spare height of the column, which pushes the button rows to the bottom.
  heroColumn->addStretch(1);
  avatar_ = new CallAvatar(120, hero_);
  avatar_->setObjectName(QStringLiteral("callAvatar"));
  heroColumn->addWidget(avatar_, 0, Qt::AlignHCenter);
  heroColumn->addSpacing(10);
  primary_ = callElidingLabel(20, QFont::Bold, ColorRole::textPrimary, hero_);
  primary_->setObjectName(QStringLiteral("call-hero-primary"));
  primary_->setAlignment(Qt::AlignHCenter);
  heroColumn->addWidget(primary_);
  secondary_ = kitLabel(QString(), 14, QFont::Normal, ColorRole::textMuted, hero_);
  secondary_->setObjectName(QStringLiteral("call-hero-secondary"));
  secondary_->setAlignment(Qt::AlignHCenter);
  heroColumn->addWidget(secondary_);
  queueChip_ = new QueueChip(QString(), l10n.callQueueTooltip(), hero_);
  queueChip_->setObjectName(QStringLiteral("queueChip"));
  heroColumn->addSpacing(4);
  heroColumn->addWidget(queueChip_, 0, Qt::AlignHCenter);
  status_label_ = kitLabel(QString(), 20, QFont::Normal, ColorRole::textMuted, hero_);
  status_label_->setObjectName(QStringLiteral("callState"));
  status_label_->setAlignment(Qt::AlignHCenter);
  status_label_->setWordWrap(true);  // a failure reason can be longer than the rail is wide
  QFont sf = status_label_->font();
  sf.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  status_label_->setFont(sf);
  heroColumn->addSpacing(4);
  heroColumn->addWidget(status_label_);
  heroColumn->addStretch(1);
  column->addWidget(hero_, 1);

  // Answer and Decline while the call rings.
  decline_ = new CallActionButton({QStringLiteral("call_end"), CallColors::red(), {}, l10n.callActionDecline(), false}, 60, normal_);
  decline_->setObjectName(QStringLiteral("declineButton"));
  answer_ = new CallActionButton({QStringLiteral("call"), CallColors::green(), {}, l10n.callActionAnswer(), false}, 60, normal_);
  answer_->setObjectName(QStringLiteral("answerButton"));
  // The ringing row and the live row both stay in the column for good. refreshNormal() shows the
  // first while the call comes in, the second from then on, and neither when the call is over.
  ringingRow_ = evenRow({decline_, answer_}, normal_);
  column->addWidget(ringingRow_);

  // Mute, Speaker, More, then Hang Up, once it is answered or placed.
  liveRow_ = new QWidget(normal_);
  auto* live = new QVBoxLayout(liveRow_);
  live->setContentsMargins(0, 0, 0, 0);
  live->setSpacing(18);
  mute_ = new CallActionButton({QStringLiteral("mic"), {}, {}, l10n.callActionMute(), false}, 60, liveRow_);
  mute_->setObjectName(QStringLiteral("muteButton"));
  speaker_ = new CallActionButton({QStringLiteral("volume_up"), {}, {}, l10n.callActionSpeaker(), false}, 60, liveRow_);
  speaker_->setObjectName(QStringLiteral("speakerButton"));
  more_ = new CallActionButton({QStringLiteral("more_horiz"), {}, {}, l10n.callActionMore(), false}, 60, liveRow_);
  more_->setObjectName(QStringLiteral("moreButton"));
  live->addWidget(evenRow({mute_, speaker_, more_}, liveRow_));
  hangUp_ = new CallActionButton({QStringLiteral("call_end"), CallColors::red(), {}, l10n.callActionHangUp(), false}, 60, liveRow_);
  hangUp_->setObjectName(QStringLiteral("hangUpButton"));
  live->addWidget(hangUp_, 0, Qt::AlignHCenter);
  column->addWidget(liveRow_);

  // callId_ is read at the click, not when the button is built, so the buttons act on the
  // replacement call once onEvent() has moved the screen to it.
  connect(answer_, &QAbstractButton::clicked, this, [this] {
    if (controls_) controls_->answer(callId_);
  });
  connect(decline_, &QAbstractButton::clicked, this, [this] {
    if (controls_) controls_->decline(callId_);
  });
  connect(hangUp_, &QAbstractButton::clicked, this, [this] {
    if (controls_) controls_->hangUp(callId_);
  });
  connect(mute_, &QAbstractButton::clicked, this, &CallScreen::toggleMute);
  connect(speaker_, &QAbstractButton::clicked, this, [this] { QCoro::connect(openSpeakerSelection(), this, [] {}); });
  connect(more_, &QAbstractButton::clicked, this, [this] { openMoreSheet(); });
}

int CallScreen::avatarDiameter(int availableHeight, bool hasQueue, bool hasSecondLine) {
  // 132 pixels are set aside for the rest of the hero, 46 more for a queue chip and 22 for a
  // second line. A height of 360 with both gives 360 - 132 - 46 - 22 = 160; 500 with neither gives
  // 368, cut to 180; 200 with both gives 0, raised to 72.
  int d = availableHeight - 132;
  if (hasQueue) d -= 46;
  if (hasSecondLine) d -= 22;
  return std::clamp(d, 72, 180);
}

void CallScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The avatar's diameter depends on the height of the hero, so a new size needs a new pass over
  // the normal view.
  refreshNormal();
}

void CallScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show makes this check. Hiding the window and showing it again must not close a
  // screen that is waiting to follow a replacement call.
  if (firstFrameChecked_) return;
  firstFrameChecked_ = true;
  // After the first frame: a screen whose call is no longer the current one goes at once.
  QPointer<CallScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || self->closed_) return;
    const auto current = self->currentCallId();
    // Comparing optionals covers two cases at once: another call is current, or there is none.
    // Both close the screen, except for the finished call handled below.
    if (current != std::optional<QString>(self->callId_)) {
      // A call that already ended keeps its final words for the delayed close instead.
      if (!current && isOver(self->status_)) return;
      self->close();
    }
  });
}

// --- identity --------------------------------------------------------------------------

void CallScreen::updateIdentity() {
  // The far end as the SIP stack reports it: from the call itself, else from the controls.
  CallParty party;
  // The call object is preferred; the controls are asked only while no event has brought one. An
  // empty name from the controls is not copied, which leaves the display name at its default.
  if (event_.call) {
    party = callPartyOf(*event_.call);
  } else {
    party.callId = callId_;
    if (controls_) {
      const CallControls::Party p = controls_->remoteParty(callId_);
      if (!p.name.isEmpty()) party.displayName = p.name;
      party.remoteUri = p.number;
    }
  }
  // The session service gets the first say because it can add what the far end did not send, such
  // as the queue. Without it the identity is parsed from the name and address alone.
  identity_ = sessions_ ? sessions_->identityFor(party) : parseCallerIdentity(party.displayName, party.remoteUri);
}

QString CallScreen::normalizeExtension(const QString& number) {
  // Strips a feature prefix to get at the plain extension. "*99101" and "*98101" become "101", and
  // "*5123" becomes "5123"; other codes that start with "*9", such as "*9712", stay whole.
  // Anything under four characters is returned as it is, so a bare "*99" does not end up empty.
  if (number.size() < 4) return number;
  if (number.startsWith(QLatin1String("*99")) || number.startsWith(QLatin1String("*98"))) return number.mid(3);
  if (number.startsWith(QLatin1Char('*')) && !number.startsWith(QLatin1String("*9"))) return number.mid(1);
  return number;
}

std::optional<CallContact> CallScreen::contactFor(const QString& number) const {
  if (number.isEmpty()) return std::nullopt;
  // The dialer's name for the number first (the extension directory, then what a look-up of
  // this session found), so that every place names the caller alike.
  if (services_ && services_->callerNames) {
    const QString name = services_->callerNames->nameFor(number);
    if (!name.isEmpty()) {
      std::optional<QString> image;
      // The dialer knows a name but no picture. The picture comes from this screen's own look-ups
      // under the exact number, and failing that from the extension service, which is asked for
      // the plain extension.
      if (auto it = contacts_.constFind(number); it != contacts_.constEnd()) image = it->imageUrl;
      if (!image && services_->blf && sip()) image = services_->blf->avatarUrl(normalizeExtension(number), sip()->domain());
      return CallContact{name, image};
    }
  }
  // The exact number goes before the stripped one, so an entry stored for "*99101" itself wins
  // over the one for "101".
  if (auto it = contacts_.constFind(number); it != contacts_.constEnd()) return *it;
  if (auto it = contacts_.constFind(normalizeExtension(number)); it != contacts_.constEnd()) return *it;
  return std::nullopt;
}

QString CallScreen::resolveDisplayName() const {
  const QString number = identity_.number;
  // The name is chosen in a fixed order: contact, name sent with the call, number, then the word
  // for unknown. A contact whose name is only blanks is passed over. With "101" stored as
  // Reception, a call with "*99101" reads "Reception (Voicemail)".
  if (const auto contact = contactFor(number); contact && !contact->fullName.trimmed().isEmpty()) {
    return contact->fullName.trimmed() + (number.startsWith(QLatin1String("*99")) ? QStringLiteral(" (Voicemail)") : QString());
  }
  if (!identity_.name.isEmpty()) return identity_.name;
  if (!number.isEmpty()) return number;
  return AppLocalizations::of(this).commonUnknown();
}

// Returns the whole text, even where the label has to shorten it to fit.
QString CallScreen::callerText() const { return primary_->fullText(); }

QString CallScreen::queueLabel() const {
  // An empty label means the call came through no queue; refreshNormal() then hides the chip and
  // leaves its height to the avatar.
  if (!identity_.queue) return QString();
  const QueueNames names = sessions_ ? sessions_->queueNames() : QueueNames();
  const auto& l10n = AppLocalizations::of(this);
  return queueChipLabel(*identity_.queue, names, [&l10n](const QString& queue) { return l10n.callQueueFallback(queue); });
}

void CallScreen::loadContacts(const QString& number) {
  // Each number is looked up at most once per screen. This method is called again on every session
  // change and for every participant of a poll, so without the set the same request would be sent
  // over and over. The number is entered before the request starts, which also stops a second one
  // while the first is running.
  if (number.isEmpty() || lookedUp_.contains(number)) return;
  lookedUp_.insert(number);
  if (!sip() || sip()->domain().isEmpty()) return;
  QCoro::connect(lookUpTeam(number, normalizeExtension(number)), this, [] {});
}

QCoro::Task<void> CallScreen::lookUpTeam(QString number, QString normalized) {
  QPointer<CallScreen> self(this);
  // sip() needs no test here: loadContacts() has just made it, and the coroutine runs without a
  // break up to its first wait. The host is copied because the softphone may be gone afterwards.
  const QString host = sip()->domain();
  const TeamDirectoryClient client(host);
  const std::optional<TeamPage> page = co_await client.fetchTeam(1, normalized);
  // The screen may have been deleted or closed during the wait. From here on members are reached
  // through self, and only after this test.
  if (!self || self->closed_) co_return;
  if (page) {
    for (const TeamMember& member : page->content) {
      if (member.phone.isEmpty()) continue;
      // Every member of the page is stored under their own phone, not under the number that was
      // asked. The entry helps this caller only if that phone equals the number or its stripped
      // form, which are the two keys contactFor() tries.
      self->contacts_.insert(member.phone, CallContact{member.fullName(), avatarUrlFor(host, member.image)});
    }
    self->refresh();
  }
  // A colleague's name stands; otherwise the user's contacts (the company address book, then
  // the computer's) are asked, matched by the contacts' caller rule.
  const auto known = self->contactFor(number);
  if (known && !known->fullName.trimmed().isEmpty()) {
    // A name found at this stage ends the search, so the address books are not asked for a
    // colleague. Teaching it also lets the next contactFor() find it by way of the dialer's names.
    self->teachName(number, known->fullName);
    co_return;
  }
  QPointer<CallerContactLookup> lookup = self->services_ ? self->services_->callerContacts : nullptr;
  if (!lookup) co_return;
  const std::optional<ContactModel> contact = co_await lookup->find(number);
  if (!self || self->closed_ || !contact || contact->fullName().isEmpty()) co_return;
  // Stored under the number exactly as it was asked, since the contact may have it written
  // differently and contactFor() would then miss it.
  self->contacts_.insert(number, CallContact{contact->fullName(), avatarUrlFor(host, contact->image)});
  self->teachName(number, contact->fullName());
  self->refresh();
}

void CallScreen::teachName(const QString& number, const QString& name) {
  // The notification, the tray and the call logs name the caller as this screen does.
  if (services_ && services_->callerNames) services_->callerNames->learn(number, name);
}

// --- status and clock ------------------------------------------------------------------

QString CallScreen::formatDuration(int seconds) {
  // Negative input counts as zero. Two digits are a minimum width and hours are not split off: 75
  // gives "01:15", 3725 gives "62:05" and 6000 gives "100:00".
  seconds = std::max(0, seconds);
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString CallScreen::statusText() const {
  const auto& l10n = AppLocalizations::of(this);
  // The switch has no default, so a compiler that warns about missing cases can point here when a
  // status is added; the empty string after it covers a value outside the enumeration. A
  // transferred call gets its own closing word, and statusColor() makes the same test to turn it
  // green.
  switch (status_) {
    case CallStatus::idle:
      return l10n.callStatusIdle();
    case CallStatus::incoming:
      return l10n.callStatusIncoming();
    case CallStatus::calling:
      return farEndRinging_ ? l10n.callRinging() : l10n.callStatusCalling();
    case CallStatus::connecting:
      return farEndRinging_ ? l10n.callRinging() : l10n.callStatusConnecting();
    case CallStatus::connected:
      return formatDuration(elapsed_);
    case CallStatus::held:
      return l10n.callStatusOnHold() + QStringLiteral(" \u00B7 ") + formatDuration(elapsed_);
    case CallStatus::ended:
      return sessions_ && sessions_->wasTransferred(callId_) ? l10n.callStatusTransferred() : l10n.callStatusEnded();
    case CallStatus::failed:
      return failedText();
  }
  return QString();
}

// Why the call failed, from the final answer that ended it: the number is one of the tenant's
// extensions with no phone signed in (or nobody can take it now), it exists nowhere, or it is
// busy. A server that does not know where an extension is answers 404 as for an unknown number:
// the extension directory tells the two apart.
QString CallScreen::failedText() const {
  const auto& l10n = AppLocalizations::of(this);
  if (!event_.call) return l10n.callStatusFailed();
  // A media failure is tested before the end code, as the code would not tell the user that the
  // audio was what failed.
  if (event_.call->mediaFailed()) return l10n.callStatusMediaFailed();
  // The stripped number is compared, so a call to "*99101" counts as one to extension "101".
  const bool extension =
      services_ && services_->blf && services_->blf->directoryExtensions().contains(normalizeExtension(identity_.number));
  // A 404 for "101" reads as unavailable if the directory lists it and as not found if it does
  // not. A 480 reads as unavailable in either case. Codes without a text of their own fall back to
  // the general failure.
  switch (event_.call->endCode()) {
    case 480:
      return l10n.callStatusUnavailable();
    case 404:
      return extension ? l10n.callStatusUnavailable() : l10n.callStatusNotFound();
    case 484:
    case 604:
      return l10n.callStatusNotFound();
    case 486:
    case 600:
      return l10n.callStatusBusy();
    default:
      return l10n.callStatusFailed();
  }
}

QColor CallScreen::statusColor() const {
  switch (status_) {
    case CallStatus::incoming:
      return CallColors::brand();
    case CallStatus::connected:
      return CallColors::green();
    case CallStatus::held:
      return CallColors::orange();
    case CallStatus::ended:
      return sessions_ && sessions_->wasTransferred(callId_) ? CallColors::green() : CallColors::red();
    case CallStatus::failed:
      return CallColors::red();
    default:
      return AppColors::textMutedOf();
  }
}

bool CallScreen::clockRunning() const { return clockOn_; }

void CallScreen::startClock() {
  // A connected event also arrives after each resume. This test keeps it from restarting a running
  // second, and elapsed_ is not reset here, so the duration goes on from where it was.
  if (clockOn_) return;
  clockOn_ = true;
  clock_.start(std::chrono::milliseconds(1000), [this] { tick(); });
}

void CallScreen::stopClock() {
  // The flag drops before the timer stops, so a tick that still gets through returns without
  // arming the timer again.
  clockOn_ = false;
  clock_.stop();
}

void CallScreen::tick() {
  if (!clockOn_ || closed_) return;
  // The duration is a count of ticks: after 75 of them the line reads "01:15". Each tick arms the
  // next one, so leaving before the line below would end the clock.
  ++elapsed_;
  clock_.start(std::chrono::milliseconds(1000), [this] { tick(); });
  // Only the clocks change: the status line and the clocks of the other views.
  if (status_ == CallStatus::connected || status_ == CallStatus::held) status_label_->setText(statusText());
  if (view_ == View::attendedTransfer) attendedView_->updateClock();
  if (view_ == View::conference) conferenceView_->updateClock();
}

// --- refresh ---------------------------------------------------------------------------

void CallScreen::refresh() {
  if (closed_) return;
  SipService* phone = sip();
  // A conference wins over an attended transfer, and both win over the normal view. Mode and state
  // are tested together because the conference view needs participants to show.
  if (phone && phone->isConferenceMode() && phone->conferenceState()) {
    view_ = View::conference;
  } else if (sessions_ && sessions_->attended() && sessions_->attended()->state().active) {
    view_ = View::attendedTransfer;
  } else {
    view_ = View::normal;
  }
  // The normal view keeps its texts current under the other views too (it is shown again
  // when they end).
  refreshNormal();
  // Only the view on top is refreshed, apart from the normal one above. A view that comes back
  // later is brought up to date by the same refresh() that raises it.
  switch (view_) {
    case View::normal:
      stack_->setCurrentWidget(normal_);
      break;
    case View::attendedTransfer:
      stack_->setCurrentWidget(attendedView_);
      attendedView_->refresh();
      break;
    case View::conference:
      stack_->setCurrentWidget(conferenceView_);
      conferenceView_->refresh();
      break;
  }
  // The hold button is the one entry of this sheet whose look depends on the call. The sheet may
  // be open while the far end or a key binding changes the state, so it is redrawn here and not
  // just when it opens.
  if (moreSheet_) {
    const auto& l10n = AppLocalizations::of(this);
    moreSheet_->holdButton->setLook({held_ ? QStringLiteral("play_arrow") : QStringLiteral("pause"),
                                     held_ ? AppColors::withOpacity(CallColors::orange(), 0.15) : QColor(),
                                     CallColors::orange(), held_ ? l10n.callActionResume() : l10n.callActionHold(), held_});
  }
  if (keypad_) keypad_->refresh();
  Q_EMIT refreshed();
}

void CallScreen::refreshNormal() {
  if (!normal_ || closed_) return;
  const auto& l10n = AppLocalizations::of(this);
  const bool incoming = status_ == CallStatus::incoming;
  parking_->setVisible(!incoming);
  // The parking panel gets a number only while the call is connected. In any other state, held
  // included, it is given an empty one.
  const QString parkNumber = status_ == CallStatus::connected ? identity_.number : QString();
  parking_->setCallerNumber(parkNumber);

  const QString number = identity_.number;
  const QString name = resolveDisplayName();
  // resolveDisplayName() falls back to the number or to the word for unknown, and neither counts
  // as a name. With the name Reception and the number "101" the lines read Reception and 101;
  // without a name 101 moves up to the first line and the second is hidden.
  const bool nameShown = !name.isEmpty() && name != number && name != l10n.commonUnknown();
  const bool secondLine = nameShown && !number.isEmpty();
  const QString label = queueLabel();
  // Before the first layout the hero has no height, so 360 stands in for it. That gives the full
  // 180 without a queue chip, and 160 with a chip and a second line.
  avatar_->setDiameter(avatarDiameter(hero_->height() > 0 ? hero_->height() : 360, !label.isEmpty(), secondLine));
  const auto contact = contactFor(number);
  // Initials of a name only: a number shows the person glyph.
  avatar_->set(nameShown ? contactInitials(name) : QString(), contact ? contact->imageUrl : std::nullopt);

  QFont pf = primary_->font();
  pf.setPointSizeF((nameShown ? 20 : 22) * AppTheme::textScale());
  pf.setLetterSpacing(QFont::AbsoluteSpacing, nameShown ? 0 : 0.5);
  primary_->setFont(pf);
  const QString primaryText = nameShown ? name : (number.isEmpty() ? l10n.commonUnknown() : number);
  primary_->setFullText(primaryText);
  secondary_->setText(secondLine ? number : QString());
  secondary_->setVisible(secondLine);
  queueChip_->setLabel(label);
  queueChip_->setVisible(!label.isEmpty());
  status_label_->setText(statusText());
  setLabelColor(status_label_, statusColor());

  // Without the softphone's call side there is nothing the buttons could do.
  for (QWidget* b : {static_cast<QWidget*>(answer_), static_cast<QWidget*>(decline_), static_cast<QWidget*>(hangUp_)})
    b->setEnabled(controls_ != nullptr);
  // A call that is over keeps only its final words.
  ringingRow_->setVisible(incoming);
  liveRow_->setVisible(!incoming && !isOver(status_));
  // The caption stays the same when muted; icon, tint and the checked flag carry the state. The
  // speaker button below works alike and is lit once the user has chosen an output.
  mute_->setLook({muted_ ? QStringLiteral("mic_off") : QStringLiteral("mic"),
                  muted_ ? AppColors::withOpacity(CallColors::red(), 0.15) : QColor(), CallColors::red(),
                  l10n.callActionMute(), muted_});
  const bool chosenOutput = sip() && sip()->selectedOutputId().has_value();
  speaker_->setLook({QStringLiteral("volume_up"), chosenOutput ? AppColors::withOpacity(CallColors::brand(), 0.15) : QColor(),
                     CallColors::brand(), l10n.callActionSpeaker(), chosenOutput});
}

// --- call events -----------------------------------------------------------------------

void CallScreen::onEvent(const CallEvent& event) {
  if (closed_) return;
  const auto current = currentCallId();
  // The recovery call of an attended transfer replaces the current call: the screen follows it.
  if (current && *current != callId_ && event.callId == *current) {
    callId_ = event.callId;
    event_ = event;
    updateIdentity();
    loadContacts(identity_.number);
  }
  // Events of other calls end here. It has to come after the switch above, or the first event of a
  // replacement call would be thrown away.
  if (event.callId != callId_) return;
  // Progress of a ringing or dialling call arrives as idle: the call keeps what it shows (an
  // incoming call still offers Answer and Decline).
  if (event.status != CallStatus::idle) status_ = event.status;
  // Takes the status the screen has kept, not the one that arrived, so an idle progress event does
  // not overwrite the stored event either.
  event_.status = status_;
  event_.sipState = event.sipState;
  // An event without a call object leaves the earlier one in place. failedText() needs it after
  // the end, to read the code the call ended with.
  if (event.call && event.call != event_.call) {
    event_.call = event.call;
    updateIdentity();
  }
  // The far end rings (180 or 183 to an outgoing call): "Ringing" until it answers.
  if (event.sipState == int(SipCallState::progress) && event_.call && !event_.call->isIncoming()) farEndRinging_ = true;
  // Settles the flag that toggleHold() flipped at the tap. Other statuses leave it alone, so a
  // progress event cannot undo a hold.
  if (event.status == CallStatus::held) held_ = true;
  if (event.status == CallStatus::connected) held_ = false;
  // The microphone as the call has it, whoever switched it.
  if (event.sipState == int(SipCallState::muted)) muted_ = true;
  if (event.sipState == int(SipCallState::unmuted)) muted_ = false;
  // The clock keeps running through hold; it stops only at the end.
  if (event.status == CallStatus::connected) startClock();
  if (isOver(event.status)) stopClock();
  if (isOver(event.status)) poller_->stop();
  // Drawn before the close is planned, so that the closing words are on screen during the delay.
  refresh();
  // The screen stays if another call is current by now, as with the recovery call of an attended
  // transfer, whose next event moves the screen over to it.
  if (isOver(event.status) && !currentCallId()) {
    closePopups();
    scheduleClose();
  }
}

void CallScreen::scheduleClose() {
  const int delay = status_ == CallStatus::failed ? kFailedCloseDelayMs : kCloseDelayMs;
  closeTimer_.start(std::chrono::milliseconds(delay), [this] {
    // Asked again when the time is up, because a new call may have become current during the delay
    // and the screen must then remain.
    if (!closed_ && !currentCallId()) close();
  });
}

void CallScreen::onKeyAction(KeyBindingAction action) {
  if (closed_ || !isVisible()) return;
  // Held is allowed as well as connected, or the hold key could never resume a call. While the
  // call rings, dials or has ended, the keys do nothing.
  if (status_ != CallStatus::connected && status_ != CallStatus::held) return;
  // During an attended transfer a second transfer or a conference must not be started from the
  // keyboard. Mute and hold still work.
  const bool attended = sessions_ && sessions_->attended() && sessions_->attended()->state().active;
  switch (action) {
    case KeyBindingAction::mute:
      toggleMute();
      break;
    case KeyBindingAction::hold:
      toggleHold();
      break;
    case KeyBindingAction::transfer:
      if (!attended) openTransferSheet();
      break;
    case KeyBindingAction::conference:
      if (!attended) openAddParticipantSheet();
      break;
    default:
      break;
  }
}

void CallScreen::toggleMute() {
  // The button answers at once, and the softphone then gets the state that is wanted, not a
  // request to flip. A later muted or unmuted event in onEvent() sets the flag to what the call
  // really has.
  muted_ = !muted_;
  refresh();
  if (SipService* s = sip()) s->toggleMute(muted_);
}

void CallScreen::toggleHold() {
  held_ = !held_;
  refresh();
  // Sends the wanted state after the redraw. If the softphone cannot carry it out, holdFailed
  // explains it to the user and the next call event puts held_ right.
  if (SipService* s = sip()) s->toggleHold(held_);
}

void CallScreen::handleDtmfKey(const QString& key) {
  // One key press goes three ways: as a tone into the call, as a sound to the user, and into
  // digits_, which the keypad reads back through its hook when refresh() redraws it. Pressing 1, 2
  // and # leaves "12#".
  if (SipService* s = sip()) s->sendDtmf(key);
  if (services_ && services_->audio) services_->audio->playDtmf(key, true);
  if (closed_) return;
  digits_ += key;
  refresh();
}

void CallScreen::clearDigits() {
  // Empties only what the keypad shows; tones already sent to the call are not affected.
  digits_.clear();
  refresh();
}

// --- sheets ----------------------------------------------------------------------------

GlassBottomSheet* CallScreen::openSheet(QWidget* content, bool scrollControlled) {
  auto* sheet = new GlassBottomSheet(window(), content, scrollControlled);
  // The sheet frees itself after it finishes, which is why popups_ holds guarded pointers. Entries
  // that have become null are swept out before each new one is added, so the list does not grow
  // with every sheet opened.
  connect(sheet, &GlassModal::finished, sheet, &QObject::deleteLater);
  popups_.removeAll(nullptr);
  popups_.append(sheet);
  sheet->open();
  return sheet;
}

int CallScreen::openPopupCount() const {
  int n = 0;
  for (const auto& p : popups_)
    if (p && p->isVisible()) ++n;
  // The transfer and add-participant sheets open themselves over the window without passing
  // through openSheet(), so they are not in popups_ and have to be counted, and closed,
  // separately.
  if (transferSheet_ && !transferSheet_->isClosed()) ++n;
  if (addSheet_ && !addSheet_->isClosed()) ++n;
  return n;
}

void CallScreen::closePopups() {
  // A finished sheet is freed through deleteLater, that is, back in the event loop, so the
  // pointers stay usable for the whole of this loop.
  for (const auto& p : popups_)
    if (p && p->isVisible()) p->reject();
  popups_.clear();
  if (transferSheet_ && !transferSheet_->isClosed()) transferSheet_->closeSheet();
  if (addSheet_ && !addSheet_->isClosed()) addSheet_->closeSheet();
}

CallMoreSheet* CallScreen::openMoreSheet() {
  if (moreSheet_ && moreSheet_->isVisible()) return moreSheet_;
  if (closed_) return nullptr;
  const auto& l10n = AppLocalizations::of(this);
  auto* content = new CallMoreSheet;
  content->keypadButton->setLook({QStringLiteral("dialpad"), {}, {}, l10n.callActionKeypad(), false});
  content->transferButton->setLook({QStringLiteral("phone_forwarded"), {}, {}, l10n.callActionTransfer(), false});
  content->conferenceButton->setLook({QStringLiteral("group_add"), {}, {}, l10n.callActionConference(), false});
  // Stored before the refresh() at the end, which finds the hold button through this pointer.
  // Until then the button has no caption.
  moreSheet_ = content;
  GlassBottomSheet* sheet = openSheet(content, false);
  QPointer<GlassBottomSheet> sheetRef(sheet);
  auto closeSheet = [sheetRef] {
    if (sheetRef) sheetRef->reject();
  };
  // The sheet goes before the keypad opens, so that the two do not lie on top of each other.
  // Transfer and conference follow the same order.
  connect(content->keypadButton, &QAbstractButton::clicked, this, [this, closeSheet] {
    closeSheet();
    openKeypad();
  });
  connect(content->holdButton, &QAbstractButton::clicked, this, [this, closeSheet] {
    toggleHold();
    closeSheet();
  });
  connect(content->transferButton, &QAbstractButton::clicked, this, [this, closeSheet] {
    closeSheet();
    openTransferSheet();
  });
  connect(content->conferenceButton, &QAbstractButton::clicked, this, [this, closeSheet] {
    closeSheet();
    openAddParticipantSheet();
  });
  refresh();
  return content;
}

InCallKeypad* CallScreen::openKeypad() {
  if (keypad_ && keypad_->isVisible()) return keypad_;
  if (closed_) return nullptr;
  QPointer<CallScreen> self(this);
  const bool ultraCompact = services_ && services_->theme && services_->theme->isUltraCompact();
  // The sheet belongs to the window and may outlive the screen, so the hooks hold a guarded
  // pointer; once the screen is gone, keys are ignored and the digits read as empty.
  auto* content = new InCallKeypad(
      InCallKeypad::Hooks{[self](const QString& key) {
                            if (self) self->handleDtmfKey(key);
                          },
                          [self] { return self ? self->digits_ : QString(); },
                          [self] {
                            if (self) self->clearDigits();
                          }},
      flashes_, ultraCompact, scheduler_, this);
  keypad_ = content;
  openSheet(content, true);
  // Gives the keypad the keyboard, so that digits can be typed as well as clicked.
  content->setFocus(Qt::OtherFocusReason);
  return content;
}

QCoro::Task<void> CallScreen::openSpeakerSelection() {
  QPointer<CallScreen> self(this);
  SipService* phone = sip();
  if (!phone) co_return;
  QPointer<SipService> phoneRef(phone);
  // The device list is brought up to date before it is shown. Both the screen and the softphone
  // can disappear during this wait, so each has its own guard below.
  co_await phone->refreshAudioDevices();
  if (!self || self->closed_ || !phoneRef) co_return;
  // A tap: the choice goes to the softphone (which applies it to the call and stores it).
  auto sheetRef = std::make_shared<QPointer<GlassBottomSheet>>();
  // The pick handler is made before the sheet it has to close. It therefore holds a shared box
  // that is empty now and gets the sheet once openSheet() has returned it.
  auto pick = [self, phoneRef, sheetRef](const QString& id) {
    if (phoneRef) phoneRef->switchAudioOutput(id);
    if (*sheetRef) (*sheetRef)->reject();
    if (self) self->refresh();
  };
  auto* content = new AudioOutputPicker(phoneRef->audioOutputDevices(), phoneRef->selectedOutputId(), pick, self.data());
  self->picker_ = content;
  *sheetRef = self->openSheet(content, false);
}

TransferSheet* CallScreen::transferSheet() const { return transferSheet_.data(); }
CallSessionService* CallScreen::sessions() const { return sessions_.data(); }
InCallKeypad* CallScreen::keypad() const { return keypad_.data(); }
AudioOutputPicker* CallScreen::speakerPicker() const { return picker_.data(); }
AddParticipantSheet* CallScreen::addParticipantSheet() const { return addSheet_.data(); }

TransferSheet* CallScreen::openTransferSheet() {
  if (transferSheet_ && !transferSheet_->isClosed()) return transferSheet_;
  SipService* phone = sip();
  if (!phone || closed_) return nullptr;
  // services_ is used without a test because sip() returns a softphone only when there are
  // services; the check above covers both.
  const bool ultraCompact = services_->theme && services_->theme->isUltraCompact();
  auto* sheet = new TransferSheet(phone, services_->audio, ultraCompact, services_->socket, identity_.number, {}, nullptr, this);
  transferSheet_ = sheet;
  sheet->openOver(window());
  return sheet;
}

// The list a first conference starts from, while there is no conference state to read: the user as
// initiator, then the far end, both connected. openAddParticipantSheet() uses it as the base to
// which the new party is added.
QList<ConferenceParticipant> CallScreen::initialParticipants() const {
  SipService* phone = sip();
  ConferenceParticipant me;
  me.extension = phone ? phone->extension() : QString();
  me.displayName = QStringLiteral("You");
  me.isInitiator = true;
  me.status = ConferenceParticipantStatus::connected;
  ConferenceParticipant other;
  other.extension = identity_.number;
  other.displayName = resolveDisplayName();
  if (const auto contact = contactFor(identity_.number); contact && contact->imageUrl) other.avatar = contact->imageUrl;
  other.status = ConferenceParticipantStatus::connected;
  return {me, other};
}

AddParticipantSheet* CallScreen::openAddParticipantSheet() {
  if (addSheet_ && !addSheet_->isClosed()) return addSheet_;
  SipService* phone = sip();
  if (!phone || closed_) return nullptr;
  const bool ultraCompact = services_->theme && services_->theme->isUltraCompact();
  // A copy taken when the sheet opens. Changes to the conference while the user is choosing do not
  // reach it, but it only matters for a new conference, as later ones are filled by the poller.
  const QList<ConferenceParticipant> base =
      phone->conferenceState() ? phone->conferenceState()->participants : initialParticipants();
  QPointer<CallScreen> self(this);
  auto onAdded = [self, base](const ConferenceCreateResponse& created) {
    if (self) self->onConferenceAdded(created, base);
  };
  auto* sheet = new AddParticipantSheet(phone, services_->audio, ultraCompact, conferenceService_, phone->conferenceState(),
                                        onAdded, {}, nullptr, this);
  addSheet_ = sheet;
  sheet->openOver(window());
  return sheet;
}

void CallScreen::onConferenceAdded(const ConferenceCreateResponse& created, const QList<ConferenceParticipant>& base) {
  if (closed_) return;
  SipService* phone = sip();
  if (!phone) return;
  // Only the first addition enters the mode. Two parties plus the ringing placeholder make three
  // tiles until the first poll brings the real list; in a running conference the new party simply
  // turns up in the next poll.
  if (!phone->isConferenceMode()) {
    QList<ConferenceParticipant> list = base;
    ConferenceParticipant placeholder;
    placeholder.displayName = AppLocalizations::of(this).callStatusConnecting();
    placeholder.status = ConferenceParticipantStatus::ringing;
    list.append(placeholder);
    phone->enterConferenceMode(created.conferenceId, list);
  }
  for (const ConferenceParticipant& p : base)
    if (!p.extension.isEmpty()) loadContacts(p.extension);
  // Comes after the mode is entered, because the poller takes the conference id from the state
  // that was set there.
  startConferencePolling();
  refresh();
}

void CallScreen::startConferencePolling() { poller_->start(); }
void CallScreen::stopConferencePolling() { poller_->stop(); }

void CallScreen::onLiveParticipants(const QList<ConferenceParticipant>& live) {
  if (closed_) return;
  SipService* phone = sip();
  if (!phone) return;
  // Three or more parties keep the conference going. Two, one or an empty list all end it. The
  // redraw for a longer list is left to the conferenceStateChanged connection made in the
  // constructor.
  if (live.size() > 2) {
    phone->updateConferenceParticipants(live);
    for (const ConferenceParticipant& p : live)
      if (!p.extension.isEmpty()) loadContacts(p.extension);
    return;
  }
  // Back to a call of two: the normal view again.
  phone->exitConferenceMode();
  poller_->stop();
  refresh();
}

void CallScreen::kickParticipant(const ConferenceParticipant& participant) {
  SipService* phone = sip();
  // Without a conference id there is nothing to address the request to. The result is not used
  // either: the next poll shows whether the participant has left.
  if (!phone || !phone->conferenceState() || phone->conferenceState()->conferenceId.isEmpty()) return;
  // The tile stays until the next look no longer lists the participant.
  QCoro::connect(kick(conferenceService_.host(), phone->conferenceState()->conferenceId, participant.uuid), this,
                 [](bool) {});
}

void CallScreen::close() {
  // Safe to call repeatedly: the timer, the first-show check and the owner may all get here, but
  // closed() is emitted once. It hides QWidget::close(), which is not virtual, so a call through a
  // QWidget pointer would skip this clean-up.
  if (closed_) return;
  closed_ = true;
  closeTimer_.stop();
  stopClock();
  poller_->stop();
  closePopups();
  // Emitted last, with timers, polling and popups already stopped. Nothing touches the screen
  // after it, so a receiver finds it fully wound down.
  Q_EMIT closed();
}

}  // namespace tesmo
