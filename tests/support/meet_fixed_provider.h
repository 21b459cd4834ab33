#pragma once
// A meeting client's credential provider that always hands out the same access token: the
// provider token a test registered with the simulator for a user (or an empty one).
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/core/meet_credential_provider.h"

namespace testenv {

class FixedProvider : public tesmo::meet::MeetCredentialProvider {
 public:
  explicit FixedProvider(QString token) : token_(std::move(token)) {}
  QCoro::Task<std::optional<QString>> accessToken(bool) override { co_return std::optional<QString>(token_); }

 private:
  QString token_;
};

}  // namespace testenv
