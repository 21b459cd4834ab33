#pragma once
// The list model of the busy-lamp field: one row per configured key, in key order, narrowed by
// the search text (extension or name, without regard to case). Lamp changes repaint only the
// rows of the extensions that changed; keys, directory and search rebuild the rows.
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <functional>

#include "tesmo_desktop/features/blf/models/blf_entry.h"

namespace tesmo {

class BlfService;

class BlfGridModel : public QAbstractListModel {
  Q_OBJECT
 public:
  struct Item {
    QString extension;
    QString name;  // the display name (the extension when no name is known)
    BlfType type = BlfType::blf;
    bool callable = false;
    QString initials;  // of the name, or of the extension when no name is known
  };
  enum Roles { ExtensionRole = Qt::UserRole + 1, NameRole, CallableRole, TypeRole };

  explicit BlfGridModel(BlfService* blf, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const Item& item(int row) const { return items_.at(row); }
  BlfService* service() const;

  // The name of an agent status code by its id: the agent-status keys show the status's name,
  // never the code's id. Rebuilds the rows.
  void setStatusNames(std::function<QString(const QString& codeId)> statusName);

  void setSearch(const QString& text);
  const QString& search() const { return search_; }
  // Number of keys before the search narrows them.
  int keyCount() const { return keyCount_; }
  // The rows that show an extension.
  QList<int> rowsOf(const QString& extension) const { return rowsOf_.value(extension); }

 Q_SIGNALS:
  // The rows were rebuilt (keys, directory or search changed).
  void rebuilt();

 private:
  void rebuild();
  void onPresenceChanged(const QStringList& extensions);

  QPointer<BlfService> blf_;
  QList<Item> items_;
  QHash<QString, QList<int>> rowsOf_;  // extension -> rows showing it
  std::function<QString(const QString&)> statusName_;
  QString search_;
  int keyCount_ = 0;
};

}  // namespace tesmo
