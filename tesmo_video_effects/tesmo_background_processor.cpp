/*
 * Replaces the background of I420 frames with a blur or a picture, using a person mask. setMode
 * and shutdown change a small state under stateLock_; onFrame copies that state, releases the lock
 * and then renders, so slow work on either thread does not hold up the other. outputFor supplies a
 * buffer, and render computes the mask, prepares the background planes and blends them plane by
 * plane. Whatever cannot be rendered is passed on as the original frame. The buffers and cached
 * picture have no lock, so onFrame must not run on two threads at once.
 */
#include "tesmo_video_effects/tesmo_background_processor.h"

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/log.h"
#include "tesmo_video_effects/person_segmenter.h"

namespace tesmo::video_effects {

namespace {
const platform::Logger log(QStringLiteral("TesmoVideoEffects"));

// Two output buffers take turns: the one handed out stays untouched while the next is filled.
constexpr size_t kPoolBuffers = 2;

// out = background + (person - background) * mask, per pixel, with the mask in 0..255.
void blendPlane(const uint8_t* person, int personStride, const cv::Mat& back, const cv::Mat& mask, uint8_t* out,
                int outStride, int width, int height) {
  // Adding 127 rounds to the nearest value. Person 200 over background 100 with mask 128 gives
  // (25600 + 12700 + 127) / 255 = 150. Mask 255 yields the person's byte exactly, mask 0 the
  // background's.
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = person + size_t(y) * personStride;
    const uint8_t* b = back.ptr<uint8_t>(y);
    const uint8_t* m = mask.ptr<uint8_t>(y);
    uint8_t* o = out + size_t(y) * outStride;
    for (int x = 0; x < width; ++x) {
      const unsigned a = m[x];
      o[x] = uint8_t((p[x] * a + b[x] * (255u - a) + 127u) / 255u);
    }
  }
}

cv::Mat planeOf(const platform::VideoFrame& f, int plane) {
  // Wraps the plane without copying, so the result is valid only as long as the frame's data.
  return cv::Mat(f.planeHeight(plane), f.planeWidth(plane), CV_8UC1, f.data[plane], size_t(f.stride[plane]));
}
}  // namespace

bool TesmoBackgroundProcessor::isSupported() { return PersonSegmenter::modelUsable(); }

cv::Mat TesmoBackgroundProcessor::decodePicture(const QString& path) {
  if (path.isEmpty()) return {};
  QImageReader reader(path);
  reader.setAutoTransform(true);
  // What a picture may cost to decode, whatever its header claims.
  reader.setAllocationLimit(int(kMaxPicturePixels * 4 / (1024 * 1024)) + 1);
  const QSize size = reader.size();
  // Checked before any pixels are decoded. Both limits matter: 8000 x 6000 has acceptable sides
  // but 48 million pixels and is refused, while 8000 x 5000 is just within the limit.
  if (!size.isValid() || size.isEmpty() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
      qint64(size.width()) * size.height() > kMaxPicturePixels) {
    log(QStringLiteral("the background picture is no readable picture of a usable size"));
    return {};
  }
  // Scaling as part of the read keeps the result small: 4000 x 3000 comes out as 1920 x 1440.
  // Smaller pictures are not enlarged.
  if (std::max(size.width(), size.height()) > kPictureKeepSide)
    reader.setScaledSize(size.scaled(kPictureKeepSide, kPictureKeepSide, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) {
    log(QStringLiteral("cannot read the background picture (") + reader.errorString() + QLatin1Char(')'));
    return {};
  }
  image = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat rgb(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()), size_t(image.bytesPerLine()));
  // The Mat borrows the QImage's pixels, which go when this function returns, so the caller gets a
  // copy.
  return rgb.clone();
}

TesmoBackgroundProcessor::TesmoBackgroundProcessor() : segmenter_(std::make_unique<PersonSegmenter>()) {}

TesmoBackgroundProcessor::~TesmoBackgroundProcessor() { shutdown(); }

void TesmoBackgroundProcessor::setMode(int mode, const QString& imagePath) {
  std::shared_ptr<const cv::Mat> picture;
  // Decoding happens before the lock is taken, so frames keep flowing in the old mode while a
  // large file is read.
  if (mode == image && !imagePath.isEmpty()) {
    cv::Mat rgb = decodePicture(imagePath);
    if (rgb.empty())
      mode = blur;  // a picture that cannot be opened: the background is blurred instead
    else
      picture = std::make_shared<const cv::Mat>(std::move(rgb));
  }
  if (mode != blur && mode != image) mode = none;
  // Declared outside the locked block so that the previous picture, if this was its last user, is
  // freed after the lock is released.
  std::shared_ptr<const cv::Mat> old;
  {
    std::lock_guard lock(stateLock_);
    mode_ = mode;
    old = std::exchange(background_, std::move(picture));
  }
}

void TesmoBackgroundProcessor::shutdown() {
  // Declared before the lock: locals are destroyed in reverse order, so the lock goes first and
  // the picture after it.
  std::shared_ptr<const cv::Mat> old;
  std::lock_guard lock(stateLock_);
  // Nothing sets this back. A later setMode still stores its mode, but onFrame checks this flag as
  // well.
  shutdown_ = true;
  mode_ = none;
  old = std::exchange(background_, nullptr);
}

int TesmoBackgroundProcessor::mode() const {
  std::lock_guard lock(stateLock_);
  return mode_;
}

bool TesmoBackgroundProcessor::hasPicture() const {
  std::lock_guard lock(stateLock_);
  return background_ != nullptr;
}

bool TesmoBackgroundProcessor::isShutDown() const {
  std::lock_guard lock(stateLock_);
  return shutdown_;
}

const platform::VideoFrame* TesmoBackgroundProcessor::onFrame(const platform::VideoFrame& frame) {
  // A snapshot for this one frame. The shared pointer keeps the picture alive even if setMode
  // replaces it during rendering.
  int mode;
  std::shared_ptr<const cv::Mat> picture;
  bool down;
  {
    std::lock_guard lock(stateLock_);
    mode = mode_;
    picture = background_;
    down = shutdown_;
  }
  // Returning the input's own address passes the frame on unchanged.
  if (mode == none || down) return &frame;
  if (frame.format != platform::VideoFrame::Format::i420 || frame.width <= 0 || frame.height <= 0) return &frame;
  for (uint8_t* plane : frame.data)
    if (!plane) return &frame;
  Output* out = outputFor(frame.width, frame.height);
  if (!out) return &frame;
  if (!render(frame, mode, picture, *out)) return &frame;
  // Size, format and planes were set when the buffer was made; these two belong to the single
  // frame and must be copied.
  out->frame.timestampNs = frame.timestampNs;
  out->frame.rotation = frame.rotation;
  return &out->frame;
}

TesmoBackgroundProcessor::Output* TesmoBackgroundProcessor::outputFor(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  if (poolSize_ != cv::Size(width, height)) {
    // A new frame size: new buffers (the old ones go, nothing refers to them any more).
    pool_.clear();
    pool_.resize(kPoolBuffers);
    // Chroma sizes round up for odd frames: 641 x 361 needs chroma planes of 321 x 181.
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    for (Output& o : pool_) {
      o.bytes.assign(size_t(width) * height + 2 * size_t(cw) * ch, 0);
      o.frame.format = platform::VideoFrame::Format::i420;
      o.frame.width = width;
      o.frame.height = height;
      // The plane pointers lead into o.bytes, so neither the bytes nor the pool may be resized
      // without setting them again.
      o.frame.data[0] = o.bytes.data();
      o.frame.data[1] = o.bytes.data() + size_t(width) * height;
      o.frame.data[2] = o.frame.data[1] + size_t(cw) * ch;
      o.frame.stride[0] = width;
      o.frame.stride[1] = cw;
      o.frame.stride[2] = cw;
    }
    poolSize_ = cv::Size(width, height);
    nextOutput_ = 0;
  }
  Output* out = &pool_[nextOutput_];
  // The index runs 0, 1, 0, so a frame handed out is overwritten two calls later, and its receiver
  // must be done with it by then.
  nextOutput_ = (nextOutput_ + 1) % pool_.size();
  return out;
}

void TesmoBackgroundProcessor::blurPlane(const cv::Mat& plane, double sigma, cv::Mat& out, cv::Mat& reduced) {
  const cv::Size small(std::max(1, plane.cols / kBlurReduction), std::max(1, plane.rows / kBlurReduction));
  cv::resize(plane, reduced, small, 0, 0, cv::INTER_AREA);
  // Sigma shrinks with the picture: a plane 640 wide is reduced to 160, so 18 becomes 4.5, which
  // makes the blur much cheaper for nearly the same look.
  const double s = sigma * small.width / plane.cols;
  cv::GaussianBlur(reduced, reduced, cv::Size(0, 0), s, s, cv::BORDER_REPLICATE);
  cv::resize(reduced, out, plane.size(), 0, 0, cv::INTER_LINEAR);
}

cv::Mat TesmoBackgroundProcessor::aspectFilled(const cv::Mat& src, cv::Size size) {
  if (src.empty() || size.width <= 0 || size.height <= 0) return {};
  // The larger ratio makes the picture cover both axes. For 1920 x 1440 onto 640 x 360 it is 1/3,
  // so the crop is 1920 x 1080, starting 180 rows down.
  const double s = std::max(double(size.width) / src.cols, double(size.height) / src.rows);
  const double cropW = std::min(double(src.cols), size.width / s);
  const double cropH = std::min(double(src.rows), size.height / s);
  const cv::Rect crop(int(std::lround((src.cols - cropW) / 2)), int(std::lround((src.rows - cropH) / 2)),
                      std::max(1, int(std::lround(cropW))), std::max(1, int(std::lround(cropH))));
  cv::Mat scaled;
  // The intersection keeps the crop inside the source when rounding pushes it a pixel over the
  // edge.
  cv::resize(src(crop & cv::Rect(0, 0, src.cols, src.rows)), scaled, size, 0, 0, s < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
  return scaled;
}

void TesmoBackgroundProcessor::fillPicture(const std::shared_ptr<const cv::Mat>& picture, int width, int height) {
  // Done once per picture and frame size, not per frame (I420 needs an even size; the extra
  // row or column is not used).
  const cv::Size target(width + (width & 1), height + (height & 1));
  // Neither pointer ordering before the other means both share one owner, so it is the same
  // picture. The weak pointer does not keep an old picture alive, and a new one at the same
  // address is not mistaken for it.
  if (!filledI420_.empty() && filledSize_ == target && !filledFrom_.owner_before(picture) &&
      !picture.owner_before(filledFrom_))
    return;
  cv::cvtColor(aspectFilled(*picture, target), filledI420_, cv::COLOR_RGB2YUV_I420);
  filledFrom_ = picture;
  filledSize_ = target;
}

bool TesmoBackgroundProcessor::render(const platform::VideoFrame& in, int mode,
                                      const std::shared_ptr<const cv::Mat>& picture, Output& out) {
  // Failing here or at the mask leaves the output buffer unwritten, and onFrame falls back to the
  // input.
  if (!segmenter_ || !segmenter_->ready()) return false;
  const cv::Mat y = planeOf(in, 0), u = planeOf(in, 1), v = planeOf(in, 2);
  // The mask at the model's size, scaled to cover the frame exactly (and its chroma planes).
  const cv::Mat mask = segmenter_->maskOfI420(y, u, v);
  if (mask.empty()) return false;
  cv::resize(mask, maskY_, y.size(), 0, 0, cv::INTER_LINEAR);
  // One chroma mask serves U and V, which have the same size.
  cv::resize(mask, maskUV_, u.size(), 0, 0, cv::INTER_LINEAR);

  if (mode == image && picture && !picture->empty()) {
    fillPicture(picture, in.width, in.height);
    const cv::Size t = filledSize_;
    // I420 in one block: Y (t.height rows), then U and V, each (t.width/2 x t.height/2) packed.
    const uint8_t* base = filledI420_.ptr<uint8_t>(0);
    // The background planes are views into filledI420_, cut to the frame's real size to leave out
    // the padding row or column. They copy nothing, so they are taken anew for each frame.
    backY_ = cv::Mat(t.height, t.width, CV_8UC1, const_cast<uint8_t*>(base))(cv::Rect(0, 0, y.cols, y.rows));
    const uint8_t* ub = base + size_t(t.width) * t.height;
    const uint8_t* vb = ub + size_t(t.width / 2) * (t.height / 2);
    backU_ = cv::Mat(t.height / 2, t.width / 2, CV_8UC1, const_cast<uint8_t*>(ub))(cv::Rect(0, 0, u.cols, u.rows));
    backV_ = cv::Mat(t.height / 2, t.width / 2, CV_8UC1, const_cast<uint8_t*>(vb))(cv::Rect(0, 0, v.cols, v.rows));
  } else {
    // Blur (also the picture mode without a picture): sigma 18 at the frame's size, edges
    // replicated; chroma planes have half the size, so half the sigma.
    blurPlane(y, kBlurSigma, backY_, reduced_);
    blurPlane(u, kBlurSigma / 2, backU_, reduced_);
    blurPlane(v, kBlurSigma / 2, backV_, reduced_);
  }
  const platform::VideoFrame& o = out.frame;
  blendPlane(in.data[0], in.stride[0], backY_, maskY_, o.data[0], o.stride[0], y.cols, y.rows);
  blendPlane(in.data[1], in.stride[1], backU_, maskUV_, o.data[1], o.stride[1], u.cols, u.rows);
  blendPlane(in.data[2], in.stride[2], backV_, maskUV_, o.data[2], o.stride[2], v.cols, v.rows);
  return true;
}

}  // namespace tesmo::video_effects
