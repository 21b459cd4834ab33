/*
 * Completes without awaiting anything; forcing a refresh changes nothing.
 */
#include "tesmo_meet/src/core/meet_credential_provider.h"

namespace tesmo::meet {

QCoro::Task<std::optional<QString>> NoMeetCredentialProvider::accessToken(bool) { co_return std::nullopt; }

}  // namespace tesmo::meet
