#pragma once
// The supervisor side of the agent desk: whether the user is a supervisor (the Manager entry is
// offered only then), every agent's extension and name by agent identifier from the start-up
// data, the latest queue call board and agent board of the real-time channel, and the one
// supervisor request (barge in, whisper, observe) the user has made. A request is for one call
// of the board; its session ends when that call leaves the board (or is abandoned, or another
// agent serves it), when another request replaces it, or when a call of this softphone that
// began after the request ends.
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "tesmo_desktop/features/supervisor/models/queue_call.h"

namespace tesmo {

class CallEventSource;
class SocketService;
struct CallEvent;

// The request last sent: its channel event, the serving-agent value of the call and the call
// itself (QueueCall::callKey).
struct SupervisorSession {
  QString action;
  QString agentUuid;
  QString callKey;
  bool operator==(const SupervisorSession&) const = default;
};

// What became of a request.
enum class SupervisorRequest {
  sent,
  callChanged,   // the call left the board, is no longer answered, or has another agent now
  noExtension,   // the agent's extension is not known
  notConnected,  // the real-time channel is down
  unknownAction,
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

  // The call of the latest board with this key, if the board still shows it.
  std::optional<QueueCall> callWithKey(const QString& callKey) const;
  // Sends one of the three requests for a call as the user chose it (the row at the press):
  // only while the latest board still shows that call answered and served by the same agent.
  // The session is recorded only when the request went out.
  SupervisorRequest supervisorAction(const QString& action, const QueueCall& chosen);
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
  // The softphone's calls under way now; those under way when a request went out are not the
  // session's: only the end of a call begun after it ends the session.
  QSet<QString> liveCalls_;
  QSet<QString> callsBeforeSession_;
};

}  // namespace tesmo
