/*
 * Runs the segmentation network on pictures and turns its output into 8-bit person masks. RGB or
 * I420 input is reduced to the model's size, packed into a float blob and passed through forward.
 * OpenCV errors while loading or running the network are logged and show up as ready() being false
 * or an empty result. The reduced pictures and the blob are members reused between calls, so calls
 * on one object must not overlap.
 */
#include "tesmo_video_effects/person_segmenter.h"

#include <QFileInfo>
#include <dlfcn.h>
#include <mutex>
#include <opencv2/imgproc.hpp>

#include "platform/log.h"

namespace tesmo::video_effects {

namespace {
const platform::Logger log(QStringLiteral("TesmoVideoEffects"));
}

void useOneOpenCvThread() {
  // The thread count is a setting of the whole process, so one call is enough for several
  // segmenters.
  static std::once_flag once;
  std::call_once(once, [] { cv::setNumThreads(1); });
}

QString PersonSegmenter::defaultModelPath() {
  static const QString path = [] {
    Dl_info info{};
    QString dir;
    // Asks the loader which library holds this very function, so the path follows the library and
    // not the program or the working directory.
    if (dladdr(reinterpret_cast<const void*>(&PersonSegmenter::defaultModelPath), &info) && info.dli_fname)
      dir = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return dir + QStringLiteral("/video_effects/selfie_segmentation_landscape.onnx");
  }();
  return path;
}

bool PersonSegmenter::modelUsable() {
  static const bool usable = [] {
    // Loads the whole model once and drops it; a failure is remembered too, so a model added later
    // is not noticed by this process.
    PersonSegmenter probe;
    return probe.ready();
  }();
  return usable;
}

PersonSegmenter::PersonSegmenter(const QString& modelPath) {
  useOneOpenCvThread();
  if (!QFileInfo(modelPath).isFile()) {
    log(QStringLiteral("the segmentation model is missing: ") + modelPath);
    return;
  }
  try {
    net_ = cv::dnn::readNetFromONNX(modelPath.toStdString());
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    ready_ = !net_.empty();
  } catch (const cv::Exception& e) {
    log(QStringLiteral("cannot load the segmentation model: ") + QString::fromStdString(e.msg));
  }
}

cv::Mat PersonSegmenter::forward(const cv::Mat& blob) {
  if (!ready_) return {};
  try {
    net_.setInput(blob);
    return net_.forward();
  } catch (const cv::Exception& e) {
    log(QStringLiteral("segmentation failed: ") + QString::fromStdString(e.msg));
    return {};
  }
}

cv::Mat PersonSegmenter::maskOfModelSizedRgb(const cv::Mat& rgb) {
  // Scales bytes to 0..1 and keeps the channel order, as the input is already RGB; the empty size
  // means no resizing.
  cv::dnn::blobFromImage(rgb, blob_, 1.0 / 255.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
  const cv::Mat out = forward(blob_);
  // The output is read as a plain block below, so it must hold exactly 256 x 144 = 36864 values.
  if (out.empty() || out.total() != size_t(kInputWidth) * kInputHeight) return {};
  cv::Mat mask;
  // This header only borrows the network's output; convertTo gives the mask its own memory. A
  // probability of 0.2 becomes 51.
  cv::Mat(kInputHeight, kInputWidth, CV_32F, const_cast<void*>(static_cast<const void*>(out.ptr<float>())))
      .convertTo(mask, CV_8U, 255.0);
  return mask;
}

cv::Mat PersonSegmenter::maskOfRgb(const cv::Mat& rgb) {
  if (rgb.empty() || rgb.type() != CV_8UC3) return {};
  cv::resize(rgb, smallRgb_, cv::Size(kInputWidth, kInputHeight), 0, 0, cv::INTER_AREA);
  return maskOfModelSizedRgb(smallRgb_);
}

cv::Mat PersonSegmenter::maskOfI420(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v) {
  // The planes go to the model's size first; only that small picture is turned into RGB.
  constexpr int w = kInputWidth;
  constexpr int h = kInputHeight;
  smallI420_.create(h * 3 / 2, w, CV_8UC1);
  cv::Mat smallY = smallI420_.rowRange(0, h);
  cv::resize(y, smallY, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  // U and V lie one after the other below Y, each (w/2) x (h/2) packed in rows of w.
  cv::Mat smallU(h / 2, w / 2, CV_8UC1, smallI420_.ptr(h));
  cv::Mat smallV(h / 2, w / 2, CV_8UC1, smallI420_.ptr(h) + (w / 2) * (h / 2));
  // The target already has the right size and type, so resize writes straight into smallI420_
  // instead of allocating.
  cv::resize(u, smallU, smallU.size(), 0, 0, cv::INTER_AREA);
  cv::resize(v, smallV, smallV.size(), 0, 0, cv::INTER_AREA);
  cv::cvtColor(smallI420_, smallRgb_, cv::COLOR_YUV2RGB_I420);
  return maskOfModelSizedRgb(smallRgb_);
}

}  // namespace tesmo::video_effects
