/*
 * Shows a card with two stacked pages, a rating form and a thank-you, and sends the rating with an
 * optional comment through the room state's API service. The rating and the two flags for saving
 * and saved are the shared state: setRating() and submit() change them, then call refresh(), which
 * derives the page, star glyphs, enabled controls and spinner from them. Colours take the same
 * path, since applyColors() restyles the widgets and ends in refresh(). The constructor therefore
 * has to build both pages before it applies colours. Leaving the view is left to whoever listens
 * to closeRequested().
 */
#include "tesmo_meet/src/room/panels/meet_review_view.h"
#include "tesmo_meet/src/rules/meet_theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_spinner.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

// Fixed rather than taken from MeetColors, so chosen stars keep this colour whichever palette
// applyColors() is given; only the empty ones follow the palette.
constexpr QRgb kAmber = 0xFFF59E0B;
constexpr int kSpinnerSize = 20;


}  // namespace

// Widgets are created here once and only restyled, shown or hidden later. The dark palette holds
// until applyColors() is called with another.
MeetReviewView::MeetReviewView(MeetRoomState* state, QWidget* parent)
    : QWidget(parent), state_(state), colors_(MeetColors::dark()) {
  setObjectName(QStringLiteral("meetReviewView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The canvas follows the viewport's width, so with the horizontal bar off a low window scrolls
  // only vertically.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* canvas = new QWidget(scroll);
  canvas->setAutoFillBackground(false);
  scroll->setWidget(canvas);
  scroll->viewport()->setAutoFillBackground(false);
  auto* centre = new QVBoxLayout(canvas);
  centre->setContentsMargins(16, 24, 16, 24);
  // Equal stretches above and below keep the card in the middle; they shrink to nothing once the
  // card needs the whole height.
  centre->addStretch();

  card_ = new QWidget(canvas);
  card_->setObjectName(QStringLiteral("meetReviewCard"));
  // Lets a plain QWidget paint the background, border and rounded corners that applyColors() sets
  // by style sheet.
  card_->setAttribute(Qt::WA_StyledBackground);
  card_->setMaximumWidth(kCardMaxWidth);
  // The vertical Maximum policy keeps the card at its content's height, so spare room goes to the
  // stretches around it.
  card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  centre->addWidget(card_, 0, Qt::AlignHCenter);
  centre->addStretch();
  auto* cardLayout = new QVBoxLayout(card_);
  cardLayout->setContentsMargins(28, 28, 28, 24);
  pages_ = new QStackedWidget(card_);
  cardLayout->addWidget(pages_);

  // The form.
  form_ = new QWidget(pages_);
  {
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    QLabel* title = meetPlainLabel(meetText("How was the meeting?"), form_, 22);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    title->setObjectName(QStringLiteral("meetReviewTitle"));
    // Labels put in texts_ or mutedTexts_ are recoloured by applyColors(); a label in neither list
    // needs its own line there, as check_ has.
    texts_ << title;
    column->addWidget(title);
    QLabel* privacy = meetPlainLabel(meetText("Your private review is visible only to the host."), form_, 14);
    privacy->setAlignment(Qt::AlignCenter);
    mutedTexts_ << privacy;
    column->addWidget(privacy);

    stars_ = new QWidget(form_);
    stars_->setObjectName(QStringLiteral("meetReviewStars"));
    auto* row = new QHBoxLayout(stars_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch();
    // Stars are appended in order, so list index i is star i + 1, which refresh() relies on. Each
    // handler captures its own k by value.
    for (int k = 1; k <= 5; ++k) {
      auto* star = new QToolButton(stars_);
      star->setObjectName(QStringLiteral("meetReviewStar%1").arg(k));
      star->setToolTip(meetText("%1 out of 5").arg(k));
      star->setAccessibleName(star->toolTip());
      star->setAutoRaise(true);
      star->setCursor(Qt::PointingHandCursor);
      star->setFixedSize(44, 44);
      QFont sf = star->font();
      sf.setPixelSize(30);
      star->setFont(sf);
      connect(star, &QToolButton::clicked, this, [this, k] { setRating(k); });
      starButtons_ << star;
      row->addWidget(star);
    }
    row->addStretch();
    column->addWidget(stars_);

    comment_ = new QPlainTextEdit(form_);
    comment_->setObjectName(QStringLiteral("meetReviewComment"));
    comment_->setAccessibleName(meetText("Comment (optional)"));
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    comment_->setTabChangesFocus(true);
    // Three lines high at least, six at most.
    const int line = comment_->fontMetrics().lineSpacing();
    // With a line spacing of 17 pixels the field is between 3 * 17 + 18 = 69 and 6 * 17 + 18 = 120
    // pixels high. The spacing is measured once, from the font the field has here.
    comment_->setMinimumHeight(3 * line + 18);
    comment_->setMaximumHeight(6 * line + 18);
    connect(comment_, &QPlainTextEdit::textChanged, this, &MeetReviewView::limitComment);
    QLabel* commentLabel = meetPlainLabel(meetText("Comment (optional)"), form_, 13);
    mutedTexts_ << commentLabel;
    column->addWidget(commentLabel);
    column->addWidget(comment_);
    counter_ = meetPlainLabel(QString(), form_, 12);
    counter_->setObjectName(QStringLiteral("meetReviewCounter"));
    counter_->setAlignment(Qt::AlignRight);
    mutedTexts_ << counter_;
    column->addWidget(counter_);

    submit_ = new QPushButton(meetText("Submit review"), form_);
    submit_->setObjectName(QStringLiteral("meetReviewSubmit"));
    submit_->setMinimumHeight(40);
    // A click handler cannot await, so the coroutine is detached; submit() itself guards against a
    // second run.
    connect(submit_, &QPushButton::clicked, this, [this] { meetDetach(submit(), this); });
    // The spinner stands in the middle of the button in place of its text while saving.
    auto* inside = new QHBoxLayout(submit_);
    inside->setContentsMargins(0, 0, 0, 0);
    // A small turning arc in the text colour, shown while the review is being saved.
    spinner_ = new MeetSpinner(kSpinnerSize, 2.5, 2, {40, 12}, submit_);
    spinner_->setObjectName(QStringLiteral("meetReviewSaving"));
    spinner_->hide();
    inside->addWidget(spinner_, 0, Qt::AlignCenter);
    column->addWidget(submit_);
    skip_ = new QPushButton(meetText("Skip"), form_);
    skip_->setObjectName(QStringLiteral("meetReviewSkip"));
    skip_->setFlat(true);
    // Skipping sends nothing and only asks for the view to be closed.
    connect(skip_, &QPushButton::clicked, this, &MeetReviewView::closeRequested);
    column->addWidget(skip_, 0, Qt::AlignHCenter);
  }
  pages_->addWidget(form_);

  // The thank-you.
  thanks_ = new QWidget(pages_);
  {
    auto* column = new QVBoxLayout(thanks_);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);
    check_ = meetPlainLabel(QStringLiteral("\u2714"), thanks_, 52);
    check_->setAlignment(Qt::AlignCenter);
    check_->setAccessibleName(meetText("Saved"));
    column->addWidget(check_);
    QLabel* thanks = meetPlainLabel(meetText("Thank you for your review."), thanks_, 20);
    thanks->setObjectName(QStringLiteral("meetReviewThanks"));
    thanks->setAlignment(Qt::AlignCenter);
    texts_ << thanks;
    column->addWidget(thanks);
    auto* done = new QPushButton(meetText("Done"), thanks_);
    done->setObjectName(QStringLiteral("meetReviewDone"));
    done->setMinimumHeight(40);
    connect(done, &QPushButton::clicked, this, &MeetReviewView::closeRequested);
    column->addWidget(done);
  }
  pages_->addWidget(thanks_);

  // Has to follow the building of both pages: it dereferences check_, spinner_ and the Done button
  // without null checks.
  applyColors(colors_);
  refresh();
}

// A number outside 1 to 5, or a call after the review was saved, is ignored.
void MeetReviewView::setRating(int stars) {
  if (stars < 1 || stars > 5 || submitted_) return;
  const bool changed = stars != rating_;
  rating_ = stars;
  refresh();
  // refresh() has already given the star row its new accessible name, so a screen reader reacting
  // to this event reads the new rating. Pressing the chosen star again announces nothing.
  if (changed && QAccessible::isActive()) {
    QAccessibleEvent event(stars_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

QString MeetReviewView::ratingAnnouncement() const {
  return rating_ > 0 ? meetText("%1 out of 5 selected").arg(rating_) : meetText("No rating selected");
}

// Runs until the server answers, while the view or the room may go away. The QPointers live in the
// coroutine's frame and are checked again after the await, before a member or the state is
// touched.
QCoro::Task<void> MeetReviewView::submit() {
  QPointer<MeetReviewView> self(this);
  QPointer<MeetRoomState> state = state_;
  if (!state || submitting_ || submitted_ || rating_ < 1) co_return;
  const std::optional<QString> reviewToken = state->params().token.reviewToken;
  if (!reviewToken) co_return;
  // Set before the await, so a second call during saving stops at the guard above.
  submitting_ = true;
  refresh();
  const QString text = comment_->toPlainText().trimmed();
  // A comment of nothing but white space is sent as no comment.
  const std::optional<QString> comment = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
  // A local copy, so the service object used by the pending call does not depend on the room state
  // staying alive.
  const MeetApiService api = state->params().api;
  const auto saved = co_await api.saveReview(state->meetingId(), *reviewToken, comment, rating_);
  if (!self) co_return;
  if (saved.ok()) {
    // From here on refresh() shows the thank-you and setRating() and submit() do nothing. A
    // failure leaves the flag unset, with rating and comment still in the form.
    submitted_ = true;
  } else if (state) {
    state->toast(meetText("Your review could not be saved. Please try again."));
  }
  // Cleared on success and failure alike; otherwise a failed save would leave the form locked.
  submitting_ = false;
  refresh();
}

// Runs on each text change and at the end of refresh(). Length is counted in UTF-16 units, so many
// emoji count as two.
void MeetReviewView::limitComment() {
  const QString text = comment_->toPlainText();
  if (text.size() > kCommentLimit) {
    // Cut what was typed or pasted beyond the limit, keeping the cursor at the end of the text.
    const QSignalBlocker block(comment_);
    // The blocked signals keep this call from re-entering limitComment() through textChanged. Of
    // 2100 pasted units, the first 2048 stay.
    comment_->setPlainText(text.left(kCommentLimit));
    comment_->moveCursor(QTextCursor::End);
  }
  // Reads the field again because it may just have been cut, so the counter then shows 2048/2048.
  counter_->setText(QStringLiteral("%1/%2").arg(comment_->toPlainText().size()).arg(kCommentLimit));
}

// Can be called at any time and repeatedly, as it only derives what is shown from the fields.
void MeetReviewView::refresh() {
  pages_->setCurrentWidget(submitted_ ? thanks_ : form_);
  for (int i = 0; i < starButtons_.size(); ++i) {
    QToolButton* star = starButtons_.at(i);
    // A rating of 3 fills indexes 0, 1 and 2; a rating of 0 fills none.
    const bool filled = i < rating_;
    star->setText(filled ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    star->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }")
                            .arg(meetCss(filled ? kAmber : colors_.textMuted)));
    star->setEnabled(!submitting_);
  }
  stars_->setAccessibleName(ratingAnnouncement());
  // Read-only rather than disabled, so the comment stays readable while it is being sent.
  comment_->setReadOnly(submitting_);
  submit_->setEnabled(rating_ >= 1 && !submitting_);
  submit_->setText(submitting_ ? QString() : meetText("Submit review"));
  // The visible text is empty while the spinner runs, so the name is set explicitly for screen
  // readers.
  submit_->setAccessibleName(meetText("Submit review"));
  spinner_->setVisible(submitting_);
  skip_->setEnabled(!submitting_);
  // Also gives the counter its first text, 0/2048, before anything is typed.
  limitComment();
}

void MeetReviewView::applyColors(const MeetColors& colors) {
  colors_ = colors;
  card_->setStyleSheet(QStringLiteral("#meetReviewCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                           .arg(meetCss(colors.surface), meetCss(colors.border)));
  for (QLabel* l : std::as_const(texts_)) l->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.text)));
  for (QLabel* l : std::as_const(mutedTexts_)) l->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.textMuted)));
  check_->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.accent)));
  comment_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                                         "border-radius: 10px; padding: 6px; }")
                              .arg(meetCss(colors.surfaceRaised), meetCss(colors.text), meetCss(colors.border)));
  const QString primary = QStringLiteral(
                              "QPushButton { background: %1; color: white; border: none; border-radius: 10px; "
                              "font-weight: 600; padding: 8px 16px; } QPushButton:disabled { background: %2; color: %3; }")
                              .arg(meetCss(colors.accent), meetCss(colors.controlFill), meetCss(colors.textFaint));
  submit_->setStyleSheet(primary);
  // The Done button has no member and is found by object name, so the name here and in the
  // constructor must stay the same.
  thanks_->findChild<QPushButton*>(QStringLiteral("meetReviewDone"))->setStyleSheet(primary);
  skip_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 6px 12px; }")
                           .arg(meetCss(colors.textMuted)));
  spinner_->setColor(QColor::fromRgba(colors.text));
  // Star styles are written in refresh() and use colors_.textMuted, so empty stars would keep the
  // old colour without this call.
  refresh();
}

}  // namespace tesmo::meet
