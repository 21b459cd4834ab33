#pragma once
// Records of file presentations: the room's current presentation, a file converted into
// rendered pages (also used for chat attachment previews), and the annotations of one page.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "tesmo_meet/src/models/meet_json.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"
#include "tesmo_meet/src/models/meet_whiteboard_records.h"

namespace tesmo::meet {

// Who may draw on a presented page.
enum class MeetAnnotationMode { presenter, everyone };
// "everyone" gives everyone; any other value (other letter case included) gives presenter.
MeetAnnotationMode meetAnnotationModeFromWire(const QString& text);
QString meetAnnotationModeWire(MeetAnnotationMode mode);
// "Only I can draw" / "Everyone can draw".
QString meetAnnotationModeLabel(MeetAnnotationMode mode);

struct MeetFilePresentation {
  qint64 version = 0;   // sent back as "expectedVersion"
  qint64 sequence = 0;  // orders presentation updates
  QString status = QStringLiteral("idle");  // "active" while a file is presented
  std::optional<QString> assetId;
  std::optional<QString> presenterId;
  std::optional<QString> presenterName;
  std::optional<qint64> pageNumber;  // from 1
  qint64 pageCount = 0;
  std::optional<QString> name;
  MeetAnnotationMode annotationMode = MeetAnnotationMode::presenter;

  bool active() const { return status == QLatin1String("active") && assetId.has_value(); }
  static MeetFilePresentation read(MeetRecordReader& reader);
  static MeetFilePresentation fromJson(const QJsonObject& json);
  bool operator==(const MeetFilePresentation&) const = default;
};

struct MeetFilePage {
  qint64 pageNumber = 1;
  QUrl url;  // may be relative; empty when missing (or, after keepingSafeLinks, not allowed)
  qint64 width = 0;
  qint64 height = 0;

  // A "url" that is not a valid URI reference makes the record malformed.
  static MeetFilePage read(MeetRecordReader& reader);
  // Itself when the link is absolute, else a copy with the link resolved against base.
  MeetFilePage resolved(const QUrl& base) const;
  bool operator==(const MeetFilePage&) const = default;
};

struct MeetFileAsset {
  QString id;
  QString attachmentId;  // set when made from a chat attachment
  QString name = QStringLiteral("File");
  QString mime = QStringLiteral("application/octet-stream");
  // "queued" at first; the conversion ends in "ready" or "failed"; anything else is still
  // being prepared.
  QString status = QStringLiteral("queued");
  qint64 pageCount = 0;
  QList<MeetFilePage> pages;
  std::optional<QUrl> originalUrl;
  std::optional<QString> failureCode;

  bool ready() const { return status == QLatin1String("ready"); }
  bool failed() const { return status == QLatin1String("failed"); }
  // "pages" that is not a list, or a page link that is not a URI reference, makes it malformed.
  static MeetFileAsset read(MeetRecordReader& reader);
  // Relative page links and a relative file link resolved against base.
  MeetFileAsset resolved(const QUrl& base) const;
  // Links that the control plane's rules do not allow (neither https nor the control plane's
  // own origin, or with user info) are dropped: the page shows nothing, the file has no link.
  MeetFileAsset keepingSafeLinks(const TesmoMeetConfig& config) const;
  bool operator==(const MeetFileAsset&) const = default;
};

// The annotation document of one page.
struct MeetPresentationAnnotations {
  QString assetId;
  qint64 pageNumber = 1;
  qint64 version = 0;
  qint64 sequence = 0;
  MeetBoardDocument document;  // the whiteboard's document format; empty when none

  // With the record's text the document keeps the order in which its elements were written.
  static MeetPresentationAnnotations read(MeetRecordReader& reader, QByteArrayView text = {});
  // Both given, and equal to this page's asset and number.
  bool describes(const std::optional<QString>& assetId, const std::optional<qint64>& pageNumber) const;
};

// The presentation actions and the annotation actions; their names are path segments.
enum class MeetPresentationAction { start, stop, page, mode };
QString meetPresentationActionName(MeetPresentationAction action);
enum class MeetAnnotationAction { batch, undo, redo, clear };
QString meetAnnotationActionName(MeetAnnotationAction action);

}  // namespace tesmo::meet
