/*
 * Decides which one of the dropped or pasted items a chat message can carry and words the
 * explanation for the rest. meetReviewFileTransfer sets folders aside, takes the first file whose
 * extension and size pass, and joins the notices into one message. The extension alone decides the
 * type, so meetIncomingFileName can derive one from the MIME type for content that arrives without
 * it.
 */
#include "tesmo_meet/src/rules/meet_file_review.h"

#include <QLocale>
#include <QStringList>

#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

const char* const kMeetChatAcceptedTypes =
    ".jpg,.jpeg,.png,.gif,.webp,.bmp,.tif,.tiff,.heic,.heif,.avif,.mp4,.webm,.pdf,.txt,.csv,.docx,.xlsx,.doc,.xls,"
    ".pptx,.ppsx,.potx,.ppt,.pps,.pot,.zip";

QString MeetIncomingFile::extension() const {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A leading dot alone is no extension and neither is a trailing one: ".profile" and "notes."
  // give nothing, while "Report.PDF" gives ".pdf" with its dot, the form used in the accepted
  // list.
  if (dot <= 0 || dot == name.size() - 1) return {};
  return name.mid(dot).toLower();
}

QSet<QString> meetChatAcceptedExtensions() {
  QSet<QString> set;
  for (const QString& entry : QString::fromLatin1(kMeetChatAcceptedTypes).split(QLatin1Char(','))) {
    const QString e = entry.trimmed().toLower();
    if (!e.isEmpty()) set.insert(e);
  }
  return set;
}

std::optional<QString> meetLanguageSizeLabel(qint64 bytes, QLocale::DataSizeFormats format) {
  QLocale locale = meetLocale();
  // No label for English and C, which sends meetChatSizeLabel on to its own fixed format.
  if (locale.language() == QLocale::English || locale.language() == QLocale::C) return std::nullopt;
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale.formattedDataSize(bytes, 1, format);
}

QString meetChatSizeLabel(qint64 bytes) {
  if (auto own = meetLanguageSizeLabel(bytes, QLocale::DataSizeTraditionalFormat)) return *own;
  const QLocale c = QLocale::c();
  // Units step at 1024: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB".
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes >= 1048576) return c.toString(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
  return c.toString(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString meetIncomingFileName(const QString& mimeType, const QString& name) {
  const QString trimmed = name.trimmed();
  MeetIncomingFile named;
  named.name = trimmed;
  // An existing extension is kept even if the MIME type disagrees.
  if (!named.extension().isEmpty()) return trimmed;
  static const QList<std::pair<QString, QString>> types{
      {QStringLiteral("image/png"), QStringLiteral(".png")},  {QStringLiteral("image/jpeg"), QStringLiteral(".jpg")},
      {QStringLiteral("image/gif"), QStringLiteral(".gif")},  {QStringLiteral("image/webp"), QStringLiteral(".webp")},
      {QStringLiteral("image/bmp"), QStringLiteral(".bmp")},  {QStringLiteral("image/tiff"), QStringLiteral(".tif")},
      {QStringLiteral("image/heic"), QStringLiteral(".heic")}, {QStringLiteral("image/heif"), QStringLiteral(".heif")},
      {QStringLiteral("image/avif"), QStringLiteral(".avif")}, {QStringLiteral("video/mp4"), QStringLiteral(".mp4")},
      {QStringLiteral("video/webm"), QStringLiteral(".webm")}, {QStringLiteral("application/pdf"), QStringLiteral(".pdf")},
      {QStringLiteral("text/plain"), QStringLiteral(".txt")},  {QStringLiteral("text/csv"), QStringLiteral(".csv")},
  };
  // Parameters are cut off, so "text/plain; charset=utf-8" matches "text/plain". An unnamed
  // "image/png" becomes "pasted.png"; an unnamed unknown type becomes "file".
  const QString type = mimeType.toLower().section(QLatin1Char(';'), 0, 0).trimmed();
  for (const auto& [mime, extension] : types) {
    if (mime == type) return (trimmed.isEmpty() ? QStringLiteral("pasted") : trimmed) + extension;
  }
  return trimmed.isEmpty() ? QStringLiteral("file") : trimmed;
}

// For a.exe, b.pdf and c.png, b.pdf is chosen, c.png is never checked, and the message only says
// that b.pdf alone was attached; the refusal of a.exe is dropped.
MeetFileTransferReview meetReviewFileTransfer(const QList<MeetIncomingFile>& items) {
  if (items.isEmpty()) return {};
  QList<MeetIncomingFile> folders;
  QList<MeetIncomingFile> files;
  for (const MeetIncomingFile& item : items) (item.isDirectory ? folders : files).append(item);

  static const QSet<QString> accepted = meetChatAcceptedExtensions();
  std::optional<MeetIncomingFile> chosen;
  std::optional<QString> firstRefusal;
  for (const MeetIncomingFile& file : files) {
    std::optional<QString> refusal;
    if (!accepted.contains(file.extension())) {
      refusal = meetText("\u201c%1\u201d is not a file type this chat accepts.").arg(file.name);
    } else if (file.size > kMeetChatMaxBytes) {
      // The three values are filled in by one arg() call, so a "%2" inside the file name is not
      // taken for a placeholder.
      refusal = meetText("\u201c%1\u201d is %2. Attachments are limited to %3.")
                    .arg(file.name, meetChatSizeLabel(file.size), meetChatSizeLabel(kMeetChatMaxBytes));
    }
    if (!refusal) {
      chosen = file;
      break;
    }
    if (!firstRefusal) firstRefusal = refusal;
  }

  QStringList messages;
  // Only the first refusal is reported, and only when no file passed.
  if (!chosen && firstRefusal) messages.append(*firstRefusal);
  if (folders.size() == 1) {
    messages.append(
        meetText("\u201c%1\u201d is a folder. Zip it first, then attach the .zip.").arg(folders.first().name));
  } else if (folders.size() > 1) {
    messages.append(meetText("%1 folders were not attached. Zip a folder first, then attach the .zip.")
                        .arg(folders.size()));
  }
  // Counts files without folders: one good file plus a folder gives just the folder notice.
  if (chosen && files.size() >= 2) {
    messages.append(
        meetText("Only \u201c%1\u201d was attached \u2014 chat sends one file per message.").arg(chosen->name));
  }
  MeetFileTransferReview review;
  review.file = chosen;
  // Stays unset when a single good file came alone, so there is nothing to tell the user.
  if (!messages.isEmpty()) review.message = messages.join(QLatin1Char(' '));
  return review;
}

}  // namespace tesmo::meet
