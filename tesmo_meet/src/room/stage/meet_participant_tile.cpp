/*
 * Draws one participant's tile: a camera or shared screen when there is a picture to show,
 * otherwise an avatar, with a border, name plate, hand badge, reactions and controls over it.
 * setState stores a new state and then brings the video, the reactions and the controls into line
 * with it, while setFrame and resizes go through placeChildren. The overlay reads the tile's state
 * as it paints, so a change to what it shows has to be followed by an update of the overlay.
 * Pinning, full view and host actions leave the tile as signals, and the pinned and maximized
 * looks change only through setState.
 */
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/views/meet_plain_label.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QMouseEvent>
#include <QTimer>

#include "tesmo_meet/src/views/meet_video_view.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

namespace {
constexpr double kCornerRadius = 12;
constexpr double kFilmstripCornerRadius = 8;
constexpr double kFloatingCornerRadius = 10;
constexpr int kTouchRevealMs = 3000;
const QColor kHandBadge = QColor::fromRgba(0xFFF97316);
const QColor kMicOff = QColor::fromRgba(0xFFEF4444);

// A small microphone (crossed out when off) or a screen, drawn in a square of `size`.
void drawPlateIcon(QPainter& p, const QRectF& box, bool screen, bool micOn) {
  p.save();
  const QColor color = screen || micOn ? QColor(Qt::white) : kMicOff;
  // The stroke grows with the icon but stays at least 1.2 wide: a box of 20 gives 2, a box of 10
  // gives 1.2 instead of 1.
  QPen pen(color, std::max(1.2, box.width() / 10));
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double w = box.width();
  if (screen) {
    p.drawRoundedRect(QRectF(box.left() + w * 0.1, box.top() + w * 0.15, w * 0.8, w * 0.55), 1.5, 1.5);
    p.drawLine(QPointF(box.left() + w * 0.35, box.top() + w * 0.88), QPointF(box.left() + w * 0.65, box.top() + w * 0.88));
  } else {
    p.drawRoundedRect(QRectF(box.left() + w * 0.35, box.top() + w * 0.08, w * 0.3, w * 0.5), w * 0.15, w * 0.15);
    // Angles are in sixteenths of a degree and run counter-clockwise from three o'clock, so this
    // is the lower half of the ellipse: the cradle under the microphone.
    p.drawArc(QRectF(box.left() + w * 0.22, box.top() + w * 0.3, w * 0.56, w * 0.45), 180 * 16, 180 * 16);
    p.drawLine(QPointF(box.center().x(), box.top() + w * 0.75), QPointF(box.center().x(), box.top() + w * 0.92));
    if (!micOn) p.drawLine(QPointF(box.left() + w * 0.12, box.top() + w * 0.1), QPointF(box.right() - w * 0.12, box.bottom() - w * 0.1));
  }
  p.restore();
}
}  // namespace

// What lies over the video: the border, the name plate and the hand badge. A child of its own,
// so it paints over the video view; it takes no pointer events.
class MeetTileOverlay : public QWidget {
 public:
  explicit MeetTileOverlay(MeetParticipantTile* tile) : QWidget(tile), tile_(tile) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MeetTileChrome c = tile_->chrome();
    // Read afresh on each paint; the overlay keeps only the corner shapes between paints.
    const auto& state = tile_->state_;
    const double radius = tile_->cornerRadius();
    // The video ends at the tile's rounded corners: what of it lies outside them is painted over
    // in the room's background (four small shapes; the floating tile has a mask instead). No mask
    // on the video itself: a clip region on every frame would cost frame rate.
    if (tile_->showsVideo() && !tile_->floating()) {
      // The path is built again only when the size or the radius differs from the last one, so
      // repaints caused by a speaking border or a new name reuse it. The default size is invalid,
      // so the first paint with video builds it.
      if (corners_.size != size() || corners_.radius != radius) corners_ = {size(), radius, cornerShapes(size(), radius)};
      p.fillPath(corners_.path, QColor::fromRgba(state.colors.background));
    }
    // The border: 2 px in the accent colour while the participant speaks (camera tiles only).
    if (tile_->speakingBorder()) {
      p.setPen(QPen(QColor::fromRgba(state.colors.accent), 2));
      p.setBrush(Qt::NoBrush);
      // A pen is centred on its path, so the rectangle goes in by half the pen's width (1 for 2
      // px, 0.5 for 1 px below); otherwise the outer half would be cut off at the widget's edge.
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    } else {
      p.setPen(QPen(QColor::fromRgba(state.colors.border), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    // The name plate along the bottom, left-aligned (clear of a floating box over its row).
    const QFont font = tile_->plateFont();
    p.setFont(font);
    // The text and the box below come from the same layout with the same inputs, so the elided
    // text fits the plate. Both are empty when there is no room.
    const QString text = tile_->plateShownText();
    const QRectF plate = tile_->plateBox();
    if (!plate.isEmpty()) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 140));
      p.drawRoundedRect(plate, 8, 8);
      const QRectF icon(plate.left() + c.labelPaddingX, plate.center().y() - c.labelIconSize / 2, c.labelIconSize,
                        c.labelIconSize);
      drawPlateIcon(p, icon, tile_->screenShare(), state.participant.mic);
      p.setPen(Qt::white);
      // The text takes what is left after the padding on both sides, the icon and the gap, the
      // same sum layOutPlate uses for the plate's fixed part.
      p.drawText(QRectF(icon.right() + c.labelGap, plate.top(), plate.right() - icon.right() - c.labelGap - c.labelPaddingX,
                        plate.height()),
                 Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    }
    // The hand badge at the top-left corner: an orange pill with the place in the queue.
    if (state.handPosition) {
      QFont bold = font;
      bold.setBold(true);
      // Qt refuses a pixel size of zero or less, hence the floor of 1. A label size of 13 gives
      // 11.05, so 11.
      bold.setPixelSize(std::max(1, int(std::lround(0.85 * c.labelFontSize))));
      const QString number = QString::number(*state.handPosition);
      const double glyph = 0.82 * c.labelIconSize;
      const double textWidth = QFontMetricsF(bold).horizontalAdvance(number);
      const double h = std::max(glyph, QFontMetricsF(bold).height()) + 2 * c.labelPaddingY;
      // The width adds up, left to right, padding, hand, a shortened gap, number and padding; the
      // two drawText calls below step through the same sum and must change with it.
      const QRectF badge(c.inset, c.inset, 2 * c.labelPaddingX + glyph + 0.7 * c.labelGap + textWidth, h);
      p.setPen(Qt::NoPen);
      p.setBrush(kHandBadge);
      p.drawRoundedRect(badge, h / 2, h / 2);
      p.setPen(Qt::white);
      p.setFont(bold);
      // A raised hand, drawn as a palm glyph.
      p.drawText(QRectF(badge.left() + c.labelPaddingX, badge.top(), glyph, badge.height()), Qt::AlignCenter,
                 QStringLiteral("\u270B"));
      // The extra pixel gives the measured width some slack, so rounding does not clip the last
      // digit.
      p.drawText(QRectF(badge.left() + c.labelPaddingX + glyph + 0.7 * c.labelGap, badge.top(), textWidth + 1, badge.height()),
                 Qt::AlignVCenter | Qt::AlignLeft, number);
    }
  }

 private:
  // The parts of the tile's box outside its rounded corners.
  static QPainterPath cornerShapes(QSize box, double r) {
    const double w = box.width();
    const double h = box.height();
    // The radius may not pass half of either side, or neighbouring corners would overlap: 12 in a
    // box of 40 by 16 becomes 8.
    r = std::min({r, w / 2, h / 2});
    QPainterPath path;
    if (r <= 0) return path;
    path.moveTo(0, 0);
    path.lineTo(r, 0);
    // Each shape runs from the box's corner along one edge to where the rounding starts, follows
    // the arc to the other edge and closes back to the corner. Here the arc goes from (r, 0) to
    // (0, r), leaving the sliver outside the curve.
    path.arcTo(QRectF(0, 0, 2 * r, 2 * r), 90, 90);
    path.closeSubpath();
    path.moveTo(w, 0);
    path.lineTo(w, r);
    path.arcTo(QRectF(w - 2 * r, 0, 2 * r, 2 * r), 0, 90);
    path.closeSubpath();
    path.moveTo(w, h);
    path.lineTo(w - r, h);
    path.arcTo(QRectF(w - 2 * r, h - 2 * r, 2 * r, 2 * r), 270, 90);
    path.closeSubpath();
    path.moveTo(0, h);
    path.lineTo(0, h - r);
    path.arcTo(QRectF(0, h - 2 * r, 2 * r, 2 * r), 180, 90);
    path.closeSubpath();
    return path;
  }

  // The last corner shapes together with the size and radius they were made for.
  struct Corners {
    QSize size;
    double radius = 0;
    QPainterPath path;
  };

  MeetParticipantTile* tile_;
  Corners corners_;
};

MeetParticipantTile::MeetParticipantTile(MeetRoomSession* session, const MeetTileSpec& tile, QWidget* parent)
    : QWidget(parent), session_(session), key_(tile.key()), source_(tile.source) {
  setObjectName(QStringLiteral("meetTile"));
  setProperty("tileKey", key_);
  // Qt does not clear the background for such a widget, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  state_.participant = tile.participant;
  overlay_ = new MeetTileOverlay(this);
  lane_ = new MeetReactionLane(this);
  setMouseTracking(true);
  // The avatar's picture arrived (or failed): the avatar shows it (or the initials).
  connect(&MeetPhotoLoader::instance(), &MeetPhotoLoader::finished, this, [this](const QString& address) {
    // The loader is shared and reports every address, so only the one this tile's picture follows
    // matters here.
    if (address == picture_.address() && picture_.follow(address)) update();
  });
  menuButton_ = new MeetTileButton(MeetTileButton::Glyph::more, this);
  menuButton_->setObjectName(QStringLiteral("meetTileMenuButton"));
  menu_ = new MeetTileMenu(menuButton_);
  menuButton_->setMenu(menu_);
  menuButton_->setPopupMode(QToolButton::InstantPopup);
  connect(menu_, &MeetTileMenu::chosen, this, &MeetParticipantTile::moderatorActionChosen);
  // The menu closed with the pointer elsewhere: the controls go with it.
  connect(menu_, &QMenu::aboutToHide, this, [this] {
    // While aboutToHide runs the menu still counts as visible, and syncControls would keep its
    // button shown. The zero timer waits until it has closed. The separate syncControls call is
    // needed because setRevealed returns early when the touch timer has already cleared the flag.
    QTimer::singleShot(0, this, [this] {
      if (!underMouse()) setRevealed(false);
      syncControls();
    });
  });
  pin_ = new MeetTileButton(MeetTileButton::Glyph::pin, this);
  pin_->setObjectName(QStringLiteral("meetTilePin"));
  connect(pin_, &QToolButton::clicked, this, &MeetParticipantTile::pinRequested);
  fullView_ = new MeetTileButton(MeetTileButton::Glyph::fullView, this);
  fullView_->setObjectName(QStringLiteral("meetTileFullView"));
  connect(fullView_, &QToolButton::clicked, this, &MeetParticipantTile::maximizeRequested);
  hideTimer_ = new QTimer(this);
  hideTimer_->setSingleShot(true);
  hideTimer_->setInterval(kTouchRevealMs);
  connect(hideTimer_, &QTimer::timeout, this, [this] { setRevealed(false); });
  // A change of language: the names, the plate and the controls' labels read in the new one
  // without waiting for the room to lay the tile out again.
  followMeetTexts(this, [this] { retranslate(); });
}

void MeetParticipantTile::retranslate() {
  setAccessibleName(spokenName());
  setAccessibleDescription(handBadgeText());
  syncControls();
  // The plate's text is made while painting, so a repaint is enough to bring it into the new
  // language.
  overlay_->update();
}

QString MeetParticipantTile::pinLabel() const {
  if (screenShare()) return state_.pinned ? meetText("Unpin presentation") : meetText("Pin presentation");
  return (state_.pinned ? meetText("Unpin %1") : meetText("Pin %1")).arg(state_.participant.name);
}

QString MeetParticipantTile::handBadgeText() const {
  if (!state_.handPosition) return {};
  return meetText("%1 raised their hand, number %2 in line", state_.participant.name, QString::number(*state_.handPosition));
}

QString MeetParticipantTile::fullViewLabel() const {
  return state_.maximized ? meetText("Exit full view") : meetText("Full view");
}

void MeetParticipantTile::setRevealed(bool revealed) {
  if (revealed == revealed_) return;
  revealed_ = revealed;
  syncControls();
}

void MeetParticipantTile::revealForTouch() {
  // Every tap keeps the controls for another 3 s.
  hideTimer_->start();
  setRevealed(true);
}

void MeetParticipantTile::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // A countdown left from an earlier tap would otherwise hide the controls under a resting
  // pointer.
  hideTimer_->stop();
  setRevealed(true);
}

void MeetParticipantTile::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // The menu open over the tile takes the pointer: the controls stay while it is open.
  if (menu_->isVisible()) return;
  hideTimer_->stop();
  setRevealed(false);
}

void MeetParticipantTile::mousePressEvent(QMouseEvent* event) {
  // A synthesized source means the press came from touch, which has no hover to reveal the
  // controls. The base class then ignores the press, so it travels on to the parent; a feed strip
  // around the tile needs that to start a drag.
  if (event->source() != Qt::MouseEventNotSynthesized) revealForTouch();
  QWidget::mousePressEvent(event);
}

void MeetParticipantTile::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    Q_EMIT maximizeRequested();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

bool MeetParticipantTile::event(QEvent* event) {
  // A tile hidden (paged away, another layout) forgets the pointer that was over it.
  if (event->type() == QEvent::Hide) {
    hideTimer_->stop();
    setRevealed(false);
  }
  return QWidget::event(event);
}

void MeetParticipantTile::syncReactions() {
  // The user's own reactions are signed "You".
  const bool own = state_.participant.isLocal;
  MeetReactionLane::Options options;
  options.size = chrome().reactionSize;
  options.showNames = chrome().showControls;
  options.lanes = 3;
  options.maxVisible = kMaxReactions;
  lane_->setReactions(
      state_.reactions,
      [own](const MeetLiveReaction& r) { return own ? meetText("You") : r.displayName; }, options);
}

// Sets every control from the state, the chrome and the reveal flag, without relying on what was
// set before, so it can be called after any change to one of them.
void MeetParticipantTile::syncControls() {
  const MeetTileChrome c = chrome();
  const QColor accent = QColor::fromRgba(state_.colors.accent);
  const bool menu = c.showControls && !state_.moderatorActions.isEmpty() && !screenShare();
  menu_->setActions(state_.moderatorActions, QColor::fromRgba(state_.colors.text),
                    QColor::fromRgba(state_.colors.surfaceRaised));
  const QString menuTip = meetText("Host actions for %1").arg(state_.participant.name);
  meetSetPlainToolTip(menuButton_, menuTip);
  pin_->setGlyph(state_.pinned ? MeetTileButton::Glyph::pinFilled : MeetTileButton::Glyph::pin);
  pin_->setActive(state_.pinned, accent);
  meetSetPlainToolTip(pin_, pinLabel());
  fullView_->setGlyph(state_.maximized ? MeetTileButton::Glyph::exitFullView : MeetTileButton::Glyph::fullView);
  fullView_->setToolTip(fullViewLabel());
  fullView_->setAccessibleName(fullViewLabel());
  // A row at the top-right corner: menu, pin, full view.
  const int size = int(std::lround(c.controlSize));
  const double inset = c.inset;
  double x = width() - inset - size;
  // Placed from the right edge inwards, hidden buttons included, so a button keeps its place when
  // another one comes or goes. With a width of 320, an inset of 8 and a size of 28 the left edges
  // are 284, 248 and 212.
  for (MeetTileButton* b : {fullView_, pin_, menuButton_}) {
    b->setGeometry(int(std::lround(x)), int(std::lround(inset)), size, size);
    b->setIconSize(c.controlIconSize);
    x -= size + inset;
  }
  // An open menu holds its button in place even when the pointer has left the tile; a pinned tile
  // likewise keeps its pin shown as a sign of that state.
  menuButton_->setRevealed(menu && (revealed_ || menu_->isVisible()));
  pin_->setRevealed(c.showControls && (revealed_ || state_.pinned));
  fullView_->setRevealed(c.showControls && revealed_);
  for (MeetTileButton* b : {menuButton_, pin_, fullView_}) b->raise();
}

bool MeetParticipantTile::wantsVideo() const {
  return screenShare() ? state_.participant.screen : state_.participant.camera;
}

// A view whose maximum size is 0 by 0 is an empty one, without a picture, and counts as no video.
bool MeetParticipantTile::showsVideo() const { return video_ && video_->maximumSize() != QSize(0, 0); }

QFont MeetParticipantTile::plateFont() const {
  QFont plate = font();
  plate.setPixelSize(std::max(1, int(std::lround(chrome().labelFontSize))));
  return plate;
}

void MeetParticipantTile::setPlateKeepClear(const QRectF& box) {
  if (box == plateKeepClear_) return;
  plateKeepClear_ = box;
  overlay_->update();
}

namespace {
struct PlateLayout {
  QRectF box;
  QString text;
};

// Fits the plate into the room left beside the box to keep clear. With paddings of 8, an icon of
// 14 and a gap of 4 the fixed part is 34; a room of 120 leaves 86 for the text, and a text 50 wide
// gives a plate of 84. Without room the result is empty and no plate is painted.
PlateLayout layOutPlate(const QString& full, const QFont& font, const MeetTileChrome& c, QSizeF tile, QRectF keepClear) {
  const QFontMetricsF metrics(font);
  const double plateHeight = std::max(c.labelIconSize, metrics.height()) + 2 * c.labelPaddingY;
  const MeetPlateRoom room = meetPlateRoom(tile, c, plateHeight, keepClear);
  const double fixed = 2 * c.labelPaddingX + c.labelIconSize + c.labelGap;
  if (room.maxWidth <= 0) return {};
  const QString text = metrics.elidedText(full, Qt::ElideRight, std::max(0.0, room.maxWidth - fixed));
  const double width = std::min(room.maxWidth, fixed + metrics.horizontalAdvance(text));
  return {QRectF(room.left, tile.height() - c.labelInset - plateHeight, width, plateHeight), text};
}
}  // namespace

QRectF MeetParticipantTile::plateBox() const {
  return layOutPlate(plateText(), plateFont(), chrome(), size(), plateKeepClear_).box;
}

QString MeetParticipantTile::plateShownText() const {
  return layOutPlate(plateText(), plateFont(), chrome(), size(), plateKeepClear_).text;
}

QString MeetParticipantTile::plateText() const {
  const QString& name = state_.participant.name;
  // Tested before isLocal, so the user's own shared screen reads as presenting, without "(you)".
  if (screenShare()) return meetText("%1 — presenting").arg(name);
  if (state_.participant.isLocal) return name + QLatin1Char(' ') + meetText("(you)");
  return name;
}

void MeetParticipantTile::setState(const State& state) {
  // An equal state still goes through when video is wanted but not shown, because syncVideo then
  // asks for the view again.
  if (state == state_ && (showsVideo() || !wantsVideo())) return;
  // Compared before state_ is overwritten, as the old values are gone afterwards.
  const bool accessibleChanged =
      state.participant.name != state_.participant.name || state.handPosition != state_.handPosition;
  state_ = state;
  picture_.follow(state_.avatarPhoto);
  if (accessibleChanged || accessibleName().isEmpty()) setAccessibleName(spokenName());
  setAccessibleDescription(handBadgeText());
  syncReactions();
  // The controls come after the video: a new view changes the stacking, and syncControls puts the
  // buttons back on top.
  syncVideo();
  syncControls();
  update();
  overlay_->update();
}

QString MeetParticipantTile::spokenName() const {
  return floating() ? meetText("Your camera. Drag to move.") : plateText();
}

double MeetParticipantTile::cornerRadius() const {
  switch (frame_) {
    case Frame::filmstrip: return kFilmstripCornerRadius;
    case Frame::floating: return kFloatingCornerRadius;
    case Frame::stage: break;
  }
  return kCornerRadius;
}

void MeetParticipantTile::setFrame(Frame frame) {
  if (frame == frame_) return;
  frame_ = frame;
  // The spoken name depends on the frame: a floating tile is announced as a draggable camera, not
  // by its plate.
  setAccessibleName(spokenName());
  placeChildren();
  update();
  overlay_->update();
}

void MeetParticipantTile::syncVideo() {
  // The video view follows the participant's flag; an empty view (the track is not there yet:
  // not subscribed, just published) is asked for again on the next rebuild.
  if (!wantsVideo() || !session_ || !session_->media()) {
    delete video_.data();
    return;
  }
  // A view that already shows a picture is kept, so the video is not interrupted by state changes;
  // only the mirroring is brought up to date.
  if (showsVideo()) {
    if (auto* view = qobject_cast<MeetVideoView*>(video_.data())) view->setMirrored(state_.mirrored);
    return;
  }
  delete video_.data();
  QWidget* view = meetVideoViewOf(session_->media(), state_.participant, source_, this);
  video_ = view;
  // Still empty: the view stays hidden and paintEvent draws the avatar. showsVideo stays false,
  // which lets the next setState try again.
  if (!showsVideo()) {
    view->hide();
    return;
  }
  if (auto* shown = qobject_cast<MeetVideoView*>(view)) {
    shown->setFitInside(screenShare());
    shown->setMirrored(state_.mirrored);
  }
  // Presses and double clicks pass through the picture to the tile, which handles them.
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  placeChildren();
  view->show();
  // A new child lands on top of its siblings, so the rest is raised over it in order: overlay,
  // reactions, buttons.
  overlay_->raise();
  lane_->raise();
  for (MeetTileButton* b : {menuButton_, pin_, fullView_}) b->raise();
}

void MeetParticipantTile::placeChildren() {
  if (showsVideo()) video_->setGeometry(rect());
  // Floating over the stage, the tile and its video end at its rounded corners.
  if (floating()) {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), kFloatingCornerRadius, kFloatingCornerRadius);
    // The mask cuts the children as well, which is why the overlay paints no corners on a floating
    // tile. It is made for the current size and so has to be set again on each resize.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
  } else if (!mask().isEmpty()) {
    clearMask();
  }
  overlay_->setGeometry(rect());
  lane_->setGeometry(rect());
  lane_->raise();
  // Reaction sizes and button places come from the chrome and the tile's width, so both are worked
  // out again here; syncControls goes last to lift the buttons over the raised lane.
  syncReactions();
  syncControls();
}

void MeetParticipantTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

void MeetParticipantTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Outside the rounded frame: the room's background.
  p.fillRect(rect(), QColor::fromRgba(state_.colors.background));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(state_.colors.surface));
  p.drawRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
  // The video view covers the whole tile, so an avatar under it would be wasted work.
  if (showsVideo()) return;
  // Without video: the avatar, centred.
  const int size = int(std::lround(meetTileAvatarSize(QSizeF(this->size()))));
  MeetAvatar::paint(p, QRectF((width() - size) / 2.0, (height() - size) / 2.0, size, size), state_.participant.name,
                    state_.avatarColor, picture_.shown());
}

}  // namespace tesmo::meet
