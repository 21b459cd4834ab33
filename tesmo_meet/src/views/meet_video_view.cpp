#include "tesmo_meet/src/views/meet_video_view.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "tesmo_meet/src/session/meet_session_media.h"

namespace tesmo::meet {

void MeetVideoView::setFitInside(bool inside) {
  fitInside_ = inside;
  // Letterboxed, the picture leaves bars that the tile behind it paints.
  if (inside) setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void MeetVideoView::setFrame(const QImage& frame) {
  frame_ = frame;
  ++frames_;
  // Covering its whole box, the view paints every pixel of it itself: the tile behind it is not
  // painted again for each frame.
  if (!fitInside_ && !frame_.isNull() && !testAttribute(Qt::WA_OpaquePaintEvent)) setAttribute(Qt::WA_OpaquePaintEvent);
  update();
}

void MeetVideoView::setPlaceholder(const QString& text) {
  if (text == placeholder_) return;
  placeholder_ = text;
  setToolTip(text);
  update();
}

void MeetVideoView::setFeed(MeetVideoFeed* feed) {
  if (feed_) feed_->disconnect(this);
  feed_ = feed;
  attached_ = false;
  if (!feed) return;
  // Its picture cannot come: the view says so instead of staying black.
  if (!feed->placeholder().isEmpty()) {
    setPlaceholder(feed->placeholder());
    return;
  }
  connect(feed, &MeetVideoFeed::frameArrived, this, &MeetVideoView::setFrame);
  attached_ = true;
  feed->attach(this, isVisible());
}

bool MeetVideoView::event(QEvent* event) {
  if (attached_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    // After the event: isVisible() says what it says once the show or hide is done.
    QMetaObject::invokeMethod(
        this, [this] {
          if (feed_) feed_->setShown(this, isVisible());
        },
        Qt::QueuedConnection);
  }
  return QWidget::event(event);
}

MeetVideoView* meetVideoViewOf(MeetSessionMedia* media, const MeetRoomParticipant& participant, MeetVideoSource source,
                               QWidget* parent) {
  auto* view = new MeetVideoView(parent);
  view->setFitInside(true);
  MeetVideoFeed* feed = media ? media->videoFeed(participant, source) : nullptr;
  if (!feed) {
    view->setFixedSize(0, 0);
    return view;
  }
  view->setFeed(feed);
  return view;
}

void MeetVideoView::paintEvent(QPaintEvent*) {
  if (frame_.isNull() && !placeholder_.isEmpty()) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x20, 0x22, 0x26));
    p.setPen(QColor(0xE8, 0xEA, 0xED));
    // Plain text (drawText never reads markup), wrapped inside a margin.
    p.drawText(rect().adjusted(12, 12, -12, -12), int(Qt::AlignCenter) | int(Qt::TextWordWrap), placeholder_);
    return;
  }
  if (frame_.isNull()) return;
  QPainter p(this);
  if (mirrored_) {
    p.translate(width(), 0);
    p.scale(-1, 1);
  }
  // Whole pixels on both sides: the raster engine then scales the picture in one pass; a
  // fractional rectangle sends every frame through its slow path-filling route (tens of ms per
  // tile on a busy GUI thread).
  const QSizeF box = size();
  if (fitInside_) {
    // The whole picture, centred, letterboxed.
    const QSizeF shown = QSizeF(frame_.size()).scaled(box, Qt::KeepAspectRatio);
    const QRectF target(QPointF((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2), shown);
    p.drawImage(target.toRect(), frame_);
    return;
  }
  // Cover the box: scale up to fill, crop what does not fit, centred.
  const double scale = std::max(box.width() / frame_.width(), box.height() / frame_.height());
  const QSizeF shown(box.width() / scale, box.height() / scale);
  const QRectF source((frame_.width() - shown.width()) / 2, (frame_.height() - shown.height()) / 2, shown.width(), shown.height());
  p.drawImage(rect(), frame_, source.toRect().intersected(frame_.rect()));
}

}  // namespace tesmo::meet
