#include "tesmo_meet/src/home/meet_waiting_view.h"

#include <QBoxLayout>
#include <algorithm>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

MeetWaitingView::MeetWaitingView(MeetWaitingState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("meetWaitingView"));
  // Everything scrolls when the window is too short for the preview and the card together.
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("meetWaitingScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The themed page shows through.
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("meetWaitingContent"));
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(24, 24, 24, 24);
  outer->addStretch(1);
  auto* centre = new QBoxLayout(QBoxLayout::LeftToRight);
  centre_ = centre;
  outer->addLayout(centre);
  outer->addStretch(1);
  auto* card = new QWidget(content);
  card_ = card;
  card->setObjectName(QStringLiteral("meetWaitingCard"));
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setMaximumWidth(520);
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

  QLabel* heading = nullptr;
  QLabel* sent = nullptr;
  waiting_ = new QWidget(card);
  {
    auto* box = new QVBoxLayout(waiting_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    heading = meetPlainLabel(QString(), waiting_, 15, true);
    heading->setObjectName(QStringLiteral("meetWaitingHeading"));
    box->addWidget(heading);
    box->addSpacing(8);
    line_ = meetPlainLabel(QString(), waiting_, 13);
    line_->setObjectName(QStringLiteral("meetWaitingLine"));
    box->addWidget(line_);
    box->addSpacing(16);
    auto* name = meetPlainLabel(state_ ? state_->params().displayName : QString(), waiting_, 14, true);
    name->setObjectName(QStringLiteral("meetWaitingName"));
    box->addWidget(name);
    sent = meetPlainLabel(QString(), waiting_, 12);
    box->addWidget(sent);
    trouble_ = meetPlainLabel(QString(), waiting_, 13);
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
    cancel_ = new QPushButton(waiting_);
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
    box->addWidget(outcomeTitle_);
    box->addSpacing(10);
    outcomeDetail_ = meetPlainLabel(QString(), outcomePanel_, 13);
    outcomeDetail_->setObjectName(QStringLiteral("meetWaitingOutcomeDetail"));
    box->addWidget(outcomeDetail_);
    box->addSpacing(22);
    back_ = new QPushButton(outcomePanel_);
    back_->setObjectName(QStringLiteral("meetWaitingBack"));
    back_->setMinimumSize(48, 48);
    connect(back_, &QPushButton::clicked, this, [this] {
      if (state_) state_->backToLobby();
    });
    box->addWidget(back_);
  }
  column->addWidget(outcomePanel_);

  scroll->setWidget(content);
  page->addWidget(scroll);

  if (state_) connect(state_, &MeetWaitingState::changed, this, &MeetWaitingView::rebuild);
  restyle();
  // The fixed texts, and what the state shows, in the language of the moment.
  followMeetTexts(this, [this, heading, sent] {
    heading->setText(meetText("Waiting for the host to let you in"));
    sent->setText(meetText("Your request has been sent"));
    trouble_->setText(meetText("Trouble reaching the meeting server. Still trying — check your internet connection."));
    cancel_->setText(meetText("Cancel and leave"));
    back_->setText(meetText("Back to the lobby"));
    outcomeTitle_->setAccessibleDescription(meetText("Alert"));
    rebuild();
  });
}

void MeetWaitingView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) restyle();
}

void MeetWaitingView::restyle() {
  const MeetColors colors = MeetTheme::colors(this);
  if (styledSurface_ == colors.surface) return;
  styledSurface_ = colors.surface;
  card_->setStyleSheet(QStringLiteral("#meetWaitingCard { background-color: %1; border-radius: 16px; }")
                           .arg(QColor(colors.surface).name()));
}

void MeetWaitingView::rebuild() {
  if (!state_) return;
  const MeetWaitingState& s = *state_;
  const bool settled = s.outcome().has_value();
  waiting_->setVisible(!settled);
  outcomePanel_->setVisible(settled);
  line_->setText(s.waitingLine());
  trouble_->setVisible(s.showTrouble());
  controls_->setVisible(!settled && !previewColumn_);
  microphone_->setChecked(s.microphoneOn());
  microphone_->setText(s.microphoneOn() ? meetText("Microphone on") : meetText("Microphone off"));
  camera_->setChecked(s.cameraOn());
  camera_->setText(s.cameraOn() ? meetText("Camera on") : meetText("Camera off"));
  cancel_->setEnabled(!s.leaving());
  if (settled) {
    // Written from its cause each time, so that it reads in the language of the moment.
    const MeetWaitingOutcome outcome = s.outcomeCode() ? meetWaitingOutcome(*s.outcomeCode()) : *s.outcome();
    outcomeTitle_->setText(outcome.title);
    outcomeDetail_->setText(outcome.detail);
  }
}

}  // namespace tesmo::meet

namespace tesmo::meet {

// Side by side from this width on, the preview taking 62 parts to the card's 38, 28 px apart.
namespace {
constexpr int kSideBySideMinWidth = 900;
}  // namespace

void MeetWaitingView::setPreviewColumn(QWidget* column) {
  if (!column || previewColumn_) return;
  previewColumn_ = column;
  column->setParent(card_->parentWidget());
  column->setMinimumWidth(280);
  card_->setMaximumWidth(QWIDGETSIZE_MAX);
  // [stretch] preview, gap, card [stretch]
  centre_->insertWidget(1, column, 62);
  centre_->insertSpacing(2, 28);
  centre_->setStretchFactor(card_, 38);
  placeColumns();
  rebuild();
}

void MeetWaitingView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeColumns();
}

void MeetWaitingView::placeColumns() {
  if (!previewColumn_) return;
  const bool wide = width() >= kSideBySideMinWidth;
  centre_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // Stacked: both as wide as the card alone (at most 560 px), centred.
  if (wide) {
    card_->setMinimumWidth(0);
    card_->setMaximumWidth(QWIDGETSIZE_MAX);
    previewColumn_->setMinimumWidth(280);
    previewColumn_->setMaximumWidth(QWIDGETSIZE_MAX);
  } else {
    const int column = std::max(280, std::min(560, width() - 48));
    card_->setFixedWidth(column);
    previewColumn_->setFixedWidth(column);
  }
  // Side by side the preview takes 62 parts to the card's 38 and stands at the top; stacked,
  // they take their own heights, one under the other.
  centre_->setStretchFactor(previewColumn_, wide ? 62 : 0);
  centre_->setStretchFactor(card_, wide ? 38 : 0);
  centre_->setAlignment(card_, wide ? Qt::Alignment() : Qt::AlignHCenter);
  centre_->setAlignment(previewColumn_, wide ? Qt::AlignTop : Qt::AlignHCenter);
}

}  // namespace tesmo::meet
