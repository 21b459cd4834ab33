/*
 * Sends one local file to the control plane as a multipart form and fetches a remote file onto
 * disk, both as coroutines that sleep on a local waker until the network reply signals. A cancel
 * object shared with the caller links the two sides: the coroutine attaches its reply to it, the
 * caller's cancel aborts that reply, and the coroutine then reads the flag to tell a stop from a
 * failure. The small helpers before them settle the name, the MIME type and whether the target may
 * be used, before a request is made.
 */
#include "tesmo_meet/src/core/meet_attachment_transfer.h"

#include "platform/safe_text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <QSaveFile>
#include <QScopeGuard>
#include <algorithm>

#include "tesmo_meet/src/core/meet_waker.h"
#include "tesmo_meet/src/rules/meet_file_review.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

// The flag is set before the abort because aborting can emit finished at once, and a transfer
// resumed by that signal must already see itself as cancelled. The flag is not reset anywhere, so
// an object that was cancelled once also ends the next transfer it is given to.
void MeetTransferCancel::cancel() {
  cancelled_ = true;
  if (reply_) reply_->abort();
}

// Covers a cancel that came before there was a reply: it had nothing to abort then, so the abort
// happens here. The reply is held weakly, and a cancel after its deletion just sets the flag.
void MeetTransferCancel::attach(QNetworkReply* reply) {
  reply_ = reply;
  if (cancelled_ && reply) reply->abort();
}

QString meetUploadTooLargeMessage(qint64 limit) {
  return meetText("The selected file is larger than %1.").arg(meetChatSizeLabel(limit));
}

QString meetMimeForName(const QString& name) {
  static const QHash<QString, QString> types{
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".heic", "image/heic"},
      {".heif", "image/heif"},
      {".avif", "image/avif"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".pdf", "application/pdf"},
      {".txt", "text/plain"},
      {".csv", "text/csv"},
      {".zip", "application/zip"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".pps", "application/vnd.ms-powerpoint"},
      {".pot", "application/vnd.ms-powerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
      {".potx", "application/vnd.openxmlformats-officedocument.presentationml.template"},
  };
  // Only the last extension counts, in any letter case: "Photo.JPG" gives ".jpg" and so
  // image/jpeg, while "a.tar.gz" gives ".gz", which the table lacks, and the result is empty.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  return types.value(name.mid(dot).toLower());
}

QString meetSafeFileName(const QString& suggested) {
  // Only the last part of a path; cleaned by the platform's file-name rule (the one the chats
  // use); no leading dots, which would hide the file.
  const qsizetype slash = std::max(suggested.lastIndexOf(QLatin1Char('/')), suggested.lastIndexOf(QLatin1Char('\\')));
  // Both kinds of slash were searched because the name may come from another system:
  // "C:\docs\a.pdf" gives "a.pdf". Without a slash both searches give -1, so the cut starts at 0
  // and keeps the whole name.
  QString clean = platform::safeFileName(QStringView(suggested).mid(slash + 1), QString());
  while (clean.startsWith(QLatin1Char('.'))) clean.remove(0, 1);
  clean = clean.trimmed();
  return clean.isEmpty() ? QStringLiteral("file") : clean;
}

bool meetUploadTargetAllowed(const QUrl& target, const QUrl& controlPlane) {
  if (!target.isValid() || target.scheme().toLower() != QLatin1String("https") || !target.userInfo().isEmpty())
    return false;
  return target.host().compare(controlPlane.host(), Qt::CaseInsensitive) == 0 &&
         target.port(443) == controlPlane.port(443) && controlPlane.scheme().toLower() == QLatin1String("https");
}

// The arguments are taken by value because they must outlast the caller's own variables while the
// coroutine waits. Checks run from cheap to costly, and the first that fails ends the upload with
// its message before a request exists.
QCoro::Task<MeetUploadOutcome> meetUploadAttachment(QNetworkAccessManager* network, QString path, QString name,
                                                    MeetAttachmentUploadRequest request, QUrl controlPlane,
                                                    MeetTransferProgress progress,
                                                    std::shared_ptr<MeetTransferCancel> cancel) {
  if (!network) co_return MeetUploadOutcome{std::nullopt, meetText(kMeetUploadConnection)};
  if (!meetUploadTargetAllowed(request.uri, controlPlane)) co_return MeetUploadOutcome{std::nullopt, meetText(kMeetUploadRejected)};
  // Owned by hand until it is given a parent further down, so each early return before that point
  // has to delete it.
  auto* file = new QFile(path);
  const QFileInfo info(path);
  if (!info.isFile() || !file->open(QIODevice::ReadOnly)) {
    delete file;
    co_return MeetUploadOutcome{std::nullopt, meetText(kMeetUploadUnreadable)};
  }
  const qint64 length = file->size();
  // The smaller of the request's own limit and the fixed ceiling applies. A file of exactly that
  // size passes.
  const qint64 limit = std::min<qint64>(request.maxBytes, MeetAttachmentUploadRequest::kMaxBytes);
  if (length > limit) {
    delete file;
    co_return MeetUploadOutcome{std::nullopt, meetUploadTooLargeMessage(MeetAttachmentUploadRequest::kMaxBytes)};
  }
  const QString fileName = meetSafeFileName(name.isEmpty() ? info.fileName() : name);
  QString mime = meetMimeForName(fileName);
  if (mime.isEmpty()) mime = QStringLiteral("application/octet-stream");

  auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  QHttpPart part;
  // A double quote inside the name would end the quoted filename value early and spoil the header:
  // a"b.pdf is sent as a_b.pdf.
  QString quoted = fileName;
  quoted.replace(QLatin1Char('"'), QLatin1Char('_'));
  part.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(quoted));
  part.setHeader(QNetworkRequest::ContentTypeHeader, mime);
  part.setHeader(QNetworkRequest::ContentLengthHeader, length);
  // Streamed from the file as the request is written.
  part.setBodyDevice(file);
  // setBodyDevice does not take ownership, and the file must stay open until the body has been
  // sent. The file therefore belongs to the multipart, and the multipart to the reply once that
  // exists, so deleting the reply frees all three.
  file->setParent(multipart);
  multipart->append(part);

  QNetworkRequest http(request.uri);
  // A redirect would carry the authorisation elsewhere: none is followed.
  http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [header, value] : request.headers) http.setRawHeader(header.toUtf8(), value.toUtf8());
  // An empty file reports none here and nothing later, since a fraction of zero bytes has no
  // meaning.
  if (progress) progress(length > 0 ? std::optional<double>(0.0) : std::nullopt);
  QNetworkReply* reply = network->post(http, multipart);
  multipart->setParent(reply);
  // Runs on every way out, including destruction of the waiting coroutine. Signals are cut first
  // so that the abort notifies nobody, and deletion is deferred because the coroutine may have
  // been resumed from within one of the reply's own signals.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) {
    r->disconnect();
    r->abort();
    r->deleteLater();
  });
  // May abort the reply at once, before finished is connected. That is harmless to the wait below,
  // which asks isFinished before it first sleeps.
  if (cancel) cancel->attach(reply);
  MeetWaker waker;
  QObject::connect(reply, &QNetworkReply::finished, &waker, [&waker] { waker.wake(); });
  // The body is the file and a little multipart framing; the fraction only ever rises (Qt ends
  // with a report of nothing sent out of nothing).
  double reported = 0.0;
  // The waker is the connection's context, so the callback, which refers to locals of this
  // coroutine, is disconnected when those locals go.
  QObject::connect(reply, &QNetworkReply::uploadProgress, &waker, [&progress, &reported, length](qint64 sent, qint64 total) {
    if (!progress || length <= 0 || total <= 0) return;
    const double fraction = std::clamp(double(sent) / double(total), 0.0, 1.0);
    if (fraction <= reported) return;
    reported = fraction;
    progress(fraction);
  });
  while (!reply->isFinished()) co_await waker.wait();
  // Asked before the reply is examined, because an aborted reply also counts as finished and would
  // otherwise be told to the user as a connection failure.
  if (cancel && cancel->cancelled()) co_return MeetUploadOutcome{std::nullopt, std::nullopt, true};
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QByteArray body = reply->readAll();
  // No status means that no HTTP answer came at all. With one, even an error answer has a body
  // worth reading for its message.
  if (!status.isValid()) co_return MeetUploadOutcome{std::nullopt, meetText(kMeetUploadConnection)};
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  const QJsonObject json = doc.isObject() ? doc.object() : QJsonObject();
  const int code = status.toInt();
  if (code < 200 || code > 299) {
    // The server's own words are preferred, "message" before "error". An empty or non-text value
    // is passed over: an empty "message" with "error" set to "Too big" shows "Too big".
    for (const char* key : {"message", "error"}) {
      const QJsonValue v = json.value(QLatin1String(key));
      if (v.isString() && !v.toString().isEmpty()) co_return MeetUploadOutcome{std::nullopt, v.toString()};
    }
    co_return MeetUploadOutcome{std::nullopt, meetText(kMeetUploadRejected)};
  }
  const QJsonValue attachment = json.value(QStringLiteral("attachment"));
  // A success status without an attachment object is still a failure, as the caller would have
  // nothing to refer to.
  if (!attachment.isObject()) co_return MeetUploadOutcome{std::nullopt, meetText(kMeetUploadRejected)};
  if (progress && length > 0 && reported < 1.0) progress(1.0);
  co_return MeetUploadOutcome{MeetChatAttachment::fromJson(attachment.toObject()), std::nullopt};
}

// None is returned both for a finished download and for a cancelled one, so a caller that must
// tell them apart has to ask its cancel object.
QCoro::Task<std::optional<QString>> meetSaveDownload(QNetworkAccessManager* network, QUrl link, QString target,
                                                     MeetTransferProgress progress,
                                                     std::shared_ptr<MeetTransferCancel> cancel) {
  if (cancel && cancel->cancelled()) co_return std::nullopt;
  if (!network || link.scheme().toLower() != QLatin1String("https")) co_return meetText(kMeetDownloadFailed);
  // Writes go to a temporary file, and the target is replaced at commit. Leaving without a commit
  // discards what was written.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) co_return meetText(kMeetDownloadFailed);
  QNetworkRequest http(link);
  // Unlike the upload, this follows redirects, though not from https down to http. No headers of
  // the caller's are added to the request.
  http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // Held weakly: the HTTP client may go (and its replies with it) while the body comes.
  const QPointer<QNetworkReply> reply = network->get(http);
  const auto finish = qScopeGuard([reply] {
    if (!reply) return;
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
  });
  // Only this much of the body is held at a time: the rest waits in the connection.
  reply->setReadBufferSize(256 * 1024);
  if (cancel) cancel->attach(reply);
  MeetWaker waker;
  QObject::connect(reply, &QNetworkReply::readyRead, &waker, [&waker] { waker.wake(); });
  QObject::connect(reply, &QNetworkReply::finished, &waker, [&waker] { waker.wake(); });
  // The weak pointer is already null when destroyed is emitted, so this wake lets the loop notice
  // that the reply has gone instead of sleeping on.
  QObject::connect(reply, &QObject::destroyed, &waker, [&waker] { waker.wake(); });
  bool failed = false;
  qint64 written = 0;
  std::optional<double> reported;
  while (true) {
    if (!reply) {
      failed = true;
      break;
    }
    // Checked before the body is read, so that a server's error page is not written out as the
    // file. Until the headers arrive the status is invalid and the loop carries on.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
      failed = true;
      break;
    }
    const QByteArray chunk = reply->readAll();
    if (!chunk.isEmpty() && out.write(chunk) != chunk.size()) {
      failed = true;
      break;
    }
    written += chunk.size();
    if (progress && !chunk.isEmpty()) {
      // A fraction of the length the server gave; none without one.
      const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
      // With 262144 bytes written of 1048576 this gives 0.25. The clamp holds it at 1.0 should
      // more arrive than the header announced.
      const std::optional<double> now =
          total > 0 ? std::optional<double>(std::clamp(double(written) / double(total), 0.0, 1.0)) : std::nullopt;
      // A repeated fraction is dropped, but with an unknown length none is reported for every
      // chunk, which still shows that data is moving.
      if (now != reported || !now) {
        reported = now;
        progress(now);
      }
    }
    // Tested after the read and before the sleep: a reply that has finished may send no further
    // signal to wake this coroutine.
    if (reply->isFinished()) break;
    co_await waker.wait();
  }
  if (!failed && reply) {
    // Takes up whatever reached the buffer between the last read in the loop and the finished
    // check.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty() && out.write(rest) != rest.size()) failed = true;
  }
  // A connection lost midway also ends as finished, and the reply's error is what tells it from a
  // complete body. The null test must stay ahead of that call.
  if (failed || !reply || reply->error() != QNetworkReply::NoError || (cancel && cancel->cancelled())) {
    // The target keeps what it held; the partial temporary file goes.
    out.cancelWriting();
    if (cancel && cancel->cancelled()) co_return std::nullopt;  // the user stopped it: nothing to say
    co_return meetText(kMeetDownloadFailed);
  }
  if (!out.commit()) co_return meetText(kMeetDownloadFailed);
  co_return std::nullopt;
}

}  // namespace tesmo::meet
