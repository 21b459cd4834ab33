#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"

#include <QRegularExpression>
#include <QVariantMap>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

void SupervisorService::loadFromApiData(bool isSupervisor) {
  if (isSupervisor_ == isSupervisor) return;
  isSupervisor_ = isSupervisor;
  Q_EMIT changed();
}

void SupervisorService::loadAgentUuidMap(const QVariantList& agents) {
  static const QRegularExpression label(QStringLiteral("^(.*?)\\s*\\(([0-9]+)\\)\\s*$"),
                                        QRegularExpression::DotMatchesEverythingOption);
  QHash<QString, QString> extensions;
  QHash<QString, QString> names;
  for (const QVariant& item : agents) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap map = item.toMap();
    if (map.isEmpty()) continue;
    const QString id = map.firstKey();
    const auto match = label.match(asText(map.first()));
    if (!match.hasMatch()) continue;
    extensions.insert(id, match.captured(2));
    names.insert(id, match.captured(1).trimmed());
  }
  agentExtensions_ = extensions;
  agentNames_ = names;
  Q_EMIT changed();
}

}  // namespace tesmo
