/*
 * Holds the phone directory, lamps, favourites and teams in memory and answers lookups on them.
 * The load methods build new containers, swap them in and announce changed(), while the socket's
 * events amend single lamps through presenceEntry and announce presenceChanged(). The set of
 * ringing numbers is kept apart from the lamps, so a directory reload or a newly made lamp can
 * take its ringing state from it. A favourite is changed locally first, then sent, and its
 * numbered request decides whether a late answer still counts.
 */
#include "tesmo_desktop/features/blf/services/blf_service.h"

#include "platform/log.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/utils/lenient_json.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("BlfService"));

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }

// A list of texts, or one comma-separated text: trimmed, empty ones and repeats dropped.
QStringList extensionList(const QVariant& value) {
  // Example: " 101, 102,,101" gives 101 and 102. An empty text splits into one empty part, which
  // the loop below drops, so the result is an empty list.
  QStringList raw;
  if (value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : value.toList()) raw << asText(item);
  } else {
    raw = asText(value).split(QLatin1Char(','));
  }
  QStringList out;
  for (const QString& item : raw) {
    const QString t = item.trimmed();
    if (!t.isEmpty() && !out.contains(t)) out << t;
  }
  return out;
}

const QString kExtension = QStringLiteral("extension");
const QString kStatus = QStringLiteral("status");
const QString kStatus2 = QStringLiteral("status2");
const QString kColor = QStringLiteral("color");

std::optional<QString> nonEmpty(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// The extension's lamp, made (ringing as the last ring progress said) when it has none yet.
QHash<QString, ExtensionPresence>::iterator presenceEntry(QHash<QString, ExtensionPresence>& presence, const QSet<QString>& ringing,
                                                         const QString& extension) {
  // The iterator points into the hash, so callers use it at once, before another insertion can
  // invalidate it.
  auto it = presence.find(extension);
  if (it == presence.end()) {
    ExtensionPresence p;
    p.extension = extension;
    p.ringing = ringing.contains(extension);
    it = presence.insert(extension, p);
  }
  return it;
}

}  // namespace

// Without a socket the service still serves loaded data, but no events arrive and toggleFavorite
// returns false.
BlfService::BlfService(SocketService* socket, QObject* parent) : QObject(parent), socket_(socket) {
  if (!socket) return;
  connect(socket, &SocketService::statusEvent, this, &BlfService::handleStatusEvent);
  connect(socket, &SocketService::profileEvent, this, &BlfService::handleProfileEvent);
  connect(socket, &SocketService::presenceSnapshot, this, &BlfService::applyPresenceSnapshot);
  connect(socket, &SocketService::ringProgress, this, &BlfService::applyRingProgress);
}

std::optional<ExtensionPresence> BlfService::presenceFor(const QString& extension) const {
  const auto it = presence_.constFind(extension);
  if (it == presence_.constEnd()) return std::nullopt;
  return *it;
}

// Points into presence_ and avoids a copy, which suits painting. Don't keep the pointer: the next
// load, clear or newly inserted lamp can invalidate it. presenceFor returns a copy for longer use.
const ExtensionPresence* BlfService::presencePtr(const QString& extension) const {
  const auto it = presence_.constFind(extension);
  return it == presence_.constEnd() ? nullptr : &*it;
}

QStringList BlfService::directoryExtensions() const {
  QStringList out;
  out.reserve(directory_.size());
  for (const QVariantMap& row : directory_) {
    const QString ext = asText(row.value(kExtension)).trimmed();
    if (!ext.isEmpty()) out << ext;
  }
  return out;
}

QList<QVariantMap> BlfService::favoriteExtensions() const {
  QList<QVariantMap> out;
  for (const QVariantMap& row : directory_) {
    // Favourites without a directory row don't appear here, and an extension listed in two rows
    // appears twice.
    if (favorites_.contains(asText(row.value(kExtension)).trimmed())) out << row;
  }
  return out;
}

QString BlfService::displayName(const QString& extension) const {
  const auto it = directoryIndex_.constFind(extension);
  if (it != directoryIndex_.constEnd()) {
    const QVariantMap& row = directory_.at(*it);
    // The outer trim covers a missing half: an empty first name with "Smith" gives " Smith", then
    // "Smith". With both empty only the space is left, and the extension is returned instead.
    const QString name = (asText(row.value(QStringLiteral("firstname"))) + QLatin1Char(' ') +
                          asText(row.value(QStringLiteral("lastname"))))
                             .trimmed();
    if (!name.isEmpty()) return name;
  }
  return extension;
}

QString BlfService::nameFor(const QString& extension) const {
  const QString name = displayName(extension);
  // displayName falls back to the extension, so equality is read as "no name known". A row whose
  // name is the same text as its extension counts as unnamed too.
  return name == extension ? QString() : name;
}

std::optional<QString> BlfService::avatarUrl(const QString& extension, const QString& tenantHost) const {
  const auto it = directoryIndex_.constFind(extension);
  if (it == directoryIndex_.constEnd()) return std::nullopt;
  const QVariant image = directory_.at(*it).value(QStringLiteral("image"));
  // Catches both a row without the key (invalid variant) and one with a null value.
  if (!image.isValid() || image.isNull()) return std::nullopt;
  return avatarUrlFor(tenantHost, asText(image));
}

void BlfService::loadBlfConfig(const QVariantList& typeNames, const QVariantList& values) {
  QList<BlfEntry> entries;
  for (int i = 0; i < typeNames.size(); ++i) {
    const auto type = blfTypeFromName(asText(typeNames.at(i)));
    if (!type) continue;
    // Position i refers to the original lists, so a dropped type name doesn't shift later values.
    // With three names, the second unknown, and values "101", "102", the first key gets "101" and
    // the third an empty text.
    entries.append({*type, i < values.size() ? asText(values.at(i)) : QString()});
  }
  entries_ = entries;
  log(QStringLiteral("loaded %1 BLF entries").arg(entries_.size()));
  Q_EMIT changed();
}

// Stores row positions, so it must run after each replacement of directory_; displayName and
// avatarUrl pass them to at() unchecked. For an extension listed twice the first row wins.
void BlfService::indexDirectory() {
  directoryIndex_.clear();
  directoryIndex_.reserve(directory_.size());
  for (int i = 0; i < directory_.size(); ++i) {
    const QString ext = asText(directory_.at(i).value(kExtension)).trimmed();
    if (!ext.isEmpty() && !directoryIndex_.contains(ext)) directoryIndex_.insert(ext, i);
  }
}

void BlfService::loadExtensions(const QVariantList& rows) {
  QList<QVariantMap> directory;
  QHash<QString, ExtensionPresence> presence;
  presence.reserve(rows.size());
  int entries = 0;
  for (const QVariant& row : rows) {
    if (!isMap(row)) continue;
    const QVariantMap map = row.toMap();
    // The row joins the directory even without an extension; only the lamp below needs one.
    directory.append(map);
    const QString extension = asText(map.value(kExtension)).trimmed();
    if (extension.isEmpty()) continue;
    ExtensionPresence p;
    p.extension = extension;
    p.status = presenceStatusFromCode(asText(map.value(kStatus)));
    const QString status2 = asText(map.value(kStatus2));
    // Blank text leaves status2 unset instead of storing spaces. In these rows the colour comes
    // from "custom", whereas the live events carry it as "color".
    if (!status2.trimmed().isEmpty()) p.status2 = status2;
    p.color = asText(map.value(QStringLiteral("custom")));
    // The rows don't supply the ringing state, so it is taken over from the last ring progress;
    // otherwise a reload during a call would stop the lamp's ringing.
    p.ringing = ringing_.contains(extension);
    // With a repeated extension the last row sets the lamp, although the directory index keeps the
    // first row.
    presence.insert(extension, p);
    ++entries;
  }
  // Lamps of extensions that left the directory go; a number that rings right now (an outside
  // caller) keeps its lamp until its call ends.
  int pruned = 0;
  for (auto it = presence_.cbegin(); it != presence_.cend(); ++it) {
    // Compares with the new table: listed extensions already have their fresh lamp, so just the
    // leftovers are carried over or counted as dropped.
    if (presence.contains(it.key())) continue;
    if (ringing_.contains(it.key())) {
      presence.insert(it.key(), it.value());
    } else {
      ++pruned;
    }
  }
  directory_ = directory;
  presence_ = presence;
  // Has to follow the assignment of directory_ and precede changed(), because listeners may look
  // up names at once.
  indexDirectory();
  log(QStringLiteral("loaded %1 extensions, %2 presence entries").arg(rows.size()).arg(entries) +
      (pruned ? QStringLiteral(", %1 lamps of extensions no longer listed dropped").arg(pruned) : QString()));
  Q_EMIT changed();
}

void BlfService::loadTeamDirectory(const std::optional<QVariantList>& favorites, const std::optional<QVariantList>& teams) {
  QSet<QString> favs;
  for (const QVariant& item : favorites.value_or(QVariantList())) {
    const QString t = asText(item).trimmed();
    if (!t.isEmpty()) favs.insert(t);
  }
  QList<TeamGroup> groups;
  for (const QVariant& item : teams.value_or(QVariantList())) {
    if (!isMap(item)) continue;
    const QVariantMap map = item.toMap();
    const QString name = asText(map.value(QStringLiteral("group_name"))).trimmed();
    if (name.isEmpty()) continue;
    groups.append({name, extensionList(map.value(QStringLiteral("extensions")))});
  }
  // Both results are complete before either member is replaced, so listeners see the new
  // favourites and teams together. A team without a name is skipped, but one with no extensions
  // stays.
  favorites_ = favs;
  teamGroups_ = groups;
  Q_EMIT changed();
}

// favoriteRequests_ is deliberately not reset here: if request 3 is open at the clear, the next
// one is 4, so a late answer to 3 can't match it.
void BlfService::clear() {
  entries_.clear();
  presence_.clear();
  ringing_.clear();
  directory_.clear();
  directoryIndex_.clear();
  favorites_.clear();
  pendingFavorites_.clear();
  teamGroups_.clear();
  Q_EMIT changed();
}

void BlfService::setPresence(const ExtensionPresence& p) { presence_.insert(p.extension, p); }

std::optional<QString> BlfService::registrationMarker(const QVariantMap& event) {
  // Text beats the numeric code, and auxcode beats status2. A blank auxcode with status2 "Lunch"
  // and status "1" therefore gives "Lunch", not "Available".
  for (const QString& key : {QStringLiteral("auxcode"), kStatus2}) {
    const QString text = asText(event.value(key)).trimmed();
    if (!text.isEmpty()) return text;
  }
  const QString status = asText(event.value(kStatus));
  if (status == QLatin1String("1")) return QStringLiteral("Available");
  if (status == QLatin1String("0")) return QStringLiteral("Logged Out");
  return std::nullopt;
}

void BlfService::handleStatusEvent(const QVariantMap& event) {
  const QString extension = asText(event.value(kExtension));
  // Events that carry a "device" key leave the lamp alone, whatever their status says.
  if (extension.isEmpty() || event.contains(QStringLiteral("device"))) return;
  const std::optional<QString> marker = registrationMarker(event);
  if (!marker) return;
  const auto it = presenceEntry(presence_, ringing_, extension);
  if (it->status2 == marker) return;  // nothing to repaint
  it->status2 = marker;
  Q_EMIT presenceChanged({extension});
}

void BlfService::handleProfileEvent(const QVariantMap& event) {
  const QString extension = asText(event.value(kExtension));
  if (extension.isEmpty()) return;
  const auto it = presenceEntry(presence_, ringing_, extension);
  // Touches just status and colour; the registration text and the ringing flag belong to other
  // events and stay.
  it->status = presenceStatusFromCode(asText(event.value(kStatus)));
  it->color = asText(event.value(kColor));  // a missing colour clears it
  Q_EMIT presenceChanged({extension});
}

// Lamps not named in the snapshot keep their state. In a named row a missing status2 clears the
// old text, unlike a missing colour. The whole batch is announced with one signal.
void BlfService::applyPresenceSnapshot(const QList<QVariantMap>& rows) {
  QStringList changedExtensions;
  for (const QVariantMap& row : rows) {
    const QString extension = asText(row.value(kExtension));
    if (extension.isEmpty()) continue;
    const auto it = presenceEntry(presence_, ringing_, extension);
    it->status = presenceStatusFromCode(asText(row.value(kStatus)));
    it->status2 = nonEmpty(asText(row.value(kStatus2)));
    if (row.contains(kColor)) it->color = asText(row.value(kColor));  // a missing colour keeps the old one
    changedExtensions << extension;
  }
  if (!changedExtensions.isEmpty()) Q_EMIT presenceChanged(changedExtensions);
}

// Each frame is the full set of ringing numbers, compared with the previous one. With 101 and 102
// ringing, a frame holding 102 and 103 turns 101 off and 103 on, and 102 isn't announced. An empty
// frame stops all ringing.
void BlfService::applyRingProgress(const QList<QVariantMap>& rows) {
  QSet<QString> active;
  for (const QVariantMap& row : rows) {
    for (const QString& key : {QStringLiteral("cid_num"), QStringLiteral("dest")}) {
      const QString number = asText(row.value(key));
      if (!number.isEmpty()) active.insert(number);
    }
  }
  QStringList changedExtensions;
  for (const QString& ext : std::as_const(ringing_)) {
    if (active.contains(ext)) continue;
    auto it = presence_.find(ext);
    if (it != presence_.end()) it->ringing = false;
    changedExtensions << ext;
  }
  for (const QString& ext : std::as_const(active)) {
    if (ringing_.contains(ext)) continue;
    // The number isn't in ringing_ yet, so a lamp made here starts as not ringing and must be set
    // explicitly. This also gives outside numbers a lamp.
    presenceEntry(presence_, ringing_, ext)->ringing = true;
    changedExtensions << ext;
  }
  // Replaced only after both loops, which need the previous set to find the differences.
  ringing_ = active;
  if (!changedExtensions.isEmpty()) Q_EMIT presenceChanged(changedExtensions);
}

bool BlfService::toggleFavorite(const QString& extension) {
  if (extension.isEmpty() || !socket_) return false;
  const bool favorite = !favorites_.contains(extension);
  // Numbers start at 1, so the 0 that value() gives for an extension with nothing pending can't
  // match a request in onFavoriteAnswer.
  const quint64 request = ++favoriteRequests_;
  const std::optional<quint64> earlier =
      pendingFavorites_.contains(extension) ? std::optional<quint64>(pendingFavorites_.value(extension)) : std::nullopt;
  auto apply = [this, &extension](bool on) {
    if (on) {
      favorites_.insert(extension);
    } else {
      favorites_.remove(extension);
    }
  };
  // The star follows the user at once (set before the request goes out, so that even an
  // answer given on the spot finds it).
  pendingFavorites_.insert(extension, request);
  // Must precede the send: an immediate refusal would otherwise be undone by setting the star
  // afterwards.
  apply(favorite);
  // The answer may come after this service is destroyed; the guarded pointer then turns null and
  // the answer is ignored.
  QPointer<BlfService> self(this);
  const bool sent = socket_->emitFavorite(extension, favorite, [self, extension, favorite, request](std::optional<bool> accepted) {
    if (self) self->onFavoriteAnswer(extension, favorite, request, accepted);
  });
  if (!sent) {
    // Nothing went out, so the star returns to its former state. An earlier request still waiting
    // gets its number back, so that its answer counts again. changed() hasn't been emitted yet, so
    // views need no repaint.
    apply(!favorite);
    if (earlier) {
      pendingFavorites_.insert(extension, *earlier);
    } else {
      pendingFavorites_.remove(extension);
    }
    return false;
  }
  Q_EMIT changed();
  return true;
}

void BlfService::onFavoriteAnswer(const QString& extension, bool favorite, quint64 request, std::optional<bool> accepted) {
  // Only the latest change of a star counts: a later click has already decided what it shows.
  if (pendingFavorites_.value(extension) != request) return;
  pendingFavorites_.remove(extension);
  // Silence isn't a refusal: the star stays and just the pending mark goes.
  if (!accepted) {
    log(QStringLiteral("no answer to the favourite change of %1; the star stays as chosen").arg(extension));
    return;
  }
  if (*accepted) return;
  log(QStringLiteral("the server refused the favourite change of %1").arg(extension));
  // `favorite` is the state that was asked for, so a refusal applies the opposite: a refused add
  // removes the star, a refused removal puts it back.
  if (favorite) {
    favorites_.remove(extension);
  } else {
    favorites_.insert(extension);
  }
  Q_EMIT favoriteRefused(extension);
  Q_EMIT changed();
}

}  // namespace tesmo
