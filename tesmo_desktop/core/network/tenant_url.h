#pragma once
// The tenant URL rule: every REST URL is https on port 8443 of the tenant host followed by
// the path. A host taken from the user or from a link is checked before any URL is built.
#include <QString>
#include <QUrl>
#include <optional>

namespace tesmo {

inline constexpr int kTenantRestPort = 8443;
inline constexpr int kTenantSocketPort = 9443;
inline constexpr int kTenantSipPort = 7443;

// True for a bare host name (letters, digits and hyphens in dot-separated labels) or an
// IPv4/IPv6 address; false for anything with a scheme, path, user info, port or spaces.
bool isValidTenantHost(const QString& host);

// The clear error shown for a host that fails the check.
QString invalidTenantHostMessage(const QString& host);

// "https://" + host + ":" + port + path; none when the host fails the check.
std::optional<QUrl> tenantUrl(const QString& host, const QString& path, int port = kTenantRestPort);

}  // namespace tesmo
