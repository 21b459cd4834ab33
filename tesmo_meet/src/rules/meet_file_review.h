#pragma once
// Files dropped on or pasted into a meeting: how nameless items are named, which one file
// chat attaches (one per message, fixed types, at most 25 MB) and how the rest is refused.
#include <QList>
#include <QLocale>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

namespace tesmo::meet {

enum class MeetFileTransferKind { drop, paste };

struct MeetIncomingFile {
  QString name;  // shown to the user and used for the type check
  qint64 size = 0;
  bool isDirectory = false;
  QVariant handle;  // the platform's handle (a local path); only the upload reads it

  // From the last "." to the end, lower-cased; empty without a "." or when the last "." is
  // the first or the last character.
  QString extension() const;
};

struct MeetFileTransfer {
  MeetFileTransferKind kind = MeetFileTransferKind::drop;
  QList<MeetIncomingFile> files;
};

struct MeetFileTransferReview {
  std::optional<MeetIncomingFile> file;  // the one file to attach
  std::optional<QString> message;        // what the user is told
  bool isEmpty() const { return !file && !message; }
};

// The file types chat accepts, as the upload target also announces them.
extern const char* const kMeetChatAcceptedTypes;
QSet<QString> meetChatAcceptedExtensions();
constexpr qint64 kMeetChatMaxBytes = 26214400;  // 25 MB

// "512 B", "1.5 KB", "25.0 MB" in English; in another language its own decimal sign and unit
// names ("1,5 kB", "512 octets").
QString meetChatSizeLabel(qint64 bytes);
// The size as the meetings' language writes it with one decimal and the units of format
// (QLocale::formattedDataSize, no group separators); none while that language is English, whose
// size texts keep their own units.
std::optional<QString> meetLanguageSizeLabel(qint64 bytes, QLocale::DataSizeFormats format);
// The name of an incoming item: its own name when that has an extension, else one from the
// MIME type ("pasted.png" for nameless pasted image bytes), else the name or "file".
QString meetIncomingFileName(const QString& mimeType, const QString& name);
MeetFileTransferReview meetReviewFileTransfer(const QList<MeetIncomingFile>& files);

}  // namespace tesmo::meet

Q_DECLARE_METATYPE(tesmo::meet::MeetFileTransfer)
