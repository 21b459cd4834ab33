/*
 * Holds at most one waiting number; every accepted request gets a new id, so the id of a replaced
 * request takes nothing.
 */
#include "tesmo_desktop/features/dialer/services/dialer_prefill_controller.h"

namespace tesmo {

void DialerPrefillController::request(const QString& number, bool autoDial, bool confirm) {
  if (number.isEmpty()) return;
  pending_ = DialerPrefillRequest{nextId_++, number, autoDial, confirm};
  Q_EMIT changed();
}

bool DialerPrefillController::consume(int id) {
  if (!pending_ || pending_->id != id) return false;
  pending_.reset();
  return true;
}

}  // namespace tesmo
