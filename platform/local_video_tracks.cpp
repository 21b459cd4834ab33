/*
 * Runs outgoing frames through processors that another thread may add or remove, and writes the
 * last result back into the caller's buffer. The mutex guards the processor list, while count_
 * mirrors its size so that the frame thread can skip a track without processors and take no lock.
 * The id table has no lock of its own and relies on its callers staying on one thread.
 */
#include "platform/local_video_tracks.h"

#include <algorithm>
#include <cstring>

namespace platform {

// A null processor is ignored. One added twice is kept twice and sees each frame twice;
// removeProcessor then drops both entries.
void LocalVideoTrack::addProcessor(std::shared_ptr<VideoFrameProcessor> processor) {
  if (!processor) return;
  std::lock_guard lock(mu_);
  processors_.push_back(std::move(processor));
  // Stored while the lock is still held, so that count_ follows the list changes in their order.
  count_.store(int(processors_.size()), std::memory_order_release);
}

void LocalVideoTrack::removeProcessor(const std::shared_ptr<VideoFrameProcessor>& processor) {
  std::lock_guard lock(mu_);
  processors_.erase(std::remove(processors_.begin(), processors_.end(), processor), processors_.end());
  count_.store(int(processors_.size()), std::memory_order_release);
}

int LocalVideoTrack::processorCount() const {
  std::lock_guard lock(mu_);
  return int(processors_.size());
}

bool LocalVideoTrack::process(VideoFrame& frame) {
  if (!hasProcessors()) return false;
  // The frame runs on copies of the references: a processor removed meanwhile finishes this
  // frame and is freed afterwards, never under a frame it is working on.
  std::vector<std::shared_ptr<VideoFrameProcessor>> processors;
  {
    std::lock_guard lock(mu_);
    processors = processors_;
  }
  const VideoFrame* current = &frame;
  for (const auto& p : processors) {
    // The returned frame may belong to the processor; the local copies keep it valid until the
    // final copy below. A null result keeps the frame reached so far.
    const VideoFrame* next = p->onFrame(*current);
    if (next) current = next;
  }
  if (current == &frame) return false;
  return copyVideoFrame(*current, frame);
}

LocalMediaTracks& LocalMediaTracks::instance() {
  static LocalMediaTracks table;
  return table;
}

void LocalMediaTracks::addVideoTrack(const QString& id, std::shared_ptr<LocalVideoTrack> track) {
  if (id.isEmpty() || !track) return;
  video_.insert(id, std::move(track));
}

void LocalMediaTracks::remove(const QString& id) { video_.remove(id); }

void LocalMediaTracks::remove(const QString& id, const std::shared_ptr<LocalVideoTrack>& track) {
  const auto it = video_.find(id);
  if (it != video_.end() && it.value() == track) video_.erase(it);
}

std::shared_ptr<LocalVideoTrack> LocalMediaTracks::videoTrack(const QString& id) const {
  if (id.isEmpty()) return nullptr;
  return video_.value(id);
}

bool copyVideoFrame(const VideoFrame& from, VideoFrame& to) {
  if (from.format != VideoFrame::Format::i420 || to.format != from.format || from.width != to.width ||
      from.height != to.height)
    return false;
  // Rows are copied one by one because the two strides may differ. A width of 641 gives 641 bytes
  // per Y row and 321 per U or V row. Timestamp and rotation of the target stay as they are.
  for (int p = 0; p < 3; ++p) {
    if (!from.data[p] || !to.data[p]) return false;
    const int w = from.planeWidth(p);
    for (int y = 0; y < from.planeHeight(p); ++y)
      std::memcpy(to.data[p] + size_t(y) * to.stride[p], from.data[p] + size_t(y) * from.stride[p], size_t(w));
  }
  return true;
}

}  // namespace platform
