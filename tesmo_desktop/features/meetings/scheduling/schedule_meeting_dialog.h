#pragma once
// The schedule dialog: creates a scheduled meeting or edits one (date, times or all day,
// duration, zone, title, invitees, repeat, lobby bypass, description, host permissions),
// validates the form and saves it through the schedule service. It closes with true once the
// server accepted the meeting; the card shows the notice and reloads.
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QTime>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/meetings/scheduling/schedule_service.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tesmo {

class ScheduleHostPermissions;
class ScheduleInternalUsersField;
class SchedulePickerField;
class ScheduleTimezoneField;

class ScheduleMeetingDialog : public QWidget {
  Q_OBJECT
 public:
  // Duration values as stored on the server.
  static inline const QString kSelectTime = QStringLiteral("Select Time");
  static inline const QString kCustom = QStringLiteral("Custom");
  static inline const QString kDoesNotRepeat = QStringLiteral("Does Not Repeat");
  static inline const QString kOrganizersOnly = QStringLiteral("Only organizers and co-organizers");
  static const QStringList& durationValues();
  static const QStringList& repeatValues();
  static const QStringList& bypassValues();

  // now: the moment the start values of a new meeting are taken from.
  ScheduleMeetingDialog(std::shared_ptr<const ScheduleService> service, std::optional<ScheduledMeeting> meeting,
                        std::optional<QString> timezone, QDateTime now = QDateTime::currentDateTime(),
                        QWidget* parent = nullptr);
  ~ScheduleMeetingDialog() override;

  // Shows the dialog over context's window; true once a save went through, false on Cancel or
  // Close.
  static QCoro::Task<bool> showDialog(QWidget* context, std::optional<ScheduledMeeting> meeting,
                                std::optional<QString> timezone, std::shared_ptr<const ScheduleService> service);
  // The dialog that showDialog() has open now, or null (for tests and the card's teardown).
  static ScheduleMeetingDialog* current();

  // What the pickers hand back (the date picker, the start and end time pickers).
  void applyDate(const QDate& date);
  void applyStart(const QTime& time);
  void applyEnd(const QTime& time);
  void chooseDuration(const QString& value);
  void setAllDay(bool allDay);

  bool editing() const { return meeting_.has_value(); }
  QDate date() const { return date_; }
  QTime start() const { return start_; }
  QTime end() const { return end_; }
  bool allDay() const { return allDay_; }
  QString duration() const { return duration_; }
  QString timezone() const { return timezone_; }
  QString durationValue() const;
  int lengthMinutes() const;
  int customLengthMinutes() const;
  std::optional<QString> timeError() const { return timeError_; }
  bool busy() const { return busy_; }
  QJsonObject policy() const { return policy_; }
  QStringList repeatOptions() const { return repeatOptions_; }
  QStringList bypassOptions() const { return bypassOptions_; }

  QLineEdit* titleField() const { return title_; }
  QLineEdit* emailsField() const { return emails_; }
  QPlainTextEdit* descriptionField() const { return description_; }
  QLineEdit* hoursField() const { return hours_; }
  QLineEdit* minutesField() const { return minutes_; }
  QCheckBox* allDayBox() const { return allDayBox_; }
  QComboBox* durationBox() const { return durationBox_; }
  QComboBox* repeatBox() const { return repeatBox_; }
  QComboBox* bypassBox() const { return bypassBox_; }
  ScheduleTimezoneField* timezoneField() const { return zoneField_; }
  ScheduleInternalUsersField* usersField() const { return usersField_; }
  ScheduleHostPermissions* permissions() const { return permissions_; }
  SchedulePickerField* dateField() const { return dateField_; }
  SchedulePickerField* startField() const { return startField_; }
  SchedulePickerField* endField() const { return endField_; }
  QLabel* titleError() const { return titleError_; }
  QLabel* emailsError() const { return emailsError_; }
  QLabel* submitError() const { return submitError_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* closeButton() const { return close_; }
  QScrollArea* formScroll() const { return scroll_; }
  // The locale the dialog writes dates and times in: the window's language when it was made.
  QLocale formatLocale() const { return locale_; }

  QCoro::Task<void> submit();

 Q_SIGNALS:
  // The dialog asks to close: saved is true after a successful save.
  void closeRequested(bool saved);

 private:
  void build();
  void initDuration(const QString& stored);
  void snapDurationToTimes();
  void setCustom(int hours, int minutes);
  QTime startPlus(int minutes) const;
  void onCustomDurationTyped();
  void pickDate();
  void pickTime(bool forStart);
  QString clock(const QTime& time) const;
  std::optional<QString> validateEmails() const;
  std::optional<QString> validateTitle() const;
  JsonFields body() const;
  void refresh();
  void revealFirstError();
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::shared_ptr<const ScheduleService> service_;
  std::optional<ScheduledMeeting> meeting_;
  std::optional<QString> tenantZone_;
  QLocale locale_;

  QDate date_;
  QTime start_;
  QTime end_;
  bool allDay_ = false;
  QString duration_;
  QString timezone_;
  QString repeat_;
  QString bypass_;
  QStringList repeatOptions_;
  QStringList bypassOptions_;
  QJsonObject policy_;
  QList<ScheduleInternalUser> internalUsers_;
  bool busy_ = false;
  std::optional<QString> timeError_;
  std::optional<QString> submitErrorText_;
  bool customListening_ = false;

  QScrollArea* scroll_ = nullptr;
  QLabel* heading_ = nullptr;
  QPushButton* close_ = nullptr;
  QCheckBox* allDayBox_ = nullptr;
  SchedulePickerField* dateField_ = nullptr;
  QWidget* durationColumn_ = nullptr;
  QComboBox* durationBox_ = nullptr;
  QWidget* customRow_ = nullptr;
  QLineEdit* hours_ = nullptr;
  QLineEdit* minutes_ = nullptr;
  SchedulePickerField* startField_ = nullptr;
  QWidget* endColumn_ = nullptr;
  SchedulePickerField* endField_ = nullptr;
  ScheduleTimezoneField* zoneField_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLabel* titleError_ = nullptr;
  ScheduleInternalUsersField* usersField_ = nullptr;
  QLineEdit* emails_ = nullptr;
  QLabel* emailsError_ = nullptr;
  QComboBox* repeatBox_ = nullptr;
  QComboBox* bypassBox_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  ScheduleHostPermissions* permissions_ = nullptr;
  QLabel* submitError_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tesmo
