#pragma once
// The one value that travels from the main window to a wrap-up window: a JSON text with
// "businessId" "wrapup_call" and the nine fields of the window, given to the new window's
// engine as its argument.
#include <QJsonObject>
#include <QString>
#include <optional>

namespace tesmo {

struct LocalContactRequest;

struct WrapupCallWindowArguments {
  static inline const QString kBusinessId = QStringLiteral("wrapup_call");

  QString callId;
  QString domain;  // the tenant host
  QString phoneNumber;
  QString queueExtension;
  QJsonObject lookup;  // the contact check's answer
  bool showWrapUp = true;
  bool showQueueScript = false;
  QString queueScript;
  bool hideContactNumber = false;

  static WrapupCallWindowArguments fromRequest(const LocalContactRequest& request, const QString& domain);
  // None for an empty text, text that is not a JSON object, or an object whose
  // "businessId" is not "wrapup_call". Never fails.
  static std::optional<WrapupCallWindowArguments> tryParse(const QString& text);
  static WrapupCallWindowArguments fromJson(const QJsonObject& json);
  // The JSON text: "businessId" first, then the nine fields in order.
  QString toArguments() const;
  // The non-empty ones of call id, phone number and queue extension joined with "|".
  QString windowKey() const;
  // True when a window opened with these arguments serves `other`: the same call, or the
  // same number through the same queue.
  bool servesSameCaller(const WrapupCallWindowArguments& other) const;
};

}  // namespace tesmo
