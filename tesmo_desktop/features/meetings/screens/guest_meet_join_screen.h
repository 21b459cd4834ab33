#pragma once
// The page that brings a guest into a meeting: it asks for the meeting link or code (and the
// server when a bare code is pasted), prepares a meeting client for the target's server, and
// then shows the meetings home for that meeting in join mode (with the camera and microphone
// preview, devices and background of the lobby), with its waiting room and room on a page stack
// of its own. It is pushed on the root navigator from the login screen or for a
// meeting link, and pops itself.
//
// A link whose server is not the signed-in tenant's own (scheme, host and port compared
// exactly) is not contacted until the user presses Continue: the page shows which server the
// link leads to first.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/meetings/models/meet_join_resolution.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/models/meet_room_records.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QStackedWidget;
class QTimer;

namespace tesmo::meet {
class MeetHomeLobbyView;
}  // namespace tesmo::meet

namespace tesmo {

class MeetService;
struct MeetJoinSetup;

class GuestMeetJoinScreen : public QWidget, public meet::MeetHomeHost {
  Q_OBJECT
 public:
  enum class Stage { entry, joining, unreachable, panel };

  // serverHost: the host typed in the login form (or empty); meetingLink: the meeting address
  // of a link (or empty).
  GuestMeetJoinScreen(MeetService* meet, QString serverHost, QString meetingLink, QWidget* parent = nullptr);
  ~GuestMeetJoinScreen() override;

  // Whether the link's server may be contacted without asking: the signed-in tenant's own.
  static bool isOwnServer(const QString& meetingLink);

  Stage stage() const { return stage_; }
  const std::optional<meet::MeetJoinTarget>& target() const { return target_; }
  const std::optional<meet::MeetJoinProblem>& problem() const { return problem_; }
  bool inMeeting() const { return inMeeting_; }
  QLineEdit* linkField() const { return linkField_; }
  QLineEdit* hostField() const { return hostField_; }
  bool hostFieldShown() const { return hostShown_; }
  QLabel* problemLabel() const { return problemText_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* originNotice() const { return originNotice_; }
  QLabel* unreachableLabel() const { return unreachableBody_; }
  QPushButton* continueButton() const { return continue_; }
  QPushButton* backButton() const { return back_; }
  meet::MeetHomeState* home() const { return home_; }
  meet::MeetHomeView* homeView() const { return homeView_; }
  // The lobby's camera and microphone preview with its choices, and its column.
  meet::MeetHomeLobby* lobby() const { return lobby_; }
  meet::MeetHomeLobbyView* lobbyView() const;
  // The page on top of the home (waiting room or room), or null.
  QWidget* topPage() const;
  QString lastToast() const { return lastToast_; }

  // Continue: resolves the fields and prepares the client for the target's server.
  void continueJoin();
  // "Change server": back to the form, the fields as they were.
  void editTarget();
  // The back button: asks first while in a meeting, then pops the page.
  QCoro::Task<void> leave();

  // The meetings home's host.
  QCoro::Task<void> openRoom(meet::MeetHomeRoomRequest request) override;
  QCoro::Task<void> openWaitingRoom(meet::MeetHomeWaitingRequest request) override;
  void toast(const QString& text) override;
  QCoro::Task<bool> writeClipboard(QString text) override;
  QCoro::Task<std::optional<bool>> confirmEnd(QString title, QString text) override;

 Q_SIGNALS:
  void stageChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCoro::Task<void> join(quint64 generation, meet::MeetJoinTarget target);
  QCoro::Task<bool> confirmLeave();
  void setStage(Stage stage);
  void showProblem();
  void buildPanel(const MeetJoinSetup& setup, const QSet<QString>& features);
  void clearPanel();
  void setInMeeting(bool on);

  QPointer<MeetService> meet_;
  Stage stage_ = Stage::entry;
  std::optional<meet::MeetJoinTarget> target_;
  std::optional<meet::MeetJoinProblem> problem_;
  // Each Continue takes the next number; only the newest one's client is shown.
  quint64 joinGeneration_ = 0;
  bool inMeeting_ = false;
  bool hostShown_ = false;
  bool leaving_ = false;

  QLabel* title_ = nullptr;
  QLabel* headerHost_ = nullptr;
  QPushButton* back_ = nullptr;
  QStackedLayout* body_ = nullptr;
  QWidget* entry_ = nullptr;
  QLineEdit* linkField_ = nullptr;
  QWidget* hostBox_ = nullptr;
  QLineEdit* hostField_ = nullptr;
  QWidget* problemRow_ = nullptr;
  QLabel* problemText_ = nullptr;
  QLabel* originNotice_ = nullptr;
  QPushButton* continue_ = nullptr;
  QWidget* joining_ = nullptr;
  QWidget* unreachable_ = nullptr;
  QLabel* unreachableBody_ = nullptr;
  QStackedWidget* panel_ = nullptr;
  QLabel* toastLabel_ = nullptr;
  QTimer* toastTimer_ = nullptr;
  QString lastToast_;

  std::shared_ptr<meet::TesmoMeetClient> client_;
  std::optional<meet::MeetCapabilities> capabilities_;
  QPointer<meet::MeetHomeState> home_;
  QPointer<meet::MeetHomeView> homeView_;
  QPointer<meet::MeetHomeLobby> lobby_;
};

// Pushes the guest join page on the root navigator; the page, or null without a navigator.
GuestMeetJoinScreen* pushGuestMeetJoin(MeetService* meet, const QString& serverHost, const QString& meetingLink);

}  // namespace tesmo
