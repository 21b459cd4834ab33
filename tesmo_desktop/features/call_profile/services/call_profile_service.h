#pragma once
// The tenant's call profiles (by default Available, Away, Busy) and the one the user is in:
// learnt from the start-up data, followed through the real-time channel's "profile" events
// for the user's own extension, and switched by POST /accounts/callprofile (the current
// profile changes only once the server accepted the switch).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/call_profile/models/call_profile.h"

namespace tesmo {

class SipStatusSource;
class SocketService;

class CallProfileService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kProfileKey = QStringLiteral("tesmo_call_profile");

  // sip: the tenant host and the own extension; socket: the "profile" events (either may be
  // none: no request is made, no event is heard).
  explicit CallProfileService(SipStatusSource* sip = nullptr, SocketService* socket = nullptr, QObject* parent = nullptr);

  const QList<CallProfile>& profiles() const { return profiles_; }
  // The current profile number (1-based); none when the tenant has no profiles.
  std::optional<int> currentProfile() const { return current_; }
  // The SIP extension the profiles were loaded for.
  const QString& extension() const { return extension_; }

  // Builds the profiles from the start-up data's call-profile object. serverIndex is the
  // zero-based position of the server's current profile; out of range (or none) selects the
  // saved choice instead. An empty profile list leaves no current profile.
  QCoro::Task<void> loadFromApiData(QVariantMap callProfiles, std::optional<int> serverIndex = std::nullopt);
  // Asks the server to switch to the profile with this 1-based number; true on HTTP 200.
  QCoro::Task<bool> setProfile(int index);
  // Stops following the real-time channel.
  void dispose();

 public Q_SLOTS:
  // A "profile" event: {"extension", "status" (zero-based)}; only the own extension counts.
  void onProfileEvent(const QVariantMap& data);

 Q_SIGNALS:
  void changed();

 private:
  QString ownExtension() const;

  QPointer<SipStatusSource> sip_;
  QMetaObject::Connection subscription_;
  QList<CallProfile> profiles_;
  std::optional<int> current_ = 1;
  QString extension_;
  bool loaded_ = false;
};

}  // namespace tesmo
