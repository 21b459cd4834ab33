/*
 * Turns the room's state into a row of call buttons, with a device tray that opens above it.
 * Clicks go to the media object or to handlers the room installs, and the results come back
 * through refresh(), which restyles the buttons, decides which are shown and ends in place().
 * place() computes sizes and positions, leaves the capsules and the separator for Row to paint,
 * and fixes the bar's height. Visibility must be settled before place() runs, because the layout
 * counts the buttons that are not hidden. showTray() comes late in place(), since it depends on
 * the fit just computed.
 */
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <cmath>

#include "tesmo_meet/src/room/chrome/meet_device_tray.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_icons.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/views/meet_style.h"

namespace tesmo::meet {

namespace {
constexpr QRgb kRed = 0xFFE53935;
constexpr QRgb kOrange = 0xFFF97316;
// Width of the leave button in button sizes: at size 56 it is 1.6 * 56 = 89.6, rounded to 90
// pixels.
constexpr double kLeaveUnits = 1.6;
// Width of a caret in button sizes: at size 56 it is 33.6, rounded to 34 pixels.
constexpr double kCaretUnits = 0.6;
constexpr int kVerticalPadding = 16;
constexpr int kCompactVerticalPadding = 6;
constexpr int kPhoneVerticalPadding = 10;
constexpr int kPhonePadding = 8;
constexpr int kTrayHeight = 60;
constexpr int kScrollBarHeight = 8;


// Everything but the camera tray maps to microphone and speaker, Tray::none included, so callers
// ask only about a real tray.
QList<MeetDeviceKind> kindsOf(MeetControlsBar::Tray tray) {
  if (tray == MeetControlsBar::Tray::camera) return {MeetDeviceKind::camera};
  return {MeetDeviceKind::microphone, MeetDeviceKind::speaker};
}

// The badge lies on top of its button, so it lets mouse events through; otherwise a click on the
// lock would not reach the button. refresh() shows or hides it, place() sizes and draws it.
QLabel* lockBadge(QWidget* button) {
  auto* badge = new QLabel(button);
  badge->setObjectName(QStringLiteral("meetLockBadge"));
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge->hide();
  return badge;
}
}  // namespace

// The row of buttons inside the scroller: it draws the panel, the capsules behind the
// microphone and camera with their carets, and the separator line.
class MeetControlsBar::Row : public QWidget {
 public:
  // Made without a parent because QScrollArea::setWidget() takes ownership of it.
  explicit Row(MeetControlsBar* bar) : QWidget(nullptr), bar_(bar) { setObjectName(QStringLiteral("meetControlsRow")); }

 protected:
  // Paints from what the last place() left in the bar, in row coordinates, so capsules and
  // separator scroll with the buttons. The buttons are child widgets and appear on top. A
  // separatorX_ below zero means there is no separator.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MeetColors colors = MeetTheme::colors(bar_);
    p.fillRect(rect(), QColor::fromRgba(colors.surface));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(colors.border));
    for (const QRect& r : std::as_const(bar_->capsules_)) p.drawRoundedRect(r, r.height() / 2.0, r.height() / 2.0);
    if (bar_->separatorX_ >= 0) {
      // The line is 0.6 of a button high and centred: with size 56 in a row 88 high it is 33.6
      // long and starts at 27.2.
      const double line = 0.6 * bar_->fit_.size;
      p.fillRect(QRectF(bar_->separatorX_, (height() - line) / 2, 1, line), QColor::fromRgba(colors.controlFill));
    }
  }

 private:
  MeetControlsBar* bar_;
};

// Builds every button once; later calls only restyle, show, hide and move them. The leave button
// comes from outside and is moved into the row, but its click is not connected here.
MeetControlsBar::MeetControlsBar(MeetRoomState* state, QPushButton* leave, QWidget* parent)
    : QWidget(parent), state_(state), leave_(leave) {
  setObjectName(QStringLiteral("meetControlsBar"));
  setAutoFillBackground(false);
  scroller_ = new QScrollArea(this);
  scroller_->setObjectName(QStringLiteral("meetControlsScroller"));
  scroller_->setFrameShape(QFrame::NoFrame);
  // Tab goes straight to the buttons; the row scrolls to the one that takes the focus.
  scroller_->setFocusPolicy(Qt::NoFocus);
  // place() sets the row's size itself. A resizable widget would be fitted to the viewport by the
  // scroll area, which would override that size.
  scroller_->setWidgetResizable(false);
  scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroller_->horizontalScrollBar()->setFixedHeight(kScrollBarHeight);
  scroller_->viewport()->setAutoFillBackground(false);
  row_ = new Row(this);
  scroller_->setWidget(row_);
  microphone_ = roundButton(QStringLiteral("meetControlMicrophone"));
  microphoneCaret_ = roundButton(QStringLiteral("meetControlMicrophoneCaret"));
  microphoneCaret_->setToolTip(meetText("Choose microphone and speaker"));
  microphoneCaret_->setAccessibleName(microphoneCaret_->toolTip());
  microphoneLock_ = lockBadge(microphone_);
  camera_ = roundButton(QStringLiteral("meetControlCamera"));
  cameraCaret_ = roundButton(QStringLiteral("meetControlCameraCaret"));
  cameraCaret_->setToolTip(meetText("Choose camera"));
  cameraCaret_->setAccessibleName(cameraCaret_->toolTip());
  cameraLock_ = lockBadge(camera_);
  share_ = roundButton(QStringLiteral("meetControlShare"));
  reactions_ = roundButton(QStringLiteral("meetControlReactions"));
  chat_ = roundButton(QStringLiteral("meetControlChat"));
  whiteboard_ = roundButton(QStringLiteral("meetControlWhiteboard"));
  more_ = roundButton(QStringLiteral("meetControlMore"));
  settings_ = roundButton(QStringLiteral("meetControlSettings"));
  participants_ = roundButton(QStringLiteral("meetControlParticipants"));
  hostControl_ = roundButton(QStringLiteral("meetControlHostControl"));
  // These depend on a handler, the density or the room's state, so they stay hidden until
  // refresh() finds that they apply.
  for (QToolButton* b : {reactions_, chat_, whiteboard_, more_, settings_, hostControl_}) b->hide();
  leave_->setParent(row_);
  leave_->setToolTip(meetText("Leave meeting"));
  leave_->setAccessibleName(meetText("Leave meeting"));
  // The switch is asynchronous: the buttons change when the task has finished, not at the click.
  // With the bar as context, the callback is dropped if the bar is gone by then. Without media a
  // click does nothing.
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
  // Takes a pointer to the member rather than the function itself, so the handler is looked up at
  // each click. Handlers installed or replaced after construction therefore work without
  // connecting again, and an empty one is ignored.
  const auto run = [this](QToolButton* button, std::function<void()> MeetControlsBar::*handler) {
    connect(button, &QToolButton::clicked, this, [this, handler] {
      // A copy: the handler may rebuild the bar and replace itself.
      const std::function<void()> open = this->*handler;
      if (open) open();
    });
  };
  run(reactions_, &MeetControlsBar::openReactions_);
  run(chat_, &MeetControlsBar::openChat_);
  run(whiteboard_, &MeetControlsBar::openWhiteboard_);
  run(more_, &MeetControlsBar::openMore_);
  run(participants_, &MeetControlsBar::openParticipants_);
  run(hostControl_, &MeetControlsBar::openHostControl_);
  // Connected apart from the others because this handler takes the tab to open.
  connect(settings_, &QToolButton::clicked, this, [this] {
    if (openSettings_) openSettings_(MeetSettingsTab::audio);
  });
  // Tab goes along the row as it reads, the leave button (made by the room) in its place.
  const QList<QWidget*> order{microphoneCaret_, microphone_, cameraCaret_, camera_, share_, reactions_, chat_,
                              whiteboard_, more_, leave_, settings_, participants_, hostControl_};
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  // Every label and tooltip is set by refresh, also when the language changes.
  followMeetTexts(this, [this] { refresh(); });
}

// Refreshes at once because this handler alone is enough to give the camera a caret, once there is
// session media; see hasCaret().
void MeetControlsBar::setBackgroundsHandler(std::function<void()> open) {
  openBackgrounds_ = std::move(open);
  refresh();
}

// Affects the settings button as well as the microphone caret, so both are worked out again.
void MeetControlsBar::setSettingsHandler(std::function<void(MeetSettingsTab)> open) {
  openSettings_ = std::move(open);
  refresh();
}

// Carets and the raised hand depend on the media object, so the bar is refreshed when it changes,
// also when it becomes null.
void MeetControlsBar::setMedia(MeetRoomMedia* media) {
  media_ = media;
  refresh();
}

void MeetControlsBar::setReactionsHandler(std::function<void()> open) {
  openReactions_ = std::move(open);
  refresh();
}

// This setter and the ones below it only store their function. What depends on it, such as whether
// the chat button is shown or what the badges count, follows at the next refresh().
void MeetControlsBar::setChatHandler(std::function<void()> open) { openChat_ = std::move(open); }
void MeetControlsBar::setWhiteboardHandler(std::function<void()> open) { openWhiteboard_ = std::move(open); }
void MeetControlsBar::setMoreHandler(std::function<void()> open) { openMore_ = std::move(open); }
void MeetControlsBar::setHostControlHandler(std::function<void()> open) { openHostControl_ = std::move(open); }
void MeetControlsBar::setParticipantsHandler(std::function<void()> open) { openParticipants_ = std::move(open); }
void MeetControlsBar::setCountsSource(std::function<Counts()> counts) { counts_ = std::move(counts); }

// An unchanged density returns early, which spares a full restyle when the caller reports the same
// arrangement again.
void MeetControlsBar::setDensity(MeetControlsDensity density) {
  if (density_ == density) return;
  density_ = density;
  refresh();
}

QToolButton* MeetControlsBar::roundButton(const QString& name) {
  auto* button = new QToolButton(row_);
  button->setObjectName(name);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Tab reaches the button, but a mouse click does not move the keyboard focus to it.
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// Sets icon, text and tooltip at once, but only stores the colours as properties. place() builds
// the style sheet from them, since radius and font size depend on the button's size, so a colour
// change needs a place() afterwards.
void MeetControlsBar::style(QAbstractButton* button, const QString& icon, const QString& fallback,
                            const QString& tooltip, QRgb background, QRgb foreground) {
  const QIcon drawn = icon.isEmpty() ? QIcon() : meetIcon(icon, QColor::fromRgba(foreground));
  button->setIcon(drawn);
  // When no icon can be drawn, the short text or symbol takes its place, so the button is never
  // blank as long as a fallback is given.
  button->setText(drawn.isNull() ? fallback : QString());
  // The leave button is a QPushButton and has no tool button style; the cast skips it.
  if (auto* tool = qobject_cast<QToolButton*>(button))
    tool->setToolButtonStyle(drawn.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setProperty("meetBackground", meetCss(background));
  button->setProperty("meetForeground", meetCss(foreground));
}

// The badge is created at the first text that is not empty and reused after that; an empty text
// only hides it. place() moves it again once the button has its final size.
void MeetControlsBar::setBadge(QAbstractButton* button, const QString& text) {
  auto* badge = button->findChild<QLabel*>(QStringLiteral("meetControlBadge"), Qt::FindDirectChildrenOnly);
  if (text.isEmpty()) {
    if (badge) badge->hide();
    return;
  }
  if (!badge) {
    badge = new QLabel(button);
    badge->setObjectName(QStringLiteral("meetControlBadge"));
    badge->setTextFormat(Qt::PlainText);
    badge->setAlignment(Qt::AlignCenter);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    meetSetStyleSheet(badge, QStringLiteral("QLabel { background: %1; color: white; border-radius: 9px; padding: 0 5px; "
                                        "font-size: 11px; font-weight: 600; }")
                             .arg(meetCss(kOrange)));
  }
  badge->setText(text);
  // Height and minimum width are both 18 and the radius is 9, so a single digit sits in a circle
  // and longer text widens it to a pill.
  badge->setFixedHeight(18);
  badge->setMinimumWidth(18);
  badge->adjustSize();
  badge->move(std::max(0, button->width() - badge->width()), 0);
  badge->show();
  badge->raise();
}

// The buttons now in use, in reading order and without the carets. isHidden() asks about the
// button's own flag, so the answer also holds before the bar is on screen, when isVisible() would
// be false for all.
QList<QAbstractButton*> MeetControlsBar::actions() const {
  QList<QAbstractButton*> out;
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{microphone_, camera_, share_, reactions_, chat_,
                                                                     whiteboard_, more_, leave_, settings_,
                                                                     participants_, hostControl_})
    if (!b->isHidden()) out.append(b);
  return out;
}

// Whether a tray would have anything to offer. It needs both the session's media, which lists the
// devices, and media_, which carries out the choice. place() uses it to reserve room for carets,
// refresh() to close a tray that lost its reason.
bool MeetControlsBar::hasCaret(Tray tray) const {
  MeetSessionMedia* local = state_ && state_->session() ? state_->session()->media() : nullptr;
  if (!local || !media_) return false;
  // The camera tray also holds the background chips; the microphone tray its settings chip (a
  // machine that lists no microphone still reaches the audio settings from it).
  if (tray == Tray::camera && openBackgrounds_) return true;
  if (tray == Tray::microphone && openSettings_) return true;
  const MeetDeviceState devices = local->devices();
  for (const MeetDeviceKind kind : kindsOf(tray))
    if (!devices.devicesOf(kind).isEmpty()) return true;
  return false;
}

// A second click on the same caret closes the tray, a click on the other one switches. Either way
// the old view is deleted and a new one built, so tray_ is none exactly when trayView_ is null.
// The caret belongs to the row, not the tray, so the view can be deleted during the click.
void MeetControlsBar::toggleTray(Tray tray) {
  tray_ = tray_ == tray ? Tray::none : tray;
  delete trayView_;
  trayView_ = nullptr;
  if (tray_ != Tray::none) {
    // The callbacks below hold a guarded pointer, so one that runs after the bar is destroyed
    // finds null and does nothing.
    QPointer<MeetControlsBar> self(this);
    trayView_ = new MeetDeviceTray(kindsOf(tray_), [self](MeetDevicePick pick) {
      if (self && self->media_) QCoro::connect(self->media_->selectDevice(pick), self.data(), [self] { self->refresh(); });
    }, this);
    if (tray_ == Tray::camera && openBackgrounds_ && media_) {
      const bool available = media_->backgroundEffectsAvailable();
      // The reason a disabled chip gives in its tooltip: still checking, or not available on this
      // computer.
      const QString why = media_->backgroundEffectsChecking() ? meetText("Checking background effects")
                                                              : meetText("Background effects unavailable on this computer");
      const bool blur = media_->blurOn();
      auto* blurChip = new QToolButton(trayView_);
      blurChip->setObjectName(QStringLiteral("meetTrayBlur"));
      blurChip->setText(blur ? QStringLiteral("\u2713 ") + meetText("Blur background") : meetText("Blur background"));
      blurChip->setToolTip(!available ? why : blur ? meetText("Turn off blur") : meetText("Blur your background"));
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
      effectsChip->setText(meetText("Backgrounds and effects"));
      effectsChip->setToolTip(available ? meetText("Backgrounds and effects") : why);
      effectsChip->setAccessibleName(effectsChip->toolTip());
      effectsChip->setEnabled(available);
      effectsChip->setFixedHeight(40);
      connect(effectsChip, &QToolButton::clicked, this, [self] {
        if (self && self->openBackgrounds_) self->openBackgrounds_();
      });
      trayView_->addChip(effectsChip);
      for (QToolButton* chip : {blurChip, effectsChip})
        meetSetStyleSheet(chip, QStringLiteral("QToolButton { border: 1px solid rgba(255,255,255,56); border-radius: 20px; padding: 0 16px; }"
                                           "QToolButton:checked { border: none; background: %1; color: white; }")
                                .arg(meetCss(MeetTheme::colors(this).accent)));
    }
    if (openSettings_) {
      auto* chip = new QToolButton(trayView_);
      chip->setObjectName(QStringLiteral("meetTraySettings"));
      chip->setText(QStringLiteral("\u2699"));
      chip->setToolTip(meetText("Settings"));
      chip->setAccessibleName(chip->toolTip());
      chip->setFixedHeight(40);
      meetSetStyleSheet(chip, QStringLiteral("QToolButton { border: 1px solid rgba(255,255,255,56); border-radius: 20px; padding: 0 10px; }"));
      // The settings open on the tab that matches the tray: video from the camera tray, audio from
      // the microphone tray.
      const MeetSettingsTab tab = tray_ == Tray::camera ? MeetSettingsTab::video : MeetSettingsTab::audio;
      connect(chip, &QToolButton::clicked, this, [self, tab] {
        if (self && self->openSettings_) self->openSettings_(tab);
      });
      trayView_->addChip(chip);
    }
    // The device lists are read again each time a tray opens.
    if (MeetSessionMedia* local = state_->session() ? state_->session()->media() : nullptr)
      QCoro::connect(local->refreshDevices(), this, [self] {
        // This later refresh passes the newly read lists to the tray through place() and
        // showTray(). The tray does not wait for it: the call below already opens it with the
        // devices known so far.
        if (self) self->refresh();
      });
  }
  refresh();
}

// Called from place() after the fit is known. If the width leaves no room for carets, the tray is
// only hidden and tray_ keeps its value, so it comes back when the bar gets wider.
void MeetControlsBar::showTray() {
  const bool shown = trayView_ && fit_.carets && density_ == MeetControlsDensity::full;
  if (!trayView_) return;
  trayView_->setVisible(shown);
  trayView_->setGeometry(0, 0, width(), kTrayHeight);
  if (MeetSessionMedia* local = state_->session() ? state_->session()->media() : nullptr) {
    const MeetDeviceState devices = local->devices();
    trayView_->setDevices(devices, local->deviceBusy());
    // Nothing listed of the tray's kinds: it says so beside its chips.
    bool none = true;
    // True only if every kind of the tray is empty: with a speaker but no microphone, the
    // microphone tray shows no note.
    for (const MeetDeviceKind kind : kindsOf(tray_)) none = none && devices.devicesOf(kind).isEmpty();
    auto* note = trayView_->findChild<QLabel*>(QStringLiteral("meetTrayNoDevice"));
    if (none && !note) {
      note = new QLabel(tray_ == Tray::camera ? meetText("No camera found")
                                              : meetText("No microphone or speaker found"));
      note->setObjectName(QStringLiteral("meetTrayNoDevice"));
      note->setTextFormat(Qt::PlainText);
      meetSetStyleSheet(note, QStringLiteral("color: %1;").arg(meetCss(MeetTheme::colors(this).textMuted)));
      trayView_->addChip(note);
    }
    // A device that appears while the tray is open hides the note again, and it returns when the
    // last one goes.
    if (note) note->setVisible(none);
  }
}

// Full gives 56 + 2 * 16 = 88 and compact 36 + 2 * 6 = 48. On a phone the button size depends on
// the width and on whether the reactions button is shown, so that button's visibility must be set
// first.
int MeetControlsBar::rowHeight() const {
  switch (density_) {
    case MeetControlsDensity::full:
      return 56 + 2 * kVerticalPadding;
    case MeetControlsDensity::compact:
      return 36 + 2 * kCompactVerticalPadding;
    case MeetControlsDensity::phone:
      return int(std::lround(meetPhoneControlSize(width(), !reactions_->isHidden()))) + 2 * kPhoneVerticalPadding;
  }
  return 56 + 2 * kVerticalPadding;
}

// The single point where state becomes visible, so every change of handler, media, density or
// language leads here. It styles the buttons and sets their visibility, closes a tray that no
// longer applies, then lays out. Without a state it leaves the bar as it is.
void MeetControlsBar::refresh() {
  if (!state_) return;
  const MeetColors colors = MeetTheme::colors(this);
  const bool phone = density_ == MeetControlsDensity::phone;
  MeetSessionMedia* local = state_->session() ? state_->session()->media() : nullptr;
  const bool mic = state_->microphoneEnabled();
  const bool camera = state_->cameraEnabled();
  const bool sharing = local && local->screenShareEnabled();
  // A locked source that is still on counts as on, so its button still offers to switch it off.
  // The lock look appears only when the source is off.
  const bool micLocked = state_->sourceLocked(MeetMediaSourceKind::microphone) && !mic;
  const bool cameraLocked = state_->sourceLocked(MeetMediaSourceKind::camera) && !camera;
  const MeetMediaPolicy& policy = state_->policy();
  const Counts counts = counts_ ? counts_() : Counts{};
  // Three looks: locked is faint with a lock, on is neutral, and off but free to switch on is red.
  // The locked tooltip mentions asking only if the policy accepts requests.
  if (micLocked)
    style(microphone_, QStringLiteral("mic_off_outlined"), meetText("Mic"),
          policy.microphoneRequestsAllowed ? meetText("Microphone locked by the host \u2014 ask to speak")
                                           : meetText("Microphone locked by the host"),
          colors.controlFill, colors.textFaint);
  else if (mic)
    style(microphone_, QStringLiteral("mic"), meetText("Mic"), meetText("Mute microphone"),
          colors.controlFill, colors.text);
  else
    style(microphone_, QStringLiteral("mic_off"), meetText("Mic"), meetText("Unmute microphone"), kRed,
          0xFFFFFFFF);
  if (cameraLocked)
    style(camera_, QStringLiteral("videocam_off_outlined"), meetText("Cam"),
          policy.cameraRequestsAllowed ? meetText("Camera locked by the host \u2014 ask to turn it on")
                                       : meetText("Camera locked by the host"),
          colors.controlFill, colors.textFaint);
  else if (camera)
    style(camera_, QStringLiteral("videocam"), meetText("Cam"), meetText("Turn camera off"),
          colors.controlFill, colors.text);
  else
    style(camera_, QStringLiteral("videocam_off"), meetText("Cam"), meetText("Turn camera on"), kRed,
          0xFFFFFFFF);
  microphoneLock_->setVisible(micLocked);
  cameraLock_->setVisible(cameraLocked);
  if (sharing)
    style(share_, QStringLiteral("stop_screen_share"), meetText("Share"), meetText("Stop presenting"),
          colors.accent, 0xFFFFFFFF);
  else
    style(share_, QStringLiteral("screen_share"), meetText("Share"), meetText("Present your screen"),
          colors.controlFill, colors.text);
  share_->setVisible(!phone);
  const bool hand = media_ && media_->ownHandRaised();
  if (hand)
    style(reactions_, QStringLiteral("back_hand"), QStringLiteral("\u270B"),
          meetText("Your hand is raised \u2014 reactions and hand"), kOrange, 0xFFFFFFFF);
  else
    style(reactions_, QStringLiteral("add_reaction"), QStringLiteral("\u263A"), meetText("Reactions and raise hand"),
          colors.controlFill, colors.text);
  // Needs both a handler and interactions allowed by the room. The phone button size is computed
  // from this flag, so it has to be set before place().
  reactions_->setVisible(bool(openReactions_) && state_->interactions());
  style(chat_, QStringLiteral("chat_bubble"), meetText("Chat"), meetChatTooltip(counts.unreadChat),
        colors.controlFill, colors.text);
  chat_->setVisible(bool(openChat_) && !phone);
  setBadge(chat_, meetChatBadge(counts.unreadChat));
  style(whiteboard_, QStringLiteral("draw"), meetText("Board"), meetWhiteboardTooltip(counts.whiteboardChanges),
        colors.controlFill, colors.text);
  whiteboard_->setVisible(bool(openWhiteboard_) && !phone);
  setBadge(whiteboard_, meetCappedBadge(counts.whiteboardChanges));
  // On phones the share control lives in the more sheet: the More button shows it is on.
  const bool moreLit = phone && sharing;
  style(more_, QStringLiteral("more_horiz"), QStringLiteral("\u22EF"),
        phone ? meetPhoneMoreTooltip(counts.waiting, counts.unreadChat) : meetText("More options"),
        moreLit ? colors.accent : colors.controlFill, moreLit ? 0xFFFFFFFF : colors.text);
  // In the full arrangement there is no More button; compact and phone show it if a handler is
  // set.
  more_->setVisible(bool(openMore_) && density_ != MeetControlsDensity::full);
  // On a phone the chat and participants buttons are hidden, so More carries both counts: 2
  // waiting and 3 unread make 5. Elsewhere those buttons have their own badges, and the empty text
  // hides this one.
  setBadge(more_, phone ? meetCappedBadge(counts.waiting + counts.unreadChat) : QString());
  // The tray opens above the row, so a closed tray's caret points up and an open one's points
  // down.
  style(microphoneCaret_, tray_ == Tray::microphone ? QStringLiteral("expand_more") : QStringLiteral("expand_less"),
        tray_ == Tray::microphone ? QStringLiteral("\u25BE") : QStringLiteral("\u25B4"),
        meetText("Choose microphone and speaker"), colors.controlFill, colors.text);
  style(cameraCaret_, tray_ == Tray::camera ? QStringLiteral("expand_more") : QStringLiteral("expand_less"),
        tray_ == Tray::camera ? QStringLiteral("\u25BE") : QStringLiteral("\u25B4"), meetText("Choose camera"),
        colors.controlFill, colors.text);
  // A tray whose caret went (devices gone, the session changed, another arrangement) closes.
  if (tray_ != Tray::none && (!hasCaret(tray_) || density_ != MeetControlsDensity::full)) {
    tray_ = Tray::none;
    delete trayView_;
    trayView_ = nullptr;
  }
  style(settings_, QStringLiteral("settings"), QStringLiteral("\u2699"), meetText("Settings"), colors.controlFill,
        colors.text);
  settings_->setVisible(bool(openSettings_) && !phone);
  const int count = int(state_->shownParticipants().size());
  style(participants_, QStringLiteral("people"), meetText("People"), meetText("Participants (%1)", count),
        colors.controlFill, colors.text);
  participants_->setVisible(!phone);
  // This badge counts people waiting, while the tooltip counts those shown; zero waiting shows no
  // badge.
  setBadge(participants_, counts.waiting > 0 ? QString::number(counts.waiting) : QString());
  style(hostControl_, QStringLiteral("admin_panel_settings"), meetText("Host"), meetText("Host control"),
        colors.controlFill, colors.text);
  hostControl_->setVisible(bool(openHostControl_) && !phone);
  style(leave_, QStringLiteral("call_end"), meetText("Leave"), meetText("Leave meeting"), kRed, 0xFFFFFFFF);
  // Must come after all styling: it reads the stored colours and the hidden flags set above.
  place();
  update();
  row_->update();
}

// Only the geometry depends on the width, so no refresh is needed. place() may change the height
// and bring another resize event, but the same width gives the same height, so it settles.
void MeetControlsBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

// Phone layout: no carets, no separator and no scrolling, only the visible buttons spread over the
// bar's width. It leaves fit_ filled in, because the styling in place() and showTray() read it
// afterwards.
void MeetControlsBar::placePhone(int rowH) {
  fit_ = MeetControlsFit{};
  fit_.carets = false;
  fit_.size = meetPhoneControlSize(width(), !reactions_->isHidden());
  const int size = int(std::lround(fit_.size));
  for (QToolButton* b : {microphone_, camera_, reactions_, more_}) b->setFixedSize(size, size);
  leave_->setFixedSize(int(std::lround(kLeaveUnits * size)), size);
  fit_.gap = 0;
  // Clears what a wider arrangement left behind; otherwise Row would go on painting its separator
  // and capsules.
  separatorX_ = -1;
  capsules_.clear();
  for (QToolButton* b : {microphoneCaret_, cameraCaret_}) b->hide();
  QList<QWidget*> buttons{microphone_, camera_};
  if (!reactions_->isHidden()) buttons << reactions_;
  if (!more_->isHidden()) buttons << more_;
  buttons << leave_;
  // Example: width 360, size 48 and five buttons use 4 * 48 + 76.8 = 268.8. After 8 of padding on
  // each side 75.2 remain, shared by six spaces of about 12.5. If nothing remains the space is
  // zero and the buttons touch.
  double used = 0;
  for (QWidget* b : std::as_const(buttons)) used += b == leave_ ? kLeaveUnits * size : size;
  // Spread across the row: the same space before, between and after the buttons.
  const double space = std::max(0.0, (width() - 2 * kPhonePadding - used) / (buttons.size() + 1));
  row_->setFixedSize(width(), rowH);
  double x = kPhonePadding + space;
  const int y = (rowH - size) / 2;
  for (QWidget* b : std::as_const(buttons)) {
    b->move(int(std::lround(x)), y);
    // x advances by exact widths and is rounded only when a button is moved, so rounding errors do
    // not add up along the row.
    x += (b == leave_ ? kLeaveUnits * size : size) + space;
  }
}

// Lays out the row for the current density and width, styles the buttons for the resulting size,
// then stacks tray, row and scroll bar and fixes the bar's height. It relies on visibility and
// colours set by refresh().
void MeetControlsBar::place() {
  const MeetControlsDensity density = density_;
  const int rowH = rowHeight();
  if (density == MeetControlsDensity::phone) {
    placePhone(rowH);
  } else {
    const double padding = meetControlsPadding(density);
    // Whether a caret is wanted; whether there is room for it is decided by the fit below, in
    // fit_.carets.
    const bool micCaret = density == MeetControlsDensity::full && hasCaret(Tray::microphone);
    const bool cameraCaret = density == MeetControlsDensity::full && hasCaret(Tray::camera);
    // Counts the buttons of normal width in the call group besides microphone and camera. With
    // reactions, chat and whiteboard shown and More hidden it is 4. The leave button is not
    // counted here.
    int plain = 1;  // screen share
    for (QToolButton* b : {reactions_, chat_, whiteboard_, more_}) plain += b->isHidden() ? 0 : 1;
    int nav = 1;  // participants
    for (QToolButton* b : {settings_, hostControl_}) nav += b->isHidden() ? 0 : 1;
    fit_ = meetControlsFit(width() - 2 * padding, density, MeetControlsSlots{micCaret, cameraCaret, plain, nav});
    const int size = int(std::lround(fit_.size));
    const double gap = fit_.gap;
    // The 3 * gap + 1 matches the steps taken around the separator. With a gap of 12 the line
    // comes 18 pixels after the last call button, and the navigation group starts 1 + 18 further
    // on: 37 in all.
    const double rowWidth = fit_.callWidth + 3 * gap + 1 + fit_.navWidth;
    // When the fit scrolls, the row is as wide as its content with padding on both sides, so it
    // exceeds the bar; otherwise it takes the bar's width.
    row_->setFixedSize(fit_.scrolls ? int(std::ceil(rowWidth + 2 * padding)) : width(), rowH);
    const int caretWidth = int(std::lround(kCaretUnits * fit_.size));
    const int y = (rowH - size) / 2;
    double x = 0;
    // With enough width the call group is centred in the whole bar and the navigation group goes
    // to the right edge, so no separator is needed.
    if (fit_.wide) {
      x = (width() - fit_.callWidth) / 2;
      separatorX_ = -1;
    } else {
      // One row: call group, separator, navigation group, centred (from the padding when wider).
      x = std::max(padding, (row_->width() - rowWidth) / 2);
    }
    capsules_.clear();
    // Places a caret directly left of its button with one capsule behind both, and a gap only
    // after the pair. With x 100, size 56 and caret width 34, the capsule covers 100 to 190 and
    // the button starts at 134. Without a caret the button starts at x and gets no capsule.
    const auto placeSource = [&](QToolButton* caret, QToolButton* button, bool withCaret) {
      caret->setVisible(withCaret && fit_.carets);
      if (withCaret && fit_.carets) {
        capsules_.append(QRect(int(std::lround(x)), y, caretWidth + size, size));
        caret->setFixedSize(caretWidth, size);
        caret->move(int(std::lround(x)), y);
        x += caretWidth;
      }
      button->move(int(std::lround(x)), y);
      x += size + gap;
    };
    // Sizes are fixed before the loop below, which advances by each widget's actual width, as the
    // leave button is wider than the rest.
    for (QToolButton* b : {microphone_, camera_, share_, reactions_, chat_, whiteboard_, more_, settings_,
                           participants_, hostControl_})
      b->setFixedSize(size, size);
    leave_->setFixedSize(int(std::lround(kLeaveUnits * fit_.size)), size);
    placeSource(microphoneCaret_, microphone_, micCaret);
    placeSource(cameraCaret_, camera_, cameraCaret);
    for (QWidget* w : {static_cast<QWidget*>(share_), static_cast<QWidget*>(reactions_), static_cast<QWidget*>(chat_),
                       static_cast<QWidget*>(whiteboard_), static_cast<QWidget*>(more_),
                       static_cast<QWidget*>(leave_)}) {
      if (w->isHidden()) continue;
      w->move(int(std::lround(x)), y);
      x += w->width() + gap;
    }
    if (fit_.wide) {
      x = width() - padding - fit_.navWidth;
    } else {
      x += gap / 2;
      separatorX_ = int(std::lround(x));
      x += 1 + 1.5 * gap;
    }
    // The navigation group: settings, participants, host control.
    for (QToolButton* b : {settings_, participants_, hostControl_}) {
      if (b->isHidden()) continue;
      b->move(int(std::lround(x)), y);
      x += size + gap;
    }
  }
  // From here on both arrangements share the code; fit_.size comes from either placePhone() or the
  // fit above.
  const int size = int(std::lround(fit_.size));
  // Round buttons in their colours, icons at 0.44 of the size.
  const int caretWidth = int(std::lround(kCaretUnits * size));
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           microphone_, camera_, share_, reactions_, chat_, whiteboard_, more_, settings_, participants_,
           hostControl_, microphoneCaret_, cameraCaret_}) {
    const bool caret = b == microphoneCaret_ || b == cameraCaret_;
    b->setIconSize(QSize(int(std::lround(0.44 * size)), int(std::lround(0.44 * size))));
    // Size 56 gives a radius of 28 and a font of 11 pixels, and the font never goes below 9. A
    // caret stays transparent so that the capsule painted by Row shows through it.
    meetSetStyleSheet(b, QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: %3px; font-size: %4px; }")
                         .arg(caret ? QStringLiteral("transparent") : b->property("meetBackground").toString(),
                              b->property("meetForeground").toString())
                         .arg((caret ? std::min(caretWidth, size) : size) / 2)
                         .arg(std::max(9, size / 5)));
    if (auto* badge = b->findChild<QLabel*>(QStringLiteral("meetControlBadge"), Qt::FindDirectChildrenOnly))
      badge->move(std::max(0, b->width() - badge->width() + 4), 0);
  }
  // The leave button is styled apart because its selector is QPushButton, and its colours do not
  // change with the state.
  leave_->setIconSize(QSize(int(std::lround(0.44 * size)), int(std::lround(0.44 * size))));
  meetSetStyleSheet(leave_, QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px; font-weight: 600; }")
                            .arg(meetCss(kRed))
                            .arg(size / 2));
  for (QLabel* badge : {microphoneLock_, cameraLock_}) {
    // At size 56 the lock is 12 pixels wide with an inset of 8, so it sits at 36, 36 in the lower
    // right of the button. It never gets smaller than 8.
    const int side = std::max(8, int(std::lround(0.22 * size)));
    const int inset = int(std::lround(0.14 * size));
    badge->setFixedSize(side, side);
    badge->move(size - inset - side, size - inset - side);
    const QIcon lock = meetIcon(QStringLiteral("lock"), QColor::fromRgba(kOrange));
    if (!lock.isNull()) {
      badge->setPixmap(lock.pixmap(side, side));
      // Clears the dot's background from an earlier pass, which would otherwise remain behind the
      // icon.
      meetSetStyleSheet(badge, QString());
    } else {
      meetSetStyleSheet(badge, QStringLiteral("background: %1; border-radius: %2px;").arg(meetCss(kOrange)).arg(side / 2));
    }
  }
  // The tray above the row (the bar grows upwards), then the row, then its scroll bar when the
  // row is wider than the bar.
  showTray();
  // isVisibleTo() tells whether the tray would show along with the bar, so the height is right
  // even before the bar itself is on screen.
  const int trayH = trayView_ && trayView_->isVisibleTo(this) ? kTrayHeight : 0;
  const bool scrolls = row_->width() > width();
  const int scrollH = scrolls ? kScrollBarHeight : 0;
  scroller_->setGeometry(0, trayH, width(), rowH + scrollH);
  // With tray and scroll bar the full arrangement is 60 + 88 + 8 = 156 high, without them 88.
  setFixedHeight(trayH + rowH + scrollH);
  // Capsules or separator can change while the row keeps its size, and then nothing else would
  // make it repaint.
  row_->update();
}

// Fills what the row does not cover, such as the strip behind the tray, since automatic background
// filling is off for the bar and the viewport. The colour is looked up at each paint.
void MeetControlsBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(MeetTheme::colors(this).surface));
}

}  // namespace tesmo::meet
