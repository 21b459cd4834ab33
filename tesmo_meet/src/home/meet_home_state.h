#pragma once
// The meetings home without its view: starting a meeting and copying its link, joining by link
// or code (with the wait for a host who has not started yet), rejoining and ending the host's
// running meetings, the running meetings with their elapsed-time anchors, the waiting line of a
// scheduled start, the look-up of the typed room and the recent meeting content. Every timer runs
// on an injected scheduler and every time reading on an injected clock, so that the rules about
// seconds are tested on a manual clock. Loads that may overlap carry a generation: an answer of
// an older load never replaces a newer one. The view (meet_home_view.h) draws it and rebuilds on
// `changed`.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_meet/src/core/meet_config.h"
#include "tesmo_meet/src/core/meet_event.h"
#include "tesmo_meet/src/home/meet_home_backend.h"

namespace tesmo::meet {

class TesmoMeetClient;
// Current time (UTC) and the timers of the home.
struct MeetHomeClock {
  std::function<QDateTime()> now;       // the system clock when unset
  socketio::Scheduler* scheduler = nullptr;  // the Qt timers when unset
};

struct MeetHomeConfig {
  std::shared_ptr<MeetHomeBackend> backend;
  std::optional<MeetUserIdentity> identity;
  // Present only when the user can host: each call yields the authority of one host action, or
  // none when the user is not signed in.
  std::function<QCoro::Task<std::optional<MeetHostAuth>>()> hostAuth;
  // A home that does not host (a meeting link's join page) but knows the signed-in user on this
  // server: their authority, used only to go into a running meeting of theirs as its host
  // instead of asking to join it.
  std::function<QCoro::Task<std::optional<MeetHostAuth>>()> ownMeetingAuth;
  MeetLaunchRequest launchRequest;
  // The features the meeting server offers (capability names).
  QSet<QString> features;
  // Every event the home reports (launch events) goes to onEvent, then to the client's event
  // stream when a client is given.
  std::function<void(const MeetEvent&)> onEvent;
  std::shared_ptr<TesmoMeetClient> client;
};

enum class MeetHomeMode { start, join };

// A field of the join form.
enum class MeetHomeField { name, email, link };
struct MeetHomeFieldError {
  MeetHomeField field = MeetHomeField::name;
  QString text;
  bool operator==(const MeetHomeFieldError&) const = default;
};

class MeetHomeState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kActiveRefreshMs = 10000;
  static constexpr int kWaitingRefreshMs = 5000;
  static constexpr int kLookupDebounceMs = 500;
  static constexpr int kAwaitingHostPollMs = 10000;

  MeetHomeState(MeetHomeConfig config, MeetHomeHost* host, MeetHomeClock clock = {}, QObject* parent = nullptr);
  ~MeetHomeState() override;

  // Applies the launch request and starts the refreshes.
  void start();
  // Stops every timer; later answers store nothing. Safe to call again.
  void dispose();
  // A new launch request (applied when it differs from the current one).
  void setLaunchRequest(const MeetLaunchRequest& request);

  // ----- what the view shows -----
  const MeetHomeConfig& config() const { return config_; }
  bool canHost() const { return bool(config_.hostAuth); }
  bool supports(const QString& feature) const { return config_.features.contains(feature); }
  MeetHomeMode mode() const { return mode_; }
  void setMode(MeetHomeMode mode);
  bool busy() const { return busy_; }
  bool roomOpen() const { return roomOpen_; }
  const QString& titleText() const { return title_; }
  const QString& linkText() const { return link_; }
  const QString& nameText() const { return name_; }
  const QString& emailText() const { return email_; }
  void setTitleText(const QString& text);
  // Every change of the link field schedules the look-up of the code it holds.
  void setLinkText(const QString& text);
  void setNameText(const QString& text);
  void setEmailText(const QString& text);
  bool microphoneOn() const { return micOn_; }
  bool cameraOn() const { return camOn_; }
  void setMicrophoneOn(bool on);
  void setCameraOn(bool on);
  const MeetMediaPolicy& policy() const { return policy_; }
  void setPolicy(const MeetMediaPolicy& policy);
  // "You" when neither the identity nor the name field names the user.
  QString displayName() const;
  // The user's avatar in the lobby: its colour seed (the identity's e-mail, else the display
  // name) and the address of the identity's picture (empty without one).
  QString lobbyAvatarSeed() const;
  QString lobbyAvatarUrl() const;
  bool needsIdentityFields() const { return !config_.identity || !config_.identity->isComplete(); }
  // What a join found wrong with one of the fields the user typed: shown next to that field
  // until the user changes it.
  const std::optional<MeetHomeFieldError>& fieldError() const { return fieldError_; }

  // Running meetings.
  bool activeMeetingsEnabled() const { return supports(QStringLiteral("hostRejoin")) && canHost(); }
  const QList<ActiveMeeting>& activeMeetings() const { return activeMeetings_; }
  const QHash<QString, MeetEvent>& activeTimers() const { return activeTimers_; }
  const std::optional<MeetFailure>& activeMeetingsError() const { return activeMeetingsError_; }
  bool activeMeetingsLoading() const { return activeMeetingsLoading_; }
  bool activeMeetingsLoaded() const { return activeMeetingsLoaded_; }
  bool showActiveMeetings() const {
    return activeMeetingsEnabled() && (!activeMeetings_.isEmpty() || activeMeetingsError_.has_value());
  }
  const std::optional<QString>& rejoiningMeetingId() const { return rejoiningMeetingId_; }
  const std::optional<QString>& endingMeetingId() const { return endingMeetingId_; }

  // The waiting line of a scheduled start.
  bool canCountWaiting() const;
  const std::optional<int>& waitingAhead() const { return waitingAhead_; }

  // The look-up of the link field.
  const std::optional<RoomLookup>& lookup() const { return lookup_; }
  const std::optional<QString>& lookupCode() const { return lookupCode_; }
  bool lookupBusy() const { return lookupBusy_; }
  bool awaitingHost() const { return awaitingHostCode_.has_value(); }
  const std::optional<QString>& awaitingHostCode() const { return awaitingHostCode_; }
  // Server clock minus local clock.
  qint64 serverSkewMs() const { return serverSkewMs_; }

  // Recent meeting content.
  bool historyEnabled() const;
  const QList<MeetCollaborationHistoryEntry>& history() const { return history_; }
  bool historyLoading() const { return historyLoading_; }
  bool historyLoaded() const { return historyLoaded_; }

  QDateTime now() const;

  // ----- operations (each reports its own failures and never fails to its caller) -----
  QCoro::Task<void> startMeeting();
  // The guest join of the link field's code, or of the given code.
  QCoro::Task<void> joinMeeting(std::optional<QString> code = std::nullopt);
  QCoro::Task<void> rejoinMeeting(ActiveMeeting meeting);
  QCoro::Task<void> endMeeting(ActiveMeeting meeting);
  QCoro::Task<void> loadActiveMeetings(bool showLoading = false);
  QCoro::Task<void> loadHistory();
  QCoro::Task<void> loadWaitingAhead();
  // The link of a running meeting to the clipboard; the message once it is there.
  QCoro::Task<void> copyActiveMeetingLink(ActiveMeeting meeting);

  // The texts of the end confirmation for a meeting.
  static QString endConfirmationText(const ActiveMeeting& meeting);
  // What the home says when a start or join failed other than with the meeting service's own
  // failure: the words of the failure, then what went wrong.
  static QString startFailedText(const QString& error);
  static QString joinFailedText(const QString& error);

 Q_SIGNALS:
  void changed();

 private:
  bool shown() const { return !disposed_; }
  template <typename T>
  bool assign(T& field, const T& value);
  void toast(const QString& text);
  void applyLaunchRequest();
  void configureActiveMeetingRefresh();
  void configureWaitingAheadRefresh();
  void scheduleLookup();
  QCoro::Task<void> runLookup(QString code);
  void startAwaitingHost(const QString& code);
  QCoro::Task<void> pollAwaitingHost(QString code);
  void stopAwaitingHost();
  void recordServerSkew(const RoomLookup& lookup);
  std::optional<std::pair<QString, QString>> resolveGuestIdentity();
  void setFieldError(MeetHomeField field, const QString& text);
  void clearFieldError(MeetHomeField field);
  // The user's authority when the meeting is one of their running meetings (ownMeetingAuth).
  QCoro::Task<std::optional<MeetHostAuth>> ownRunningMeetingAuth(QString meetingId, QString code);
  QCoro::Task<void> openRoomRoute(std::function<QCoro::Task<void>()> open);
  QCoro::Task<void> copyLinkQuietly(QString meetingId);
  // A periodic timer on the scheduler (cancelled by setting the handle slot to 0).
  void every(socketio::Scheduler::Handle& slot, int ms, std::function<void()> tick);
  void cancel(socketio::Scheduler::Handle& slot);
  socketio::Scheduler& scheduler() const;

  MeetHomeConfig config_;
  MeetHomeHost* host_;
  MeetHomeClock clock_;
  bool started_ = false;
  bool disposed_ = false;

  MeetHomeMode mode_ = MeetHomeMode::join;
  bool busy_ = false;
  bool roomOpen_ = false;
  QString title_, link_, name_, email_;
  std::optional<MeetHomeFieldError> fieldError_;
  bool micOn_ = true;
  bool camOn_ = false;
  MeetMediaPolicy policy_;

  QList<ActiveMeeting> activeMeetings_;
  QHash<QString, MeetEvent> activeTimers_;
  std::optional<MeetFailure> activeMeetingsError_;
  bool activeMeetingsLoading_ = false;
  bool activeMeetingsLoaded_ = false;
  quint64 activeGeneration_ = 0;
  socketio::Scheduler::Handle activeTimer_ = 0;
  std::optional<QString> rejoiningMeetingId_;
  std::optional<QString> endingMeetingId_;

  std::optional<int> waitingAhead_;
  quint64 waitingGeneration_ = 0;
  socketio::Scheduler::Handle waitingTimer_ = 0;

  std::optional<RoomLookup> lookup_;
  std::optional<QString> lookupCode_;
  bool lookupBusy_ = false;
  quint64 lookupGeneration_ = 0;
  socketio::Scheduler::Handle lookupDebounce_ = 0;
  std::optional<QString> awaitingHostCode_;
  socketio::Scheduler::Handle awaitingHostTimer_ = 0;
  qint64 serverSkewMs_ = 0;

  QList<MeetCollaborationHistoryEntry> history_;
  bool historyLoading_ = false;
  bool historyLoaded_ = false;
};

// The date line of a recent meeting: "Today", "Yesterday" (the calendar day before today in the
// given zone) or the full date, " · ", and the time of day; empty without any date.
QString meetHistoryEntryDate(const MeetCollaborationHistoryEntry& entry, const QDateTime& now,
                             const QTimeZone& zone = QTimeZone::systemTimeZone(), const QLocale& locale = QLocale());
// "Recording · Transcript · …", or "No retained content".
QString meetHistoryEntrySummary(const MeetCollaborationHistoryEntry& entry);
// "abc-123 · 2 participants · host connected" and the like.
QString meetActiveMeetingDetail(const ActiveMeeting& meeting);

// The text of a failure caught by a home task, for the log (never shown to the user).
QString meetHomeErrorText(const std::exception_ptr& error);

}  // namespace tesmo::meet
