#pragma once
// The video-effects plug-in: answers the method channel "tesmo_video_effects" of every window
// engine. It tells whether background effects work here, attaches a background processor to a
// local camera track (by the track's id in the media engine's table of local tracks), switches
// its mode between no effect, blur and a picture, and detaches it again.
//
// Calls arrive on the main thread and are answered before the handler returns; errors are
// answers with a fixed code and message, never exceptions.
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

#include "platform/method_channel.h"

namespace platform {
class LocalVideoTrack;
}

namespace tesmo::video_effects {

class BackgroundEffect;
class TesmoBackgroundProcessor;

class TesmoVideoEffectsPlugin : public QObject {
  Q_OBJECT
 public:
  static inline const QString kChannel = QStringLiteral("tesmo_video_effects");
  static inline const QString kUnsupportedMessage = QStringLiteral("Background effects are unavailable on this computer.");
  static inline const QString kNoTrackMessage = QStringLiteral("The camera track is no longer available.");
  static inline const QString kNotAttachedMessage = QStringLiteral("No background processor is attached to that track.");

  // Registers the plug-in for the main engine and every later window engine (the host calls it
  // once at start); each engine gets its own instance, owned by the engine.
  static void registerForAllEngines();
  // Creates an instance on one engine's host side of the channel.
  static TesmoVideoEffectsPlugin* registerOn(platform::Engine& engine);

  explicit TesmoVideoEffectsPlugin(QObject* parent = nullptr);
  ~TesmoVideoEffectsPlugin() override;

  platform::MethodResult handle(const platform::MethodCall& call);

  // "blur" 1, "image" 2, anything else 0.
  static int modeFrom(const QVariant& mode);
  // The processor attached under a track id (tests).
  std::shared_ptr<TesmoBackgroundProcessor> processor(const QString& trackId) const;
  int processorCount() const { return int(processors_.size()); }
  QStringList attachedTrackIds() const { return processors_.keys(); }

  // Whether effects work here (tests replace it).
  static void setSupportedOverride(std::optional<bool> supported);

 private:
  static std::shared_ptr<platform::LocalVideoTrack> videoTrackFor(const QString& trackId);
  void detachTrack(const QString& trackId);

  QHash<QString, std::shared_ptr<BackgroundEffect>> processors_;
};

}  // namespace tesmo::video_effects
