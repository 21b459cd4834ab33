#pragma once
// The caption bar under the room's main area: the live transcript's last three lines (the
// speaker's name as this viewer may see it, then the text; the newest line bright), titled with
// the spoken language, with a button to hide it; hidden, a strip that says so with "Show".
// Nothing while no transcription runs and no line is held. Everything in it is plain text.
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tesmo::meet {

class MeetRoomState;

class MeetCaptionBar : public QWidget {
  Q_OBJECT
 public:
  explicit MeetCaptionBar(MeetRoomState* state, QWidget* parent = nullptr);
  void refresh();

  // What it shows (tests, screen readers).
  QString title() const;
  QStringList lines() const;
  bool hiddenStrip() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<MeetRoomState> state_;
  QWidget* hiddenRow_ = nullptr;
  QLabel* hiddenText_ = nullptr;
  QPushButton* show_ = nullptr;
  QWidget* shownBox_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* hide_ = nullptr;
  QVBoxLayout* linesBox_ = nullptr;
  QList<QWidget*> lineRows_;
  QList<QLabel*> nameLabels_;
  QList<QLabel*> lineLabels_;
};

}  // namespace tesmo::meet
