#pragma once
// The guest's waiting room on screen: the pre-join page with the camera preview beside (or, on a
// narrow page, above) the waiting card. While waiting the card shows the meeting's heading, the
// waiting time, the webinar's details, who is asking, the trouble notice and "Cancel and leave";
// once the request has ended, the outcome with "Back to the lobby". It draws the waiting state
// (meet_waiting_state.h) and calls its operations.
#include <QPointer>
#include <QWidget>

#include "tesmo_meet/src/home/meet_waiting_state.h"

class QLabel;
class QPushButton;

namespace tesmo::meet {

class MeetLobbyCard;
class MeetLobbyLayout;
class MeetLobbyNotice;
class MeetMeetingInformation;
class MeetParticipantIdentity;
class MeetWebinarDetails;

class MeetWaitingView : public QWidget {
  Q_OBJECT
 public:
  explicit MeetWaitingView(MeetWaitingState* state, QWidget* parent = nullptr);

  MeetWaitingState* state() const { return state_; }
  QWidget* waitingPanel() const { return waiting_; }
  QWidget* outcomePanel() const { return outcomePanel_; }
  QLabel* waitingLineLabel() const { return line_; }
  MeetLobbyNotice* troubleNotice() const { return trouble_; }
  QLabel* outcomeTitleLabel() const { return outcomeTitle_; }
  QLabel* outcomeDetailLabel() const { return outcomeDetail_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* microphoneButton() const { return microphone_; }
  QPushButton* cameraButton() const { return camera_; }
  // The page and the card's parts.
  MeetLobbyLayout* lobbyLayout() const { return layout_; }
  QWidget* card() const;
  // The heading in the card (wide page) and the compact one above the preview (narrow page).
  MeetMeetingInformation* cardHeading() const { return heading_; }
  MeetMeetingInformation* pageHeading() const { return pageHeading_; }
  MeetParticipantIdentity* identity() const { return identity_; }
  // The webinar's details, or null for a plain meeting.
  MeetWebinarDetails* webinarDetails() const { return webinar_; }
  // The camera preview beside the card (above it on a narrow page); its own buttons then stand
  // for the card's microphone and camera choices. The view takes ownership.
  void setPreviewColumn(QWidget* column);
  QWidget* previewColumn() const;

 private:
  void rebuild();

  QPointer<MeetWaitingState> state_;
  MeetLobbyLayout* layout_ = nullptr;
  MeetLobbyCard* card_ = nullptr;
  MeetMeetingInformation* heading_ = nullptr;
  QWidget* headingBlock_ = nullptr;
  MeetMeetingInformation* pageHeading_ = nullptr;
  QWidget* waiting_ = nullptr;
  QLabel* line_ = nullptr;
  MeetWebinarDetails* webinar_ = nullptr;
  MeetParticipantIdentity* identity_ = nullptr;
  MeetLobbyNotice* trouble_ = nullptr;
  QWidget* controls_ = nullptr;
  QPushButton* microphone_ = nullptr;
  QPushButton* camera_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QWidget* outcomePanel_ = nullptr;
  QLabel* outcomeTitle_ = nullptr;
  QLabel* outcomeDetail_ = nullptr;
  QPushButton* back_ = nullptr;
  QList<QLabel*> mutedLabels_;
};

}  // namespace tesmo::meet
