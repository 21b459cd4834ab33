/*
 * Turns a chosen background effect into calls on one TesmoVideoEffects object, which the backend
 * and its processors share by shared_ptr, so a processor can outlive the backend. A processor
 * needs a successful init before switchEffect works, and each switch first resolves the effect to
 * a file path through imagePathFor. For a built-in picture that path comes from stagedAsset, which
 * copies the file on first use. The table of staged files and the copy counter belong to the
 * process and have no lock, so they have to be used from one thread.
 */
#include "tesmo_desktop/features/meetings/services/tesmo_meet_background_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include "platform/log.h"
#include "tesmo_desktop/core/alerting/sound_player.h"

namespace tesmo {

namespace {
const platform::Logger log(QStringLiteral("Meet"));

// The staged built-in pictures of this process, by asset path (entries are never removed; a
// failed copy stays recorded as none).
QHash<QString, std::optional<QString>>& stagedTable() {
  static QHash<QString, std::optional<QString>> table;
  return table;
}
int& copiesMade() {
  static int copies = 0;
  return copies;
}

// The program's file of a meetings-package asset ("assets/backgrounds/x.webp" lies in the
// program's assets folder as "backgrounds/x.webp"); empty for a path outside that folder.
QString programAssetFile(const QString& assetPath) {
  if (!assetPath.startsWith(QLatin1String("assets/"))) return {};
  const QString root = QDir::cleanPath(appAssetsDir());
  // cleanPath resolves ".." before the prefix test: with the root "/app/assets",
  // "assets/../x.webp" becomes "/app/x.webp" and is refused. The slash added to the root in the
  // test also refuses a sibling such as "/app/assets2".
  const QString file = QDir::cleanPath(root + QLatin1Char('/') + assetPath.mid(7));
  return file.startsWith(root + QLatin1Char('/')) ? file : QString();
}

std::optional<QString> copyAsset(const QString& assetPath) {
  // Counts attempts: it goes up before the path is checked, so failed copies are included.
  ++copiesMade();
  const auto fail = [&](const QString& error) -> std::optional<QString> {
    log(QStringLiteral("could not stage background asset ") + assetPath + QStringLiteral(": ") + error);
    return std::nullopt;
  };
  const QString source = programAssetFile(assetPath);
  if (source.isEmpty()) return fail(QStringLiteral("not an asset of the program"));
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString());
  const QByteArray bytes = in.readAll();
  const QString folder = TesmoMeetBackgroundBackend::backgroundsFolder();
  if (!QDir().mkpath(folder)) return fail(QStringLiteral("cannot create ") + folder);
  // Subfolders of the asset path are dropped, so built-in pictures need file names that are unique
  // across folders. A file left by an earlier run is replaced.
  const QString target = folder + QLatin1Char('/') + QFileInfo(assetPath).fileName();
  // Written under a temporary name and renamed: a reader never sees half a picture.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    return fail(out.errorString());
  return target;
}

// Handles one camera track. trackId_ is set only after attach succeeds, so it also serves as the
// sign that the processor is attached.
class DesktopBackgroundProcessor : public meet::MeetBackgroundTrackProcessor {
 public:
  explicit DesktopBackgroundProcessor(std::shared_ptr<meet::TesmoVideoEffects> effects) : effects_(std::move(effects)) {}

  QString name() const override { return TesmoMeetBackgroundBackend::kProcessorName; }

  QCoro::Task<meet::MeetStepError> init(QString trackId) override {
    if (trackId.isEmpty()) co_return TesmoMeetBackgroundBackend::kNoCameraTrack;
    // The local copy keeps the effects object alive while the coroutine is suspended; switchEffect
    // and destroy do the same.
    const auto effects = effects_;
    if (const meet::MeetStepError e = co_await effects->attach(trackId)) co_return e;
    trackId_ = trackId;
    // effect_ outlives destroy, so a processor that is initialised again puts the last effect
    // back; none needs no call.
    if (effect_.kind != meet::MeetBackgroundEffectKind::none) co_return co_await switchEffect(effect_);
    co_return std::nullopt;
  }

  QCoro::Task<meet::MeetStepError> switchEffect(meet::MeetBackgroundEffect effect) override {
    if (!trackId_) co_return TesmoMeetBackgroundBackend::kNotAttached;
    const QString trackId = *trackId_;
    // Remembered before anything is awaited, so a later init applies this effect even if the call
    // below reports an error.
    effect_ = effect;
    const auto effects = effects_;
    const std::optional<QString> path = co_await TesmoMeetBackgroundBackend::imagePathFor(effect);
    co_return co_await effects->setEffect(trackId, meet::meetBackgroundEffectKindName(effect.kind), path);
  }

  QCoro::Task<meet::MeetStepError> attachToPublishedTrack() override { co_return std::nullopt; }

  QCoro::Task<void> destroy() override {
    if (!trackId_) co_return;
    // Emptied before the await, so a second destroy during the detach returns at once; after the
    // await only locals are used.
    const QString id = *std::exchange(trackId_, std::nullopt);
    const auto effects = effects_;
    if (const meet::MeetStepError e = co_await effects->detach(id))
      log(QStringLiteral("could not detach background effects (") + *e + QLatin1Char(')'));
  }

 private:
  std::shared_ptr<meet::TesmoVideoEffects> effects_;
  std::optional<QString> trackId_;
  meet::MeetBackgroundEffect effect_ = meet::MeetBackgroundEffect::none();
};
}  // namespace

TesmoMeetBackgroundBackend::TesmoMeetBackgroundBackend(platform::Engine* engine)
    : effects_(std::make_shared<meet::TesmoVideoEffects>(engine)), probeChain_(std::make_unique<meet::MeetSerialChain>()) {}

TesmoMeetBackgroundBackend::~TesmoMeetBackgroundBackend() = default;

QString TesmoMeetBackgroundBackend::backgroundsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/meet_backgrounds");
}

int TesmoMeetBackgroundBackend::stagingCopies() { return copiesMade(); }

QCoro::Task<std::optional<QString>> TesmoMeetBackgroundBackend::stagedAsset(QString assetPath) {
  auto& table = stagedTable();
  const auto it = table.constFind(assetPath);
  if (it != table.constEnd()) co_return it.value();
  // The copy is made at once on this thread, so whoever asks later finds it in the table.
  const std::optional<QString> path = copyAsset(assetPath);
  table.insert(assetPath, path);
  co_return path;
}

QCoro::Task<std::optional<QString>> TesmoMeetBackgroundBackend::imagePathFor(meet::MeetBackgroundEffect effect) {
  if (effect.kind != meet::MeetBackgroundEffectKind::image) co_return std::nullopt;
  if (effect.file) {
    const QUrl url(*effect.file);
    if (url.scheme() == QLatin1String("file")) co_return url.toLocalFile();
    co_return std::nullopt;
  }
  if (effect.asset) co_return co_await stagedAsset(*effect.asset);
  co_return std::nullopt;
}

QCoro::Task<bool> TesmoMeetBackgroundBackend::supported() {
  if (supported_) co_return *supported_;
  // The first caller asks the plug-in; everybody who asks meanwhile waits for that answer.
  std::weak_ptr<TesmoMeetBackgroundBackend> weak = weak_from_this();
  // The backend has to be owned by a shared_ptr: otherwise weak is empty, the step ends without
  // asking and the answer is false. Callers that queued behind the first find supported_ set and
  // skip the question.
  co_await probeChain_->run([weak]() -> QCoro::Task<meet::MeetStepError> {
    auto self = weak.lock();
    if (!self || self->supported_) co_return std::nullopt;
    const auto effects = self->effects_;
    // Given up before the wait, so a pending question does not keep the backend alive; the answer
    // is stored only if the backend still exists.
    self.reset();
    const bool answer = co_await effects->isSupported();
    if (auto again = weak.lock()) again->supported_ = answer;
    co_return std::nullopt;
  });
  co_return supported_.value_or(false);
}

std::shared_ptr<meet::MeetBackgroundTrackProcessor> TesmoMeetBackgroundBackend::createProcessor() {
  return std::make_shared<DesktopBackgroundProcessor>(effects_);
}

}  // namespace tesmo
