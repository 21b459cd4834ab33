#pragma once
// The guest's waiting room on screen: while waiting, the heading with the waiting time, who is
// asking, the trouble notice and the microphone and camera choices for the room, and "Cancel
// and leave"; once the request has ended, the outcome with "Back to the lobby". It draws the
// waiting state (meet_waiting_state.h) and calls its operations.
#include <QPointer>
#include <QRgb>
#include <QWidget>

#include "tesmo_meet/src/home/meet_waiting_state.h"

class QBoxLayout;
class QLabel;
class QPushButton;

namespace tesmo::meet {

class MeetWaitingView : public QWidget {
  Q_OBJECT
 public:
  explicit MeetWaitingView(MeetWaitingState* state, QWidget* parent = nullptr);

  MeetWaitingState* state() const { return state_; }
  QWidget* waitingPanel() const { return waiting_; }
  QWidget* outcomePanel() const { return outcomePanel_; }
  QLabel* waitingLineLabel() const { return line_; }
  QLabel* troubleLabel() const { return trouble_; }
  QLabel* outcomeTitleLabel() const { return outcomeTitle_; }
  QLabel* outcomeDetailLabel() const { return outcomeDetail_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* microphoneButton() const { return microphone_; }
  QPushButton* cameraButton() const { return camera_; }
  // The camera preview beside the card (under it on a narrow page); its own buttons then stand
  // for the card's microphone and camera choices. The view takes ownership.
  void setPreviewColumn(QWidget* column);
  QWidget* previewColumn() const { return previewColumn_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void placeColumns();
  // The card in the meeting theme around the view (known once placed; follows its changes).
  void restyle();

  QPointer<MeetWaitingState> state_;
  QWidget* waiting_ = nullptr;
  QLabel* line_ = nullptr;
  QLabel* trouble_ = nullptr;
  QWidget* controls_ = nullptr;
  QPushButton* microphone_ = nullptr;
  QPushButton* camera_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QWidget* outcomePanel_ = nullptr;
  QLabel* outcomeTitle_ = nullptr;
  QLabel* outcomeDetail_ = nullptr;
  QPushButton* back_ = nullptr;
  QBoxLayout* centre_ = nullptr;
  QWidget* card_ = nullptr;
  QWidget* previewColumn_ = nullptr;
  QRgb styledSurface_ = 0;
};

}  // namespace tesmo::meet
