#pragma once
// The team directory's rules: how a person's presence is shown (label, colour, on a call),
// the directory's filters (All, Favorites, each team) and which people a filter and a search
// list, in name order.
#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "tesmo_desktop/features/blf/models/extension_presence.h"
#include "tesmo_desktop/features/blf/models/team_group.h"

namespace tesmo {

class AppLocalizations;

struct TeamPresence {
  QString label;
  QColor color;
  bool onCall = false;

  static QColor green() { return QColor::fromRgba(0xFF12B76A); }
  static QColor amber() { return QColor::fromRgba(0xFFF9A825); }
  static QColor red() { return QColor::fromRgba(0xFFF04438); }
  static QColor grey() { return QColor::fromRgba(0xFF8892B0); }
};

// The presence of a person with a live lamp (none: an empty label in grey).
TeamPresence teamPresenceFor(const ExtensionPresence* presence, const AppLocalizations& l10n);
// For a contact that may have no live lamp: the lamp when it tells something, else the given
// status text.
TeamPresence contactPresenceFor(const ExtensionPresence* presence, const std::optional<QString>& fallback,
                                const AppLocalizations& l10n);
// A status text shown as it is, its colour picked by its meaning.
TeamPresence teamPresenceFromText(const std::optional<QString>& text);
// "#RRGGBB" or "#AARRGGBB" ("#" optional); none for anything else.
std::optional<QColor> parseHexColor(const std::optional<QString>& text);

// The filter names: the two built-in ones, then each team's name.
inline const QString kTeamFilterAll = QStringLiteral("All");
inline const QString kTeamFilterFavorites = QStringLiteral("Favorites");
QStringList teamFilters(const QList<TeamGroup>& groups);
// The extensions a filter and search list, sorted by display name, then extension.
QStringList filterTeamDirectory(const QStringList& extensions, const QSet<QString>& favorites, const QString& filter,
                                const std::function<QString(const QString&)>& displayName, const QString& search,
                                const QList<TeamGroup>& groups);

}  // namespace tesmo
