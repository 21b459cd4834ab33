/*
 * Builds the header's row of action buttons and capture chips, plus a separate pair of marks for
 * phones, and keeps them in step with the room. The constructor creates every widget once; after
 * that refresh is the one place that decides visibility, text, icon and colour, from the room's
 * state, the host panel and the two mode flags. Clicks on the capture buttons go through toggle to
 * the host panel, and palette, language and mode changes all end in refresh. It can therefore be
 * called at any time and as often as needed.
 */
#include "tesmo_meet/src/room/chrome/meet_room_header.h"
#include "tesmo_meet/src/rules/meet_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "tesmo_meet/src/room/panels/meet_host_control.h"
#include "tesmo_meet/src/room/sheets/meet_room_invite.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/views/meet_icons.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/views/meet_style.h"

namespace tesmo::meet {
namespace {

constexpr QRgb kRed = 0xFFE53935;

// Starts hidden; refresh gives it text, style and visibility.
QLabel* chip(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->hide();
  return label;
}

// An 18 px mark of the phone header: the icon, or a text stand-in without an icon source.
QLabel* phoneMark(const QString& name, const QString& tip, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setFixedSize(18, 18);
  label->setAlignment(Qt::AlignCenter);
  label->setToolTip(tip);
  label->setAccessibleName(tip);
  label->hide();
  return label;
}

// The mark is reused on each refresh and may change between icon and text. A QLabel holds one or
// the other and the later call wins, so each branch clears the unwanted content first and sets the
// wanted one last.
void setMark(QLabel* mark, const QIcon& icon, const QString& fallback, QRgb colour) {
  if (icon.isNull()) {
    mark->setPixmap({});
    mark->setText(fallback);
    meetSetStyleSheet(mark, QStringLiteral("color: %1; font-size: 11px; font-weight: 700;").arg(meetCss(colour)));
  } else {
    mark->setText({});
    mark->setPixmap(icon.pixmap(QSize(18, 18), mark->devicePixelRatioF()));
  }
}

}  // namespace

// Each font starts from the widget's present one, so family and other traits are kept; the elapsed
// time keeps its own weight.
void meetStyleHeaderTexts(QLabel* title, QWidget* elapsed, bool phone) {
  QFont t = title->font();
  t.setPixelSize(phone ? 14 : 16);
  t.setWeight(QFont::DemiBold);
  title->setFont(t);
  QFont e = elapsed->font();
  e.setPixelSize(phone ? 13 : 14);
  elapsed->setFont(e);
}

void meetStyleHeaderButton(QAbstractButton* button, const MeetColors& colors, QRgb tone) {
  // Zero means no tone. As a QRgb it is fully transparent, so it cannot be mistaken for an opaque
  // colour.
  const QRgb colour = tone ? tone : colors.text;
  button->setFixedHeight(32);
  button->setIconSize(QSize(18, 18));
  button->setCursor(Qt::PointingHandCursor);
  // The 16 px radius is half the fixed height of 32, which makes the ends round; change both
  // together.
  meetSetStyleSheet(button, QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                       "border-radius: 16px; padding: 0 14px; font-weight: 600; }"
                                       "QPushButton:hover { background: %3; }"
                                       "QPushButton:disabled { color: %4; border-color: %5; }")
                            .arg(meetCss(colour), meetCss(tone ? tone : colors.border), meetCss(colors.controlFill),
                                 meetCss(colors.textFaint), meetCss(colors.border)));
}

MeetRoomHeaderActions::MeetRoomHeaderActions(MeetRoomState* state, MeetRosterDock* roster, QWidget* parent)
    : QWidget(parent), state_(state), roster_(roster) {
  setObjectName(QStringLiteral("meetRoomHeaderActions"));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(8);
  copyLink_ = new QPushButton(meetText("Copy link"), this);
  copyLink_->setObjectName(QStringLiteral("meetRoomCopyLink"));
  connect(copyLink_, &QPushButton::clicked, this, [this] {
    // The dock is held weakly and looked up at each click, so the button does nothing while there
    // is no dock or no invite.
    if (roster_ && roster_->invite()) roster_->invite()->copyLink();
  });
  row_->addWidget(copyLink_);
  recordingChip_ = chip(QStringLiteral("meetRoomRecordingChip"), this);
  row_->addWidget(recordingChip_);
  transcribingChip_ = chip(QStringLiteral("meetRoomTranscribingChip"), this);
  row_->addWidget(transcribingChip_);
  record_ = new QPushButton(this);
  record_->setObjectName(QStringLiteral("meetRoomRecord"));
  connect(record_, &QPushButton::clicked, this, [this] { toggle(true); });
  row_->addWidget(record_);
  transcribe_ = new QPushButton(this);
  transcribe_->setObjectName(QStringLiteral("meetRoomTranscribe"));
  connect(transcribe_, &QPushButton::clicked, this, [this] { toggle(false); });
  row_->addWidget(transcribe_);
  // A child of the parent and not of this widget, so the marks can sit elsewhere in the header and
  // stay visible when the actions row is hidden.
  phoneMarks_ = new QWidget(parent);
  phoneMarks_->setObjectName(QStringLiteral("meetPhoneCaptureMarks"));
  auto* marks = new QHBoxLayout(phoneMarks_);
  marks->setContentsMargins(0, 0, 0, 0);
  marks->setSpacing(6);
  phoneRecording_ = phoneMark(QStringLiteral("meetPhoneRecordingDot"), meetText("Recording in progress"), phoneMarks_);
  marks->addWidget(phoneRecording_);
  phoneTranscribing_ =
      phoneMark(QStringLiteral("meetPhoneTranscribingMark"), meetText("Live transcription in progress"), phoneMarks_);
  marks->addWidget(phoneTranscribing_);
  phoneMarks_->hide();
  // Comes last because refresh touches all the widgets made above without null checks.
  refresh();
}

// A null widget is ignored. Widgets that are not buttons, such as a progress display, just take
// their place in the row; buttons are also remembered, so that each refresh styles them and
// icon-only mode applies to them.
void MeetRoomHeaderActions::adopt(QWidget* widget) {
  if (!widget) return;
  row_->addWidget(widget);
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) adopted_.append(button);
  refresh();
}

void MeetRoomHeaderActions::setIconOnly(bool iconOnly) {
  if (iconOnly_ == iconOnly) return;
  iconOnly_ = iconOnly;
  refresh();
}

void MeetRoomHeaderActions::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) refresh();
  if (event->type() == QEvent::LanguageChange) {
    // The new text must be set before refresh. In icon-only mode the button's text is empty and
    // refresh would otherwise reuse the label stored in the old language; with text present it
    // stores that one and empties the button again.
    copyLink_->setText(meetText("Copy link"));
    refresh();
  }
}

// Starts or stops a capture through the host panel; without a panel the click has no effect. The
// row is refreshed twice: right after the request starts, for the busy look, and again when it
// finishes, for the outcome.
void MeetRoomHeaderActions::toggle(bool recording) {
  MeetHostControlPanel* host = roster_ ? roster_->hostControl() : nullptr;
  if (!host) return;
  // The request may outlast this widget, so the completion checks a weak pointer before touching
  // it.
  QPointer<MeetRoomHeaderActions> self(this);
  QCoro::connect(recording ? host->toggleRecording() : host->toggleTranscription(), this, [self] {
    if (self) self->refresh();
  });
  // The request is on its way: the button shows it at once.
  refresh();
}

void MeetRoomHeaderActions::setPhone(bool phone) {
  if (phone == phone_) return;
  phone_ = phone;
  refresh();
}

// Sets everything from scratch instead of tracking what changed. Styles and icons come before the
// label pass at the end, which needs to know whether each button has an icon. Does nothing once
// the room state is gone.
void MeetRoomHeaderActions::refresh() {
  if (!state_) return;
  const MeetColors colors = MeetTheme::colors(this);
  const MeetRoomFeatures& features = state_->params().features;
  // One copy serves the whole pass, so chips, buttons and marks agree; without a capture object a
  // default state stands in.
  const MeetCaptureState capture = state_->capture() ? state_->capture()->state() : MeetCaptureState{};

  // The phone header's marks: for everybody, host or not.
  phoneRecording_->setVisible(capture.recordingActive());
  phoneTranscribing_->setVisible(capture.transcriptionActive());
  setMark(phoneRecording_, meetIcon(QStringLiteral("fiber_manual_record"), QColor::fromRgba(kRed)),
          QStringLiteral("\u25CF"), kRed);
  setMark(phoneTranscribing_, meetIcon(QStringLiteral("closed_caption"), QColor::fromRgba(colors.text)),
          QStringLiteral("CC"), colors.text);
  // The two marks follow the capture even in the wide layout; only their container depends on the
  // phone flag, so setPhone needs no other bookkeeping.
  phoneMarks_->setVisible(phone_ && (capture.recordingActive() || capture.transcriptionActive()));
  MeetHostControlPanel* host = roster_ ? roster_->hostControl() : nullptr;
  // Being host is not enough, the room must offer the feature too. A host in a room without
  // recording gets the chip, like a guest, while a recording runs.
  const bool hostRecords = state_->isHost() && features.meetingRecording;
  const bool hostTranscribes = state_->isHost() && features.meetingTranscription;
  // Adopted buttons keep their own icon and text here. Entries whose button was deleted have
  // become null and are skipped.
  for (const QPointer<QAbstractButton>& b : std::as_const(adopted_))
    if (b) meetStyleHeaderButton(b, colors);
  meetStyleHeaderButton(copyLink_, colors);
  copyLink_->setIcon(meetIcon(QStringLiteral("link"), QColor::fromRgba(colors.text)));

  // Chips for those who cannot control the capture.
  const QString chipStyle = QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: 16px; "
                                           "padding: 0 12px; font-weight: 600; }");
  recordingChip_->setText(meetText("\u25CF Recording"));
  recordingChip_->setFixedHeight(32);
  meetSetStyleSheet(recordingChip_, chipStyle.arg(meetCss(kRed), meetCss(kRed)));
  recordingChip_->setVisible(capture.recordingActive() && !hostRecords);
  transcribingChip_->setText(meetText("CC Transcribing"));
  transcribingChip_->setFixedHeight(32);
  meetSetStyleSheet(transcribingChip_, chipStyle.arg(meetCss(colors.text), meetCss(colors.border)));
  transcribingChip_->setVisible(capture.transcriptionActive() && !hostTranscribes);

  // The host's controls in their place.
  const bool recordBusy = host && host->recordingBusy();
  // The button also needs the host panel, which supplies its label and busy flag.
  record_->setVisible(hostRecords && host);
  record_->setText(host ? host->recordingLabel() : QString());
  record_->setEnabled(!recordBusy);
  meetStyleHeaderButton(record_, colors, capture.recordingActive() ? kRed : 0);
  // Busy takes precedence over the running state, so a stop request shows the hourglass and not
  // the stop icon until it finishes.
  record_->setIcon(recordBusy ? meetIcon(QStringLiteral("hourglass_empty"), QColor::fromRgba(colors.textFaint))
                   : capture.recordingActive() ? meetIcon(QStringLiteral("stop"), QColor::fromRgba(kRed))
                                               : meetIcon(QStringLiteral("fiber_manual_record"), QColor::fromRgba(kRed)));
  const bool transcribeBusy = host && host->transcriptionBusy();
  transcribe_->setVisible(hostTranscribes && host);
  transcribe_->setText(host ? host->transcriptionLabel() : QString());
  // Set anew on each pass because icon-only mode replaces it with the label below; this brings the
  // longer hint back when the labels return.
  transcribe_->setToolTip(capture.transcriptionActive() ? meetText("Stop transcription")
                                                        : meetText("Transcribe this meeting"));
  transcribe_->setEnabled(!transcribeBusy);
  const QRgb transcribeTone = capture.transcriptionActive() ? colors.accent : 0;
  meetStyleHeaderButton(transcribe_, colors, transcribeTone);
  transcribe_->setIcon(transcribeBusy ? meetIcon(QStringLiteral("hourglass_empty"), QColor::fromRgba(colors.textFaint))
                       : capture.transcriptionActive()
                           ? meetIcon(QStringLiteral("closed_caption"), QColor::fromRgba(colors.accent))
                           : meetIcon(QStringLiteral("closed_caption_outlined"), QColor::fromRgba(colors.text)));
  // Icons only: the label moves to the tooltip (kept as the accessible name either way).
  QList<QAbstractButton*> buttons{copyLink_, record_, transcribe_};
  for (const QPointer<QAbstractButton>& b : std::as_const(adopted_))
    if (b) buttons << b.data();
  for (QAbstractButton* b : buttons) {
    // The property keeps the label while the button shows none. Going icon-only stores "Copy link"
    // and empties the text; the next pass finds no text and takes the stored label, and leaving
    // the mode writes it back.
    QString label = b->property("meetLabel").toString();
    if (!b->text().isEmpty()) label = b->text();
    b->setProperty("meetLabel", label);
    b->setAccessibleName(label);
    // A button without an icon keeps its text, or it would be blank.
    const bool bare = iconOnly_ && !b->icon().isNull();
    b->setText(bare ? QString() : label);
    // A tooltip the header gave carries the label in the present language (a tooltip of the
    // button's own is left alone).
    if (bare || b->toolTip().isEmpty() || b->toolTip() == b->property("meetShownTip").toString()) {
      b->setToolTip(label);
      // Remembering the tooltip lets the next pass recognise it as the header's. After a language
      // change it still equals the stored one, so it is replaced by the new label; a tooltip set
      // by someone else differs and stays while labels are shown.
      b->setProperty("meetShownTip", b->toolTip());
    }
  }
}

}  // namespace tesmo::meet
