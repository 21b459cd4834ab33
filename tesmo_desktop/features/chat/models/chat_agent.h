#pragma once
// A colleague in the chat agent directory, and how the chat names, addresses and recognises
// them in the server's assigned-agent entries.
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tesmo {

struct ChatAgent {
  QString extension;
  QString extension2;  // the second (transfer) extension, may be empty
  QString email;
  QString firstname;
  QString lastname;
  QString image;  // avatar path or address
  QString host;   // the tenant host the directory came from

  bool operator==(const ChatAgent&) const = default;

  // The directory fields as texts (empty when absent, not trimmed).
  static ChatAgent fromMap(const QVariantMap& map, const QString& host);

  // extension2 when set, else extension.
  QString transferKey() const;
  // extension when set, else the transfer key.
  QString displayExtension() const;
  // extension + "-Agent-" + (extension2 or extension) + "-" + email + "-" + host
  QString fullAssignedKey() const;
  // "Ann Lee (2001)", "Ann Lee", "2001" or the e-mail.
  QString displayName() const;
  // "Ann (2001)", "Ann", else the display name.
  QString pickerLabel() const;
  // The avatar's address: an http(s) image as it is, else a file of the tenant on port 8443
  // ("avr/" + image for a bare file name); none without host or image.
  std::optional<QString> imageUrl() const;
  // Whether an assigned-agent entry of a conversation names this agent: by extension, second
  // extension, e-mail or full key, by holding the e-mail as a whole "-"-separated part (only
  // when the agent has one), or by beginning with an extension followed by "-agent-"
  // (compared normalised).
  bool matchesAssignedValue(const QString& value) const;
  // Without "[", "]", double quotes and spaces, trimmed, lower-case.
  static QString normalize(const QString& value);
};

// Orders extensions as numbers when both are whole numbers, else as text.
bool extensionLessThan(const QString& a, const QString& b);

}  // namespace tesmo
