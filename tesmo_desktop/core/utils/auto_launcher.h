#pragma once
// Launch at login: an XDG autostart entry for the running program in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
#include <QString>

namespace tesmo {

class AutoLauncher {
 public:
  static inline const QString kEntryName = QStringLiteral("tesmo-desktop.desktop");

  // Adds (true) or removes (false) the entry. Returns whether that succeeded; a failure is
  // written to standard error and is otherwise harmless.
  static bool toggle(bool add);

  static QString entryPath();
  // The entry's text for a program at the given path.
  static QString entryText(const QString& programPath);
  // The path quoted for an Exec line of a desktop entry.
  static QString quoteExecArgument(const QString& argument);
};

}  // namespace tesmo
