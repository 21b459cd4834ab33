#pragma once
// The desktop's camera background effects for the meetings package: blur and pictures, done by
// the native video-effects plug-in over the "tesmo_video_effects" channel. The backend asks the
// plug-in once whether effects work; each processor attaches to the camera track on init, sets
// the effect on every switch and detaches on destroy. The built-in pictures ship with the
// program and are staged (copied once per process) into the meet_backgrounds folder of the
// application's data directory, whose path the plug-in reads.
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/media/meet_background_effects.h"

namespace platform {
class Engine;
}

namespace tesmo {

class TesmoMeetBackgroundBackend : public meet::MeetBackgroundBackend,
                                   public std::enable_shared_from_this<TesmoMeetBackgroundBackend> {
 public:
  static inline const QString kProcessorName = QStringLiteral("tesmo-desktop-background-effects");
  static inline const QString kNoCameraTrack = QStringLiteral("The camera track is unavailable.");
  static inline const QString kNotAttached = QStringLiteral("Background processor is not attached.");

  explicit TesmoMeetBackgroundBackend(platform::Engine* engine);
  ~TesmoMeetBackgroundBackend() override;

  // Asked once per backend; later callers (also those who ask while the first waits) get the
  // same answer.
  QCoro::Task<bool> supported() override;
  std::shared_ptr<meet::MeetBackgroundTrackProcessor> createProcessor() override;

  // The folder that holds the staged pictures and the user's own picture:
  // <application data>/meet_backgrounds.
  static QString backgroundsFolder();
  // The staged file of a built-in picture ("assets/backgrounds/modern_office.webp"): copied from
  // the program's assets on first use in this process (one copy however many ask), none when
  // that failed (logged; it stays none for the process).
  static QCoro::Task<std::optional<QString>> stagedAsset(QString assetPath);
  // How many staging copies were made in this process (tests).
  static int stagingCopies();
  // The file path the plug-in reads for an effect: the custom picture's file, the staged
  // built-in picture, or none.
  static QCoro::Task<std::optional<QString>> imagePathFor(meet::MeetBackgroundEffect effect);

 private:
  std::shared_ptr<meet::TesmoVideoEffects> effects_;
  std::optional<bool> supported_;
  std::unique_ptr<meet::MeetSerialChain> probeChain_;
};

}  // namespace tesmo
