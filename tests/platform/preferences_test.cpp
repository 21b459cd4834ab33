/*
 * Pins what the preferences store keeps across reopening, and how it starts on a damaged file.
 * Each test uses a file in its own temporary folder, which QTemporaryDir removes at the end, so
 * the user's real preferences are not involved. Two of the tests read the file back through a
 * second object on the same path.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/preferences.h"

namespace {

TEST(Preferences, TypesSurviveARestart) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("prefs.json"));
  {
    // The writer is destroyed at the end of this scope, so what is read below comes from the file
    // and not from its memory.
    platform::Preferences prefs(file);
    prefs.setBool(QStringLiteral("tesmo.desktop.callsSuppressed"), true);
    prefs.setBool(QStringLiteral("launch_at_startup"), false);
    prefs.setInt(QStringLiteral("window_width"), 920);
    prefs.setDouble(QStringLiteral("app_font_scale"), 1.1);
    // A whole number may be written to JSON without a fraction, and it must still be readable as a
    // double afterwards.
    prefs.setDouble(QStringLiteral("app_glass_opacity"), 1.0);
    prefs.setString(QStringLiteral("sip_domain"), QStringLiteral("pbx.example.com"));
    // A null QString equals an empty one, so the later check shows that the key is kept with empty
    // text instead of counting as absent.
    prefs.setString(QStringLiteral("empty_text"), QString());
    prefs.setStringList(QStringLiteral("saved_login_hosts"), {QStringLiteral("a"), QStringLiteral("b")});
  }
  platform::Preferences prefs(file);
  EXPECT_EQ(prefs.getOptionalBool(QStringLiteral("tesmo.desktop.callsSuppressed")), std::optional<bool>(true));
  EXPECT_EQ(prefs.getOptionalBool(QStringLiteral("launch_at_startup")), std::optional<bool>(false));
  EXPECT_EQ(prefs.getOptionalInt(QStringLiteral("window_width")), std::optional<qint64>(920));
  // JSON has a single number type, so the integer kind has to be restored on loading; 920 must not
  // come back as a double.
  EXPECT_EQ(prefs.value(QStringLiteral("window_width")).typeId(), QMetaType::LongLong);
  EXPECT_DOUBLE_EQ(prefs.getDouble(QStringLiteral("app_font_scale")), 1.1);
  EXPECT_DOUBLE_EQ(prefs.getDouble(QStringLiteral("app_glass_opacity")), 1.0);
  EXPECT_EQ(prefs.getOptionalString(QStringLiteral("sip_domain")), std::optional<QString>(QStringLiteral("pbx.example.com")));
  EXPECT_EQ(prefs.getOptionalString(QStringLiteral("empty_text")), std::optional<QString>(QString()));
  EXPECT_EQ(prefs.getStringList(QStringLiteral("saved_login_hosts")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  // A bool is not read as an integer, nor text as a bool.
  EXPECT_FALSE(prefs.getOptionalInt(QStringLiteral("launch_at_startup")).has_value());
  EXPECT_FALSE(prefs.getOptionalBool(QStringLiteral("sip_domain")).has_value());
}

TEST(Preferences, DottedKeysAreKeptAsTheyAreAndRemoveForgets) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("prefs.json"));
  platform::Preferences prefs(file);
  prefs.setString(QStringLiteral("tesmo.desktop.installId"), QStringLiteral("x"));
  prefs.setString(QStringLiteral("tesmo_aux_code_queue_9001"), QStringLiteral("y"));
  // The whole dotted name must be listed; a store that nested objects at each dot would list only
  // the first part.
  EXPECT_TRUE(prefs.keys().contains(QStringLiteral("tesmo.desktop.installId")));
  prefs.remove(QStringLiteral("tesmo.desktop.installId"));
  EXPECT_FALSE(prefs.contains(QStringLiteral("tesmo.desktop.installId")));
  // The first object is still alive here, so both the removal and the other write must have
  // reached the file without waiting for its destructor.
  platform::Preferences reopened(file);
  EXPECT_FALSE(reopened.contains(QStringLiteral("tesmo.desktop.installId")));
  EXPECT_EQ(reopened.getString(QStringLiteral("tesmo_aux_code_queue_9001")), QStringLiteral("y"));
}

TEST(Preferences, ACorruptFileStartsEmptyInsteadOfFailing) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("prefs.json"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{not json");
  // Closing flushes QFile's buffer; without it the store could find an empty file and the broken
  // text would go untested.
  f.close();
  platform::Preferences prefs(file);
  EXPECT_FALSE(prefs.contains(QStringLiteral("anything")));
}

}  // namespace
