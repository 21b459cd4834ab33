/*
 * Finds a colleague's row in the extension directory and builds a name or a picture address from
 * it. Both lookups go through rowFor, a linear search for the exact extension text that gives null
 * without a service, number or match.
 */
#include "tesmo_desktop/features/call_logs/utils/colleague_directory.h"

#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"

namespace tesmo {
namespace {

const QVariantMap* rowFor(const BlfService* blf, const QString& number) {
  if (!blf || number.isEmpty()) return nullptr;
  for (const QVariantMap& row : blf->extensionDirectory()) {
    if (row.value(QStringLiteral("extension")).toString() == number) return &row;
  }
  return nullptr;
}

}  // namespace

QString colleagueNameFor(const BlfService* blf, const QString& number) {
  const QVariantMap* row = rowFor(blf, number);
  if (!row) return {};
  // The trim also removes the joining space when one of the two names is empty.
  return (row->value(QStringLiteral("firstname")).toString() + QLatin1Char(' ') +
          row->value(QStringLiteral("lastname")).toString())
      .trimmed();
}

std::optional<QString> colleagueAvatarUrl(const BlfService* blf, const QString& number, const QString& host) {
  const QVariantMap* row = rowFor(blf, number);
  if (!row) return std::nullopt;
  return avatarUrlFor(host, row->value(QStringLiteral("image")).toString());
}

}  // namespace tesmo
