#include "tesmo_desktop/features/chat/models/chat_agent.h"

namespace tesmo {

bool extensionLessThan(const QString& a, const QString& b) {
  bool aNumber = false;
  bool bNumber = false;
  const qint64 x = a.toLongLong(&aNumber);
  const qint64 y = b.toLongLong(&bNumber);
  if (aNumber && bNumber) return x < y;
  return a < b;
}

}  // namespace tesmo
