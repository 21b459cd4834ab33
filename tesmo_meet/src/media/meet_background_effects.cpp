#include "tesmo_meet/src/media/meet_background_effects.h"

#include <QHash>
#include "tesmo_meet/src/core/meet_waker.h"
#include "tesmo_meet/src/views/meet_texts.h"

#include "platform/log.h"
#include "platform/method_channel.h"

namespace tesmo::meet {

namespace {
// A function-local static is built on first use, so the slot does not depend on the initialisation
// order of other globals. The reference lets the setter replace the shared pointer in place.
std::shared_ptr<MeetBackgroundBackend>& backendSlot() {
  static std::shared_ptr<MeetBackgroundBackend> backend;
  return backend;
}

std::shared_ptr<MeetCustomBackgroundStore>& customStoreSlot() {
  static std::shared_ptr<MeetCustomBackgroundStore> store;
  return store;
}

// Without the desktop's store: never a picture.
class NoCustomBackgroundStore : public MeetCustomBackgroundStore {
 public:
  QCoro::Task<std::optional<MeetCustomBackground>> load() override { co_return std::nullopt; }
  QCoro::Task<std::optional<MeetCustomBackground>> pickAndSave() override { co_return std::nullopt; }
  QCoro::Task<void> remove() override { co_return; }
};

// Turns a channel answer into a step result: success gives none, and a code "E1" with the message
// "no track" gives "E1: no track". With an empty message the code stands alone.
MeetStepError errorOf(const platform::MethodResult& r) {
  if (r.isSuccess()) return std::nullopt;
  if (r.kind == platform::MethodResult::Kind::notImplemented) return QStringLiteral("the video-effects plug-in is missing");
  return r.errorMessage.isEmpty() ? r.errorCode : r.errorCode + QStringLiteral(": ") + r.errorMessage;
}
}  // namespace

QString meetBackgroundEffectKindName(MeetBackgroundEffectKind kind) {
  switch (kind) {
    case MeetBackgroundEffectKind::blur: return QStringLiteral("blur");
    case MeetBackgroundEffectKind::image: return QStringLiteral("image");
    case MeetBackgroundEffectKind::none: break;
  }
  return QStringLiteral("none");
}

MeetBackgroundEffect MeetBackgroundEffect::customFrom(const QString& uri) {
  return {QStringLiteral("custom"), QStringLiteral("Your background"), MeetBackgroundEffectKind::image, std::nullopt, uri, true};
}

// The label is left out because operator== ignores it, and equal effects must hash alike.
size_t qHash(const MeetBackgroundEffect& e, size_t seed) {
  return qHashMulti(seed, e.id, int(e.kind), e.asset.value_or(QString()), e.file.value_or(QString()), e.custom);
}

const QList<MeetBackgroundEffect>& meetBackgroundCatalogue() {
  // Built once by the lambda; later calls return the same list, so references into it stay valid
  // while the program runs.
  static const QList<MeetBackgroundEffect> catalogue = [] {
    auto picture = [](const char* id, const char* label, const char* asset) {
      return MeetBackgroundEffect{QString::fromLatin1(id), QString::fromLatin1(label), MeetBackgroundEffectKind::image,
                                  QString::fromLatin1(asset), std::nullopt, false};
    };
    return QList<MeetBackgroundEffect>{
        {QStringLiteral("blur"), QStringLiteral("Blur"), MeetBackgroundEffectKind::blur, std::nullopt, std::nullopt, false},
        picture("modern-office", "Modern office", "assets/backgrounds/modern_office.webp"),
        picture("executive-study", "Executive study", "assets/backgrounds/executive_study.webp"),
        picture("minimal-home-office", "Home office", "assets/backgrounds/minimal_home_office.webp"),
        picture("conference-city", "Conference room", "assets/backgrounds/conference_city.webp"),
    };
  }();
  return catalogue;
}

MeetBackgroundEffect meetBackgroundEffectById(const std::optional<QString>& id,
                                              const std::optional<MeetCustomBackground>& custom) {
  // A missing, empty or unknown id ends as the none effect, so a stale saved id is harmless.
  // "custom" is not in the catalogue and is resolved before the search: it needs a saved picture,
  // whose URI becomes the effect's file.
  if (!id || id->isEmpty() || *id == QLatin1String("none")) return MeetBackgroundEffect::none();
  if (*id == QLatin1String("custom")) return custom ? MeetBackgroundEffect::customFrom(custom->uri) : MeetBackgroundEffect::none();
  for (const MeetBackgroundEffect& e : meetBackgroundCatalogue())
    if (e.id == *id) return e;
  return MeetBackgroundEffect::none();
}

// ----- the unsupported processor -----
QCoro::Task<MeetStepError> MeetUnsupportedBackgroundProcessor::init(QString) { co_return kMessage; }
QCoro::Task<MeetStepError> MeetUnsupportedBackgroundProcessor::switchEffect(MeetBackgroundEffect) { co_return kMessage; }
QCoro::Task<MeetStepError> MeetUnsupportedBackgroundProcessor::attachToPublishedTrack() { co_return kMessage; }
QCoro::Task<void> MeetUnsupportedBackgroundProcessor::destroy() { co_return; }

// ----- hooks -----
void setMeetBackgroundBackendHook(std::shared_ptr<MeetBackgroundBackend> backend,
                                  std::shared_ptr<MeetCustomBackgroundStore> customStore) {
  backendSlot() = std::move(backend);
  // Reads the slot just filled, since the parameter has been moved from. Installing a null backend
  // thus drops the store as well.
  customStoreSlot() = backendSlot() ? std::move(customStore) : nullptr;
}
std::shared_ptr<MeetBackgroundBackend> meetBackgroundBackendHook() { return backendSlot(); }

std::shared_ptr<MeetCustomBackgroundStore> createMeetCustomBackgroundStore() {
  // A backend installed without a store falls through to the empty store, so callers always get an
  // object.
  if (backendSlot() && customStoreSlot()) return customStoreSlot();
  return std::make_shared<NoCustomBackgroundStore>();
}

QCoro::Task<bool> meetBackgroundEffectsSupported() {
  const std::shared_ptr<MeetBackgroundBackend> backend = meetBackgroundBackendHook();
  if (!backend) co_return false;
  co_return co_await backend->supported();
}

MeetBackgroundCapability meetBackgroundUnavailable() {
  return meetBackgroundBackendHook() ? MeetBackgroundCapability::unavailableWithBackend()
                                     : MeetBackgroundCapability::unavailableWithoutBackend();
}

std::shared_ptr<MeetBackgroundTrackProcessor> createMeetBackgroundTrackProcessor() {
  if (const auto backend = meetBackgroundBackendHook())
    if (auto processor = backend->createProcessor()) return processor;
  return std::make_shared<MeetUnsupportedBackgroundProcessor>();
}

// ----- the video-effects channel -----
TesmoVideoEffects::TesmoVideoEffects(platform::Engine* engine) : engine_(engine) {}

QCoro::Task<bool> TesmoVideoEffects::isSupported() {
  if (!engine_) co_return false;
  platform::MethodChannel channel(engine_, kChannel);
  const platform::MethodResult r = co_await channel.invokeMethod(QStringLiteral("supported"));
  if (r.kind == platform::MethodResult::Kind::notImplemented) co_return false;
  if (r.kind == platform::MethodResult::Kind::error) {
    platform::logLine(QStringLiteral("TesmoVideoEffects"), QStringLiteral("support probe failed: ") + *errorOf(r));
    co_return false;
  }
  // Only a real bool counts; a null answer or a string such as "true" is taken as no support.
  co_return r.value.typeId() == QMetaType::Bool && r.value.toBool();
}

// The id is taken by value so that the coroutine frame owns it across the await.
QCoro::Task<MeetStepError> TesmoVideoEffects::attach(QString trackId) {
  if (!engine_) co_return QStringLiteral("the video-effects plug-in is missing");
  platform::MethodChannel channel(engine_, kChannel);
  co_return errorOf(co_await channel.invokeMethod(QStringLiteral("attach"), QVariantMap{{QStringLiteral("trackId"), trackId}}));
}

QCoro::Task<MeetStepError> TesmoVideoEffects::setEffect(QString trackId, QString mode, std::optional<QString> imagePath) {
  if (!engine_) co_return QStringLiteral("the video-effects plug-in is missing");
  platform::MethodChannel channel(engine_, kChannel);
  const QVariantMap args{{QStringLiteral("trackId"), trackId},
                         {QStringLiteral("mode"), mode},
                         {QStringLiteral("imagePath"), imagePath ? QVariant(*imagePath) : QVariant()}};
  co_return errorOf(co_await channel.invokeMethod(QStringLiteral("setEffect"), args));
}

QCoro::Task<MeetStepError> TesmoVideoEffects::detach(QString trackId) {
  if (!engine_) co_return QStringLiteral("the video-effects plug-in is missing");
  platform::MethodChannel channel(engine_, kChannel);
  co_return errorOf(co_await channel.invokeMethod(QStringLiteral("detach"), QVariantMap{{QStringLiteral("trackId"), trackId}}));
}

// ----- the serial chain -----
QCoro::Task<MeetStepError> MeetSerialChain::run(Step step) {
  // Tickets fix the order at the call: the first caller gets 0 and runs at once, the second gets 1
  // and waits until serving_ reaches 1. Each advanced signal makes the waiters test again, and
  // only the matching ticket goes on.
  const quint64 ticket = nextTicket_++;
  QPointer<MeetSerialChain> self(this);
  ++waiting_;
  while (self && (running_ || ticket != serving_)) co_await meetNextSignal(this, &MeetSerialChain::advanced);
  if (!self) co_return QStringLiteral("the chain was released");
  --waiting_;
  running_ = true;
  // The step is a by-value parameter, so this frame keeps the lambda and its captures alive until
  // the coroutine it started has finished.
  const MeetStepError result = co_await step();
  if (self) {
    // Both fields change before the signal, so a woken waiter sees the new turn. This happens
    // after a failed step too, which keeps the chain moving.
    running_ = false;
    ++serving_;
    Q_EMIT advanced();
  }
  co_return result;
}

// ----- the session's background effects -----
MeetBackgroundEffects::MeetBackgroundEffects(MeetCameraTrackAccess* camera, QObject* parent)
    : QObject(parent), camera_(camera), chain_(new MeetSerialChain(this)) {}

QCoro::Task<void> MeetBackgroundEffects::probe() {
  QPointer<MeetBackgroundEffects> self(this);
  const bool ok = co_await meetBackgroundEffectsSupported();
  // The answer may come after the session was closed or deleted; it is then dropped.
  if (!self || closed_) co_return;
  capability_ = ok ? MeetBackgroundCapability::available() : meetBackgroundUnavailable();
  Q_EMIT changed();
}

QCoro::Task<MeetStepError> MeetBackgroundEffects::apply(MeetBackgroundEffect effect) {
  // With the camera off there is nothing to apply, and that counts as success: setStep keeps the
  // choice, and applyForCameraOn applies it later.
  if (!camera_->cameraEnabled()) co_return std::nullopt;
  const std::optional<QString> trackId = camera_->cameraTrackId();
  if (!trackId) co_return meetText(kNoCameraTrack.toUtf8().constData());
  QPointer<MeetBackgroundEffects> self(this);
  // The processor is reused only while the camera track still carries this very object; otherwise
  // the old one is destroyed and a fresh one set, which also runs its init.
  if (!processor_ || camera_->cameraProcessor() != processor_) {
    if (auto old = std::exchange(processor_, nullptr)) co_await old->destroy();
    if (!self) co_return QStringLiteral("closed");
    auto fresh = createMeetBackgroundTrackProcessor();
    const MeetStepError set = co_await camera_->setCameraProcessor(fresh);
    if (!self) co_return QStringLiteral("closed");
    processor_ = fresh;  // kept also when init failed, so the fallback to none reaches it
    if (set) co_return set;
  }
  // The local copy keeps the processor alive if close() empties the member during an await.
  const auto processor = processor_;
  if (const MeetStepError e = co_await processor->attachToPublishedTrack()) co_return e;
  co_return co_await processor->switchEffect(effect);
}

QCoro::Task<MeetStepError> MeetBackgroundEffects::setStep(MeetBackgroundEffect effect) {
  // The initial checking state is refused here too, with its own message, and leaves effect_,
  // busy_ and error_ untouched.
  if (capability_.state != MeetBackgroundCapabilityState::available)
    co_return capability_.message ? meetText(capability_.message->toUtf8().constData()) : meetText("Background effects are unavailable.");
  QPointer<MeetBackgroundEffects> self(this);
  busy_ = true;
  error_.reset();
  // The choice is shown as current, with busy set, before it is applied; a failure below takes it
  // back to none.
  effect_ = effect;
  Q_EMIT changed();
  const MeetStepError failed = co_await apply(effect);
  if (!self) co_return failed;
  if (failed) {
    effect_ = MeetBackgroundEffect::none();
    error_ = meetText(kApplyFailed.toUtf8().constData());
    if (const auto processor = processor_) {
      // Tries to clear whatever the failed attempt left on the track. The result of this call is
      // ignored, so the caller receives the original failure, while error_ holds the general text.
      co_await processor->switchEffect(MeetBackgroundEffect::none());
      if (!self) co_return failed;
    }
  }
  busy_ = false;
  Q_EMIT changed();
  co_return failed;
}

QCoro::Task<MeetStepError> MeetBackgroundEffects::setBackgroundEffect(MeetBackgroundEffect effect) {
  QPointer<MeetBackgroundEffects> self(this);
  co_return co_await chain_->run([self, effect]() -> QCoro::Task<MeetStepError> {
    if (!self) co_return QStringLiteral("closed");
    co_return co_await self->setStep(effect);
  });
}

QCoro::Task<MeetStepError> MeetBackgroundEffects::restoreStep() {
  QPointer<MeetBackgroundEffects> self(this);
  // Reads effect_ when its turn comes, not when it was scheduled, so a choice queued earlier is
  // the one restored.
  const MeetStepError failed = co_await apply(effect_);
  if (failed && self && !closed_) {
    effect_ = MeetBackgroundEffect::none();
    error_ = meetText(kRestoreFailed.toUtf8().constData());
    Q_EMIT changed();
  }
  co_return failed;
}

void MeetBackgroundEffects::scheduleRestore() {
  if (closed_ || effect_.kind == MeetBackgroundEffectKind::none || !camera_->cameraEnabled()) return;
  QPointer<MeetBackgroundEffects> self(this);
  // The pointer is a parameter, not a capture: the closure is a temporary that is gone after this
  // statement, while parameters live in the coroutine frame. Nobody awaits the task, so a failure
  // shows only through error_ and changed.
  [](QPointer<MeetBackgroundEffects> self) -> QCoro::Task<void> {
    if (!self) co_return;
    co_await self->chain_->run([self]() -> QCoro::Task<MeetStepError> {
      if (!self) co_return QStringLiteral("closed");
      co_return co_await self->restoreStep();
    });
  }(self);
}

// Unlike a restore, a failure here is only returned; effect_ and error_ stay as they were.
QCoro::Task<MeetStepError> MeetBackgroundEffects::applyForCameraOn() {
  if (effect_.kind == MeetBackgroundEffectKind::none) co_return std::nullopt;
  QPointer<MeetBackgroundEffects> self(this);
  co_return co_await chain_->run([self]() -> QCoro::Task<MeetStepError> {
    if (!self) co_return QStringLiteral("closed");
    co_return co_await self->apply(self->effect_);
  });
}

QCoro::Task<void> MeetBackgroundEffects::close() {
  // Set first, so that a probe still waiting changes nothing and no further restore is scheduled.
  // The member is emptied before the await, so a second close finds no processor to destroy again.
  closed_ = true;
  if (auto processor = std::exchange(processor_, nullptr)) co_await processor->destroy();
}

}  // namespace tesmo::meet
