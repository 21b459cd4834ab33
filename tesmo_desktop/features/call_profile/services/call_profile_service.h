#pragma once
// The tenant's call profiles and the one the user is in.
#include <QList>
#include <QObject>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/call_profile/models/call_profile.h"

namespace tesmo {

class CallProfileService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kProfileKey = QStringLiteral("tesmo_call_profile");

  using QObject::QObject;

  const QList<CallProfile>& profiles() const { return profiles_; }
  // The current profile number (1-based); none when there are no profiles.
  std::optional<int> currentProfile() const { return current_; }
  // The SIP extension the profiles were loaded for.
  const QString& extension() const { return extension_; }

  // Builds the profiles from the start-up data's call-profile object. serverIndex is the
  // zero-based position of the server's current profile; out of range (or none) selects the
  // saved choice instead.
  QCoro::Task<void> loadFromApiData(QVariantMap callProfiles, std::optional<int> serverIndex = std::nullopt);

 Q_SIGNALS:
  void changed();

 private:
  QList<CallProfile> profiles_;
  std::optional<int> current_ = 1;
  QString extension_;
};

}  // namespace tesmo
