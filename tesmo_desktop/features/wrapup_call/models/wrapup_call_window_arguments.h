#pragma once
// The one value that travels from the main window to a wrap-up window: a JSON text with
// "businessId" "wrapup_call" and the nine fields of the window, given to the new window's
// engine as its argument. Nothing outside this process ever supplies it.
#include <QString>
#include <optional>

#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_lookup.h"

namespace tesmo {

struct LocalContactRequest;

// One wrap-up window to open or to show again.
struct WrapupCallData {
  QString callId;
  QString domain;  // the tenant host
  QString phoneNumber;
  QString queueExtension;
  WrapupCallLookup lookup;
  bool showWrapUp = true;
  bool showQueueScript = false;
  QString queueScript;
  // The number fields (and the number in the header) are masked and read-only.
  bool hideContactNumber = true;

  // None when the request's lookup cannot be read.
  static std::optional<WrapupCallData> fromRequest(const LocalContactRequest& request, const QString& domain);

  // The non-empty ones of call id, phone number and queue extension joined with "|".
  QString windowKey() const;
  // True when a window opened with this data serves `other`: when both have a call id, the
  // same call; otherwise the same number through the same queue. A new call from the same
  // number never lands in the window of an earlier call.
  bool servesSameCaller(const WrapupCallData& other) const;
};

// The same nine fields as they travel to the window.
struct WrapupCallWindowArguments : WrapupCallData {
  static inline const QString kBusinessId = QStringLiteral("wrapup_call");

  // None for an empty text, text that is not a JSON object, an object whose "businessId" is
  // not "wrapup_call", or one whose lookup cannot be read. Never fails.
  static std::optional<WrapupCallWindowArguments> tryParse(const QString& text);
  // "showWrapUp" is true unless exactly false; "showQueueScript" only when exactly true;
  // "hideContactNumber" masks unless it is exactly false.
  static std::optional<WrapupCallWindowArguments> fromJson(const QJsonObject& json);
  // The JSON text: "businessId" first, then the nine fields in order.
  QString toArguments() const;
};

}  // namespace tesmo
