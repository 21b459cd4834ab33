/*
 * Keeps a granted flag, true at the start, in step with the host's answers over a method channel;
 * check() and request() both pass their answer to apply(), which signals real changes only.
 */
#include "tesmo_desktop/core/alerting/notification_permission_service.h"

#include <QPointer>

namespace tesmo {

NotificationPermissionService::NotificationPermissionService(platform::Engine* engine, QObject* parent)
    : QObject(parent), channel_(engine ? engine : platform::Engine::main(), kChannel) {}

void NotificationPermissionService::apply(bool value) {
  // An unchanged answer emits nothing, so listeners do not run needlessly.
  if (value == granted_) return;
  granted_ = value;
  Q_EMIT changed();
}

QCoro::Task<void> NotificationPermissionService::check() {
  QPointer<NotificationPermissionService> self(this);
  const platform::MethodResult result = co_await channel_.invokeMethod(QStringLiteral("checkPermission"));
  // A host without the channel, or an error, leaves the state as it is.
  if (!self || !result.isSuccess()) co_return;
  // A null answer counts as granted here, while request() ignores it.
  self->apply(result.value.isNull() ? true : result.value.toBool());
}

QCoro::Task<void> NotificationPermissionService::request() {
  QPointer<NotificationPermissionService> self(this);
  const platform::MethodResult result = co_await channel_.invokeMethod(QStringLiteral("requestPermission"));
  if (!self || !result.isSuccess() || result.value.isNull()) co_return;
  self->apply(result.value.toBool());
}

}  // namespace tesmo
