#include "tesmo_meet/src/home/meet_waiting_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

MeetWaitingView::MeetWaitingView(MeetWaitingState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("meetWaitingView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 24);
  outer->addStretch(1);
  auto* centre = new QHBoxLayout;
  outer->addLayout(centre);
  outer->addStretch(1);
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("meetWaitingCard"));
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setMaximumWidth(520);
  const MeetColors colors = MeetTheme::colors(this);
  card->setStyleSheet(QStringLiteral("#meetWaitingCard { background-color: %1; border-radius: 16px; }").arg(QColor(colors.surface).name()));
  centre->addStretch(1);
  centre->addWidget(card, 10);
  centre->addStretch(1);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  const QString title = state_ ? state_->params().title.value_or(QString()) : QString();
  if (!title.trimmed().isEmpty()) {
    auto* meeting = meetPlainLabel(title, card, 17, true);
    meeting->setObjectName(QStringLiteral("meetWaitingMeetingTitle"));
    column->addWidget(meeting);
    column->addSpacing(18);
  }

  waiting_ = new QWidget(card);
  {
    auto* box = new QVBoxLayout(waiting_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(meetPlainLabel(QStringLiteral("Waiting for the host to let you in"), waiting_, 15, true));
    box->addSpacing(8);
    line_ = meetPlainLabel(QString(), waiting_, 13);
    line_->setObjectName(QStringLiteral("meetWaitingLine"));
    box->addWidget(line_);
    box->addSpacing(16);
    auto* name = meetPlainLabel(state_ ? state_->params().displayName : QString(), waiting_, 14, true);
    name->setObjectName(QStringLiteral("meetWaitingName"));
    box->addWidget(name);
    box->addWidget(meetPlainLabel(QStringLiteral("Your request has been sent"), waiting_, 12));
    trouble_ = meetPlainLabel(QStringLiteral("Trouble reaching the meeting server. Still trying — check your internet connection."),
                              waiting_, 13);
    trouble_->setObjectName(QStringLiteral("meetWaitingTrouble"));
    trouble_->setContentsMargins(0, 16, 0, 0);
    box->addWidget(trouble_);
    controls_ = new QWidget(waiting_);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 16, 0, 0);
    microphone_ = new QPushButton(controls_);
    microphone_->setObjectName(QStringLiteral("meetWaitingMicrophone"));
    camera_ = new QPushButton(controls_);
    camera_->setObjectName(QStringLiteral("meetWaitingCamera"));
    for (QPushButton* b : {microphone_, camera_}) {
      b->setCheckable(true);
      b->setMinimumHeight(44);
      row->addWidget(b, 1);
    }
    connect(microphone_, &QPushButton::clicked, this, [this] {
      if (state_) state_->toggleMicrophone();
    });
    connect(camera_, &QPushButton::clicked, this, [this] {
      if (state_) state_->toggleCamera();
    });
    box->addWidget(controls_);
    box->addSpacing(20);
    cancel_ = new QPushButton(QStringLiteral("Cancel and leave"), waiting_);
    cancel_->setObjectName(QStringLiteral("meetWaitingCancel"));
    cancel_->setMinimumSize(48, 48);
    connect(cancel_, &QPushButton::clicked, this, [this] {
      // The state reports its own failures; nothing escapes the slot.
      if (state_) QCoro::connect(state_->leave(), this, [] {});
    });
    box->addWidget(cancel_);
  }
  column->addWidget(waiting_);

  outcomePanel_ = new QWidget(card);
  {
    auto* box = new QVBoxLayout(outcomePanel_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    outcomeTitle_ = meetPlainLabel(QString(), outcomePanel_, 17, true);
    outcomeTitle_->setObjectName(QStringLiteral("meetWaitingOutcomeTitle"));
    outcomeTitle_->setAccessibleDescription(QStringLiteral("alert"));
    box->addWidget(outcomeTitle_);
    box->addSpacing(10);
    outcomeDetail_ = meetPlainLabel(QString(), outcomePanel_, 13);
    outcomeDetail_->setObjectName(QStringLiteral("meetWaitingOutcomeDetail"));
    box->addWidget(outcomeDetail_);
    box->addSpacing(22);
    back_ = new QPushButton(QStringLiteral("Back to the lobby"), outcomePanel_);
    back_->setObjectName(QStringLiteral("meetWaitingBack"));
    back_->setMinimumSize(48, 48);
    connect(back_, &QPushButton::clicked, this, [this] {
      if (state_) state_->backToLobby();
    });
    box->addWidget(back_);
  }
  column->addWidget(outcomePanel_);

  if (state_) connect(state_, &MeetWaitingState::changed, this, &MeetWaitingView::rebuild);
  rebuild();
}

void MeetWaitingView::rebuild() {
  if (!state_) return;
  const MeetWaitingState& s = *state_;
  const bool settled = s.outcome().has_value();
  waiting_->setVisible(!settled);
  outcomePanel_->setVisible(settled);
  line_->setText(s.waitingLine());
  trouble_->setVisible(s.showTrouble());
  controls_->setVisible(!settled);
  microphone_->setChecked(s.microphoneOn());
  microphone_->setText(s.microphoneOn() ? meetText("Microphone on") : meetText("Microphone off"));
  camera_->setChecked(s.cameraOn());
  camera_->setText(s.cameraOn() ? meetText("Camera on") : meetText("Camera off"));
  cancel_->setEnabled(!s.leaving());
  if (settled) {
    outcomeTitle_->setText(s.outcome()->title);
    outcomeDetail_->setText(s.outcome()->detail);
  }
}

}  // namespace tesmo::meet
