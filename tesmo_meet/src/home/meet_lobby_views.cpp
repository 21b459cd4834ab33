/*
 * Draws the lobby shown before joining a meeting: the camera preview with its round buttons, and
 * the notices for a failed camera or microphone. Control runs one way: a click calls the action
 * handed in at construction, and a button changes its look only when the owner passes a new state
 * to setState. That call picks one of four stacked pages, builds or deletes the picture and the
 * camera notice, and ends by placing the children by hand. The placement decides overlay_, which
 * pictureRect and through it paintEvent rely on. Notices are kept while their fault stays the same
 * and announce themselves when shown.
 */
#include "tesmo_meet/src/home/meet_lobby_views.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_lobby_helpers.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_spinner.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {
namespace {

constexpr QRgb kRed = 0xFFEF4444;
// Under this height the buttons go under the picture.
constexpr int kOverlayMinHeight = 220;
}  // namespace

// ----- MeetMediaFaultNotice -----

MeetMediaFaultNotice::MeetMediaFaultNotice(MeetDeviceKind kind, MeetMediaFault fault, std::function<void()> retry,
                                           bool compact, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("meetMediaFaultNotice"));
  // The selector uses the object name so that the border applies to this widget and is not
  // repeated around the labels and the button inside it.
  setStyleSheet(QStringLiteral("#meetMediaFaultNotice { border: 1px solid %1; border-radius: 12px; background: transparent; }")
                    .arg(meetLobbyRgba(kRed, 0.45)));
  const int inner = compact ? 12 : 16;
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(inner, inner, inner, inner);
  column->setSpacing(4);
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  QLabel* icon = meetPlainLabel(QStringLiteral("\u26A0"), this, 18, true);
  icon->setWordWrap(false);
  icon->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QColor(kRed).name()));
  headline_ = meetPlainLabel(QString(), this, 14, true);
  headline_->setObjectName(QStringLiteral("meetMediaFaultHeadline"));
  head->addWidget(icon);
  head->addWidget(headline_, 1);
  column->addLayout(head);
  advice_ = meetPlainLabel(QString(), this, 12);
  advice_->setObjectName(QStringLiteral("meetMediaFaultAdvice"));
  // Indented by the icon's width plus the head row's spacing of 10, so the advice starts under the
  // headline: an icon 18 wide gives a margin of 28.
  advice_->setContentsMargins(icon->sizeHint().width() + 10, 0, 0, 0);
  column->addWidget(advice_);
  // The button exists only when there is a callback and the fault is neither denied nor
  // unsupported, so every later use of retry_ tests it first.
  if (retry && fault != MeetMediaFault::denied && fault != MeetMediaFault::unsupported) {
    retry_ = new QPushButton(this);
    retry_->setObjectName(QStringLiteral("meetMediaFaultRetry"));
    retry_->setFlat(true);
    retry_->setCursor(Qt::PointingHandCursor);
    connect(retry_, &QPushButton::clicked, this, [retry] { retry(); });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(icon->sizeHint().width() + 10, 0, 0, 0);
    row->addWidget(retry_);
    row->addStretch(1);
    column->addLayout(row);
  }
  // The labels were created empty and get their wording only here. The accessible name is joined
  // from the two labels, so it has to be set after them.
  followMeetTexts(this, [this, kind, fault] {
    headline_->setText(meetMediaFaultHeadline(kind, fault));
    advice_->setText(meetMediaFaultAdvice(kind, fault));
    if (retry_) retry_->setText(QStringLiteral("\u21BB ") + meetText("Try again"));
    setAccessibleName(headline_->text() + QStringLiteral(". ") + advice_->text());
  });
  // Comes after the widgets are built, because it styles the headline, the advice and, where there
  // is one, the retry button.
  applyColors();
}

void MeetMediaFaultNotice::applyColors() {
  // The texts in the theme's colours (the frame's red is the same in both).
  const MeetColors colors = MeetTheme::colors(this);
  headline_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QColor(colors.text).name()));
  advice_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QColor(colors.textMuted).name()));
  if (retry_)
    retry_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-weight: 600; text-align: left; padding: 4px 0; }")
                              .arg(QColor(colors.accent).name()));
}

// The colours are looked up through this widget, so they are read again when its palette changes
// and also when it moves to another parent.
void MeetMediaFaultNotice::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

QString MeetMediaFaultNotice::headline() const { return headline_->text(); }
QString MeetMediaFaultNotice::advice() const { return advice_->text(); }

// Announcing on show rather than on construction means that a notice built on a hidden page is
// announced when the page appears, and again each time it is shown anew.
void MeetMediaFaultNotice::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  meetLobbyAnnounce(this);
}

// ----- MeetPreJoinButton -----

MeetPreJoinButton::MeetPreJoinButton(Glyph glyph, int size, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), size_(size) {
  setFixedSize(size, size);
  setCursor(Qt::PointingHandCursor);
  // Keyboard focus only: a mouse click does not take the focus, so the focus ring in paintEvent
  // does not stay behind after a click.
  setFocusPolicy(Qt::TabFocus);
  spinner_ = new MeetSpinnerTurn(this);
}

// Returns early when nothing changed, since setState calls this on each update and would otherwise
// repaint every time. In the painting danger wins over active, and busy replaces the glyph and its
// slash. The spinner runs only while busy.
void MeetPreJoinButton::setLook(bool danger, bool active, bool busy, bool crossed) {
  if (danger == danger_ && active == active_ && busy == busy_ && crossed == crossed_) return;
  danger_ = danger;
  active_ = active;
  busy_ = busy;
  crossed_ = crossed;
  spinner_->setRunning(busy_);
  update();
}

void MeetPreJoinButton::paintEvent(QPaintEvent*) {
  const MeetColors colors = MeetTheme::colors(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor fill = danger_ ? QColor(kRed) : active_ ? QColor(colors.accent) : QColor(colors.controlFill);
  p.setPen(hasFocus() ? QPen(QColor(colors.accent), 2) : Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(box);
  const bool strong = danger_ || active_;
  // While busy only the turning arc is drawn, 17.6 across on a button of 44, and the early return
  // skips both the glyph and the slash.
  if (busy_) {
    const double d = size_ * 0.4;
    QRectF arc(0, 0, d, d);
    arc.moveCenter(box.center());
    paintMeetSpinnerArc(p, arc, strong ? QColor(Qt::white) : QColor(colors.accent), 2.2, spinner_->angle());
    return;
  }
  // On a red or accent fill the ink stays white even when the button is disabled; the muted colour
  // appears only on the neutral fill.
  const QColor ink = strong ? QColor(Qt::white) : isEnabled() ? QColor(colors.text) : QColor(colors.textMuted);
  // Each glyph is drawn in fractions of s around the centre, so it scales with the button. A size
  // of 44 gives s = 19.8 and a pen of 1.8; a size of 30 gives s = 13.5, where s / 11 is about 1.23
  // and the minimum of 1.6 applies.
  const double s = size_ * 0.45;
  const QPointF c = box.center();
  QPen pen(ink, std::max(1.6, s / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph_) {
    case Glyph::microphone: {
      QRectF capsule(c.x() - s * 0.18, c.y() - s * 0.48, s * 0.36, s * 0.6);
      p.setBrush(ink);
      p.drawRoundedRect(capsule, s * 0.18, s * 0.18);
      p.setBrush(Qt::NoBrush);
      QRectF cup(c.x() - s * 0.32, c.y() - s * 0.3, s * 0.64, s * 0.6);
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
      // this is the lower half of the ellipse. It ends at 0.3 s under the centre, where the stem
      // begins.
      p.drawArc(cup, 180 * 16, 180 * 16);
      p.drawLine(QPointF(c.x(), c.y() + s * 0.3), QPointF(c.x(), c.y() + s * 0.48));
      break;
    }
    case Glyph::camera: {
      QRectF body(c.x() - s * 0.5, c.y() - s * 0.3, s * 0.66, s * 0.6);
      p.setBrush(ink);
      p.drawRoundedRect(body, s * 0.1, s * 0.1);
      QPolygonF lens;
      lens << QPointF(c.x() + s * 0.2, c.y() - s * 0.05) << QPointF(c.x() + s * 0.5, c.y() - s * 0.25)
           << QPointF(c.x() + s * 0.5, c.y() + s * 0.25) << QPointF(c.x() + s * 0.2, c.y() + s * 0.05);
      p.drawPolygon(lens);
      break;
    }
    case Glyph::background: {
      p.drawEllipse(c, s * 0.45, s * 0.45);
      p.setBrush(ink);
      // The condition drops the four corners of the 3 by 3 grid (1 + 1 is not below 2), leaving
      // five dots in the shape of a plus.
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
          if (i * i + j * j < 2) p.drawEllipse(QPointF(c.x() + i * s * 0.22, c.y() + j * s * 0.22), s * 0.07, s * 0.07);
      break;
    }
    case Glyph::devices: {
      // Three slider lines, with the knob right of the centre on the middle one and left on the
      // others. The brush is filled for the knob only.
      for (int i = 0; i < 3; ++i) {
        const double y = c.y() + (i - 1) * s * 0.32;
        p.drawLine(QPointF(c.x() - s * 0.45, y), QPointF(c.x() + s * 0.45, y));
        p.setBrush(ink);
        p.drawEllipse(QPointF(c.x() + (i == 1 ? s * 0.2 : -s * 0.2), y), s * 0.09, s * 0.09);
        p.setBrush(Qt::NoBrush);
      }
      break;
    }
    case Glyph::settings: {
      // Eight short strokes 45 degrees apart run outwards from the edge of the ring drawn after
      // them, like the teeth of a gear.
      for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(c.x() + std::cos(a) * s * 0.3, c.y() + std::sin(a) * s * 0.3),
                   QPointF(c.x() + std::cos(a) * s * 0.48, c.y() + std::sin(a) * s * 0.48));
      }
      p.drawEllipse(c, s * 0.3, s * 0.3);
      p.drawEllipse(c, s * 0.1, s * 0.1);
      break;
    }
  }
  // The slash is drawn twice, and the order matters: first wider in the fill colour to cut a gap
  // through the glyph, then in the ink. On a button of 44 that is 4.3 under 1.8, a gap of 1.25 on
  // each side.
  if (crossed_) {
    p.setPen(QPen(fill, pen.widthF() + 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - s * 0.5, c.y() - s * 0.5), QPointF(c.x() + s * 0.5, c.y() + s * 0.5));
    p.setPen(pen);
    p.drawLine(QPointF(c.x() - s * 0.5, c.y() - s * 0.5), QPointF(c.x() + s * 0.5, c.y() + s * 0.5));
  }
}

// ----- MeetVideoPreview -----

MeetVideoPreview::MeetVideoPreview(MeetPreJoinActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("meetVideoPreview"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Layouts ask for heightForWidth only when the size policy announces it; without this flag the
  // 16:9 shape would be ignored.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Lower than kOverlayMinHeight, so the arrangement with the buttons under the picture can really
  // occur, at heights from 160 to 219.
  setMinimumHeight(160);

  frame_ = new QWidget(this);
  frame_->setObjectName(QStringLiteral("meetVideoPreviewFrame"));
  body_ = new QStackedLayout(frame_);
  body_->setContentsMargins(0, 0, 0, 0);

  offView_ = new QWidget(frame_);
  offView_->setObjectName(QStringLiteral("meetPreviewCameraOff"));
  {
    auto* column = new QVBoxLayout(offView_);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // A holder of fixed size that stays in place while setState swaps the avatar inside it.
    avatar_ = new QWidget(offView_);
    avatar_->setFixedSize(88, 88);
    new QVBoxLayout(avatar_);
    avatar_->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(avatar_);
    row->addStretch(1);
    column->addLayout(row);
    offName_ = meetPlainLabel(QString(), offView_, 16, true);
    offName_->setObjectName(QStringLiteral("meetPreviewName"));
    offName_->setAlignment(Qt::AlignCenter);
    column->addWidget(offName_);
    column->addStretch(1);
  }
  body_->addWidget(offView_);

  starting_ = meetPlainLabel(QString(), frame_, 13);
  followMeetTexts(starting_, [label = starting_] { label->setText(meetText("Starting your camera\u2026")); });
  starting_->setObjectName(QStringLiteral("meetPreviewStarting"));
  starting_->setAlignment(Qt::AlignCenter);
  body_->addWidget(starting_);

  faultHost_ = new QWidget(frame_);
  new QVBoxLayout(faultHost_);
  // The deep bottom margin keeps the notice clear of the buttons laid over the picture: they are
  // 44 high and sit 12 above the edge, which takes 56 of the 60.
  faultHost_->layout()->setContentsMargins(16, 16, 16, 60);
  body_->addWidget(faultHost_);

  pictureHost_ = new QWidget(frame_);
  pictureHost_->setObjectName(QStringLiteral("meetPreviewPictureHost"));
  new QVBoxLayout(pictureHost_);
  pictureHost_->layout()->setContentsMargins(0, 0, 0, 0);
  body_->addWidget(pictureHost_);

  // The chip only displays the microphone's state: it lets mouse events through and takes no
  // focus. It is not a page of the stack but lies over whichever page is current.
  chip_ = new MeetPreJoinButton(MeetPreJoinButton::Glyph::microphone, 30, frame_);
  chip_->setObjectName(QStringLiteral("meetPreviewMicrophoneChip"));
  chip_->setAttribute(Qt::WA_TransparentForMouseEvents);
  chip_->setFocusPolicy(Qt::NoFocus);

  // A child of the preview itself and not of frame_, so the rounded mask of the frame does not
  // clip the buttons and they can stand below the picture.
  controls_ = new QWidget(this);
  controls_->setObjectName(QStringLiteral("meetPreJoinControls"));
  auto* row = new QHBoxLayout(controls_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto add = [&](MeetPreJoinButton::Glyph glyph, const QString& name, const std::function<void()>& action) -> MeetPreJoinButton* {
    auto* b = new MeetPreJoinButton(glyph, 44, controls_);
    b->setObjectName(name);
    // The action is copied into the connection, so changing actions_ later would not reach the
    // button. With an empty action the button is left unconnected; for the microphone and the
    // camera setState also keeps it disabled.
    if (action) connect(b, &QAbstractButton::clicked, this, [action] { action(); });
    row->addWidget(b);
    return b;
  };
  microphone_ = add(MeetPreJoinButton::Glyph::microphone, QStringLiteral("meetLobbyMicrophone"), actions_.toggleMicrophone);
  camera_ = add(MeetPreJoinButton::Glyph::camera, QStringLiteral("meetLobbyCamera"), actions_.toggleCamera);
  // The backgrounds, devices and settings buttons are created only when their action is given, so
  // setState tests background_ and devices_ before using them.
  if (actions_.openBackgrounds)
    background_ = add(MeetPreJoinButton::Glyph::background, QStringLiteral("meetLobbyBackgrounds"), actions_.openBackgrounds);
  if (actions_.openDevices) {
    devices_ = add(MeetPreJoinButton::Glyph::devices, QStringLiteral("meetLobbyDevices"), actions_.openDevices);
    followMeetTexts(devices_, [b = devices_] {
      b->setToolTip(meetText("Devices and audio"));
      b->setAccessibleName(meetText("Devices and audio"));
    });
  }
  if (actions_.openSettings) {
    settings_ = add(MeetPreJoinButton::Glyph::settings, QStringLiteral("meetLobbySettings"), actions_.openSettings);
    followMeetTexts(settings_, [b = settings_] {
      b->setToolTip(meetText("Settings"));
      b->setAccessibleName(meetText("Settings"));
    });
  }
  controls_->adjustSize();
}

// Takes the whole state on each call and compares it with what is shown, so repeated calls are
// cheap and do not rebuild the picture, the notice or the avatar. The builder and retryCamera are
// used only when a picture or a notice is built; passing another callback with an unchanged fault
// has no effect on the notice already shown.
void MeetVideoPreview::setState(const MeetLobbyMediaState& state, const QString& displayName, const QString& avatarSeed,
                                bool mirror, const void* mediaIdentity, PreviewBuilder builder,
                                std::function<void()> retryCamera) {
  QString name = meetAvatarName(displayName);
  if (name.isEmpty()) name = meetText("You");

  // The body by the camera's state.
  switch (state.camera.status) {
    case MeetTrackStatus::failed: {
      const MeetMediaFault fault = state.camera.fault.value_or(MeetMediaFault::unknown);
      // The notice is replaced only when the fault differs. Rebuilding it on each update would
      // announce it again and take the focus from its retry button. A failure without a stated
      // fault counts as unknown.
      if (!fault_ || shownFault_ != fault) {
        delete fault_;
        fault_ = new MeetMediaFaultNotice(MeetDeviceKind::camera, fault, retryCamera, true, faultHost_);
        faultHost_->layout()->addWidget(fault_);
        shownFault_ = fault;
      }
      body_->setCurrentWidget(faultHost_);
      break;
    }
    case MeetTrackStatus::starting:
      body_->setCurrentWidget(starting_);
      break;
    case MeetTrackStatus::live:
      // The identity is compared as an address and never dereferenced. If the builder is missing
      // or returns null, picture_ stays null, the page stays empty and the next live state tries
      // again.
      if (!picture_ || pictureOf_ != mediaIdentity) {
        delete picture_.data();
        picture_ = builder ? builder(pictureHost_) : nullptr;
        pictureOf_ = mediaIdentity;
        if (picture_) {
          picture_->setObjectName(QStringLiteral("meetPreviewPicture"));
          // Lifts size limits the builder may have set, so that the picture follows the frame and
          // not the other way round.
          picture_->setMinimumSize(0, 0);
          picture_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
          pictureHost_->layout()->addWidget(picture_);
        }
      }
      // Applied on every live update, because the mirroring can change while the picture stays the
      // same. Other widget types from the builder are left as they are.
      if (auto* view = qobject_cast<MeetVideoView*>(picture_.data())) view->setMirrored(mirror);
      body_->setCurrentWidget(pictureHost_);
      break;
    case MeetTrackStatus::off:
      body_->setCurrentWidget(offView_);
      break;
  }
  // The clean-up follows the switch, when another page is already current. Emptying shownFault_
  // goes with deleting the notice, so a later failure builds a fresh one.
  if (state.camera.status != MeetTrackStatus::failed && fault_) {
    delete fault_;
    fault_ = nullptr;
    shownFault_.reset();
  }
  // The picture lives only as long as the camera is live; turning the camera off and on builds a
  // new one even for the same media identity.
  if (state.camera.status != MeetTrackStatus::live && picture_) {
    delete picture_.data();
    pictureOf_ = nullptr;
  }
  // The line breaks keep neighbouring parts apart: without them the name "ab" with the seed "c"
  // would give the same key as "a" with "bc", and the avatar would not be renewed.
  const QString key = name + QLatin1Char('\n') + avatarSeed + QLatin1Char('\n') + avatarPhoto_;
  if (key != avatarKey_) {
    avatarKey_ = key;
    // An item taken from a layout belongs to the caller, and deleting the item does not delete its
    // widget, so both are deleted here.
    while (QLayoutItem* item = avatar_->layout()->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    avatar_->layout()->addWidget(
        new MeetAvatar(name, avatarPhoto_, avatarSeed.isEmpty() ? name : avatarSeed, 88, nullptr, avatar_));
    offName_->setText(name);
  }

  // The microphone chip.
  const MeetTrackStatus mic = state.microphone.status;
  const bool micLive = mic == MeetTrackStatus::live;
  const QString chipText = mic == MeetTrackStatus::off        ? meetText("Microphone muted")
                           : mic == MeetTrackStatus::starting ? meetText("Starting microphone\u2026")
                           : micLive                          ? meetText("Microphone on")
                                                              : meetText("Microphone unavailable");
  chip_->setToolTip(chipText);
  chip_->setAccessibleName(chipText);
  // Red and crossed in every state but live, including starting; the tooltip and the accessible
  // name tell those states apart.
  chip_->setLook(!micLive, false, false, !micLive);
  chip_->setProperty("level", state.microphoneLevel);

  // The buttons.
  const bool camLive = state.camera.status == MeetTrackStatus::live;
  // While the microphone starts, the button shows the spinner and is disabled, so a second click
  // cannot toggle it midway. After a failure it is crossed but still enabled if there is an
  // action. The camera button below keeps the same rules.
  microphone_->setLook(!micLive, false, mic == MeetTrackStatus::starting, !micLive);
  microphone_->setEnabled(bool(actions_.toggleMicrophone) && mic != MeetTrackStatus::starting);
  microphone_->setToolTip(micLive ? meetText("Turn off microphone") : meetText("Turn on microphone"));
  microphone_->setAccessibleName(micLive ? meetText("Microphone on") : meetText("Microphone muted"));
  camera_->setLook(!camLive, false, state.camera.status == MeetTrackStatus::starting, !camLive);
  camera_->setEnabled(bool(actions_.toggleCamera) && state.camera.status != MeetTrackStatus::starting);
  camera_->setToolTip(camLive ? meetText("Turn off camera") : meetText("Turn on camera"));
  camera_->setAccessibleName(camLive ? meetText("Camera on") : meetText("Camera off"));
  if (background_) {
    const bool available = state.backgroundEffects.state == MeetBackgroundCapabilityState::available;
    const bool effectOn = state.backgroundEffect.kind != MeetBackgroundEffectKind::none;
    background_->setLook(false, effectOn, state.backgroundEffectBusy, false);
    // An effect can be chosen only with the capability available, the camera live and no change of
    // effect under way.
    background_->setEnabled(available && camLive && !state.backgroundEffectBusy);
    // Missing capability is explained before the camera: with effects unavailable and the camera
    // off, the tooltip gives the capability's own message, or the general text if it has none, and
    // does not ask for the camera.
    background_->setToolTip(available ? (camLive ? meetText("Backgrounds and effects")
                                                 : meetText("Turn your camera on to choose a background"))
                                      : state.backgroundEffects.message
                                            ? meetText(state.backgroundEffects.message->toUtf8().constData())
                                            : meetText("Background effects unavailable on this computer"));
    background_->setAccessibleName(effectOn ? meetText("Background effect on") : meetText("Backgrounds and effects"));
  }
  // Shows the spinner while busy but, unlike the buttons above, stays clickable.
  if (devices_) devices_->setLook(false, false, state.busy, false);
  placeChildren();
  update();
}

// Integer arithmetic rounds down: a width of 640 gives 360, and 500 gives 281. The buttons are not
// counted in.
int MeetVideoPreview::heightForWidth(int width) const { return width * 9 / 16; }

QSize MeetVideoPreview::sizeHint() const { return {640, 360}; }

// Depends on overlay_, which placeChildren sets from the current height. Without the overlay the
// row of buttons and a gap of 8 are taken off: a height of 200 with buttons of 44 leaves 148 for
// the picture. The lower bound of 0 covers a widget shorter than that row.
QRect MeetVideoPreview::pictureRect() const {
  if (overlay_) return rect();
  return QRect(0, 0, width(), std::max(0, height() - controls_->sizeHint().height() - 8));
}

void MeetVideoPreview::placeChildren() {
  // Has to be settled first, since pictureRect on the next line reads it. A height of 220 puts the
  // buttons over the picture, 219 puts them under it.
  overlay_ = height() >= kOverlayMinHeight;
  const QRect picture = pictureRect();
  frame_->setGeometry(picture);
  chip_->move(12, 12);
  // The chip shares frame_ with the stacked pages, so it is raised on each placement to stay above
  // the current one.
  chip_->raise();
  const QSize controls = controls_->sizeHint();
  controls_->resize(controls);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap of 8. At a
  // height of 200 the picture's bottom is 147, so the buttons start at 156 and end exactly at the
  // lower edge.
  if (overlay_)
    controls_->move((width() - controls.width()) / 2, height() - controls.height() - 12);
  else
    controls_->move((width() - controls.width()) / 2, picture.bottom() + 1 + 8);
  controls_->raise();
  // The picture's corners follow the frame's rounding.
  QPainterPath path;
  // In the frame's own coordinates, hence the origin at 0, 0. The radius of 16 must match the one
  // in paintEvent, or the pages and the background behind them would have different corners.
  path.addRoundedRect(QRectF(QRect(QPoint(0, 0), picture.size())), 16, 16);
  frame_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void MeetVideoPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

void MeetVideoPreview::paintEvent(QPaintEvent*) {
  const MeetColors colors = MeetTheme::colors(this);
  // The name under the avatar in the meeting's colours (the program's may be the other theme's);
  // painting follows every change of theme. Set only when it differs.
  const QString nameStyle = QStringLiteral("color: %1; background: transparent;").arg(QColor(colors.text).name());
  // Setting a style sheet asks for another paint, so without the comparison each paint would set
  // off the next.
  if (offName_ && offName_->styleSheet() != nameStyle) offName_->setStyleSheet(nameStyle);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF picture = QRectF(pictureRect());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(colors.surfaceRaised));
  // This is the backdrop behind the pages that do not fill themselves, such as the avatar page and
  // the frame around a notice.
  p.drawRoundedRect(picture, 16, 16);
}

// Starts empty and hidden, taking no room in its parent's layout until follow() meets a failure.
// The retry callback is kept because each new notice is given it.
MeetMicrophoneFaultSlot::MeetMicrophoneFaultSlot(const QString& noticeName, std::function<void()> retry, QWidget* parent)
    : QWidget(parent), noticeName_(noticeName), retry_(std::move(retry)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // As tall as its notice, never more: a column with room to spare (the waiting room's) does
  // not pull the notice's headline and advice apart.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  setVisible(false);
}

void MeetMicrophoneFaultSlot::follow(const MeetTrackState& microphone) {
  if (microphone.status == MeetTrackStatus::failed) {
    const MeetMediaFault fault = microphone.fault.value_or(MeetMediaFault::unknown);
    // As with the camera, an unchanged fault keeps its notice, so repeated updates neither rebuild
    // nor announce it again.
    if (!notice_ || shown_ != fault) {
      delete notice_;
      notice_ = new MeetMediaFaultNotice(MeetDeviceKind::microphone, fault, retry_, false, this);
      notice_->setObjectName(noticeName_);
      layout()->addWidget(notice_);
      shown_ = fault;
    }
  } else if (notice_) {
    delete notice_;
    notice_ = nullptr;
    shown_.reset();
  }
  // The visibility follows from whether a notice exists, so it is set after both branches. A first
  // notice is added while the slot is still hidden, so it is shown, and announced, no earlier than
  // this call.
  setVisible(notice_ != nullptr);
}

}  // namespace tesmo::meet
