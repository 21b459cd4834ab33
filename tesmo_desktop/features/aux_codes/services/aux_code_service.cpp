#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <QDebug>
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

// Failures are reported under the name of the operation.
void logError(const QString& error) { qDebug().noquote() << QStringLiteral("AuxCodeService.load error: ") + error; }

// The saved agent identifiers: a JSON list of texts (a stored list of texts is read too).
QStringList savedAgentUuids() {
  const QVariant stored = platform::Preferences::instance().value(AuxCodeService::kAgentUuidsKey);
  QVariantList items;
  if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QVariantList) {
    items = stored.toList();
  } else {
    items = QJsonDocument::fromJson(stored.toString().toUtf8()).array().toVariantList();
  }
  QStringList out;
  for (const QVariant& item : items) {
    const QString t = asText(item).trimmed();
    if (!t.isEmpty() && !out.contains(t)) out << t;
  }
  return out;
}

}  // namespace

AuxCode AuxCodeService::codeWithId(const QString& id, bool* found) const {
  for (const AuxCode& code : codes_) {
    if (code.auxcodeUuid == id) {
      *found = true;
      return code;
    }
  }
  *found = false;
  return {};
}

AuxCode AuxCodeService::codeForQueue(const QString& queueExtension) const {
  return queueCodes_.value(queueExtension, current_);
}

void AuxCodeService::loadAgentUuids(const QVariantList& uuids) {
  QStringList out;
  for (const QVariant& item : uuids) out << asText(item);
  agentUuids_ = out;
}

void AuxCodeService::loadQueues(const QVariantList& queues) {
  QList<QueueInfo> out;
  for (const QVariant& item : queues) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap map = item.toMap();
    QueueInfo q{asText(map.value(QStringLiteral("queue_extension"))), asText(map.value(QStringLiteral("queue_name")))};
    if (q.queueExtension.isEmpty()) continue;
    out.append(q);
  }
  queues_ = out;
  Q_EMIT changed();
}

QCoro::Task<void> AuxCodeService::load(std::optional<QString> currentCodeId) {
  auto& prefs = platform::Preferences::instance();
  const QString host = prefs.getString(QStringLiteral("sip_domain"));
  if (host.isEmpty()) co_return;
  QPointer<AuxCodeService> self(this);
  loading_ = true;
  Q_EMIT changed();

  const auto url = tenantUrl(host, QStringLiteral("/api/auxcodes/1"));
  if (!url) {
    logError(QStringLiteral("invalid tenant host"));
  } else {
    const HttpResponse response = co_await ApiClient::get(*url);
    if (!self) co_return;
    if (response.failed()) {
      logError(response.error);
    } else if (response.status == 200) {
      const QJsonObject body = QJsonDocument::fromJson(response.body).object();
      if (asText(body.value(QStringLiteral("result"))) == QLatin1String("success")) {
        QList<AuxCode> codes;
        for (const QJsonValue& item : body.value(QStringLiteral("content")).toArray()) {
          const QJsonObject o = item.toObject();
          AuxCode code{asText(o.value(QStringLiteral("auxcode_uuid"))), asText(o.value(QStringLiteral("auxcode_status")))};
          if (!item.isObject() || code.auxcodeUuid.isEmpty()) continue;
          codes.append(code);
        }
        codes_ = codes;
      } else {
        logError(QStringLiteral("unexpected answer"));
      }
    } else {
      logError(QStringLiteral("HTTP %1").arg(response.status));
    }
  }

  // The current code overall.
  bool found = false;
  if (currentCodeId && !currentCodeId->isEmpty()) {
    AuxCode chosen = codeWithId(*currentCodeId, &found);
    if (!found) chosen = codes_.isEmpty() ? AuxCode::available() : codes_.first();
    current_ = chosen;
    // An empty id (no codes at all) does not replace the user's earlier choice.
    if (!chosen.auxcodeUuid.isEmpty()) prefs.setString(kCodeKey, chosen.auxcodeUuid);
  } else if (const QString saved = prefs.getString(kCodeKey); !saved.isEmpty()) {
    AuxCode chosen = codeWithId(saved, &found);
    if (!found) chosen = codes_.isEmpty() ? AuxCode::available() : codes_.first();
    current_ = chosen;
  } else if (!codes_.isEmpty()) {
    current_ = codes_.first();
  }

  // The code of each of the agent's queues.
  QHash<QString, AuxCode> perQueue;
  for (const QueueInfo& q : queues_) {
    const QString saved = prefs.getString(kQueueCodeKeyPrefix + q.queueExtension);
    AuxCode code = saved.isEmpty() ? AuxCode() : codeWithId(saved, &found);
    perQueue.insert(q.queueExtension, !saved.isEmpty() && found ? code : current_);
  }
  queueCodes_ = perQueue;

  if (agentUuid_.isEmpty() && agentUuids_.isEmpty()) agentUuids_ = savedAgentUuids();

  loading_ = false;
  Q_EMIT changed();
}

}  // namespace tesmo
