/*
 * Decides how a person's presence reads in the directory and which people it lists. A live
 * presence goes through teamPresenceFor, a bare status text through teamPresenceFromText, and
 * contactPresenceFor chooses between the two. filterTeamDirectory narrows the extensions by
 * filter, then by search, and sorts what is left. The functions keep no state of their own, and
 * the filter names double as keys, so they are compared untranslated.
 */
#include "tesmo_desktop/features/blf/models/team_presence.h"

#include <algorithm>

#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {

std::optional<QColor> parseHexColor(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString hex = text->trimmed();
  if (const int at = hex.indexOf(QLatin1Char('#')); at >= 0) hex.remove(at, 1);
  // Six digits mean an opaque colour: "#2196F3" becomes "FF2196F3". Eight digits keep their own
  // alpha byte, and any other length is refused before parsing.
  if (hex.size() == 6) hex.prepend(QStringLiteral("FF"));
  if (hex.size() != 8) return std::nullopt;
  bool ok = false;
  const uint value = hex.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return QColor::fromRgba(value);
}

TeamPresence teamPresenceFor(const ExtensionPresence* presence, const AppLocalizations& l10n) {
  if (!presence) return {QString(), TeamPresence::grey(), false};
  // Ringing is tested before the status text, so a ringing extension that is logged out still
  // shows as on a call.
  if (presence->ringing) return {l10n.teamOnACall(), TeamPresence::amber(), true};
  const QString status2 = presence->status2 ? presence->status2->trimmed() : QString();
  if (status2.toLower() == QLatin1String("logged out")) return {l10n.teamUnregistered(), TeamPresence::grey(), false};
  switch (presence->status) {
    case PresenceStatus::available:
      return {l10n.blfAvailable(), TeamPresence::green(), false};
    case PresenceStatus::away:
      return {l10n.blfAway(), TeamPresence::amber(), false};
    case PresenceStatus::busy:
      return {l10n.blfBusy(), TeamPresence::red(), false};
    case PresenceStatus::custom1:
      // Only this status shows the server's text and colour; a colour that cannot be read falls
      // back to grey.
      return {status2.isEmpty() ? l10n.blfCustom() : status2,
              parseHexColor(presence->color).value_or(TeamPresence::grey()), false};
    case PresenceStatus::custom2:
    case PresenceStatus::unknown:
      break;
  }
  return {l10n.blfOffline(), TeamPresence::grey(), false};
}

TeamPresence teamPresenceFromText(const std::optional<QString>& text) {
  const QString label = text.value_or(QString()).trimmed();
  const QString lower = label.toLower();
  if (label.isEmpty()) return {QString(), TeamPresence::grey(), false};
  // Whole texts are compared, not parts of them, so "Busy until noon" keeps its wording but stays
  // grey.
  if (lower == QLatin1String("available") || lower == QLatin1String("online")) return {label, TeamPresence::green(), false};
  if (lower == QLatin1String("away")) return {label, TeamPresence::amber(), false};
  if (lower == QLatin1String("busy")) return {label, TeamPresence::red(), false};
  if (lower == QLatin1String("on call") || lower == QLatin1String("on a call")) return {label, TeamPresence::amber(), true};
  return {label, TeamPresence::grey(), false};
}

TeamPresence contactPresenceFor(const ExtensionPresence* presence, const std::optional<QString>& fallback,
                                const AppLocalizations& l10n) {
  std::optional<QString> text = fallback;
  if (presence) {
    const QString status2 = presence->status2 ? presence->status2->trimmed() : QString();
    // This comes before teamPresenceFor, which would label the same state as unregistered.
    if (status2.toLower() == QLatin1String("logged out") && !presence->ringing) {
      return {l10n.blfLoggedOut(), TeamPresence::grey(), false};
    }
    if (presence->ringing || presence->status != PresenceStatus::unknown) return teamPresenceFor(presence, l10n);
    // The live status is unknown here, so the given text is preferred and the lamp's own text only
    // fills in when that is blank.
    if (!text || text->trimmed().isEmpty()) text = presence->status2;
  }
  // The colour is settled from the server's words first; translating the label afterwards cannot
  // disturb it.
  TeamPresence out = teamPresenceFromText(text);
  // The exchange's own words for the common states are written in the window's language;
  // any other text (a status the tenant named) stays as the server wrote it.
  const QString lower = out.label.toLower();
  if (lower == QLatin1String("available") || lower == QLatin1String("online")) out.label = l10n.blfAvailable();
  else if (lower == QLatin1String("away")) out.label = l10n.blfAway();
  else if (lower == QLatin1String("busy")) out.label = l10n.blfBusy();
  else if (lower == QLatin1String("on call") || lower == QLatin1String("on a call")) out.label = l10n.blfOnCall();
  else if (lower == QLatin1String("offline")) out.label = l10n.blfOffline();
  return out;
}

QStringList teamFilters(const QList<TeamGroup>& groups) {
  QStringList out{kTeamFilterAll, kTeamFilterFavorites};
  for (const TeamGroup& g : groups) out << g.name;
  return out;
}

QStringList filterTeamDirectory(const QStringList& extensions, const QSet<QString>& favorites, const QString& filter,
                                const std::function<QString(const QString&)>& displayName, const QString& search,
                                const QList<TeamGroup>& groups) {
  // Unset means no restriction, which differs from an empty set: Favorites with no stars lists
  // nobody, while a filter that matches no team lists everyone.
  std::optional<QSet<QString>> allowed;
  if (filter == kTeamFilterFavorites) {
    allowed = favorites;
  } else if (filter != kTeamFilterAll) {
    for (const TeamGroup& g : groups) {
      if (g.name == filter) {
        allowed = QSet<QString>(g.extensions.cbegin(), g.extensions.cend());
        break;
      }
    }
  }
  const QString query = search.trimmed().toLower();
  struct Row {
    QString ext;
    QString key;
  };
  QList<Row> rows;
  for (const QString& ext : extensions) {
    if (allowed && !allowed->contains(ext)) continue;
    const QString name = displayName(ext);
    // The search runs over extension and name as one text, so with "101 Anna" the queries "101",
    // "ann" and "1 a" all match.
    if (!query.isEmpty() && !(ext + QLatin1Char(' ') + name).toLower().contains(query)) continue;
    rows.append({ext, name.toLower()});
  }
  // Extensions break ties between equal names and compare as text, so "1000" comes before "200".
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.ext < b.ext;
  });
  QStringList out;
  out.reserve(rows.size());
  for (const Row& r : rows) out << r.ext;
  return out;
}

}  // namespace tesmo
