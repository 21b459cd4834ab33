/*
 * Serves the calls of one wallboard tab to a list view. setRows takes over each new board, adding
 * or removing rows only at the end and announcing the rest as changed, while setNow moves the one
 * time that the talk clocks share. data() answers from the stored call, label, request and time
 * when asked.
 */
#include "tesmo_desktop/features/supervisor/models/queue_call_model.h"

#include <QDateTime>

namespace tesmo {

QueueCallModel::QueueCallModel(QObject* parent)
    : QAbstractListModel(parent), now_(QDateTime::currentSecsSinceEpoch()) {}

int QueueCallModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(calls_.size()); }

QString QueueCallModel::activeActionAt(int row) const {
  if (activeAction_.isEmpty() || row < 0 || row >= calls_.size()) return {};
  // Matched by key, not by row, so the active request stays with its call when a new board moves
  // that call to another row.
  return calls_.at(row).callKey() == activeCall_ ? activeAction_ : QString();
}

QVariant QueueCallModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= calls_.size()) return {};
  const QueueCall& call = calls_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case CallerRole:
      return call.callerDisplay();
    case QueueRole:
      return call.queueExtension();
    case AgentRole:
      return labels_.value(index.row());
    case ServingAgentRole:
      return call.servingAgent;
    case StatusRole:
      return call.isAbandoned() ? abandoned : call.isRinging() ? ringing : answered;
    case TalkSecondsRole:
      return call.talkSeconds(now_);
    case ActiveActionRole:
      return activeActionAt(index.row());
    case CallKeyRole:
      return call.callKey();
    default:
      return {};
  }
}

void QueueCallModel::setRows(const QList<QueueCall>& calls, const QStringList& agentLabels,
                             const QString& activeAction, const QString& activeCall) {
  const int before = int(calls_.size());
  const int after = int(calls.size());
  // Rows leave from the end, whichever call went: from 5 calls to 3, rows 3 and 4 are removed,
  // then rows 0 to 2 take the new calls and dataChanged covers them.
  if (after < before) {
    beginRemoveRows({}, after, before - 1);
    calls_.resize(after);
    labels_ = labels_.mid(0, after);
    endRemoveRows();
  }
  const int kept = std::min(before, after);
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    // The new rows must be in place before endInsertRows, when views may ask for them.
    calls_ = calls;
    labels_ = agentLabels;
    activeAction_ = activeAction;
    activeCall_ = activeCall;
    endInsertRows();
  } else {
    calls_ = calls;
    labels_ = agentLabels;
    activeAction_ = activeAction;
    activeCall_ = activeCall;
  }
  if (kept > 0) Q_EMIT dataChanged(index(0), index(kept - 1));
}

void QueueCallModel::setNow(qint64 seconds) {
  now_ = seconds;
  // An empty list has no last row to name, so it only stores the time.
  if (!calls_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(calls_.size()) - 1), {TalkSecondsRole});
}

}  // namespace tesmo
