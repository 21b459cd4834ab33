#pragma once
// The process-wide table of local video tracks (the cameras that the media engine publishes),
// and the frame processors a track runs its outgoing frames through. The media engine adds a
// track under its id and hands it every captured frame on its frame thread; plug-ins such as
// the video effects look a track up by id on the main thread and add a processor to it. No
// media-engine type appears here.
#include <QHash>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// One raw video frame in memory the caller owns for the duration of a call.
struct VideoFrame {
  // i420: three planes (Y at full size, U and V at half width and height, rounded up); other
  // formats are passed on untouched by every processor here.
  enum class Format { i420, other };
  Format format = Format::other;
  int width = 0;
  int height = 0;
  uint8_t* data[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
  int64_t timestampNs = 0;
  int rotation = 0;  // degrees clockwise the picture must be turned to be upright

  int planeWidth(int plane) const { return plane == 0 ? width : (width + 1) / 2; }
  int planeHeight(int plane) const { return plane == 0 ? height : (height + 1) / 2; }
};

// Changes the frames of a track. Called on the track's frame thread, one frame after another.
class VideoFrameProcessor {
 public:
  virtual ~VideoFrameProcessor() = default;
  // The frame to send on: `frame` itself (unchanged), or a frame the processor owns, valid until
  // its next call or its destruction.
  virtual const VideoFrame* onFrame(const VideoFrame& frame) = 0;
};

class LocalVideoTrack {
 public:
  // Main thread. A processor is kept until it is removed; frames pass the processors in the
  // order in which they were added.
  void addProcessor(std::shared_ptr<VideoFrameProcessor> processor);
  // Main thread. No further frame reaches the processor once this returns; a frame that it is
  // processing at this moment holds the processor alive until it is done.
  void removeProcessor(const std::shared_ptr<VideoFrameProcessor>& processor);
  int processorCount() const;
  bool hasProcessors() const { return count_.load(std::memory_order_acquire) > 0; }

  // Frame thread: runs the processors in order, each on what the one before gave. When the
  // last result is another frame of the same format and size, it is written into `frame` (whose
  // memory must be writable) and true is returned; otherwise `frame` stays as it was.
  bool process(VideoFrame& frame);

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<VideoFrameProcessor>> processors_;
  std::atomic<int> count_{0};
};

// The table of local video tracks by track id. Main thread only.
class LocalMediaTracks {
 public:
  static LocalMediaTracks& instance();
  // Replaces an earlier track under the same id.
  void addVideoTrack(const QString& id, std::shared_ptr<LocalVideoTrack> track);
  void remove(const QString& id);
  // Removes the entry only while it still holds that track (a later owner of the id keeps it).
  void remove(const QString& id, const std::shared_ptr<LocalVideoTrack>& track);
  // None for an empty or unknown id.
  std::shared_ptr<LocalVideoTrack> videoTrack(const QString& id) const;

 private:
  QHash<QString, std::shared_ptr<LocalVideoTrack>> video_;
};

// Copies the planes of one frame into another of the same format and size; false otherwise.
bool copyVideoFrame(const VideoFrame& from, VideoFrame& to);

}  // namespace platform
