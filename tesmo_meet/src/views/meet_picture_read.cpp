/*
 * Gathers a network reply's body under a byte limit, then decodes it on the global thread pool.
 * Three handlers on the reply share the body so far and a refused flag: the first two may abort
 * the download, and the finished handler alone decides what happens next. It either reports a
 * failure at once or hands the bytes to a worker, which queues the result back to the context's
 * thread.
 */
#include "tesmo_meet/src/views/meet_picture_read.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkReply>
#include <QThreadPool>
#include <algorithm>
#include <memory>

namespace tesmo::meet {

void meetReadPicture(QNetworkReply* reply, const MeetPictureLimits& limits, QObject* context,
                     std::function<void(const MeetPictureRead&)> done) {
  // Read as it arrives, so that Qt never holds much more than the limit.
  reply->setReadBufferSize(256 * 1024);
  auto body = std::make_shared<QByteArray>();
  auto refused = std::make_shared<bool>(false);
  const qint64 maxBytes = limits.maxBytes;
  // The flag is set before abort(), because abort() emits finished() and that handler tells a
  // refusal from an ordinary network error by it.
  const auto refuse = [reply, refused] {
    if (*refused) return;
    *refused = true;
    reply->abort();
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [reply, refuse, maxBytes] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBytes) refuse();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, context, [reply, body, refused, refuse, maxBytes] {
    if (*refused) return;
    // One byte over the limit is enough to know: with a limit of 1000 and 900 held, at most 101
    // are read, and a total of 1001 is refused.
    body->append(reply->read(maxBytes + 1 - body->size()));
    if (body->size() > maxBytes) {
      body->clear();
      refuse();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, context, [reply, body, refused, limits, context, done] {
    reply->deleteLater();
    MeetPictureRead read;
    read.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*refused) {
      read.outcome = MeetPictureRead::Outcome::tooManyBytes;
      done(read);
      return;
    }
    if (reply->error() != QNetworkReply::NoError || read.status < 200 || read.status > 299) {
      done(read);
      return;
    }
    // Bytes can still be buffered when finished() comes, so the same count is made once more.
    body->append(reply->read(limits.maxBytes + 1 - body->size()));
    if (body->size() > limits.maxBytes) {
      read.outcome = MeetPictureRead::Outcome::tooManyBytes;
      done(read);
      return;
    }
    QThreadPool::globalInstance()->start([context, limits, done, read, bytes = std::move(*body)]() mutable {
      QBuffer buffer;
      buffer.setData(bytes);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      read.size = reader.size();
      // Multiplied as 64-bit: 50000 by 50000 is 2.5 billion, more than an int holds.
      const bool fits = read.size.isValid() && read.size.width() > 0 && read.size.height() > 0 &&
                        qint64(read.size.width()) * qint64(read.size.height()) <= limits.maxPixels;
      if (fits && limits.keptSide > 0 && std::max(read.size.width(), read.size.height()) > limits.keptSide)
        reader.setScaledSize(read.size.scaled(limits.keptSide, limits.keptSide, Qt::KeepAspectRatioByExpanding));
      if (fits) read.image = reader.read();
      if (!read.image.isNull() && limits.keptSide > 0) read.image = read.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      // A file whose size can't be read is not decoded and counts as not an image, as does one
      // whose decoding fails.
      read.outcome = !read.image.isNull()              ? MeetPictureRead::Outcome::image
                     : read.size.isValid() && !fits ? MeetPictureRead::Outcome::tooManyPixels
                                                    : MeetPictureRead::Outcome::notImage;
      QMetaObject::invokeMethod(context, [done, read] { done(read); }, Qt::QueuedConnection);
    });
  });
}

}  // namespace tesmo::meet
