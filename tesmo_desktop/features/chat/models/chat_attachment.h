#pragma once
// A file in a customer conversation: one the agent sends (with its bytes) or one a message
// names by its upload path (with the address it can be fetched from).
#include <QByteArray>
#include <QString>
#include <optional>

#include "tesmo_desktop/core/utils/ordered_json.h"

namespace tesmo {

struct ChatAttachment {
  QString name;
  qint64 size = 0;  // bytes; 0 for received files
  QString mimeType;
  // Where a received file is: for a customer's file always https on the chat host, its path
  // made of safe file names (uploadUrl); for a colleague's file also an https address of
  // another host, which is offered as a link but never fetched by itself (isTenantFileUrl).
  // None when the message's address does not qualify (the file is named but offers no link).
  std::optional<QString> url;
  std::optional<QByteArray> bytes;  // the content of a file the agent sends

  bool operator==(const ChatAttachment&) const = default;

  // An image by its MIME type or its name's extension.
  bool isImage() const;
  // {"name", "size", "type"} as the socket sends a file's description.
  OrderedJson toSocketInfo() const;
  // "512 B", "2.5 KB", "17 KB", "3.2 MB", "24 MB"; empty below 1 byte.
  QString sizeLabel() const;

  // The upload a message text names ("chat_file_upload/<folder>/<id>-<name>.<ext>", any case),
  // or none for a plain text. On whatsapp the whole text is the path.
  static std::optional<ChatAttachment> fromMessageText(const QString& host, const QString& channel, const QString& text);
  static QString mimeFromName(const QString& name);
  // True for a path the link may carry: "/"-separated names, none of them empty, "." or "..",
  // without control, formatting or bidirectional characters, white space other than a blank,
  // or any of \ % ? # @ : * " < > |. Letters of every script and blanks are fine.
  static bool isSafeUploadPath(const QString& path);
  // "https://" + host + "/" + path with each name percent-encoded (blanks and letters outside
  // ASCII included); none for an unusable host or a path that is not safe.
  static std::optional<QString> uploadUrl(const QString& host, const QString& path);
  // Whether a file's address is on the tenant's own host and may be fetched without asking:
  // https, that host, no user info, query or fragment, a safe path.
  static bool isTenantFileUrl(const QString& url, const QString& host);
  // A file name as it is shown: without control, formatting and bidirectional characters (a
  // name that reads "invoice‮fdp.exe" is shown as it is stored), trimmed, at most 180 characters.
  static QString cleanName(const QString& name);
};

}  // namespace tesmo
