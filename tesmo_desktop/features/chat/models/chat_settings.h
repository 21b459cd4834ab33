#pragma once
// The tenant's chat settings: e-mail alerts and the AI assistant. The two AI tokens are
// secrets of the tenant: they are kept in memory only, never written to a log or a store.
#include <QString>
#include <QVariantMap>

namespace tesmo {

struct ChatSettings {
  QString email;
  bool emailAlertsEnabled = true;
  QString aiProvider = QStringLiteral("gemini");  // "gemini" or "chatgpt"
  QString gemini;   // Gemini access token
  QString chatgpt;  // ChatGPT access token
  QString brain;    // instructions for the AI assistant
  bool aiEnabled = false;
  QVariantMap raw;  // the map it was read from

  bool operator==(const ChatSettings&) const = default;

  static ChatSettings fromMap(const QVariantMap& map);
  // A bool as it is; null false; anything else true only when its text is "true" in any case.
  static bool parseBool(const QVariant& value);
};

}  // namespace tesmo
