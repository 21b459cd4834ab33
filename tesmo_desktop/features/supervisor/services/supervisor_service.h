#pragma once
// The supervisor side of the agent desk: whether the user is a supervisor (the Manager entry is
// offered only then), every agent's extension and name by agent identifier from the start-up
// data, the latest queue call board and agent board of the real-time channel, and the one
// supervisor request (barge in, whisper, observe) the user has made.
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "tesmo_desktop/features/supervisor/models/queue_call.h"

namespace tesmo {

class CallEventSource;
class SocketService;
struct CallEvent;

// The request last sent: its channel event and the serving-agent value of the call.
struct SupervisorSession {
  QString action;
  QString agentUuid;
  bool operator==(const SupervisorSession&) const = default;
};

namespace SupervisorAction {
inline const QString bargeIn = QStringLiteral("supervisor");
inline const QString whisper = QStringLiteral("supervisor2");
inline const QString observe = QStringLiteral("supervisor3");
}  // namespace SupervisorAction

class SupervisorService : public QObject {
  Q_OBJECT
 public:
  // Follows the channel's call and agent boards and the softphone's call events (either may
  // be absent, as in tests of the start-up data alone).
  explicit SupervisorService(SocketService* socket = nullptr, CallEventSource* calls = nullptr,
                             QObject* parent = nullptr);
  ~SupervisorService() override;

  bool isSupervisor() const { return isSupervisor_; }
  const QHash<QString, QString>& agentExtensions() const { return agentExtensions_; }
  const QHash<QString, QString>& agentNames() const { return agentNames_; }

  // The latest call board, in board order, and the split the wallboard shows.
  QList<QueueCall> calls() const { return calls_; }
  QList<QueueCall> activeCalls() const;
  QList<QueueCall> abandonedCalls() const;
  // Agent extension -> display name, from the latest agent board.
  QMap<QString, QString> agentboard() const { return agentboard_; }
  std::optional<SupervisorSession> activeSession() const { return activeSession_; }

  // "Waiting" for no agent, else the agent's name from the start-up data or the agent board,
  // else the value itself.
  QString agentDisplayName(const QString& servingAgent) const;
  // The extension a request for this serving agent goes to: the start-up data's extension of
  // an agent identifier, or the value itself when it is an extension; empty when neither.
  QString extensionFor(const QString& servingAgent) const;

  // Notifies only when the flag changes.
  void loadFromApiData(bool isSupervisor);
  // From one-entry objects identifier -> "Name (extension)"; other labels are skipped.
  void loadAgentUuidMap(const QVariantList& agents);

  // Sends one of the three requests for the agent serving a call. The session is recorded
  // only when the request went out: false (and nothing recorded) for an unknown action, an
  // agent without an extension or a channel that is down.
  bool supervisorAction(const QString& action, const QString& servingAgent);
  void clearActiveSession();
  // Sign-out: the boards and the session belong to the account that leaves.
  void clearBoards();
  void dispose();

  // The stream handlers (public so tests and measurements can feed frames without a socket).
  void onCallboard(const QList<QVariantMap>& rows);
  void onAgentboard(const QMap<QString, QString>& names);

 Q_SIGNALS:
  void changed();

 private:
  void onCallEvent(const CallEvent& event);

  QPointer<SocketService> socket_;
  QList<QMetaObject::Connection> subscriptions_;
  bool isSupervisor_ = false;
  QHash<QString, QString> agentExtensions_;
  QHash<QString, QString> agentNames_;
  QList<QueueCall> calls_;
  QMap<QString, QString> agentboard_;
  std::optional<SupervisorSession> activeSession_;
};

}  // namespace tesmo
