/*
 * Turns the decoded start-up list into queue scripts, skipping unusable items, and announces each
 * load or clear with changed().
 */
#include "tesmo_desktop/features/scripts/services/scripts_service.h"

#include <QVariantMap>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

void ScriptsService::loadFromApiData(const QVariantList& queueScripts) {
  QList<QueueScript> scripts;
  for (const QVariant& item : queueScripts) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap map = item.toMap();
    QueueScript script{asText(map.value(QStringLiteral("extension"))), asText(map.value(QStringLiteral("content")))};
    if (script.extension.isEmpty() || script.content.isEmpty()) continue;
    scripts.append(script);
  }
  // Assigned before the signal because slots read scripts() from it; an input with no usable item
  // leaves an empty list.
  scripts_ = scripts;
  Q_EMIT changed();
}

void ScriptsService::clear() {
  scripts_.clear();
  Q_EMIT changed();
}

}  // namespace tesmo
