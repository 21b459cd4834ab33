#pragma once
// The tenant's chat permissions as the desktop holds them: who may write in or assign a
// conversation, the chat sound, and the user's permission mode (7 and 8, the manager and
// owner modes, may assign conversations).
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace tesmo {

struct ChatPermissions {
  static inline const QString kDefaultChatSound = QStringLiteral("sounds/chat1.mp3");

  bool enableEveryAgentQueue = false;
  bool enableOwnerManagerAssign = true;
  bool enableRoundRobin = false;
  QString defaultChatSound = kDefaultChatSound;  // always one of the bundled chat sounds
  int permissionMode = 0;

  bool operator==(const ChatPermissions&) const = default;

  // A bool as it is; a number is true when not 0; a text when it is "true", "1" or "yes" in
  // any case (trimmed); anything else, missing included, is false.
  static bool parseBool(const QVariant& value);
  // Missing or null stays none; anything else by parseBool.
  static std::optional<bool> parseNullableBool(const QVariant& value);
  // Missing or null stays none (the caller keeps its sound). 0 to 3 pick "sounds/chat1.mp3"
  // to "sounds/chat4.mp3"; the bundled names themselves are kept; anything else is the
  // default sound: the server names a sound, never a file to play.
  static std::optional<QString> parseDefaultChatSound(const QVariant& value);
  // The chat sounds the program ships.
  static const QStringList& bundledChatSounds();
};

}  // namespace tesmo
