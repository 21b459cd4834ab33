#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"

#include <QVariantMap>

#include "platform/preferences.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

QCoro::Task<void> OutboundDidService::loadFromApiData(QVariantList dids, std::optional<QString> serverValue) {
  QStringList options;
  for (const QVariant& item : dids) {
    const QString text = (item.typeId() == QMetaType::QVariantMap ? asText(item.toMap().value(QStringLiteral("did_number")))
                                                                  : asText(item))
                             .trimmed();
    if (!text.isEmpty() && !options.contains(text)) options << text;
  }
  options_ = options;

  auto& prefs = platform::Preferences::instance();
  const std::optional<QString> saved = prefs.getOptionalString(kSelectionKey);
  QString selection;
  if (options.isEmpty()) {
    prefs.remove(kSelectionKey);
  } else {
    const std::optional<QString> server = serverValue ? std::optional<QString>(serverValue->trimmed()) : std::nullopt;
    if (server && server->isEmpty()) {
      selection = QString();
    } else if (server && options.contains(*server)) {
      selection = *server;
    } else if (saved && (saved->isEmpty() || options.contains(*saved))) {
      selection = *saved;
    } else {
      selection = options.first();
    }
    if (saved != selection) prefs.setString(kSelectionKey, selection);
  }
  selected_ = selection;
  Q_EMIT changed();
  co_return;
}

}  // namespace tesmo
