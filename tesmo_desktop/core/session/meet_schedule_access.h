#pragma once
// Whether the signed-in user may schedule meetings, and the account's time zone.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tesmo {

struct ScheduleAccess {
  bool canSchedule = false;
  std::optional<QString> timezone;  // never empty when set

  bool operator==(const ScheduleAccess&) const = default;
  static ScheduleAccess fromApiIndex(const QVariantMap& data, const QString& host, const QString& email);
};

class MeetScheduleAccess : public QObject {
  Q_OBJECT
 public:
  static MeetScheduleAccess& instance();

  const ScheduleAccess& value() const { return value_; }
  void setValue(const ScheduleAccess& value);
  void loadFromApiIndex(const QVariantMap& data, const QString& host, const QString& email);
  void reset();

 Q_SIGNALS:
  void changed(const tesmo::ScheduleAccess& value);

 private:
  MeetScheduleAccess() = default;
  ScheduleAccess value_;
};

}  // namespace tesmo
