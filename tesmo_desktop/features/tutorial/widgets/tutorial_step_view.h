#pragma once
// A page of the tutorial: the step's media in a 16:9 frame with a full-screen badge, its
// title and text in a scrolling column, and below it the progress dots when the topic has
// more than one step. A click on the media asks for the full-screen view.
#include <QWidget>

#include "tesmo_desktop/features/tutorial/models/tutorial_step.h"

class QLabel;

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

 Q_SIGNALS:
  void fullscreenRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TutorialStep step_;
  int index_;
  TutorialMediaPlayer* player_ = nullptr;
  TutorialProgressDots* dots_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* body_ = nullptr;
};

}  // namespace tesmo
