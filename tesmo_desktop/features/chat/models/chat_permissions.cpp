/*
 * Turns loosely typed permission values into the types ChatPermissions holds. The readers that
 * return an optional keep a missing value, which gives none, apart from one that is present but
 * not recognised, which gives false or the default sound.
 */
#include "tesmo_desktop/features/chat/models/chat_permissions.h"

#include "tesmo_desktop/features/chat/models/chat_values.h"

namespace tesmo {

const QStringList& ChatPermissions::bundledChatSounds() {
  static const QStringList sounds{QStringLiteral("sounds/chat1.mp3"), QStringLiteral("sounds/chat2.mp3"),
                                  QStringLiteral("sounds/chat3.mp3"), QStringLiteral("sounds/chat4.mp3")};
  return sounds;
}

bool ChatPermissions::parseBool(const QVariant& value) {
  if (isAbsent(value)) return false;
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      // Numbers are compared as numbers, so 2 is true, while the text "2" goes on to the accepted
      // words below and is false.
      return value.toDouble() != 0;
    default:
      break;
  }
  const QString text = chatText(value).toLower().trimmed();
  return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
}

std::optional<bool> ChatPermissions::parseNullableBool(const QVariant& value) {
  if (isAbsent(value)) return std::nullopt;
  return parseBool(value);
}

std::optional<QString> ChatPermissions::parseDefaultChatSound(const QVariant& value) {
  if (isAbsent(value)) return std::nullopt;
  const QString text = chatText(value).trimmed();
  // Names must match exactly, case included. The text "2" picks "sounds/chat3.mp3", while "4" gets
  // the default.
  if (bundledChatSounds().contains(text)) return text;
  bool whole = false;
  const qint64 n = text.toLongLong(&whole);
  if (whole && n >= 0 && n <= 3) return bundledChatSounds().at(int(n));
  return kDefaultChatSound;
}

}  // namespace tesmo
