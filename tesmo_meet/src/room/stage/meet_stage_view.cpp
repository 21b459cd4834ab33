/*
 * Arranges the video tiles of a call and tells the session which remote videos are wanted and at
 * what size. Data runs one way: refresh() reads the participants from the room state, builds the
 * tile specs, creates, updates or deletes the tile widgets, and ends in layoutTiles(). That pass
 * picks one arrangement (full view, phone grid, phone stage, focused tile with a strip, or paged
 * grid), whose helper places tiles and adds them to a shared list of shown ones. Visibility,
 * frames and the remote video settings all follow from that list. Changes of size, page or scroll
 * position need only layoutTiles(); changes of people, focus or session need refresh().
 */
#include "tesmo_meet/src/room/stage/meet_stage_view.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>
#include <QLabel>
#include <QSet>
#include <QToolButton>
#include <algorithm>
#include <utility>
#include <cmath>

#include "tesmo_meet/src/controllers/meet_interaction_controller.h"
#include "tesmo_meet/src/room/stage/meet_feed_strip.h"
#include "tesmo_meet/src/room/sheets/meet_more_sheet.h"
#include "tesmo_meet/src/room/stage/meet_pip_drag.h"
#include "tesmo_meet/src/room/sheets/meet_reaction_views.h"
#include "tesmo_meet/src/room/chrome/meet_action_icons.h"
#include "tesmo_meet/src/room/stage/meet_room_geometry.h"
#include "tesmo_meet/src/room/state/meet_room_roster.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_icons.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

namespace {
constexpr int kPerPage = 9;
constexpr int kPadding = 16;
constexpr int kGap = 12;
// Width over height of the strip's items beside a focused tile; the phone strip passes its own
// aspect to placeStrip().
constexpr double kStripAspect = 1.6;
constexpr int kPagerHeight = 40;
constexpr int kFullViewPadding = 8;
constexpr int kStageActionInset = 12;
constexpr int kStripScrollMs = 220;
constexpr int kArrowSize = 32;
constexpr int kFeedButtonInset = 8;
constexpr int kFeedButtonSize = 36;

}  // namespace

// Builds the permanent children, with the overlays hidden; layoutTiles() decides in each pass
// which of them show and where. Their words are set at the end by the text callback, which is why
// no label or tooltip is written where the widgets are made.
MeetStageView::MeetStageView(MeetRoomState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("meetStage"));
  pipDrag_ = new MeetPipDrag(this);
  // The key is empty while no own camera floats, so a late tap then does nothing.
  connect(pipDrag_, &MeetPipDrag::tapped, this, [this] {
    if (!selfViewKey_.isEmpty()) togglePin(selfViewKey_);
  });
  waiting_ = new QLabel(this);
  waiting_->setObjectName(QStringLiteral("meetStageWaiting"));
  waiting_->setTextFormat(Qt::PlainText);
  waiting_->setAlignment(Qt::AlignCenter);
  waiting_->hide();
  pager_ = new QWidget(this);
  pager_->setObjectName(QStringLiteral("meetStagePager"));
  auto* row = new QHBoxLayout(pager_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch();
  previous_ = new QToolButton(pager_);
  previous_->setObjectName(QStringLiteral("meetStagePrevious"));
  previous_->setArrowType(Qt::LeftArrow);
  connect(previous_, &QToolButton::clicked, this, [this] { showPage(page_ - 1); });
  row->addWidget(previous_);
  pageLabel_ = new QLabel(pager_);
  pageLabel_->setObjectName(QStringLiteral("meetStagePageText"));
  pageLabel_->setTextFormat(Qt::PlainText);
  row->addWidget(pageLabel_);
  next_ = new QToolButton(pager_);
  next_->setObjectName(QStringLiteral("meetStageNext"));
  next_->setArrowType(Qt::RightArrow);
  connect(next_, &QToolButton::clicked, this, [this] { showPage(page_ + 1); });
  row->addWidget(next_);
  row->addStretch();
  pager_->hide();
  // Full view's way back; Escape does the same while the stage has the keyboard.
  exitFullView_ = new QPushButton(this);
  exitFullView_->setObjectName(QStringLiteral("meetStageExitFullView"));
  exitFullView_->setFocusPolicy(Qt::NoFocus);
  exitFullView_->setCursor(Qt::PointingHandCursor);
  exitFullView_->setStyleSheet(QStringLiteral(
      "QPushButton { background: rgba(0,0,0,150); color: white; border: none; border-radius: 16px; padding: 6px 14px;"
      " font-weight: 600; } QPushButton:hover { background: rgba(0,0,0,190); }"));
  connect(exitFullView_, &QPushButton::clicked, this, &MeetStageView::exitMaximized);
  exitFullView_->hide();
  switcher_ = new MeetPresenterSwitcher(this);
  connect(switcher_, &MeetPresenterSwitcher::focusRequested, this, &MeetStageView::focusTile);
  // The strip of the others under a stage tile: it scrolls across, an arrow at each side with
  // more to show.
  auto* strip = new MeetFeedStripArea(this);
  strip_ = strip;
  strip_->hide();
  // Dragged or wheeled: the strip follows at once (a running page scroll gives way).
  connect(strip, &MeetFeedStripArea::scrollRequested, this, [this](int delta) {
    // Without the stop, the animation's next step would write its own offset over the one set
    // here.
    stripScroll_->stop();
    const int next = std::clamp(stripOffset_ + delta, 0, stripMax_);
    if (next == stripOffset_) return;
    stripOffset_ = next;
    layoutTiles();
  });
  // The arrows are children of the strip, so they hide and move with it. Tiles join the same
  // parent later and would cover them, so placeStrip() raises the arrows after placing the tiles.
  auto arrow = [this](Qt::ArrowType type, int direction) {
    auto* b = new QToolButton(strip_);
    b->setObjectName(direction < 0 ? QStringLiteral("meetFeedPrevious") : QStringLiteral("meetFeedNext"));
    b->setArrowType(type);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(kArrowSize, kArrowSize);
    b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,150); border: none; border-radius: 16px; }"
                                    " QToolButton:hover { background: rgba(0,0,0,200); }"));
    connect(b, &QToolButton::clicked, this, [this, direction] { pageStrip(direction); });
    b->hide();
    return b;
  };
  stripPrevious_ = arrow(Qt::LeftArrow, -1);
  stripNext_ = arrow(Qt::RightArrow, 1);
  stripScroll_ = new QVariantAnimation(this);
  stripScroll_->setDuration(kStripScrollMs);
  stripScroll_->setEasingCurve(QEasingCurve::OutCubic);
  // Each step runs a whole layout pass, because scrolling brings tiles into the strip's view and
  // takes others out, and their videos must start and pause with that.
  connect(stripScroll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    stripOffset_ = v.toInt();
    layoutTiles();
  });
  // Over a shared screen with others beside it: where their video feeds go.
  feedPositionButton_ = new QToolButton(this);
  feedPositionButton_->setObjectName(QStringLiteral("meetFeedPositionButton"));
  feedPositionButton_->setFixedSize(kFeedButtonSize, kFeedButtonSize);
  feedPositionButton_->setIconSize(QSize(20, 20));
  feedPositionButton_->setIcon(meetIcon(QStringLiteral("view_sidebar"), Qt::white));
  // Without the icon the button would be an empty disc, so a text symbol stands in.
  if (feedPositionButton_->icon().isNull()) feedPositionButton_->setText(QStringLiteral("\u25A4"));
  feedPositionButton_->setCursor(Qt::PointingHandCursor);
  feedPositionButton_->setStyleSheet(QStringLiteral(
      "QToolButton { background: rgba(0,0,0,158); color: white; border: none; border-radius: 18px; }"
      " QToolButton:hover { background: rgba(0,0,0,200); }"));
  connect(feedPositionButton_, &QToolButton::clicked, this, &MeetStageView::showFeedPositionMenu);
  feedPositionButton_->hide();
  // A click on the stage gives it the keyboard, which keyPressEvent() needs for Escape to leave
  // full view.
  setFocusPolicy(Qt::ClickFocus);
  // The stage's own words, again in the new language when the user picks another one while the
  // room is open.
  followMeetTexts(this, [this] {
    waiting_->setText(meetText("Waiting for participants…"));
    const auto name = [](QAbstractButton* button, const QString& text) {
      button->setToolTip(text);
      button->setAccessibleName(text);
    };
    name(previous_, meetText("Previous page"));
    name(next_, meetText("Next page"));
    exitFullView_->setText(meetText("Exit full view"));
    exitFullView_->setAccessibleName(exitFullView_->text());
    name(stripPrevious_, meetText("Show earlier participants"));
    name(stripNext_, meetText("Show more participants"));
    name(feedPositionButton_, meetText("Video feed position"));
  });
}

// Takes the position to use; no value means the user has made no choice, and the split functions
// are then called without one.
void MeetStageView::setFeedPosition(std::optional<MeetScreenShareFeedPosition> position) {
  if (position == feedPosition_) return;
  feedPosition_ = position;
  layoutTiles();
}

// Choosing an entry only emits feedPositionChosen. The stage itself changes when setFeedPosition()
// is called, and the check mark shows that stored position.
void MeetStageView::showFeedPositionMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("meetFeedPositionMenu"));
  // popup() returns at once, so the menu has to outlive this function and frees itself when it
  // closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const MeetScreenShareFeedPosition p : {MeetScreenShareFeedPosition::top, MeetScreenShareFeedPosition::right,
                                              MeetScreenShareFeedPosition::bottom, MeetScreenShareFeedPosition::left}) {
    QAction* action = menu->addAction(meetFeedPositionLabel(p));
    action->setObjectName(QStringLiteral("meetFeedPosition_") + meetScreenShareFeedPositionName(p));
    action->setCheckable(true);
    action->setChecked(feedPosition_ == p);
    connect(action, &QAction::triggered, this, [this, p] { Q_EMIT feedPositionChosen(p); });
  }
  menu->popup(feedPositionButton_->mapToGlobal(QPoint(0, feedPositionButton_->height())));
}

// The roster may be null: tiles then carry no moderator actions, and runTileAction() does nothing.
void MeetStageView::setRoster(MeetRoomRoster* roster) {
  roster_ = roster;
  refresh();
}

void MeetStageView::setTopInset(int inset) {
  inset = std::max(0, inset);
  if (inset == topInset_) return;
  topInset_ = inset;
  layoutTiles();
}

// Focuses the tile even when it already is the focus, with a fresh time; togglePin() would clear
// it in that case. The time goes into resolveMeetStage() together with the present time.
void MeetStageView::focusTile(const QString& key) {
  focus_ = {key, QDateTime::currentDateTime()};
  refresh();
}

bool MeetStageView::feedScrolling() const { return stripScroll_->state() == QAbstractAnimation::Running; }

void MeetStageView::pageStrip(int direction) {
  // One page is four fifths of what the strip shows.
  const int extent = stripAxis_ == Qt::Horizontal ? strip_->width() : strip_->height();
  // With a strip 1000 wide, a page is 800: from offset 300 the target would be 1100, but with
  // stripMax_ at 900 it stops there.
  const int target = std::clamp(stripOffset_ + direction * int(std::lround(0.8 * extent)), 0, stripMax_);
  // A click during a running scroll starts the next one from the offset reached so far, not from
  // the old target.
  stripScroll_->stop();
  stripScroll_->setStartValue(stripOffset_);
  stripScroll_->setEndValue(target);
  stripScroll_->start();
}

void MeetStageView::adopt(MeetParticipantTile* tile, QWidget* parent) {
  // Changing a widget's parent hides it, so a tile that already sits in the right place is left
  // alone; the others are shown again at the end of layoutTiles().
  if (tile->parentWidget() == parent) return;
  // A plain widget tree: the tile's video view moves with it.
  tile->setParent(parent);
}

void MeetStageView::toggleMaximized(const QString& key) {
  // The same key again leaves full view, while another key moves full view straight to that tile.
  maximizedKey_ = maximizedKey_ == key ? QString() : key;
  refresh();
  // Full view takes the keyboard so that Escape works at once, without a click on the stage first.
  if (!maximizedKey_.isEmpty()) setFocus(Qt::OtherFocusReason);
  Q_EMIT maximizedChanged();
}

void MeetStageView::exitMaximized() {
  // Returns early so that maximizedChanged is emitted only when full view really ends.
  if (maximizedKey_.isEmpty()) return;
  maximizedKey_.clear();
  refresh();
  Q_EMIT maximizedChanged();
}

void MeetStageView::keyPressEvent(QKeyEvent* event) {
  // Escape is consumed only in full view with no modifier held; otherwise the key goes on to the
  // base class and may reach the parent.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !maximizedKey_.isEmpty()) {
    exitMaximized();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Runs a moderator's choice from a tile's menu. The id is the action's name as refresh() put it
// into the tile's state. An unknown name, a tile that has gone meanwhile or no roster makes this a
// no-op.
void MeetStageView::runTileAction(const QString& key, const QString& id) {
  MeetParticipantTile* tile = tiles_.value(key);
  const std::optional<MeetRosterAction> action = meetRosterActionFromName(id);
  if (!tile || !action || !roster_) return;
  // Only what the viewer may still do with this participant now.
  const MeetRoomParticipant target = tile->state().participant;
  if (!roster_->actionsFor(target).contains(*action)) return;
  roster_->apply(*action, target);
}

QStringList MeetStageView::shownKeys() const { return shownKeys_; }

// Resolved anew at each call from the speaker, the focus, the present time and the specs of the
// last refresh(); nothing is cached, so a layout switch needs no refresh().
MeetStage MeetStageView::currentStage() const {
  // On the phone stage the speaker takes the large tile when nothing is pinned or shared.
  return resolveMeetStage(speaker_.current(), focus_, QDateTime::currentDateTime(), phone_ && !phoneGrid_, specs_);
}

// The phone grid shows 4 tiles to a page, the other grid 9. Page counting and slicing both have to
// use this number, or tiles would be skipped or repeated.
int MeetStageView::perPage() const { return phone_ && phoneGrid_ ? 4 : kPerPage; }

void MeetStageView::setPhoneLayout(bool phone) {
  if (phone == phone_) return;
  phone_ = phone;
  layoutTiles();
}

void MeetStageView::setPhoneGrid(bool grid) {
  if (grid == phoneGrid_) return;
  phoneGrid_ = grid;
  // Page numbers do not carry over between grids of 4 and of 9 tiles, so the new one starts at its
  // first page.
  page_ = 0;
  layoutTiles();
}

// Has to count the same tiles that layoutTiles() hands to placeGrid(). On the phone grid the
// focused tile is one of them: 1 focused and 4 others make 5 tiles, so (5 + 3) / 4 = 2 pages.
int MeetStageView::pageCount() const {
  const MeetStage stage = currentStage();
  if (phone_ && phoneGrid_) {
    const qsizetype n = stage.others.size() + (stage.focused ? 1 : 0);
    return std::max(1, int((n + perPage() - 1) / perPage()));
  }
  // A focused tile has its companions in a scrolling strip, so there is nothing to page through.
  if (stage.focused) return 1;
  return std::max(1, int((stage.others.size() + kPerPage - 1) / kPerPage));
}

std::optional<QString> MeetStageView::focusedKey() const {
  const MeetStage stage = currentStage();
  if (!stage.focused) return std::nullopt;
  return stage.focused->key();
}

void MeetStageView::togglePin(const QString& key) {
  // Pinning the pinned tile again clears the focus; pinning another replaces it, so at most one
  // tile is pinned.
  if (focus_.tileKey == key) focus_ = {};
  else focus_ = {key, QDateTime::currentDateTime()};
  refresh();
}

void MeetStageView::showPage(int page) {
  // Clamped, so a step before the first page or past the last stays where it is.
  page_ = std::clamp(page, 0, pageCount() - 1);
  layoutTiles();
}

// Brings the tiles in line with the room state. The order matters: the session check comes first
// because new tiles are made with session_, the trackers observe before the specs are built from
// them, and layoutTiles() runs last, when every spec has its tile.
void MeetStageView::refresh() {
  if (!state_) return;
  MeetRoomSession* session = state_->session();
  if (session != session_) {
    // Another session (a full rejoin): its video views are new, the tiles start over.
    qDeleteAll(tiles_);
    tiles_.clear();
    // Forgetting what was sent makes the new session receive the settings of every remote tile
    // again.
    sent_.clear();
    session_ = session;
  }
  const QList<MeetRoomParticipant> participants = state_->shownParticipants();
  shares_.observe(participants);
  speaker_.observe(participants);
  specs_ = buildMeetTiles(participants, shares_);
  pipTile_ = resolveMeetPipWindowTile(speaker_.current(), focus_, specs_);
  const MeetColors colors = MeetTheme::colors(this);
  MeetSessionMedia* local = session ? session->media() : nullptr;
  MeetInteractionController* interactions = state_->interactions();
  QSet<QString> keys;
  for (const MeetTileSpec& spec : specs_) {
    const QString key = spec.key();
    keys.insert(key);
    MeetParticipantTile* tile = tileFor(spec);
    MeetParticipantTile::State s;
    s.participant = spec.participant;
    // Hand and reactions go on the camera tile alone, so somebody who also shares a screen does
    // not show them twice.
    if (interactions && spec.source == MeetVideoSource::camera) {
      s.handPosition = interactions->queuePosition(spec.participant.identity);
      s.reactions = interactions->reactionsFor(spec.participant.identity);
    }
    // Only the viewer's own camera is mirrored, and not when it faces away from them, where text
    // in the scene would read backwards. An unknown facing, as when there is no session media,
    // still counts as mirrored.
    s.mirrored = spec.participant.isLocal && spec.source == MeetVideoSource::camera && state_->mirrorSelfView() &&
                 (local ? local->cameraFacing() : MeetCameraFacing::unknown) != MeetCameraFacing::environment;
    // One seed for both colour and photo: the identity, or the avatar name when the identity is
    // empty.
    const QString seed = spec.participant.identity.isEmpty() ? meetAvatarName(spec.participant.name) : spec.participant.identity;
    s.avatarColor = state_->avatarPalette().colorFor(seed);
    s.avatarPhoto = state_->avatarPalette().photoFor(seed).value_or(QString());
    s.colors = colors;
    s.pinned = focus_.tileKey == key;
    s.maximized = maximizedKey_ == key;
    // Moderator actions sit on the camera tile only. They are worked out again at every refresh,
    // and once more in runTileAction() when one is chosen.
    if (roster_ && spec.source == MeetVideoSource::camera)
      for (MeetRosterAction a : roster_->actionsFor(spec.participant))
        s.moderatorActions.append(
            {meetRosterActionName(a), meetRosterActionLabel(a), meetRosterActionIcon(a), a == MeetRosterAction::remove});
    tile->setState(s);
  }
  // Tiles whose participant left or stopped sharing go (their video views with them).
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    if (keys.contains(it.key())) {
      ++it;
      continue;
    }
    sent_.remove(it.key());
    delete it.value();
    it = tiles_.erase(it);
  }
  // A style sheet, not the palette: the meeting theme gives words its text colour by one.
  const QString muted = QStringLiteral("color: %1;").arg(meetCss(colors.textMuted));
  // Setting a style sheet makes Qt restyle the widget, so it is skipped while the colour is
  // unchanged.
  for (QLabel* label : {waiting_, pageLabel_})
    if (label->styleSheet() != muted) label->setStyleSheet(muted);
  layoutTiles();
}

// Returns the tile for a spec, making it on first use. Reusing it across refreshes keeps its video
// view alive. The connections capture the key by value because the spec belongs to the caller and
// may be gone when a signal arrives.
MeetParticipantTile* MeetStageView::tileFor(const MeetTileSpec& spec) {
  const QString key = spec.key();
  if (MeetParticipantTile* tile = tiles_.value(key)) return tile;
  auto* tile = new MeetParticipantTile(session_.data(), spec, this);
  // Hidden until a layout pass gives it a place, so it does not flash at its default position.
  tile->hide();
  connect(tile, &MeetParticipantTile::pinRequested, this, [this, key] { togglePin(key); });
  connect(tile, &MeetParticipantTile::maximizeRequested, this, [this, key] { toggleMaximized(key); });
  connect(tile, &MeetParticipantTile::moderatorActionChosen, this,
          [this, key](const QString& id) { runTileAction(key, id); });
  tiles_.insert(key, tile);
  return tile;
}

void MeetStageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutTiles();
}

// hideEvent() has marked the remote videos as not visible; this pass asks for the shown ones
// again.
void MeetStageView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  layoutTiles();
}

// Tells whether the stage can really be seen, and as a side effect moves the event filters to the
// current window. The stage may be put into another window, and the native handle may appear or
// change after the widget was made, so both are compared on each call.
bool MeetStageView::onScreen() {
  QWidget* top = window();
  if (top != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    top->installEventFilter(this);
  }
  if (top->windowHandle() != watchedHandle_) {
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
    watchedHandle_ = top->windowHandle();
    if (watchedHandle_) watchedHandle_->installEventFilter(this);
  }
  // A minimised window still reports its widgets as visible, hence the separate test. Before a
  // native handle exists there is no exposure to ask about, and the stage counts as seen.
  return isVisible() && !top->isMinimized() && (!top->windowHandle() || top->windowHandle()->isExposed());
}

// Watches the floating own camera, the top-level window and its native handle. It only reacts:
// events are passed on through the base class and not consumed here.
bool MeetStageView::eventFilter(QObject* watched, QEvent* event) {
  // The floating own camera moved (dragged, gliding to its corner, placed anew).
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && !selfViewKey_.isEmpty() &&
      watched == tiles_.value(selfViewKey_)) {
    keepPlatesClear();
  }
  // The window minimised, restored, hidden whole or shown again: what the server sends follows
  // (a minimised window keeps its widgets "visible", so a refresh meanwhile would ask again).
  const bool window = watched == watchedWindow_ && event->type() == QEvent::WindowStateChange;
  const bool exposure = watched == watchedHandle_ && event->type() == QEvent::Expose;
  if (window || exposure) {
    // Queued because a filter sees the event before the window handles it. The tiles are looked up
    // by key when the call runs, as a refresh in between may have deleted some.
    QMetaObject::invokeMethod(this, [this] {
      QList<MeetParticipantTile*> shown;
      for (const QString& key : std::as_const(shownKeys_))
        if (MeetParticipantTile* tile = tiles_.value(key)) shown.append(tile);
      sendVideoSettings(shown);
    }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void MeetStageView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Nothing of the stage is on screen: every remote video pauses at the server.
  QList<MeetParticipantTile*> none;
  sendVideoSettings(none);
}

// One complete layout pass. It first resets what belongs to a single pass (the floating key, the
// pager and the overlay buttons), then lets one arrangement place its tiles, and finally applies
// visibility and video settings from the list of shown ones. A tile left out of that list is
// hidden, and if it is remote, its video pauses.
void MeetStageView::layoutTiles() {
  const MeetStage stage = currentStage();
  // placePhoneStage() sets this again when the own camera floats; if it is still empty at the end,
  // no tile floats.
  selfViewKey_.clear();
  QList<MeetParticipantTile*> shown;
  QRect area = rect().adjusted(kPadding, kPadding + topInset_, -kPadding, -kPadding);
  pager_->hide();
  waiting_->setVisible(specs_.isEmpty());
  waiting_->setGeometry(rect());
  exitFullView_->hide();
  feedPositionButton_->hide();
  // Two or more sharing: the chips to choose whose screen shows large, above the stage.
  QList<MeetPresenterSwitcher::Presenter> presenters;
  for (const MeetTileSpec& share : stage.screenShares) presenters.append({share.key(), share.participant.name});
  switcher_->setPresenters(presenters, stage.focused ? stage.focused->key() : QString(), MeetTheme::colors(this));
  // A full view key whose tile has gone does not count, so the chips return at once, before the
  // key itself is cleared.
  const bool fullView = !maximizedKey_.isEmpty() && tiles_.contains(maximizedKey_);
  if (presenters.size() >= 2 && !fullView) {
    switcher_->setGeometry(0, 0, width(), switcher_->height());
    switcher_->show();
    switcher_->raise();
    switcher_->move(0, topInset_);
    // The chips take the place of the top padding, with half a padding under them: an inset of 20
    // and chips 40 high put the area's top at 68.
    area.setTop(topInset_ + switcher_->height() + kPadding / 2);
  } else {
    switcher_->hide();
  }
  // Full view wins over every other arrangement and takes the whole widget, without the top inset.
  if (!placeMaximized(rect(), shown)) {
    if (phone_ && phoneGrid_) {
      // Everybody, the pinned or shared tile first, four to a page.
      QList<MeetTileSpec> all;
      if (stage.focused) all.append(*stage.focused);
      all.append(stage.others);
      placeGrid(all, rect().adjusted(8, 8 + topInset_, -8, -8), shown);
    } else if (phone_) {
      placePhoneStage(stage, rect().adjusted(0, topInset_, 0, 0), shown);
    } else if (stage.focused) {
      placeStage(stage, area, shown);
    } else {
      placeGrid(stage.others, area, shown);
    }
  }
  // The strip stays shown from one pass to the next while it is used (hiding it for a moment
  // would hide its tiles and their videos on every step of a scroll, and end a drag on it).
  if (std::none_of(shown.cbegin(), shown.cend(), [this](MeetParticipantTile* t) { return t->parentWidget() == strip_; }))
    strip_->hide();
  shownKeys_.clear();
  for (MeetParticipantTile* tile : shown) shownKeys_.append(tile->key());
  // The phone stage's filmstrip has tighter corners than the stage; the own camera floating over
  // it has its own.
  for (MeetParticipantTile* tile : std::as_const(tiles_)) {
    using Frame = MeetParticipantTile::Frame;
    // A tile keeps the strip as its parent after scrolling out of view or after a change of
    // layout, so the parent alone does not prove that it is in the filmstrip now.
    const bool filmstrip = phone_ && tile->parentWidget() == strip_ && shown.contains(tile);
    tile->setFrame(tile->key() == selfViewKey_ ? Frame::floating : filmstrip ? Frame::filmstrip : Frame::stage);
  }
  // Only tiles without a place are hidden. Hiding them all first would stop and restart videos
  // that stay on screen.
  for (MeetParticipantTile* tile : std::as_const(tiles_))
    if (!shown.contains(tile)) tile->hide();
  for (MeetParticipantTile* tile : shown) tile->show();
  // Tiles given a new parent in this pass are stacked on top, so the button has to be raised after
  // them.
  if (exitFullView_->isVisible()) exitFullView_->raise();
  // The floating tile gone (camera off, pinned, another layout): it comes back bottom-right.
  if (selfViewKey_.isEmpty()) pipDrag_->forget();
  // Runs once every tile has its geometry and the floating key is settled, since both go into the
  // result.
  keepPlatesClear();
  sendVideoSettings(shown);
}

// Tells each tile which part of it the floating own camera covers. Tiles that are not affected get
// an empty rectangle, which also clears one left from an earlier pass.
void MeetStageView::keepPlatesClear() {
  MeetParticipantTile* self = selfViewKey_.isEmpty() ? nullptr : tiles_.value(selfViewKey_);
  for (MeetParticipantTile* tile : std::as_const(tiles_)) {
    QRectF clear;
    // Both tiles must be direct children of the stage to share its coordinates. Moving the
    // floating box by minus the tile's position puts it into the tile's own: a box at (250, 500)
    // over a tile at (8, 8) becomes (242, 492).
    if (self && tile != self && tile->parentWidget() == this && self->parentWidget() == this && !tile->isHidden())
      clear = QRectF(self->geometry().translated(-tile->pos()));
    tile->setPlateKeepClear(clear);
  }
}

// Returns true when it has filled the stage, so that the caller skips the other arrangements.
// False means there is no full view, or that its tile no longer exists.
bool MeetStageView::placeMaximized(QRect area, QList<MeetParticipantTile*>& shown) {
  if (maximizedKey_.isEmpty()) return false;
  MeetParticipantTile* tile = nullptr;
  for (const MeetTileSpec& spec : std::as_const(specs_))
    if (spec.key() == maximizedKey_) tile = tiles_.value(maximizedKey_);
  if (!tile) {
    // Its owner left or stopped sharing: the normal view now, the key cleared after this pass.
    const QString gone = maximizedKey_;
    // Leaving full view runs refresh() and with it another layout pass, which must not start
    // inside this one. The key is compared again because another tile may have been maximised by
    // then.
    QTimer::singleShot(0, this, [this, gone] {
      if (maximizedKey_ == gone) exitMaximized();
    });
    return false;
  }
  adopt(tile, this);
  tile->setGeometry(area.adjusted(kFullViewPadding, kFullViewPadding, -kFullViewPadding, -kFullViewPadding));
  shown.append(tile);
  exitFullView_->adjustSize();
  exitFullView_->move(tile->x() + kStageActionInset, tile->y() + kStageActionInset);
  exitFullView_->show();
  waiting_->hide();
  return true;
}

// Places one page of equal tiles, with the pager below when there is more than one page.
void MeetStageView::placeGrid(const QList<MeetTileSpec>& tiles, QRect area, QList<MeetParticipantTile*>& shown) {
  const int pages = std::max(1, int((tiles.size() + perPage() - 1) / perPage()));
  // People leave while a later page is open: going from 19 tiles to 18 drops the pages from 3 to
  // 2, and page index 2 becomes 1.
  page_ = std::clamp(page_, 0, pages - 1);
  if (pages > 1) {
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. An area from 0 to 599
    // puts the pager on rows 560 to 599, and the grid then ends at 547, leaving a gap of 12 rows.
    pager_->setGeometry(area.left(), area.bottom() - kPagerHeight + 1, area.width(), kPagerHeight);
    area.setBottom(area.bottom() - kPagerHeight - kGap);
    pageLabel_->setText(QStringLiteral("%1 / %2").arg(page_ + 1).arg(pages));
    previous_->setEnabled(page_ > 0);
    next_->setEnabled(page_ + 1 < pages);
    pager_->show();
    pager_->raise();
  }
  const QList<MeetTileSpec> page = meetPageSlice(tiles, page_, perPage());
  const QList<QRectF> boxes = meetGridPlacement(int(page.size()), QSizeF(area.size()));
  // Counts over the boxes, not the page: an area too small to draw in yields no boxes, and then no
  // tile is placed.
  for (int i = 0; i < boxes.size(); ++i) {
    MeetParticipantTile* tile = tiles_.value(page.at(i).key());
    if (!tile) continue;
    // Every tile the same whole-pixel size, whatever the fractions of its position.
    const QRectF box = boxes.at(i).translated(area.topLeft());
    adopt(tile, this);
    tile->setGeometry(QRect(QPoint(int(std::lround(box.left())), int(std::lround(box.top()))),
                            QSize(int(std::floor(box.width())), int(std::floor(box.height())))));
    shown.append(tile);
  }
}

// Needs stage.focused to be set, as it is read without a check; layoutTiles() calls this only in
// that case.
void MeetStageView::placeStage(const MeetStage& stage, QRect area, QList<MeetParticipantTile*>& shown) {
  // The focused tile takes the stage; the others follow in a strip that scrolls along its side
  // (the tiles out of its view are off screen). Only beside a shared screen does the strip go
  // where the user put it; beside a camera it stays below.
  const bool share = stage.focused->source == MeetVideoSource::screenShare;
  QRect main = area;
  MeetStageSplit split;
  if (!stage.others.isEmpty()) {
    split = meetStageSplit(QRectF(area), share ? feedPosition_ : std::nullopt);
    main = split.main.toRect();
  }
  if (MeetParticipantTile* tile = tiles_.value(stage.focused->key())) {
    adopt(tile, this);
    tile->setGeometry(main);
    shown.append(tile);
  }
  if (stage.others.isEmpty()) {
    // With nobody left in the strip, the next one starts from its beginning, not from an old
    // scroll position.
    stripOffset_ = 0;
    return;
  }
  if (share) {
    feedPositionButton_->move(main.left() + kFeedButtonInset, main.top() + kFeedButtonInset);
    feedPositionButton_->show();
    feedPositionButton_->raise();
  }
  placeStrip(stage.others, split.strip.toRect(), split.axis, shown, StripLook{kGap, kStripAspect, QMargins()});
}

// Lays the items in one line along the axis, shifted by the scroll offset. stripAxis_ and
// stripMax_ are stored for pageStrip() and the drag handler, which clamp against the limit of the
// latest pass.
void MeetStageView::placeStrip(const QList<MeetTileSpec>& others, QRect box, Qt::Orientation axis,
                               QList<MeetParticipantTile*>& shown, const StripLook& look) {
  // The strip keeps its place in the list when it moves to another side.
  strip_->setGeometry(box);
  stripAxis_ = axis;
  const bool across = axis == Qt::Horizontal;
  const QRect inner = QRect(QPoint(0, 0), box.size()).marginsRemoved(look.padding);
  // Items at the look's aspect, as high as a strip across or as wide as a strip down a side.
  const QSize item = across ? QSize(int(std::lround(inner.height() * look.aspect)), inner.height())
                            : QSize(inner.width(), int(std::lround(inner.width() / look.aspect)));
  const int step = (across ? item.width() : item.height()) + look.gap;
  const int extent = across ? inner.width() : inner.height();
  const int count = int(others.size());
  // The last item has no gap after it: 5 items at a step of 172 take 848. In an extent of 800 that
  // leaves 48 to scroll.
  const int total = count * step - look.gap;
  stripMax_ = std::max(0, total - extent);
  // The limit shrinks when people leave or the window grows, so an offset that was valid before is
  // pulled back here.
  stripOffset_ = std::clamp(stripOffset_, 0, stripMax_);
  // All of them fit: centred, nothing to scroll.
  const int start = (stripMax_ == 0 ? (extent - total) / 2 : -stripOffset_) + (across ? inner.left() : inner.top());
  for (int i = 0; i < count; ++i) {
    MeetParticipantTile* tile = tiles_.value(others.at(i).key());
    const QRect place = across ? QRect(QPoint(start + i * step, inner.top()), item)
                               : QRect(QPoint(inner.left(), start + i * step), item);
    // Items wholly outside the strip are not added to shown, so they are hidden and their videos
    // pause. One that is partly in view is kept.
    if (!tile || !place.intersects(strip_->rect())) continue;
    adopt(tile, strip_);
    tile->setGeometry(place);
    shown.append(tile);
  }
  strip_->show();
  stripPrevious_->setArrowType(across ? Qt::LeftArrow : Qt::UpArrow);
  stripNext_->setArrowType(across ? Qt::RightArrow : Qt::DownArrow);
  // An arrow needs more than one pixel left to scroll, so a remainder from rounding does not show
  // one.
  stripPrevious_->setVisible(stripOffset_ > 1);
  stripNext_->setVisible(stripOffset_ < stripMax_ - 1);
  if (across) {
    stripPrevious_->move(4, (box.height() - kArrowSize) / 2);
    stripNext_->move(box.width() - kArrowSize - 4, (box.height() - kArrowSize) / 2);
  } else {
    stripPrevious_->move((box.width() - kArrowSize) / 2, 4);
    stripNext_->move((box.width() - kArrowSize) / 2, box.height() - kArrowSize - 4);
  }
  stripPrevious_->raise();
  stripNext_->raise();
}

// Lays out the phone stage: one large tile, the others in a filmstrip and the own camera floating
// on top. The large tile's box is settled first, because the floating camera is kept within it.
void MeetStageView::placePhoneStage(const MeetStage& stage, QRect area, QList<MeetParticipantTile*>& shown) {
  // The own camera never sits in the filmstrip: it floats in a corner while on (unless it is the
  // large tile).
  std::optional<MeetRoomParticipant> local;
  // Any tile of the viewer will do, as only the participant is needed here, not the source.
  for (const MeetTileSpec& spec : std::as_const(specs_))
    if (spec.participant.isLocal) {
      local = spec.participant;
      break;
    }
  const MeetPhoneStage phone = meetPhoneStageTiles(local, stage);
  const bool share = stage.focused && stage.focused->source == MeetVideoSource::screenShare;
  QRect main = area;
  MeetStageSplit split;
  if (!phone.tiles.isEmpty()) {
    // Beside a share, where the user put the feeds; else by the room's shape.
    split = meetPhoneStageSplit(QRectF(area), share ? feedPosition_ : std::nullopt);
    main = split.main.toRect();
  }
  if (stage.focused) {
    if (MeetParticipantTile* tile = tiles_.value(stage.focused->key())) {
      adopt(tile, this);
      tile->setGeometry(main.adjusted(kFullViewPadding, kFullViewPadding, -kFullViewPadding, -kFullViewPadding));
      shown.append(tile);
    }
  } else {
    // Overrides what layoutTiles() set: the words also show when there are tiles but none is
    // large, centred in the space the large tile would have.
    waiting_->setGeometry(main);
    waiting_->show();
  }
  if (share && !phone.tiles.isEmpty()) {
    feedPositionButton_->move(main.left() + kStageActionInset, main.top() + kStageActionInset);
    feedPositionButton_->show();
    feedPositionButton_->raise();
  }
  if (!phone.tiles.isEmpty()) {
    // 4:3 across, 3:4 down a side; 8 px between, 8 px at the strip's left and right, 4 at its top
    // and bottom.
    const bool across = split.axis == Qt::Horizontal;
    // With a strip 100 high, the padding leaves 92, so each item is 123 by 92.
    placeStrip(phone.tiles, split.strip.toRect(), split.axis, shown,
               StripLook{8, across ? 4.0 / 3.0 : 3.0 / 4.0, QMargins(8, 4, 8, 4)});
  } else {
    stripOffset_ = 0;
  }
  if (phone.selfView && local) {
    if (MeetParticipantTile* self = tiles_.value(phone.selfView->key())) {
      adopt(self, this);
      pipDrag_->place(self, main);
      // The large tile's name plate keeps clear of it wherever it rests or is dragged.
      self->installEventFilter(this);
      self->raise();
      shown.append(self);
      // Set after the placing, so in a pass where the key was cleared the moves made by place() do
      // not trigger keepPlatesClear(); layoutTiles() calls it once at the end.
      selfViewKey_ = self->key();
    }
  }
}

// Goes through all tiles, not just the shown ones, since a tile that is no longer shown has to be
// reported as not visible. Only settings that differ from the last ones sent go out, so it can run
// on every scroll step.
void MeetStageView::sendVideoSettings(const QList<MeetParticipantTile*>& shown) {
  MeetSessionMedia* media = session_ ? session_->media() : nullptr;
  if (!media) return;
  // Sizes are sent in device pixels: a tile of 320 by 180 at a ratio of 1.5 asks for 480 by 270.
  const qreal dpr = devicePixelRatioF();
  const bool seen = onScreen();
  for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it) {
    MeetParticipantTile* tile = it.value();
    const MeetRoomParticipant& p = tile->state().participant;
    // The viewer's own video is not received from the server, and without a sid there is nobody to
    // address the request to.
    if (p.isLocal || p.sid.isEmpty()) continue;
    MeetRemoteVideoSettings settings;
    settings.visible = seen && shown.contains(tile);
    // The size stays at its default for a tile that is not visible, so resizing a hidden tile does
    // not count as a change and sends nothing.
    if (settings.visible) settings.size = QSize(int(std::lround(tile->width() * dpr)), int(std::lround(tile->height() * dpr)));
    const auto sent = sent_.constFind(it.key());
    // The sid is compared too: a participant who returns under the same tile key with a new sid
    // gets the settings again, even if they are equal.
    if (sent != sent_.constEnd() && sent->first == p.sid && sent->second == settings) continue;
    sent_.insert(it.key(), {p.sid, settings});
    media->setRemoteVideoSettings(p.sid, tile->screenShare() ? MeetVideoSource::screenShare : MeetVideoSource::camera, settings);
  }
}

}  // namespace tesmo::meet
