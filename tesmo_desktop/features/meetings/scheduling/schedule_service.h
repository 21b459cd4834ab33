#pragma once
// The tenant's schedule REST calls (list, internal users, create, update, delete). Every outcome
// is a value: a success, or a failure of a kind (server refused, HTTP status, no answer).
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/features/meetings/scheduling/scheduled_meeting.h"

namespace tesmo {

enum class ScheduleFailureKind { server, http, network };

struct ScheduleFailure {
  ScheduleFailureKind kind = ScheduleFailureKind::server;
  std::optional<QString> message;
  std::optional<int> statusCode;  // only for http
};

template <class T>
struct ScheduleSuccess {
  T value{};
  std::optional<QString> message;
};

template <class T>
class ScheduleResult {
 public:
  // An unknown failure (only so that results can be stored before they are known).
  ScheduleResult() : data_(ScheduleFailure{}) {}
  ScheduleResult(ScheduleSuccess<T> success) : data_(std::move(success)) {}
  ScheduleResult(ScheduleFailure failure) : data_(std::move(failure)) {}

  bool ok() const { return std::holds_alternative<ScheduleSuccess<T>>(data_); }
  const ScheduleSuccess<T>& success() const { return std::get<ScheduleSuccess<T>>(data_); }
  const ScheduleFailure& failure() const { return std::get<ScheduleFailure>(data_); }
  const T& value() const { return success().value; }

  // The same failure for a caller of another result type.
  template <class U>
  ScheduleResult<U> cast() const {
    return ScheduleResult<U>(failure());
  }

 private:
  std::variant<ScheduleSuccess<T>, ScheduleFailure> data_;
};

using ScheduleDone = ScheduleResult<std::monostate>;

// The members of a map as a JSON body (in the map's key order).
JsonFields jsonFieldsOf(const QVariantMap& map);

class ScheduleService {
 public:
  // Whole-request time limit, a re-login and resend included.
  static constexpr int kTimeoutMs = 10000;

  explicit ScheduleService(QString host) : host_(std::move(host)) {}
  const QString& host() const { return host_; }

  QCoro::Task<ScheduleResult<QList<ScheduledMeeting>>> fetchSchedules() const;
  QCoro::Task<ScheduleResult<QList<ScheduleInternalUser>>> fetchInternalUsers() const;
  // The body's members go out in the order given.
  QCoro::Task<ScheduleDone> create(JsonFields body) const;
  QCoro::Task<ScheduleDone> update(ScheduledMeeting meeting, QVariantMap changes, QStringList remove) const;
  // Deletes the meeting (the occurrence of its date).
  QCoro::Task<ScheduleDone> remove(ScheduledMeeting meeting) const;

 private:
  // The whole answer object on success.
  QCoro::Task<ScheduleResult<QVariantMap>> send(QString method, QString path, JsonFields body) const;
  QCoro::Task<ScheduleDone> write(QString path, JsonFields body) const;

  QString host_;
};

}  // namespace tesmo
