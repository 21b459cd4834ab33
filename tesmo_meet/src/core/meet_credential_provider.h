#pragma once
// What the meeting client asks of whoever supplies its bearer tokens and user identity.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tesmo::meet {

struct MeetUserIdentity {
  QString displayName;
  QString email;
  QString avatarUrl;
  bool operator==(const MeetUserIdentity&) const = default;
};

class MeetCredentialProvider {
 public:
  virtual ~MeetCredentialProvider() = default;
  // A bearer token for authenticated requests, or none (the request goes unauthenticated).
  virtual QCoro::Task<std::optional<QString>> accessToken(bool forceRefresh = false) = 0;
};

// Implemented by providers that also know who the user is (prefills name and e-mail).
class MeetIdentityResolver {
 public:
  virtual ~MeetIdentityResolver() = default;
  virtual QCoro::Task<std::optional<MeetUserIdentity>> resolveIdentity() = 0;
};

// The provider of a client made without credentials: never a token.
class NoMeetCredentialProvider : public MeetCredentialProvider {
 public:
  QCoro::Task<std::optional<QString>> accessToken(bool forceRefresh = false) override;
};

}  // namespace tesmo::meet
