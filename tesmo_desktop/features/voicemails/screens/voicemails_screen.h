#pragma once
// The voicemail box page: the tenant's voicemails paged in server order, searched over what is
// loaded, with an unread badge, playback inside the row and calling the sender back.
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/call_logs/screens/history_services.h"
#include "tesmo_desktop/features/call_logs/widgets/history_list.h"
#include "tesmo_desktop/features/voicemails/models/voicemail_model.h"
#include "tesmo_desktop/features/voicemails/services/voicemails_service.h"

class QLabel;

namespace tesmo {

class HistoryPage;
class VoicemailPlayerController;

class VoicemailsScreen : public QWidget {
  Q_OBJECT
 public:
  VoicemailsScreen(HistoryServices services, bool embedded, QWidget* parent = nullptr);
  ~VoicemailsScreen() override;

  const QList<VoicemailModel>& items() const { return items_; }
  bool loading() const { return loading_; }
  bool error() const { return error_; }
  qint64 total() const { return total_; }
  qint64 unread() const { return unread_; }
  HistoryPage* page() const { return page_; }
  QLabel* badge() const { return badge_; }
  VoicemailPlayerController* player() const { return player_; }

  // Opens or closes the voicemail's player; marks it read once it plays.
  QCoro::Task<void> toggleRow(VoicemailModel voicemail);

 Q_SIGNALS:
  void loadFinished();
  void toggleFinished(bool playing);

 private:
  QCoro::Task<void> load(bool nextPage, bool refresh, bool settleDelay);
  void rebuild();
  void applyTexts();
  void onNearEnd();

  HistoryServices services_;
  VoicemailsService service_;
  VoicemailPlayerController* player_ = nullptr;
  QList<VoicemailModel> items_;
  QStringList searchTexts_;
  bool loading_ = true;
  bool loadingMore_ = false;
  bool error_ = false;
  int pageNumber_ = 1;
  // Counts the times the list started again from page one: an older next page is dropped.
  quint64 generation_ = 0;
  qint64 total_ = 0;
  qint64 unread_ = 0;
  HistoryPage* page_ = nullptr;
  QLabel* header_ = nullptr;
  QLabel* badge_ = nullptr;
  bool disposed_ = false;
  bool textsReady_ = false;
};

}  // namespace tesmo
