#pragma once
// The dashboard's filter: two tabs, "Queues" and "Agents", each an "All" switch and one switch
// per queue (or agent). A switch that is off hides its queue from the waiting, abandoned and
// total figures, or leaves its agent's calls out of the active figure. The filter lives in the
// statistics service; the switches follow it on every change.
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tesmo {

class QueueStatsService;
class SegmentedSwitch;
class ToggleSwitch;

class QueueFilterSheet : public QWidget {
  Q_OBJECT
 public:
  using QueueNames = QList<QPair<QString, QString>>;  // extension, name; in the agent's order

  QueueFilterSheet(QueueStatsService* stats, const QueueNames& queues, const QMap<QString, QString>& agents,
                   QWidget* parent = nullptr);

  void setLists(const QueueNames& queues, const QMap<QString, QString>& agents);
  SegmentedSwitch* tabs() const { return tabs_; }
  // The rows of the tab shown: "All" first (when there is one), then one per queue or agent.
  QList<ToggleSwitch*> switches() const { return switches_; }
  QStringList rowLabels() const;
  bool showsNoAgents() const;

  // A row's label: "Name (ext)", or the extension alone without a name.
  static QString rowLabel(const QString& extension, const QString& name);

 private:
  void rebuildRows();
  void refresh();

  QPointer<QueueStatsService> stats_;
  QueueNames queues_;
  QMap<QString, QString> agents_;
  SegmentedSwitch* tabs_ = nullptr;
  QLabel* title_ = nullptr;
  QWidget* rowsHost_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QList<ToggleSwitch*> switches_;
  QStringList keys_;  // per switch: empty for "All", else the queue or agent extension
  QList<QLabel*> labels_;
  QLabel* noAgents_ = nullptr;
};

}  // namespace tesmo
