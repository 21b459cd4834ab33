#pragma once
// Reads the picture a network reply brings, within limits: no more than the byte limit of it is
// ever held (a larger file, by its announced length or by what arrived, is refused at once), and
// it is decoded on a worker thread, where the decoder reads the picture's size first and a
// picture over the pixel limit is never allocated.
#include <QImage>
#include <QSize>
#include <functional>

class QNetworkReply;
class QObject;

namespace tesmo::meet {

struct MeetPictureLimits {
  qint64 maxBytes = 0;
  qint64 maxPixels = 0;
  // Decoded down to at most this many pixels across (keeping the shape); 0: at its own size.
  int keptSide = 0;
};

struct MeetPictureRead {
  enum class Outcome { image, tooManyBytes, tooManyPixels, failed, notImage };
  Outcome outcome = Outcome::failed;
  QImage image;  // premultiplied ARGB32 when kept side is set, else as decoded
  int status = 0;  // the HTTP status
  QSize size;      // the size the decoder read (over the limit with tooManyPixels)
};

// Reads `reply` (which it deletes later) and calls `done` once, on `context`'s thread: the
// process-wide store the picture goes to, which outlives every download. A status outside 2xx or
// a network error is `failed`.
void meetReadPicture(QNetworkReply* reply, const MeetPictureLimits& limits, QObject* context,
                     std::function<void(const MeetPictureRead&)> done);

}  // namespace tesmo::meet
