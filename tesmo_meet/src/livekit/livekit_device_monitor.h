#pragma once
// The desktop's microphones, speakers and cameras from the GStreamer device monitor
// (PulseAudio/PipeWire, ALSA, V4L2), with the element that captures from or plays to each.
#include <memory>

#include "tesmo_meet/src/media/meet_capture_devices.h"

namespace tesmo::meet::livekit {

class GstDeviceCatalog : public MeetDeviceCatalog {
  Q_OBJECT
 public:
  explicit GstDeviceCatalog(QObject* parent = nullptr);
  ~GstDeviceCatalog() override;
  MeetDeviceListing enumerate() override;
  QString pipelineFor(const QString& platformKind, const QString& id) const override;

  struct Private;

 private:
  std::shared_ptr<Private> d_;
};

}  // namespace tesmo::meet::livekit
