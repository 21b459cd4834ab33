/*
 * Builds the parts of the pre-join page: notices, the one- or two-column layout, cards, headings,
 * the participant's identity and the join button. The styled widgets take their colours in the
 * constructor and again when their palette or parent changes; a style sheet can itself change the
 * palette, so they compare before setting one. The layout runs separately: a resize leads to
 * place(), which rearranges the columns only when the width crosses the breakpoint. The heading
 * and the identity keep their raw inputs, so that a change of language can write their texts anew.
 */
#include "tesmo_meet/src/views/meet_lobby_page.h"

#include <cmath>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_lobby_helpers.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_spinner.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {
namespace {

// Fixed colours, the same in light and dark themes; the orange also fills the join button.
constexpr QRgb kOrange = 0xFFF97316;
constexpr QRgb kRed = 0xFFEF4444;

// A colour that may be see-through (the dark theme's outlines are).

QRgb toneColor(MeetLobbyNoticeTone tone, const MeetColors& colors) {
  switch (tone) {
    case MeetLobbyNoticeTone::info:
      return colors.accent;
    case MeetLobbyNoticeTone::warning:
      return kOrange;
    case MeetLobbyNoticeTone::danger:
      return kRed;
  }
  return colors.accent;
}

}  // namespace

// ----- MeetLobbyNotice -----

MeetLobbyNotice::MeetLobbyNotice(const QString& icon, const QString& message, MeetLobbyNoticeTone tone, QWidget* parent)
    : QFrame(parent), tone_(tone) {
  // The style sheet selects by this name, so its border and background go to the frame and not to
  // the labels inside it.
  setObjectName(QStringLiteral("meetLobbyNotice"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  icon_ = meetPlainLabel(icon, this, 17, true);
  icon_->setWordWrap(false);
  icon_->setAlignment(Qt::AlignTop);
  message_ = meetPlainLabel(message, this, 13);
  message_->setObjectName(QStringLiteral("meetLobbyNoticeText"));
  row->addWidget(icon_);
  row->addWidget(message_, 1);
  // The announcement in showEvent is for the frame, not the label, so the frame needs the message
  // as its own name. setMessage keeps the two in step.
  setAccessibleName(message);
  applyColors();
}

void MeetLobbyNotice::setMessage(const QString& message) {
  message_->setText(message);
  setAccessibleName(message);
}

QString MeetLobbyNotice::message() const { return message_->text(); }

void MeetLobbyNotice::applyColors() {
  const MeetColors colors = MeetTheme::colors(this);
  const QRgb tone = toneColor(tone_, colors);
  // Only a change: a style sheet set here changes the palette, which calls this again.
  const QString sheet = QStringLiteral("#meetLobbyNotice { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(meetLobbyRgba(tone, 0.12), meetLobbyRgba(tone, 0.35));
  if (styleSheet() != sheet) setStyleSheet(sheet);
  icon_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QColor(tone).name()));
  message_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QColor(colors.text).name()));
}

void MeetLobbyNotice::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Announced when it appears, and again each time it is shown anew. Plain information stays quiet
  // so as not to interrupt the reader.
  if (tone_ != MeetLobbyNoticeTone::info) meetLobbyAnnounce(this);
}

void MeetLobbyNotice::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // The colours are looked up for the widget where it stands, so a new parent can mean another
  // theme just as a new palette can.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

// ----- MeetLobbyLayout -----

MeetLobbyLayout::MeetLobbyLayout(QWidget* preview, SideBuilder side, QWidget* meetingInformation,
                                 MeetLobbyLayoutOptions options, QWidget* parent)
    : QScrollArea(parent), options_(options), build_(std::move(side)) {
  setObjectName(QStringLiteral("meetLobbyLayout"));
  setFrameShape(QFrame::NoFrame);
  // The page always takes the width of the viewport; with the horizontal scroll bar off, contents
  // that insist on more would be cut at the edge.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab goes straight to the page's controls (the page scrolls to the one that takes the focus).
  setFocusPolicy(Qt::NoFocus);
  // The themed page shows through.
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);

  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("meetLobbyPage"));
  auto* outer = new QVBoxLayout(page_);
  outer->setContentsMargins(options_.padding);
  outer->setSpacing(0);
  inner_ = new QWidget(page_);
  inner_->setObjectName(QStringLiteral("meetLobbyContent"));
  // As wide as the page inside the padding, at most the content width, centred.
  inner_->setMaximumWidth(options_.maxContentWidth);
  QSizePolicy innerPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  inner_->setSizePolicy(innerPolicy);
  innerColumn_ = new QVBoxLayout(inner_);
  innerColumn_->setContentsMargins(0, 0, 0, 0);
  innerColumn_->setSpacing(0);
  columns_ = new QWidget(inner_);
  columns_->setObjectName(QStringLiteral("meetLobbyColumns"));
  columnsBox_ = new QBoxLayout(QBoxLayout::TopToBottom, columns_);
  columnsBox_->setContentsMargins(0, 0, 0, 0);
  innerColumn_->addWidget(columns_);
  // Centred: the margins beside it take only what is left once it has its widest.
  auto* centre = new QHBoxLayout;
  centre->setSpacing(0);
  centre->addStretch(1);
  // With a maximum of 1000 in a width of 1400, the content takes its 1000 and the two equal
  // stretches get 200 each. Below the maximum they get next to nothing.
  centre->addWidget(inner_, 100000);
  centre->addStretch(1);
  outer->addLayout(centre);
  // Takes the spare height, so a short page stays at the top of a tall window.
  outer->addStretch(1);
  setWidget(page_);

  if (meetingInformation) {
    information_ = meetingInformation;
    // From here on the columns own the widgets given in, shown or not.
    meetingInformation->setParent(columns_);
  }
  if (preview) {
    preview_ = preview;
    preview->setParent(columns_);
  }
  placePoweredBy();
  // The widget has not been laid out yet, so this form is a first guess from its initial width;
  // the first resize puts it right.
  place(true);
}

int MeetLobbyLayout::availableWidth() const {
  // A width of 900 with 24 of padding on each side leaves 852, or less when the content maximum is
  // lower. A width smaller than the padding gives 0, not a negative number.
  return std::max(0, std::min(options_.maxContentWidth, width() - options_.padding.left() - options_.padding.right()));
}

void MeetLobbyLayout::setPreviewColumn(QWidget* preview) {
  // Without this the widget passed in again would be deleted as the old one and then placed.
  if (preview == preview_) return;
  if (preview_) {
    // Hidden at once but deleted only from the event loop, so the call may come from a signal of
    // the old preview itself.
    preview_->hide();
    preview_->deleteLater();
  }
  preview_ = preview;
  if (preview && preview->parentWidget() != columns_) preview->setParent(columns_);
  // Forced, because the wide or narrow form is the same as before and place() would otherwise
  // return early.
  place(true);
}

void MeetLobbyLayout::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  place(false);
}

void MeetLobbyLayout::changeEvent(QEvent* event) {
  QScrollArea::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) placePoweredBy();
}

void MeetLobbyLayout::placePoweredBy() {
  // The mark takes its colours when it is made: made anew when the theme around it changes.
  const MeetColors colors = MeetTheme::colors(this);
  if (poweredBy_ && poweredByFaint_ == colors.textFaint && poweredByAccent_ == colors.accent) return;
  poweredByFaint_ = colors.textFaint;
  poweredByAccent_ = colors.accent;
  if (poweredBy_) {
    // Taken out first, so that index 1 below is again the place right under the columns.
    innerColumn_->removeWidget(poweredBy_);
    poweredBy_->hide();
    poweredBy_->deleteLater();
  }
  poweredBy_ = new MeetPoweredBy(QColor(colors.textFaint), QColor(colors.accent), inner_);
  poweredBy_->setObjectName(QStringLiteral("meetPoweredBy"));
  innerColumn_->insertWidget(1, poweredBy_);
}

void MeetLobbyLayout::place(bool force) {
  // The form follows the page's own width (not the viewport's, which a scroll bar narrows), so
  // that a scroll bar coming or going never flips it.
  const bool wide = availableWidth() >= options_.breakpoint;
  // Most resizes end here: nothing is rebuilt while the form stays the same.
  if (placed_ && wide == wide_ && !force) return;
  // Worked out before the two fields are overwritten. A forced pass in the same form thus refills
  // the columns without emitting wideChanged.
  const bool changed = !placed_ || wide != wide_;
  placed_ = true;
  wide_ = wide;
  if (build_) {
    QWidget* side = build_(wide);
    // The builder may return the same widget for both forms, which is then kept with its state. A
    // different one replaces the old, which is deleted.
    if (side != side_) {
      if (side_) {
        side_->hide();
        side_->deleteLater();
      }
      side_ = side;
    }
  }
  if (side_ && side_->parentWidget() != columns_) side_->setParent(columns_);
  // The same layout, emptied and filled again in the new form (so the pages around it learn
  // of the change).
  QBoxLayout* box = columnsBox_;
  while (QLayoutItem* item = box->takeAt(0)) {
    delete item;  // the widgets stay, children of the columns
  }
  if (wide) {
    box->setDirection(QBoxLayout::LeftToRight);
    box->setSpacing(options_.gap);
    // Both columns get their share of the width whatever they would like (the gap apart).
    for (QWidget* w : {preview_.data(), side_.data()}) {
      if (!w) continue;
      QSizePolicy policy = w->sizePolicy();
      // With their wishes ignored, only the stretch factors below divide the width. A width of
      // 1024 with a gap of 24 and a share of 55 gives 550 to the preview and 450 to the side.
      policy.setHorizontalPolicy(QSizePolicy::Ignored);
      w->setSizePolicy(policy);
    }
    if (preview_) box->addWidget(preview_, options_.previewShare, Qt::AlignTop);
    if (side_) box->addWidget(side_, 100 - options_.previewShare, Qt::AlignTop);
    // It is out of the layout but still a child of the columns, so it would stay painted at its
    // old place if it were not hidden.
    if (information_) information_->hide();
  } else {
    box->setDirection(QBoxLayout::TopToBottom);
    box->setSpacing(0);
    for (QWidget* w : {preview_.data(), side_.data()}) {
      if (!w) continue;
      QSizePolicy policy = w->sizePolicy();
      // Undoes what the wide form set on the same widgets.
      policy.setHorizontalPolicy(QSizePolicy::Preferred);
      w->setSizePolicy(policy);
    }
    if (information_) {
      box->addWidget(information_);
      box->addSpacing(16);
      information_->show();
    }
    if (preview_) box->addWidget(preview_);
    // The space stands between the two, so a missing preview or side leaves no empty band.
    if (preview_ && side_) box->addSpacing(20);
    if (side_) box->addWidget(side_);
  }
  // Changing a widget's parent hides it, so a newly placed one has to be shown explicitly.
  for (QWidget* w : {preview_.data(), side_.data()})
    if (w) w->show();
  box->invalidate();
  columns_->updateGeometry();
  // Sent last, when the columns already have their new form and a listener can measure or change
  // them.
  if (changed) Q_EMIT wideChanged(wide);
}

// ----- MeetLobbyCard -----

MeetLobbyCard::MeetLobbyCard(QWidget* child, int padding, QWidget* parent) : QFrame(parent) {
  // The style sheet selects cards by this property, which leaves the object name free for the page
  // that uses the card.
  setProperty("meetLobbyCard", true);
  setAttribute(Qt::WA_StyledBackground, true);
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(padding, padding, padding, padding);
  body_->setSpacing(0);
  if (child) body_->addWidget(child);
  applyColors();
}

void MeetLobbyCard::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

void MeetLobbyCard::applyColors() {
  const MeetColors colors = MeetTheme::colors(this);
  // Only a change: a style sheet set here changes the palette, which calls this again.
  if (hasStyle_ && styled_ == colors.surface) return;
  // Both fields are set before the style sheet, since setting it can call this method again at
  // once. hasStyle_ is needed because a colour value alone cannot say that nothing has been styled
  // yet.
  hasStyle_ = true;
  styled_ = colors.surface;
  // The card's words in the meeting's colours: a card of the dark meeting theme in a light
  // program reads light on dark. A label with colours of its own keeps them.
  setStyleSheet(QStringLiteral("QFrame[meetLobbyCard=\"true\"] { background-color: %1; border: 1px solid %2; border-radius: 16px; }"
                               "QFrame[meetLobbyCard=\"true\"] QLabel { color: %3; background: transparent; border: none; }"
                               "QFrame[meetLobbyCard=\"true\"] QLineEdit { color: %3; background-color: %4; }"
                               "QFrame[meetLobbyCard=\"true\"] QCheckBox, QFrame[meetLobbyCard=\"true\"] QRadioButton { color: %3; }")
                    .arg(meetCss(colors.surface), meetCss(colors.border), meetCss(colors.text), meetCss(colors.surfaceRaised)));
}

// ----- MeetLobbySectionLabel -----

MeetLobbySectionLabel::MeetLobbySectionLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("meetLobbySectionLabel"));
  setTextFormat(Qt::PlainText);
  QFont f = font();
  f.setPixelSize(11);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
  setFont(f);
  // The space under the label is part of the label, so it goes away with it when the label is
  // hidden.
  setContentsMargins(0, 0, 0, 10);
  setSectionText(text);
  applyColors();
}

// text() returns the capitals, not the given text, and can be longer than it: "ß" becomes "SS".
void MeetLobbySectionLabel::setSectionText(const QString& text) { setText(text.toUpper()); }

void MeetLobbySectionLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

void MeetLobbySectionLabel::applyColors() {
  const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(meetCss(MeetTheme::colors(this).textMuted));
  if (styleSheet() != sheet) setStyleSheet(sheet);
}

// ----- MeetMeetingInformation -----

QString meetLobbyHeading(const std::optional<QString>& title) {
  // No title and a title of blanks are treated alike; "  Weekly  " is shown as "Weekly".
  const QString trimmed = title.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? meetText("Ready to join?") : trimmed;
}

MeetMeetingInformation::MeetMeetingInformation(std::optional<QString> title, bool compact, QWidget* parent)
    : QLabel(parent), title_(std::move(title)), compact_(compact) {
  setObjectName(QStringLiteral("meetMeetingInformation"));
  // Titles are shown letter for letter: one with markup in it is not rendered as rich text.
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  QFont f = font();
  f.setPixelSize(compact ? 18 : 22);
  f.setWeight(QFont::DemiBold);
  setFont(f);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  setAccessibleDescription(QStringLiteral("heading"));
  applyColors();
  followMeetTexts(this, [this] {
    // full_ holds the uncut heading. elide() cuts from it and not from the text on screen, so a
    // heading that was shortened can grow back, and a screen reader gets the whole of it.
    full_ = meetLobbyHeading(title_);
    setAccessibleName(full_);
    elide();
  });
}

QSize MeetMeetingInformation::minimumSizeHint() const {
  // Never wider than what it is given: a long word is cut, not made to push the page wider.
  return {0, QLabel::minimumSizeHint().height()};
}

void MeetMeetingInformation::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  // While hidden the heading keeps its full text, so it is cut to size when it appears.
  elide();
}

void MeetMeetingInformation::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void MeetMeetingInformation::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

void MeetMeetingInformation::applyColors() {
  const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(meetCss(MeetTheme::colors(this).text));
  if (styleSheet() != sheet) setStyleSheet(sheet);
}

void MeetMeetingInformation::elide() {
  // At most two lines: what does not fit on them ends in an ellipsis.
  // Cut only to a width it has on screen (a hidden heading has none yet).
  if (!isVisible() || contentsRect().width() <= 0) {
    // Set only when it differs, here and at the end: a new text asks for a new layout, whose
    // resize leads back to this method.
    if (text() != full_) setText(full_);
    return;
  }
  const QFontMetrics metrics(font());
  const int width = contentsRect().width();
  QString shown = full_;
  const QRect two(0, 0, width, metrics.lineSpacing() * 2);
  // Measured with practically unlimited height, so the result is the height the whole text wants;
  // with a line spacing of 26 the limit is 52.
  if (metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, full_).height() > two.height()) {
    // The longest start of the text that fits two lines, with the ellipsis.
    int lo = 0;
    int hi = int(full_.size());
    while (lo < hi) {
      // A binary search in which lo characters are known to fit and more than hi are not. If 23 of
      // 40 fit, it tries 20, 30, 25, 22, 23 and 24 and ends at 23. The + 1 rounds up: with lo 4
      // and hi 5, rounding down would try 4 for ever.
      const int mid = (lo + hi + 1) / 2;
      const QString candidate = full_.left(mid).trimmed() + QChar(0x2026);
      if (metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, candidate).height() <= two.height())
        lo = mid;
      else
        hi = mid - 1;
    }
    shown = full_.left(lo).trimmed() + QChar(0x2026);
  }
  if (text() != shown) setText(shown);
}

// ----- MeetParticipantIdentity -----

MeetParticipantIdentity::MeetParticipantIdentity(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetParticipantIdentity"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  avatarHost_ = new QWidget(this);
  // The host keeps its size while setIdentity swaps the avatar inside it, so the texts beside it
  // do not jump.
  avatarHost_->setFixedSize(38, 38);
  new QVBoxLayout(avatarHost_);
  avatarHost_->layout()->setContentsMargins(0, 0, 0, 0);
  row->addWidget(avatarHost_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = meetPlainLabel(QString(), this, 14, true);
  name_->setObjectName(QStringLiteral("meetIdentityName"));
  name_->setWordWrap(false);
  subtitle_ = meetPlainLabel(QString(), this, 12);
  subtitle_->setObjectName(QStringLiteral("meetIdentitySubtitle"));
  subtitle_->setWordWrap(false);
  // One line each: a long name is cut rather than widening the card.
  for (QLabel* l : {name_, subtitle_}) l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(name_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  applyColors();
  followMeetTexts(this, [this] { retext(); });
}

void MeetParticipantIdentity::setIdentity(const QString& name, const QString& avatarSeed, const QString& photoUrl,
                                          std::optional<QString> subtitle, bool guest) {
  rawName_ = name;
  customSubtitle_ = std::move(subtitle);
  guest_ = guest;
  QString shown = meetAvatarName(name);
  if (shown.isEmpty()) shown = meetText("You");
  // The picture covers the avatar when there is one; the initials show until it is there and
  // when it cannot be had.
  const QString photo = photoUrl.trimmed();
  // The line breaks keep the parts apart, so "ab" with "c" differs from "a" with "bc". A call that
  // changes only the subtitle or the guest flag leaves the avatar, and a picture it may have
  // loaded, in place.
  const QString key = shown + QLatin1Char('\n') + avatarSeed + QLatin1Char('\n') + photo;
  if (key != avatarKey_) {
    avatarKey_ = key;
    while (QLayoutItem* item = avatarHost_->layout()->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    // Without a seed the shown name serves as one.
    avatar_ = new MeetAvatar(shown, photo, avatarSeed.isEmpty() ? shown : avatarSeed, 38, nullptr, avatarHost_);
    avatarHost_->layout()->addWidget(avatar_);
  }
  retext();
}

void MeetParticipantIdentity::retext() {
  QString shown = meetAvatarName(rawName_);
  if (shown.isEmpty()) shown = meetText("You");
  name_->setText(shown);
  // A subtitle that was passed in wins even when it is empty, and it is shown as given; only the
  // two standard lines are translated.
  subtitle_->setText(customSubtitle_ ? *customSubtitle_ : guest_ ? meetText("Joining as guest") : meetText("Joining as host"));
  // Read out as one phrase, such as "Bo, Joining as guest".
  setAccessibleName(name_->text() + QStringLiteral(", ") + subtitle_->text());
}

QString MeetParticipantIdentity::nameText() const { return name_->text(); }
QString MeetParticipantIdentity::subtitleText() const { return subtitle_->text(); }

void MeetParticipantIdentity::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

void MeetParticipantIdentity::applyColors() {
  const MeetColors colors = MeetTheme::colors(this);
  const QString nameSheet = QStringLiteral("color: %1; background: transparent;").arg(meetCss(colors.text));
  const QString subSheet = QStringLiteral("color: %1; background: transparent;").arg(meetCss(colors.textMuted));
  if (name_->styleSheet() != nameSheet) name_->setStyleSheet(nameSheet);
  if (subtitle_->styleSheet() != subSheet) subtitle_->setStyleSheet(subSheet);
}

// ----- MeetJoinAction -----

MeetJoinAction::MeetJoinAction(const QString& icon, QWidget* parent) : QPushButton(parent), icon_(icon) {
  setObjectName(QStringLiteral("meetJoinAction"));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont f = font();
  f.setPixelSize(15);
  f.setWeight(QFont::DemiBold);
  setFont(f);
  // Runs only while the button is busy; paintEvent asks it for the angle of the arc.
  spinner_ = new MeetSpinnerTurn(this);
}

void MeetJoinAction::setAction(const QString& label, const QString& busyLabel, bool busy) {
  busy_ = busy;
  setText(busy ? busyLabel : label);
  setAccessibleName(text());
  // Busy turns the button off, but the end of busy does not turn it on again: that is left to the
  // caller, who knows whether joining is possible.
  if (busy) setEnabled(false);
  spinner_->setRunning(busy);
  update();
}

void MeetJoinAction::setGlyph(const QString& glyph) {
  if (glyph == icon_) return;
  icon_ = glyph;
  update();
}

QSize MeetJoinAction::sizeHint() const {
  const QFontMetrics metrics(font());
  // A label of 100 pixels asks for 100 + 20 for the glyph + 10 for the gap + 40 for the sides =
  // 170. The glyph's room is counted even without one, so the width does not depend on it.
  return {metrics.horizontalAdvance(text()) + 20 + 10 + 40, std::max(52, metrics.height() + 24)};
}

// Narrower than the label may need; paintEvent then shortens the text.
QSize MeetJoinAction::minimumSizeHint() const { return {120, sizeHint().height()}; }

// Draws the whole button itself and does not call the base class, so the states (off, pressed,
// hovered, focused) have to be told apart here.
void MeetJoinAction::paintEvent(QPaintEvent*) {
  const MeetColors colors = MeetTheme::colors(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled();
  QColor fill(kOrange);
  if (!enabled) fill.setAlphaF(0.45);
  if (enabled && isDown()) fill = fill.darker(110);
  else if (enabled && underMouse()) fill = fill.lighter(106);
  p.setPen(hasFocus() ? QPen(QColor(colors.accent), 2) : Qt::NoPen);
  p.setBrush(fill);
  // One pixel inside the edge, so the focus ring, two pixels wide, is not cut off by the widget's
  // border.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
  QColor ink(Qt::white);
  // A busy button is off as well, but its label stays fully white because it tells what is going
  // on.
  if (!enabled && !busy_) ink.setAlphaF(0.7);
  p.setFont(font());
  const QFontMetrics metrics(font());
  // Rounded up, with a pixel to spare: eliding measures the text to the fraction of a pixel, and a
  // label given its rounded width exactly can lose its last letters.
  const int labelWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
  const int lead = busy_ ? 18 : icon_.isEmpty() ? 0 : 20;
  const int gap = lead > 0 ? 10 : 0;
  // Glyph, gap and label are centred as one block. In a width of 300 a label of 101 makes 20 + 10
  // + 101 = 131, starting at 84 with the text at 114. In a width of 120 the block is held to 96,
  // which leaves 66 for the label.
  const int total = std::min(width() - 24, lead + gap + labelWidth);
  int x = (width() - total) / 2;
  const int cy = height() / 2;
  if (busy_) {
    paintMeetSpinnerArc(p, QRectF(x, cy - 9, 18, 18), Qt::white, 2.2, spinner_->angle());
  } else if (!icon_.isEmpty()) {
    QFont iconFont = font();
    iconFont.setPixelSize(20);
    iconFont.setWeight(QFont::Normal);
    p.setFont(iconFont);
    p.setPen(ink);
    p.drawText(QRect(x, cy - 12, 20, 24), Qt::AlignCenter, icon_);
    // Back to the label's own font, in which labelWidth was measured; the larger glyph font would
    // overflow the space.
    p.setFont(font());
  }
  x += lead + gap;
  p.setPen(ink);
  p.drawText(QRect(x, 0, total - lead - gap, height()), Qt::AlignVCenter | Qt::AlignLeft,
             metrics.elidedText(text(), Qt::ElideRight, total - lead - gap));
}

}  // namespace tesmo::meet
