#pragma once
// Every TLS connection of the program verifies the server certificate. The one setting
// here adds the certificates of a CA file to the trusted set (the tenant simulator's CA
// in tests and in the local run); nothing switches verification off.
#include <QString>

namespace platform {

// Environment variable that names the extra CA file (PEM).
inline constexpr const char* kExtraCaEnv = "TESMO_EXTRA_CA_FILE";

// Adds the certificates in the PEM file to the default TLS configuration used by every
// QNetworkAccessManager and QWebSocket made afterwards. Returns the number added, or -1
// when the file cannot be read or holds no certificate.
int trustExtraCaFile(const QString& path);

// Applies kExtraCaEnv when it is set. Returns false only when it is set and unusable.
bool applyExtraCaFromEnvironment();

}  // namespace platform
