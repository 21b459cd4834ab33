/*
 * Builds and lays out the room's row of call buttons and the device tray that opens above it.
 * Every setter ends in refresh(), which turns the room state into texts, colours and visibility,
 * closes a tray that has lost its caret, and then calls place(). place() gets the sizes from
 * meetControlsFit, lets showTray() set the bar's height, positions the buttons by hand and records
 * the capsules and separator that paintEvent() draws. The order matters: place() reads the colours
 * style() stored on the buttons and the visibility refresh() set. Media actions run asynchronously
 * and refresh the bar again once they finish.
 */
#include "tesmo_meet/src/room/meet_controls_bar.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/meet_device_tray.h"
#include "tesmo_meet/src/room/meet_room_media.h"
#include "tesmo_meet/src/room/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"

namespace tesmo::meet {

namespace {
constexpr QRgb kRed = 0xFFE53935;
constexpr QRgb kOrange = 0xFFF97316;
// Widths as multiples of the fitted button size, so they shrink with it: at size 56 the leave
// button is 90 px wide and a caret 34 px.
constexpr double kLeaveUnits = 1.6;
constexpr double kCaretUnits = 0.6;
// Space above and below a 56 px row, which makes the bar 88 px high. The constructor, showTray(),
// place() and paintEvent() each compute this height and must agree.
constexpr int kVerticalPadding = 16;
constexpr int kTrayHeight = 60;

// Keeps the alpha byte: kRed becomes "#ffe53935", the #AARRGGBB form that Qt style sheets read.
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

// Anything but the camera tray gets microphones and speakers, so callers rule out Tray::none
// first.
QList<MeetDeviceKind> kindsOf(MeetControlsBar::Tray tray) {
  if (tray == MeetControlsBar::Tray::camera) return {MeetDeviceKind::camera};
  return {MeetDeviceKind::microphone, MeetDeviceKind::speaker};
}

// The badge is a child of its button, so it moves with it and is placed in the button's
// coordinates. It lets mouse events through, so a click on it still reaches the button.
QLabel* lockBadge(QWidget* button) {
  auto* badge = new QLabel(button);
  badge->setObjectName(QStringLiteral("meetLockBadge"));
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge->hide();
  return badge;
}
}  // namespace

// `leave` must not be null: it is reparented here, which makes the bar its owner. Its click is not
// connected here.
MeetControlsBar::MeetControlsBar(MeetRoomState* state, QPushButton* leave, QWidget* parent)
    : QWidget(parent), state_(state), leave_(leave) {
  setObjectName(QStringLiteral("meetControlsBar"));
  microphone_ = roundButton(QStringLiteral("meetControlMicrophone"));
  microphoneCaret_ = roundButton(QStringLiteral("meetControlMicrophoneCaret"));
  microphoneCaret_->setToolTip(QStringLiteral("Choose microphone and speaker"));
  microphoneCaret_->setAccessibleName(microphoneCaret_->toolTip());
  microphoneLock_ = lockBadge(microphone_);
  camera_ = roundButton(QStringLiteral("meetControlCamera"));
  cameraCaret_ = roundButton(QStringLiteral("meetControlCameraCaret"));
  cameraCaret_->setToolTip(QStringLiteral("Choose camera"));
  cameraCaret_->setAccessibleName(cameraCaret_->toolTip());
  cameraLock_ = lockBadge(camera_);
  share_ = roundButton(QStringLiteral("meetControlShare"));
  reactions_ = roundButton(QStringLiteral("meetControlReactions"));
  reactions_->hide();
  settings_ = roundButton(QStringLiteral("meetControlSettings"));
  settings_->hide();
  participants_ = roundButton(QStringLiteral("meetControlParticipants"));
  leave_->setParent(this);
  leave_->setToolTip(QStringLiteral("Leave meeting"));
  leave_->setAccessibleName(QStringLiteral("Leave meeting"));
  // media_ is tested at the click, since setMedia() may come after construction. The slots hold
  // this lambda by value because it is local to the constructor.
  const auto toggle = [this](MeetMediaSourceKind kind) {
    if (media_) QCoro::connect(media_->toggleSource(kind), this, [this] { refresh(); });
  };
  connect(microphone_, &QToolButton::clicked, this, [toggle] { toggle(MeetMediaSourceKind::microphone); });
  connect(camera_, &QToolButton::clicked, this, [toggle] { toggle(MeetMediaSourceKind::camera); });
  connect(microphoneCaret_, &QToolButton::clicked, this, [this] { toggleTray(Tray::microphone); });
  connect(cameraCaret_, &QToolButton::clicked, this, [this] { toggleTray(Tray::camera); });
  connect(share_, &QToolButton::clicked, this, [this] {
    if (media_) QCoro::connect(media_->toggleShare(), this, [this] { refresh(); });
  });
  connect(reactions_, &QToolButton::clicked, this, [this] {
    if (openReactions_) openReactions_();
  });
  connect(settings_, &QToolButton::clicked, this, [this] {
    if (openSettings_) openSettings_(MeetSettingsTab::audio);
  });
  setFixedHeight(56 + 2 * kVerticalPadding);
  refresh();
}

// The refresh matters here because a backgrounds handler alone can give the camera its caret, even
// with no camera listed.
void MeetControlsBar::setBackgroundsHandler(std::function<void()> open) {
  openBackgrounds_ = std::move(open);
  refresh();
}

void MeetControlsBar::setSettingsHandler(std::function<void(MeetSettingsTab)> open) {
  openSettings_ = std::move(open);
  refresh();
}

void MeetControlsBar::setMedia(MeetRoomMedia* media) {
  media_ = media;
  refresh();
}

void MeetControlsBar::setReactionsHandler(std::function<void()> open) {
  openReactions_ = std::move(open);
  refresh();
}

QToolButton* MeetControlsBar::roundButton(const QString& name) {
  auto* button = new QToolButton(this);
  button->setObjectName(name);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// The colours are only stored as properties here: the style sheet also needs the corner radius and
// font size, which place() knows after the fit.
void MeetControlsBar::style(QToolButton* button, const QString& text, const QString& tooltip, QRgb background,
                            QRgb foreground) {
  button->setText(text);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setProperty("meetBackground", css(background));
  button->setProperty("meetForeground", css(foreground));
}

// A caret needs both a LiveKit session and the media object. One device of any kind in the tray is
// enough, so a speaker without a microphone still gives the microphone its caret.
bool MeetControlsBar::hasCaret(Tray tray) const {
  auto* lk = state_ ? qobject_cast<LiveKitMeetRoomSession*>(state_->session()) : nullptr;
  if (!lk || !media_) return false;
  // The camera tray also holds the background chips.
  if (tray == Tray::camera && openBackgrounds_) return true;
  const MeetDeviceState devices = lk->devices();
  for (const MeetDeviceKind kind : kindsOf(tray))
    if (!devices.devicesOf(kind).isEmpty()) return true;
  return false;
}

// Pressing the open tray's caret closes it; pressing the other caret replaces the tray. The old
// view is deleted in both cases and a new one is built for the new kind.
void MeetControlsBar::toggleTray(Tray tray) {
  tray_ = tray_ == tray ? Tray::none : tray;
  delete trayView_;
  // showTray() takes a non-null pointer to mean that a tray exists, so it must be cleared along
  // with the delete.
  trayView_ = nullptr;
  if (tray_ != Tray::none) {
    // The callbacks given to the tray and its chips check this guarded pointer before they touch
    // the bar.
    QPointer<MeetControlsBar> self(this);
    trayView_ = new MeetDeviceTray(kindsOf(tray_), [self](MeetDevicePick pick) {
      if (self && self->media_) QCoro::connect(self->media_->selectDevice(pick), self.data(), [self] { self->refresh(); });
    }, this);
    if (tray_ == Tray::camera && openBackgrounds_ && media_) {
      const bool available = media_->backgroundEffectsAvailable();
      const QString why = media_->backgroundEffectsChecking() ? QStringLiteral("Checking background effects")
                                                              : QStringLiteral("Background effects unavailable in this browser");
      const bool blur = media_->blurOn();
      auto* blurChip = new QToolButton(trayView_);
      blurChip->setObjectName(QStringLiteral("meetTrayBlur"));
      blurChip->setText(blur ? QStringLiteral("\u2713 Blur background") : QStringLiteral("Blur background"));
      // Unavailability wins over the blur state: the tooltip then gives the reason, otherwise it
      // names what a click will do.
      blurChip->setToolTip(!available ? why : blur ? QStringLiteral("Turn off blur") : QStringLiteral("Blur your background"));
      blurChip->setAccessibleName(blurChip->toolTip());
      blurChip->setCheckable(true);
      blurChip->setChecked(blur);
      blurChip->setEnabled(available);
      blurChip->setFixedHeight(40);
      connect(blurChip, &QToolButton::clicked, this, [self] {
        if (self && self->media_) QCoro::connect(self->media_->toggleBlur(), self.data(), [self] { self->refresh(); });
      });
      trayView_->addChip(blurChip);
      auto* effectsChip = new QToolButton(trayView_);
      effectsChip->setObjectName(QStringLiteral("meetTrayBackgrounds"));
      effectsChip->setText(QStringLiteral("Backgrounds and effects"));
      effectsChip->setToolTip(available ? QStringLiteral("Backgrounds and effects") : why);
      effectsChip->setAccessibleName(effectsChip->toolTip());
      effectsChip->setEnabled(available);
      effectsChip->setFixedHeight(40);
      connect(effectsChip, &QToolButton::clicked, this, [self] {
        if (self && self->openBackgrounds_) self->openBackgrounds_();
      });
      trayView_->addChip(effectsChip);
      // Both chips share one sheet, but only the blur chip is checkable, so the accent fill can
      // appear on that one alone.
      for (QToolButton* chip : {blurChip, effectsChip})
        chip->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(255,255,255,56); border-radius: 20px; padding: 0 16px; }"
                                           "QToolButton:checked { border: none; background: %1; color: white; }")
                                .arg(css(MeetTheme::colors(this).accent)));
    }
    if (openSettings_) {
      auto* chip = new QToolButton(trayView_);
      chip->setObjectName(QStringLiteral("meetTraySettings"));
      chip->setText(QStringLiteral("\u2699"));
      chip->setToolTip(QStringLiteral("Settings"));
      chip->setAccessibleName(chip->toolTip());
      chip->setFixedHeight(40);
      chip->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(255,255,255,56); border-radius: 20px; padding: 0 10px; }"));
      // The tab is fixed when the tray is built: the camera tray leads to the video tab, the
      // microphone tray to audio.
      const MeetSettingsTab tab = tray_ == Tray::camera ? MeetSettingsTab::video : MeetSettingsTab::audio;
      connect(chip, &QToolButton::clicked, this, [self, tab] {
        if (self && self->openSettings_) self->openSettings_(tab);
      });
      trayView_->addChip(chip);
    }
    // The device lists are read again each time a tray opens.
    if (auto* lk = qobject_cast<LiveKitMeetRoomSession*>(state_->session()))
      QCoro::connect(lk->refreshDevices(), this, [self] {
        if (self) self->refresh();
      });
  }
  // Shows the tray at once with the devices already known; the refresh after refreshDevices() then
  // brings in the new lists.
  refresh();
}

// Uses fit_, so place() calls it only after computing the new fit.
void MeetControlsBar::showTray() {
  // When the width leaves no room for carets, the tray is hidden but not deleted, so it comes back
  // once the bar is wide enough again.
  const bool shown = trayView_ && fit_.carets;
  // 88 px without a tray and 148 with one. A changed height can lead back into place() through
  // resizeEvent(); that call sets the same height again, so it goes no further.
  setFixedHeight(56 + 2 * kVerticalPadding + (shown ? kTrayHeight : 0));
  if (!trayView_) return;
  trayView_->setVisible(shown);
  trayView_->setGeometry(0, 0, width(), kTrayHeight);
  if (auto* lk = qobject_cast<LiveKitMeetRoomSession*>(state_->session()))
    trayView_->setDevices(lk->devices(), lk->deviceBusy());
}

void MeetControlsBar::refresh() {
  if (!state_) return;
  const MeetColors colors = MeetTheme::colors(this);
  auto* lk = qobject_cast<LiveKitMeetRoomSession*>(state_->session());
  const bool mic = state_->microphoneEnabled();
  const bool camera = state_->cameraEnabled();
  const bool sharing = lk && lk->screenShareEnabled();
  // A lock counts only while the source is off. A microphone that is locked but still on keeps the
  // ordinary mute button and shows no badge.
  const bool micLocked = state_->sourceLocked(MeetMediaSourceKind::microphone) && !mic;
  const bool cameraLocked = state_->sourceLocked(MeetMediaSourceKind::camera) && !camera;
  const MeetMediaPolicy& policy = state_->policy();
  // The lock is tested first, so a locked source gets the neutral fill with faint text rather than
  // the red of one the user can switch on.
  if (micLocked)
    style(microphone_, QStringLiteral("Mic"),
          policy.microphoneRequestsAllowed ? QStringLiteral("Microphone locked by the host \u2014 ask to speak")
                                           : QStringLiteral("Microphone locked by the host"),
          colors.controlFill, colors.textFaint);
  else if (mic)
    style(microphone_, QStringLiteral("Mic"), QStringLiteral("Mute microphone"), colors.controlFill, colors.text);
  else
    style(microphone_, QStringLiteral("Mic"), QStringLiteral("Unmute microphone"), kRed, 0xFFFFFFFF);
  if (cameraLocked)
    style(camera_, QStringLiteral("Cam"),
          policy.cameraRequestsAllowed ? QStringLiteral("Camera locked by the host \u2014 ask to turn it on")
                                       : QStringLiteral("Camera locked by the host"),
          colors.controlFill, colors.textFaint);
  else if (camera)
    style(camera_, QStringLiteral("Cam"), QStringLiteral("Turn camera off"), colors.controlFill, colors.text);
  else
    style(camera_, QStringLiteral("Cam"), QStringLiteral("Turn camera on"), kRed, 0xFFFFFFFF);
  microphoneLock_->setVisible(micLocked);
  cameraLock_->setVisible(cameraLocked);
  if (sharing)
    style(share_, QStringLiteral("Share"), QStringLiteral("Stop presenting"), colors.accent, 0xFFFFFFFF);
  else
    style(share_, QStringLiteral("Share"), QStringLiteral("Present your screen"), colors.controlFill, colors.text);
  const bool hand = media_ && media_->ownHandRaised();
  if (hand)
    style(reactions_, QStringLiteral("\u270B"), QStringLiteral("Your hand is raised \u2014 reactions and hand"), kOrange,
          0xFFFFFFFF);
  else
    style(reactions_, QStringLiteral("\u263A"), QStringLiteral("Reactions and raise hand"), colors.controlFill, colors.text);
  // Needs both a handler to open and the session's interactions; place() reads this visibility to
  // count the slots.
  reactions_->setVisible(bool(openReactions_) && state_->interactions());
  style(microphoneCaret_, tray_ == Tray::microphone ? QStringLiteral("\u25BE") : QStringLiteral("\u25B4"),
        QStringLiteral("Choose microphone and speaker"), colors.controlFill, colors.text);
  style(cameraCaret_, tray_ == Tray::camera ? QStringLiteral("\u25BE") : QStringLiteral("\u25B4"),
        QStringLiteral("Choose camera"), colors.controlFill, colors.text);
  // A tray whose caret went (devices gone, the session changed) closes.
  if (tray_ != Tray::none && !hasCaret(tray_)) {
    // Closed directly rather than through toggleTray(), which would call refresh() again from
    // inside it.
    tray_ = Tray::none;
    delete trayView_;
    trayView_ = nullptr;
  }
  style(settings_, QStringLiteral("\u2699"), QStringLiteral("Settings"), colors.controlFill, colors.text);
  settings_->setVisible(bool(openSettings_));
  const int count = int(state_->shownParticipants().size());
  style(participants_, QStringLiteral("People"), QStringLiteral("Participants (%1)").arg(count), colors.controlFill,
        colors.text);
  // Comes last because it depends on the stored colours, the hidden flags and the tray state
  // settled above.
  place();
  // The capsules and the separator are painted, not widgets, so moving the buttons does not redraw
  // them by itself.
  update();
}

void MeetControlsBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void MeetControlsBar::place() {
  const MeetControlsDensity density = MeetControlsDensity::full;
  const double padding = meetControlsPadding(density);
  const bool micCaret = hasCaret(Tray::microphone);
  const bool cameraCaret = hasCaret(Tray::camera);
  // isHidden() is the button's own flag. isVisible() would also be false while the bar itself is
  // not shown, and the fit would then leave the button out.
  const bool reactions = !reactions_->isHidden();
  // Microphone, camera, share (and reactions) and leave in the call group; participants alone
  // in the other.
  const bool settings = !settings_->isHidden();
  // Share alone is 1 and with reactions 2; participants alone is 1 and with settings 2.
  const MeetControlsSlots buttons{micCaret, cameraCaret, reactions ? 2 : 1, settings ? 2 : 1};
  fit_ = meetControlsFit(width() - 2 * padding, density, buttons);
  showTray();
  const int size = int(std::lround(fit_.size));
  const double gap = fit_.gap;
  const int caretWidth = int(std::lround(kCaretUnits * fit_.size));
  QList<QToolButton*> round = {microphone_, camera_, share_, reactions_, settings_, participants_};
  for (QToolButton* b : round) b->setFixedSize(size, size);
  for (QToolButton* b : {microphoneCaret_, cameraCaret_}) b->setFixedSize(caretWidth, size);
  // Added only now because the carets have their own width but share the style loop below.
  round << microphoneCaret_ << cameraCaret_;
  for (QToolButton* b : std::as_const(round)) {
    const bool caret = b == microphoneCaret_ || b == cameraCaret_;
    // Carets stay transparent so that the capsule painted behind them shows through. The font is a
    // fifth of the size but at least 9 px: 11 at size 56, 9 at size 36.
    b->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: %3px; font-size: %4px; }")
                         .arg(caret ? QStringLiteral("transparent") : b->property("meetBackground").toString(),
                              b->property("meetForeground").toString())
                         .arg(size / 2)
                         .arg(std::max(9, size / 5)));
  }
  for (QLabel* badge : {microphoneLock_, cameraLock_}) {
    const int side = std::max(8, int(std::lround(0.22 * fit_.size)));
    const int inset = int(std::lround(0.14 * fit_.size));
    badge->setFixedSize(side, side);
    // Sits in the lower right corner: at size 56 the badge is 12 px with an inset of 8, so it
    // lands at 36, 36.
    badge->move(size - inset - side, size - inset - side);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(css(kOrange)).arg(side / 2));
  }
  const int leaveWidth = int(std::lround(kLeaveUnits * fit_.size));
  leave_->setFixedSize(leaveWidth, size);
  leave_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px; font-weight: 600; }")
                            .arg(css(kRed))
                            .arg(size / 2));
  // The row is measured from the bottom, so an open tray pushes it down by 60 px. height() is
  // already the new one because showTray() ran above. A 36 px button gets y = 26 without a tray
  // and 86 with one.
  const int rowTop = height() - (56 + 2 * kVerticalPadding);
  const int y = rowTop + (56 + 2 * kVerticalPadding - size) / 2;
  double x = 0;
  if (fit_.wide) {
    // When wide, the call group is centred in the whole bar and the navigation group goes to the
    // right edge. A separator position of -1 tells paintEvent() to draw none.
    x = (width() - fit_.callWidth) / 2;
    separatorX_ = -1;
  } else {
    // One row: call group, separator, navigation group, centred (from the padding when wider).
    const double row = fit_.callWidth + 3 * gap + 1 + fit_.navWidth;
    // A row wider than the bar would start off the left edge: width 300 and row 340 give -20. It
    // starts at the padding instead and runs past the right.
    x = std::max(padding, (width() - row) / 2);
  }
  capsules_.clear();
  // Places one source and moves x past it. With a caret, caret and button touch and share one
  // capsule; without, the button stands alone at x.
  const auto placeSource = [&](QToolButton* caret, QToolButton* button, bool withCaret) {
    caret->setVisible(withCaret && fit_.carets);
    if (withCaret && fit_.carets) {
      capsules_.append(QRect(int(std::lround(x)), y, caretWidth + size, size));
      caret->move(int(std::lround(x)), y);
      x += caretWidth;
    }
    button->move(int(std::lround(x)), y);
    x += size + gap;
  };
  placeSource(microphoneCaret_, microphone_, micCaret);
  placeSource(cameraCaret_, camera_, cameraCaret);
  QList<QWidget*> rest{share_};
  if (reactions) rest << reactions_;
  rest << leave_;
  // Uses each widget's own width, since leave is wider than the round buttons; the sizes must
  // therefore be set before this loop.
  for (QWidget* w : std::as_const(rest)) {
    w->move(int(std::lround(x)), y);
    x += w->width() + gap;
  }
  if (fit_.wide) {
    x = width() - padding - fit_.navWidth;
  } else {
    // x is already one gap past the call group. With a gap of 8 and the group ending at 400, x is
    // 408, the separator lands at 412 and the navigation group at 425, which matches the 3 * gap +
    // 1 in the row width.
    x += gap / 2;
    separatorX_ = int(std::lround(x));
    x += 1 + 1.5 * gap;
  }
  // The navigation group: settings, participants.
  if (settings) {
    settings_->move(int(std::lround(x)), y);
    x += size + gap;
  }
  participants_->move(int(std::lround(x)), y);
}

void MeetControlsBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const MeetColors colors = MeetTheme::colors(this);
  p.fillRect(rect(), QColor::fromRgba(colors.surface));
  // The capsules behind the microphone and camera with their carets.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(colors.border));
  // A radius of half the height gives fully round ends.
  for (const QRect& r : std::as_const(capsules_)) p.drawRoundedRect(r, r.height() / 2.0, r.height() / 2.0);
  if (separatorX_ >= 0) {
    // The line is 0.6 of the button size and centred on the button row, not on the whole bar, so
    // an open tray does not shift it off the buttons.
    const double line = 0.6 * fit_.size;
    const int rowTop = height() - (56 + 2 * kVerticalPadding);
    p.fillRect(QRectF(separatorX_, rowTop + (56 + 2 * kVerticalPadding - line) / 2, 1, line),
               QColor::fromRgba(colors.controlFill));
  }
}

}  // namespace tesmo::meet
