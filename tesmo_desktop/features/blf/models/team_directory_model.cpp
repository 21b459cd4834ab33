/*
 * Keeps an ordered list of extensions for a list view and reads names and stars from the service
 * when the view asks for a row. A change of filter, search or service data goes through rebuild,
 * which works out the rows again and ends with rebuilt. Presence changes skip that path and
 * repaint single rows through rowOf_, which must therefore match rows_ at all times.
 */
#include "tesmo_desktop/features/blf/models/team_directory_model.h"

#include "tesmo_desktop/features/blf/models/team_presence.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"

namespace tesmo {

TeamDirectoryModel::TeamDirectoryModel(BlfService* blf, QString ownExtension, QObject* parent)
    : QAbstractListModel(parent), blf_(blf), own_(std::move(ownExtension)), filter_(kTeamFilterAll) {
  if (blf) {
    connect(blf, &BlfService::changed, this, &TeamDirectoryModel::rebuild);
    connect(blf, &BlfService::presenceChanged, this, &TeamDirectoryModel::onPresenceChanged);
  }
  rebuild();
}

BlfService* TeamDirectoryModel::service() const { return blf_.data(); }

int TeamDirectoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant TeamDirectoryModel::data(const QModelIndex& index, int role) const {
  // The service is held weakly: once it is destroyed the rows remain, but they answer with empty
  // values.
  if (!index.isValid() || index.row() >= rows_.size() || !blf_) return {};
  const QString& ext = rows_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
    case Qt::AccessibleTextRole:
      return blf_->displayName(ext);
    case ExtensionRole:
      return ext;
    case FavoriteRole:
      return blf_->isFavorite(ext);
    case OwnRole:
      return ext == own_;
    default:
      return {};
  }
}

QString TeamDirectoryModel::filter() const {
  if (!blf_) return kTeamFilterAll;
  // filter_ itself is left alone, so a chosen team that disappears shows as All and is selected
  // again if it comes back.
  return teamFilters(blf_->teamGroups()).contains(filter_) ? filter_ : kTeamFilterAll;
}

void TeamDirectoryModel::setFilter(const QString& name) {
  if (name == filter_) return;
  filter_ = name;
  rebuild();
}

void TeamDirectoryModel::setSearch(const QString& text) {
  if (text == search_) return;
  search_ = text;
  rebuild();
}

int TeamDirectoryModel::countFor(const QString& filter) const {
  if (!blf_) return 0;
  const BlfService* blf = blf_.data();
  return int(filterTeamDirectory(blf->directoryExtensions(), blf->favorites(), filter,
                                 [blf](const QString& e) { return blf->displayName(e); }, QString(), blf->teamGroups())
                 .size());
}

void TeamDirectoryModel::rebuild() {
  QStringList rows;
  if (blf_) {
    const BlfService* blf = blf_.data();
    rows = filterTeamDirectory(blf->directoryExtensions(), blf->favorites(), filter(),
                               [blf](const QString& e) { return blf->displayName(e); }, search_, blf->teamGroups());
  }
  if (rows == rows_) {
    // The same people (a star changed): repaint them where they are, keeping the scroll place.
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
    // Sent although the rows are equal, because team names or the counts of other filters may have
    // changed.
    Q_EMIT rebuilt();
    return;
  }
  beginResetModel();
  rows_ = rows;
  rowOf_.clear();
  // The index is refilled inside the reset, so nobody told of the new rows meets old positions.
  for (int i = 0; i < rows_.size(); ++i) rowOf_.insert(rows_.at(i), i);
  endResetModel();
  Q_EMIT rebuilt();
}

void TeamDirectoryModel::onPresenceChanged(const QStringList& extensions) {
  for (const QString& ext : extensions) {
    const auto it = rowOf_.constFind(ext);
    // Extensions hidden by the filter or search have no row to repaint.
    if (it == rowOf_.constEnd()) continue;
    const QModelIndex i = index(*it);
    Q_EMIT dataChanged(i, i);
  }
}

}  // namespace tesmo
