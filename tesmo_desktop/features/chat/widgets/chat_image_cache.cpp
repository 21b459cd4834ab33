/*
 * Turns attachment bytes or https links into thumbnails without decoding or waiting inside the
 * call that asks. thumbnail() answers from pixmaps_ or queues the key: bytes held by the message
 * or by fetched_ go straight to the decode queue, while a link passes through startFetches() and
 * fetch() first. decodeNext() decodes one key, records the outcome in states_ and emits ready(),
 * after which the caller can ask again. An entry in states_ outlives its evicted pixmap, so ready
 * there doesn't mean the pixmap is still held.
 */
#include "tesmo_desktop/features/chat/widgets/chat_image_cache.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/network/http_client.h"

namespace tesmo {

ChatImageCache::ChatImageCache(QSize box, QObject* parent) : QObject(parent), box_(box) {
  // Costs in kilobytes: 24 MB of thumbnails, 16 MB of fetched files waiting to be decoded again.
  pixmaps_.setMaxCost(24 * 1024);
  fetched_.setMaxCost(16 * 1024);
}

const QSet<QByteArray>& ChatImageCache::decodedFormats() {
  static const QSet<QByteArray> formats = [] {
    const QList<QByteArray> supported = QImageReader::supportedImageFormats();
    QSet<QByteArray> out;
    // Some formats go by two names, such as jpeg and jpg, so both are listed; a name this Qt has
    // no reader for drops out.
    for (const char* f : {"png", "jpeg", "jpg", "gif", "webp", "bmp", "tiff", "tif", "heif", "heic", "avif"}) {
      if (supported.contains(QByteArray(f))) out.insert(QByteArray(f));
    }
    return out;
  }();
  return formats;
}

QByteArray ChatImageCache::formatByMagic(const QByteArray& bytes) {
  if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return "png";
  if (bytes.startsWith("\xff\xd8\xff")) return "jpeg";
  if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return "gif";
  // RIFF is a container shared with other kinds of file, such as WAV, so the name at bytes 8 to 11
  // decides.
  if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return "webp";
  if (bytes.startsWith("BM")) return "bmp";
  // The length is given because the literals hold a zero byte: without it the second would end
  // after MM and match far more files.
  if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4))) return "tiff";
  return {};
}

std::optional<QImage> ChatImageCache::decode(const QByteArray& bytes, QSize box, QString* why) {
  auto fail = [why](const char* reason) -> std::optional<QImage> {
    if (why) *why = QString::fromLatin1(reason);
    return std::nullopt;
  };
  if (bytes.isEmpty()) return fail("empty");
  if (bytes.size() > kMaxFetchBytes) return fail("file too large");
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // The format is read from the content, never from the name the customer gave it. The first
  // bytes of the common formats name it: only that format's reader is asked (and checks the bytes
  // itself). Asking every reader instead loads all of Qt's image plug-ins and the libraries behind
  // them (TIFF, MNG, colour management, ...), over a megabyte that stays for the program's life.
  QImageReader reader(&buffer);
  QByteArray format = formatByMagic(bytes);
  if (!format.isEmpty()) {
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
    // Bytes that merely begin like a known format, such as a text starting with BM, go on to the
    // full detection below.
    if (!reader.canRead()) format.clear();
  }
  if (format.isEmpty()) {
    buffer.seek(0);
    reader.setDevice(&buffer);
    reader.setAutoDetectImageFormat(true);
    reader.setDecideFormatFromContent(true);
    format = reader.format().toLower();
    if (format.isEmpty() || !decodedFormats().contains(format)) return fail("format not decoded");
  }
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return fail("no size");
  // Multiplied in 64 bits so large sides can't overflow an int. 8000 x 5000 is exactly 40,000,000
  // and passes; a larger source is refused before read() decodes its pixels.
  if (qint64(size.width()) * size.height() > kMaxSourcePixels) return fail("image too large");
  reader.setAutoTransform(true);
  if (size.width() > box.width() || size.height() > box.height()) {
    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) return fail("broken image");
  return image;
}

ChatImageCache::Entry ChatImageCache::thumbnail(const QString& key, const ChatAttachment& attachment) {
  if (QPixmap* p = pixmaps_.object(key)) return {State::ready, *p};
  const State known = states_.value(key, State::pending);
  if (known == State::failed || known == State::unsupported) return {known, {}};
  // A key stays in fetchUrls_ until its request ends, so repeated paints don't queue it twice. A
  // key whose pixmap was evicted is in neither table and is queued again below.
  if (states_.contains(key) && (toDecode_.contains(key) || fetchUrls_.contains(key))) return {State::pending, {}};
  states_.insert(key, State::pending);
  if (attachment.bytes) {
    toDecode_.insert(key, *attachment.bytes);
    decodeQueue_.append(key);
    scheduleDecode();
  } else if (QByteArray* cached = fetched_.object(key)) {
    toDecode_.insert(key, *cached);
    decodeQueue_.append(key);
    scheduleDecode();
  } else if (attachment.url && QUrl(*attachment.url).scheme() == QLatin1String("https")) {
    fetchUrls_.insert(key, *attachment.url);
    fetchQueue_.append(key);
    startFetches();
  } else {
    states_.insert(key, State::failed);
    return {State::failed, {}};
  }
  return {State::pending, {}};
}

void ChatImageCache::scheduleDecode() {
  if (decodeScheduled_ || decodeQueue_.isEmpty()) return;
  decodeScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    // Reset before decoding, because a slot on ready() may call thumbnail() and so schedule again;
    // the scheduleDecode() after it then does nothing.
    decodeScheduled_ = false;
    decodeNext();
    scheduleDecode();
  });
}

void ChatImageCache::decodeNext() {
  if (decodeQueue_.isEmpty()) return;
  // The newest request first: that row is the one on screen now.
  const QString key = decodeQueue_.takeLast();
  const QByteArray bytes = toDecode_.take(key);
  QString why;
  const std::optional<QImage> image = decode(bytes, box_, &why);
  if (!image) {
    // The reason text is compared here, so rewording "broken image" in decode() would report
    // damaged files as unsupported.
    states_.insert(key, why == QLatin1String("broken image") ? State::failed : State::unsupported);
  } else {
    auto* pixmap = new QPixmap(QPixmap::fromImage(*image));
    // Four bytes a pixel, in kilobytes: 480 x 360 costs 675, so 36 thumbnails of that size fit in
    // 24576. The cache owns the pixmap after insert() and may delete it.
    const int cost = std::max(1, int(qint64(pixmap->width()) * pixmap->height() * 4 / 1024));
    pixmaps_.insert(key, pixmap, cost);
    states_.insert(key, State::ready);
  }
  Q_EMIT ready(key);
}

void ChatImageCache::flush() {
  while (!decodeQueue_.isEmpty()) decodeNext();
}

// fetching_ is left alone: requests under way still return and count themselves down in fetch().
void ChatImageCache::clear() {
  pixmaps_.clear();
  fetched_.clear();
  states_.clear();
  toDecode_.clear();
  decodeQueue_.clear();
  fetchQueue_.clear();
  fetchUrls_.clear();
}

void ChatImageCache::startFetches() {
  while (fetching_ < kMaxParallelFetches && !fetchQueue_.isEmpty()) {
    const QString key = fetchQueue_.takeLast();
    const QString url = fetchUrls_.value(key);
    ++fetching_;
    QCoro::connect(fetch(key, url), this, [] {});
  }
}

QCoro::Task<void> ChatImageCache::fetch(QString key, QString url) {
  QPointer<ChatImageCache> self(this);
  const HttpResponse response =
      co_await HttpClient::send("GET", HttpClient::makeRequest(QUrl(url)), {}, 20000, kMaxFetchBytes);
  // The cache may have been destroyed during the wait, so no member is touched before this check.
  if (!self) co_return;
  --fetching_;
  fetchUrls_.remove(key);
  if (!states_.contains(key)) {  // cleared meanwhile
    startFetches();
    co_return;
  }
  if (!response.isSuccess() || response.body.isEmpty()) {
    states_.insert(key, State::failed);
    Q_EMIT ready(key);
  } else {
    fetched_.insert(key, new QByteArray(response.body), std::max(1, int(response.body.size() / 1024)));
    toDecode_.insert(key, response.body);
    decodeQueue_.append(key);
    scheduleDecode();
  }
  startFetches();
}

}  // namespace tesmo
