// AudioSettingsService: stored choices, custom tones kept in the program's own folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tests/audio/sound_files.h"
#include "tests/support/test_env.h"

using tesmo::AudioSettingsService;
using tesmo::CustomTone;

namespace {

// Keeps two folders apart: data becomes the program's data folder, outside plays the place the
// user picks files from. Whether a file lies in one or the other decides if the service may delete
// it.
class AudioSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    ASSERT_TRUE(data.isValid() && outside.isValid());
    // Each test gets its own data folder, so the tones folder is private to it.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
  }
  static platform::Preferences& prefs() { return platform::Preferences::instance(); }
  // Makes a 50 ms sound outside the data folder, as a file the user would choose in a dialog.
  QString picked(const QString& name) {
    const QString path = outside.filePath(name);
    EXPECT_TRUE(testsound::writeWav(path, 50));
    return path;
  }

  QTemporaryDir data;
  QTemporaryDir outside;
};

TEST_F(AudioSettingsTest, FirstStartHasTheDefaults) {
  AudioSettingsService settings;
  EXPECT_EQ(settings.ringtoneAsset(), "sounds/ringtone.wav");
  EXPECT_DOUBLE_EQ(settings.ringerVolume(), 1.0);
  EXPECT_TRUE(settings.customTones().isEmpty());
  // No value means that no output was chosen, as opposed to a stored device id.
  EXPECT_EQ(settings.ringtoneOutputId(), std::nullopt);
}

TEST_F(AudioSettingsTest, ChoicesAreStoredAndReadBack) {
  {
    // The inner block destroys this instance first, so the second one can know only what was
    // stored.
    AudioSettingsService settings;
    QSignalSpy changed(&settings, &AudioSettingsService::changed);
    testenv::run(settings.setRingtoneAsset("sounds/ringtone2.mp3"));
    testenv::run(settings.setRingerVolume(0.4));
    testenv::run(settings.setRingtoneOutputId(QStringLiteral("usb-speaker")));
    testenv::run(settings.addCustomTone("/tones/a.wav", "a.wav"));
    testenv::run(settings.addCustomTone("/tones/a.wav", "renamed.wav"));  // same path: kept once, not renamed
    testenv::run(settings.addCustomTone("/tones/b.mp3", "b.mp3"));
    // Six calls but five signals: adding a path that is already listed changes nothing and so
    // announces nothing.
    EXPECT_EQ(changed.count(), 5);
  }
  AudioSettingsService again;
  EXPECT_EQ(again.ringtoneAsset(), "sounds/ringtone2.mp3");
  EXPECT_DOUBLE_EQ(again.ringerVolume(), 0.4);
  EXPECT_EQ(again.ringtoneOutputId(), QStringLiteral("usb-speaker"));
  EXPECT_EQ(again.customTones(), (QList<CustomTone>{{"a.wav", "/tones/a.wav"}, {"b.mp3", "/tones/b.mp3"}}));
  // Compares the exact stored text. Other field names would make tones saved earlier unreadable.
  EXPECT_EQ(prefs().getStringList("pref_custom_tones").first(), R"({"label":"a.wav","path":"/tones/a.wav"})");

  testenv::run(again.setRingtoneOutputId(std::nullopt));
  // Clearing the choice removes the key rather than storing an empty id.
  EXPECT_FALSE(prefs().contains("pref_ringtone_output_id"));

  testenv::run(again.resetToDefaults());
  EXPECT_EQ(again.ringtoneAsset(), "sounds/ringtone.wav");
  EXPECT_DOUBLE_EQ(prefs().getDouble("pref_ringer_volume"), 1.0);
  // A reset covers the chosen ringtone and the volume; the tones the user added stay in the list.
  EXPECT_EQ(again.customTones().size(), 2);
}

TEST_F(AudioSettingsTest, ABrokenStoredToneCostsOnlyItself) {
  // Three of the five entries are unusable: text that is not JSON, a label that is a number, and
  // an array in place of an object. The two good ones, first and last, must survive in their
  // order.
  prefs().setStringList("pref_custom_tones", {R"({"label":"one","path":"/t/1.wav"})", "not json", R"({"label":7,"path":"/t/x.wav"})",
                                               R"(["label","path"])", R"({"label":"two","path":"/t/2.wav"})"});
  testenv::LogCapture logs;
  AudioSettingsService settings;
  EXPECT_EQ(settings.customTones(), (QList<CustomTone>{{"one", "/t/1.wav"}, {"two", "/t/2.wav"}}));
  // One log line per skipped entry, so none is dropped silently.
  EXPECT_EQ(logs.linesContainingAny({"AudioSettingsService: skipping"}).size(), 3);
}

TEST_F(AudioSettingsTest, ImportedTonesAreCopiedUnderNamesOfTheirOwnAndTheSameSoundOnce) {
  AudioSettingsService settings;
  EXPECT_TRUE(AudioSettingsService::tonesDir().startsWith(data.path() + "/"));
  EXPECT_TRUE(AudioSettingsService::tonesDir().endsWith("/ringtones"));
  const QString source = picked("My Ring.wav");
  const auto first = testenv::run(settings.importCustomTone(source));
  // Another sound under the same file name: a copy of its own, the first one untouched.
  QFile::remove(source);
  // 80 ms instead of 50 gives the file other content and another size, which the size comparison
  // further down relies on.
  ASSERT_TRUE(testsound::writeWav(source, 80));
  const auto second = testenv::run(settings.importCustomTone(source));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path, second->path);
  for (const auto& tone : {*first, *second}) {
    EXPECT_EQ(tone.label, "My Ring.wav");
    EXPECT_TRUE(AudioSettingsService::isInTonesDir(tone.path)) << tone.path;
    EXPECT_TRUE(QFileInfo(tone.path).isFile());
    // Copies lie directly in the tones folder, not in a folder below it.
    EXPECT_EQ(QFileInfo(tone.path).absolutePath(), AudioSettingsService::tonesDir());
  }
  EXPECT_NE(QFileInfo(first->path).size(), QFileInfo(second->path).size());
  EXPECT_EQ(settings.customTones().size(), 2);
  EXPECT_EQ(settings.ringtoneAsset(), "sounds/ringtone.wav");  // adding does not select

  // The same sound again, also under another name: the tone already listed, no new copy.
  QFile::copy(source, outside.filePath("copy of my ring.wav"));
  const auto again = testenv::run(settings.importCustomTone(outside.filePath("copy of my ring.wav")));
  ASSERT_TRUE(again);
  // The match is made on the content, not on the file name: the result is the existing entry with
  // its old path.
  EXPECT_EQ(again->path, second->path);
  EXPECT_EQ(settings.customTones().size(), 2);
  // Counts the files on disk as well as the list, so a copy made and then not used would be
  // noticed.
  EXPECT_EQ(QDir(AudioSettingsService::tonesDir()).entryList(QDir::Files).size(), 2);

  QFile text(outside.filePath("notes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.close();
  // An import that fails returns no tone and leaves the list as it was, for a text file as well as
  // for one that does not exist.
  EXPECT_FALSE(testenv::run(settings.importCustomTone(text.fileName())));
  EXPECT_FALSE(testenv::run(settings.importCustomTone(outside.filePath("missing.wav"))));
  EXPECT_EQ(settings.customTones().size(), 2);
}

TEST_F(AudioSettingsTest, RemovingTheSelectedToneFallsBackAndDeletesItsCopy) {
  AudioSettingsService settings;
  const auto tone = testenv::run(settings.importCustomTone(picked("ring.wav")));
  ASSERT_TRUE(tone);
  testenv::run(settings.setRingtoneAsset(tone->path));
  testenv::run(settings.removeCustomTone(tone->path));
  EXPECT_TRUE(settings.customTones().isEmpty());
  EXPECT_EQ(settings.ringtoneAsset(), "sounds/ringtone.wav");
  // The fallback has to reach the preferences too; otherwise the next start would select a file
  // that is gone.
  EXPECT_EQ(prefs().getString("pref_ringtone_asset"), "sounds/ringtone.wav");
  EXPECT_FALSE(QFileInfo::exists(tone->path));
}

TEST_F(AudioSettingsTest, OnlyFilesInsideTheTonesFolderAreEverDeleted) {
  AudioSettingsService settings;
  const QString tones = AudioSettingsService::tonesDir();
  // Nothing has been imported yet, so the folder may not exist, and the links below need it.
  ASSERT_TRUE(QDir().mkpath(tones));
  const QString victim = picked("victim.wav");
  // A folder inside the tones folder that leads outside, and a link to the same file.
  ASSERT_TRUE(QFile::link(outside.path(), tones + "/escape"));
  ASSERT_TRUE(QFile::link(victim, tones + "/link.wav"));

  // Four ways to name something that is not ours: a plain outside path, one that climbs out with
  // "..", one that goes through the linked folder, and the parent of the tones folder. The middle
  // two begin with the tones path, so comparing prefixes would not be enough.
  const QStringList paths{victim, tones + "/../../" + QDir(data.path()).relativeFilePath(victim),
                          tones + "/escape/victim.wav", tones + "/.."};
  for (const QString& path : paths) {
    // Added first because removal is asked for by listed path; the entry must vanish from the list
    // while the file stays.
    testenv::run(settings.addCustomTone(path, "x"));
    testenv::run(settings.removeCustomTone(path));
    EXPECT_TRUE(QFileInfo(victim).isFile()) << path;
  }
  EXPECT_TRUE(settings.customTones().isEmpty());

  // The link itself is ours and goes; what it points at stays.
  testenv::run(settings.addCustomTone(tones + "/link.wav", "link"));
  testenv::run(settings.removeCustomTone(tones + "/link.wav"));
  // isSymLink() looks at the link itself, so false means that the entry is gone from the folder,
  // not that its target is missing.
  EXPECT_FALSE(QFileInfo(tones + "/link.wav").isSymLink());
  EXPECT_TRUE(QFileInfo(victim).isFile());
}

}  // namespace
