#pragma once
// What can be shared on an X11 display (each screen, each top-level window with a title), and
// the capture element for a picked source. Used where no desktop portal offers screen capture.
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace tesmo::meet {

struct MeetScreenSource {
  QString id;     // "x11-screen:<display>:<n>" or "x11-window:<display>:<window id>"
  QString title;  // the window's title; "Screen 1" for a screen
  bool window = false;
  int width = 0;
  int height = 0;
};

// The sources of a display (":99"; empty: $DISPLAY); empty when it cannot be opened.
QList<MeetScreenSource> listX11ScreenSources(const QString& display = {});
// The GStreamer capture of a source id made by listX11ScreenSources; empty for anything else
// (ids are checked strictly: they end up in a pipeline description).
QString screenSourcePipeline(const QString& id);
// A picture of what a source shows now, scaled to fit `bounds`; null when it cannot be read.
QImage screenSourceThumbnail(const QString& id, QSize bounds);

}  // namespace tesmo::meet
