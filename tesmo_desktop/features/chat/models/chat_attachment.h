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
  // Where a received file is fetched: always https on the chat host, its path made only of
  // letters, digits, ".", "_", "/" and "-" and without "..". None when the message's path
  // does not qualify (the file is named but offers no link).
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
  // True for a path the link may carry: [A-Za-z0-9._/-] only, no "..".
  static bool isSafeUploadPath(const QString& path);
};

}  // namespace tesmo
