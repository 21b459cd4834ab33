/*
 * Reads a settings map into ChatSettings, reducing the provider to one of two names and the flags
 * to bools.
 */
#include "tesmo_desktop/features/chat/models/chat_settings.h"

#include "tesmo_desktop/features/chat/models/chat_values.h"

namespace tesmo {

bool ChatSettings::parseBool(const QVariant& value) {
  // Narrower than ChatPermissions::parseBool(): the number 1 and the text "yes" are false here,
  // and so is " true", since the text is not trimmed.
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (isAbsent(value)) return false;
  return chatText(value).toLower() == QLatin1String("true");
}

ChatSettings ChatSettings::fromMap(const QVariantMap& map) {
  ChatSettings s;
  QVariant provider = map.value(QStringLiteral("selectedAI"));
  if (isAbsent(provider)) provider = map.value(QStringLiteral("aiProvider"));
  const QString name = isAbsent(provider) ? QStringLiteral("gemini") : chatText(provider).trimmed().toLower();
  s.aiProvider = name == QLatin1String("chatgpt") ? name : QStringLiteral("gemini");
  s.email = chatText(map.value(QStringLiteral("email")));
  s.gemini = chatText(map.value(QStringLiteral("gemini")));
  s.chatgpt = chatText(map.value(QStringLiteral("chatgpt")));
  s.brain = chatText(map.value(QStringLiteral("brain")));
  // A map without "enable" gives false, although the field of a default ChatSettings starts as
  // true.
  s.emailAlertsEnabled = parseBool(map.value(QStringLiteral("enable")));
  s.aiEnabled = parseBool(map.value(QStringLiteral("aiEnable")));
  s.raw = map;
  return s;
}

}  // namespace tesmo
