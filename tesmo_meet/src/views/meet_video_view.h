#pragma once
// The widget a video is shown in: the frames it is given, scaled to its box.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "tesmo_meet/src/session/meet_room_participant.h"
#include "tesmo_meet/src/session/meet_video_feed.h"

namespace tesmo::meet {

class MeetSessionMedia;

// A widget that shows the frames it is given, scaled to cover its box (cropping what does not
// fit) or, with fitInside, to fit inside it whole.
class MeetVideoView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  void setFitInside(bool inside);
  // Flipped left to right (the own camera, as a mirror).
  void setMirrored(bool mirrored) {
    if (mirrored == mirrored_) return;
    mirrored_ = mirrored;
    update();
  }
  bool mirrored() const { return mirrored_; }
  void setFrame(const QImage& frame);
  QImage frame() const { return frame_; }
  int frames() const { return frames_; }
  // A text shown in place of a picture that cannot come (a video nothing here decodes), as
  // plain text; empty: none.
  void setPlaceholder(const QString& text);
  QString placeholder() const { return placeholder_; }
  // Shows the feed's frames from now on (its placeholder instead, when it has one); it tells the
  // feed whenever it is shown or hidden.
  void setFeed(MeetVideoFeed* feed);
  MeetVideoFeed* feed() const { return feed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QPointer<MeetVideoFeed> feed_;
  bool attached_ = false;
  QImage frame_;
  int frames_ = 0;
  QString placeholder_;
  bool fitInside_ = false;
  bool mirrored_ = false;
};

// A view of a participant's camera or screen share from the session's media (scaled to fit, not
// mirrored); an empty view of zero size when that video is not there (muted, not subscribed,
// left). For the local participant: the self view. The caller owns it.
MeetVideoView* meetVideoViewOf(MeetSessionMedia* media, const MeetRoomParticipant& participant,
                               MeetVideoSource source = MeetVideoSource::camera, QWidget* parent = nullptr);

}  // namespace tesmo::meet
