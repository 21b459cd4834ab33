#include "tesmo_desktop/features/call/screens/call_screen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tesmo_desktop/app/app_services.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/utils/time_format.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/services/conference_service.h"
#include "tesmo_desktop/features/call/widgets/add_participant_sheet.h"
#include "tesmo_desktop/features/call/widgets/transfer_sheet.h"
#include "tesmo_desktop/features/call/widgets/call_controls.h"
#include "tesmo_desktop/features/call/widgets/current_call_tracker.h"

namespace tesmo {
namespace {

QPushButton* roundButton(const QString& text, const QColor& colour, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(44);
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px;"
                                       " padding: 0 18px; font-weight: 600; }"
                                       "QPushButton:disabled { background: %2; }")
                            .arg(colour.name(), AppColors::withOpacity(colour, 0.4).name(QColor::HexArgb)));
  return button;
}

}  // namespace

CallScreen::CallScreen(CurrentCallTracker* calls, CallEvent event, bool embeddedInRail, QWidget* parent,
                       const AppServices* services)
    : QWidget(parent), calls_(calls), event_(std::move(event)), embeddedInRail_(embeddedInRail), services_(services) {
  setObjectName(QStringLiteral("callScreen"));
  controls_ = calls ? CallControls::of(calls->source()) : nullptr;
  const auto& l10n = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : this);

  sessions_ = CallSessionService::current();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, embeddedInRail ? 48 : 40, 24, 32);
  column->setSpacing(10);
  column->addStretch(1);
  avatar_ = new ContactAvatar({QString(), std::nullopt, 88, QStringLiteral("?"), {}, {}}, this);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  name_ = kitLabel(QString(), 20, QFont::DemiBold, ColorRole::textPrimary, this);
  name_->setObjectName(QStringLiteral("callerName"));
  name_->setAlignment(Qt::AlignHCenter);
  name_->setWordWrap(true);
  column->addWidget(name_);
  number_ = kitLabel(QString(), 13, QFont::Medium, ColorRole::textMuted, this);
  number_->setAlignment(Qt::AlignHCenter);
  column->addWidget(number_);
  // The queue the call came through, as a pill in the brand colour.
  queueChip_ = kitLabel(QString(), 12, QFont::DemiBold, AppColors::brand(), this);
  queueChip_->setObjectName(QStringLiteral("queueChip"));
  queueChip_->setMaximumWidth(260);
  queueChip_->setStyleSheet(
      QStringLiteral("QLabel#queueChip { color: %1; background: %2; border-radius: 11px; padding: 5px 12px; }")
          .arg(AppColors::brand().name(), AppColors::withOpacity(AppColors::brand(), 0.12).name(QColor::HexArgb)));
  queueChip_->setToolTip(l10n.callQueueTooltip());
  column->addWidget(queueChip_, 0, Qt::AlignHCenter);
  state_ = kitLabel(QString(), 13, QFont::Medium, ColorRole::textMuted, this);
  state_->setObjectName(QStringLiteral("callState"));
  state_->setAlignment(Qt::AlignHCenter);
  state_->setWordWrap(true);  // a failure reason can be longer than the rail is wide
  column->addWidget(state_);
  column->addStretch(2);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(16);
  answer_ = roundButton(l10n.callActionAnswer(), QColor::fromRgba(0xFF17B26A), this);
  answer_->setObjectName(QStringLiteral("answerButton"));
  decline_ = roundButton(l10n.callActionDecline(), AppColors::missedRedOf(), this);
  decline_->setObjectName(QStringLiteral("declineButton"));
  hangUp_ = roundButton(l10n.callActionHangUp(), AppColors::missedRedOf(), this);
  hangUp_->setObjectName(QStringLiteral("hangUpButton"));
  buttons->addStretch(1);
  buttons->addWidget(answer_);
  buttons->addWidget(decline_);
  buttons->addWidget(hangUp_);
  buttons->addStretch(1);
  column->addLayout(buttons);

  // What an agent does with a call once it is up: hand it on, or bring someone in.
  auto* more = new QHBoxLayout;
  more->setSpacing(12);
  transfer_ = roundButton(l10n.callActionTransfer(), AppColors::brand(), this);
  transfer_->setObjectName(QStringLiteral("transferButton"));
  transfer_->setIcon(appIcon(QStringLiteral("phone_forwarded"), QColor(Qt::white)));
  conference_ = roundButton(l10n.callActionConference(), AppColors::brand(), this);
  conference_->setObjectName(QStringLiteral("conferenceButton"));
  conference_->setIcon(appIcon(QStringLiteral("group_add"), QColor(Qt::white)));
  more->addStretch(1);
  more->addWidget(transfer_);
  more->addWidget(conference_);
  more->addStretch(1);
  column->insertLayout(column->count() - 1, more);
  column->insertSpacing(column->count() - 1, 12);
  connect(transfer_, &QPushButton::clicked, this, [this] { openTransferSheet(); });
  connect(conference_, &QPushButton::clicked, this, [this] { openAddParticipantSheet(); });

  // Without the call side of the softphone there is nothing the buttons could do.
  for (auto* b : {answer_, decline_, hangUp_}) b->setEnabled(controls_ != nullptr);
  connect(answer_, &QPushButton::clicked, this, [this] {
    if (controls_) controls_->answer(event_.callId);
  });
  connect(decline_, &QPushButton::clicked, this, [this] {
    if (controls_) controls_->decline(event_.callId);
  });
  connect(hangUp_, &QPushButton::clicked, this, [this] {
    if (controls_) controls_->hangUp(event_.callId);
  });

  closeTimer_.setSingleShot(true);
  closeTimer_.setTimerType(Qt::PreciseTimer);
  closeTimer_.setInterval(kCloseDelayMs);
  connect(&closeTimer_, &QTimer::timeout, this, [this] {
    if (!calls_ || !calls_->currentCallId()) close();
  });
  clock_.setInterval(1000);
  connect(&clock_, &QTimer::timeout, this, &CallScreen::showState);
  if (calls_) connect(calls_, &CurrentCallTracker::callEvent, this, &CallScreen::onEvent);
  // A queue found on the callboard, or the party of an attended transfer, arrives later.
  if (sessions_) connect(sessions_, &CallSessionService::changed, this, &CallScreen::showIdentity);
  showIdentity();
  showState();
}

QString CallScreen::callerText() const { return name_->text(); }

QString CallScreen::queueLabel() const { return queueChip_->isHidden() ? QString() : queueChip_->text(); }

void CallScreen::showIdentity() {
  if (closed_) return;
  // The far end as the SIP stack reports it: from the call itself, else from the controls.
  CallParty party;
  if (event_.call) {
    party = callPartyOf(*event_.call);
  } else {
    party.callId = event_.callId;
    if (controls_) {
      const CallControls::Party controlsParty = controls_->remoteParty(event_.callId);
      if (!controlsParty.name.isEmpty()) party.displayName = controlsParty.name;
      party.remoteUri = controlsParty.number;
    }
  }
  identity_ = sessions_ ? sessions_->identityFor(party) : parseCallerIdentity(party.displayName, party.remoteUri);

  const auto& l10n = AppLocalizations::of(this);
  const QString name = identity_.name.trimmed();
  const QString shown = !name.isEmpty() ? name : identity_.number.trimmed();
  name_->setText(shown.isEmpty() ? l10n.callLogsUnknownCaller() : shown);
  avatar_->setName(shown);
  number_->setText(name.isEmpty() ? QString() : identity_.number);
  number_->setVisible(!number_->text().isEmpty());
  if (identity_.queue) {
    const QueueNames names = sessions_ ? sessions_->queueNames() : QueueNames();
    queueChip_->setText(queueChipLabel(*identity_.queue, names, [&l10n](const QString& queue) {
      return l10n.callQueueFallback(queue);
    }));
  }
  queueChip_->setVisible(identity_.queue.has_value());
}

void CallScreen::onEvent(const CallEvent& event) {
  if (closed_) return;
  const auto current = calls_ ? calls_->currentCallId() : std::nullopt;
  if (event.callId != event_.callId) {
    // Another call became the current one: this screen goes at once.
    if (current && *current != event_.callId) close();
    return;
  }
  // Progress of a ringing or dialling call arrives as idle: the call keeps what it shows
  // (an incoming call still offers Answer and Decline).
  if (event.status != CallStatus::idle) event_.status = event.status;
  event_.sipState = event.sipState;
  if (event.call && event.call != event_.call) {
    event_.call = event.call;
    showIdentity();
  }
  if ((event.status == CallStatus::connected) && connectedAtMs_ < 0) connectedAtMs_ = QDateTime::currentMSecsSinceEpoch();
  showState();
  if (event.status == CallStatus::ended || event.status == CallStatus::failed) closeTimer_.start();
}

void CallScreen::showState() {
  const auto& l10n = AppLocalizations::of(this);
  QString text;
  switch (event_.status) {
    case CallStatus::incoming:
      text = l10n.callStatusIncoming();
      break;
    case CallStatus::calling:
      text = l10n.callStatusCalling();
      break;
    case CallStatus::connecting:
      text = l10n.callStatusConnecting();
      break;
    case CallStatus::connected:
    case CallStatus::held:
      text = formatCallDuration(connectedAtMs_ < 0 ? 0 : (QDateTime::currentMSecsSinceEpoch() - connectedAtMs_) / 1000);
      break;
    case CallStatus::ended:
      text = l10n.callStatusEnded();
      break;
    case CallStatus::failed:
      text = event_.call && event_.call->mediaFailed() ? l10n.callStatusMediaFailed() : l10n.callStatusFailed();
      break;
    case CallStatus::idle:
      text = l10n.callStatusIdle();
      break;
  }
  state_->setText(text);
  const bool live = event_.status != CallStatus::ended && event_.status != CallStatus::failed;
  const bool ringing = event_.status == CallStatus::incoming;
  answer_->setVisible(ringing);
  decline_->setVisible(ringing);
  hangUp_->setVisible(live && !ringing);
  const bool offered = services_ && services_->sipService && live && !ringing;
  transfer_->setVisible(offered);
  conference_->setVisible(offered);
  if (event_.status == CallStatus::connected || event_.status == CallStatus::held) {
    if (!clock_.isActive()) clock_.start();
  } else {
    clock_.stop();
  }
}

TransferSheet* CallScreen::transferSheet() const { return transferSheet_.data(); }
AddParticipantSheet* CallScreen::addParticipantSheet() const { return addSheet_.data(); }

TransferSheet* CallScreen::openTransferSheet() {
  if (transferSheet_ && !transferSheet_->isClosed()) return transferSheet_;
  if (!services_ || !services_->sipService || closed_) return nullptr;
  const bool ultraCompact = services_->theme && services_->theme->isUltraCompact();
  auto* sheet = new TransferSheet(services_->sipService, services_->audio, ultraCompact, services_->socket,
                                  identity_.number, {}, nullptr, this);
  transferSheet_ = sheet;
  sheet->openOver(window());
  return sheet;
}

AddParticipantSheet* CallScreen::openAddParticipantSheet() {
  if (addSheet_ && !addSheet_->isClosed()) return addSheet_;
  if (!services_ || !services_->sipService || closed_) return nullptr;
  SipService* sip = services_->sipService;
  const bool ultraCompact = services_->theme && services_->theme->isUltraCompact();
  QPointer<SipService> sipRef(sip);
  // A new conference puts the call into conference mode; a grown one keeps it.
  auto onAdded = [sipRef](const ConferenceCreateResponse& created) {
    if (sipRef && !sipRef->conferenceState()) sipRef->enterConferenceMode(created.conferenceId, {});
  };
  auto* sheet = new AddParticipantSheet(sip, services_->audio, ultraCompact, ConferenceService(sip->domain()),
                                        sip->conferenceState(), onAdded, {}, nullptr, this);
  addSheet_ = sheet;
  sheet->openOver(window());
  return sheet;
}

void CallScreen::close() {
  if (closed_) return;
  closed_ = true;
  closeTimer_.stop();
  clock_.stop();
  Q_EMIT closed();
}

}  // namespace tesmo
