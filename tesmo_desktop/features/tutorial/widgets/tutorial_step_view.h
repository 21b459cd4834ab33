#pragma once
// A page of the tutorial: the step's media in a 16:9 frame with a full-screen badge, its
// title and text in a scrolling column, and below it the progress dots when the topic has
// more than one step. A click on the media asks for the full-screen view. The media leaves the
// text the height it needs (it shrinks, centred, to a thumbnail; with no room even for that it
// steps aside), so the whole text reads without scrolling.
#include <QWidget>

#include "tesmo_desktop/features/tutorial/models/tutorial_step.h"

class QLabel;
class QScrollArea;
class QSpacerItem;

namespace tesmo {

class TutorialMediaPlayer;
class TutorialProgressDots;

class TutorialStepView : public QWidget {
  Q_OBJECT
 public:
  TutorialStepView(const TutorialStep& step, int index, int count, QWidget* parent = nullptr);

  const TutorialStep& step() const { return step_; }
  int index() const { return index_; }
  TutorialMediaPlayer* player() const { return player_; }
  TutorialProgressDots* dots() const { return dots_; }
  QString title() const;
  QString body() const;
  // The column that scrolls when the page is too low for its text.
  QScrollArea* scrollArea() const;
  // The smallest thumbnail of the media (16:9) beside a long text.
  static constexpr int kSmallestMediaHeight = 54;

 Q_SIGNALS:
  void fullscreenRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr int kPagePadding = 20;
  static constexpr int kTitleGap = 8;
  static constexpr int kMediaGap = 16;
  void fitMedia();

  TutorialStep step_;
  int index_;
  TutorialMediaPlayer* player_ = nullptr;
  TutorialProgressDots* dots_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* body_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QSpacerItem* mediaGap_ = nullptr;
};

}  // namespace tesmo
