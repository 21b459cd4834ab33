#pragma once
// The Meet page of the navigation window: it prepares the meeting client of the signed-in tenant
// and the user's identity, asks the meeting service what it offers (loading, unavailable with
// "Try again", or the meetings), and hosts the meetings home with its own page stack: the rooms
// it opens lie over the home inside this page, so a connected meeting keeps running while the
// user looks at other pages (the layout keeps this screen while a meeting is live).
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "tesmo_desktop/features/meetings/screens/meet_page_wait.h"
#include "tesmo_meet/src/core/meet_file_drop_host.h"
#include "tesmo_meet/src/home/meet_home_backend.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"

class QLabel;
class QStackedLayout;
class QStackedWidget;
class QTimer;

namespace tesmo::meet {
class MeetHistoryScreen;
class MeetHomeLobby;
class MeetHomeLobbyView;
class MeetRoomScreen;
class TesmoMeetClient;
}  // namespace tesmo::meet

namespace tesmo {

struct AppServices;
class MeetService;
class ScheduleSection;
struct ScheduledMeeting;

class MeetScreen : public QWidget, public meet::MeetHomeHost {
  Q_OBJECT
 public:
  enum class View { loading, unavailable, home };

  explicit MeetScreen(const AppServices& services, QWidget* parent = nullptr);
  ~MeetScreen() override;

  View view() const { return view_; }
  // The message of the unavailable view.
  QString unavailableText() const;
  meet::MeetHomeState* home() const { return home_; }
  meet::MeetHomeView* homeView() const { return homeView_; }
  // The home's pre-join preview and its column.
  meet::MeetHomeLobby* lobby() const { return lobby_; }
  meet::MeetHomeLobbyView* lobbyView() const;
  // The room on top of the home, or null.
  meet::MeetRoomScreen* room() const;
  QString lastToast() const { return lastToast_; }
  // The history page of a recent meeting on top of the home, or null.
  meet::MeetHistoryScreen* historyPage() const;
  // Opens what a recent meeting left behind over the home; finishes when it is closed.
  QCoro::Task<void> openHistory(QString meetingId);
  // The scheduled-meetings card in the home, or null (no scheduling for this account or host).
  ScheduleSection* scheduleCard() const;
  // Files dropped anywhere on the page, or pasted into it, go to the open meeting's chat (null
  // until the meeting client is ready, or when it has no attachment delegate). It takes them
  // only while the page is the one shown.
  meet::MeetFileDropHost* dropHost() const { return dropHost_; }

  // The meetings home's host.
  QCoro::Task<void> openRoom(meet::MeetHomeRoomRequest request) override;
  QCoro::Task<void> openWaitingRoom(meet::MeetHomeWaitingRequest request) override;
  void toast(const QString& text) override;
  QCoro::Task<bool> writeClipboard(QString text) override;
  QCoro::Task<std::optional<bool>> confirmEnd(QString title, QString text) override;

 Q_SIGNALS:
  void viewChanged();

 private:
  QCoro::Task<void> load();
  QCoro::Task<void> loadCapabilities();
  void setView(View view);
  void buildHome();
  void popTo(QWidget* route);
  // Places or removes the scheduled-meetings card as the account's scheduling allows.
  void placeScheduleCard();
  int scheduleListHeight() const;
  // Starts a scheduled meeting in the home: a start request for its room that runs at once.
  void startScheduled(const ScheduledMeeting& meeting);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Once the meetings home is on screen, a meeting is likely: the media's one-time start-up
  // begins then, off the GUI thread, so that the first join does not wait for it.
  void prepareMeetingMedia();

  // The root may free its services before the window frees this page.
  QPointer<MeetService> meet_;
  std::unique_ptr<AppServices> services_;
  View view_ = View::loading;
  QStackedLayout* stack_ = nullptr;
  QWidget* loadingView_ = nullptr;
  QWidget* unavailableView_ = nullptr;
  QLabel* unavailableMessage_ = nullptr;
  QStackedWidget* navigator_ = nullptr;
  QLabel* toastLabel_ = nullptr;
  QTimer* toastTimer_ = nullptr;
  QString lastToast_;

  std::shared_ptr<meet::TesmoMeetClient> client_;
  std::optional<meet::MeetUserIdentity> identity_;
  std::optional<meet::MeetCapabilities> capabilities_;
  // Each capability load takes the next number; only the newest one's answer counts.
  quint64 capabilityGeneration_ = 0;
  QPointer<meet::MeetHomeState> home_;
  QPointer<meet::MeetHomeView> homeView_;
  meet::MeetHomeLobby* lobby_ = nullptr;  // a child of this screen
  QPointer<meet::MeetFileDropHost> dropHost_;
};

}  // namespace tesmo
