#pragma once
// The calls page of the navigation window: call-log entries and voicemails merged into one
// list, newest first, paged from both sources in time order, searched over what is loaded,
// with playback inside voicemail rows and reloads after the user's calls.
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/features/call_logs/screens/history_services.h"
#include "tesmo_desktop/features/call_logs/services/call_logs_service.h"
#include "tesmo_desktop/features/call_logs/utils/call_log_presentation.h"
#include "tesmo_desktop/features/call_logs/widgets/history_list.h"
#include "tesmo_desktop/features/calls/models/call_timeline.h"
#include "tesmo_desktop/features/voicemails/services/voicemails_service.h"

class QLabel;

namespace tesmo {

class ElidingLabel;

class CallActivityRefresher;
class HistoryPage;
class VoicemailPlayerController;

class CallsAllScreen : public QWidget {
  Q_OBJECT
 public:
  template <typename T>
  struct Paged {
    QList<T> items;
    int page = 1;
    qint64 total = 0;
    bool loading = false;
    bool error = false;
    // Counts the times the list started again from page one: an older next page is dropped.
    quint64 generation = 0;
  };

  CallsAllScreen(HistoryServices services, QWidget* parent = nullptr);
  ~CallsAllScreen() override;

  const Paged<CallLogModel>& logs() const { return logs_; }
  const Paged<VoicemailModel>& voicemails() const { return voicemails_; }
  bool loadingMore() const { return loadingMore_; }
  HistoryPage* page() const { return page_; }
  VoicemailPlayerController* player() const { return player_; }
  int pollGeneration() const { return pollGeneration_; }
  // The timeline as now merged (before the search).
  QList<CallTimelineItem> merged() const { return mergeCallTimeline(logs_.items, voicemails_.items); }

  QCoro::Task<void> refreshAll(bool settleDelay = false);
  QCoro::Task<void> toggleVoicemail(VoicemailModel voicemail);
  void loadMore();

 Q_SIGNALS:
  void loadFinished();
  void toggleFinished(bool playing);

 private:
  QCoro::Task<void> loadMoreFrom(CallTimelineSource source);
  QCoro::Task<void> reloadLogsPageOneQuietly();
  void onCallEvent(const CallEvent& event);
  void setLogs(QList<CallLogModel> items, bool append);
  void rebuild();
  void applyTexts();
  bool isShown() const;

  HistoryServices services_;
  CallLogsService logsService_;
  VoicemailsService vmService_;
  VoicemailPlayerController* player_ = nullptr;
  Paged<CallLogModel> logs_;
  Paged<VoicemailModel> voicemails_;
  QList<CallLogPresentation> presented_;  // per call log
  QList<HistoryRow> logRows_;             // per call log
  QStringList logSearch_;
  QStringList vmSearch_;
  bool loadingMore_ = false;
  int pollGeneration_ = 0;
  HistoryPage* page_ = nullptr;
  ElidingLabel* caption_ = nullptr;
  CallActivityRefresher* refresher_ = nullptr;
  bool disposed_ = false;
  bool textsReady_ = false;
};

}  // namespace tesmo
