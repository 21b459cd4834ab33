/*
 * Builds the attended-transfer view once and then refills it from the transfer controller's state.
 * The constructor lays out the status pill, the two party cards and the control panel, and
 * refresh() puts names, captions, focus and button looks into these same widgets. Clicks go out
 * through the call screen to the controller or to the screen itself and change nothing here
 * directly, so a swap or mute shows only once refresh() runs again. The session service may be
 * null, so it is fetched and checked at each use rather than stored. updateClock() can run alone
 * between refreshes.
 */
#include "tesmo_desktop/features/call/screens/call_attended_view.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/widgets/call_action_button.h"

namespace tesmo {
namespace {

QPixmap iconPixmap(const QString& name, const QColor& colour, int size) {
  return appIcon(name, colour).pixmap(size, size);
}

// A full-width button of the panel. Its text is cut with "…" where the panel is narrower than it
// (German texts are long), and the whole text is then its tooltip, ahead of any hint the button
// carries. It never asks for more width than the panel has, so it cannot push past the panel's edge.
class FittingButton : public QPushButton {
 public:
  // full_ keeps the whole text because fit() overwrites the button's own text with the cut one;
  // measuring text() again would never let it grow back when the panel widens.
  FittingButton(const QString& text, QWidget* parent) : QPushButton(text, parent), full_(text) {}
  void setHint(const QString& hint) {
    hint_ = hint;
    fit();
  }
  // The width leaves out the text, so a layout may shrink the button below it: with a 20 px icon
  // the minimum is 68 px, whatever the language. The height still comes from the base class.
  QSize minimumSizeHint() const override { return {iconSize().width() + 48, QPushButton::minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    fit();
  }
  // A new font or style sheet changes how wide the text is without any resize, so the cut is
  // worked out again here too. refresh() depends on this, as its style sheets set the font size.
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
  }

 private:
  // Cuts the text to the present width and picks the tooltip. Polishing the widget can send a font
  // or style change, which leads back here through changeEvent(); fitting_ stops that recursion.
  void fit() {
    if (fitting_) return;
    fitting_ = true;
    // The style sheet's font has to be in force before fontMetrics() is read, otherwise the text
    // is measured in the wrong size.
    ensurePolished();
    // With a 20 px icon and a width of 300, the icon takes 28 and the padding 28, which leaves 244
    // for the text. A button narrower than its padding gets 0 rather than a negative room.
    const int iconRoom = icon().isNull() ? 0 : iconSize().width() + 8;
    const int room = std::max(0, width() - iconRoom - 28);
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, room);
    // Setting a text makes the layout recalculate, so an unchanged one is not set again.
    if (text() != shown) setText(shown);
    const bool cut = shown != full_;
    // A cut text with a hint gives two lines, a cut text alone gives the full text, and an uncut
    // one gives just the hint. An empty hint then means no tooltip.
    setToolTip(cut ? (hint_.isEmpty() ? full_ : full_ + QLatin1Char('\n') + hint_) : hint_);
    fitting_ = false;
  }
  QString full_;
  QString hint_;
  bool fitting_ = false;
};

}  // namespace

QString AttendedTransferView::avatarLetterFor(const QString& name) {
  // The pattern must cover the whole trimmed name, so "1002" and "*43#" give no letter while "anna
  // 2" gives "A". It is static so that it is compiled only once.
  static const QRegularExpression keypadOnly(QStringLiteral("^[0-9+*#]+$"));
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || keypadOnly.match(trimmed).hasMatch() || trimmed.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0)
    return QString();
  return trimmed.left(1).toUpper();
}

// Creates the labels empty; the card has nothing to show until set() is called, and set() can be
// called again any number of times on the same widgets.
AttendedPartyCard::AttendedPartyCard(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(72);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 12, 10, 12);
  column->setSpacing(4);
  avatar_ = new CallAvatar(48, this);
  avatar_->setProportions(20.0 / 48.0, 0.5);
  avatar_->setRing(AppColors::withOpacity(CallColors::brand(), 0.3), 2);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  name_ = callElidingLabel(12, QFont::DemiBold, ColorRole::textPrimary, this);
  name_->setAlignment(Qt::AlignHCenter);
  column->addWidget(name_);
  phone_ = kitLabel(QString(), 10, QFont::Normal, ColorRole::textHint, this);
  phone_->setAlignment(Qt::AlignHCenter);
  column->addWidget(phone_);
  auto* captionRow = new QHBoxLayout;
  captionRow->setSpacing(4);
  captionRow->addStretch(1);
  captionIcon_ = new QLabel(this);
  captionRow->addWidget(captionIcon_);
  caption_ = kitLabel(QString(), 9, QFont::Normal, ColorRole::textMuted, this);
  captionRow->addWidget(caption_);
  captionRow->addStretch(1);
  column->addLayout(captionRow);
}

// Replaces everything the card shows. The focused flag decides the accent colour, the tooltip and
// the cursor here, and later the border in paintEvent() and whether a click counts.
void AttendedPartyCard::set(bool focused, const QString& icon, const QString& name, const QString& phone,
                            const QString& caption, const std::optional<QString>& imageUrl, const QString& swapHint) {
  focused_ = focused;
  icon_ = icon;
  avatar_->set(AttendedTransferView::avatarLetterFor(name), imageUrl);
  name_->setFullText(name);
  phone_->setText(phone);
  // A party known only by its number has that number as its name, and this line would repeat it.
  phone_->setVisible(!phone.isEmpty() && phone != name);
  const QColor accent = focused ? CallColors::brand() : AppColors::textMutedOf();
  captionIcon_->setPixmap(iconPixmap(icon, accent, 14));
  caption_->setText(caption);
  setLabelColor(caption_, accent);
  setToolTip(focused ? QString() : swapHint);
  setCursor(focused ? Qt::ArrowCursor : Qt::PointingHandCursor);
  // The border and veil are drawn from focused_, which no child widget knows about, so the card
  // itself must be asked to repaint.
  update();
}

QString AttendedPartyCard::name() const { return name_->fullText(); }
QString AttendedPartyCard::avatarLetter() const { return avatar_->letter(); }

void AttendedPartyCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = focused_ ? 2 : 1;
  // A pen is centred on its path, so the rectangle moves in by half the pen's width: 1 px for the
  // focused card's 2 px border, 0.5 px for the other. Without this the outer half would be
  // clipped.
  const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
  p.setPen(QPen(focused_ ? CallColors::brand() : AppColors::dividerOf(), w));
  p.setBrush(AppColors::surfaceOf());
  p.drawRoundedRect(r, 16, 16);
  if (!focused_) {
    // Opacity 0.6 for the party the user is not talking to: a veil of the page colour.
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(AppColors::backgroundOf(), 0.4));
    p.drawRoundedRect(r, 16, 16);
  }
}

// The release has to land inside the card, so dragging off it before letting go cancels the click.
// The focused card emits nothing, as the user is already talking to that party.
void AttendedPartyCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !focused_) Q_EMIT tapped();
  QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------

AttendedTransferView::AttendedTransferView(CallScreen* screen) : QWidget(screen), screen_(screen) {
  setObjectName(QStringLiteral("attendedTransferView"));
  // Title, tooltips and button texts are read here once. Only the texts that depend on the
  // transfer's state are looked up again in refresh().
  const auto& l10n = AppLocalizations::of(screen->parentWidget() ? static_cast<QObject*>(screen->parentWidget()) : screen);
  setAccessibleName(l10n.attendedInProgress());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 0);
  column->setSpacing(12);

  // The status pill: title and clock, then who the user is talking to.
  auto* pill = new QWidget(this);
  pill->setObjectName(QStringLiteral("attendedStatus"));
  pill->setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps the background off the labels inside the pill. HexArgb carries the 0.12
  // opacity, which the default form of name() would drop.
  pill->setStyleSheet(QStringLiteral("#attendedStatus { background: %1; border-radius: 14px; }")
                          .arg(AppColors::withOpacity(CallColors::brand(), 0.12).name(QColor::HexArgb)));
  auto* pillColumn = new QVBoxLayout(pill);
  pillColumn->setContentsMargins(14, 10, 14, 10);
  pillColumn->setSpacing(4);
  auto* first = new QHBoxLayout;
  first->setSpacing(6);
  auto* swapIcon = new QLabel(pill);
  swapIcon->setPixmap(iconPixmap(QStringLiteral("swap_calls"), CallColors::brand(), 18));
  first->addWidget(swapIcon);
  title_ = callElidingLabel(11, QFont::Bold, CallColors::brand(), pill);
  title_->setFullText(l10n.attendedTitle());
  first->addWidget(title_, 1);
  clock_ = kitLabel(QString(), 11, QFont::Bold, ColorRole::textPrimary, pill);
  clock_->setObjectName(QStringLiteral("attendedClock"));
  QFont cf = clock_->font();
  cf.setStyleHint(QFont::Monospace);
  clock_->setFont(cf);
  first->addWidget(clock_);
  pillColumn->addLayout(first);
  talkingTo_ = callElidingLabel(10, QFont::DemiBold, ColorRole::textPrimary, pill);
  talkingTo_->setObjectName(QStringLiteral("attendedTalkingTo"));
  pillColumn->addWidget(talkingTo_);
  column->addWidget(pill);
  column->addStretch(1);

  auto* cards = new QHBoxLayout;
  cards->setSpacing(12);
  original_ = new AttendedPartyCard(this);
  original_->setObjectName(QStringLiteral("originalCard"));
  destination_ = new AttendedPartyCard(this);
  destination_->setObjectName(QStringLiteral("destinationCard"));
  cards->addWidget(original_, 1);
  cards->addWidget(destination_, 1);
  column->addLayout(cards);
  column->addStretch(1);
  // Each card asks for its own leg by name instead of toggling, so the request means the same
  // whatever the focus is by then.
  connect(original_, &AttendedPartyCard::tapped, this, [this] {
    if (auto* s = screen_->sessions()) s->attended()->swap(AttendedLeg::original);
  });
  connect(destination_, &AttendedPartyCard::tapped, this, [this] {
    if (auto* s = screen_->sessions()) s->attended()->swap(AttendedLeg::destination);
  });

  // The control panel.
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("attendedPanel"));
  panel->setAttribute(Qt::WA_StyledBackground);
  // The colour is written into the style sheet as a fixed value, so the sheet has to be built anew
  // for another theme: once now, and again from the theme callback.
  auto paintPanel = [panel] {
    panel->setStyleSheet(QStringLiteral("#attendedPanel { background: %1; border-top-left-radius: 20px; border-top-right-radius: 20px; }")
                             .arg(AppColors::surfaceLightOf().name(QColor::HexArgb)));
  };
  paintPanel();
  onThemeApplied(panel, paintPanel);
  auto* panelColumn = new QVBoxLayout(panel);
  panelColumn->setContentsMargins(16, 16, 16, 20);
  panelColumn->setSpacing(12);
  // The looks given to the speaker and mute buttons hold only until paintActions() replaces them.
  // The hang-up button is not touched there and keeps its red.
  speaker_ = new CallActionButton({QStringLiteral("volume_up"), AppColors::surfaceOf(), {}, QString(), false}, 52, panel);
  speaker_->setToolTip(l10n.callActionSpeaker());
  mute_ = new CallActionButton({QStringLiteral("mic"), AppColors::surfaceOf(), {}, QString(), false}, 52, panel);
  mute_->setToolTip(l10n.callActionMute());
  hangUp_ = new CallActionButton({QStringLiteral("call_end"), CallColors::red(), {}, QString(), false}, 52, panel);
  hangUp_->setToolTip(l10n.callActionHangUp());
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  for (auto* b : {speaker_, mute_, hangUp_}) {
    actions->addWidget(b);
    actions->addStretch(1);
  }
  panelColumn->addLayout(actions);
  // The buttons' surface is the theme's: a switch of theme while the view is up repaints them
  // (the light surface under the dark theme's light icons left blank white circles).
  onThemeApplied(panel, [this] { paintActions(); });
  // Must stay a FittingButton: the member is a plain QPushButton pointer, and refresh() casts it
  // back without a check to set the hint.
  complete_ = new FittingButton(l10n.attendedComplete(), panel);
  complete_->setObjectName(QStringLiteral("completeTransfer"));
  complete_->setMinimumHeight(48);
  panelColumn->addWidget(complete_);
  cancel_ = new FittingButton(l10n.attendedCancel(), panel);
  cancel_->setObjectName(QStringLiteral("cancelTransfer"));
  cancel_->setMinimumHeight(48);
  cancel_->setCursor(Qt::PointingHandCursor);
  cancel_->setIcon(appIcon(QStringLiteral("undo"), CallColors::red()));
  cancel_->setIconSize(QSize(20, 20));
  panelColumn->addWidget(cancel_);
  column->addWidget(panel);

  // The selection runs as a QCoro task. Nothing in this view waits for its end, so the
  // continuation is empty; the same holds for ending and cancelling the transfer below.
  connect(speaker_, &QAbstractButton::clicked, this, [this] { QCoro::connect(screen_->openSpeakerSelection(), this, [] {}); });
  connect(mute_, &QAbstractButton::clicked, this, [this] { screen_->toggleMute(); });
  connect(hangUp_, &QAbstractButton::clicked, this, [this] {
    if (auto* s = screen_->sessions()) QCoro::connect(s->attended()->endDuringTransfer(), this, [] {});
  });
  connect(complete_, &QPushButton::clicked, this, [this] {
    // The button is never disabled, so the click itself has to test the condition.
    // completeAllowed() is also what guarantees that sessions() is not null here.
    if (completeAllowed()) screen_->sessions()->attended()->complete();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (auto* s = screen_->sessions()) QCoro::connect(s->attended()->cancel(), this, [] {});
  });
}

// All three must hold: a session service, a running transfer and a consulted party who has
// answered. While that party is still ringing the result is false.
bool AttendedTransferView::completeAllowed() const {
  auto* s = screen_->sessions();
  return s && s->attended()->state().active && s->attended()->state().destinationAnswered;
}

// A contact found for the number wins over the party's own label, but a contact whose name is
// blank or only spaces does not count.
QString AttendedTransferView::partyName(const TransferParty& party) const {
  if (const auto contact = screen_->contactFor(party.phone); contact && !contact->fullName.trimmed().isEmpty())
    return contact->fullName.trimmed();
  return party.label();
}

// isVisible() is also false while a parent is hidden, so this gives an empty string for a view
// that is not on screen, even with a party in focus.
QString AttendedTransferView::talkingToText() const { return talkingTo_->isVisible() ? talkingTo_->fullText() : QString(); }

void AttendedTransferView::updateClock() { clock_->setText(CallScreen::formatDuration(screen_->elapsedSeconds())); }

// Reads the mute and output state anew from the screen and needs no session, so the theme callback
// may call it at any time. Without a SIP service no output counts as chosen.
void AttendedTransferView::paintActions() {
  const bool muted = screen_->isMuted();
  mute_->setLook({muted ? QStringLiteral("mic_off") : QStringLiteral("mic"), muted ? CallColors::brand() : AppColors::surfaceOf(),
                  QColor(Qt::white), QString(), muted});
  const bool chosen = screen_->sip() && screen_->sip()->selectedOutputId().has_value();
  speaker_->setLook({QStringLiteral("volume_up"), chosen ? CallColors::brand() : AppColors::surfaceOf(), QColor(Qt::white),
                     QString(), chosen});
}

// Without a session service the view keeps what it last showed. Otherwise one copy of the state
// feeds the talking-to line and both cards, so they agree on who is in focus.
void AttendedTransferView::refresh() {
  auto* sessions = screen_->sessions();
  if (!sessions) return;
  const auto& l10n = AppLocalizations::of(this);
  const AttendedTransferState state = sessions->attended()->state();
  updateClock();
  // Any focus other than the destination means the original party. That party may be missing, and
  // the line is then emptied and hidden.
  const std::optional<TransferParty> focused =
      state.focused == AttendedLeg::destination ? state.destination : state.original;
  talkingTo_->setFullText(focused ? l10n.attendedTalkingTo(partyName(*focused)) : QString());
  talkingTo_->setVisible(focused.has_value());

  // A missing party only hides its card and leaves the old content in it; the next party
  // overwrites all of it before it can be read. The swap hint goes to both cards, and set() drops
  // it for the focused one.
  auto fill = [&](AttendedPartyCard* card, const std::optional<TransferParty>& party, AttendedLeg leg, const QString& icon,
                  const QString& caption) {
    card->setVisible(party.has_value());
    if (!party) return;
    const auto contact = screen_->contactFor(party->phone);
    card->set(state.focused == leg, icon, partyName(*party), party->phone, caption,
              contact ? contact->imageUrl : std::nullopt, l10n.attendedSwapHint());
  };
  fill(original_, state.original, AttendedLeg::original, QStringLiteral("person"), l10n.attendedOriginal());
  fill(destination_, state.destination, AttendedLeg::destination, QStringLiteral("record_voice_over"),
       l10n.attendedConsulting());

  paintActions();

  // One value drives the cursor, hint, icon and colours, so the button cannot look ready while its
  // tooltip says that it is not.
  const bool allowed = completeAllowed();
  complete_->setEnabled(true);  // the tooltip explains a dimmed button; its click does nothing then
  complete_->setCursor(allowed ? Qt::PointingHandCursor : Qt::ArrowCursor);
  static_cast<FittingButton*>(complete_)->setHint(allowed ? QString() : l10n.attendedCompleteHint());
  complete_->setProperty("allowed", allowed);
  complete_->setIcon(appIcon(QStringLiteral("merge"), allowed ? QColor(Qt::white) : AppColors::textHintOf()));
  // Set after the icon on purpose: the style change makes the button fit its text again, now with
  // the icon's room and the 15 px font taken into account.
  complete_->setStyleSheet(
      allowed ? QStringLiteral("QPushButton { border: none; border-radius: 16px; color: white; font-size: 15px; font-weight: bold;"
                               " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #20D67B, stop:1 #0FAD5D); }")
              : QStringLiteral("QPushButton { border: none; border-radius: 16px; color: %1; font-size: 15px; font-weight: bold;"
                               " background: %2; }")
                    .arg(AppColors::textHintOf().name(), AppColors::surfaceOf().name()));
  cancel_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 16px;"
                                        " font-size: 14px; font-weight: 600; }")
                             .arg(CallColors::red().name(), AppColors::withOpacity(CallColors::red(), 0.6).name(QColor::HexArgb)));
}

}  // namespace tesmo
