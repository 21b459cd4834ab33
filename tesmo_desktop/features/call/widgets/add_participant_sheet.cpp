/*
 * Carries an add from the dial button or a member row to the conference request and reports how it
 * ended. Both ways in meet in addParticipant, which locks the sheet with setAdding and starts the
 * coroutine runAdd. As long as the sheet still exists, runAdd ends in finishAdd, which unlocks an
 * open sheet and emits addFinished. The coroutine works on copies of conference_ and state_,
 * because the sheet can be destroyed during a co_await. Only a successful escalation changes
 * state_, which steers the next try.
 */
#include "tesmo_desktop/features/call/widgets/add_participant_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/log.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("AddParticipantSheet"));
const QColor kGreen = QColor::fromRgb(0x17, 0xB2, 0x6A);

// A fetcher that was passed in wins. Otherwise the client is captured by value, so the returned
// function owns it, and the domain is read once, here; without a softphone the host is empty.
TransferDirectoryModel::Fetcher directoryOf(SipService* sip, TransferDirectoryModel::Fetcher given) {
  if (given) return given;
  const TeamDirectoryClient client(sip ? sip->domain() : QString());
  return [client](int page, QString search) { return client.fetchTeam(page, std::move(search)); };
}

}  // namespace

AddParticipantSheet::AddParticipantSheet(SipService* sip, AudioService* audio, bool ultraCompact,
                                         ConferenceService conference, std::optional<ConferenceState> state,
                                         OnAdded onAdded, TransferDirectoryModel::Fetcher fetcher,
                                         socketio::Scheduler* scheduler, QWidget* parent)
    : TeamPickSheet({QStringLiteral("Add Participant"), QStringLiteral("Dialpad"), QStringLiteral("Members"),
                     QStringLiteral("Search members..."), QStringLiteral("No team members found"), QString()},
                    directoryOf(sip, std::move(fetcher)), {TeamMemberDelegate::Action::add}, audio, ultraCompact,
                    scheduler, parent),
      sip_(sip),
      conference_(std::move(conference)),
      state_(std::move(state)),
      onAdded_(std::move(onAdded)) {
  setObjectName(QStringLiteral("addParticipantSheet"));
  // Taken from the opener: once shown, the sheet lives in the window's modal layer.
  inviteFailedText_ = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : qApp).conferenceInviteFailed();
  error_ = kitLabel(QString(), 12, QFont::DemiBold, AppColors::missedRedOf(), this);
  error_->setObjectName(QStringLiteral("addError"));
  error_->setWordWrap(true);
  error_->hide();
  setUnderHeader(error_);
  delegate()->tooltipFor = [](TeamMemberDelegate::Action, bool onCall) {
    return onCall ? QStringLiteral("Contact is on a call") : QStringLiteral("Add to Conference");
  };

  add_ = new QPushButton(appIcon(QStringLiteral("group_add"), QColor(Qt::white)), QStringLiteral("Add to Conference"), this);
  add_->setObjectName(QStringLiteral("addToConference"));
  add_->setCursor(Qt::PointingHandCursor);
  add_->setFixedHeight(52);
  add_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 14px;"
                                     " font-weight: 600; }"
                                     "QPushButton:disabled { background: %2; color: %3; }")
                          .arg(kGreen.name(), AppColors::withOpacity(AppColors::surfaceOf(), 0.4).name(QColor::HexArgb),
                               AppColors::textHintOf().name()));
  connect(add_, &QPushButton::clicked, this, [this] { addParticipant(dialledNumber()); });
  auto* holder = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 24, 0, 0);
  holderLayout->addWidget(add_);
  setDialActions(holder);
  // Sets the button's first state: with no number dialled it starts out disabled.
  onDialledNumberChanged();
}

// isHidden looks at the label's own flag, so the text is reported even while the sheet itself is
// not on screen.
QString AddParticipantSheet::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

void AddParticipantSheet::onDialledNumberChanged() {
  // add_ stays null until the constructor has built the button, hence the check.
  if (add_) add_->setEnabled(!dialledNumber().isEmpty() && !adding_);
}

// Only the member's phone is used, not phone2 or officePhone; an empty one is turned away in
// addParticipant.
void AddParticipantSheet::onAction(const TeamMember& member, TeamMemberDelegate::Action) {
  if (member.isOnCall()) return;
  addParticipant(member.phone);
}

// adding_ must change first, because onDialledNumberChanged reads it to decide whether the button
// is enabled. When the lock is lifted, the button comes back only if a number is still dialled.
void AddParticipantSheet::setAdding(bool on) {
  adding_ = on;
  setBusy(on);
  delegate()->setActionsEnabled(!on);
  add_->setText(on ? QStringLiteral("Adding...") : QStringLiteral("Add to Conference"));
  onDialledNumberChanged();
}

void AddParticipantSheet::addParticipant(const QString& number) {
  if (adding_ || number.isEmpty() || isClosed()) return;
  // Locked before the coroutine starts, so a second click finds adding_ set and is ignored.
  setAdding(true);
  error_->hide();
  // The completion callback is empty because finishAdd does the reporting.
  QCoro::connect(runAdd(number), this, [] {});
}

// A closed sheet keeps its busy state, but listeners are still told of the result.
void AddParticipantSheet::finishAdd(bool ok) {
  if (!isClosed()) setAdding(false);
  Q_EMIT addFinished(ok);
}

QCoro::Task<void> AddParticipantSheet::runAdd(QString number) {
  // Guards each resumption: after a co_await, members are touched only through self, once it has
  // been found non-null.
  QPointer<AddParticipantSheet> self(this);
  const ConferenceService conference = conference_;
  const std::optional<ConferenceState> state = state_;
  const QString own = sip_ ? sip_->extension() : QString();

  // Already in a conference room: invite into it.
  if (state && state->isEscalated && state->conferenceExtension) {
    const QString room = *state->conferenceExtension;
    const bool invited = co_await conference.inviteToRoom(room, number);
    if (!self) co_return;
    // If the user closed the sheet while the request ran, onAdded_ is not called even though the
    // party was invited; addFinished still reports success.
    if (invited && !self->isClosed()) {
      if (self->onAdded_) self->onAdded_({state->conferenceId, room});
      self->closeSheet();
    }
    self->finishAdd(invited);
    co_return;
  }
  // No conference yet, or a small one: a three-way conference.
  if (!state || state->participants.size() < 3) {
    // Two participants still lead here; three go on to the room below. Past this branch state is
    // known to hold a value, because an empty one returns here.
    const std::optional<ConferenceCreateResponse> created = co_await conference.initiate3Way(own, number);
    if (!self) co_return;
    if (created && !self->isClosed()) {
      if (self->onAdded_) self->onAdded_(*created);
      self->closeSheet();
    }
    self->finishAdd(created.has_value());
    co_return;
  }
  // Otherwise the call moves into a conference room, and the party is invited there.
  const std::optional<ConferenceCreateResponse> room = co_await conference.escalateToRoom(state->conferenceId, own);
  if (!self) co_return;
  // state_ is untouched on this path and the next, so another try asks for the escalation again.
  if (!room) {
    self->finishAdd(false);
    co_return;
  }
  // The request succeeded, but without an extension there is no room to invite the party into.
  if (!room->conferenceExtension) {
    log(QStringLiteral("Exception adding participant: the escalation named no conference room"));
    self->finishAdd(false);
    co_return;
  }
  const QString extension = *room->conferenceExtension;
  if (self->sip_) self->sip_->escalateConference(extension);
  // A further try only invites: the call is in the room now.
  self->state_ = state->copyWith(extension, true);
  // The softphone and state_ were updated before this wait, so a failed invitation, or a sheet
  // destroyed meanwhile, does not undo the move. For example, a call of three whose invitation
  // fails is already marked as escalated, and the next click goes straight to inviteToRoom.
  const bool invited = co_await conference.inviteToRoom(extension, number);
  if (!self) co_return;
  if (invited && !self->isClosed()) {
    if (self->onAdded_) self->onAdded_(*room);
    self->closeSheet();
  } else if (!invited) {
    // The call is in the room, but the party was not invited: say so, so the user can try again.
    self->error_->setText(self->inviteFailedText_);
    self->error_->show();
  }
  self->finishAdd(invited);
}

}  // namespace tesmo
