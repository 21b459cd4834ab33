#pragma once
// The busy-lamp-field keys, the tenant's extension directory with each extension's presence
// lamp, and the user's favourites and team groups, as the start-up data hands them over.
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "tesmo_desktop/features/blf/models/blf_entry.h"
#include "tesmo_desktop/features/blf/models/extension_presence.h"
#include "tesmo_desktop/features/blf/models/team_group.h"

namespace tesmo {

class BlfService : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  const QList<BlfEntry>& entries() const { return entries_; }
  const QList<QVariantMap>& extensionDirectory() const { return directory_; }
  const QHash<QString, ExtensionPresence>& presence() const { return presence_; }
  std::optional<ExtensionPresence> presenceFor(const QString& extension) const;
  const QSet<QString>& favorites() const { return favorites_; }
  const QList<TeamGroup>& teamGroups() const { return teamGroups_; }

  // Replaces the keys: one entry per known type name, with the value at the same position
  // (empty when the value list is shorter). Unknown type names are dropped with their value.
  void loadBlfConfig(const QVariantList& typeNames, const QVariantList& values);
  // Keeps the object rows as the directory and sets the presence of every listed extension.
  // Presence of extensions that are no longer listed stays.
  void loadExtensions(const QVariantList& rows);
  // Replaces the favourites and team groups; none gives an empty set.
  void loadTeamDirectory(const std::optional<QVariantList>& favorites, const std::optional<QVariantList>& teams);
  void clear();

 Q_SIGNALS:
  void changed();

 private:
  QList<BlfEntry> entries_;
  QList<QVariantMap> directory_;
  QHash<QString, ExtensionPresence> presence_;
  QSet<QString> favorites_;
  QList<TeamGroup> teamGroups_;
};

}  // namespace tesmo
