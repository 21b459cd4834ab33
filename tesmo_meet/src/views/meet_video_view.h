#pragma once
// The widget a video is shown in: the frames it is given, scaled to its box.
#include <QImage>
#include <QString>
#include <QWidget>

namespace tesmo::meet {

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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage frame_;
  int frames_ = 0;
  QString placeholder_;
  bool fitInside_ = false;
  bool mirrored_ = false;
};

}  // namespace tesmo::meet
