#pragma once
// The account's start-up data: after sign-in (first frame of a layout) and on every refresh
// pulse the layout GETs /api/index from the tenant and hands its parts, in a fixed order, to
// the services that keep them. The compact and the navigation layout share this loader; the
// navigation layout also hands out schedule access, the supervisor flag with the server's
// current call profile, favourites and teams, and the queue scripts.
//
// Loads are numbered. When a newer load has started, an older one whose answer arrives late
// hands nothing out, so a slow old answer never overwrites newer data.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/home/services/startup_data.h"

namespace tesmo {

class AuxCodeService;
class BlfService;
class CallProfileService;
class ChatService;
class OutboundDidService;
class QueueStatsService;
class ScriptsService;
class SipStatusSource;
class SocketService;
class SupervisorService;

// Where the parts go. A receiver that is not set (or was destroyed) is skipped. The queues
// also go to the registered CallSessionService; branding and schedule access go to their
// process-wide services.
struct StartupDataReceivers {
  // The account identity goes to the real-time channel (identity, modes) and the softphone
  // (missed-call count).
  QPointer<SipStatusSource> sip;
  QPointer<SocketService> socket;
  QPointer<QueueStatsService> queueStats;
  QPointer<ChatService> chat;
  QPointer<BlfService> blf;
  QPointer<CallProfileService> callProfiles;
  QPointer<SupervisorService> supervisor;
  QPointer<OutboundDidService> outboundDids;
  QPointer<AuxCodeService> auxCodes;
  QPointer<ScriptsService> scripts;
};

class StartupDataLoader : public QObject {
  Q_OBJECT
 public:
  enum class Layout { compact, navigation };
  enum class Outcome {
    handedOut,   // every part was handed out
    failed,      // the answer was unusable; only the agent status was loaded (with no status)
    superseded,  // a newer load started before this one's answer arrived; nothing handed out
    skipped,     // nobody is signed in
    timedOut,    // no answer within the time limit; only the agent status was loaded (with no status)
  };
  Q_ENUM(Outcome)

  StartupDataLoader(Layout layout, StartupDataReceivers receivers, QObject* parent = nullptr);

  // How long a load waits for the answer of /api/index (a large tenant's answer is a few
  // megabytes, so this leaves room for a slow line).
  static constexpr int kDefaultTimeLimitMs = 60000;

  Layout layout() const { return layout_; }
  void setTimeLimitMs(int ms) { timeLimitMs_ = ms; }
  int timeLimitMs() const { return timeLimitMs_; }
  // The number of the newest load started so far (0 before the first).
  int latestLoad() const { return shared_->latest; }

  // One load; completes when every part has been handed out. Never fails.
  QCoro::Task<void> load();

  static StartupUserSets deriveUserSets(const QVariantMap& data, const QString& sipExtension);
  // true for the boolean true and for the texts "true" and "1" (numbers by their text).
  static bool supervisorFlag(const QVariant& value);

 public Q_SLOTS:
  // Starts a load without waiting for it (first frame, refresh pulse).
  void start();

 Q_SIGNALS:
  void loadFinished(int loadNumber, tesmo::StartupDataLoader::Outcome outcome);

 private:
  struct Shared {
    int latest = 0;
  };

  Layout layout_;
  StartupDataReceivers receivers_;
  int timeLimitMs_ = kDefaultTimeLimitMs;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tesmo
