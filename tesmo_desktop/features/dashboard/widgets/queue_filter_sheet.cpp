/*
 * Shows the filter as switches and writes each click back to the statistics service, keeping no
 * copy of its own. The service holds what is left out, so a switch is on when its key is absent
 * from the set. rebuildRows() remakes the rows of the current tab when the language, the tab or
 * the lists change; refresh() only sets the switches again, after a click or a change in the
 * service. switches_, keys_ and labels_ share one index per row and must be cleared and filled
 * together.
 */
#include "tesmo_desktop/features/dashboard/widgets/queue_filter_sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/dashboard/widgets/toggle_switch.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/supervisor/widgets/segmented_switch.h"

namespace tesmo {
namespace {

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  // HexArgb keeps the divider colour's opacity, which the default name format drops.
  line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(AppColors::dividerOf().name(QColor::HexArgb)));
  return line;
}

}  // namespace

QueueFilterSheet::QueueFilterSheet(QueueStatsService* stats, const QueueNames& queues,
                                   const QMap<QString, QString>& agents, QWidget* parent)
    : QWidget(parent), stats_(stats), queues_(queues), agents_(agents) {
  setObjectName(QStringLiteral("queueFilterSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 10, 20, 16);
  column->setSpacing(0);
  column->addWidget(new SheetHandle(this, [] { return AppColors::withOpacity(AppColors::textMutedOf(), 0.4); }), 0, Qt::AlignHCenter);
  column->addSpacing(12);
  title_ = kitLabel(QString(), 17, QFont::Bold, ColorRole::textPrimary, this);
  column->addWidget(title_);
  column->addSpacing(10);
  column->addWidget(divider(this));
  column->addSpacing(12);
  // Two empty options hold the places until the language callback below fills in the texts.
  tabs_ = new SegmentedSwitch({QString(), QString()}, this);
  tabs_->setObjectName(QStringLiteral("filterTabs"));
  column->addWidget(tabs_);
  column->addSpacing(8);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  scroll->viewport()->setAutoFillBackground(false);
  rowsHost_ = new QWidget;
  rowsHost_->setAutoFillBackground(false);
  // The layout goes in before setWidget(), as QScrollArea requires; the scroll area then owns
  // rowsHost_, which is created without a parent.
  rows_ = new QVBoxLayout(rowsHost_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  scroll->setWidget(rowsHost_);
  column->addWidget(scroll, 1);

  followLanguage(this, [this](const AppLocalizations& l) {
    title_->setText(l.dashboardFilterTitle());
    // The order matters: rebuildRows() and refresh() take index 0 for the queues and any other for
    // the agents.
    tabs_->setOptions({l.dashboardFilterQueues(), l.dashboardFilterAgents()});
    rebuildRows();
  });
  connect(tabs_, &SegmentedSwitch::currentChanged, this, [this] { rebuildRows(); });
  // A filter change leaves the rows themselves as they are, so setting the switches is enough.
  if (stats_) connect(stats_, &QueueStatsService::changed, this, &QueueFilterSheet::refresh);
}

QString QueueFilterSheet::rowLabel(const QString& extension, const QString& name) {
  return name.isEmpty() ? extension : name + QStringLiteral(" (") + extension + QLatin1Char(')');
}

void QueueFilterSheet::setLists(const QueueNames& queues, const QMap<QString, QString>& agents) {
  // Equal lists leave the rows alone, so a switch in use is not replaced. A new order of the
  // queues counts as a change.
  if (queues == queues_ && agents == agents_) return;
  queues_ = queues;
  agents_ = agents;
  rebuildRows();
}

QStringList QueueFilterSheet::rowLabels() const {
  QStringList out;
  for (const QLabel* l : labels_) out.append(l->text());
  return out;
}

bool QueueFilterSheet::showsNoAgents() const { return noAgents_ != nullptr; }

void QueueFilterSheet::rebuildRows() {
  // takeAt() hands over the layout item but not its widget, so both are released; the closing
  // stretch has no widget. deleteLater() keeps a switch valid until control returns to the event
  // loop, should its own click lead here.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // The old rows are on their way out, so no pointer to them may stay behind.
  switches_.clear();
  keys_.clear();
  labels_.clear();
  noAgents_ = nullptr;
  const AppLocalizationsScope* scope = AppLocalizationsScope::find(this);
  if (!scope) return;  // built once the sheet is in a window
  const AppLocalizations& l = scope->table();
  const bool queuesTab = tabs_->currentIndex() == 0;
  auto addRow = [&](const QString& key, const QString& text, bool bold) {
    auto* row = new QWidget(rowsHost_);
    row->setObjectName(key.isEmpty() ? QStringLiteral("filterAll") : QStringLiteral("filterRow_") + key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 8, 4, 8);
    auto* label = kitLabel(text, 14, bold ? QFont::Bold : QFont::Normal, ColorRole::textPrimary, row);
    line->addWidget(label, 1);
    auto* toggle = new ToggleSwitch(row);
    toggle->setAccessibleName(text);
    line->addWidget(toggle);
    rows_->addWidget(row);
    // The row's index in the three lists, taken before the appends and captured by the click
    // handler.
    const int at = int(switches_.size());
    switches_.append(toggle);
    keys_.append(key);
    labels_.append(label);
    // clicked is not emitted by setChecked(), so refresh() cannot set off this handler.
    connect(toggle, &QAbstractButton::clicked, this, [this, at, queuesTab](bool on) {
      if (!stats_ || at >= keys_.size()) return;
      const QString key = keys_.at(at);
      // Works on a copy that is handed back whole. With {10} hidden, switching 20 off sends {10,
      // 20}, and switching 10 on again sends {20}.
      QSet<QString> set = queuesTab ? stats_->hiddenQueues() : stats_->agentFilter();
      if (key.isEmpty()) {
        // Clearing first also drops keys that are no longer listed, so "All" on leaves nothing
        // filtered.
        set.clear();
        // "All" off hides every listed queue (or filters every listed agent).
        if (!on) {
          if (queuesTab) {
            for (const auto& q : std::as_const(queues_)) set.insert(q.first);
          } else {
            for (auto it = agents_.cbegin(); it != agents_.cend(); ++it) set.insert(it.key());
          }
        }
      } else if (on) {
        set.remove(key);
      } else {
        set.insert(key);
      }
      if (queuesTab) stats_->setQueueFilter(set);
      else stats_->setAgentFilter(set);
      // Brings "All" and the other rows into line: switching off one row must switch off "All"
      // too.
      refresh();
    });
  };
  // The queues tab keeps its "All" row even without queues; the agents tab shows a message
  // instead.
  if (queuesTab) {
    addRow(QString(), l.dashboardFilterAll(), true);
    rows_->addWidget(divider(rowsHost_));
    for (const auto& q : std::as_const(queues_)) addRow(q.first, rowLabel(q.first, q.second), false);
  } else if (agents_.isEmpty()) {
    noAgents_ = kitLabel(l.dashboardNoAgents(), 13, QFont::Normal, ColorRole::textMuted, rowsHost_);
    noAgents_->setObjectName(QStringLiteral("filterNoAgents"));
    noAgents_->setAlignment(Qt::AlignCenter);
    noAgents_->setContentsMargins(0, 24, 0, 24);
    rows_->addWidget(noAgents_);
  } else {
    addRow(QString(), l.dashboardFilterAll(), true);
    rows_->addWidget(divider(rowsHost_));
    // QMap runs in key order and the keys are strings, so extension 100 comes before 99.
    for (auto it = agents_.cbegin(); it != agents_.cend(); ++it) addRow(it.key(), rowLabel(it.key(), it.value()), false);
  }
  // Takes up the spare height, so that a few rows stay together at the top.
  rows_->addStretch(1);
  // New switches start unchecked; this gives them their real state.
  refresh();
}

void QueueFilterSheet::refresh() {
  if (!stats_) return;
  const bool queuesTab = tabs_->currentIndex() == 0;
  const QSet<QString> set = queuesTab ? stats_->hiddenQueues() : stats_->agentFilter();
  for (int i = 0; i < switches_.size(); ++i) {
    const QString& key = keys_.at(i);
    // "All" is on only while the set is empty. With {10} hidden, "All" and 10 are off and 20 is
    // on.
    const bool on = key.isEmpty() ? set.isEmpty() : !set.contains(key);
    // Keeps setChecked() from emitting toggled, since this only mirrors the service.
    QSignalBlocker block(switches_[i]);
    switches_[i]->setChecked(on);
    switches_[i]->update();
  }
}

}  // namespace tesmo
