// The desktop's meeting adapters: the background backend on the video-effects channel (a
// recording plug-in behind the real channel), the staged built-in pictures, the user's own
// picture, the screen-share feed position and invite sharing.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_background_backend.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_custom_background_store.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_display_preferences_store.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_invite_share_delegate.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using meet::MeetBackgroundEffect;
using meet::MeetBackgroundEffectKind;

// Application data of the test's own.
class MeetAdapters : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    folder_ = TesmoMeetBackgroundBackend::backgroundsFolder();
  }
  void TearDown() override { qunsetenv("XDG_DATA_HOME"); }
  QString picture(const QString& name, int w = 64, int h = 36) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    const QString path = pictures_.filePath(name);
    const QByteArray format = QFileInfo(name).suffix().toLower().toLatin1();
    EXPECT_TRUE(image.save(path, format.constData()));
    return path;
  }
  static void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QStringList folderFiles() const { return QDir(folder_).entryList(QDir::Files, QDir::Name); }
  QTemporaryDir data_;
  QTemporaryDir pictures_;
  QString folder_;
};

TEST_F(MeetAdapters, CustomPictureReplacesTheEarlierOneAndLeavesStagedPictures) {
  // An earlier custom picture and a staged built-in one lie in the folder.
  write(folder_ + QStringLiteral("/custom.png"), "old");
  write(folder_ + QStringLiteral("/modern_office.webp"), "staged");
  const QString picked = picture(QStringLiteral("Holiday.JPG"));
  TesmoMeetCustomBackgroundStore store([picked] { return std::optional<QString>(picked); });

  const auto saved = testenv::run(store.pickAndSave());
  ASSERT_TRUE(saved);
  const QString target = folder_ + QStringLiteral("/custom.jpg");
  EXPECT_EQ(saved->uri, QUrl::fromLocalFile(target).toString());
  EXPECT_TRUE(saved->available);
  EXPECT_EQ(folderFiles(), (QStringList{"custom.jpg", "modern_office.webp"}));
  EXPECT_EQ(platform::Preferences::instance().getString(TesmoMeetCustomBackgroundStore::kPathKey), target);
  QFile copy(target), original(picked);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), original.readAll());
  EXPECT_EQ(testenv::run(store.load())->uri, saved->uri);

  // The file vanished: load forgets the preference.
  QFile::remove(target);
  EXPECT_FALSE(testenv::run(store.load()));
  EXPECT_FALSE(platform::Preferences::instance().contains(TesmoMeetCustomBackgroundStore::kPathKey));

  // Delete removes every custom picture and the preference; staged pictures stay.
  ASSERT_TRUE(testenv::run(store.pickAndSave()));
  write(folder_ + QStringLiteral("/custom.webp"), "stray");
  testenv::run(store.remove());
  EXPECT_EQ(folderFiles(), QStringList{"modern_office.webp"});
  EXPECT_FALSE(platform::Preferences::instance().contains(TesmoMeetCustomBackgroundStore::kPathKey));

  // Nothing picked: none, nothing changes.
  TesmoMeetCustomBackgroundStore cancelled([] { return std::optional<QString>(); });
  EXPECT_FALSE(testenv::run(cancelled.pickAndSave()));
  EXPECT_EQ(folderFiles(), QStringList{"modern_office.webp"});
}

// A file that is no usable picture is refused before anything is copied: the saved picture and
// its preference stay as they were.
TEST_F(MeetAdapters, APickedFileThatIsNoUsablePictureChangesNothing) {
  TesmoMeetCustomBackgroundStore first([this] { return std::optional<QString>(picture(QStringLiteral("me.png"))); });
  const auto kept = testenv::run(first.pickAndSave());
  ASSERT_TRUE(kept);

  const QString notPicture = pictures_.filePath(QStringLiteral("notes.jpg"));
  write(notPicture, "plain text, not a picture");
  // A PNG whose header claims 30000 x 30000 pixels.
  QFile small(picture(QStringLiteral("tiny.png"), 1, 1));
  ASSERT_TRUE(small.open(QIODevice::ReadOnly));
  QByteArray png = small.readAll();
  const char claim[4] = {0, 0, 0x75, 0x30};
  png.replace(16, 4, claim, 4).replace(20, 4, claim, 4);
  const QString bomb = pictures_.filePath(QStringLiteral("bomb.png"));
  write(bomb, png);

  for (const QString& bad : {notPicture, bomb, pictures_.filePath(QStringLiteral("missing.png"))}) {
    SCOPED_TRACE(bad.toStdString());
    testenv::LogCapture log;
    TesmoMeetCustomBackgroundStore store([bad] { return std::optional<QString>(bad); });
    EXPECT_FALSE(testenv::run(store.pickAndSave()));
    EXPECT_TRUE(log.contains(QStringLiteral("Meet: could not save the custom background: ")));
    EXPECT_EQ(folderFiles(), QStringList{"custom.png"});
    EXPECT_EQ(testenv::run(store.load())->uri, kept->uri);
  }
  EXPECT_FALSE(TesmoMeetCustomBackgroundStore::extensions().contains(QStringLiteral("heic")));
}

TEST_F(MeetAdapters, FeedPositionAndInviteShare) {
  TesmoMeetDisplayPreferencesStore store;
  auto& prefs = platform::Preferences::instance();
  EXPECT_FALSE(store.loadScreenShareFeedPosition());
  const std::pair<const char*, std::optional<meet::MeetScreenShareFeedPosition>> stored[] = {
      {"top", meet::MeetScreenShareFeedPosition::top},   {"left", meet::MeetScreenShareFeedPosition::left},
      {"Right", std::nullopt},                          {"diagonal", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : stored) {
    prefs.setString(TesmoMeetDisplayPreferencesStore::kFeedPositionKey, QString::fromLatin1(text));
    EXPECT_EQ(store.loadScreenShareFeedPosition(), expected) << text;
  }
  store.saveScreenShareFeedPosition(meet::MeetScreenShareFeedPosition::bottom);
  EXPECT_EQ(prefs.getString(TesmoMeetDisplayPreferencesStore::kFeedPositionKey), QStringLiteral("bottom"));

  TesmoMeetInviteShareDelegate share;
  EXPECT_TRUE(share.share(QUrl(QStringLiteral("https://tenant.example/meet/m/abc-defg-hij"))));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://tenant.example/meet/m/abc-defg-hij"));
}

// The native plug-in's side of the channel, recording what it was asked.
struct RecordingPlugin {
  QStringList calls;
  void install(platform::Engine* engine) {
    platform::MethodChannel host(engine, meet::TesmoVideoEffects::kChannel, platform::ChannelSide::host);
    host.setMethodCallHandler([this](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
      const QVariantMap args = call.arguments.toMap();
      QString line = call.method + QLatin1Char(' ') + args.value(QStringLiteral("trackId")).toString();
      if (args.contains(QStringLiteral("mode"))) {
        const QVariant path = args.value(QStringLiteral("imagePath"));
        line += QLatin1Char(' ') + args.value(QStringLiteral("mode")).toString() + QLatin1Char(' ') +
                (path.isNull() ? QStringLiteral("<none>") : path.toString());
      }
      calls << line;
      co_return call.method == QLatin1String("supported") ? platform::MethodResult::success(true)
                                                          : platform::MethodResult::success();
    });
  }
};

TEST_F(MeetAdapters, BackgroundProcessorOnTheChannel) {
  std::unique_ptr<platform::Engine> engine(platform::Engine::create(QStringLiteral("adapters")));
  RecordingPlugin plugin;
  plugin.install(engine.get());
  auto backend = std::make_shared<TesmoMeetBackgroundBackend>(engine.get());
  // Asked once per backend, also when two ask at the same time.
  auto a = backend->supported();
  auto b = backend->supported();
  EXPECT_TRUE(testenv::run(std::move(a)));
  EXPECT_TRUE(testenv::run(std::move(b)));
  EXPECT_EQ(plugin.calls, QStringList{"supported "});
  plugin.calls.clear();

  auto first = backend->createProcessor();
  auto second = backend->createProcessor();
  EXPECT_EQ(first->name(), QStringLiteral("tesmo-desktop-background-effects"));
  // Before init: not attached; an empty track id: no camera track.
  EXPECT_EQ(testenv::run(first->switchEffect(meet::meetBackgroundCatalogue()[0])),
            QStringLiteral("Background processor is not attached."));
  EXPECT_EQ(testenv::run(first->init(QString())), QStringLiteral("The camera track is unavailable."));
  EXPECT_TRUE(plugin.calls.isEmpty());

  // Two processors ask for the same built-in picture at once: one copy, into the folder.
  ASSERT_FALSE(testenv::run(first->init(QStringLiteral("cam-1"))));
  ASSERT_FALSE(testenv::run(second->init(QStringLiteral("cam-2"))));
  const auto office = meet::meetBackgroundEffectById(QStringLiteral("executive-study"), std::nullopt);
  const int copiesBefore = TesmoMeetBackgroundBackend::stagingCopies();
  auto s1 = first->switchEffect(office);
  auto s2 = second->switchEffect(office);
  EXPECT_FALSE(testenv::run(std::move(s1)));
  EXPECT_FALSE(testenv::run(std::move(s2)));
  EXPECT_EQ(TesmoMeetBackgroundBackend::stagingCopies(), copiesBefore + 1);
  const QString staged = folder_ + QStringLiteral("/executive_study.webp");
  EXPECT_FALSE(QImage(staged).isNull());
  EXPECT_EQ(plugin.calls, (QStringList{"attach cam-1", "attach cam-2", "setEffect cam-1 image " + staged,
                                       "setEffect cam-2 image " + staged}));

  // A custom picture whose URI is no file URI: the image mode with no path; blur and none
  // carry no path either.
  plugin.calls.clear();
  EXPECT_FALSE(testenv::run(first->switchEffect(MeetBackgroundEffect::customFrom(QStringLiteral("https://example.com/me.png")))));
  EXPECT_FALSE(testenv::run(first->switchEffect(MeetBackgroundEffect::customFrom(QStringLiteral("file:///tmp/my%20room.png")))));
  EXPECT_FALSE(testenv::run(first->switchEffect(meet::meetBackgroundEffectById(QStringLiteral("blur"), std::nullopt))));
  EXPECT_EQ(plugin.calls, (QStringList{"setEffect cam-1 image <none>", "setEffect cam-1 image /tmp/my room.png",
                                       "setEffect cam-1 blur <none>"}));

  // destroy twice: one detach; a switch after it is refused, and a later init attaches again
  // and re-applies the effect it had (blur).
  plugin.calls.clear();
  testenv::run(first->destroy());
  testenv::run(first->destroy());
  EXPECT_EQ(plugin.calls, QStringList{"detach cam-1"});
  EXPECT_EQ(testenv::run(first->switchEffect(office)), QStringLiteral("Background processor is not attached."));
  ASSERT_FALSE(testenv::run(first->init(QStringLiteral("cam-3"))));
  EXPECT_EQ(plugin.calls.mid(1), (QStringList{"attach cam-3", "setEffect cam-3 blur <none>"}));
}

TEST_F(MeetAdapters, AStagingThatFailsStaysNoneAndIsLogged) {
  testenv::LogCapture log;
  const QString asset = QStringLiteral("assets/backgrounds/no_such_picture.webp");
  const int before = TesmoMeetBackgroundBackend::stagingCopies();
  EXPECT_FALSE(testenv::run(TesmoMeetBackgroundBackend::stagedAsset(asset)));
  EXPECT_FALSE(testenv::run(TesmoMeetBackgroundBackend::stagedAsset(asset)));
  EXPECT_EQ(TesmoMeetBackgroundBackend::stagingCopies(), before + 1);
  EXPECT_TRUE(log.contains(QStringLiteral("Meet: could not stage background asset assets/backgrounds/no_such_picture.webp: ")));
  // A path outside the program's assets is never read.
  EXPECT_FALSE(testenv::run(TesmoMeetBackgroundBackend::stagedAsset(QStringLiteral("assets/../../etc/passwd"))));
}

}  // namespace
