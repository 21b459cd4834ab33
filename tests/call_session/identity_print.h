#pragma once
// Readable test failures for caller identities.
#include <ostream>

#include "tesmo_desktop/features/call/services/call_queue_identity.h"

namespace tesmo {
inline void PrintTo(const CallerIdentity& identity, std::ostream* os) { *os << identity.toString().toStdString(); }
}  // namespace tesmo
