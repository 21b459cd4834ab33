#pragma once
// A colleague in the chat agent directory.
#include <QString>

namespace tesmo {

struct ChatAgent {
  QString extension;
  QString extension2;
  QString email;
  QString firstname;
  QString lastname;
  QString image;
  QString chatHost;  // the tenant host that serves the avatar file names

  bool operator==(const ChatAgent&) const = default;
  // The extension the directory shows and sorts by: extension2 when set, else extension.
  QString displayExtension() const { return extension2.isEmpty() ? extension : extension2; }
};

// Orders extensions as numbers when both are numbers, else as text.
bool extensionLessThan(const QString& a, const QString& b);

}  // namespace tesmo
