/*
 * Keeps a searchable, paged list of team members for a view and refreshes it in place on a timer.
 * The first page replaces the rows, further pages append to them as the user scrolls, and the
 * refresh fetches all loaded pages again. Answers arrive asynchronously, so each request remembers
 * listNumber_ and its answer is dropped if a newer first page was asked for meanwhile.
 * rowsVersion_ does the same for a refresh overtaken by new rows. start() must run before anything
 * loads, and stop() makes late answers harmless.
 */
#include "tesmo_desktop/features/call/models/transfer_directory_model.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace tesmo {
namespace {

// Fetches pages 1..pages of one search, in order; none when any of them fails.
QCoro::Task<std::optional<TeamPage>> fetchPages(TransferDirectoryModel::Fetcher fetcher, int pages, QString search) {
  TeamPage all;
  for (int p = 1; p <= pages; ++p) {
    const std::optional<TeamPage> answer = co_await fetcher(p, search);
    // A partial result would look like a shorter list, and updateInPlace would remove the rows
    // missing from it.
    if (!answer) co_return std::nullopt;
    all.content += answer->content;
    all.count = answer->count;
  }
  co_return all;
}

}  // namespace

TransferDirectoryModel::TransferDirectoryModel(Fetcher fetcher, socketio::Scheduler* scheduler, QObject* parent)
    : QAbstractListModel(parent), fetcher_(std::move(fetcher)), debounce_(scheduler), refresh_(scheduler) {}

TransferDirectoryModel::~TransferDirectoryModel() { stop(); }

int TransferDirectoryModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // While a next page loads, one extra row after the members stands for the loader.
  return int(members_.size()) + (loadingMore_ ? 1 : 0);
}

QVariant TransferDirectoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  // The loader row has no member behind it, so it must be answered before members_.at().
  if (index.row() >= members_.size()) return role == loaderRole ? QVariant(true) : QVariant();
  const TeamMember& m = members_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case nameRole:
      return m.fullName();
    case phoneRole:
      return m.phone;
    case statusRole:
      return m.status2 ? QVariant(*m.status2) : QVariant();
    case onCallRole:
      return m.isOnCall();
    case imageRole:
      return m.image.value_or(QString());
    case initialRole:
      return m.firstname.isEmpty() ? QString() : m.firstname.left(1).toUpper();
    case loaderRole:
      return false;
    default:
      return {};
  }
}

std::optional<TeamMember> TransferDirectoryModel::memberAt(int row) const {
  if (row < 0 || row >= members_.size()) return std::nullopt;
  return members_.at(row);
}

void TransferDirectoryModel::start() {
  // Cleared first, since both calls below return at once while the model is stopped.
  stopped_ = false;
  loadFirstPage();
  scheduleRefresh();
}

void TransferDirectoryModel::stop() {
  stopped_ = true;
  debounce_.stop();
  refresh_.stop();
}

void TransferDirectoryModel::scheduleRefresh() {
  if (stopped_) return;
  // The timer re-arms itself without waiting for the answer; refreshRunning_ keeps a slow refresh
  // from overlapping the next.
  refresh_.start(std::chrono::milliseconds(kRefreshMs), [this] {
    refreshStatuses();
    scheduleRefresh();
  });
}

void TransferDirectoryModel::setSearchText(const QString& text) {
  if (stopped_) return;
  search_ = text;
  // Clearing the search reloads at once and cancels the waiting one, which would only load the
  // same list again.
  if (text.isEmpty()) {
    debounce_.stop();
    loadFirstPage();
    return;
  }
  debounce_.start(std::chrono::milliseconds(kSearchDebounceMs), [this] { loadFirstPage(); });
}

void TransferDirectoryModel::onScrolled(int offset, int maximum) {
  if (offset >= maximum - kPagingSlack && !loading_ && !loadingMore_ && members_.size() < total_) loadNextPage();
}

void TransferDirectoryModel::loadFirstPage() {
  if (stopped_) return;
  // From here on, answers to earlier first pages, next pages and refreshes no longer match and are
  // ignored.
  const quint64 list = ++listNumber_;
  loading_ = true;
  page_ = 1;
  // A next page of the list this one replaces will be dropped: its row goes now.
  setLoadingMore(false);
  Q_EMIT stateChanged();
  QCoro::connect(fetcher_(1, search_), this, [this, list](std::optional<TeamPage> answer) {
    // loading_ is left alone here, because it now belongs to the newer request.
    if (stopped_ || list != listNumber_) return;  // an older search's answer
    if (answer) {
      replaceAll(answer->content);
      total_ = answer->count;
      ++rowsVersion_;
    }
    loading_ = false;
    Q_EMIT stateChanged();
  });
}

void TransferDirectoryModel::loadNextPage() {
  if (stopped_ || loading_ || loadingMore_ || members_.size() >= total_) return;
  const quint64 list = listNumber_;
  const int next = page_ + 1;
  // Moved on before the answer and taken back on failure: from page 2 it becomes 3, and 2 again if
  // page 3 does not come.
  page_ = next;
  setLoadingMore(true);
  Q_EMIT stateChanged();
  QCoro::connect(fetcher_(next, search_), this, [this, list, next](std::optional<TeamPage> answer) {
    if (stopped_ || list != listNumber_) return;
    // The loader row goes before the members are added, because it sits at the index where they
    // start. With 20 members it is row 20, and 20 new ones then take rows 20 to 39.
    setLoadingMore(false);
    if (answer) {
      if (!answer->content.isEmpty()) {
        beginInsertRows(QModelIndex(), int(members_.size()), int(members_.size() + answer->content.size()) - 1);
        members_ += answer->content;
        endInsertRows();
      }
      total_ = answer->count;
      ++rowsVersion_;
    } else if (page_ == next) {
      // The page did not come: the next scroll asks for it again instead of skipping it.
      page_ = next - 1;
    }
    Q_EMIT stateChanged();
  });
}

void TransferDirectoryModel::refreshStatuses() {
  if (stopped_ || loading_ || loadingMore_ || refreshRunning_) return;
  refreshRunning_ = true;
  const quint64 list = listNumber_;
  const quint64 version = rowsVersion_;
  QCoro::connect(fetchPages(fetcher_, page_, search_), this, [this, list, version](std::optional<TeamPage> answer) {
    // Reset before the checks, so that a dropped or failed answer does not block later refreshes.
    refreshRunning_ = false;
    // Dropped when a newer search or a further page changed the rows meanwhile.
    if (stopped_ || !answer || list != listNumber_ || version != rowsVersion_ || loadingMore_) return;
    updateInPlace(answer->content);
    total_ = answer->count;
    Q_EMIT stateChanged();
  });
}

void TransferDirectoryModel::replaceAll(const QList<TeamMember>& members) {
  beginResetModel();
  members_ = members;
  // Cleared inside the reset, which already tells the view that all rows changed.
  loadingMore_ = false;
  endResetModel();
}

// Avoids a model reset, so the view can keep its selection and scroll position. Going from 40 to
// 38 members updates rows 0 to 37 and removes 38 and 39; going to 45 inserts 40 to 44. The loader
// row must be absent, which refreshStatuses checks.
void TransferDirectoryModel::updateInPlace(const QList<TeamMember>& members) {
  const int old = int(members_.size());
  const int now = int(members.size());
  const int common = std::min(old, now);
  for (int i = 0; i < common; ++i) members_[i] = members.at(i);
  if (common > 0) Q_EMIT dataChanged(index(0), index(common - 1));
  if (now > old) {
    beginInsertRows(QModelIndex(), old, now - 1);
    for (int i = old; i < now; ++i) members_.append(members.at(i));
    endInsertRows();
  } else if (now < old) {
    beginRemoveRows(QModelIndex(), now, old - 1);
    members_.erase(members_.begin() + now, members_.end());
    endRemoveRows();
  }
}

void TransferDirectoryModel::setLoadingMore(bool on) {
  // Without this, a repeated call would announce a row that is not added or removed.
  if (loadingMore_ == on) return;
  const int row = int(members_.size());
  if (on) {
    beginInsertRows(QModelIndex(), row, row);
    // rowCount() depends on this flag, so it changes between the begin and end calls.
    loadingMore_ = true;
    endInsertRows();
  } else {
    beginRemoveRows(QModelIndex(), row, row);
    loadingMore_ = false;
    endRemoveRows();
  }
}

}  // namespace tesmo
