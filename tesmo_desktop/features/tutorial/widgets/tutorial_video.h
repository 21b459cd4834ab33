#pragma once
// A silent video file played on GStreamer in a loop: playbin with the video stream only,
// muted, its frames converted to 32-bit pictures for a view to paint. TESMO_VIDEO_SINK, when
// set, names the video sink instead (e.g. "fakesink sync=true" where nothing is shown).
#include <QImage>
#include <QObject>
#include <QString>

struct _GstElement;

namespace tesmo {

class TutorialVideo : public QObject {
  Q_OBJECT
 public:
  enum class State { idle, preparing, playing, failed };

  explicit TutorialVideo(QObject* parent = nullptr);
  ~TutorialVideo() override;

  // Starts playing the file; false (and state failed) when the pipeline cannot be built.
  bool start(const QString& file);
  // Holds the video while its view is hidden; playing again resumes it.
  void setPaused(bool paused);

  State state() const { return state_; }
  QImage frame() const { return frame_; }
  // How many times the video ran to its end and started again.
  int loops() const { return loops_; }
  // The playing position in milliseconds, or -1 when unknown.
  qint64 positionMs() const;
  QString sinkDescription() const { return sinkDescription_; }

 Q_SIGNALS:
  void stateChanged(TutorialVideo::State state);
  void frameReady();

 private:
  static int onBusMessage(void* bus, void* message, void* self);
  static int onNewSample(void* sink, void* self);
  void setState(State state);
  void restart();

  _GstElement* pipeline_ = nullptr;
  State state_ = State::idle;
  QImage frame_;
  int loops_ = 0;
  bool paused_ = false;
  QString sinkDescription_;
};

}  // namespace tesmo
