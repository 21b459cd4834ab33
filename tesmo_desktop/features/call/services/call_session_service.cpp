#include "tesmo_desktop/features/call/services/call_session_service.h"

#include <QPointer>
#include <QVariantMap>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

QPointer<CallSessionService>& slot() {
  static QPointer<CallSessionService> instance;
  return instance;
}

}  // namespace

CallSessionService::CallSessionService(QObject* parent) : QObject(parent) { slot() = this; }

CallSessionService::~CallSessionService() { dispose(); }

CallSessionService* CallSessionService::current() { return slot().data(); }

void CallSessionService::dispose() {
  if (slot().data() == this) slot() = nullptr;
}

void CallSessionService::loadQueues(const QVariantList& queues) {
  QHash<QString, QString> names;
  for (const QVariant& item : queues) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap map = item.toMap();
    const QString extension = asText(map.value(QStringLiteral("queue_extension"))).trimmed();
    if (extension.isEmpty()) continue;
    names.insert(extension, asText(map.value(QStringLiteral("queue_name"))).trimmed());
  }
  queueNames_ = names;
  Q_EMIT changed();
}

}  // namespace tesmo
