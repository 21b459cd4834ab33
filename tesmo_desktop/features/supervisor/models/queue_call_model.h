#pragma once
// The rows of one wallboard tab: the board's calls with the label of each call's agent and the
// request active on it, and the time the talk clocks read. A new board frame of the same
// length updates the rows in place (the list keeps its scroll position and only repaints).
#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <optional>

#include "tesmo_desktop/features/supervisor/models/queue_call.h"

namespace tesmo {

class QueueCallModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    QueueRole = Qt::UserRole + 1,  // the queue extension
    CallerRole,                    // the caller as shown
    AgentRole,                     // the agent's label ("Waiting" text decided by the view)
    ServingAgentRole,              // the serving-agent value
    StatusRole,                    // RowStatus
    TalkSecondsRole,               // at now()
    ActiveActionRole,              // the request active on this row's call, or empty
    CallKeyRole,                   // QueueCall::callKey
  };
  enum RowStatus { abandoned = 0, ringing = 1, answered = 2 };

  explicit QueueCallModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Replaces the rows: agentLabels holds one label per call; activeAction and activeCall (a
  // QueueCall::callKey) the request last sent (empty when none).
  void setRows(const QList<QueueCall>& calls, const QStringList& agentLabels, const QString& activeAction,
               const QString& activeCall);
  // The time of the talk clocks, in seconds since 1970; repaints the answered rows.
  void setNow(qint64 seconds);
  qint64 now() const { return now_; }
  const QueueCall& callAt(int row) const { return calls_.at(row); }
  QString activeActionAt(int row) const;

 private:
  QList<QueueCall> calls_;
  QStringList labels_;
  QString activeAction_;
  QString activeCall_;
  qint64 now_ = 0;
};

}  // namespace tesmo
