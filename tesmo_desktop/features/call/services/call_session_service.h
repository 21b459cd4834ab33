#pragma once
// Who is on each call, as the user should see it: the caller's number, display name and, for
// contact-centre calls, the queue the call came through (from a marker in the SIP identity, a
// queue extension glued to the number, or the queue callboard of the real-time channel). It
// also carries the calls' transfer state: blind transfers it starts and the calls they handed
// off, failed blind transfers, and the attended-transfer controller.
//
// The root creates one instance after the SIP engine, the real-time channel and the audio
// service; it is reachable process-wide as current() (none before creation and after
// dispose; every reader copes with that). It notifies (changed) when a call's identity
// changes, when a call ends, when a blind transfer is accepted, when the queue names are
// loaded and whenever the attended transfer's state changes.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tesmo_desktop/core/realtime/socket_events.h"
#include "tesmo_desktop/features/call/services/attended_transfer_controller.h"
#include "tesmo_desktop/features/call/services/call_queue_identity.h"
#include "tesmo_desktop/features/call/services/call_session_phone.h"

namespace socketio {
class Scheduler;
}

namespace tesmo {

class AudioService;
class SipService;
class SocketService;

class CallSessionService : public QObject {
  Q_OBJECT
 public:
  // An ended call's identity and transfer mark are kept this long (the call view and the
  // wrap-up still read them); the callboard may label a call this long after its first try.
  static constexpr std::chrono::milliseconds kEndedCallKeep{10000};
  static constexpr qint64 kCallboardWindowMs = 20000;

  // Without the SIP engine (stand-ins in tests) the service only keeps the queue names.
  explicit CallSessionService(AudioService* audio = nullptr, SipService* sip = nullptr, SocketService* socket = nullptr,
                              QObject* parent = nullptr);
  // The softphone's call side behind its interface, the timers on a scheduler and the clock in
  // milliseconds (tests drive both by hand).
  CallSessionService(AudioService* audio, std::unique_ptr<CallSessionPhone> phone, SocketService* socket,
                     socketio::Scheduler* scheduler, std::function<qint64()> now, QObject* parent = nullptr);
  ~CallSessionService() override;

  // The registered instance, or none.
  static CallSessionService* current();

  // The cached identity of a call, parsed and cached on first use.
  CallerIdentity identityFor(const CallParty& call);
  CallerIdentity identityFor(const CallEvent& event);
  // Replaces the queue names from the start-up data's "queues" list. Identities already
  // cached are not parsed again.
  void loadQueues(const QVariantList& queues);
  const QueueNames& queueNames() const { return queueNames_; }

  // Starts an attended transfer of the current call to that party; false without a call or
  // when the server could not be asked.
  bool startAttendedTransfer(const QString& number, const QString& name);
  // Blind-transfers the current call; false when nothing was sent. A failure is published on
  // transferFailed with the target.
  bool blindTransfer(const QString& target);
  bool wasTransferred(const std::optional<QString>& callId) const;
  AttendedTransferController* attended() const { return attended_; }

  void dispose();

 Q_SIGNALS:
  void changed();
  // The target of a blind transfer that failed.
  void transferFailed(const QString& target);

 private:
  void init(AudioService* audio, SocketService* socket);
  void onCallEvent(const CallEvent& event);
  void onQueueCallboard(const QList<QVariantMap>& rows);
  void tryCallboardQueue(const QString& callId);
  void onSocketEvent(const SocketCallControlEvent& event);
  void relabel(const TransferParty& party, std::optional<QString> queueExtension);
  void forgetEndedCall(const QString& callId);
  qint64 now() const;

  std::unique_ptr<CallSessionPhone> phone_;
  QPointer<AudioService> audio_;
  QPointer<SocketService> socket_;
  socketio::Scheduler* scheduler_ = nullptr;
  std::function<qint64()> now_;
  AttendedTransferController* attended_ = nullptr;
  QueueNames queueNames_;
  QList<QVariantMap> callboard_;
  // Callboard rows (by uuid) of calls that have ended: a board pushed late may still hold them,
  // and they must not name the queue of the caller's next call.
  QSet<QString> endedCallboardRows_;
  QHash<QString, CallerIdentity> identities_;
  QSet<QString> transferred_;
  QHash<QString, qint64> callboardWindows_;
  QList<QMetaObject::Connection> subscriptions_;
  QMetaObject::Connection controllerConnection_;
  bool disposed_ = false;
};

}  // namespace tesmo
