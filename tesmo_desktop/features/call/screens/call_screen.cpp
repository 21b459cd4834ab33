#include "tesmo_desktop/features/call/screens/call_screen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/utils/time_format.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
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

CallScreen::CallScreen(CurrentCallTracker* calls, CallEvent event, bool embeddedInRail, QWidget* parent)
    : QWidget(parent), calls_(calls), event_(std::move(event)), embeddedInRail_(embeddedInRail) {
  setObjectName(QStringLiteral("callScreen"));
  controls_ = calls ? CallControls::of(calls->source()) : nullptr;
  const auto& l10n = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : this);

  CallControls::Party party;
  if (controls_) party = controls_->remoteParty(event_.callId);
  const QString shown = !party.name.trimmed().isEmpty() ? party.name.trimmed() : party.number.trimmed();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, embeddedInRail ? 48 : 40, 24, 32);
  column->setSpacing(10);
  column->addStretch(1);
  auto* avatar = new ContactAvatar({shown, std::nullopt, 88, QStringLiteral("?"), {}, {}}, this);
  column->addWidget(avatar, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  name_ = kitLabel(shown.isEmpty() ? l10n.callLogsUnknownCaller() : shown, 20, QFont::DemiBold, ColorRole::textPrimary, this);
  name_->setObjectName(QStringLiteral("callerName"));
  name_->setAlignment(Qt::AlignHCenter);
  name_->setWordWrap(true);
  column->addWidget(name_);
  number_ = kitLabel(party.name.trimmed().isEmpty() ? QString() : party.number, 13, QFont::Medium, ColorRole::textMuted, this);
  number_->setAlignment(Qt::AlignHCenter);
  number_->setVisible(!number_->text().isEmpty());
  column->addWidget(number_);
  state_ = kitLabel(QString(), 13, QFont::Medium, ColorRole::textMuted, this);
  state_->setObjectName(QStringLiteral("callState"));
  state_->setAlignment(Qt::AlignHCenter);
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
  showState();
}

QString CallScreen::callerText() const { return name_->text(); }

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
  if (event.call) event_.call = event.call;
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
      text = l10n.callStatusFailed();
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
  if (event_.status == CallStatus::connected || event_.status == CallStatus::held) {
    if (!clock_.isActive()) clock_.start();
  } else {
    clock_.stop();
  }
}

void CallScreen::close() {
  if (closed_) return;
  closed_ = true;
  closeTimer_.stop();
  clock_.stop();
  Q_EMIT closed();
}

}  // namespace tesmo
