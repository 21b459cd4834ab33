#pragma once
// The people list of the team directory: the directory's extensions that the selected filter
// (All, Favorites or a team) and the search list, in name order. Lamp changes repaint only the
// rows of the changed extensions.
#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QStringList>

namespace tesmo {

class BlfService;

class TeamDirectoryModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Roles { ExtensionRole = Qt::UserRole + 1, NameRole, FavoriteRole, OwnRole };

  TeamDirectoryModel(BlfService* blf, QString ownExtension, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  BlfService* service() const;
  const QString& ownExtension() const { return own_; }
  QString extensionAt(int row) const { return rows_.value(row); }

  // The filter in use: the selected one, or All when no team of that name is left.
  QString filter() const;
  void setFilter(const QString& name);
  const QString& search() const { return search_; }
  void setSearch(const QString& text);
  // How many people a filter lists when the search is ignored.
  int countFor(const QString& filter) const;

 Q_SIGNALS:
  void rebuilt();

 private:
  void rebuild();
  void onPresenceChanged(const QStringList& extensions);

  QPointer<BlfService> blf_;
  QString own_;
  QString filter_;
  QString search_;
  QStringList rows_;
  QHash<QString, int> rowOf_;
};

}  // namespace tesmo
