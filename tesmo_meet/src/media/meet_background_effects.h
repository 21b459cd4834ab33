#pragma once
// Background effects of the camera: the catalogue, the capability shown while we find out
// whether effects work here, the processor through which an effect reaches a camera track, the
// hooks through which the desktop installs its backend (on the "tesmo_video_effects" method
// channel, which the native video-effects plug-in answers) and its custom background store, and
// the serial chain that applies effects one after another to the camera of a room or of the
// pre-join preview.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace platform {
class Engine;
}

namespace tesmo::meet {

// A failed media step: its message; none when the step succeeded.
using MeetStepError = std::optional<QString>;

class MeetSerialChain;

enum class MeetBackgroundEffectKind { none, blur, image };
// "none", "blur", "image" (also the mode sent to the plug-in).
QString meetBackgroundEffectKindName(MeetBackgroundEffectKind kind);

struct MeetBackgroundEffect {
  QString id = QStringLiteral("none");
  QString label = QStringLiteral("None");
  MeetBackgroundEffectKind kind = MeetBackgroundEffectKind::none;
  std::optional<QString> asset;
  std::optional<QString> file;  // file URI of the user's own picture
  bool custom = false;

  static MeetBackgroundEffect none() { return {}; }
  static MeetBackgroundEffect customFrom(const QString& uri);
  // The label does not count.
  bool operator==(const MeetBackgroundEffect& o) const {
    return id == o.id && kind == o.kind && asset == o.asset && file == o.file && custom == o.custom;
  }
};
size_t qHash(const MeetBackgroundEffect& effect, size_t seed = 0);

// The user's own background picture: its file URI, and whether it can be used.
struct MeetCustomBackground {
  QString uri;
  bool available = true;
};

// Where the user's own background picture is kept (the desktop implements it).
class MeetCustomBackgroundStore {
 public:
  virtual ~MeetCustomBackgroundStore() = default;
  // The saved picture, or none.
  virtual QCoro::Task<std::optional<MeetCustomBackground>> load() = 0;
  // Lets the user pick a picture and keeps a copy; none when nothing was picked or saved.
  virtual QCoro::Task<std::optional<MeetCustomBackground>> pickAndSave() = 0;
  // Removes the saved picture.
  virtual QCoro::Task<void> remove() = 0;
};

// Blur, then the four pictures.
const QList<MeetBackgroundEffect>& meetBackgroundCatalogue();
MeetBackgroundEffect meetBackgroundEffectById(const std::optional<QString>& id,
                                              const std::optional<MeetCustomBackground>& custom);

enum class MeetBackgroundCapabilityState { checking, available, unavailable };
struct MeetBackgroundCapability {
  MeetBackgroundCapabilityState state = MeetBackgroundCapabilityState::checking;
  std::optional<QString> message = QStringLiteral("Checking background effects\u2026");

  static MeetBackgroundCapability checking() { return {}; }
  static MeetBackgroundCapability available() { return {MeetBackgroundCapabilityState::available, std::nullopt}; }
  static MeetBackgroundCapability unavailableWithBackend() {
    return {MeetBackgroundCapabilityState::unavailable,
            QStringLiteral("Background effects are unavailable on this computer.")};
  }
  static MeetBackgroundCapability unavailableWithoutBackend() {
    return {MeetBackgroundCapabilityState::unavailable,
            QStringLiteral("Background effects are not included in this installation.")};
  }
  bool operator==(const MeetBackgroundCapability&) const = default;
};

// Applies effects to one camera track. The media client calls init with the track when the
// processor is set on it.
class MeetBackgroundTrackProcessor {
 public:
  virtual ~MeetBackgroundTrackProcessor() = default;
  virtual QString name() const = 0;
  virtual QCoro::Task<MeetStepError> init(QString trackId) = 0;
  virtual QCoro::Task<MeetStepError> switchEffect(MeetBackgroundEffect effect) = 0;
  virtual QCoro::Task<MeetStepError> attachToPublishedTrack() = 0;
  virtual QCoro::Task<void> destroy() = 0;
};

// The processor used when no backend is there: every operation fails "Background effects are
// web-only.", destroy does nothing.
class MeetUnsupportedBackgroundProcessor : public MeetBackgroundTrackProcessor {
 public:
  static inline const QString kMessage = QStringLiteral("Background effects are web-only.");
  QString name() const override { return QStringLiteral("tesmo-background-effects-unavailable"); }
  QCoro::Task<MeetStepError> init(QString trackId) override;
  QCoro::Task<MeetStepError> switchEffect(MeetBackgroundEffect effect) override;
  QCoro::Task<MeetStepError> attachToPublishedTrack() override;
  QCoro::Task<void> destroy() override;
};

class MeetBackgroundBackend {
 public:
  virtual ~MeetBackgroundBackend() = default;
  virtual QCoro::Task<bool> supported() = 0;
  // None when it cannot make one.
  virtual std::shared_ptr<MeetBackgroundTrackProcessor> createProcessor() = 0;
};

// The process-wide backend (empty until the desktop installs one), and the custom background
// store that goes with it.
void setMeetBackgroundBackendHook(std::shared_ptr<MeetBackgroundBackend> backend,
                                  std::shared_ptr<MeetCustomBackgroundStore> customStore = nullptr);
std::shared_ptr<MeetBackgroundBackend> meetBackgroundBackendHook();
// The desktop's store while a backend is installed; otherwise a store that has no picture.
std::shared_ptr<MeetCustomBackgroundStore> createMeetCustomBackgroundStore();
QCoro::Task<bool> meetBackgroundEffectsSupported();
MeetBackgroundCapability meetBackgroundUnavailable();
// The backend's processor; the unsupported one without a backend or when it makes none.
std::shared_ptr<MeetBackgroundTrackProcessor> createMeetBackgroundTrackProcessor();

// The client side of the "tesmo_video_effects" method channel.
class TesmoVideoEffects {
 public:
  static inline const QString kChannel = QStringLiteral("tesmo_video_effects");
  explicit TesmoVideoEffects(platform::Engine* engine);
  // False for a null answer, a plug-in error (logged) and a channel with no plug-in behind it.
  QCoro::Task<bool> isSupported();
  QCoro::Task<MeetStepError> attach(QString trackId);
  // mode: "none", "blur" or "image"; imagePath: a local file path for "image".
  QCoro::Task<MeetStepError> setEffect(QString trackId, QString mode, std::optional<QString> imagePath);
  QCoro::Task<MeetStepError> detach(QString trackId);

 private:
  platform::Engine* engine_;
};

// Runs asynchronous steps strictly one at a time in the order they were added; a failed step
// does not stop the chain, and each caller gets its own step's result.
class MeetSerialChain : public QObject {
  Q_OBJECT
 public:
  using Step = std::function<QCoro::Task<MeetStepError>()>;
  using QObject::QObject;
  QCoro::Task<MeetStepError> run(Step step);
  bool idle() const { return !running_ && waiting_ == 0; }

 Q_SIGNALS:
  void advanced();

 private:
  quint64 nextTicket_ = 0;
  quint64 serving_ = 0;
  bool running_ = false;
  int waiting_ = 0;
};

// What the effects need of the media client's camera.
class MeetCameraTrackAccess {
 public:
  virtual ~MeetCameraTrackAccess() = default;
  virtual bool cameraEnabled() const = 0;
  // The camera track's id (a new id for a new track object); none without a camera track.
  virtual std::optional<QString> cameraTrackId() const = 0;
  // Sets the processor on the camera track (the client calls its init with the track).
  virtual QCoro::Task<MeetStepError> setCameraProcessor(std::shared_ptr<MeetBackgroundTrackProcessor> processor) = 0;
  // The processor the camera track has now.
  virtual std::shared_ptr<MeetBackgroundTrackProcessor> cameraProcessor() const = 0;
};

// The background-effect state of a room session: capability, effect, busy, error, the
// processor and the chain that applies effect changes and restores one at a time.
class MeetBackgroundEffects : public QObject {
  Q_OBJECT
 public:
  static inline const QString kApplyFailed = QStringLiteral("Could not apply the selected background effect.");
  static inline const QString kRestoreFailed = QStringLiteral("Could not restore the selected background effect.");
  static inline const QString kNoCameraTrack = QStringLiteral("The local camera track is unavailable.");

  explicit MeetBackgroundEffects(MeetCameraTrackAccess* camera, QObject* parent = nullptr);
  // The capability probe (not awaited by the owner).
  QCoro::Task<void> probe();

  MeetBackgroundCapability capability() const { return capability_; }
  MeetBackgroundEffect effect() const { return effect_; }
  bool busy() const { return busy_; }
  std::optional<QString> error() const { return error_; }

  QCoro::Task<MeetStepError> setBackgroundEffect(MeetBackgroundEffect effect);
  // A new camera track was published: applies the current effect again (a failure resets it).
  void scheduleRestore();
  // The camera was switched on: applies the current effect (when not none) and waits for it.
  QCoro::Task<MeetStepError> applyForCameraOn();
  QCoro::Task<void> close();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<MeetStepError> apply(MeetBackgroundEffect effect);
  QCoro::Task<MeetStepError> setStep(MeetBackgroundEffect effect);
  QCoro::Task<MeetStepError> restoreStep();

  MeetCameraTrackAccess* camera_;
  MeetSerialChain* chain_;
  MeetBackgroundCapability capability_;
  MeetBackgroundEffect effect_;
  bool busy_ = false;
  std::optional<QString> error_;
  std::shared_ptr<MeetBackgroundTrackProcessor> processor_;
  bool closed_ = false;
};

}  // namespace tesmo::meet
