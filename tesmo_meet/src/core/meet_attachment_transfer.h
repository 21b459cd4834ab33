#pragma once
// Moving meeting attachments between this computer and the control plane: a streamed multipart
// upload of one file with progress and cancel, and a download saved through a temporary file
// that takes the target's place only once complete. Credentials go only to the control
// plane's own https origin, and no redirect is followed.
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/models/meet_chat_records.h"

class QNetworkReply;

namespace tesmo::meet {

// Ends a running transfer when asked; the transfer then answers "cancelled".
class MeetTransferCancel {
 public:
  void cancel();
  bool cancelled() const { return cancelled_; }
  void attach(QNetworkReply* reply);

 private:
  bool cancelled_ = false;
  QPointer<QNetworkReply> reply_;
};

struct MeetUploadOutcome {
  std::optional<MeetChatAttachment> attachment;
  std::optional<QString> error;  // written for the user
  bool cancelled = false;
};

using MeetTransferProgress = std::function<void(std::optional<double>)>;

// The failures a user reads, in English; they are shown through meetText (in the user's language).
inline constexpr char kMeetUploadUnreadable[] = "That file could not be read. Try attaching it again.";
inline constexpr char kMeetUploadConnection[] = "The upload connection failed.";
inline constexpr char kMeetUploadRejected[] = "The upload was rejected.";
inline constexpr char kMeetDownloadFailed[] = "The file could not be downloaded.";
// "The selected file is larger than 25.0 MB."
QString meetUploadTooLargeMessage(qint64 limit);

// The MIME type of a file name by its extension; empty when unknown.
QString meetMimeForName(const QString& name);
// A suggested file name as a base name: no folders, no control characters; "file" when
// nothing is left.
QString meetSafeFileName(const QString& suggested);
// An upload may carry the control plane's credentials only to its own https origin.
bool meetUploadTargetAllowed(const QUrl& target, const QUrl& controlPlane);

// Uploads the file at path under name (the path's base name when empty). Refuses files over the
// request's limit (at most 25 MiB) before sending anything.
QCoro::Task<MeetUploadOutcome> meetUploadAttachment(QNetworkAccessManager* network, QString path, QString name,
                                                    MeetAttachmentUploadRequest request, QUrl controlPlane,
                                                    MeetTransferProgress progress,
                                                    std::shared_ptr<MeetTransferCancel> cancel = {});

// Downloads link into target, streamed: written to a temporary file beside it as it comes (never
// held whole in memory), which replaces target only when the whole body arrived. Reports the
// fraction received (none while the length is unknown); a cancel ends it and leaves the target
// as it was. The error for the user, or none (done or cancelled).
QCoro::Task<std::optional<QString>> meetSaveDownload(QNetworkAccessManager* network, QUrl link, QString target,
                                                     MeetTransferProgress progress = {},
                                                     std::shared_ptr<MeetTransferCancel> cancel = {});

}  // namespace tesmo::meet
