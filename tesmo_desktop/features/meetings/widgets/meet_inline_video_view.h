#pragma once
// A meeting attachment's video, played inside the preview: the file is fetched over https
// (at most the chat's 25 MiB) into a private temporary file that goes with the view, and played
// on GStreamer playbin like the tutorials' videos, muted and looping.
#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTemporaryFile>
#include <QUrl>
#include <QWidget>
#include <memory>

namespace tesmo {

class TutorialVideo;

class MeetInlineVideoView : public QWidget {
  Q_OBJECT
 public:
  enum class State { loading, playing, failed };
  MeetInlineVideoView(QUrl link, QNetworkAccessManager* network, QWidget* parent = nullptr);
  ~MeetInlineVideoView() override;

  State state() const { return state_; }
  bool hasFrame() const { return !frame_.isNull(); }
  // Makes this view the meetings' inline video for the whole program.
  static void install();

 Q_SIGNALS:
  void stateChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void setState(State state);
  void play(const QByteArray& bytes);

  State state_ = State::loading;
  std::unique_ptr<QTemporaryFile> file_;
  QPointer<TutorialVideo> video_;
  QImage frame_;
};

// Lends the meetings the program's views: this inline video and the chat's emoji picker.
void installMeetDesktopViews();

}  // namespace tesmo
