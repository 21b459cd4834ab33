#pragma once
// Records of the meeting chat: messages with their attachments as the control plane holds
// them, a page of the history, an own message still on its way, and where a file is uploaded.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <utility>

#include "tesmo_meet/src/models/meet_json.h"

namespace tesmo::meet {

// A present value's text form, none when the key is missing or null.
std::optional<QString> meetTextOrNull(const MeetRecordReader& reader, const QString& key);
// A whole decimal number written as such (its text form is digits, with an optional leading
// "-"); none for anything else.
std::optional<qint64> meetStrictInteger(const QJsonValue& value);

struct MeetChatAttachment {
  QString id;
  QString name = QStringLiteral("File");  // "name", else "originalName", else "File" in the meetings' language
  QString mime = QStringLiteral("application/octet-stream");  // "mime", else "detectedMime"
  qint64 bytes = 0;
  QString status = QStringLiteral("ready");
  std::optional<QString> senderName;
  bool preview = false;  // only when the server sends true

  static MeetChatAttachment read(MeetRecordReader& reader);
  static MeetChatAttachment fromJson(const QJsonObject& json);
  // "id", "name", "mime", "bytes", "status", "senderName" (only when set) and "preview".
  QJsonObject toJson() const;
  // A copy whose sender is its own one when set, else the given name.
  MeetChatAttachment withSender(const QString& name) const;
  bool isPreviewableImage() const { return preview && mime.startsWith(QLatin1String("image/")); }
  bool operator==(const MeetChatAttachment&) const = default;
};

struct MeetChatMessage {
  QString id;
  QString participantId;  // "participantId", else "senderId"
  QString senderName = QStringLiteral("Participant");
  QString body;
  QDateTime sentAt;  // "sentAt", else "createdAt"; the time of reading when neither parses
  qint64 version = 1;
  qint64 cursor = 0;  // orders the room's chat events; larger is newer
  bool deleted = false;
  std::optional<QJsonObject> reply;  // the quoted message as the server sent it
  QList<MeetChatAttachment> attachments;

  static MeetChatMessage read(MeetRecordReader& reader);
  static MeetChatMessage fromJson(const QJsonObject& json);
  bool operator==(const MeetChatMessage&) const = default;
};

// One answer of the history endpoint.
struct MeetChatPage {
  QList<MeetChatMessage> messages;
  qint64 cursor = 0;  // the newest cursor the page covers
  bool hasOlder = false;
  std::optional<qint64> oldestCursor;

  // "messages" that is not a list makes the answer malformed.
  static MeetChatPage read(MeetRecordReader& reader);
};

enum class MeetChatDelivery { sending, failed };

// An own message the server has not confirmed yet.
struct MeetChatOutgoing {
  QString clientMessageId;  // a fresh UUID, also sent to the server
  QString body;             // trimmed
  QDateTime createdAt;
  MeetChatDelivery delivery = MeetChatDelivery::sending;
  std::optional<QString> replyToId;
  QStringList attachmentIds;

  MeetChatOutgoing copyWith(MeetChatDelivery newDelivery) const {
    MeetChatOutgoing copy = *this;
    copy.delivery = newDelivery;
    return copy;
  }
  bool operator==(const MeetChatOutgoing&) const = default;
};

// Where and how a chat or presentation file is uploaded (the desktop's attachment delegate
// sends it as one multipart POST).
struct MeetAttachmentUploadRequest {
  static constexpr qint64 kMaxBytes = 26214400;  // 25 MiB
  QUrl uri;
  // "authorization" when a token is known.
  QList<std::pair<QString, QString>> headers;
  qint64 maxBytes = kMaxBytes;
  QString accept;  // accepted extensions, comma-separated, each with its leading dot
};

// The reason of a malformed answer to a file-link request that gave no usable link.
inline const QString kMeetInvalidFileLink = QStringLiteral("The meeting service returned an invalid file link.");

inline const QString kMeetChatAccept = QStringLiteral(
    ".jpg,.jpeg,.png,.gif,.webp,.bmp,.tif,.tiff,.heic,.heif,.avif,.mp4,.webm,.pdf,.txt,.csv,.docx,.xlsx,.doc,.xls,"
    ".pptx,.ppsx,.potx,.ppt,.pps,.pot,.zip");
inline const QString kMeetPresentationAccept = QStringLiteral(
    ".pdf,.pptx,.ppsx,.potx,.ppt,.pps,.pot,.xlsx,.xls,.docx,.doc,.jpg,.jpeg,.png,.gif,.webp,.bmp,.tif,.tiff,.heic,"
    ".heif,.avif");

}  // namespace tesmo::meet
