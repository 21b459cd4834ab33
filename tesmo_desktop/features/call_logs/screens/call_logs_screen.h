#pragma once
// The call history page: all calls and missed calls under two tabs, paged, searched over what
// is loaded, cleared after a confirmation, dialled back from a row, and reloaded by itself
// after the user's calls.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/call_logs/models/call_log_model.h"
#include "tesmo_desktop/features/call_logs/screens/history_services.h"
#include "tesmo_desktop/features/call_logs/services/call_logs_service.h"
#include "tesmo_desktop/features/call_logs/utils/call_log_presentation.h"
#include "tesmo_desktop/features/call_logs/widgets/history_list.h"

class QToolButton;
#include <QPushButton>

namespace tesmo {

class CallActivityRefresher;

class HistoryPage;

class CallLogsScreen : public QWidget {
  Q_OBJECT
 public:
  struct LogList {
    int type = 1;
    QList<CallLogModel> items;
    QList<CallLogPresentation> presented;  // per item
    QList<HistoryRow> rows;                // per item
    QStringList searchTexts;               // per item, made on the first search after a load
    int page = 1;
    qint64 total = 0;
    bool loaded = false;
    bool loading = false;
    bool loadingMore = false;
    bool error = false;
    // Counts the times the list started again from page one: a next page asked for before
    // that belongs to the old list and is dropped (appended, it would leave a gap).
    quint64 generation = 0;
  };

  CallLogsScreen(HistoryServices services, bool embedded, QWidget* parent = nullptr);
  ~CallLogsScreen() override;

  CallLogFilter filter() const { return filter_; }
  const LogList& list(CallLogFilter filter) const { return filter == CallLogFilter::all ? all_ : missed_; }
  HistoryPage* page() const { return page_; }
  QToolButton* tabButton(CallLogFilter filter) const { return filter == CallLogFilter::all ? tabAll_ : tabMissed_; }
  QPushButton* clearButton() const { return clear_; }
  // The confirmation while it is open.
  GlassDialog* clearDialog() const { return dialog_; }
  QPushButton* clearDialogConfirm() const { return dialogConfirm_; }
  QPushButton* clearDialogCancel() const { return dialogCancel_; }
  int pollGeneration() const { return pollGeneration_; }
  CallActivityRefresher* activityRefresher() const { return refresher_; }

  void select(CallLogFilter filter);
  void refreshActive(bool settleDelay = false);
  void confirmClear();

 Q_SIGNALS:
  // A load of a list finished (tests wait on it).
  void loadFinished();
  void clearFinished(bool ok);

 private:
  LogList& listRef(CallLogFilter filter) { return filter == CallLogFilter::all ? all_ : missed_; }
  LogList& active() { return listRef(filter_); }
  QCoro::Task<void> load(CallLogFilter filter, bool nextPage, bool refresh, bool settleDelay);
  QCoro::Task<void> reloadPageOneQuietly();
  QCoro::Task<void> clearLogs();
  void onCallEvent(const CallEvent& event);
  void onNearEnd();
  void setItems(LogList& list, QList<CallLogModel> items, bool append);
  // The list becomes this page one, and paging starts again after it.
  void restartFromPageOne(LogList& list, const CallLogResponse& page);
  void rebuild();
  void applyTexts();
  void callNumber(const QString& number);
  bool isShown() const;
  void closeDialog();

  HistoryServices services_;
  CallLogsService service_;
  CallLogFilter filter_ = CallLogFilter::all;
  LogList all_;
  LogList missed_;
  int pollGeneration_ = 0;
  HistoryPage* page_ = nullptr;
  QToolButton* tabAll_ = nullptr;
  QToolButton* tabMissed_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPointer<GlassDialog> dialog_;
  QPointer<QPushButton> dialogConfirm_;
  QPointer<QPushButton> dialogCancel_;
  CallActivityRefresher* refresher_ = nullptr;
  bool disposed_ = false;
  // The texts come from the window's language once the page is in the window.
  bool textsReady_ = false;
};

}  // namespace tesmo
