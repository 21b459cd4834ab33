#pragma once
// The call history over the tenant's REST: one page of a list, and clearing the history.
// Every request is independent; failures end in nothing (or false) with one log line.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/call_logs/models/call_log_model.h"

namespace tesmo {

class CallLogsService {
 public:
  explicit CallLogsService(QString host) : host_(std::move(host)) {}
  const QString& host() const { return host_; }

  // GET /desktop/calllogs/<type>/<page>; page counts from 1, type 1 all calls, 2 missed calls.
  QCoro::Task<std::optional<CallLogResponse>> fetchCallLogs(int page, int type) const {
    return fetchCallLogsFrom(host_, page, type);
  }
  // GET /desktop/clearlogs; true only when the tenant answers with "success".
  QCoro::Task<bool> clearCallLogs() const { return clearCallLogsOn(host_); }

  static QCoro::Task<std::optional<CallLogResponse>> fetchCallLogsFrom(QString host, int page, int type);
  static QCoro::Task<bool> clearCallLogsOn(QString host);

 private:
  QString host_;
};

}  // namespace tesmo
