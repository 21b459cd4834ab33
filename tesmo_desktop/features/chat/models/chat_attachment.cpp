/*
 * Describes the files of a conversation and turns an upload path found in message text into an
 * https link. fromMessageText recognises the path, takes the shown name and MIME type from it and
 * hands it to uploadUrl, which checks host and path, encodes the names and parses the result once
 * more. isTenantFileUrl works the other way round: it takes a finished address apart and applies
 * the same path check to the decoded path. Input that fails a check is refused, never repaired, so
 * the attachment may have a name but no link.
 */
#include "tesmo_desktop/features/chat/models/chat_attachment.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/utils/safe_text.h"

namespace tesmo {
namespace {

const QStringList& imageExtensions() {
  static const QStringList list{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
                                QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("svg"),  QStringLiteral("heic"),
                                QStringLiteral("heif"), QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("avif")};
  return list;
}

QString extensionOf(const QString& name) {
  // The text after the last "." (the whole name when it has none).
  return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
}

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

}  // namespace

bool ChatAttachment::isImage() const {
  // Either sign is enough, so a picture sent with a general MIME type is still recognised by its
  // name.
  return mimeType.toLower().startsWith(QLatin1String("image/")) || imageExtensions().contains(extensionOf(name));
}

OrderedJson ChatAttachment::toSocketInfo() const { return {{QStringLiteral("name"), name}, {QStringLiteral("size"), size}, {QStringLiteral("type"), mimeType}}; }

// Below ten units one decimal is kept, from ten on none: 2560 bytes / 1024 gives "2.5 KB", and
// 17408 / 1024 gives "17 KB".
QString ChatAttachment::sizeLabel() const {
  constexpr qint64 kKb = 1024;
  constexpr qint64 kMb = 1024 * 1024;
  if (size < 1) return {};
  if (size < kKb) return QString::number(size) + QStringLiteral(" B");
  if (size < kMb) {
    const double kb = double(size) / kKb;
    return (size < 10 * kKb ? oneDecimal(kb) : QString::number(kb, 'f', 0)) + QStringLiteral(" KB");
  }
  const double mb = double(size) / kMb;
  return (size < 10 * kMb ? oneDecimal(mb) : QString::number(mb, 'f', 0)) + QStringLiteral(" MB");
}

std::optional<ChatAttachment> ChatAttachment::fromMessageText(const QString& host, const QString& channel, const QString& text) {
  // Anchored at the start only, and lazy, so the match ends at the first known extension and
  // ordinary text may follow it. The dot also matches line breaks; a path that contains one is
  // still recognised as a file, but isSafeUploadPath refuses it as a control character and no link
  // is made.
  static const QRegularExpression upload(
      QStringLiteral("^chat_file_upload/.*?\\.(png|jpg|jpeg|gif|webp|bmp|svg|heic|heif|tif|tiff|avif|pdf|doc|docx|xls|xlsx|txt|zip|mp4)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QString trimmed = text.trimmed();
  const QRegularExpressionMatch match = upload.match(trimmed);
  if (!match.hasMatch()) return std::nullopt;
  const QString matched = match.captured(0);
  const QString path = channel == QLatin1String("whatsapp") ? trimmed : matched;
  // "chat_file_upload/7/12-photo.png" is cut after the last slash to "12-photo.png" and after the
  // last dash to "photo.png". A name without a dash stays whole, since lastIndexOf gives -1 and
  // the cut starts at 0.
  QString name = matched.mid(matched.lastIndexOf(QLatin1Char('/')) + 1);
  name = name.mid(name.lastIndexOf(QLatin1Char('-')) + 1);

  ChatAttachment out;
  out.name = cleanName(name);
  // The type is read from the name before cleaning, because cleanName limits the length and its
  // result is meant for display.
  out.mimeType = mimeFromName(name);
  // The path comes from the customer's text: it may only name a file under the chat host, over
  // https, and never climb out of the upload folder.
  out.url = uploadUrl(host, path);
  return out;
}

// Shared by uploadUrl and isTenantFileUrl, so a change here affects both the links that are built
// and the addresses that are accepted. Splitting keeps empty parts, so a leading, trailing or
// doubled slash is refused: "a//b" yields an empty middle name.
bool ChatAttachment::isSafeUploadPath(const QString& path) {
  if (path.isEmpty()) return false;
  static const QString forbidden = QStringLiteral("\\%?#@:*\"<>|");
  for (const QString& name : path.split(QLatin1Char('/'))) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // Whole code points are examined, so a letter stored as a surrogate pair is judged by its own
    // category and not refused as two surrogates.
    for (const char32_t c : name.toUcs4()) {
      // The range test comes first so that the narrowing to 16 bits cannot turn a higher code
      // point into one of the forbidden characters.
      if (c < 0x80 && forbidden.contains(QChar(char16_t(c)))) return false;
      if (isBidiControl(c)) return false;
      switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
          return false;
        case QChar::Separator_Space:
          // Only the plain blank passes; a no-break space, for example, belongs to the same
          // category and is refused.
          if (c != U' ') return false;
          break;
        default:
          break;
      }
    }
  }
  return true;
}

std::optional<QString> ChatAttachment::uploadUrl(const QString& host, const QString& path) {
  const QString chatHost = host.trimmed();
  if (!isValidTenantHost(chatHost) || !isSafeUploadPath(path)) return std::nullopt;
  QStringList names;
  // Each name is encoded by itself so that the slashes between them stay separators: "my file.png"
  // becomes "my%20file.png".
  for (const QString& name : path.split(QLatin1Char('/'))) names << QString::fromLatin1(QUrl::toPercentEncoding(name));
  const QUrl url(QStringLiteral("https://") + chatHost + QLatin1Char('/') + names.join(QLatin1Char('/')), QUrl::StrictMode);
  // The assembled address is read back to confirm that the parser sees the same host and no port
  // or user info. Case is ignored because QUrl lower-cases host names.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().compare(chatHost, Qt::CaseInsensitive) != 0 ||
      url.port() != -1 || !url.userInfo().isEmpty()) {
    return std::nullopt;
  }
  return url.toString(QUrl::FullyEncoded);
}

// An empty tenant host is refused before the comparison, so it cannot equal the empty host of an
// address that has none. The path is decoded once and loses its leading slash before the check;
// "%252e" decodes to "%2e" and is refused for its percent sign. An address without a path fails as
// empty.
bool ChatAttachment::isTenantFileUrl(const QString& url, const QString& host) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || !parsed.userInfo().isEmpty()) return false;
  if (host.trimmed().isEmpty() || parsed.host().compare(host.trimmed(), Qt::CaseInsensitive) != 0) return false;
  if (parsed.hasQuery() || parsed.hasFragment()) return false;
  // Encoded separators and dots count as what they stand for.
  return isSafeUploadPath(parsed.path(QUrl::FullyDecoded).mid(1));
}

QString ChatAttachment::cleanName(const QString& name) { return safeName(name, platform::kSafeFileNameChars); }

// The lookup ignores case through extensionOf, so "Report.PDF" gives application/pdf, and an
// unknown extension gives the general binary type. An extension added to the pattern in
// fromMessageText needs an entry here too, and one in imageExtensions if it is a picture.
QString ChatAttachment::mimeFromName(const QString& name) {
  static const QHash<QString, QString> types{
      {QStringLiteral("png"), QStringLiteral("image/png")},
      {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("gif"), QStringLiteral("image/gif")},
      {QStringLiteral("webp"), QStringLiteral("image/webp")},
      {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
      {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
      {QStringLiteral("heic"), QStringLiteral("image/heic")},
      {QStringLiteral("heif"), QStringLiteral("image/heif")},
      {QStringLiteral("tif"), QStringLiteral("image/tiff")},
      {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
      {QStringLiteral("avif"), QStringLiteral("image/avif")},
      {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
      {QStringLiteral("txt"), QStringLiteral("text/plain")},
      {QStringLiteral("zip"), QStringLiteral("application/zip")},
      {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
      {QStringLiteral("doc"), QStringLiteral("application/msword")},
      {QStringLiteral("docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
      {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
      {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
  };
  return types.value(extensionOf(name), QStringLiteral("application/octet-stream"));
}

}  // namespace tesmo
