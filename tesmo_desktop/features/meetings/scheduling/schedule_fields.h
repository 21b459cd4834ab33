#pragma once
// The small views of the schedule dialog and the scheduled-meetings card: the host-permission
// form, the internal-user picker, the time-zone drop-down, picker fields, labels and the row
// pills. None of them talks to a service: they show what they are given and report changes.
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "tesmo_desktop/features/meetings/scheduling/schedule_service.h"

class QLineEdit;
class QListWidget;
class QVBoxLayout;

namespace tesmo {

class FlowLayout;

// The look of every schedule input (filled, 8 px corners, brand border on focus).
QString scheduleInputStyle();
QLabel* scheduleFieldLabel(const QString& text, QWidget* parent = nullptr);
QLabel* scheduleSectionHeading(const QString& text, QWidget* parent = nullptr);

// A row button of the card: icon and label, filled or outlined in a colour; disabled without
// an action, with its tooltip on hover.
class ScheduleActionPill : public QPushButton {
  Q_OBJECT
 public:
  ScheduleActionPill(const QString& icon, const QString& label, const QColor& color, bool filled,
                     std::function<void()> onPressed, const std::optional<QString>& tooltip = std::nullopt,
                     QWidget* parent = nullptr);
};

// A read-only field that opens a picker when tapped.
class SchedulePickerField : public QPushButton {
  Q_OBJECT
 public:
  SchedulePickerField(const QString& icon, std::function<void()> onTap, QWidget* parent = nullptr);
  void setValueText(const QString& text);
  QString valueText() const { return text_; }
  void setErrorText(const std::optional<QString>& error);
  QLabel* errorLabel() const { return error_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  QString text_;
  QLabel* error_;
};

// The time-zone drop-down over the offered zones, with a stored zone outside them first.
class ScheduleTimezoneField : public QComboBox {
  Q_OBJECT
 public:
  explicit ScheduleTimezoneField(QWidget* parent = nullptr);
  void setValue(const QString& zone);
  QString value() const { return value_; }

 Q_SIGNALS:
  void changed(const QString& zone);

 private:
  QString value_;
  bool filling_ = false;
};

// The collapsible host-permission form.
class ScheduleHostPermissions : public QWidget {
  Q_OBJECT
 public:
  explicit ScheduleHostPermissions(QWidget* parent = nullptr);
  void setPolicy(const QJsonObject& policy);
  QJsonObject policy() const { return policy_; }
  bool isOpen() const { return open_; }
  void setOpen(bool open);
  // The number of settings away from their defaults.
  int changedCount() const;
  QString summary() const;
  QPushButton* header() const { return header_; }
  // The control of a policy key (a QCheckBox or a QComboBox), or null.
  QWidget* control(const QString& key) const;

 Q_SIGNALS:
  void changed(const QJsonObject& policy);

 private:
  QJsonValue valueOf(const QString& key) const;
  void set(const QString& key, const QJsonValue& value);
  void refresh();

  QJsonObject policy_;
  bool open_ = false;
  bool filling_ = false;
  QPushButton* header_;
  QLabel* summary_;
  QWidget* body_;
  QHash<QString, QWidget*> controls_;
};

// The search-and-pick field of internal invitees: chips of the chosen users, a search field and
// the matching users below it.
class ScheduleInternalUsersField : public QWidget {
  Q_OBJECT
 public:
  explicit ScheduleInternalUsersField(QWidget* parent = nullptr);
  // The loaded users (or the failure to load them).
  void setUsers(const ScheduleResult<QList<ScheduleInternalUser>>& result);
  bool isLoading() const { return !users_.has_value(); }
  void setSelected(const QList<ScheduleInternalUser>& users);
  QList<ScheduleInternalUser> selected() const { return selected_; }
  QList<ScheduleInternalUser> matches(const QString& query) const;

  QLineEdit* searchField() const { return search_; }
  QListWidget* options() const { return options_; }
  QLabel* errorLabel() const { return error_; }
  QList<QPushButton*> chips() const;

 Q_SIGNALS:
  void changed(const QList<ScheduleInternalUser>& users);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void add(const ScheduleInternalUser& user);
  void remove(const ScheduleInternalUser& user);
  void refresh();
  void rebuildChips();

  std::optional<QList<ScheduleInternalUser>> users_;
  bool usersFailed_ = false;
  QList<ScheduleInternalUser> selected_;
  QList<ScheduleInternalUser> shown_;
  QWidget* chipBox_;
  FlowLayout* chipLayout_;
  QLineEdit* search_;
  QListWidget* options_;
  QLabel* error_;
};

}  // namespace tesmo
