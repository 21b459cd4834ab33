#pragma once
// The busy-lamp-field keys, the tenant's extension directory with each extension's presence
// lamp, and the user's favourites and team groups. The start-up data fills them; the
// real-time channel's "status", "profile", "presenceSnapshot" and "ringProgress" events keep
// the lamps current.
//
// Two notifications: changed() when keys, directory, favourites or teams change (views rebuild),
// presenceChanged(extensions) when only lamps changed (views repaint those rows). A busy tenant
// sends many lamp changes a second, so lamp changes never go through changed().
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "tesmo_desktop/features/blf/models/blf_entry.h"
#include "tesmo_desktop/features/blf/models/extension_presence.h"
#include "tesmo_desktop/features/blf/models/team_group.h"

namespace tesmo {

class SocketService;

class BlfService : public QObject {
  Q_OBJECT
 public:
  explicit BlfService(SocketService* socket = nullptr, QObject* parent = nullptr);

  const QList<BlfEntry>& entries() const { return entries_; }
  const QList<QVariantMap>& extensionDirectory() const { return directory_; }
  const QHash<QString, ExtensionPresence>& presence() const { return presence_; }
  std::optional<ExtensionPresence> presenceFor(const QString& extension) const;
  const ExtensionPresence* presencePtr(const QString& extension) const;
  const QSet<QString>& favorites() const { return favorites_; }
  // The numbers in the latest ring-progress frame.
  const QSet<QString>& ringing() const { return ringing_; }
  const QList<TeamGroup>& teamGroups() const { return teamGroups_; }
  // The directory's extensions, in directory order, skipping rows without one.
  QStringList directoryExtensions() const;
  // The directory rows whose extension is a favourite, in directory order.
  QList<QVariantMap> favoriteExtensions() const;
  bool isFavorite(const QString& extension) const { return favorites_.contains(extension); }
  // True while a favourite change of that extension waits for the server's answer.
  bool isFavoritePending(const QString& extension) const { return pendingFavorites_.contains(extension); }

  // "First Last" of the extension's directory row, or the extension itself when that is blank.
  QString displayName(const QString& extension) const;
  // The same, but empty when no name is known.
  QString nameFor(const QString& extension) const;
  // The avatar address of the extension's directory row (none without a picture).
  std::optional<QString> avatarUrl(const QString& extension, const QString& tenantHost) const;

  // Replaces the keys: one entry per known type name, with the value at the same position
  // (empty when the value list is shorter). Unknown type names are dropped with their value.
  void loadBlfConfig(const QVariantList& typeNames, const QVariantList& values);
  // Keeps the object rows as the directory and sets the presence of every listed extension.
  // Lamps of extensions that left the directory are dropped (unless they ring right now).
  void loadExtensions(const QVariantList& rows);
  // Replaces the favourites and team groups; none gives an empty set.
  void loadTeamDirectory(const std::optional<QVariantList>& favorites, const std::optional<QVariantList>& teams);
  void clear();

  // Events of the real-time channel (also reached through it).
  void handleStatusEvent(const QVariantMap& event);
  void handleProfileEvent(const QVariantMap& event);
  void applyPresenceSnapshot(const QList<QVariantMap>& rows);
  void applyRingProgress(const QList<QVariantMap>& rows);
  // The registration text of a "status" event: its trimmed auxcode or status2, else
  // "Available" for status 1 and "Logged Out" for status 0; none otherwise.
  static std::optional<QString> registrationMarker(const QVariantMap& event);

  // Asks the server to add or remove the favourite, and changes the set at once. False when the
  // real-time channel is down (nothing sent, nothing changed). The change springs back only
  // when the server refuses it (favoriteRefused); an answer that never comes leaves it.
  bool toggleFavorite(const QString& extension);

 Q_SIGNALS:
  void changed();
  void presenceChanged(const QStringList& extensions);
  void favoriteRefused(const QString& extension);

 private:
  void setPresence(const ExtensionPresence& p);
  void indexDirectory();
  // The server's answer to the request-th change of an extension's star: true taken, false
  // refused, none when no answer came.
  void onFavoriteAnswer(const QString& extension, bool favorite, quint64 request, std::optional<bool> accepted);

  QPointer<SocketService> socket_;
  QList<BlfEntry> entries_;
  QList<QVariantMap> directory_;
  QHash<QString, int> directoryIndex_;  // extension -> first directory row
  QHash<QString, ExtensionPresence> presence_;
  QSet<QString> ringing_;
  QSet<QString> favorites_;
  QHash<QString, quint64> pendingFavorites_;  // extension -> its latest change still unanswered
  quint64 favoriteRequests_ = 0;
  QList<TeamGroup> teamGroups_;
};

}  // namespace tesmo
