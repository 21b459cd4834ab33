#pragma once
// Thumbnails of the images in a conversation, made only when a row needs them: the bytes
// are fetched (https, size-capped) or taken from the message, decoded one at a time off the
// paint path with a cap on the source's size, scaled to the box and kept in a cost-limited
// cache. Formats outside a known raster set (SVG among them) and images that fail any cap
// are reported as unsupported and shown as a file.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/chat/models/chat_attachment.h"

namespace tesmo {

class ChatImageCache : public QObject {
  Q_OBJECT
 public:
  // The largest image body fetched, and the largest source image decoded.
  static constexpr qint64 kMaxFetchBytes = 15 * 1024 * 1024;
  static constexpr qint64 kMaxSourcePixels = 40'000'000;
  static constexpr int kMaxParallelFetches = 4;

  enum class State { pending, ready, failed, unsupported };
  struct Entry {
    State state = State::pending;
    QPixmap pixmap;
  };

  // box: the largest thumbnail in device pixels.
  explicit ChatImageCache(QSize box = QSize(480, 360), QObject* parent = nullptr);

  // The thumbnail for key (a message id or link); asks for it when it is not there yet.
  Entry thumbnail(const QString& key, const ChatAttachment& attachment);
  // Decodes image bytes with the caps: none (with the reason) when the format is not one we
  // decode, the source is too large or the data is broken. The result fits box, cropped
  // neither way.
  static std::optional<QImage> decode(const QByteArray& bytes, QSize box, QString* why = nullptr);
  // The raster formats decoded (those this Qt can read among png, jpeg, gif, webp, bmp, tiff,
  // heif, avif).
  static const QSet<QByteArray>& decodedFormats();
  // The format the first bytes name: png, jpeg, gif, webp, bmp or tiff; empty for any other.
  static QByteArray formatByMagic(const QByteArray& bytes);
  void clear();
  int pendingDecodes() const { return int(decodeQueue_.size()); }
  // Whether a thumbnail was asked for under key (being fetched or decoded, ready or failed).
  bool isKnown(const QString& key) const { return states_.contains(key); }
  // Runs every queued decode now (tests and the benchmark).
  void flush();

 Q_SIGNALS:
  void ready(const QString& key);

 private:
  struct Source {
    QByteArray bytes;
  };
  void scheduleDecode();
  void decodeNext();
  void startFetches();
  QCoro::Task<void> fetch(QString key, QString url);

  QSize box_;
  QCache<QString, QPixmap> pixmaps_;
  QCache<QString, QByteArray> fetched_;
  QHash<QString, State> states_;
  QHash<QString, QByteArray> toDecode_;
  QStringList decodeQueue_;
  QStringList fetchQueue_;
  QHash<QString, QString> fetchUrls_;
  int fetching_ = 0;
  bool decodeScheduled_ = false;
};

}  // namespace tesmo
