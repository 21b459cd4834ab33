/*
 * Turns the presence service's configured keys into list rows and keeps an index from extension to
 * row numbers. Changes to keys, search text or status names go through one full rebuild, while
 * presence changes use the index to signal single rows. The index is valid only for the rows of
 * the latest rebuild, so both are always refilled together.
 */
#include "tesmo_desktop/features/blf/models/blf_grid_model.h"

#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/features/blf/models/blf_presentation.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"

namespace tesmo {

BlfGridModel::BlfGridModel(BlfService* blf, QObject* parent) : QAbstractListModel(parent), blf_(blf) {
  if (blf) {
    connect(blf, &BlfService::changed, this, &BlfGridModel::rebuild);
    connect(blf, &BlfService::presenceChanged, this, &BlfGridModel::onPresenceChanged);
  }
  rebuild();
}

BlfService* BlfGridModel::service() const { return blf_.data(); }

int BlfGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant BlfGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= items_.size()) return {};
  const Item& it = items_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return it.name;
    case ExtensionRole:
      return it.extension;
    case CallableRole:
      return it.callable;
    case TypeRole:
      return int(it.type);
    case Qt::AccessibleTextRole:
      // A status key's value is a code's id: its name alone says what it is.
      if (it.type == BlfType::agentStatus || it.type == BlfType::changeStatus) return it.name;
      return it.name == it.extension ? it.extension : it.name + QLatin1Char(' ') + it.extension;
    default:
      return {};
  }
}

void BlfGridModel::setStatusNames(std::function<QString(const QString& codeId)> statusName) {
  statusName_ = std::move(statusName);
  rebuild();
}

void BlfGridModel::setSearch(const QString& text) {
  if (text == search_) return;
  search_ = text;
  rebuild();
}

void BlfGridModel::rebuild() {
  // The reset brackets the whole refill, so views drop their old indexes before the rows change.
  beginResetModel();
  items_.clear();
  rowsOf_.clear();
  keyCount_ = 0;
  if (blf_) {
    const QString needle = search_.toLower();
    const QList<BlfEntry>& entries = blf_->entries();
    keyCount_ = int(entries.size());
    items_.reserve(entries.size());
    for (const BlfEntry& entry : entries) {
      Item it{entry.value, blf_->displayName(entry.value), entry.type, blfTypeCallable(entry.type), QString()};
      if ((entry.type == BlfType::agentStatus || entry.type == BlfType::changeStatus) && statusName_) {
        const QString status = statusName_(entry.value).trimmed();
        if (!status.isEmpty()) it.name = status;
      }
      // The match runs after the status name is set, so a status key is found by the name it
      // shows. The needle is not trimmed.
      if (!needle.isEmpty() && !it.extension.toLower().contains(needle) && !it.name.toLower().contains(needle)) continue;
      it.initials = contactInitials(it.name == it.extension ? QString() : it.name, it.extension);
      // The size before the append is the new row's number. If keys 100, 205, 100 are searched for
      // "100" and no name matches, 205 is skipped and the index holds 100 -> [0, 1], while
      // keyCount_ stays 3.
      rowsOf_[it.extension].append(int(items_.size()));
      items_.append(it);
    }
  }
  endResetModel();
  Q_EMIT rebuilt();
}

void BlfGridModel::onPresenceChanged(const QStringList& extensions) {
  for (const QString& ext : extensions) {
    const auto it = rowsOf_.constFind(ext);
    // Extensions without a key, or hidden by the search, have no row to repaint.
    if (it == rowsOf_.constEnd()) continue;
    for (int row : *it) {
      const QModelIndex i = index(row);
      Q_EMIT dataChanged(i, i);
    }
  }
}

}  // namespace tesmo
