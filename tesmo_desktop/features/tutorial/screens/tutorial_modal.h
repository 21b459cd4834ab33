#pragma once
// The tutorial: a modal dialog over the window (barrier black at 50 %) with the topic list on
// the left and the current topic's steps on the right, one page per step, Back and Next (or
// Finish on the last step) below. Every opening starts at the first topic and step.
#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QVariantAnimation>

#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/tutorial/models/tutorial_topic.h"

class QLabel;
class QPushButton;

namespace tesmo {

class TutorialStepView;

// The pages of one topic side by side; one page in view at a time. Moves between neighbouring
// pages slide (220 ms, ease-out cubic); jumps do not.
class TutorialPager : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSlideMs = 220;
  explicit TutorialPager(QWidget* parent = nullptr);

  void setPages(const QList<QWidget*>& pages);
  int count() const { return pages_.size(); }
  QWidget* page(int index) const { return pages_.value(index); }
  // The page in view (during a slide, the one that covers most of the view).
  int currentPage() const { return current_; }
  void animateToPage(int index);
  void jumpToPage(int index);
  bool isSliding() const { return slide_.state() == QAbstractAnimation::Running; }

 Q_SIGNALS:
  void pageChanged(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void place();
  QList<QWidget*> pages_;
  double offset_ = 0;  // in pages
  int current_ = 0;
  QVariantAnimation slide_;
};

class TutorialModal : public GlassModal {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 720;
  static constexpr int kMinHeight = 628;

  // The dialog over context's window, not yet open (open() shows it; finished() is its end).
  TutorialModal(QWidget* context, bool preLoginOnly);
  // Opens the tutorial; the dialog deletes itself once closed, after its finished() signal.
  static TutorialModal* show(QWidget* context, bool preLoginOnly = false);

  const QList<TutorialTopic>& topics() const { return topics_; }
  int topicIndex() const { return topicIndex_; }
  int stepIndex() const { return stepIndex_; }
  TutorialPager* pager() const { return pager_; }
  TutorialStepView* stepView(int index) const;
  QPushButton* backButton() const { return back_; }
  QPushButton* nextButton() const { return next_; }
  QAbstractButton* closeButton() const { return close_; }
  QAbstractButton* topicRow(int index) const { return rows_.value(index); }
  // The full-screen view of the current step, while it is open.
  GlassModal* fullscreen() const { return fullscreen_; }

  void nextStep();
  void prevStep();
  void selectTopic(int index);
  void openFullscreen();

  // The dialog's box in a window of this size.
  static QRect boxFor(const QRect& area);

 protected:
  void placeContent(const QRect& area) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void showTopic();
  void setStep(int index);
  void retranslate();

  QList<TutorialTopic> topics_;
  int topicIndex_ = 0;
  int stepIndex_ = 0;
  GlassDialogSurface* surface_ = nullptr;
  QLabel* title_ = nullptr;
  QAbstractButton* close_ = nullptr;
  QList<QAbstractButton*> rows_;
  TutorialPager* pager_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  QPointer<GlassModal> fullscreen_;
};

}  // namespace tesmo
