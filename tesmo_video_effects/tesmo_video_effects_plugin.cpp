/*
 * Answers method-channel calls that switch background effects on and off for local video tracks. A
 * call reaches handle, which keeps at most one processor per track id in processors_: attach
 * creates it, setEffect changes its mode and detachTrack removes it. Attaching again, detaching
 * and destroying the plug-in share detachTrack, so a processor leaves its track the same way in
 * each case. The processing library is loaded when support is first asked about or a processor is
 * first needed.
 */
#include "tesmo_video_effects/tesmo_video_effects_plugin.h"

#include <QPointer>
#include <dlfcn.h>
#include <optional>

#include "platform/local_video_tracks.h"
#include "tesmo_video_effects/tesmo_background_processor.h"

namespace tesmo::video_effects {

namespace {
std::optional<bool>& supportedOverride() {
  static std::optional<bool> value;
  return value;
}

// The processing library (OpenCV and the model), loaded on first use. dlopen from here searches
// this library's own run path, so it is found beside it.
struct Processing {
  bool (*supported)() = nullptr;
  BackgroundEffect* (*newProcessor)() = nullptr;
};
const Processing& processing() {
  // The static runs this once, so a failed load is remembered and not tried again. The handle is
  // deliberately left open on success, as the function pointers and the processors' code depend on
  // it.
  static const Processing loaded = [] {
    Processing p;
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a frame; RTLD_LOCAL
    // keeps the library's symbols out of later lookups.
    void* handle = dlopen("libtesmo_video_effects_cv.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      qWarning("TesmoVideoEffects: cannot load the processing library: %s", dlerror());
      return p;
    }
    p.supported = reinterpret_cast<bool (*)()>(dlsym(handle, "tesmo_video_effects_supported"));
    p.newProcessor = reinterpret_cast<BackgroundEffect* (*)()>(dlsym(handle, "tesmo_video_effects_new_processor"));
    // Both entry points or neither, so a partly matching library counts as not loaded.
    if (!p.supported || !p.newProcessor) p = Processing{};
    return p;
  }();
  return loaded;
}

bool supported() {
  // A set override answers without loading the library. Forced to true, attach can still report
  // unsupported when no processor can be made.
  if (const auto o = supportedOverride()) return *o;
  return processing().supported && processing().supported();
}

std::shared_ptr<BackgroundEffect> newProcessor() {
  if (!processing().newProcessor) return nullptr;
  // Takes over ownership from the C entry point; the last holder, the map or the track, deletes
  // the processor.
  return std::shared_ptr<BackgroundEffect>(processing().newProcessor());
}

// A value that is missing, null or not text counts as absent (an empty text).
QString textArg(const QVariantMap& args, const QString& key) {
  const QVariant v = args.value(key);
  return v.typeId() == QMetaType::QString ? v.toString() : QString();
}
}  // namespace

void TesmoVideoEffectsPlugin::setSupportedOverride(std::optional<bool> value) { supportedOverride() = value; }

void TesmoVideoEffectsPlugin::registerForAllEngines() {
  platform::PluginRegistry::addRegistrantForAllEngines(kChannel, [](platform::Engine& engine) { registerOn(engine); });
}

TesmoVideoEffectsPlugin* TesmoVideoEffectsPlugin::registerOn(platform::Engine& engine) {
  // The engine is the QObject parent and deletes the plug-in with itself.
  auto* plugin = new TesmoVideoEffectsPlugin(&engine);
  platform::MethodChannel channel(&engine, kChannel, platform::ChannelSide::host);
  // The handler can outlive the plug-in; the QPointer turns null then, and the call is answered as
  // not implemented.
  QPointer<TesmoVideoEffectsPlugin> weak(plugin);
  channel.setMethodCallHandler([weak](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
    if (!weak) co_return platform::MethodResult::notImplemented();
    co_return weak->handle(call);
  });
  return plugin;
}

TesmoVideoEffectsPlugin::TesmoVideoEffectsPlugin(QObject* parent) : QObject(parent) {}

std::shared_ptr<TesmoBackgroundProcessor> TesmoVideoEffectsPlugin::processor(const QString& trackId) const {
  // The cast is not checked at run time, so the entries must really be of this type.
  return std::static_pointer_cast<TesmoBackgroundProcessor>(processors_.value(trackId));
}

TesmoVideoEffectsPlugin::~TesmoVideoEffectsPlugin() {
  // The processors leave their tracks; frames in flight finish on their own copies.
  const QStringList ids = processors_.keys();
  // Runs over a copy of the keys because detachTrack erases from the map.
  for (const QString& id : ids) detachTrack(id);
}

int TesmoVideoEffectsPlugin::modeFrom(const QVariant& mode) {
  // The numbers are those setMode takes. A missing, non-text or unknown mode gives 0, which turns
  // the effect off.
  if (mode.typeId() != QMetaType::QString) return 0;
  const QString m = mode.toString();
  if (m == QLatin1String("blur")) return 1;
  if (m == QLatin1String("image")) return 2;
  return 0;
}

std::shared_ptr<platform::LocalVideoTrack> TesmoVideoEffectsPlugin::videoTrackFor(const QString& trackId) {
  if (trackId.isEmpty()) return nullptr;
  return platform::LocalMediaTracks::instance().videoTrack(trackId);
}

void TesmoVideoEffectsPlugin::detachTrack(const QString& trackId) {
  const auto it = processors_.find(trackId);
  if (it == processors_.end()) return;
  // This copy keeps the processor alive once its map entry is erased.
  const std::shared_ptr<BackgroundEffect> processor = it.value();
  processors_.erase(it);
  // The track may already be gone; the processor is shut down all the same.
  if (const auto track = videoTrackFor(trackId)) track->removeProcessor(processor);
  processor->shutdown();
}

platform::MethodResult TesmoVideoEffectsPlugin::handle(const platform::MethodCall& call) {
  // Arguments that are no map become an empty one, so attach ends in no_track instead of failing
  // on the conversion.
  const QVariantMap args = call.arguments.typeId() == QMetaType::QVariantMap ? call.arguments.toMap() : QVariantMap();
  const QString trackId = textArg(args, QStringLiteral("trackId"));
  if (call.method == QLatin1String("supported")) return platform::MethodResult::success(supported());
  if (call.method == QLatin1String("attach")) {
    if (!supported()) return platform::MethodResult::error(QStringLiteral("unsupported"), kUnsupportedMessage);
    const auto track = videoTrackFor(trackId);
    if (!track) return platform::MethodResult::error(QStringLiteral("no_track"), kNoTrackMessage);
    // Comes after the track check, so an attach for an unknown track changes nothing. Without it,
    // insert would replace the entry while the old processor stayed on the track.
    detachTrack(trackId);
    auto processor = newProcessor();
    if (!processor) return platform::MethodResult::error(QStringLiteral("unsupported"), kUnsupportedMessage);
    track->addProcessor(processor);
    processors_.insert(trackId, processor);
    return platform::MethodResult::success();
  }
  if (call.method == QLatin1String("setEffect")) {
    const auto processor = processors_.value(trackId);
    if (!processor) return platform::MethodResult::error(QStringLiteral("not_attached"), kNotAttachedMessage);
    processor->setMode(modeFrom(args.value(QStringLiteral("mode"))), textArg(args, QStringLiteral("imagePath")));
    return platform::MethodResult::success();
  }
  if (call.method == QLatin1String("detach")) {
    // An id with no processor is also a success, so detaching twice does no harm.
    detachTrack(trackId);
    return platform::MethodResult::success();
  }
  return platform::MethodResult::notImplemented();
}

}  // namespace tesmo::video_effects
