#pragma once
// The list of colleagues the transfer and add-participant sheets pick from: the team
// directory page by page, a search that reloads 500 ms after the last keystroke, and a
// refresh of everyone's presence every 5 s.
//
// Answers can arrive out of order (a slow answer for "jo" after the one for "john"). Every
// request carries the number of the list it was made for; an answer for a list that has
// since been replaced by a newer search is dropped, so the rows always match the search
// field and a transfer never goes to someone from an older search. The presence refresh
// fetches every page loaded so far and updates the rows in place: the scroll position and
// the loaded pages stay as they are.
#include <QAbstractListModel>
#include <QList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_desktop/features/call/services/team_directory_client.h"

namespace tesmo {

class TransferDirectoryModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using Fetcher = std::function<QCoro::Task<std::optional<TeamPage>>(int page, QString search)>;

  static constexpr int kSearchDebounceMs = 500;
  static constexpr int kRefreshMs = 5000;
  // A next page loads when the list is scrolled to within this many pixels of its end.
  static constexpr int kPagingSlack = 200;

  enum Role {
    nameRole = Qt::UserRole + 1,
    phoneRole,
    statusRole,     // status2, or none
    onCallRole,
    imageRole,
    initialRole,
    loaderRole,     // the trailing row shown while a next page loads
  };

  explicit TransferDirectoryModel(Fetcher fetcher, socketio::Scheduler* scheduler = nullptr, QObject* parent = nullptr);
  ~TransferDirectoryModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Loads the first page and starts the 5 s refresh.
  void start();
  // Cancels the timers; answers that arrive later are dropped.
  void stop();
  bool isStopped() const { return stopped_; }

  // The search field changed: the first page loads anew 500 ms after the last change, or at
  // once when the field was cleared.
  void setSearchText(const QString& text);
  QString searchText() const { return search_; }
  // The list's scroll offset and its largest value.
  void onScrolled(int offset, int maximum);

  void loadFirstPage();
  void loadNextPage();
  void refreshStatuses();

  const QList<TeamMember>& members() const { return members_; }
  std::optional<TeamMember> memberAt(int row) const;
  bool loading() const { return loading_; }
  bool loadingMore() const { return loadingMore_; }
  int page() const { return page_; }
  int total() const { return total_; }
  bool searchPending() const { return debounce_.isActive(); }

 Q_SIGNALS:
  // Loading flags or the list changed.
  void stateChanged();

 private:
  void scheduleRefresh();
  void replaceAll(const QList<TeamMember>& members);
  void updateInPlace(const QList<TeamMember>& members);
  void setLoadingMore(bool on);

  Fetcher fetcher_;
  socketio::OneShotTimer debounce_;
  socketio::OneShotTimer refresh_;
  QList<TeamMember> members_;
  QString search_;
  bool loading_ = true;
  bool loadingMore_ = false;
  bool stopped_ = false;
  int page_ = 1;
  int total_ = 0;
  // The list the rows belong to: a new first-page load starts a new one.
  quint64 listNumber_ = 0;
  // Bumped on every change of the rows by a load; a refresh started before it is stale.
  quint64 rowsVersion_ = 0;
  bool refreshRunning_ = false;
};

}  // namespace tesmo
