#pragma once
// What a participant sees in place of the room once the host ended the meeting and the server
// handed them a review token: a card asking "How was the meeting?" with five stars, an optional
// comment, "Submit review" and "Skip"; after a successful save a thank-you with "Done". The
// rating, the comment and whether it was saved live as long as the room screen. Saving goes to
// the meeting service with the review token; a failed save keeps the form for another try.
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/rules/meet_theme.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tesmo::meet {

class MeetSpinner;

class MeetRoomState;

class MeetReviewView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCommentLimit = 2048;
  static constexpr int kCardMaxWidth = 520;

  explicit MeetReviewView(MeetRoomState* state, QWidget* parent = nullptr);

  int rating() const { return rating_; }
  // Sets the chosen stars (1 to 5); a press on the chosen star keeps it.
  void setRating(int stars);
  bool submitting() const { return submitting_; }
  bool submitted() const { return submitted_; }
  // What the star row announces: "<r> out of 5 selected", or "No rating selected".
  QString ratingAnnouncement() const;
  // Saves the review once (nothing without a star, without a review token, or while saving).
  QCoro::Task<void> submit();
  void applyColors(const MeetColors& colors);

  QPlainTextEdit* comment() const { return comment_; }
  QPushButton* submitButton() const { return submit_; }
  QWidget* card() const { return card_; }

 Q_SIGNALS:
  // "Skip" or "Done": the room screen closes.
  void closeRequested();

 private:
  void refresh();
  void limitComment();

  QPointer<MeetRoomState> state_;
  int rating_ = 0;
  bool submitting_ = false;
  bool submitted_ = false;
  MeetColors colors_;
  QWidget* card_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QWidget* form_ = nullptr;
  QWidget* thanks_ = nullptr;
  QList<QLabel*> texts_;
  QList<QLabel*> mutedTexts_;
  QWidget* stars_ = nullptr;
  QList<QToolButton*> starButtons_;
  QPlainTextEdit* comment_ = nullptr;
  QLabel* counter_ = nullptr;
  QPushButton* submit_ = nullptr;
  MeetSpinner* spinner_ = nullptr;
  QPushButton* skip_ = nullptr;
  QLabel* check_ = nullptr;
};

}  // namespace tesmo::meet
