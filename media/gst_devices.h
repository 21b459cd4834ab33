#pragma once
// Audio devices of the system's device monitor (internal to the media engine).
#include <QList>
#include <QString>
#include <gst/gst.h>

#include "media/media_types.h"

namespace tesmo::media::devices {

QList<AudioDevice> list();
// An element capturing from (input) or playing to (output) the device with this id; nullptr
// when no such device is present or it cannot be opened.
GstElement* createElement(const QString& id, bool input);
// The system's default input or output (the device marked default, else the first one); nullptr
// when the machine has none.
GstElement* createDefaultElement(bool input);

}  // namespace tesmo::media::devices
