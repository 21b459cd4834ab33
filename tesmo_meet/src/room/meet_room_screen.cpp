#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/room/meet_room_screen.h"

#include <QApplication>
#include <cmath>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "tesmo_meet/src/core/meet_waker.h"

#include "tesmo_meet/src/room/chrome/meet_caption_bar.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/panels/meet_host_control.h"
#include "tesmo_meet/src/room/sheets/meet_more_sheet.h"
#include "tesmo_meet/src/room/panels/meet_room_drawer.h"
#include "tesmo_meet/src/room/stage/meet_room_geometry.h"
#include "tesmo_meet/src/room/chrome/meet_room_header.h"
#include "tesmo_meet/src/room/stage/meet_stage_geometry.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/stage/meet_room_status.h"
#include "tesmo_meet/src/room/sheets/meet_background_dialog.h"
#include "tesmo_meet/src/room/sheets/meet_room_sheets.h"
#include "tesmo_meet/src/room/sheets/meet_settings_dialog.h"
#include "tesmo_meet/src/room/sheets/meet_reaction_views.h"
#include "tesmo_meet/src/room/stage/meet_reaction_overlay.h"
#include "tesmo_meet/src/room/panels/meet_review_view.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tesmo_meet/src/views/meet_icons.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/views/meet_dialog_fit.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

constexpr int kAvatarSize = 32;
constexpr int kToastMs = 4000;

// A modal question over the room; the result is the clicked button's role (or rejected).
QDialog* question(QWidget* parent, const QString& title, const QString& text) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("meetRoomQuestion"));
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  // Not deleted on close: the question's coroutine waits for finished() and frees it after.
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(meetPlainLabel(title, dialog, 16, true));
  column->addWidget(meetPlainLabel(text, dialog));
  return dialog;
}

}  // namespace

MeetParticipantListModel::MeetParticipantListModel(MeetRoomState* state, QObject* parent)
    : QAbstractListModel(parent), state_(state) {
  // A picture arrived: the rows draw it.
  connect(&MeetPhotoLoader::instance(), &MeetPhotoLoader::finished, this, [this] {
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {Qt::DecorationRole});
  });
}

int MeetParticipantListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant MeetParticipantListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const MeetRoomParticipant& p = rows_.at(index.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return p.name;
  if (role == Qt::DecorationRole && state_) {
    const QString seed = p.identity.isEmpty() ? meetAvatarName(p.name) : p.identity;
    const QString photo = state_->avatarPalette().photoFor(seed).value_or(QString());
    const QImage picture = photo.isEmpty() ? QImage() : MeetPhotoLoader::instance().image(photo);
    if (!photo.isEmpty() && picture.isNull()) MeetPhotoLoader::instance().request(photo);
    return MeetAvatar::render(p.name, state_->avatarPalette().colorFor(seed), kAvatarSize, qApp->devicePixelRatio(),
                              picture);
  }
  if (role == Qt::ToolTipRole) return meetPlainToolTip(p.name);
  return {};
}

void MeetParticipantListModel::refresh() {
  const QList<MeetRoomParticipant> next = state_ ? state_->shownParticipants() : QList<MeetRoomParticipant>{};
  if (next == rows_) return;
  beginResetModel();
  rows_ = next;
  endResetModel();
}

QStringList MeetParticipantListModel::names() const {
  QStringList out;
  for (const MeetRoomParticipant& p : rows_) out.append(p.name);
  return out;
}

MeetRoomScreen::MeetRoomScreen(std::unique_ptr<MeetRoomState> state, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetRoomScreen"));
  setAutoFillBackground(true);
  state_ = state.release();
  state_->setParent(this);
  state_->setPrompts(this);
  stack_ = new QStackedLayout(this);

  // Connecting.
  connectingView_ = new QWidget(this);
  {
    auto* column = new QVBoxLayout(connectingView_);
    column->addStretch();
    auto* spinner = new QProgressBar(connectingView_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    connectingLabel_ = meetPlainLabel(QString(), connectingView_, 15);
    connectingLabel_->setAlignment(Qt::AlignCenter);
    column->addWidget(connectingLabel_);
    auto* cancel = new QPushButton(connectingView_);
    cancel->setObjectName(QStringLiteral("meetRoomCancel"));
    followMeetTexts(connectingView_, [this, cancel] {
      connectingLabel_->setText(meetText("Joining meeting\u2026"));
      cancel->setText(meetText("Cancel"));
    });
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, &MeetRoomScreen::closeRequested);
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    column->addStretch();
  }
  stack_->addWidget(connectingView_);

  // Error.
  errorView_ = new QWidget(this);
  {
    auto* column = new QVBoxLayout(errorView_);
    column->addStretch();
    auto* icon = meetPlainLabel(QStringLiteral("!"), errorView_, 28, true);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: #E53935;"));
    column->addWidget(icon);
    errorLabel_ = meetPlainLabel(QString(), errorView_, 15);
    errorLabel_->setObjectName(QStringLiteral("meetRoomError"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    column->addWidget(errorLabel_);
    auto* back = new QPushButton(errorView_);
    back->setObjectName(QStringLiteral("meetRoomBack"));
    followMeetTexts(back, [back] { back->setText(meetText("Back")); });
    connect(back, &QPushButton::clicked, this, &MeetRoomScreen::closeRequested);
    column->addWidget(back, 0, Qt::AlignHCenter);
    column->addStretch();
  }
  stack_->addWidget(errorView_);

  // The review of an ended meeting.
  reviewView_ = new MeetReviewView(state_, this);
  connect(reviewView_, &MeetReviewView::closeRequested, this, &MeetRoomScreen::closeRequested);
  stack_->addWidget(reviewView_);

  // The room.
  roomView_ = new QWidget(this);
  {
    auto* column = new QVBoxLayout(roomView_);
    column->setContentsMargins(16, 12, 16, 16);
    roomColumn_ = column;
    // The header: hidden in the status layout, in full view of a tile and while a presented
    // file fills the room.
    headerBar_ = new QWidget(roomView_);
    headerBar_->setObjectName(QStringLiteral("meetRoomHeader"));
    auto* header = new QHBoxLayout(headerBar_);
    header->setContentsMargins(0, 0, 0, 0);
    headerRow_ = header;
    titleLabel_ = meetPlainLabel(state_->title().value_or(meetText("Meeting")), roomView_, 16, true);
    titleLabel_->setObjectName(QStringLiteral("meetRoomTitle"));
    titleLabel_->setWordWrap(false);
    header->addWidget(titleLabel_);
    elapsed_ = new MeetElapsedTimer(roomView_);
    header->addWidget(elapsed_);
    header->addStretch();
    column->addWidget(headerBar_);
    list_ = new QListView(roomView_);
    list_->setObjectName(QStringLiteral("meetRoomParticipants"));
    list_->setIconSize(QSize(kAvatarSize, kAvatarSize));
    list_->setSpacing(4);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model_ = new MeetParticipantListModel(state_, this);
    list_->setModel(model_);
    // The tiles take the room's main area; the list stays the participants' model and
    // accessible list behind it.
    list_->hide();
    // The main area: the tiles (or what takes their place) and the docked side panels; in the
    // status layout the compact status stands in for all of it.
    bodyHost_ = new QWidget(roomView_);
    bodyHost_->setObjectName(QStringLiteral("meetRoomMain"));
    auto* body = new QHBoxLayout(bodyHost_);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(list_);
    stage_ = new MeetStageView(state_, roomView_);
    body->addWidget(stage_, 1);
    // The header's actions (copy link, capture state or controls, the file presentation) in
    // one look; chat, whiteboard and participants open from the controls bar.
    auto* actionsRow = new QHBoxLayout();
    header->addLayout(actionsRow);
    // The whiteboard takes the stage's place while open.
    whiteboard_ = new MeetRoomWhiteboard(state_, this);
    whiteboard_->attach(body, stage_, nullptr);
    // A presented file takes the place of the stage and the board; in its full-room mode the
    // header and the controls step aside.
    presentation_ = new MeetRoomPresentation(state_, this);
    presentation_->attach(body, stage_, whiteboard_, actionsRow);
    // The chat panel docks at the right while open.
    chatDock_ = new QWidget(roomView_);
    chatDock_->setObjectName(QStringLiteral("meetRoomChatDock"));
    auto* dock = new QVBoxLayout(chatDock_);
    dock->setContentsMargins(0, 0, 0, 0);
    chatDock_->setMinimumWidth(320);
    chatDock_->setMaximumWidth(400);
    chatDock_->hide();
    body->addWidget(chatDock_, 1);
    column->addWidget(bodyHost_, 1);
    compactStatus_ = new MeetCompactStatus(roomView_);
    compactStatus_->hide();
    column->addWidget(compactStatus_, 1);
    chat_ = new MeetRoomChat(state_, chatDock_);
    // The participants panel docks beside it.
    roster_ = new MeetRosterDock(state_, this);
    roster_->attach(body, nullptr, stage_);
    // The tiles' host menus offer the panel's moderation.
    stage_->setRoster(roster_->roster());
    // The join-request card stays over whatever takes the stage's place; only a presented file
    // filling the room leaves it out.
    if (MeetJoinRequestCard* card = roster_->card()) {
      card->addArea(whiteboard_->view());
      card->addArea(presentation_->workspace());
      connect(presentation_, &MeetRoomPresentation::fullscreenChanged, card, &MeetJoinRequestCard::setSuppressed);
    }
    // Who raised a hand first, and how many more: it opens the queue (the participants panel).
    handChip_ = new MeetRaisedHandChip(roomView_);
    handChip_->hide();
    header->insertWidget(header->indexOf(elapsed_) + 1, handChip_);
    connect(handChip_, &QAbstractButton::clicked, this, [this] { showSidePanel(false); });
    roster_->setWhiteboard(whiteboard_);
    headerActions_ = new MeetRoomHeaderActions(state_, roster_, roomView_);
    // The file presentation's button and progress go after the other actions.
    while (actionsRow->count() > 0) {
      QLayoutItem* item = actionsRow->takeAt(0);
      if (QWidget* w = item->widget()) headerActions_->adopt(w);
      delete item;
    }
    header->addWidget(headerActions_);
    // On phones: the speaker large, or everybody in a grid.
    phoneGridButton_ = new QToolButton(roomView_);
    phoneGridButton_->setObjectName(QStringLiteral("meetPhoneGridToggle"));
    phoneGridButton_->setFixedSize(48, 48);
    phoneGridButton_->setIconSize(QSize(24, 24));
    phoneGridButton_->setAutoRaise(true);
    phoneGridButton_->hide();
    connect(phoneGridButton_, &QToolButton::clicked, this, [this] {
      stage_->setPhoneGrid(!stage_->phoneGrid());
      refreshChrome();
    });
    header->addWidget(headerActions_->phoneMarks());
    header->addWidget(phoneGridButton_);
    leaveButton_ = new QPushButton(meetText("Leave"), roomView_);
    leaveButton_->setObjectName(QStringLiteral("meetRoomLeave"));
    leaveButton_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #E53935; color: white; border-radius: 16px; padding: 6px 22px; font-weight: 600; }"));
    connect(leaveButton_, &QPushButton::clicked, this,
            [this] { meetDetach(state_->leave(), this); });
    // The live transcript between the main area and the controls.
    captionBar_ = new MeetCaptionBar(state_, roomView_);
    column->addWidget(captionBar_);
    controls_ = new MeetControlsBar(state_, leaveButton_, roomView_);
    media_ = new MeetRoomMedia(state_, this);
    connect(media_, &MeetRoomMedia::changed, this, &MeetRoomScreen::rebuild);
    // The share's feed-position button: the choice is the room's (kept, remembered, shown).
    connect(stage_, &MeetStageView::feedPositionChosen, media_, &MeetRoomMedia::setShareFeedPosition);
    controls_->setMedia(media_);
    controls_->setReactionsHandler([this] { openMeetReactionPicker(this, state_, media_); });
    controls_->setSettingsHandler([this](MeetSettingsTab tab) { openMeetSettings(this, state_, media_, tab); });
    controls_->setBackgroundsHandler(
        [this] { meetDetach(openMeetBackgroundEffects(this, state_, media_), this); });
    controls_->setParticipantsHandler([this] { openSidePanel(false); });
    controls_->setCountsSource([this] {
      MeetControlsBar::Counts counts;
      counts.unreadChat = state_->chat() ? state_->chat()->unreadCount() : 0;
      counts.whiteboardChanges = state_->whiteboard() ? state_->whiteboard()->unseenCount() : 0;
      // On phones the waiting count shows only to those who may admit.
      const bool phone = controls_->density() == MeetControlsDensity::phone;
      counts.waiting = !phone || state_->waitingRoomAuthority() ? int(state_->waitingGuests().size()) : 0;
      return counts;
    });
    column->addWidget(controls_);
    connect(presentation_, &MeetRoomPresentation::fullscreenChanged, this, [this](bool on) {
      controls_->setHidden(on);
      refreshChrome();
    });
    // A tile in full view takes the header's room too.
    connect(stage_, &MeetStageView::maximizedChanged, this, &MeetRoomScreen::refreshChrome);
  }
  stack_->addWidget(roomView_);

  // Over the top of the room while the connection is being restored.
  reconnecting_ = new MeetReconnectingChip(this);
  reactionOverlay_ = new MeetReactionStageOverlay(this);
  // Over the room, above everything but the toasts: the panels of a small room, the leave question.
  sideDrawer_ = new MeetRoomDrawer(this, MeetRoomDrawer::Edge::end);
  connect(sideDrawer_, &MeetRoomDrawer::dismissRequested, this, [this] {
    if (roster_->isOpen()) roster_->toggle();
    sideDrawer_->close();
  });
  // The panel's own close button closes the drawer around it.
  connect(roster_, &MeetRosterDock::openChanged, this, [this](bool open) {
    if (!open && sideDrawer_->content() == roster_->dock()) sideDrawer_->close();
    // One side panel at a time: the participants (or host control) take the chat's place.
    if (open && chat_) chat_->close();
  });
  connect(chat_, &MeetRoomChat::openChanged, this, [this](bool open) {
    if (!open) return;
    panelAwaitingDock_ = false;
    if (roster_->isOpen()) roster_->toggle();
  });
  leaveDrawer_ = new MeetRoomDrawer(this, MeetRoomDrawer::Edge::bottom);

  toasts_ = new MeetPresenceToasts(this);
  toasts_->hide();
  toastLabel_ = meetPlainLabel(QString(), this, 13);
  toastLabel_->setObjectName(QStringLiteral("meetRoomToast"));
  toastLabel_->setWordWrap(false);
  toastLabel_->setContentsMargins(14, 8, 14, 8);
  toastLabel_->hide();
  toastTimer_ = new QTimer(this);
  toastTimer_->setSingleShot(true);
  connect(toastTimer_, &QTimer::timeout, toastLabel_, &QWidget::hide);

  connect(state_, &MeetRoomState::changed, this, &MeetRoomScreen::rebuild);
  // Unread messages, unseen board changes and the capture follow on the bar and the header.
  connect(state_->chat(), &MeetChatController::changed, this, &MeetRoomScreen::scheduleChrome);
  connect(state_->whiteboard(), &MeetWhiteboardController::changed, this, &MeetRoomScreen::scheduleChrome);
  connect(state_->capture(), &MeetCaptureController::changed, this, &MeetRoomScreen::scheduleChrome);
  connect(state_, &MeetRoomState::toastRequested, this, &MeetRoomScreen::showToast);
  connect(state_, &MeetRoomState::closeRequested, this, &MeetRoomScreen::closeRequested);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
    if (appState == Qt::ApplicationActive) state_->applicationResumed();
  });
  applyColors();
  rebuild();
  state_->start();
}

MeetRoomScreen::~MeetRoomScreen() {
  state_->setPrompts(nullptr);
  state_->dispose();
}

QString MeetRoomScreen::connectingText() const { return connectingLabel_->text(); }
QString MeetRoomScreen::errorText() const { return errorLabel_->text(); }

void MeetRoomScreen::applyColors() {
  const MeetColors colors = MeetTheme::colors(this);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(colors.background));
  pal.setColor(QPalette::Base, QColor::fromRgba(colors.surface));
  pal.setColor(QPalette::WindowText, QColor::fromRgba(colors.text));
  pal.setColor(QPalette::Text, QColor::fromRgba(colors.text));
  setPalette(pal);
  list_->setStyleSheet(QStringLiteral("QListView { background: %1; border-radius: 12px; padding: 8px; color: %2; }")
                           .arg(QColor::fromRgba(colors.surface).name(QColor::HexArgb),
                                QColor::fromRgba(colors.text).name(QColor::HexArgb)));
  toastLabel_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px;")
                                 .arg(QColor::fromRgba(colors.surfaceRaised).name(QColor::HexArgb),
                                      QColor::fromRgba(colors.text).name(QColor::HexArgb)));
  QPalette muted = elapsed_->palette();
  muted.setColor(QPalette::WindowText, QColor::fromRgba(colors.textMuted));
  elapsed_->setPalette(muted);
  reconnecting_->setColors(colors);
  // The application's style sheet names label colours of its own theme: the room's texts keep
  // the meeting palette's.
  const QString text = QColor::fromRgba(colors.text).name(QColor::HexArgb);
  titleLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(text));
  connectingLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(text));
  errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(text));
  reviewView_->applyColors(colors);
  elapsed_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors.textMuted).name(QColor::HexArgb)));
}

void MeetRoomScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followWindow();
  state_->pageShown();
}

void MeetRoomScreen::followWindow() {
  QWidget* window = this->window();
  if (window == followedWindow_) return;
  if (followedWindow_) followedWindow_->removeEventFilter(this);
  followedWindow_ = window != this ? window : nullptr;
  if (followedWindow_) followedWindow_->installEventFilter(this);
}

bool MeetRoomScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == followedWindow_ && (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)) {
    // Once the window's new state is in force.
    QPointer<MeetRoomScreen> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->state_->pageShown();
    });
  }
  return QWidget::eventFilter(watched, event);
}

void MeetRoomScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  const auto type = event->type();
  if ((type == QEvent::PaletteChange || type == QEvent::StyleChange || type == QEvent::ApplicationPaletteChange) &&
      state_ && list_ && !colorsPending_) {
    // The ambient theme changed (light or dark): the theme scope around the room follows it in
    // the same turn, in an order of its own; the room takes its colours once that is done.
    colorsPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          colorsPending_ = false;
          applyColors();
          rebuild();
        },
        Qt::QueuedConnection);
  }
}

void MeetRoomScreen::rebuild() {
  registerAvatars();
  switch (state_->view()) {
    case MeetRoomState::View::connecting:
      stack_->setCurrentWidget(connectingView_);
      break;
    case MeetRoomState::View::error:
      errorLabel_->setText(state_->fatal() ? state_->fatal()->message : QString());
      stack_->setCurrentWidget(errorView_);
      break;
    case MeetRoomState::View::review:
      stack_->setCurrentWidget(reviewView_);
      break;
    case MeetRoomState::View::room:
      stack_->setCurrentWidget(roomView_);
      break;
  }
  if (state_->meetingTimer()) elapsed_->setEvent(*state_->meetingTimer());
  elapsed_->setVisible(state_->meetingTimer().has_value());
  reconnecting_->setVisible(state_->view() == MeetRoomState::View::room && state_->session() &&
                            state_->session()->connectionState() == MeetConnectionState::reconnecting);
  if (reconnecting_->isVisible()) reconnecting_->place();
  model_->refresh();
  const QList<MeetRaisedHand> hands = state_->interactions() ? state_->interactions()->hands() : QList<MeetRaisedHand>{};
  if (!hands.isEmpty())
    handChip_->setHands(state_->participantNameFor(hands.first().participantId, hands.first().displayName),
                        int(hands.size()) - 1, height() < 240, MeetTheme::colors(this));
  handChip_->setVisible(!hands.isEmpty() && state_->view() == MeetRoomState::View::room);
  if (stage_ && media_) stage_->setFeedPosition(media_->shareFeedPosition());
  if (stage_) stage_->refresh();
  compactStatus_->setStatus(state_->meetingTimer(), state_->shownParticipants(), MeetTheme::colors(this));
  refreshChrome();
  const bool roomShown = state_->view() == MeetRoomState::View::room;
  toasts_->setNotices(roomShown ? state_->notices() : QList<MeetPresenceNotice>{}, height() < 240,
                      MeetTheme::colors(this));
  reactionOverlay_->setReactions(roomShown && state_->interactions() ? state_->interactions()->reactions()
                                                                   : QList<MeetLiveReaction>{},
                                 state_->selfParticipantId(), roomLayout());
  keepToastsOffTiles();
}

void MeetRoomScreen::registerAvatars() {
  // Each participant's picture follows their latest data: a new address replaces the old one,
  // and an address that went away leaves the initials.
  if (!state_->session()) return;
  for (const MeetRoomParticipant& p : state_->session()->participants())
    if (!p.identity.isEmpty()) state_->avatarPalette().setPhoto(p.identity, p.avatarUrl.trimmed());
}

void MeetRoomScreen::keepToastsOffTiles() {
  // The toasts stand in the room's top-left corner, where the stage's first tile is: while they
  // show, the stage keeps that band free.
  if (!stage_) return;
  int inset = 0;
  if (toasts_->isVisible() && !toasts_->shown().isEmpty() && stage_->isVisible()) {
    toasts_->place();
    const QRect onStage(stage_->mapFrom(this, toasts_->geometry().topLeft()), toasts_->size());
    // Only when the column reaches into the stage (its left part).
    if (onStage.bottom() >= 0 && onStage.left() < stage_->width()) inset = onStage.bottom() + 1;
  }
  stage_->setTopInset(inset);
}

MeetLayout MeetRoomScreen::roomLayout() const {
  const QSize space = roomView_->size();
  return meetLayoutFor(QSizeF(space), state_->params().features.mobileLayoutV2);
}

void MeetRoomScreen::scheduleChrome() {
  if (chromePending_) return;
  chromePending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        chromePending_ = false;
        refreshChrome();
      },
      Qt::QueuedConnection);
}

void MeetRoomScreen::refreshChrome() {
  if (!controls_) return;
  const MeetRoomFeatures& f = state_->params().features;
  const MeetLayout shown = roomLayout();
  const bool phone = shown == MeetLayout::phone;
  MeetHostControlPanel* host = roster_ ? roster_->hostControl() : nullptr;
  controls_->setDensity(phone                          ? MeetControlsDensity::phone
                        : shown == MeetLayout::status ? MeetControlsDensity::compact
                                                       : MeetControlsDensity::full);
  controls_->setChatHandler(f.chat && !phone ? std::function<void()>([this] { chat_->toggle(); }) : nullptr);
  controls_->setWhiteboardHandler(whiteboard_->available() && !phone
                                      ? std::function<void()>([this] { whiteboard_->toggleOpen(); })
                                      : nullptr);
  controls_->setHostControlHandler(host && host->canOpenHostControl() && !phone
                                       ? std::function<void()>([this] { openSidePanel(true); })
                                       : nullptr);
  // The more sheet: always on phones; in the status layout for a host with capture
  // capabilities, or with file presentations; never in the wide layout.
  const bool captureRights =
      state_->isHost() && (f.meetingRecording || f.meetingTranscription || f.meetingSummary);
  const bool more = phone || (shown == MeetLayout::status && (captureRights || f.filePresentations));
  controls_->setMoreHandler(more ? std::function<void()>([this] { openMoreSheet(); }) : nullptr);
  controls_->refresh();
  // The status layout shows the compact status in place of the header and the main area; the
  // header also steps aside for a tile in full view and for a presented file filling the room.
  const bool status = shown == MeetLayout::status;
  const bool presented = presentation_ && presentation_->fullscreen();
  const bool fullView = shown == MeetLayout::wide && !stage_->maximizedKey().isEmpty();
  if (bodyHost_->isHidden() != status) bodyHost_->setHidden(status);
  if (compactStatus_->isHidden() == status) compactStatus_->setVisible(status);
  const bool headerShown = !status && !presented && !fullView;
  if (headerBar_->isHidden() == headerShown) headerBar_->setVisible(headerShown);
  sizeDocks();
  placeSidePanel();
  stage_->setPhoneLayout(phone);
  phoneGridButton_->setVisible(phone && state_->view() == MeetRoomState::View::room);
  {
    const bool grid = stage_->phoneGrid();
    const QString tip = grid ? meetText("Show the speaker") : meetText("Show everyone");
    phoneGridButton_->setToolTip(tip);
    phoneGridButton_->setAccessibleName(tip);
    const QIcon icon = meetIcon(grid ? QStringLiteral("crop_square") : QStringLiteral("grid_view"),
                                QColor::fromRgba(MeetTheme::colors(this).text));
    phoneGridButton_->setIcon(icon);
    if (icon.isNull()) phoneGridButton_->setText(grid ? QStringLiteral("\u25A1") : QStringLiteral("\u2637"));
  }
  meetStyleHeaderTexts(titleLabel_, elapsed_, phone);
  // On phones the column runs from edge to edge (the stage and the controls bring their own
  // padding) and the header keeps 12 px at the left and 4 px at the top and right.
  const QMargins columnMargins = phone ? QMargins() : QMargins(16, 12, 16, 16);
  if (roomColumn_->contentsMargins() != columnMargins) roomColumn_->setContentsMargins(columnMargins);
  const QMargins headerMargins = phone ? QMargins(12, 4, 4, 0) : QMargins();
  if (headerRow_->contentsMargins() != headerMargins) headerRow_->setContentsMargins(headerMargins);
  if (headerActions_) {
    headerActions_->setPhone(phone && state_->view() == MeetRoomState::View::room);
    headerActions_->refresh();
  }
  if (captionBar_) captionBar_->refresh();
  placeTitle();
}

void MeetRoomScreen::placeTitle() {
  // The title group may use the header's width less the actions' share, and never less than
  // 140 px.
  const int inner = roomView_->width() - 48;
  titleLabel_->setMaximumWidth(std::max(140, inner - 560));
  if (!headerActions_) return;
  // On phones the header's actions live in the more sheet; elsewhere, when their labels do not
  // fit beside the title, the buttons keep their icons and say their labels as tooltips.
  const bool presented = presentation_ && presentation_->fullscreen();
  headerActions_->setVisible(roomLayout() != MeetLayout::phone && !presented);
  headerActions_->setIconOnly(false);
  const int needed = titleLabel_->sizeHint().width() + elapsed_->sizeHint().width() + 24 +
                     headerActions_->sizeHint().width();
  headerActions_->setIconOnly(needed > inner);
}

void MeetRoomScreen::sizeDocks() {
  // A docked panel takes 0.32 of the room's width, from 280 to 380 (in the drawer, the drawer
  // decides).
  if (!chatDock_) return;
  const int dockWidth = int(std::lround(meetDockedPanelWidth(width())));
  if (chatDock_->minimumWidth() != dockWidth || chatDock_->maximumWidth() != dockWidth) chatDock_->setFixedWidth(dockWidth);
  QWidget* roster = roster_ ? roster_->dock() : nullptr;
  if (roster && sideDrawer_ && sideDrawer_->content() != roster &&
      (roster->minimumWidth() != dockWidth || roster->maximumWidth() != dockWidth))
    roster->setFixedWidth(dockWidth);
}

void MeetRoomScreen::openSidePanel(bool hostControl) {
  if (!roster_) return;
  const bool showingHost = roster_->hostControl() && roster_->hostControl()->isVisibleTo(roster_->dock());
  // A second press on the docked panel's button closes it; in a small room the button always
  // opens the drawer.
  if (meetSidePanelsDock(QSizeF(roomView_->size())) && roster_->isOpen() && showingHost == hostControl) {
    roster_->toggle();
    return;
  }
  showSidePanel(hostControl);
}

void MeetRoomScreen::showSidePanel(bool hostControl) {
  if (!roster_) return;
  panelAwaitingDock_ = false;
  if (!roster_->isOpen()) roster_->toggle();
  roster_->showHostControl(hostControl);
  if (!meetSidePanelsDock(QSizeF(roomView_->size()))) sideDrawer_->open(roster_->dock());
}

void MeetRoomScreen::placeSidePanel() {
  if (!roster_ || !sideDrawer_ || state_->view() != MeetRoomState::View::room) return;
  const bool dock = meetSidePanelsDock(QSizeF(roomView_->size()));
  const bool inDrawer = sideDrawer_->isOpen() && sideDrawer_->content() == roster_->dock();
  if (dock && inDrawer) {
    // Room enough again: the open panel docks, as it was.
    sideDrawer_->close();
    roster_->dock()->show();
  } else if (dock && panelAwaitingDock_) {
    panelAwaitingDock_ = false;
    if (!roster_->isOpen()) roster_->toggle();
  } else if (!dock && !inDrawer && roster_->isOpen()) {
    // Too small to dock: the panel steps aside, and comes back when the room grows again.
    roster_->toggle();
    panelAwaitingDock_ = true;
  }
}

void MeetRoomScreen::openMoreSheet() { openMeetMoreSheet(this); }

void MeetRoomScreen::showToast(const QString& text) {
  lastToast_ = text;
  toastLabel_->setText(text);
  toastLabel_->adjustSize();
  toastLabel_->move((width() - toastLabel_->width()) / 2, height() - toastLabel_->height() - 72);
  toastLabel_->show();
  toastLabel_->raise();
  toastTimer_->start(kToastMs);
}

void MeetRoomScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The docks take their width for this size before the chat moves into its dock or out of it.
  sizeDocks();
  if (chat_) chat_->setRoomSize(size());  // docked, or a sheet in a small room
  toasts_->place();
  scheduleChrome();
  keepToastsOffTiles();
  if (toastLabel_->isVisible()) {
    toastLabel_->move((width() - toastLabel_->width()) / 2, height() - toastLabel_->height() - 72);
  }
}

QCoro::Task<std::optional<MeetRoomPrompts::LeaveChoice>> MeetRoomScreen::askLeave() {
  // A drawer from the bottom of the room rather than a window of its own: the question and its
  // three answers, the first one focused, Tab going round them, Escape or the scrim cancelling.
  QPointer<QDialog> dialog = question(this, meetText("Leave meeting"),
                                      meetText("End the meeting for everyone, or just leave?"));
  dialog->setWindowFlags(Qt::Widget);
  dialog->layout()->setContentsMargins(24, 20, 24, 20);
  auto* buttons = new QDialogButtonBox(Qt::Vertical, dialog);
  auto* justLeave = buttons->addButton(meetText("Just leave"), QDialogButtonBox::AcceptRole);
  auto* end = buttons->addButton(meetText("End for everyone"), QDialogButtonBox::DestructiveRole);
  auto* cancel = buttons->addButton(meetText("Cancel"), QDialogButtonBox::RejectRole);
  end->setObjectName(QStringLiteral("meetLeaveEnd"));
  end->setStyleSheet(QStringLiteral("QPushButton { background: #E53935; color: white; border-radius: 8px; padding: 8px; }"));
  justLeave->setObjectName(QStringLiteral("meetLeaveJustLeave"));
  cancel->setObjectName(QStringLiteral("meetLeaveCancel"));
  for (QPushButton* b : {justLeave, end, cancel}) {
    b->setFocusPolicy(Qt::StrongFocus);
    b->setMinimumHeight(40);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  justLeave->setDefault(true);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(leaveDrawer_, &MeetRoomDrawer::dismissRequested, dialog, &QDialog::reject);
  auto choice = std::make_shared<std::optional<LeaveChoice>>();
  connect(justLeave, &QPushButton::clicked, dialog, [dialog, choice] {
    *choice = LeaveChoice::leave;
    dialog->done(QDialog::Accepted);
  });
  connect(end, &QPushButton::clicked, dialog, [dialog, choice] {
    *choice = LeaveChoice::end;
    dialog->done(QDialog::Accepted);
  });
  dialog->layout()->addWidget(buttons);
  QPointer<MeetRoomDrawer> drawer(leaveDrawer_);
  drawer->open(dialog);
  co_await meetNextSignal(dialog.data(), &QDialog::finished);
  if (drawer) drawer->close();
  if (dialog) dialog->deleteLater();
  co_return *choice;
}

QCoro::Task<MeetRoomPrompts::CaptureChoice> MeetRoomScreen::askCapture(QString title, QString text) {
  QPointer<QDialog> dialog = question(this, title, text);
  auto* buttons = new QDialogButtonBox(dialog);
  auto* leave = buttons->addButton(meetText("Leave"), QDialogButtonBox::RejectRole);
  auto* proceed = buttons->addButton(meetText("Continue"), QDialogButtonBox::AcceptRole);
  proceed->setDefault(true);
  auto choice = std::make_shared<CaptureChoice>(CaptureChoice::proceed);
  connect(leave, &QPushButton::clicked, dialog, [dialog, choice] {
    *choice = CaptureChoice::leave;
    dialog->done(QDialog::Rejected);
  });
  connect(proceed, &QPushButton::clicked, dialog, [dialog] { dialog->done(QDialog::Accepted); });
  dialog->layout()->addWidget(buttons);
  meetFitDialog(dialog);
  dialog->open();
  co_await meetNextSignal(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  co_return *choice;
}

QCoro::Task<std::optional<QString>> MeetRoomScreen::askMediaRequest(QString title, QString text, QDateTime expiresAt) {
  QPointer<QDialog> dialog = question(this, title, text);
  auto* buttons = new QDialogButtonBox(dialog);
  auto* accept = buttons->addButton(meetText("Accept"), QDialogButtonBox::AcceptRole);
  auto* reject = buttons->addButton(meetText("Reject"), QDialogButtonBox::RejectRole);
  auto answer = std::make_shared<std::optional<QString>>();
  connect(accept, &QPushButton::clicked, dialog, [dialog, answer] {
    *answer = QStringLiteral("accepted");
    dialog->done(QDialog::Accepted);
  });
  connect(reject, &QPushButton::clicked, dialog, [dialog, answer] {
    *answer = QStringLiteral("rejected");
    dialog->done(QDialog::Rejected);
  });
  dialog->layout()->addWidget(buttons);
  // The request closes itself at its expiry.
  auto* expiry = new QTimer(dialog);
  expiry->setSingleShot(true);
  connect(expiry, &QTimer::timeout, dialog, [dialog, answer] {
    *answer = QStringLiteral("expired");
    dialog->done(QDialog::Rejected);
  });
  expiry->start(int(std::clamp<qint64>(QDateTime::currentDateTime().msecsTo(expiresAt), 0, 24 * 3600 * 1000)));
  meetFitDialog(dialog);
  dialog->open();
  co_await meetNextSignal(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  co_return *answer;
}

}  // namespace tesmo::meet
