/*
 * Shows who is in the room, who waits, who asks to speak and whose hand is up, and passes the
 * host's answers to the roster object. The dock creates that roster and shares it between the list
 * panel, the host-control panel and the floating join-request card. Changes of state, roster and
 * hands reach the panel's refresh(), which compares a signature of what is shown and rebuilds the
 * rows only when it differs. The card follows the same state on its own and places itself over the
 * stage, clear of the tiles' buttons. attach() has to run before the dock can open.
 */
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <qcoro/qcorosignal.h>

#include "tesmo_meet/src/room/chrome/meet_action_icons.h"
#include "tesmo_meet/src/room/panels/meet_host_control.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/stage/meet_tile_controls.h"
#include "tesmo_meet/src/room/sheets/meet_room_invite.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/views/meet_dialog_fit.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

constexpr int kAvatar = 40;
constexpr int kMenuIconSize = 18;
const QString kApostrophe = QStringLiteral("\u2019");

// The avatar of a row: the room's colour and, once it is loaded, the person's picture.
MeetAvatar* avatarOf(MeetRoomState* state, const QString& name, const QString& id, const QString& photo = {}) {
  // Without an id the name is the seed, so a person who has no id yet still gets an avatar seeded
  // by something of their own.
  const QString seed = id.isEmpty() ? name : id;
  auto* avatar = new MeetAvatar(name, photo, seed, kAvatar, &state->avatarPalette());
  avatar->setObjectName(QStringLiteral("meetRosterAvatar"));
  return avatar;
}

// The hand's 1-based queue place on an orange badge at the avatar's lower right.
MeetAvatar* withQueueBadge(MeetAvatar* avatar, int position) {
  // The layer is made in device pixels and drawn in logical ones: at a ratio of 2 the 40 x 40
  // avatar gets an 80 x 80 pixmap, and the badge stays sharp.
  const qreal dpr = qApp->devicePixelRatio();
  QPixmap badgeLayer(QSize(kAvatar, kAvatar) * dpr);
  badgeLayer.setDevicePixelRatio(dpr);
  badgeLayer.fill(Qt::transparent);
  QPainter p(&badgeLayer);
  p.setRenderHint(QPainter::Antialiasing);
  // An 18 pixel circle in the corner, from 22 to 40 in both directions.
  const QRectF badge(kAvatar - 18, kAvatar - 18, 18, 18);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF9, 0x73, 0x16));
  p.drawEllipse(badge);
  QFont f = p.font();
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(badge, Qt::AlignCenter, QString::number(position));
  // The painter has to let go of the pixmap before the avatar takes it.
  p.end();
  avatar->setOverlay(badgeLayer);
  return avatar;
}

QLabel* heading(const QString& text, QWidget* parent) {
  QLabel* label = meetPlainLabel(text, parent, 15, true);
  label->setObjectName(QStringLiteral("meetRosterHeading"));
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
  return line;
}

}  // namespace

// Asks a yes-or-no question without blocking the event loop. The strings come by value because the
// coroutine keeps them past the caller's own. Closing the dialog by Escape or its window button
// ends in reject, which gives false just as Cancel does.
QCoro::Task<bool> meetConfirm(QWidget* parent, QString title, QString text, QString confirmLabel) {
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("meetRoomConfirm"));
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(meetPlainLabel(title, dialog, 16, true));
  column->addWidget(meetPlainLabel(text, dialog));
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* cancel = buttons->addButton(meetText("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("meetConfirmCancel"));
  QPushButton* yes = buttons->addButton(confirmLabel, QDialogButtonBox::AcceptRole);
  yes->setObjectName(QStringLiteral("meetConfirmAccept"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  meetFitDialog(dialog);
  dialog->open();
  // open() has returned already; the coroutine sleeps here until the dialog reports its result.
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  // The parent may have deleted the dialog during the wait. Otherwise it is deleted here, as the
  // dialog does not delete itself on closing.
  if (dialog) dialog->deleteLater();
  co_return result == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------------

MeetRosterPanel::MeetRosterPanel(MeetRoomState* state, MeetRoomRoster* roster, QWidget* parent)
    : QWidget(parent), state_(state), roster_(roster) {
  setObjectName(QStringLiteral("meetRosterPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  auto* header = new QHBoxLayout();
  QLabel* title = meetPlainLabel(QString(), this, 16, true);
  header->addWidget(title, 1);
  // The header buttons start without tooltips; the text handler at the end of this constructor
  // fills them in, and fills them again on a change of language.
  hostControl_ = iconButton(QStringLiteral("\u2699"), QString());
  hostControl_->setObjectName(QStringLiteral("meetRosterHostControl"));
  hostControl_->hide();
  connect(hostControl_, &QToolButton::clicked, this, &MeetRosterPanel::hostControlRequested);
  header->addWidget(hostControl_);
  info_ = iconButton(QStringLiteral("\u24d8"), QString());
  info_->setObjectName(QStringLiteral("meetRosterInfo"));
  connect(info_, &QToolButton::clicked, this, [this] { setMeetingInfoShown(!showInfo_); });
  header->addWidget(info_);
  auto* close = iconButton(QStringLiteral("\u2715"), QString());
  close->setObjectName(QStringLiteral("meetRosterClose"));
  connect(close, &QToolButton::clicked, this, &MeetRosterPanel::closeRequested);
  header->addWidget(close);
  column->addLayout(header);

  infoArea_ = new QWidget(this);
  infoArea_->setObjectName(QStringLiteral("meetRosterInfoArea"));
  auto* infoColumn = new QVBoxLayout(infoArea_);
  infoColumn->setContentsMargins(0, 0, 0, 0);
  infoArea_->hide();
  column->addWidget(infoArea_);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("meetRosterSearch"));
  search_->setClearButtonEnabled(true);
  // The typed text is part of the signature, so each change of it passes refresh()'s comparison
  // and filters the lists anew.
  connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
  column->addWidget(search_);

  noMatch_ = meetPlainLabel(QString(), this, 13);
  noMatch_->setObjectName(QStringLiteral("meetRosterNoMatch"));
  noMatch_->hide();
  column->addWidget(noMatch_);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  lists_ = new QWidget(scroll);
  listsLayout_ = new QVBoxLayout(lists_);
  listsLayout_->setContentsMargins(0, 0, 0, 0);
  listsLayout_->setSpacing(4);
  scroll->setWidget(lists_);
  column->addWidget(scroll, 1);

  // All sources of change lead to the same refresh(). They may fire as often as they like, since
  // an unchanged signature ends the call there.
  if (state_) connect(state_, &MeetRoomState::changed, this, &MeetRosterPanel::refresh);
  if (roster_) connect(roster_, &MeetRoomRoster::changed, this, &MeetRosterPanel::refresh);
  if (state_ && state_->interactions())
    connect(state_->interactions(), &MeetInteractionController::changed, this, &MeetRosterPanel::refresh);
  // The header's words, and the lists built again, in the new language when the user picks
  // another one while the room is open.
  followMeetTexts(this, [this, title, close] {
    title->setText(meetText("Participants"));
    hostControl_->setToolTip(meetText("Switch to Host control"));
    hostControl_->setAccessibleName(hostControl_->toolTip());
    info_->setToolTip(showInfo_ ? meetText("Hide meeting info") : meetText("Meeting info and invite link"));
    info_->setAccessibleName(info_->toolTip());
    close->setToolTip(meetText("Close Participants"));
    close->setAccessibleName(close->toolTip());
    search_->setPlaceholderText(meetText("Search people"));
    search_->setToolTip(meetText("Clear search"));
    // The section titles and button words are not part of the signature. Without clearing it, a
    // change of language alone would look like no change and leave the old words in the rows.
    shownSignature_.clear();
    refresh();
  });
}

// The button starts as a child of the panel. Code that puts it into a row gives it that row as
// parent, so that it goes away when the row is deleted.
QToolButton* MeetRosterPanel::iconButton(const QString& text, const QString& tooltip) {
  auto* button = new QToolButton(this);
  button->setText(text);
  // The tooltips name guests and participants: shown as the plain text they are.
  meetSetPlainToolTip(button, tooltip);
  button->setAutoRaise(true);
  return button;
}

// The tooltip doubles as the accessible name. A caller passes the person's name in it, which tells
// apart the many buttons that all read "Admit" or "Decline".
QPushButton* MeetRosterPanel::textButton(const QString& text, const QString& tooltip, bool primary, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  meetSetPlainToolTip(button, tooltip);
  button->setAccessibleName(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(30);
  if (primary) {
    // Set in both branches, so that Enter in an enclosing dialog does not press one of these
    // buttons by way of auto-default.
    button->setAutoDefault(false);
    // The theme's colours, not the palette's: a program style sheet keeps the meeting theme's
    // palette from the panel.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #FFFFFF; border: none; border-radius: 6px;"
                                         " padding: 4px 12px; font-weight: 600; }")
                              .arg(meetCss(MeetTheme::colors(this).accent)));
  } else {
    button->setAutoDefault(false);
  }
  return button;
}

// A participant's microphone or camera as a small icon; its tooltip and accessible name say
// whether the device is on.
QLabel* MeetRosterPanel::mediaState(MeetActionIcon icon, const QString& said, const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  // Off is told from the icon alone. A device that is off is drawn in a fixed red, one that is on
  // in the theme's text colour, which is why the signature carries that colour.
  const bool off = icon == MeetActionIcon::microphoneOff || icon == MeetActionIcon::cameraOff;
  const QColor ink = off ? QColor(0xDC, 0x26, 0x26) : QColor::fromRgba(MeetTheme::colors(this).text);
  label->setPixmap(meetActionIconOf(icon, ink, kMenuIconSize).pixmap(kMenuIconSize, kMenuIconSize));
  // The 18 pixel icon sits centred in a 24 pixel square, so the microphone and camera columns line
  // up from row to row.
  label->setFixedSize(kMenuIconSize + 6, kMenuIconSize + 6);
  label->setAlignment(Qt::AlignCenter);
  meetSetPlainToolTip(label, said);
  label->setAccessibleName(said);
  return label;
}

// Opens or folds the area with the meeting's details, keeping the button's symbol, tooltip and
// accessible name in step. The signal goes out on each call, also when the state was already the
// one asked for.
void MeetRosterPanel::setMeetingInfoShown(bool shown) {
  showInfo_ = shown;
  info_->setToolTip(shown ? meetText("Hide meeting info") : meetText("Meeting info and invite link"));
  info_->setAccessibleName(info_->toolTip());
  info_->setText(shown ? QStringLiteral("\u2139") : QStringLiteral("\u24d8"));
  infoArea_->setVisible(shown);
  Q_EMIT meetingInfoToggled(shown);
}

// isVisible() is also false while the panel itself is hidden, so the text is reported only while
// the user can see it.
QString MeetRosterPanel::noMatchText() const { return noMatch_->isVisible() ? noMatch_->text() : QString(); }

// Everything the lists show, so that a change elsewhere in the room (somebody speaking) does not
// rebuild them under an open menu.
QString MeetRosterPanel::signature() const {
  if (!state_ || !roster_) return {};
  QStringList parts;
  // The text colour is included because row icons are painted with it and would keep the old ink
  // after a theme switch. The admitting flag is there for the "Admit all" button, which changes
  // its symbol and is disabled during the run.
  parts << QString::number(MeetTheme::colors(this).text, 16) << search_->text() << QString::number(roster_->admittingAll()) << QString::number(state_->isHost())
        << QString::number(state_->isCoHost()) << QString::number(state_->canManagePolicy());
  for (const WaitingGuest& g : state_->waitingGuests()) parts << g.participantId + g.name + g.email;
  for (const MeetMediaAccessRequest& r : state_->accessRequests())
    parts << r.id + state_->accessRequestName(r) + QString::number(int(r.source));
  // The hands are added in queue order, so a mere change of order alters the signature and the
  // numbered badges are drawn again.
  if (state_->interactions())
    for (const MeetRaisedHand& h : state_->interactions()->hands())
      parts << h.participantId + state_->participantNameFor(h.participantId, h.displayName);
  for (const MeetRoomParticipant& p : state_->shownParticipants()) {
    QStringList actions;
    // The allowed actions count as content: when somebody's rights change, the row's menu has to
    // be built again even though the row looks the same.
    for (MeetRosterAction a : roster_->actionsFor(p)) actions << meetRosterActionName(a);
    parts << p.identity + p.name + p.avatarUrl + QString::number(p.isLocal) + QString::number(p.mic) + QString::number(p.camera) +
                 roster_->subtitleFor(p).value_or(QString()) + actions.join(QLatin1Char(','));
  }
  // Joined with a control character that ordinary names do not contain, so that text moving from
  // one part to its neighbour still gives a different signature.
  return parts.join(QChar(0x1f));
}

void MeetRosterPanel::refresh() {
  if (!state_ || !roster_) return;
  const QString next = signature();
  if (next == shownSignature_) return;
  // Stored before the rebuild, so that a refresh set off by the rebuild itself finds the same
  // signature and stops.
  shownSignature_ = next;
  rebuildLists();
}

void MeetRosterPanel::changeEvent(QEvent* event) {
  // Change events can arrive before the constructor has made the search field, hence the test. A
  // palette or parent change may bring other theme colours, but the rows are rebuilt only if the
  // signature, with its text colour, differs.
  if (search_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)) refresh();
  QWidget::changeEvent(event);
}

// Builds the part common to all rows: avatar, name and, if there is one, a smaller line below. The
// texts take the spare width, so whatever the caller adds to the row's layout afterwards lands at
// the right end.
QWidget* MeetRosterPanel::row(MeetAvatar* avatar, const QString& title, const QString& subtitle) {
  auto* widget = new QWidget(lists_);
  widget->setObjectName(QStringLiteral("meetRosterRow"));
  auto* line = new QHBoxLayout(widget);
  line->setContentsMargins(4, 4, 4, 4);
  avatar->setParent(widget);
  line->addWidget(avatar);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  QLabel* name = meetPlainLabel(title, widget, 14);
  name->setObjectName(QStringLiteral("meetRosterName"));
  name->setWordWrap(false);
  texts->addWidget(name);
  if (!subtitle.isEmpty()) {
    QLabel* sub = meetPlainLabel(subtitle, widget, 12);
    sub->setObjectName(QStringLiteral("meetRosterSubtitle"));
    sub->setWordWrap(false);
    texts->addWidget(sub);
  }
  line->addLayout(texts, 1);
  return widget;
}

void MeetRosterPanel::rebuildLists() {
  // Old rows go at the next turn: a menu of one of them may be what runs this.
  while (QLayoutItem* item = listsLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop, so the old row is hidden now; otherwise it would be
      // seen among the new ones until then.
      w->hide();
      w->deleteLater();
    }
    // takeAt() hands the item over to the caller. The stretch at the end of the list has no
    // widget, and this is all there is to free for it.
    delete item;
  }
  headings_.clear();
  MeetRoomState* state = state_;
  MeetRoomRoster* roster = roster_;
  const QString typed = search_->text().trimmed();
  // The lower-case form is for comparing; the typed form is kept for the "Nobody here matches"
  // line, which quotes the user's own spelling.
  const QString query = typed.toLower();
  auto matches = [&](const QString& id, const QString& name) {
    // Compares with the name this viewer is shown for the participant, so that the search agrees
    // with the words in the rows.
    return query.isEmpty() || state->participantNameFor(id, name).toLower().contains(query);
  };

  // Viewers who may not moderate get an empty list, so the section, its count and the search all
  // behave as if nobody waited. The access requests below are handled the same way.
  const QList<WaitingGuest> guests = roster->canModerateWaitingRoom() ? state->waitingGuests() : QList<WaitingGuest>{};
  const QList<MeetMediaAccessRequest> requests =
      roster->canAnswerAccessRequests() ? state->accessRequests() : QList<MeetMediaAccessRequest>{};
  const QList<MeetRaisedHand> hands = state->interactions() ? state->interactions()->hands() : QList<MeetRaisedHand>{};
  const QList<MeetRoomParticipant> people = state->shownParticipants();

  QList<WaitingGuest> shownGuests;
  for (const WaitingGuest& g : guests)
    if (query.isEmpty() || g.name.toLower().contains(query) || g.email.toLower().contains(query)) shownGuests << g;
  QList<MeetMediaAccessRequest> shownRequests;
  for (const MeetMediaAccessRequest& r : requests)
    if (matches(r.participantId, r.participantName)) shownRequests << r;
  // Each hand keeps its place in the full queue. With three hands up and a search that matches
  // only the last, that row still shows 3 and not 1.
  QList<QPair<MeetRaisedHand, int>> shownHands;
  for (int i = 0; i < hands.size(); ++i)
    if (matches(hands[i].participantId, hands[i].displayName)) shownHands << qMakePair(hands[i], i + 1);
  QList<MeetRoomParticipant> shownPeople;
  for (const MeetRoomParticipant& p : people)
    if (query.isEmpty() || p.name.toLower().contains(query)) shownPeople << p;

  const qsizetype total = guests.size() + requests.size() + hands.size() + people.size();
  // The field appears once there are two entries to search among. It also stays while it holds
  // text, or a user whose filter is still set could lose the means to clear it when people leave.
  search_->setVisible(total >= 2 || !search_->text().isEmpty());
  const bool nothing = shownGuests.isEmpty() && shownRequests.isEmpty() && shownHands.isEmpty() && shownPeople.isEmpty();
  noMatch_->setVisible(!query.isEmpty() && nothing);
  if (noMatch_->isVisible()) noMatch_->setText(meetText("Nobody here matches “%1”.").arg(typed));

  bool first = true;
  // Starts a section with a divider above it, except for the first one shown, and an optional
  // button at the right of its title. Callers put the full count in the title, not the filtered
  // one: with five waiting and one match it still reads 5.
  auto section = [&](const QString& title, QWidget* trailing = nullptr) {
    if (!first) listsLayout_->addWidget(divider(lists_));
    first = false;
    headings_ << title;
    auto* top = new QWidget(lists_);
    auto* line = new QHBoxLayout(top);
    line->setContentsMargins(4, 6, 4, 2);
    line->addWidget(heading(title, top), 1);
    if (trailing) {
      trailing->setParent(top);
      line->addWidget(trailing);
    }
    listsLayout_->addWidget(top);
  };
  // The click handlers hold the roster weakly, since a row may still be clicked after the roster
  // was destroyed.
  QPointer<MeetRoomRoster> weakRoster(roster);

  // Waiting to join.
  if (!shownGuests.isEmpty()) {
    QPushButton* all = nullptr;
    // Goes by the whole queue and not by the search: with two waiting and one matching, the button
    // is still offered.
    if (guests.size() >= 2) {
      all = new QPushButton((roster->admittingAll() ? QStringLiteral("\u231b ") : QStringLiteral("\u2713\u2713 ")) + meetText("Admit all"));
      all->setObjectName(QStringLiteral("meetRosterAdmitAll"));
      all->setFlat(true);
      // Disabled while a run is under way, so it cannot be started twice from here. The end of the
      // run alters the signature, and a refresh then builds the button enabled again.
      all->setEnabled(!roster->admittingAll());
      connect(all, &QPushButton::clicked, this, [weakRoster] {
        if (weakRoster) meetDetach(weakRoster->admitAll(), weakRoster.data());
      });
    }
    section(meetText("Waiting to join (%1)").arg(guests.size()), all);
    for (const WaitingGuest& g : shownGuests) {
      QWidget* r = row(avatarOf(state, g.name, g.participantId), g.name, g.email);
      // Worded buttons, wide enough to hit; the tooltip and the accessible name say whom.
      QPushButton* decline = textButton(meetText("Decline"), meetText("Decline %1").arg(g.name), false, r);
      QPushButton* admit = textButton(meetText("Admit"), meetText("Admit %1").arg(g.name), true, r);
      decline->setObjectName(QStringLiteral("meetRosterDecline"));
      admit->setObjectName(QStringLiteral("meetRosterAdmit"));
      // The guest is captured by value: the list it came from is local to this rebuild and gone by
      // the time of the click.
      connect(decline, &QPushButton::clicked, this, [weakRoster, g] {
        if (weakRoster) weakRoster->admit(g, false);
      });
      connect(admit, &QPushButton::clicked, this, [weakRoster, g] {
        if (weakRoster) weakRoster->admit(g, true);
      });
      r->layout()->addWidget(decline);
      r->layout()->addWidget(admit);
      listsLayout_->addWidget(r);
    }
  }

  // Asking to speak.
  if (!shownRequests.isEmpty()) {
    section(meetText("Asking to speak (%1)").arg(requests.size()));
    for (const MeetMediaAccessRequest& req : shownRequests) {
      // The same name goes into the avatar, the row and both tooltips, so the buttons name the
      // person exactly as the row does.
      const QString name = state->accessRequestName(req);
      QWidget* r = row(avatarOf(state, name, req.participantId), name,
                       req.source == MeetMediaSourceKind::camera ? meetText("Wants their camera") : meetText("Wants their microphone"));
      auto* decline = iconButton(QStringLiteral("\u2715"), meetText("Decline %1").arg(name));
      auto* allow = iconButton(QStringLiteral("\u2713"), meetText("Allow %1").arg(name));
      decline->setParent(r);
      allow->setParent(r);
      connect(decline, &QToolButton::clicked, this, [weakRoster, req] {
        if (weakRoster) weakRoster->answerAccessRequest(req, false);
      });
      connect(allow, &QToolButton::clicked, this, [weakRoster, req] {
        if (weakRoster) weakRoster->answerAccessRequest(req, true);
      });
      r->layout()->addWidget(decline);
      r->layout()->addWidget(allow);
      listsLayout_->addWidget(r);
    }
  }

  // Raised hands, numbered by their place in the whole queue.
  if (!shownHands.isEmpty()) {
    section(meetText("Raised hands (%1)").arg(hands.size()));
    for (const auto& [hand, position] : shownHands) {
      const QString name = state->participantNameFor(hand.participantId, hand.displayName);
      // The viewer's own hand gets "(you)" behind the name, found by comparing participant ids and
      // not names, which two people may share.
      const bool own = hand.participantId == state->selfParticipantId();
      QWidget* r = row(withQueueBadge(avatarOf(state, name, hand.participantId), position),
                       own ? name + QLatin1Char(' ') + meetText("(you)") : name, QString());
      if (roster->canLowerHand(hand)) {
        auto* lower = iconButton(QStringLiteral("\u270b"), meetText("Lower %1's hand").arg(name));
        lower->setParent(r);
        // A copy under an ordinary name, because C++ before C++20 does not let a lambda capture a
        // structured binding such as hand.
        const MeetRaisedHand h = hand;
        connect(lower, &QToolButton::clicked, this, [weakRoster, h] {
          if (weakRoster) weakRoster->lowerHand(h);
        });
        r->layout()->addWidget(lower);
      }
      listsLayout_->addWidget(r);
    }
  }

  // Everybody in the meeting.
  if (!shownPeople.isEmpty()) {
    section(meetText("In the meeting (%1)").arg(people.size()));
    const QList<MeetRoomParticipant> live = state->session() ? state->session()->participants() : QList<MeetRoomParticipant>{};
    for (const MeetRoomParticipant& p : shownPeople) {
      const QString title = p.isLocal ? p.name + QLatin1Char(' ') + meetText("(you)") : p.name;
      QWidget* r = row(avatarOf(state, p.name, p.identity, p.avatarUrl), title, roster->subtitleFor(p).value_or(QString()));
      r->layout()->addWidget(mediaState(p.mic ? MeetActionIcon::microphone : MeetActionIcon::microphoneOff,
                                        p.mic ? meetText("Microphone on") : meetText("Microphone off"),
                                        QStringLiteral("meetRosterMicrophone"), r));
      r->layout()->addWidget(mediaState(p.camera ? MeetActionIcon::camera : MeetActionIcon::cameraOff,
                                        p.camera ? meetText("Camera on") : meetText("Camera off"),
                                        QStringLiteral("meetRosterCamera"), r));
      // The moderation requests name the participant as the media room has them.
      MeetRoomParticipant target = p;
      for (const MeetRoomParticipant& l : live)
        if (l.identity == p.identity) target = l;
      const QList<MeetRosterAction> actions = roster->actionsFor(p);
      // No allowed action means no menu button at all, rather than one that opens an empty menu.
      if (!actions.isEmpty()) {
        auto* manage = iconButton(QStringLiteral("\u22ee"), meetText("Manage %1").arg(p.name));
        manage->setObjectName(QStringLiteral("meetRosterManage"));
        manage->setParent(r);
        manage->setPopupMode(QToolButton::InstantPopup);
        // The menu is a child of its button, which is a child of the row, so one deferred delete
        // of the row removes them all.
        auto* menu = new QMenu(manage);
        // The rows carry the same icons as the tile menus' rows, in the panel's text colour.
        const QColor ink = QColor::fromRgba(MeetTheme::colors(this).text);
        for (MeetRosterAction a : actions) {
          QAction* item = menu->addAction(meetActionIconOf(meetRosterActionIcon(a), ink, kMenuIconSize),
                                          meetRosterActionLabel(a));
          item->setData(meetRosterActionName(a));
          // Action and participant are captured by value, so the entry still acts on the person it
          // was built for, whatever has changed in the room since the menu opened.
          connect(item, &QAction::triggered, this, [weakRoster, a, target] {
            if (weakRoster) weakRoster->apply(a, target);
          });
        }
        manage->setMenu(menu);
        r->layout()->addWidget(manage);
      }
      listsLayout_->addWidget(r);
    }
  }
  // Takes the spare height below, so that a few rows stay together at the top instead of spreading
  // over the panel.
  listsLayout_->addStretch(1);
  // New rows show now, not at the next turn of the event loop.
  for (int i = 0; i < listsLayout_->count(); ++i)
    if (QWidget* w = listsLayout_->itemAt(i)->widget()) w->show();
}

// ---------------------------------------------------------------------------------------------

MeetJoinRequestCard::MeetJoinRequestCard(MeetRoomState* state, MeetRoomRoster* roster, QWidget* stage)
    : QFrame(stage && stage->parentWidget() ? stage->parentWidget() : stage), state_(state), roster_(roster) {
  // The card is a sibling of the stage (a child only if the stage has no parent), so it can lie
  // over whichever view takes the main area and does not vanish along with the stage.
  setObjectName(QStringLiteral("meet_join_request_card"));
  // An opaque card in the room's colours, whatever the stage under it shows.
  setAttribute(Qt::WA_StyledBackground, true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  label_ = meetPlainLabel(QString(), this, 14, true);
  label_->setObjectName(QStringLiteral("meetJoinRequestText"));
  column->addWidget(label_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* decline = new QPushButton(this);
  decline->setObjectName(QStringLiteral("meetJoinRequestDecline"));
  auto* admit = new QPushButton(this);
  admit->setObjectName(QStringLiteral("meetJoinRequestAdmit"));
  admitAll_ = new QPushButton(this);
  admitAll_->setObjectName(QStringLiteral("meetJoinRequestAdmitAll"));
  buttons->addWidget(decline);
  buttons->addWidget(admit);
  buttons->addWidget(admitAll_);
  column->addLayout(buttons);
  // Looks up the first guest at the moment of the click instead of storing one. If the queue has
  // emptied meanwhile, the result is empty and the click does nothing.
  auto firstGuest = [this]() -> std::optional<WaitingGuest> {
    if (!state_ || state_->waitingGuests().isEmpty()) return std::nullopt;
    return state_->waitingGuests().first();
  };
  connect(decline, &QPushButton::clicked, this, [this, firstGuest] {
    if (const auto g = firstGuest(); g && roster_) roster_->admit(*g, false);
  });
  connect(admit, &QPushButton::clicked, this, [this, firstGuest] {
    if (const auto g = firstGuest(); g && roster_) roster_->admit(*g, true);
  });
  connect(admitAll_, &QPushButton::clicked, this, [this] {
    if (roster_) meetDetach(roster_->admitAll(), roster_.data());
  });
  // The stage is the first area the card may sit on; views that replace it have to be announced
  // through addArea() too.
  addArea(stage);
  applyColors();
  if (state_) connect(state_, &MeetRoomState::changed, this, &MeetJoinRequestCard::refresh);
  if (roster_) connect(roster_, &MeetRoomRoster::changed, this, &MeetJoinRequestCard::refresh);
  // Its words follow a change of language while the room is open.
  followMeetTexts(this, [this, decline, admit] {
    setAccessibleName(meetText("Join requests"));
    decline->setText(meetText("Decline"));
    admit->setText(meetText("Admit"));
    admitAll_->setText(meetText("Admit all"));
    refresh();
  });
}

// Empty while the card is not on screen, although the label keeps its last words.
QString MeetJoinRequestCard::text() const { return isVisible() ? label_->text() : QString(); }

// A null area or one already known is ignored. The filter installed here is how the card learns
// that the area moved, changed size, or was shown or hidden.
void MeetJoinRequestCard::addArea(QWidget* area) {
  if (!area || areas_.contains(area)) return;
  areas_.append(area);
  area->installEventFilter(this);
}

// Keeps the card away while the owner says so, whoever is waiting. Lifting it runs refresh(), so
// guests who arrived meanwhile are shown at once.
void MeetJoinRequestCard::setSuppressed(bool suppressed) {
  if (suppressed_ == suppressed) return;
  suppressed_ = suppressed;
  refresh();
}

// Takes the first area in order of adding that is not hidden. It must share the card's parent,
// because place() uses the area's geometry directly as the card's coordinates.
QWidget* MeetJoinRequestCard::shownArea() const {
  for (const QPointer<QWidget>& area : areas_)
    if (area && !area->isHidden() && area->parentWidget() == parentWidget()) return area;
  return nullptr;
}

void MeetJoinRequestCard::refresh() {
  const QList<WaitingGuest> guests = state_ ? state_->waitingGuests() : QList<WaitingGuest>{};
  // All conditions must hold together: the right to moderate, somebody waiting, no suppression,
  // and an area to sit on. When one of them fails the card is hidden, and a later refresh brings
  // it back.
  const bool shown = roster_ && roster_->canModerateWaitingRoom() && !guests.isEmpty() && !suppressed_ && shownArea();
  if (!shown) {
    hide();
    return;
  }
  const QString first = guests.first().name;
  // Everyone but the first guest, who is named: with three waiting this is 2, and the plural
  // wording is used.
  const qsizetype others = guests.size() - 1;
  QString text;
  if (others == 0) text = meetText("%1 wants to join").arg(first);
  else text = meetText(others == 1 ? "%1 and %2 other want to join" : "%1 and %2 others want to join", first, QString::number(others), others);
  label_->setText(QStringLiteral("\U0001F464+ ") + text);
  admitAll_->setVisible(guests.size() >= 2);
  admitAll_->setEnabled(!roster_->admittingAll());
  // Placed before it is shown, so that it does not flash at its old position; its height also
  // depends on the text and buttons set just above.
  place();
  show();
  raise();
}

void MeetJoinRequestCard::applyColors() {
  const MeetColors c = MeetTheme::colors(this);
  // Building the colour from a plain RGB value drops its alpha, so the sheet gets solid colours
  // and the stage does not shine through.
  const auto css = [](QRgb color) { return QColor(color).name(); };
  const QString sheet = QStringLiteral("#meet_join_request_card { background-color: %1; border: 1px solid %2; border-radius: 14px; }"
                               "#meet_join_request_card QLabel { color: %3; background: transparent; }"
                               "#meet_join_request_card QPushButton { color: %3; background-color: %4; border: 1px solid %2;"
                               " border-radius: 8px; padding: 6px 14px; font-weight: 600; }"
                               "#meet_join_request_card QPushButton:disabled { color: %5; }"
                               "#meet_join_request_card QPushButton#meetJoinRequestAdmit { color: #ffffff;"
                               " background-color: %6; border-color: %6; }")
                    .arg(css(c.surface), css(c.border), css(c.text), css(c.controlFill), css(c.textFaint), css(c.accent));
  // A new style sheet changes the palette, which brings this back here: set only what differs.
  if (styleSheet() != sheet) setStyleSheet(sheet);
}

// A new parent can bring another theme, so it counts like a palette change.
void MeetJoinRequestCard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
  QFrame::changeEvent(event);
}

// Puts the placing off to the next turn of the event loop and merges requests until then: ten
// tiles moving in one layout pass cause one placing. The flag is cleared before place(), so that
// new movement can ask again.
void MeetJoinRequestCard::schedulePlace() {
  if (placePending_) return;
  placePending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        placePending_ = false;
        if (isVisible()) place();
      },
      Qt::QueuedConnection);
}

bool MeetJoinRequestCard::eventFilter(QObject* watched, QEvent* event) {
  // Tiles get this filter in place(). They are handled apart and return early, because for the
  // areas below a Show or Hide means a full refresh, not just a new position.
  if (qobject_cast<MeetParticipantTile*>(watched)) {
    // A tile moved or changed size: its corner controls may now lie under the card.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) schedulePlace();
    return QFrame::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
      // Only the area the card lies on matters; others may move while hidden.
      if (isVisible() && watched == shownArea()) {
        place();
        // Once more after the area has laid out its tiles for the new size.
        schedulePlace();
      }
      break;
    case QEvent::Show:
    case QEvent::Hide:
      // Another view took the main area: the card follows it (after this change settles).
      QMetaObject::invokeMethod(this, &MeetJoinRequestCard::refresh, Qt::QueuedConnection);
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

void MeetJoinRequestCard::place() {
  QWidget* area = shownArea();
  if (!area) return;
  const QRect box = area->geometry();
  // At most 360 wide, with 16 free on each side: an area 300 wide gives 268. Below 32 the result
  // is held at 0, since a width cannot be negative.
  const int width = std::max(0, std::min(360, box.width() - 32));
  // The width is fixed first, so that adjustSize() has only the height to settle, and the overlap
  // test below works with that height.
  setFixedWidth(width);
  adjustSize();
  int y = box.top() + 12;
  // The tiles' corner controls (pin, full view, the host's menu) stay within reach: the card
  // goes down past every control area it would cover. Its right edge is the stage's: the
  // rightmost tile's, where the area draws its tiles inset.
  QList<QRect> keepClear;
  int right = box.right();
  int tilesRight = box.left();
  for (MeetParticipantTile* tile : area->findChildren<MeetParticipantTile*>()) {
    // Repeated on each placing so that tiles added since are watched too. Qt does not install the
    // same filter twice; it only moves it to the front.
    tile->installEventFilter(this);
    if (tile->isHidden() || !tile->isVisibleTo(area)) continue;
    tilesRight = std::max(tilesRight, tile->mapTo(parentWidget(), QPoint(tile->width() - 1, 0)).x());
    // Where its corner buttons sit, whether or not they show now.
    QRect controls;
    for (const MeetTileButton* b : tile->findChildren<MeetTileButton*>(Qt::FindDirectChildrenOnly)) controls |= b->geometry();
    if (controls.isEmpty()) continue;
    // The joined rectangle of the tile's buttons, in the coordinates of the card's parent and
    // widened by 4 pixels on each side.
    keepClear.append(QRect(tile->mapTo(parentWidget(), controls.topLeft()), controls.size()).adjusted(-4, -4, 4, 4));
  }
  // The right edge is pulled in only if the card still fits beside the area's left edge. With an
  // area from 0 to 999, tiles ending at 799 and a card 360 wide, x is 799 + 1 - 16 - 360 = 424;
  // without tiles it would be 624.
  if (tilesRight > box.left() + width + 16) right = std::min(right, tilesRight);
  const int x = right + 1 - 16 - width;
  // Repeats until no control area is touched, since moving below one may land on the next. A
  // control area ending at 60 puts the card at 69. A hit always moves the card lower than where it
  // was tested, so the loop comes to an end.
  for (bool moved = true; moved;) {
    moved = false;
    const QRect card(x, y, width, height());
    for (const QRect& r : std::as_const(keepClear)) {
      if (card.intersects(r)) {
        y = r.bottom() + 1 + 8;
        moved = true;
      }
    }
  }
  move(x, y);
}

// ---------------------------------------------------------------------------------------------

MeetRosterDock::MeetRosterDock(MeetRoomState* state, QWidget* screen) : QObject(screen), state_(state), screen_(screen) {
  // The roster is a child of the dock object, and the panels and the card all work through this
  // one instance.
  roster_ = new MeetRoomRoster(state, this);
  QPointer<QWidget> parent(screen);
  // Gives the roster its way to ask the user. The screen is held weakly, and if it has gone the
  // answer is no, so nothing goes ahead unconfirmed.
  roster_->setConfirm([parent](QString title, QString text, QString label) -> QCoro::Task<bool> {
    if (!parent) co_return false;
    co_return co_await meetConfirm(parent, title, text, label);
  });
}

// Builds the visible parts once the room has its layouts: the optional button, the hidden dock
// with its two panels, and the card over the stage. Before this call toggle() and refresh() find
// nothing to work on and do nothing.
void MeetRosterDock::attach(QBoxLayout* body, QBoxLayout* header, QWidget* stage) {
  QWidget* host = body->parentWidget() ? body->parentWidget() : screen_.data();
  // Without a header row, the room opens the panel from elsewhere (the controls bar).
  if (header) {
    button_ = new QPushButton(host);
    button_->setObjectName(QStringLiteral("meetRoomParticipantsButton"));
    followMeetTexts(button_, [button = button_] { button->setText(meetText("Participants")); });
    button_->setCheckable(true);
    connect(button_, &QPushButton::clicked, this, &MeetRosterDock::toggle);
    header->addWidget(button_);
  }
  dock_ = new QWidget(host);
  dock_->setObjectName(QStringLiteral("meetRoomRosterDock"));
  auto* column = new QVBoxLayout(dock_);
  column->setContentsMargins(0, 0, 0, 0);
  // The dock shares the row with the stage but stays between 300 and 380 wide, whatever its
  // stretch would give it.
  dock_->setMinimumWidth(300);
  dock_->setMaximumWidth(380);
  panel_ = new MeetRosterPanel(state_, roster_, dock_);
  column->addWidget(panel_);
  dock_->hide();
  body->addWidget(dock_, 1);
  // The panel can only ask to be closed. The test keeps such a request from opening the dock,
  // since toggle() works both ways.
  connect(panel_, &MeetRosterPanel::closeRequested, this, [this] {
    if (isOpen()) toggle();
  });
  card_ = new MeetJoinRequestCard(state_, roster_, stage);
  invite_ = new MeetRoomInvite(state_, panel_->infoArea());
  panel_->infoArea()->layout()->addWidget(invite_);
  panel_->infoArea()->layout()->addWidget(divider(panel_->infoArea()));
  // Lives in the same column as the participants panel. showHostControl() shows one and hides the
  // other, so they take turns in the dock.
  hostControl_ = new MeetHostControlPanel(state_, roster_, dock_);
  hostControl_->hide();
  column->addWidget(hostControl_);
  connect(panel_, &MeetRosterPanel::hostControlRequested, this, [this] { showHostControl(true); });
  connect(hostControl_, &MeetHostControlPanel::participantsRequested, this, [this] { showHostControl(false); });
  connect(hostControl_, &MeetHostControlPanel::closeRequested, this, [this] {
    if (isOpen()) toggle();
  });
  // Shows the gear button only to those who may use it. It runs on each change of the room and
  // once right away, so the button is correct before the first change arrives.
  auto rights = [this] { panel_->hostControlButton()->setVisible(hostControl_->canOpenHostControl()); };
  connect(state_, &MeetRoomState::changed, this, rights);
  rights();
}

void MeetRosterDock::showHostControl(bool shown) {
  if (!hostControl_) return;
  // The right is checked again here, because it may have been withdrawn since the button was
  // shown. The request then falls back to the participants panel.
  shown = shown && hostControl_->canOpenHostControl();
  panel_->setVisible(!shown);
  hostControl_->setVisible(shown);
  if (shown) hostControl_->refresh();
}

void MeetRosterDock::setWhiteboard(MeetRoomWhiteboard* whiteboard) {
  if (hostControl_) hostControl_->setWhiteboard(whiteboard);
}

// Also false while the window around the dock is hidden, not only after the user closed it.
bool MeetRosterDock::isOpen() const { return dock_ && dock_->isVisible(); }

void MeetRosterDock::toggle() {
  if (!dock_) return;
  const bool open = !dock_->isVisible();
  dock_->setVisible(open);
  // Brings the lists up to date on opening; if the signature is unchanged, this costs only the
  // comparison.
  if (open) panel_->refresh();
  // The panel's own close button ends up here too, so the header button is set to match.
  // setChecked() does not emit clicked(), so this does not call toggle() again.
  if (button_) button_->setChecked(open);
  Q_EMIT openChanged(open);
}

void MeetRosterDock::refresh() {
  if (panel_) panel_->refresh();
  if (card_) card_->refresh();
}

}  // namespace tesmo::meet
