// Feeds arbitrary bytes to the reader of the start-up data (/api/index) and to the lenient
// readers of the values in it, as the layouts do with the tenant's answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QJsonArray>
#include <QJsonObject>
#include <variant>

#include "tesmo_desktop/core/utils/lenient_json.h"
#include "tesmo_desktop/features/home/services/startup_data.h"

namespace {

// Every value of the answer through the lenient readers, as the receivers read theirs.
void readAll(const QVariant& value, int depth) {
  (void)tesmo::asText(value);
  (void)tesmo::asInt(value);
  if (depth > 8) return;
  if (value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : value.toList()) readAll(item, depth + 1);
  } else if (value.typeId() == QMetaType::QVariantMap) {
    const QVariantMap m = value.toMap();
    for (auto it = m.cbegin(); it != m.cend(); ++it) readAll(it.value(), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tesmo;
  const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto read = StartupData::read(body);
  const StartupData* d = std::get_if<StartupData>(&read);
  if (!d) return 0;
  readAll(d->map, 0);
  for (auto it = d->object.constBegin(); it != d->object.constEnd(); ++it) (void)asText(it.value());

  for (const QString& extension : {QString(), QStringLiteral("201")}) {
    const StartupUserSets sets = StartupData::deriveUserSets(d->map, extension);
    // Sets hold no empty and no repeated entry, and a queue only for a known agent.
    for (QStringList list : {sets.userAgentUuids, sets.userQueueExtensions}) {
      if (list.contains(QString()) || list.removeDuplicates() != 0) std::abort();
    }
    if (sets.userQueueExtensions.size() > sets.userAgentUuids.size()) std::abort();
    if (d->queues) {
      const QVariantList mine = StartupData::userQueues(*d->queues, sets.userQueueExtensions);
      if (mine.size() > d->queues->size()) std::abort();
    }
  }
  if (d->callProfiles && d->callProfilesInvalid) std::abort();
  if (d->supervisor != StartupData::supervisorFlag(d->supervisorValue)) std::abort();
  return 0;
}
