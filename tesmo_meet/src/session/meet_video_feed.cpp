#include "tesmo_meet/src/session/meet_video_feed.h"

namespace tesmo::meet {

void MeetVideoFeed::end() {
  if (ended_) return;
  ended_ = true;
  Q_EMIT ended();
}

void MeetVideoFeed::attach(QObject* viewer, bool shown) {
  viewers_ << Viewer{viewer, shown};
  // A widget announces its end before its guards are cleared: the viewer goes by its address.
  connect(viewer, &QObject::destroyed, this, [this, viewer] {
    viewers_.removeIf([viewer](const Viewer& v) { return v.object.isNull() || v.object.data() == viewer; });
    if (viewers_.isEmpty()) Q_EMIT viewersLeft();
  });
  Q_EMIT viewerAttached();
}

void MeetVideoFeed::setShown(QObject* viewer, bool shown) {
  for (Viewer& v : viewers_)
    if (v.object == viewer) v.shown = shown;
  Q_EMIT shownChanged(this->shown());
}

bool MeetVideoFeed::shown() const {
  for (const Viewer& v : viewers_)
    if (v.object && v.shown) return true;
  return false;
}

}  // namespace tesmo::meet
