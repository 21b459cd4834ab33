#include "tesmo_meet/src/room/meet_controls_bar.h"

#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"

namespace tesmo::meet {

namespace {
constexpr QRgb kRed = 0xFFE53935;
constexpr double kLeaveUnits = 1.6;
constexpr int kVerticalPadding = 16;

QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }
}  // namespace

MeetControlsBar::MeetControlsBar(MeetRoomState* state, QPushButton* leave, QWidget* parent)
    : QWidget(parent), state_(state), leave_(leave) {
  setObjectName(QStringLiteral("meetControlsBar"));
  microphone_ = roundButton(QStringLiteral("meetControlMicrophone"));
  camera_ = roundButton(QStringLiteral("meetControlCamera"));
  share_ = roundButton(QStringLiteral("meetControlShare"));
  participants_ = roundButton(QStringLiteral("meetControlParticipants"));
  leave_->setParent(this);
  leave_->setToolTip(QStringLiteral("Leave meeting"));
  leave_->setAccessibleName(QStringLiteral("Leave meeting"));
  const auto toggle = [this](MeetMediaSourceKind kind) {
    if (!state_) return;
    const bool on = kind == MeetMediaSourceKind::microphone ? state_->microphoneEnabled() : state_->cameraEnabled();
    QCoro::connect(state_->setSourceEnabled(kind, !on), this, [this](MeetStepError) { refresh(); });
  };
  connect(microphone_, &QToolButton::clicked, this, [toggle] { toggle(MeetMediaSourceKind::microphone); });
  connect(camera_, &QToolButton::clicked, this, [toggle] { toggle(MeetMediaSourceKind::camera); });
  connect(share_, &QToolButton::clicked, this, [this] {
    auto* lk = state_ ? qobject_cast<LiveKitMeetRoomSession*>(state_->session()) : nullptr;
    if (!lk) return;
    QCoro::connect(lk->setScreenShareEnabled(!lk->screenShareEnabled()), this, [this](MeetStepError) { refresh(); });
  });
  setFixedHeight(56 + 2 * kVerticalPadding);
  refresh();
}

QToolButton* MeetControlsBar::roundButton(const QString& name) {
  auto* button = new QToolButton(this);
  button->setObjectName(name);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

void MeetControlsBar::style(QToolButton* button, const QString& text, const QString& tooltip, QRgb background,
                            QRgb foreground) {
  button->setText(text);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setProperty("meetBackground", css(background));
  button->setProperty("meetForeground", css(foreground));
}

void MeetControlsBar::refresh() {
  if (!state_) return;
  const MeetColors colors = MeetTheme::colors(this);
  auto* lk = qobject_cast<LiveKitMeetRoomSession*>(state_->session());
  const bool mic = state_->microphoneEnabled();
  const bool camera = state_->cameraEnabled();
  const bool sharing = lk && lk->screenShareEnabled();
  const bool micLocked = state_->sourceLocked(MeetMediaSourceKind::microphone) && !mic;
  const bool cameraLocked = state_->sourceLocked(MeetMediaSourceKind::camera) && !camera;
  if (micLocked)
    style(microphone_, QStringLiteral("Mic"), QStringLiteral("Microphone locked by the host"), colors.controlFill, colors.textFaint);
  else if (mic)
    style(microphone_, QStringLiteral("Mic"), QStringLiteral("Mute microphone"), colors.controlFill, colors.text);
  else
    style(microphone_, QStringLiteral("Mic"), QStringLiteral("Unmute microphone"), kRed, 0xFFFFFFFF);
  if (cameraLocked)
    style(camera_, QStringLiteral("Cam"), QStringLiteral("Camera locked by the host"), colors.controlFill, colors.textFaint);
  else if (camera)
    style(camera_, QStringLiteral("Cam"), QStringLiteral("Turn camera off"), colors.controlFill, colors.text);
  else
    style(camera_, QStringLiteral("Cam"), QStringLiteral("Turn camera on"), kRed, 0xFFFFFFFF);
  if (sharing)
    style(share_, QStringLiteral("Share"), QStringLiteral("Stop presenting"), colors.accent, 0xFFFFFFFF);
  else
    style(share_, QStringLiteral("Share"), QStringLiteral("Present your screen"), colors.controlFill, colors.text);
  const int count = int(state_->shownParticipants().size());
  style(participants_, QStringLiteral("People"), QStringLiteral("Participants (%1)").arg(count), colors.controlFill,
        colors.text);
  place();
  update();
}

void MeetControlsBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void MeetControlsBar::place() {
  const MeetControlsDensity density = MeetControlsDensity::full;
  const double padding = meetControlsPadding(density);
  // Microphone, camera, share and leave in the call group; participants alone in the other.
  const MeetControlsSlots buttons{false, false, 1, 1};
  fit_ = meetControlsFit(width() - 2 * padding, density, buttons);
  const int size = int(std::lround(fit_.size));
  const double gap = fit_.gap;
  const QList<QToolButton*> round = {microphone_, camera_, share_, participants_};
  for (QToolButton* b : round) {
    b->setFixedSize(size, size);
    b->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: %3px; font-size: %4px; }")
                         .arg(b->property("meetBackground").toString(), b->property("meetForeground").toString())
                         .arg(size / 2)
                         .arg(std::max(9, size / 5)));
  }
  const int leaveWidth = int(std::lround(kLeaveUnits * fit_.size));
  leave_->setFixedSize(leaveWidth, size);
  leave_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px; font-weight: 600; }")
                            .arg(css(kRed))
                            .arg(size / 2));
  const int y = (height() - size) / 2;
  double x = 0;
  if (fit_.wide) {
    x = (width() - fit_.callWidth) / 2;
    separatorX_ = -1;
  } else {
    // One row: call group, separator, navigation group, centred (from the padding when wider).
    const double row = fit_.callWidth + 3 * gap + 1 + fit_.navWidth;
    x = std::max(padding, (width() - row) / 2);
  }
  for (QWidget* w : {static_cast<QWidget*>(microphone_), static_cast<QWidget*>(camera_), static_cast<QWidget*>(share_),
                     static_cast<QWidget*>(leave_)}) {
    w->move(int(std::lround(x)), y);
    x += w->width() + gap;
  }
  if (fit_.wide) {
    participants_->move(int(std::lround(width() - padding - fit_.navWidth)), y);
  } else {
    x += gap / 2;
    separatorX_ = int(std::lround(x));
    x += 1 + 1.5 * gap;
    participants_->move(int(std::lround(x)), y);
  }
}

void MeetControlsBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const MeetColors colors = MeetTheme::colors(this);
  p.fillRect(rect(), QColor::fromRgba(colors.surface));
  if (separatorX_ >= 0) {
    const double line = 0.6 * fit_.size;
    p.fillRect(QRectF(separatorX_, (height() - line) / 2, 1, line), QColor::fromRgba(colors.controlFill));
  }
}

}  // namespace tesmo::meet
