/*
 * Lets the user pick what replaces the background of their camera picture, and opens that choice
 * over a meeting room. The dialog throws its content widget away and builds it again from in_,
 * saved_ and the step flags whenever something changes, instead of patching widgets in place. Taps
 * on tiles run select(), upload() or remove() as coroutines, which check after an await that the
 * dialog still exists before touching its members. openMeetBackgroundEffects() supplies the inputs
 * from the session through guarded pointers, so that a session ending under an open dialog leaves
 * plain defaults behind.
 */
#include "tesmo_meet/src/room/sheets/meet_background_dialog.h"
#include "tesmo_meet/src/room/sheets/meet_tap_frame.h"

#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/room/sheets/meet_room_sheets.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/views/meet_video_view.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

constexpr int kTileWidth = 150;
constexpr int kTileHeight = 112;  // 4:3
// Compared with the dialog's height at each rebuild. A parent 600 high opens the dialog at 568,
// with the preview; a parent 590 high opens it at 558, and the space goes to the tiles.
constexpr int kPreviewFromHeight = 560;

// Reads a picture at about twice the tile size, so that a large photo is not kept in full. A
// 1920x1080 file is scaled to cover 300x224 and comes out as 398x224. An empty path or a failed
// read gives a null image, which the tiles show as a question mark.
QImage coverImage(const QString& file) {
  if (file.isEmpty()) return {};
  QImageReader reader(file);
  // Some formats do not tell their size before decoding; such a picture is read unscaled.
  const QSize size = reader.size();
  if (size.isValid() && !size.isEmpty())
    reader.setScaledSize(size.scaled(kTileWidth * 2, kTileHeight * 2, Qt::KeepAspectRatioByExpanding));
  return reader.read();
}

}  // namespace

// The order matters when both prefixes are present: "Exception: Error: disk full" first becomes
// "Exception: disk full", then "disk full". The numbers 7 and 11 are the lengths of the two
// prefixes, including the space.
QString meetBackgroundFailureText(QString text) {
  const int at = text.indexOf(QLatin1String("Error: "));
  if (at >= 0) text.remove(at, 7);
  if (text.startsWith(QLatin1String("Exception: "))) text = text.mid(11);
  return text;
}

MeetBackgroundEffectsDialog::MeetBackgroundEffectsDialog(MeetBackgroundDialogInputs inputs, QWidget* parent)
    : QDialog(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("meetBackgroundDialog"));
  setWindowTitle(meetText("Background effects"));
  setModal(true);
  // saved_ is the dialog's own copy, which upload() and remove() change; in_.customBackground
  // keeps the value from the opening.
  saved_ = in_.customBackground;
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(20, 20, 20, 20);
  // Every change of the effects object redraws the dialog.
  if (in_.effects.notifier) connect(in_.effects.notifier, SIGNAL(changed()), this, SLOT(effectsChanged()));
  // This must come before rebuild(), which reads width() for the number of columns and height()
  // for the preview. A parent of 1000x700 gives 720x668; a very small one still gives 360x300.
  if (parent) resize(std::min(720, std::max(360, parent->width() - 32)), std::min(760, std::max(300, parent->height() - 32)));
  rebuild();
  meetFollowTheme(this, [this] { queueRebuild(); });
}

void MeetBackgroundEffectsDialog::effectsChanged() { queueRebuild(); }

// Folds several changes into one redraw: the flag stays set until rebuild() runs, so further calls
// return at once. The delay also lets the signal handler that asked for the redraw finish first.
// Since the call is bound to this object, it is dropped if the dialog is destroyed meanwhile.
void MeetBackgroundEffectsDialog::queueRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// Guards what the user taps, not the coroutines themselves: upload() and remove() call select()
// while their own flag is set, and a check inside select() would stop them.
bool MeetBackgroundEffectsDialog::locked() const {
  return uploading_ || deleting_ || (in_.effects.busy && in_.effects.busy());
}

void MeetBackgroundEffectsDialog::say(const QString& text) {
  lastMessage_ = text;
  Q_EMIT message(text);
}

// Caches by the address exactly as given, the same key that upload() and remove() use to drop an
// entry. A failed read is cached too, as a null image, so it is not tried again until the entry
// goes. A file URL is turned into a path; a plain path is used as it stands.
QImage MeetBackgroundEffectsDialog::thumbnail(const QString& uri) {
  const auto it = thumbnails_.constFind(uri);
  if (it != thumbnails_.constEnd()) return *it;
  const QImage image = coverImage(QUrl(uri).isLocalFile() ? QUrl(uri).toLocalFile() : uri);
  thumbnails_.insert(uri, image);
  return image;
}

// Builds one card of the grid and takes over content, which arrives without a parent and may be
// null; then the card holds just its caption. The tap handler holds the dialog weakly and asks
// locked() at the time of the tap, not when the card is built.
QWidget* MeetBackgroundEffectsDialog::tile(const QString& name, const QString& caption, const QString& accessible,
                                           bool selected, std::function<void()> onTap, QWidget* content) {
  const MeetColors colors = MeetTheme::colors(this);
  QPointer<MeetBackgroundEffectsDialog> self(this);
  auto* card = new MeetTapFrame([self, onTap] {
    // Taps are ignored while a picture is saved or deleted, or an effect is applied.
    if (self && !self->locked() && onTap) onTap();
  }, true, content_);
  card->setObjectName(name);
  card->setAccessibleName(accessible);
  card->setProperty("selected", selected);
  card->setFixedSize(kTileWidth, kTileHeight);
  // The rule names this one card because QLabel is a QFrame as well: a bare QFrame rule would also
  // draw the border around the caption and the picture.
  card->setStyleSheet(QStringLiteral("QFrame#%1 { border-radius: 10px; border: %2px solid %3; }")
                          .arg(name)
                          .arg(selected ? 2 : 1)
                          .arg(meetCss(selected ? colors.accent : colors.border)));
  auto* stack = new QVBoxLayout(card);
  stack->setContentsMargins(4, 4, 4, 4);
  if (content) {
    content->setParent(card);
    stack->addWidget(content, 1);
  }
  QLabel* text = meetPlainLabel(caption, card, 12, true);
  text->setObjectName(QStringLiteral("meetBackgroundCaption"));
  text->setWordWrap(false);
  text->setAlignment(Qt::AlignCenter);
  // Shortens the caption to 138 pixels, measured with the label's own font. Screen readers get the
  // separate accessible text, which is not shortened.
  text->setText(text->fontMetrics().elidedText(caption, Qt::ElideRight, kTileWidth - 12));
  stack->addWidget(text);
  if (selected) {
    QLabel* mark = meetPlainLabel(QStringLiteral("\u2714"), card, 14, true);
    mark->setObjectName(QStringLiteral("meetBackgroundSelected"));
    mark->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.accent)));
    // The mark is placed by hand, outside the layout, so it lies over the picture in the top right
    // corner without moving anything.
    mark->move(kTileWidth - 22, 4);
  }
  return card;
}

void MeetBackgroundEffectsDialog::rebuild() {
  // Cleared first, so that a change arriving from here on can queue another redraw.
  rebuildQueued_ = false;
  if (content_) {
    content_->hide();
    // Deletion has to wait: upload() and remove() rebuild directly from the click of a widget
    // inside this very content, and deleting it here would destroy the sender during its own
    // signal. Hiding it takes it out of the layout's space at once.
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  column_->addWidget(content_);
  const MeetColors colors = MeetTheme::colors(this);
  // In the theme's colours now (it may have changed while the dialog is open).
  setStyleSheet(QStringLiteral("QDialog#meetBackgroundDialog { background: %1; }").arg(meetCss(colors.surface)));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* header = new QHBoxLayout();
  QLabel* title = meetPlainLabel(meetText("Background effects"), content_, 20, true);
  title->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.text)));
  header->addWidget(title, 1);
  auto* close = new QToolButton(content_);
  close->setObjectName(QStringLiteral("meetBackgroundClose"));
  close->setText(QStringLiteral("\u2715"));
  close->setToolTip(meetText("Close background effects"));
  close->setAccessibleName(close->toolTip());
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  header->addWidget(close);
  column->addLayout(header);

  // The access functions may be unset; the dialog then acts as if nothing is running and no effect
  // is on.
  const bool busy = in_.effects.busy && in_.effects.busy();
  const MeetBackgroundEffect current = in_.effects.effect ? in_.effects.effect() : MeetBackgroundEffect::none();
  // The preview only when there is room for it.
  if (height() >= kPreviewFromHeight) {
    auto* preview = new QWidget(content_);
    preview->setObjectName(QStringLiteral("meetBackgroundPreview"));
    preview->setFixedHeight(220);
    preview->setStyleSheet(QStringLiteral("background: black; border-radius: 12px;"));
    auto* inside = new QVBoxLayout(preview);
    if (in_.cameraOn && in_.previewBuilder) {
      QWidget* picture = in_.previewBuilder(preview);
      // Lifts size limits the builder may have put on its widget, so that the picture can fill the
      // preview.
      picture->setMinimumSize(0, 0);
      picture->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      inside->addWidget(picture, 1);
      if (busy) {
        auto* veil = new QWidget(preview);
        veil->setObjectName(QStringLiteral("meetBackgroundVeil"));
        veil->setStyleSheet(QStringLiteral("background: rgba(0,0,0,102);"));
        // The veil is not in the layout, so its size is fixed: 220 is the preview's height, and
        // 2000 is wider than the dialog opens, with the excess clipped by the parent. The bar
        // inside, 6 high at y 107, is centred on 110.
        veil->setGeometry(0, 0, 2000, 220);
        auto* ring = new QProgressBar(veil);
        // An empty range makes the bar run without showing a percentage.
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedSize(80, 6);
        ring->move(200, 107);
        veil->raise();
      }
    } else {
      inside->addStretch();
      QLabel* off = meetPlainLabel(meetText("Turn on your camera to preview"), preview, 14);
      off->setAlignment(Qt::AlignCenter);
      off->setStyleSheet(QStringLiteral("color: white;"));
      inside->addWidget(off);
      auto* turnOn = new QPushButton(meetText("Turn camera on"), preview);
      turnOn->setObjectName(QStringLiteral("meetBackgroundCameraOn"));
      turnOn->setEnabled(bool(in_.onTurnCameraOn));
      connect(turnOn, &QPushButton::clicked, this, [this] {
        if (in_.onTurnCameraOn) in_.onTurnCameraOn();
      });
      inside->addWidget(turnOn, 0, Qt::AlignHCenter);
      inside->addStretch();
    }
    column->addWidget(preview);
  }

  auto* scroll = new QScrollArea(content_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* gridHost = new QWidget();
  auto* grid = new QGridLayout(gridHost);
  grid->setSpacing(12);
  // Takes off the two side margins of 20 and adds one gap back, since the last tile in a row needs
  // none after it. At 720 wide this is 692 / 162, so 4 columns. The minimum of 1 also keeps the
  // divisions by perRow below valid.
  const int perRow = std::max(1, (width() - 40 + 12) / (kTileWidth + 12));
  QList<QWidget*> tiles;
  QPointer<MeetBackgroundEffectsDialog> self(this);
  // Makes the glyph box for tiles without a picture. A gradient, when given, wins over the plain
  // background and turns the glyph white; spinning swaps the glyph for an hourglass. The box has
  // no parent until tile() adopts it.
  const auto iconContent = [](const QString& glyph, bool spinning, QRgb background, const QString& gradient) {
    auto* box = new QLabel();
    box->setAlignment(Qt::AlignCenter);
    QFont f = box->font();
    f.setPixelSize(26);
    box->setFont(f);
    box->setText(spinning ? QStringLiteral("\u231B") : glyph);
    box->setStyleSheet(gradient.isEmpty() ? QStringLiteral("background: %1; border-radius: 8px;").arg(meetCss(background))
                                          : QStringLiteral("background: %1; border-radius: 8px; color: white;").arg(gradient));
    return box;
  };
  const auto pictureContent = [](const QImage& image) {
    auto* box = new QLabel();
    box->setAlignment(Qt::AlignCenter);
    box->setScaledContents(false);
    if (image.isNull()) {
      box->setText(QStringLiteral("\u2753"));  // the picture could not be loaded
    } else {
      // Scales to cover 142x82, the tile less its margins and caption, then cuts from the top left
      // corner. A 300x224 image becomes 142x106 and loses its lowest 24 rows.
      box->setPixmap(QPixmap::fromImage(
          image.scaled(kTileWidth - 8, kTileHeight - 30, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
              .copy(0, 0, kTileWidth - 8, kTileHeight - 30)));
    }
    return box;
  };

  tiles << tile(QStringLiteral("meetBackground_none"), meetText("None"), meetText("Remove background effect"),
                current.kind == MeetBackgroundEffectKind::none,
                [self] { if (self) meetDetach(self->select(MeetBackgroundEffect::none()), self.data()); },
                iconContent(QStringLiteral("\u2300"), false, colors.surfaceRaised, {}));
  for (const MeetBackgroundEffect& effect : meetBackgroundCatalogue()) {
    QWidget* content = nullptr;
    if (effect.kind == MeetBackgroundEffectKind::blur) {
      content = iconContent(QStringLiteral("\u25CD"), false, 0,
                            QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #5872A8, stop:1 #172748)"));
    } else if (effect.asset) {
      content = pictureContent(in_.assetFile ? coverImage(in_.assetFile(*effect.asset)) : QImage());
    }
    // Blur is blur whatever label the effects object gives it.
    const bool selected = effect.kind == MeetBackgroundEffectKind::blur ? current.kind == MeetBackgroundEffectKind::blur
                                                                        : current == effect;
    // The catalogue names its pictures in English; the tile says the name in the language of the moment.
    const QString name = meetText(effect.label.toUtf8().constData());
    // The object name is built from the id, not from the translated name, so it stays the same in
    // every language.
    tiles << tile(QStringLiteral("meetBackground_") + effect.id, name, meetText("%1 background effect").arg(name),
                  selected, [self, effect] { if (self) meetDetach(self->select(effect), self.data()); }, content);
  }
  if (saved_) {
    // This tile exists only while a picture is saved. It counts as selected for whatever custom
    // effect is running, without comparing addresses.
    const MeetBackgroundEffect custom = MeetBackgroundEffect::customFrom(saved_->uri);
    QWidget* card = tile(QStringLiteral("meetBackground_custom"), meetText("Your background"),
                         meetText("Your uploaded background effect"), current.custom,
                         [self, custom] { if (self) meetDetach(self->select(custom), self.data()); },
                         pictureContent(thumbnail(saved_->uri)));
    auto* del = new QToolButton(card);
    del->setObjectName(QStringLiteral("meetBackgroundDelete"));
    del->setText(deleting_ ? QStringLiteral("\u231B") : QStringLiteral("\U0001F5D1"));
    del->setToolTip(meetText("Delete saved background"));
    del->setAccessibleName(del->toolTip());
    del->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,170); color: white; border-radius: 12px; }"));
    del->setFixedSize(24, 24);
    del->move(6, 6);
    // This button does not pass through the card's tap handler, so it has to ask locked() itself.
    connect(del, &QToolButton::clicked, this, [self] {
      if (self && !self->locked()) meetDetach(self->remove(), self.data());
    });
    tiles << card;
  }
  const QString uploadCaption = saved_ ? meetText("Replace") : meetText("Upload");
  tiles << tile(QStringLiteral("meetBackground_upload"), uploadCaption,
                saved_ ? meetText("Replace background") : meetText("Upload background"), false,
                [self] { if (self) meetDetach(self->upload(), self.data()); },
                iconContent(QStringLiteral("\u21EA"), uploading_, colors.surface, {}));
  for (int i = 0; i < tiles.size(); ++i) {
    tiles.at(i)->setParent(gridHost);
    // Fills the grid row by row: with 4 columns, the tile at index 5 lands in row 1, column 1.
    grid->addWidget(tiles.at(i), i / perRow, i % perRow);
  }
  // An empty row after the last one takes the spare height, which keeps the tiles together at the
  // top.
  grid->setRowStretch(grid->rowCount(), 1);
  scroll->setWidget(gridHost);
  column->addWidget(scroll, 1);
  if (const auto error = in_.effects.error ? in_.effects.error() : std::nullopt) {
    QLabel* line = meetPlainLabel(*error, content_, 13);
    line->setObjectName(QStringLiteral("meetBackgroundError"));
    line->setStyleSheet(QStringLiteral("color: #E53935;"));
    column->addWidget(line);
  }
}

// Asks the effects object to apply the effect, and speaks up only on failure, preferring the
// object's own error text to the general one. Success needs no redraw from here, as the notifier's
// change signal brings it. The effect is taken by value because the coroutine can outlive the tap
// that started it.
QCoro::Task<void> MeetBackgroundEffectsDialog::select(MeetBackgroundEffect effect) {
  if (!in_.effects.apply) co_return;
  QPointer<MeetBackgroundEffectsDialog> self(this);
  const MeetStepError error = co_await in_.effects.apply(effect);
  if (!self || !error) co_return;
  const auto own = in_.effects.error ? in_.effects.error() : std::nullopt;
  say(own.value_or(meetText("Could not apply the selected background.")));
  queueRebuild();
}

// Lets the store pick and save a picture, then puts it on the camera. uploading_ stays set until
// that effect has been tried, so taps are ignored throughout. If nothing was picked, the saved
// picture stays as it was.
QCoro::Task<void> MeetBackgroundEffectsDialog::upload() {
  if (uploading_ || !in_.store) co_return;
  uploading_ = true;
  rebuild();
  QPointer<MeetBackgroundEffectsDialog> self(this);
  // The local pointer keeps the store alive while it works, even if the dialog and its in_ are
  // destroyed meanwhile.
  const std::shared_ptr<MeetCustomBackgroundStore> store = in_.store;
  const std::optional<MeetCustomBackground> picked = co_await store->pickAndSave();
  if (!self) co_return;
  if (!picked) {
    uploading_ = false;
    rebuild();
    co_return;
  }
  const std::optional<MeetCustomBackground> previous = saved_;
  saved_ = picked;
  // The new picture may lie at the old one's address: its thumbnail is read again; an old
  // address is let go only when it is not the new one.
  thumbnails_.remove(picked->uri);
  if (previous && previous->uri != picked->uri) thumbnails_.remove(previous->uri);
  // The owner hears of the new picture before it is applied: it is already saved, and remains so
  // even if the effect then fails.
  if (in_.onCustomChanged) in_.onCustomChanged(saved_);
  rebuild();
  co_await select(MeetBackgroundEffect::customFrom(picked->uri));
  if (!self) co_return;
  uploading_ = false;
  rebuild();
}

QCoro::Task<void> MeetBackgroundEffectsDialog::remove() {
  if (!saved_ || deleting_ || !in_.store) co_return;
  deleting_ = true;
  rebuild();
  QPointer<MeetBackgroundEffectsDialog> self(this);
  const std::shared_ptr<MeetCustomBackgroundStore> store = in_.store;
  // The picture in use goes off the camera first.
  if (in_.effects.effect && in_.effects.effect().custom) {
    // select() returns no result: a failure is shown to the user, and the deletion goes on.
    co_await select(MeetBackgroundEffect::none());
    if (!self) co_return;
  }
  co_await store->remove();
  if (!self) co_return;
  // saved_ still holds a value after the awaits, since it is cleared just below and deleting_
  // keeps a second remove() out.
  thumbnails_.remove(saved_->uri);
  saved_.reset();
  if (in_.onCustomChanged) in_.onCustomChanged(std::nullopt);
  deleting_ = false;
  rebuild();
}

namespace {

// The dialog's choice in a room: applied by the session and, once it took, remembered for the
// next join. (Its own parameters: the dialog may go while the step runs.)
QCoro::Task<MeetStepError> applyInRoom(QPointer<MeetBackgroundEffects> access, QPointer<MeetRoomMedia> handlers,
                                       MeetBackgroundEffect effect) {
  if (!access) co_return MeetStepError(meetText("The meeting has ended."));
  MeetStepError error = co_await access->setBackgroundEffect(effect);
  // The effects object may have gone during the await, so it is checked again. What is remembered
  // is the effect it now reports, not the one asked for.
  if (!error && access && !access->error() && handlers) handlers->rememberBackgroundEffect(access->effect());
  co_return error;
}

}  // namespace

// Checks that the session can run effects, loads the saved picture and shows the dialog. The
// guarded pointers are taken before the await, because the raw arguments may dangle after it.
QCoro::Task<void> openMeetBackgroundEffects(QWidget* room, MeetRoomState* state, MeetRoomMedia* media) {
  QPointer<QWidget> host(room);
  QPointer<MeetRoomState> roomState(state);
  QPointer<MeetRoomMedia> handlers(media);
  if (!state || !media) co_return;
  QPointer<MeetRoomSession> session = media->mediaSession();
  MeetBackgroundEffects* effects = session ? session->media()->backgroundEffects() : nullptr;
  if (!effects || effects->capability().state != MeetBackgroundCapabilityState::available) {
    state->toast(effects && effects->capability().message ? meetText(effects->capability().message->toUtf8().constData())
                                                          : meetText("Background effects are unavailable."));
    co_return;
  }
  // Loaded before the dialog is built, so that the user's own tile is there from the first
  // drawing.
  co_await media->loadCustomBackground();
  // The room may have closed or the session ended while loading; then nothing opens. No further
  // await follows, so state and media can be used directly from here on.
  if (!host || !roomState || !handlers || !session || !session->media()->backgroundEffects()) co_return;
  QPointer<MeetBackgroundEffects> access = session->media()->backgroundEffects();
  MeetBackgroundDialogInputs in;
  in.effects.notifier = access.data();
  // Once the effects object is gone, these closures report no effect, not busy and no error, so
  // the open dialog can still redraw.
  in.effects.effect = [access] { return access ? access->effect() : MeetBackgroundEffect::none(); };
  in.effects.busy = [access] { return access && access->busy(); };
  in.effects.error = [access] { return access ? access->error() : std::nullopt; };
  in.effects.apply = [access, handlers](MeetBackgroundEffect effect) { return applyInRoom(access, handlers, std::move(effect)); };
  in.cameraOn = session->media()->cameraEnabled();
  // Always returns a widget, an empty one if the local participant is not found, because the
  // dialog sets sizes on the result without checking it.
  in.previewBuilder = [session](QWidget* parent) -> QWidget* {
    if (session)
      for (const MeetRoomParticipant& p : session->participants())
        if (p.isLocal) return meetVideoViewOf(session->media(), p, MeetVideoSource::camera, parent);
    return new QWidget(parent);
  };
  in.store = state->params().backgroundStore;
  in.customBackground = media->customBackground();
  in.onCustomChanged = [handlers](std::optional<MeetCustomBackground> background) {
    if (handlers) handlers->setCustomBackground(std::move(background));
  };
  // As the camera button: a phone call's pause and the host's lock hold here too.
  in.onTurnCameraOn = [roomState, handlers] {
    if (!roomState || !handlers) return;
    meetDetach(handlers->turnOn(MeetMediaSourceKind::camera), handlers.data());
  };
  in.previewMirror = state->mirrorSelfView() && session->media()->cameraFacing() != MeetCameraFacing::environment;
  in.assetFile = state->params().assetFile;
  auto* dialog = new MeetBackgroundEffectsDialog(std::move(in), room);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &MeetBackgroundEffectsDialog::message, state, &MeetRoomState::toast);
  // open() returns at once, so this coroutine ends while the dialog is still showing. The dialog
  // then belongs to the room widget and deletes itself on closing.
  dialog->open();
}

}  // namespace tesmo::meet
