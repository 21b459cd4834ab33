#pragma once
// This installation's identity towards the tenant: the install id, the application version,
// the SIP user-agent text, device registration and the sign-out report.
#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/network/http_response.h"

namespace tesmo {

class DeviceRegistrationService {
 public:
  static inline const QString kDeviceName = QStringLiteral("Tesmo Desktop");
  static inline const QString kInstallIdKey = QStringLiteral("tesmo.desktop.installId");
  static constexpr int kSignedOutTimeoutMs = 4000;

  static QCoro::Task<QString> installId();
  static QCoro::Task<QString> appVersion();
  static QCoro::Task<QString> sipUserAgent();
  // true = receive calls, false = calls switched off, none = no usable answer.
  static QCoro::Task<std::optional<bool>> registerDevice(QString host, QString deviceVersion);
  static QCoro::Task<void> reportSignedOut();
  static std::optional<bool> receiveCallsFromEvent(const QVariantMap& notification, const QString& ownExtension);
  static bool isRevocationForThisInstall(const QVariantMap& notification, const QString& ownExtension);

  // Pure parts, for tests.
  static QString newUuidV4();
  static std::optional<bool> enabledFromBody(const QByteArray& body);
  // Forgets the process caches (tests).
  static void resetCaches();
};

}  // namespace tesmo
