/*
 * Shows the running or finished transcript as a strip with the latest lines, or as one short row
 * when the user has hidden it. The widgets are built once, and refresh then derives everything
 * visible from the room's capture controller. The two buttons only set the controller's visibility
 * flag, so the bar changes when refresh next runs. The same pass keeps the accessible name in step
 * with what is shown.
 */
#include "tesmo_meet/src/room/chrome/meet_caption_bar.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_icons.h"
#include "tesmo_meet/src/views/meet_style.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {
namespace {

// This many rows are built in the constructor and none are added later, so a caption beyond the
// third would have no row.
constexpr int kShownLines = 3;

// QLabel guesses the format by default, so a name or spoken text containing markup would be
// rendered as such. Plain text shows it as written.
QLabel* plain(QWidget* parent, int pixels, bool bold = false) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  QFont f = label->font();
  f.setPixelSize(pixels);
  if (bold) f.setWeight(QFont::DemiBold);
  label->setFont(f);
  return label;
}

}  // namespace

MeetCaptionBar::MeetCaptionBar(MeetRoomState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("meetCaptionBar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 10);
  column->setSpacing(0);

  hiddenRow_ = new QWidget(this);
  auto* hiddenLine = new QHBoxLayout(hiddenRow_);
  hiddenLine->setContentsMargins(0, 0, 0, 0);
  hiddenText_ = plain(hiddenRow_, 12);
  hiddenText_->setObjectName(QStringLiteral("meetCaptionHiddenText"));
  hiddenLine->addWidget(hiddenText_, 1);
  show_ = new QPushButton(hiddenRow_);
  show_->setObjectName(QStringLiteral("meetCaptionShow"));
  show_->setFlat(true);
  connect(show_, &QPushButton::clicked, this, [this] {
    // Checked at each click, as the bar can exist without a state or a capture controller.
    if (state_ && state_->capture()) state_->capture()->setCaptionsVisible(true);
  });
  hiddenLine->addWidget(show_);
  column->addWidget(hiddenRow_);

  shownBox_ = new QWidget(this);
  auto* shown = new QVBoxLayout(shownBox_);
  shown->setContentsMargins(0, 0, 0, 0);
  shown->setSpacing(2);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(6);
  icon_ = new QLabel(shownBox_);
  icon_->setTextFormat(Qt::PlainText);
  icon_->setFixedSize(14, 14);
  titleRow->addWidget(icon_);
  title_ = plain(shownBox_, 11, true);
  title_->setObjectName(QStringLiteral("meetCaptionTitle"));
  QFont spaced = title_->font();
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
  title_->setFont(spaced);
  titleRow->addWidget(title_, 1);
  hide_ = new QToolButton(shownBox_);
  hide_->setObjectName(QStringLiteral("meetCaptionHide"));
  hide_->setAutoRaise(true);
  hide_->setIconSize(QSize(16, 16));
  connect(hide_, &QToolButton::clicked, this, [this] {
    if (state_ && state_->capture()) state_->capture()->setCaptionsVisible(false);
  });
  titleRow->addWidget(hide_);
  shown->addLayout(titleRow);
  linesBox_ = new QVBoxLayout();
  linesBox_->setSpacing(2);
  for (int i = 0; i < kShownLines; ++i) {
    // One line: the speaker in bold, then the text, centred; two plain-text labels.
    auto* row = new QWidget(shownBox_);
    row->setObjectName(QStringLiteral("meetCaptionLine"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    // Together with the stretch at the end this centres the speaker and the text as one unit.
    line->addStretch();
    QLabel* name = plain(row, 14, true);
    name->setObjectName(QStringLiteral("meetCaptionSpeaker"));
    line->addWidget(name);
    QLabel* text = plain(row, 14);
    text->setObjectName(QStringLiteral("meetCaptionText"));
    text->setWordWrap(true);
    line->addWidget(text, 0);
    line->addStretch();
    linesBox_->addWidget(row);
    lineRows_.append(row);
    nameLabels_.append(name);
    lineLabels_.append(text);
  }
  shown->addLayout(linesBox_);
  column->addWidget(shownBox_);
  // The bar starts hidden, and refresh shows it once there is something to show.
  hide();
  // Comes after the widgets are built because the callback uses them. It ends in refresh, which
  // writes the other translated texts, so a change of language reaches those too.
  followMeetTexts(this, [this] {
    show_->setText(meetText("Show"));
    hide_->setToolTip(meetText("Hide the transcript"));
    hide_->setAccessibleName(hide_->toolTip());
    refresh();
  });
}

void MeetCaptionBar::paintEvent(QPaintEvent*) {
  // A dark, nearly opaque strip in either theme.
  QPainter p(this);
  p.fillRect(rect(), QColor(12, 14, 18, 235));
}

QString MeetCaptionBar::title() const { return title_->text(); }
// isHidden looks at the widget's own flag, so the answer does not depend on whether the window
// around the bar is on screen.
bool MeetCaptionBar::hiddenStrip() const { return !hiddenRow_->isHidden() && !isHidden(); }

// The name label already ends in ": ", so "Ana: " and "hello" join to "Ana: hello". While no one
// has spoken, the waiting text is returned as a line.
QStringList MeetCaptionBar::lines() const {
  QStringList out;
  for (int i = 0; i < lineRows_.size(); ++i)
    if (!lineRows_.at(i)->isHidden()) out << nameLabels_.at(i)->text() + lineLabels_.at(i)->text();
  return out;
}

void MeetCaptionBar::refresh() {
  MeetCaptureController* capture = state_ ? state_->capture() : nullptr;
  const bool live = capture && capture->state().transcriptionActive();
  // A transcript that has stopped stays up as long as it has segments; the bar goes only when
  // there is neither a running transcription nor anything to read.
  if (!capture || (!live && capture->segments().isEmpty())) {
    hide();
    return;
  }
  const MeetColors colors = MeetTheme::colors(this);
  const QString muted = meetCss(0xFFB8BEC8);
  if (!capture->captionsVisible()) {
    hiddenText_->setText(live ? meetText("Live transcript hidden") : meetText("Transcript hidden"));
    meetSetStyleSheet(hiddenText_, QStringLiteral("color: %1;").arg(muted));
    meetSetStyleSheet(show_, QStringLiteral("color: %1; font-weight: 600;").arg(meetCss(colors.accent)));
    hiddenRow_->show();
    shownBox_->hide();
    // This replaces the announced lines, so when the transcript is shown again the comparison at
    // the end finds a difference and announces them anew.
    setAccessibleName(hiddenText_->text());
    show();
    return;
  }
  hiddenRow_->hide();
  shownBox_->show();
  const QList<MeetTranscriptSegment> shownLines = capture->captions();
  const MeetCaptureState& s = capture->state();
  // With "auto" the title names the language of the newest line, so a last line in "en" gives the
  // label for "en". Before the first line there is only "auto" itself to label.
  const QString language =
      meetTranscriptionLanguageLabel(s.transcriptionLanguage == QLatin1String("auto") && !shownLines.isEmpty()
                                         ? shownLines.last().language
                                         : s.transcriptionLanguage);
  title_->setText((live ? meetText("Live transcript \u00B7 %1") : meetText("Transcript \u00B7 %1")).arg(language));
  meetSetStyleSheet(title_, QStringLiteral("color: %1;").arg(muted));
  const QIcon cc = meetIcon(QStringLiteral("closed_caption"), QColor::fromRgba(live ? colors.accent : colors.textFaint));
  icon_->setPixmap(cc.isNull() ? QPixmap() : cc.pixmap(14, 14));
  // Without an icon the label is hidden, so no gap is left before the title.
  icon_->setVisible(!cc.isNull());
  const QIcon close = meetIcon(QStringLiteral("close"), QColor(0xB8, 0xBE, 0xC8));
  hide_->setIcon(close);
  // The button needs a visible sign even without an icon source, so a multiplication sign stands
  // in. The text is cleared again once there is an icon.
  hide_->setText(close.isNull() ? QStringLiteral("\u00D7") : QString());
  QStringList spoken;
  for (int i = 0; i < lineLabels_.size(); ++i) {
    QLabel* label = lineLabels_.at(i);
    QLabel* name = nameLabels_.at(i);
    // The first row doubles as the waiting line. Its name is cleared so that an earlier speaker
    // does not remain, and the other rows fall to the next check and are hidden.
    if (shownLines.isEmpty() && i == 0) {
      name->clear();
      label->setText(meetText("Listening\u2026"));
      meetSetStyleSheet(label, QStringLiteral("color: %1;").arg(meetCss(colors.textFaint)));
      lineRows_.at(i)->show();
      continue;
    }
    if (i >= shownLines.size()) {
      lineRows_.at(i)->hide();
      continue;
    }
    const MeetTranscriptSegment& segment = shownLines.at(i);
    // state_ needs no check here, as the capture controller in use was taken from it.
    const QString speaker = state_->captionSpeaker(segment);
    name->setText(speaker + QStringLiteral(": "));
    label->setText(segment.text);
    // Lines run from oldest to newest: with two of them, index 1 is white and index 0 muted.
    // Colours are set on each pass because a row's place in that order changes.
    const bool newest = i == shownLines.size() - 1;
    const QString colour = QStringLiteral("color: %1;").arg(newest ? QStringLiteral("#FFFFFFFF") : muted);
    meetSetStyleSheet(name, colour);
    meetSetStyleSheet(label, colour);
    lineRows_.at(i)->show();
    spoken << speaker + QStringLiteral(": ") + segment.text;
  }
  // A live region for assistive technology: the shown lines, or that it waits for speech.
  const QString announced =
      spoken.isEmpty() ? meetText("Live transcript, waiting for speech") : spoken.join(QStringLiteral(". "));
  // Refresh can run without any change in the lines. Comparing first keeps a screen reader from
  // being told the same text again.
  if (accessibleName() != announced) {
    setAccessibleName(announced);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  // Shown last, so the bar appears with its rows already filled.
  show();
}

}  // namespace tesmo::meet
