#include "platform/log.h"

namespace platform {

void logLine(const QString& component, const QString& message) {
  qDebug().noquote() << (component + QStringLiteral(": ") + message);
}

}  // namespace platform
