/*
 * Builds the pre-join column of the meetings home: camera preview, microphone notices, a foldable
 * card with devices and audio switches, and a webinar banner. The widgets are made once in the
 * constructor, and rebuild() then fills them from the lobby and its home whenever either reports a
 * change. User input goes the other way: clicks call the lobby's setters, and the result comes
 * back through its changed signal, so the column keeps only the folding of the device card as its
 * own state. The background and settings dialogs are wired to the same lobby, which lets a choice
 * made there reach the column by the same path.
 */
#include "tesmo_meet/src/home/meet_home_lobby_view.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_webinar_views.h"
#include "tesmo_meet/src/room/sheets/meet_background_dialog.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/room/sheets/meet_settings_dialog.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

QString css(QRgb color) { return meetCss(color); }

}  // namespace

// Names the chosen devices, or describes the card when there is nothing to name. With a microphone
// "Desk mic" and a camera "Webcam" chosen, the result is "Desk mic · Webcam" while the camera is
// on and "Desk mic" while it is off. The microphone switch matters only when no label was
// collected: it picks between the general text and the one that says the user joins muted.
QString meetLobbyDeviceSummary(const MeetDeviceState& devices, bool microphoneOn, bool cameraOn) {
  QStringList labels;
  if (const auto mic = devices.selected(MeetDeviceKind::microphone)) labels << mic->displayLabel(1);
  if (cameraOn)
    if (const auto cam = devices.selected(MeetDeviceKind::camera)) labels << cam->displayLabel(1);
  if (!labels.isEmpty()) return labels.join(QStringLiteral(" \u00B7 "));
  return microphoneOn ? meetText("Microphone, speaker, camera and audio settings")
                      : meetText("Joining muted \u00B7 microphone, speaker and camera settings");
}

// The order in which widgets are added to the column is their order on screen. Labels and switches
// are created without text here; the callback given to followMeetTexts() at the end writes it, so
// a new text belongs there too.
MeetHomeLobbyView::MeetHomeLobbyView(MeetHomeLobby* lobby, bool devicesExpanded, QWidget* parent)
    : QWidget(parent), lobby_(lobby), devicesOpen_(devicesExpanded) {
  setObjectName(QStringLiteral("meetHomeLobby"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(12);

  // Each toggle reads the home's switch at the moment of the click and asks for the opposite, so
  // the preview needs no copy of the switch that could fall behind.
  MeetPreJoinActions actions;
  actions.toggleMicrophone = [this] {
    if (lobby_ && lobby_->home()) launch(lobby_->setMicrophone(!lobby_->home()->microphoneOn()));
  };
  actions.toggleCamera = [this] {
    if (lobby_ && lobby_->home()) launch(lobby_->setCamera(!lobby_->home()->cameraOn()));
  };
  actions.openBackgrounds = [this] { launch(openBackgrounds()); };
  actions.openDevices = [this] { setDevicesExpanded(!devicesOpen_); };
  actions.openSettings = [this] { openSettings(); };
  preview_ = new MeetVideoPreview(actions, this);
  column_->addWidget(preview_);

  micFault_ = new MeetMicrophoneFaultSlot(QStringLiteral("meetMicrophoneFault"),
                                          [this] {
                                            if (lobby_) launch(lobby_->retryMicrophone());
                                          },
                                          this);
  column_->addWidget(micFault_);

  silence_ = new MeetLobbyNotice(QStringLiteral("\u26A0"), QString(), MeetLobbyNoticeTone::warning, this);
  silence_->setObjectName(QStringLiteral("meetLobbyNotice"));
  silence_->hide();
  column_->addWidget(silence_);

  // Devices and audio.
  devicesCard_ = new QWidget(this);
  // applyColors() finds the card by this object name in its style sheet, so the two must change
  // together.
  devicesCard_->setObjectName(QStringLiteral("meetLobbyDevicesCard"));
  devicesCard_->setAttribute(Qt::WA_StyledBackground, true);
  auto* card = new QVBoxLayout(devicesCard_);
  card->setContentsMargins(20, 14, 20, 14);
  card->setSpacing(8);
  devicesHeader_ = new QToolButton(devicesCard_);
  devicesHeader_->setObjectName(QStringLiteral("meetLobbyDevicesHeader"));
  devicesHeader_->setCheckable(true);
  devicesHeader_->setAutoRaise(true);
  devicesHeader_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  devicesHeader_->setCursor(Qt::PointingHandCursor);
  {
    auto* row = new QHBoxLayout(devicesHeader_);
    row->setContentsMargins(4, 4, 4, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    devicesTitle_ = meetPlainLabel(QString(), devicesHeader_, 14, true);
    devicesSummary_ = meetPlainLabel(QString(), devicesHeader_, 12);
    devicesSummary_->setObjectName(QStringLiteral("meetLobbyDevicesSummary"));
    // Limits the summary to two lines of text plus two pixels: a line spacing of 15 gives 32. Long
    // device names therefore cannot make the header grow.
    devicesSummary_->setMaximumHeight(devicesSummary_->fontMetrics().lineSpacing() * 2 + 2);
    // The labels lie on top of the button and would otherwise take the mouse; with this attribute,
    // a click or hover on the text reaches the header.
    for (QLabel* l : {devicesTitle_, devicesSummary_}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(devicesTitle_);
    texts->addWidget(devicesSummary_);
    row->addLayout(texts, 1);
    devicesChevron_ = meetPlainLabel(QString(), devicesHeader_, 14);
    devicesChevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(devicesChevron_);
  }
  // A tool button derives its size hint from its own text and icon, which are unset here, and not
  // from the labels laid out inside it. The minimum keeps enough room for them.
  devicesHeader_->setMinimumHeight(52);
  // Listens to clicked and not toggled: rebuild() calls setChecked() on the header, which emits
  // toggled but not clicked, so a refresh cannot fold or unfold the card.
  connect(devicesHeader_, &QToolButton::clicked, this, [this] { setDevicesExpanded(!devicesOpen_); });
  card->addWidget(devicesHeader_);
  devicesBody_ = new QWidget(devicesCard_);
  auto* body = new QVBoxLayout(devicesBody_);
  body->setContentsMargins(4, 0, 4, 4);
  body->setSpacing(8);
  deviceRows_ = new QVBoxLayout;
  body->addLayout(deviceRows_);
  // Each switch with its title and its subtitle, written in the language of the moment.
  QList<std::function<void()>> retexts;
  // Adds one checkbox with its explanation below and queues a function that writes both texts.
  // That function keeps the two character pointers for the life of the view, so callers must pass
  // string literals or text that lives as long.
  auto switchRow = [&](const QString& name, const char* title, const char* subtitle) {
    auto* box = new QCheckBox(devicesBody_);
    box->setObjectName(name);
    body->addWidget(box);
    QLabel* sub = meetPlainLabel(QString(), devicesBody_, 12);
    retexts << [box, sub, title, subtitle] {
      box->setText(meetText(title));
      sub->setText(meetText(subtitle));
    };
    sub->setContentsMargins(24, 0, 0, 0);
    mutedLabels_ << sub;
    body->addWidget(sub);
    return box;
  };
  noiseSuppression_ = switchRow(QStringLiteral("meetLobbyNoiseSuppression"), "Noise suppression",
                                "Cancels echo from your speakers. Turn off for music.");
  mirror_ = switchRow(QStringLiteral("meetLobbyMirror"), "Mirror my video",
                      "Only changes how you see yourself. Everyone else always sees your camera the right "
                      "way round.");
  connect(noiseSuppression_, &QCheckBox::toggled, this, [this](bool on) {
    if (lobby_) lobby_->setNoiseSuppression(on);
  });
  connect(mirror_, &QCheckBox::toggled, this, [this](bool on) {
    if (lobby_) lobby_->setMirrorSelfView(on);
  });
  card->addWidget(devicesBody_);
  column_->addWidget(devicesCard_);

  banner_ = new MeetWebinarBanner(this);
  column_->addWidget(banner_);

  // Both objects are followed because the switches and the identity live in the home while
  // devices, preview state and audio choices live in the lobby. One user action can lead to
  // several rebuilds, so rebuild() has to stay cheap and repeatable.
  if (lobby_) {
    connect(lobby_, &MeetHomeLobby::changed, this, &MeetHomeLobbyView::rebuild);
    if (lobby_->home()) connect(lobby_->home(), &MeetHomeState::changed, this, &MeetHomeLobbyView::rebuild);
  }
  applyColors();
  // The list of text writers is local to the constructor, so it is captured by value; a reference
  // would dangle at the next change of language.
  followMeetTexts(this, [this, retexts] {
    silence_->setMessage(meetText("Your microphone is on but is not picking anything up. Say something to "
                                  "check the level, or choose a different microphone below."));
    devicesHeader_->setAccessibleName(meetText("Devices and audio"));
    devicesTitle_->setText(meetText("Devices and audio"));
    for (const auto& retext : retexts) retext();
    // The device lists are made anew with their texts.
    devicesKey_.clear();
    rebuild();
  });
}

// Click handlers are plain functions and cannot await, so the lobby's coroutines are started
// through here, with this view as the context object.
void MeetHomeLobbyView::launch(QCoro::Task<void>&& task) { meetDetach(std::move(task), this); }

// Runs at each show, also when the user returns to the page; start() does nothing after its first
// call.
void MeetHomeLobbyView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The preview (and with it the microphone) starts only once the lobby is on screen.
  if (lobby_) lobby_->start();
}

// The colours are looked up from this widget, so they are read again when its palette changes or
// when it moves under another parent.
void MeetHomeLobbyView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

void MeetHomeLobbyView::applyColors() {
  const MeetColors colors = MeetTheme::colors(this);
  devicesCard_->setStyleSheet(QStringLiteral("#meetLobbyDevicesCard { background-color: %1; border: 1px solid %2; border-radius: 16px; }")
                                  .arg(css(colors.surface), css(colors.border)));
  devicesHeader_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; background: transparent; }"
                                               "QToolButton:hover { background: %1; }")
                                    .arg(css(colors.controlFill)));
  devicesTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(css(colors.text)));
  devicesSummary_->setStyleSheet(QStringLiteral("color: %1;").arg(css(colors.textMuted)));
  devicesChevron_->setStyleSheet(QStringLiteral("color: %1;").arg(css(colors.textMuted)));
  for (QCheckBox* box : {noiseSuppression_, mirror_})
    box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-weight: 600; }").arg(css(colors.text)));
  for (QLabel* l : std::as_const(mutedLabels_)) l->setStyleSheet(QStringLiteral("color: %1;").arg(css(colors.textMuted)));
}

void MeetHomeLobbyView::setDevicesExpanded(bool open) {
  devicesOpen_ = open;
  rebuild();
}

// Takes ownership of the widget and appends it to the column, so several added widgets appear
// below the banner in the order of the calls.
void MeetHomeLobbyView::addBelow(QWidget* widget) {
  widget->setParent(this);
  column_->addWidget(widget);
}

// Copies the whole state of the lobby and its home into the widgets, and can be called at any
// time. Without a home, the microphone counts as on and the camera as off, the same fallbacks the
// lobby uses for its preferences.
void MeetHomeLobbyView::rebuild() {
  if (!lobby_) return;
  MeetHomeState* home = lobby_->home();
  const MeetLobbyMediaState& state = lobby_->mediaState();
  const bool micOn = !home || home->microphoneOn();
  const bool camOn = home && home->cameraOn();
  const QString name = home ? home->displayName() : meetText("You");
  // The avatar seed is the trimmed email of the identity. Without an identity, or with an email of
  // nothing but spaces, the display name serves instead.
  QString seed = name;
  if (home && home->config().identity && !home->config().identity->email.trimmed().isEmpty())
    seed = home->config().identity->email.trimmed();
  QPointer<MeetHomeLobby> lobby(lobby_);
  MeetLobbyMedia* media = lobby_->media();
  // The user's own picture, when the identity is theirs.
  preview_->setAvatarPhoto(home && home->config().identity ? home->config().identity->avatarUrl.trimmed() : QString());
  preview_->setState(state, name, seed, lobby_->mirrorSelfView(), media,
                     [lobby](QWidget* parent) -> QWidget* {
                       // Asks the lobby for its preview at the time of the call, since the one
                       // known now may have been released or replaced when a room opened. An empty
                       // widget stands in when there is none, so the caller gets a widget either
                       // way.
                       if (lobby && lobby->media()) return lobby->media()->buildPreview(parent);
                       return new QWidget(parent);
                     },
                     [this] {
                       if (lobby_) launch(lobby_->retryCamera());
                     });

  micFault_->follow(state.microphone);
  silence_->setVisible(state.microphoneSilent);

  // Devices and audio.
  devicesSummary_->setText(meetLobbyDeviceSummary(state.devices, micOn, camOn));
  devicesHeader_->setChecked(devicesOpen_);
  devicesChevron_->setText(devicesOpen_ ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
  devicesBody_->setVisible(devicesOpen_);
  // Signals are blocked so that showing the lobby's value is not reported back to it as a user's
  // choice. After a click the box already agrees with the lobby and this step is skipped.
  if (noiseSuppression_->isChecked() != lobby_->noiseSuppression()) {
    const QSignalBlocker block(noiseSuppression_);
    noiseSuppression_->setChecked(lobby_->noiseSuppression());
  }
  if (mirror_->isChecked() != lobby_->mirrorSelfView()) {
    const QSignalBlocker block(mirror_);
    mirror_->setChecked(lobby_->mirrorSelfView());
  }
  rebuildDevices();
  if (home) banner_->setAddress(meetHomeLobbyImage(*home, true));
}

void MeetHomeLobbyView::rebuildDevices() {
  const MeetLobbyMediaState& state = lobby_->mediaState();
  // Made anew only when the lists, the choices or the busy flag change (not on level events).
  QStringList keyParts{QString::number(state.busy)};
  for (MeetDeviceKind kind : {MeetDeviceKind::microphone, MeetDeviceKind::speaker, MeetDeviceKind::camera}) {
    keyParts << state.devices.selectedIdOf(kind).value_or(QString());
    for (const MeetMediaDevice& d : state.devices.devicesOf(kind)) keyParts << d.id << d.label;
  }
  // With busy off, microphone "a" labelled "Desk" chosen and no other devices, the parts are 0, a,
  // a, Desk and two empty ones for speaker and camera. A key begins with the busy number and so is
  // never empty, which is why clearing devicesKey_ forces new rows.
  const QString key = keyParts.join(QLatin1Char('\n'));
  if (key == devicesKey_ && deviceRows_->count() > 0) return;
  devicesKey_ = key;
  while (QLayoutItem* item = deviceRows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A pick in the old section can lead back here while its handler is still running, so the
      // widget is deleted later and not at once. Hiding it first keeps it from showing over the
      // new rows until then.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (state.devices.hasAnyDevice()) {
    QPointer<MeetHomeLobbyView> self(this);
    deviceRows_->addWidget(new MeetDeviceSection(
        state.devices, {MeetDeviceKind::microphone, MeetDeviceKind::speaker, MeetDeviceKind::camera}, state.busy,
        [self](MeetDevicePick pick) {
          if (self && self->lobby_) self->launch(self->lobby_->selectDevice(pick));
        },
        devicesBody_));
  } else {
    QLabel* hint = meetPlainLabel(meetText("Your devices appear here once your system allows access to your camera or microphone."),
                                  devicesBody_, 12);
    hint->setObjectName(QStringLiteral("meetLobbyDevicesHint"));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(css(MeetTheme::colors(this).textMuted)));
    deviceRows_->addWidget(hint);
  }
}

// Opens the effects dialog for the running preview and finishes when the dialog does. Without a
// preview, or while backgrounds_ is set, it returns at once.
QCoro::Task<void> MeetHomeLobbyView::openBackgrounds() {
  QPointer<MeetHomeLobbyView> self(this);
  if (!lobby_ || !lobby_->media() || backgrounds_) co_return;
  QPointer<MeetLobbyMedia> media(lobby_->media());
  co_await lobby_->loadCustomBackground();
  // While the picture was loading, the view or the lobby may have been destroyed, or a room may
  // have opened and closed and left a different preview. The dialog is opened only for the preview
  // it was asked for.
  if (!self || !lobby_ || !media || lobby_->media() != media.data()) co_return;
  QPointer<MeetHomeLobby> lobby(lobby_);
  MeetBackgroundDialogInputs in;
  // These functions hold this one preview by a guarded pointer. If it is deleted while the dialog
  // is open, they report no effect, not busy and no error, and applying an effect returns an error
  // text.
  in.effects.notifier = media.data();
  in.effects.effect = [media] { return media ? media->backgroundEffect() : MeetBackgroundEffect::none(); };
  in.effects.busy = [media] { return media && media->backgroundEffectBusy(); };
  in.effects.error = [media] { return media ? media->backgroundEffectError() : std::nullopt; };
  in.effects.apply = [media](MeetBackgroundEffect effect) -> QCoro::Task<MeetStepError> {
    if (!media) co_return MeetStepError(meetText("The preview has ended."));
    co_return co_await media->setBackgroundEffect(effect);
  };
  // Taken once, from the track and not from the user's switch: a camera that is switched on but
  // failed or still starting counts as off here.
  in.cameraOn = media->state().camera.status == MeetTrackStatus::live;
  in.previewBuilder = [media](QWidget* parent) -> QWidget* {
    return media ? media->buildPreview(parent) : new QWidget(parent);
  };
  in.store = lobby_->backgroundStore();
  in.customBackground = lobby_->customBackground();
  in.onCustomChanged = [lobby](std::optional<MeetCustomBackground> background) {
    if (lobby) lobby->setCustomBackground(std::move(background));
  };
  in.onTurnCameraOn = [lobby] {
    // Goes through the lobby and not straight to the preview, so the home's switch moves along and
    // the choice is saved.
    if (lobby) meetDetach(lobby->setCamera(true), lobby.data());
  };
  in.previewMirror = lobby_->mirrorSelfView();
  auto* dialog = new MeetBackgroundEffectsDialog(std::move(in), window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  backgrounds_ = dialog;
  dialog->open();
  co_await qCoro(dialog, &QDialog::finished);
}

// Returns the dialog without waiting for it to close; while settings_ is set, a further call gives
// back that same dialog and opens no second one.
MeetSettingsDialog* MeetHomeLobbyView::openSettings() {
  if (!lobby_) return nullptr;
  if (settings_) return settings_;
  QPointer<MeetHomeLobby> lobby(lobby_);
  MeetSettingsInputs in;
  in.onNoiseSuppressionChanged = [lobby](bool on) {
    if (lobby) lobby->setNoiseSuppression(on);
  };
  in.mirrorSelfView = lobby_->mirrorSelfView();
  in.onMirrorSelfViewChanged = [lobby](bool on) {
    if (lobby) lobby->setMirrorSelfView(on);
  };
  in.onSelectDevice = [lobby](MeetDevicePick pick) {
    if (lobby) meetDetach(lobby->selectDevice(pick), lobby.data());
  };
  in.initialTab = MeetSettingsTab::video;
  // The Video tab shows the home's own preview (nothing private to start).
  MeetSettingsPreview preview;
  preview.isLive = [lobby] { return true; };
  preview.buildLive = [lobby](QWidget* parent) -> QWidget* {
    // Only a live camera is worth showing, so in any other state, or once the lobby or its preview
    // is gone, the tab gets an empty widget.
    if (lobby && lobby->media() && lobby->mediaState().camera.status == MeetTrackStatus::live)
      return lobby->media()->buildPreview(parent);
    return new QWidget(parent);
  };
  preview.name = lobby_->home() ? lobby_->home()->displayName() : meetText("You");
  in.preview = preview;
  auto* dialog = new MeetSettingsDialog(std::move(in), window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  settings_ = dialog;
  dialog->open();
  return dialog;
}

MeetMediaFaultNotice* MeetHomeLobbyView::microphoneFault() const { return micFault_->notice(); }

}  // namespace tesmo::meet
