/*
 * Shows a conference as a two-column grid of participant tiles, with a clock and head count above
 * and call controls below. The constructor builds the fixed frame; refresh() throws all tiles away
 * and makes new ones from the SIP service's conference state, so a tile never changes after it is
 * built. On the way each participant passes through the naming helpers, which first decide whether
 * it is the user's own leg and then choose between contact, given name and number. Clicks are
 * handed to the call screen or the SIP service, and their effect appears with a later refresh().
 */
#include "tesmo_desktop/features/call/screens/call_conference_view.h"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/widgets/call_action_button.h"

namespace tesmo {
namespace {

// What the exchange (or the screen before the first look) may call the user's own leg.
const QString kYou = QStringLiteral("You");

// A name, not a number: initials are taken from names only ("1002" or "+1 (415)" give none).
bool isName(const QString& text) {
  return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
}

// A participant who has left shares the grey return after the switch.
QColor ringColor(ConferenceParticipantStatus s) {
  switch (s) {
    case ConferenceParticipantStatus::connected:
      return CallColors::green();
    case ConferenceParticipantStatus::ringing:
      return CallColors::orange();
    case ConferenceParticipantStatus::left:
      break;
  }
  return AppColors::withOpacity(QColor(Qt::gray), 0.4);
}

}  // namespace

// The text is painted rather than held in a label, so the accessible name is what gives it to a
// screen reader. The minimum size equals that of ConferenceTile, which keeps the cells of the grid
// alike.
ConferenceAddTile::ConferenceAddTile(const QString& text, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), text_(text), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("addParticipantTile"));
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  setMinimumSize(120, 130);
}

void ConferenceAddTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in on each side, so that the 1 px border lies fully inside the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(AppColors::dividerOf(), 1));
  p.setBrush(AppColors::withOpacity(AppColors::surfaceOf(), 0.1));
  p.drawRoundedRect(r, 16, 16);
  const bool dark = AppColors::isDark();
  // The circle's centre sits 10 px above the middle to leave room for the text. In a tile of 120
  // by 130 it spans 34 to 86 across and 29 to 81 down, and the text starts at 89.
  const QRectF circle(width() / 2.0 - 26, height() / 2.0 - 36, 52, 52);
  p.setPen(QPen(dark ? AppColors::dividerOf() : AppColors::withOpacity(CallColors::brand(), 0.2), 1));
  p.setBrush(dark ? AppColors::surfaceOf() : AppColors::withOpacity(CallColors::brand(), 0.1));
  p.drawEllipse(circle);
  // Taking 14 px off each side of the 52 px circle leaves a 24 px icon.
  paintAppIcon(p, circle.adjusted(14, 14, -14, -14), QStringLiteral("add"), dark ? AppColors::textMutedOf() : CallColors::brand());
  QFont f = font();
  f.setPointSizeF(12);
  p.setFont(f);
  p.setPen(AppColors::textMutedOf());
  const QRectF line(4, circle.bottom() + 8, width() - 8, 20);
  p.drawText(line, Qt::AlignHCenter | Qt::AlignTop, p.fontMetrics().elidedText(text_, Qt::ElideRight, int(line.width())));
}

void ConferenceAddTile::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the tile cancels the click. The callback is tested because calling an empty
  // std::function throws.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// Takes a snapshot of one participant. The ring colour, the ringing line and the remove button are
// settled here, and a change of status needs a new tile.
ConferenceTile::ConferenceTile(const QString& name, const QString& extension, ConferenceParticipantStatus status,
                               const QString& letter, const std::optional<QString>& imageUrl, bool removable,
                               const QString& ringingText, QWidget* parent)
    : QWidget(parent), name_(name), initials_(letter), status_(status) {
  setObjectName(QStringLiteral("conferenceTile"));
  setMinimumSize(120, 130);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 12, 8, 10);
  column->setSpacing(3);
  auto* avatar = new CallAvatar(69, this);
  avatar->setRing(ringColor(status), 2.5);
  avatar->setProportions(24.0 / 64.0, 0.44);
  avatar->setFill(AppColors::isDark() ? QColor::fromRgba(0xFF12214D) : AppColors::withOpacity(CallColors::brand(), 0.1));
  avatar->set(letter, imageUrl);  // without initials: the person glyph
  column->addWidget(avatar, 0, Qt::AlignHCenter);
  column->addSpacing(4);
  ElidingLabel* nameLabel = callElidingLabel(11, QFont::DemiBold, ColorRole::textPrimary, this);
  nameLabel->setFullText(name);
  nameLabel->setObjectName(QStringLiteral("tileName"));
  nameLabel->setAlignment(Qt::AlignHCenter);
  column->addWidget(nameLabel);
  // A party that is still being called may have no number yet; leaving the label out avoids an
  // empty line under the name.
  if (!extension.isEmpty()) {
    auto* ext = kitLabel(extension, 9, QFont::Normal, ColorRole::textMuted, this);
    ext->setAlignment(Qt::AlignHCenter);
    column->addWidget(ext);
  }
  if (status == ConferenceParticipantStatus::ringing) {
    auto* ringing = kitLabel(ringingText, 9, QFont::Normal, CallColors::orange(), this);
    ringing->setObjectName(QStringLiteral("tileRinging"));
    ringing->setAlignment(Qt::AlignHCenter);
    column->addWidget(ringing);
  }
  column->addStretch(1);
  // The button is created only for removable parties and stays out of the layout, so that it can
  // lie over the tile's corner; paintEvent() places it.
  if (removable) {
    remove_ = new QToolButton(this);
    remove_->setObjectName(QStringLiteral("removeParticipant"));
    remove_->setIcon(appIcon(QStringLiteral("close"), QColor(Qt::white)));
    remove_->setIconSize(QSize(12, 12));
    remove_->setFixedSize(22, 22);
    remove_->setCursor(Qt::PointingHandCursor);
    // A radius of 11 is half of the fixed 22 px size, which makes the button round. The two have
    // to change together.
    remove_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 11px; }")
                               .arg(CallColors::red().name()));
    // The tile does not know which participant it stands for, so it only passes the click on;
    // refresh() ties the signal to the participant.
    connect(remove_, &QToolButton::clicked, this, &ConferenceTile::removeRequested);
  }
}

void ConferenceTile::paintEvent(QPaintEvent*) {
  // No layout moves this button, so its place follows from the current width: in a tile 120 px
  // wide it goes to x = 92, 6 px from the right and top edges.
  if (remove_) remove_->move(width() - remove_->width() - 6, 6);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool ringing = status_ == ConferenceParticipantStatus::ringing;
  p.setPen(QPen(ringing ? AppColors::withOpacity(CallColors::orange(), 0.4) : AppColors::dividerOf(), 1));
  p.setBrush(AppColors::withOpacity(AppColors::surfaceOf(), 0.6));
  p.drawRoundedRect(r, 16, 16);
}

// ---------------------------------------------------------------------------------------

ConferenceView::ConferenceView(CallScreen* screen) : QWidget(screen), screen_(screen) {
  setObjectName(QStringLiteral("conferenceView"));
  // These tooltips are read once for the life of the view, while the texts inside the tiles are
  // looked up at each refresh().
  const auto& l10n = AppLocalizations::of(screen->parentWidget() ? static_cast<QObject*>(screen->parentWidget()) : screen);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 0, 16, 0);
  auto* clockPill = new QWidget(this);
  clockPill->setObjectName(QStringLiteral("conferenceClockPill"));
  clockPill->setAttribute(Qt::WA_StyledBackground);
  clockPill->setStyleSheet(QStringLiteral("#conferenceClockPill { background: %1; border-radius: 12px; }")
                               .arg(AppColors::withOpacity(CallColors::green(), 0.15).name(QColor::HexArgb)));
  auto* clockRow = new QHBoxLayout(clockPill);
  clockRow->setContentsMargins(10, 4, 10, 4);
  clockRow->setSpacing(6);
  auto* dot = new QWidget(clockPill);
  dot->setFixedSize(8, 8);
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(CallColors::green().name()));
  clockRow->addWidget(dot);
  clock_ = kitLabel(QString(), 12, QFont::DemiBold, CallColors::green(), clockPill);
  clock_->setObjectName(QStringLiteral("conferenceClock"));
  clockRow->addWidget(clock_);
  header->addWidget(clockPill);
  header->addStretch(1);
  auto* countPill = new QWidget(this);
  countPill->setObjectName(QStringLiteral("conferenceCountPill"));
  countPill->setAttribute(Qt::WA_StyledBackground);
  auto* countRow = new QHBoxLayout(countPill);
  countRow->setContentsMargins(10, 4, 10, 4);
  countRow->setSpacing(6);
  auto* groupIcon = new QLabel(countPill);
  groupIcon->setPixmap(appIcon(QStringLiteral("groups"), CallColors::brand()).pixmap(16, 16));
  countRow->addWidget(groupIcon);
  count_ = kitLabel(QString(), 12, QFont::DemiBold, ColorRole::textPrimary, countPill);
  count_->setObjectName(QStringLiteral("conferenceCount"));
  countRow->addWidget(count_);
  header->addWidget(countPill);
  column->addLayout(header);

  auto* scroll = new QScrollArea(this);
  // The grid takes the width of the viewport, so its columns stretch with the window. Two tiles of
  // 120, the gap of 8 and the margins of 32 need 280 px; as the horizontal bar is off, anything
  // narrower is cut.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  grid_ = new QWidget(scroll);
  grid_->setAutoFillBackground(false);
  gridLayout_ = new QGridLayout(grid_);
  gridLayout_->setContentsMargins(16, 0, 16, 8);
  gridLayout_->setSpacing(8);
  scroll->setWidget(grid_);
  column->addWidget(scroll, 1);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("conferenceActionBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(12, 14, 12, 18);
  // The mute, speaker and add buttons start without colours, because refresh() sets their whole
  // look. The end button is complete here and is not touched again.
  mute_ = new CallActionButton({QStringLiteral("mic"), {}, {}, QString(), false}, 56, bar);
  mute_->setToolTip(l10n.callActionMute());
  speaker_ = new CallActionButton({QStringLiteral("volume_up"), {}, {}, QString(), false}, 56, bar);
  speaker_->setToolTip(l10n.callActionSpeaker());
  add_ = new CallActionButton({QStringLiteral("person_add"), {}, {}, QString(), false}, 56, bar);
  add_->setToolTip(l10n.callActionConference());
  end_ = new CallActionButton({QStringLiteral("call_end"), CallColors::red(), {}, QString(), false}, 56, bar);
  end_->setToolTip(l10n.callActionHangUp());
  barRow->addStretch(1);
  for (auto* b : {mute_, speaker_, add_, end_}) {
    barRow->addWidget(b);
    barRow->addStretch(1);
  }
  column->addWidget(bar);
  // Holds the style sheets whose colours come from the theme, so that they can be rebuilt when it
  // changes. Both captured widgets are children of this view, which is also the context of the
  // callback.
  auto paintChrome = [bar, countPill] {
    bar->setStyleSheet(QStringLiteral("#conferenceActionBar { background: %1; border-top: 1px solid %2; }")
                           .arg(AppColors::withOpacity(AppColors::surfaceOf(), 0.5).name(QColor::HexArgb),
                                AppColors::dividerOf().name(QColor::HexArgb)));
    countPill->setStyleSheet(QStringLiteral("#conferenceCountPill { background: %1; border-radius: 12px; }")
                                 .arg(AppColors::surfaceOf().name(QColor::HexArgb)));
  };
  paintChrome();
  onThemeApplied(this, paintChrome);

  connect(mute_, &QAbstractButton::clicked, this, [this] { screen_->toggleMute(); });
  connect(speaker_, &QAbstractButton::clicked, this, [this] { QCoro::connect(screen_->openSpeakerSelection(), this, [] {}); });
  // Opens the same sheet as the add tile at the end of the grid.
  connect(add_, &QAbstractButton::clicked, this, [this] { screen_->openAddParticipantSheet(); });
  connect(end_, &QAbstractButton::clicked, this, [this] {
    // The service is fetched at the moment of the click and may be null, in which case nothing
    // happens.
    if (SipService* s = screen_->sip()) s->hangup();
  });
}

QString ConferenceView::countText() const { return count_->text(); }

void ConferenceView::updateClock() { clock_->setText(CallScreen::formatDuration(screen_->elapsedSeconds())); }

// The initiator flag is enough by itself, even without a SIP service. Otherwise the extensions are
// compared, and an empty one must not match: if the service had no extension either, every party
// still being called would pass for the user.
bool ConferenceView::isOwn(const ConferenceParticipant& participant) const {
  SipService* s = screen_->sip();
  return participant.isInitiator || (s && !participant.extension.isEmpty() && participant.extension == s->extension());
}

// Also needs a connected leg with a uuid. With "1002" as the remote number, a connected "1003"
// that has a uuid can be removed, while "1002" and a "1003" that is still ringing cannot.
bool ConferenceView::isRemovable(const ConferenceParticipant& participant) const {
  // The party of the call itself cannot be removed, nor can the user.
  return !isOwn(participant) && participant.status == ConferenceParticipantStatus::connected && participant.uuid &&
         participant.extension != screen_->remoteNumber();
}

QString ConferenceView::partyName(const ConferenceParticipant& participant) const {
  const QString given = participant.displayName.trimmed();
  // For the user's own leg "You" or a bare number gives an empty name, which tells tileName() to
  // use the translated word alone. A real name such as "Anna" is kept, to be shown together with
  // that word.
  if (isOwn(participant)) return given == kYou || !isName(given) ? QString() : given;
  // The call screen's name for the number (the dialer's directory, the team directory, the
  // company and the computer's address book) before what the exchange calls the leg, which is
  // often just its number.
  if (const auto contact = screen_->contactFor(participant.extension); contact && !contact->fullName.trimmed().isEmpty())
    return contact->fullName.trimmed();
  // Without a contact a given name beats the number. A given text without letters is used only
  // when there is no extension, so a leg called "1002" with extension "1002" shows the extension.
  if (isName(given)) return given;
  return participant.extension.isEmpty() ? given : participant.extension;
}

// Adds the translated "you" to the user's own tile only; the names of the others pass through
// unchanged.
QString ConferenceView::tileName(const ConferenceParticipant& participant) const {
  const auto& l10n = AppLocalizations::of(this);
  const QString name = partyName(participant);
  if (!isOwn(participant)) return name;
  return name.isEmpty() ? l10n.callConferenceYou() : l10n.callConferenceNameYou(name);
}

QString ConferenceView::tileInitials(const ConferenceParticipant& participant) const {
  // A party still being called (no number yet) and a party known by its number only show the
  // person glyph.
  const QString name = partyName(participant);
  // The user's own leg is exempt from the number test, so a name known for it gives initials even
  // when its extension is empty.
  if (!isName(name) || (participant.extension.isEmpty() && !isOwn(participant))) return QString();
  return contactInitials(name);
}

// Sets the clock and buttons first, so they are right even when the function returns early for
// want of a conference. The colours with opacity are worked out again at each call.
void ConferenceView::refresh() {
  SipService* s = screen_->sip();
  const auto& l10n = AppLocalizations::of(this);
  updateClock();
  const bool muted = screen_->isMuted();
  mute_->setLook({muted ? QStringLiteral("mic_off") : QStringLiteral("mic"),
                  muted ? AppColors::withOpacity(CallColors::red(), 0.15) : AppColors::withOpacity(QColor(Qt::white), 0.06),
                  CallColors::red(), QString(), muted});
  // The speaker is lit as soon as some output has been selected, whichever one it is.
  const bool chosen = s && s->selectedOutputId().has_value();
  speaker_->setLook({QStringLiteral("volume_up"),
                     chosen ? AppColors::withOpacity(CallColors::brand(), 0.15) : AppColors::withOpacity(QColor(Qt::white), 0.06),
                     CallColors::brand(), QString(), chosen});
  add_->setLook({QStringLiteral("person_add"), AppColors::withOpacity(QColor(Qt::white), 0.06), {}, QString(), false});

  // Deletion waits for the event loop, because this may run inside a click on one of these very
  // tiles. Until then the old tiles would lie beneath the new ones, so they are hidden at once.
  for (ConferenceTile* t : tiles_) {
    t->hide();
    t->deleteLater();
  }
  tiles_.clear();
  if (addTile_) {
    addTile_->hide();
    addTile_->deleteLater();
    // Cleared so that the next refresh() does not touch a tile that is already gone, above all
    // when the return below leaves no new one.
    addTile_ = nullptr;
  }
  // Without a conference the grid stays empty, the add tile included, and the count reads 0.
  if (!s || !s->conferenceState()) {
    count_->setText(QStringLiteral("0"));
    return;
  }
  // A copy of the list, so the loop does not depend on the service keeping its state unchanged
  // while names and contacts are looked up.
  const QList<ConferenceParticipant> list = s->conferenceState()->participants;
  count_->setText(QString::number(list.size()));
  int index = 0;
  for (const ConferenceParticipant& p : list) {
    const QString name = tileName(p);
    const auto contact = screen_->contactFor(p.extension);
    // A picture sent with the participant comes first, but an empty string counts as none. Then
    // the contact's picture is used, and without either the tile falls back to initials or the
    // person glyph.
    const std::optional<QString> picture = p.avatar && !p.avatar->isEmpty() ? p.avatar : (contact ? contact->imageUrl : std::nullopt);
    auto* tile = new ConferenceTile(name, p.extension, p.status, tileInitials(p), picture, isRemovable(p),
                                    l10n.callRinging(), grid_);
    // The click comes long after the loop, when p and the list are gone, so the lambda holds its
    // own copy.
    const ConferenceParticipant participant = p;
    connect(tile, &ConferenceTile::removeRequested, this, [this, participant] { screen_->kickParticipant(participant); });
    // Fills the grid row by row: indexes 0, 1 and 2 go to row 0 column 0, row 0 column 1 and row 1
    // column 0.
    gridLayout_->addWidget(tile, index / 2, index % 2);
    tiles_.append(tile);
    ++index;
  }
  // The index now equals the number of participants, so the add tile takes the next free cell:
  // after three participants row 1 column 1, after four row 2 column 0.
  addTile_ = new ConferenceAddTile(l10n.callConferenceAdd(), [this] { screen_->openAddParticipantSheet(); }, grid_);
  gridLayout_->addWidget(addTile_, index / 2, index % 2);
  gridLayout_->setRowStretch(index / 2 + 1, 1);
}

}  // namespace tesmo
