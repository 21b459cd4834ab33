#pragma once
// The scheduled-meetings card of the Meetings tab: the tenant's scheduled meetings (upcoming
// first, past ones on request), with create, edit, copy link, save as a calendar file, delete
// and start. createScheduleSection builds it from the root's services.
#include <QDate>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/meetings/scheduling/schedule_service.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/models/meet_room_records.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tesmo {

struct AppServices;
class ScheduleRow;

struct ScheduleSectionOptions {
  QString host;  // the tenant host (preference sip_domain)
  // The tenant's meeting client, for join links (none when there is none).
  std::function<QCoro::Task<std::shared_ptr<meet::TesmoMeetClient>>()> client;
  bool canStart = false;  // the signed-in meeting identity is complete
  int maxListHeight = 360;
  std::function<void(const ScheduledMeeting&)> onStart;
  std::optional<QString> timezone;  // the tenant's zone
};

// The launch request that starts a scheduled meeting in the meetings panel.
meet::MeetLaunchRequest scheduledLaunchRequest(const ScheduledMeeting& meeting);

class ScheduleSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kExpandedKey = "meet_schedule_expanded";

  explicit ScheduleSection(ScheduleSectionOptions options, QWidget* parent = nullptr);
  ~ScheduleSection() override;

  // New values from the tab; a new host clears the list and loads it anew.
  void setOptions(ScheduleSectionOptions options);
  const ScheduleSectionOptions& options() const { return options_; }

  // Chooses where a calendar file goes (tests); the default (also after an empty picker) asks
  // with the save dialog. An empty path means the user cancelled.
  using SavePathPicker = std::function<QString(QWidget* parent, const QString& suggestedName)>;
  static void setSavePathPicker(SavePathPicker picker);

  QCoro::Task<void> load();
  void toggleExpanded();
  void setShowPast(bool show);
  QCoro::Task<void> openForm(std::optional<ScheduledMeeting> meeting);
  QCoro::Task<void> copyLink(ScheduledMeeting meeting);
  QCoro::Task<void> addToCalendar(ScheduledMeeting meeting);
  QCoro::Task<void> remove(ScheduledMeeting meeting);
  void start(const ScheduledMeeting& meeting);

  bool expanded() const { return expanded_; }
  bool showPast() const { return showPast_; }
  bool loadFailed() const { return loadFailed_; }
  const std::optional<QList<ScheduledMeeting>>& meetings() const { return meetings_; }
  QList<ScheduleRow*> rows() const;
  bool compact() const { return width() < 480; }
  std::shared_ptr<const ScheduleService> service() const { return service_; }

  QPushButton* header() const { return header_; }
  QLabel* chevron() const { return arrow_; }
  QLabel* countPill() const { return count_; }
  QPushButton* pastToggle() const { return pastToggle_; }
  QPushButton* createButton() const { return create_; }
  QWidget* errorStrip() const { return errorStrip_; }
  QPushButton* retryButton() const { return retry_; }
  QLabel* emptyMessage() const { return empty_; }
  QWidget* spinner() const { return spinner_; }
  // The last notice shown (and whether it was an error), also without a snack-bar host.
  QString lastToast() const { return lastToast_; }
  bool lastToastWasError() const { return lastToastError_; }

 Q_SIGNALS:
  void loaded();
  void toastShown(const QString& text, bool error);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<bool> confirmDelete(const ScheduledMeeting& meeting);
  void toast(const QString& text, bool error = false);
  void rebuild();
  void applyTexts();
  // The colours of the theme in force (the rows take theirs when rebuilt).
  void applyColors();

  ScheduleSectionOptions options_;
  std::shared_ptr<const ScheduleService> service_;
  std::optional<QList<ScheduledMeeting>> meetings_;
  bool loadFailed_ = false;
  bool showPast_ = false;
  bool expanded_ = false;
  quint64 generation_ = 0;
  bool lastCompact_ = false;
  QString lastToast_;
  bool lastToastError_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QPushButton* header_ = nullptr;
  QLabel* arrow_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* pastToggle_ = nullptr;
  QPushButton* create_ = nullptr;
  QWidget* errorStrip_ = nullptr;
  QLabel* errorIcon_ = nullptr;
  QLabel* errorText_ = nullptr;
  QPushButton* retry_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* divider_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* empty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
};

// One meeting of the card.
class ScheduleRow : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> onStart, onCopyLink, onEdit, onAddToCalendar, onDelete;
  };
  ScheduleRow(const ScheduledMeeting& meeting, bool compact, bool canStart, Actions actions, QWidget* parent = nullptr);

  const ScheduledMeeting& meeting() const { return meeting_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* timeLabel() const { return time_; }
  QLabel* inviteesLabel() const { return invitees_; }
  QPushButton* startPill() const { return startPill_; }
  QPushButton* copyPill() const { return copyPill_; }  // null in compact rows
  QPushButton* moreButton() const { return more_; }
  // The texts of the more-actions menu, in order (the divider left out).
  QStringList menuTexts() const;
  // Runs the menu item at index (of menuTexts).
  void triggerMenu(int index);
  // The time text: "All day", or start – end with the zone's name when it differs from ours.
  static QString timeText(const ScheduledMeeting& meeting, const QString& allDayText, const QLocale& locale);
  static std::optional<QString> foreignZone(const std::optional<QString>& zone);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ScheduledMeeting meeting_;
  Actions actions_;
  QLabel* title_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* invitees_ = nullptr;
  QPushButton* startPill_ = nullptr;
  QPushButton* copyPill_ = nullptr;
  QPushButton* more_ = nullptr;
};

// The card for the signed-in tenant, from the root's services: host from the preferences, the
// meeting client of the root's meeting service, the tenant's zone from the schedule access.
ScheduleSection* createScheduleSection(const AppServices& services, std::function<void(const ScheduledMeeting&)> onStart,
                                       bool canStart, int maxListHeight, QWidget* parent = nullptr);

}  // namespace tesmo
