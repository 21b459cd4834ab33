#pragma once
// What call landing hands to the wrap-up service to show a caller's contact window.
#include <QJsonObject>
#include <QString>

namespace tesmo {

struct LocalContactRequest {
  QString callId;          // the SIP call's id, or empty
  QString phoneNumber;     // the caller's number
  QString queueExtension;  // empty for a call that did not come through a queue
  QJsonObject lookup;      // the contact check's whole answer, unparsed
  bool showWrapUp = false;
  bool showQueueScript = false;
  QString queueScript;
  bool hideContactNumber = true;  // masked unless the settings say otherwise
};

}  // namespace tesmo
