#pragma once
// What the meeting client asks of whoever supplies its bearer tokens and user identity, and
// the authorities with which moderator calls are made.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace tesmo::meet {

struct MeetUserIdentity {
  QString displayName;
  QString email;
  QString avatarUrl;
  // Display name and e-mail both non-blank.
  bool isComplete() const { return !displayName.trimmed().isEmpty() && !email.trimmed().isEmpty(); }
  bool operator==(const MeetUserIdentity&) const = default;
};

class MeetCredentialProvider {
 public:
  virtual ~MeetCredentialProvider() = default;
  // A bearer token for authenticated requests, or none (the request goes unauthenticated).
  // With forceRefresh the provider must not answer from a cached token.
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

// The signed-in host's authority: calls go out with the credential provider's token.
struct MeetBearerHostAuth {
  QString displayName;
};

// An admitted guest's authority (a guest who was made co-host): calls carry the guest token
// that the control plane issued at the join request.
struct GuestMeetModeratorAuth {
  QString guestToken;
  QString displayName;
};

using MeetHostAuth = std::variant<MeetBearerHostAuth, GuestMeetModeratorAuth>;

// The guest token a call made with this authority sends; none for the bearer authority.
inline std::optional<QString> meetGuestTokenOf(const MeetHostAuth& auth) {
  if (const auto* guest = std::get_if<GuestMeetModeratorAuth>(&auth)) return guest->guestToken;
  return std::nullopt;
}

inline QString meetDisplayNameOf(const MeetHostAuth& auth) {
  return std::visit([](const auto& a) { return a.displayName; }, auth);
}

}  // namespace tesmo::meet
