#pragma once
// One video as the room session hands it to the screen: the frames of a participant's camera or
// screen share (a remote one's, or our own as the self view) for the views that attach to it. The
// session owns it; it ends when its track goes. Frames pass as shared images, never copied.
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace tesmo::meet {

class MeetVideoFeed : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // ----- the session's side -----
  // Hands a frame to the views (none after the end).
  void push(const QImage& frame) {
    if (!ended_) Q_EMIT frameArrived(frame);
  }
  // A text that views show in place of a picture that cannot come (a video nothing here
  // decodes), as plain text; empty: none. A view that finds one does not wait for frames.
  void setPlaceholder(const QString& text) { placeholder_ = text; }
  QString placeholder() const { return placeholder_; }
  // The track went: no frame comes any more (the views keep their last one). Once.
  void end();
  bool isEnded() const { return ended_; }

  // ----- the views' side -----
  // A view shows the feed from now on; it leaves when it is destroyed.
  void attach(QObject* viewer, bool shown);
  // The view was shown or hidden (by itself or by a window or page around it).
  void setShown(QObject* viewer, bool shown);
  int viewers() const { return int(viewers_.size()); }
  // Whether any attached view is on screen.
  bool shown() const;

 Q_SIGNALS:
  void frameArrived(const QImage& frame);
  // A view attached (the frames are wanted).
  void viewerAttached();
  // A view was shown or hidden: `shown` says whether any view is on screen now.
  void shownChanged(bool shown);
  // The last view left (nobody wants the frames).
  void viewersLeft();
  void ended();

 private:
  struct Viewer {
    QPointer<QObject> object;
    bool shown = false;
  };
  QList<Viewer> viewers_;
  QString placeholder_;
  bool ended_ = false;
};

}  // namespace tesmo::meet
