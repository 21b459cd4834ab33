// The shortcut table: defaults, exact-modifier matching, conflicts, the keybindings.json file
// (order, restart, broken files kept aside).
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tests/support/test_env.h"

using namespace tesmo;
namespace lk = tesmo::logical_key;

namespace {

using Action = KeyBindingAction;

// Returns empty bytes when the file cannot be opened, so a missing file looks like an empty one.
// Where the difference matters, the test asks QFile::exists.
QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Replaces the whole content, and the file is closed on return, so a service can read it right
// away. A failed assertion ends only this helper and not the test that called it.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// The table is a sequence of pairs whose order has a meaning: of two equal bindings the earlier
// one matches.
QList<Action> actionOrder(const KeyBindingTable& table) {
  QList<Action> order;
  for (const auto& entry : table) order.append(entry.first);
  return order;
}

// Lists the files put aside, whatever stands between the file name and .bak. A folder that does
// not exist gives an empty list.
QStringList backupsIn(const QString& dir) {
  return QDir(dir).entryList({QStringLiteral("keybindings.json.*.bak")}, QDir::Files, QDir::Name);
}

// Each test gets its own temporary folder. The data/tesmo folder inside it is not created in
// advance, so a test that starts without writeFile also shows that the service creates it.
class KeyBindingFileTest : public ::testing::Test {
 protected:
  QTemporaryDir root;
  QString dir() const { return root.filePath(QStringLiteral("data/tesmo")); }
  QString file() const { return dir() + QStringLiteral("/keybindings.json"); }
  // QFile does not create folders, so the path is made first.
  void writeFile(const QByteArray& bytes) {
    QDir().mkpath(dir());
    writeAll(file(), bytes);
  }
};

}  // namespace

// Spells out the whole default table as literals, so that a changed key, name, label or position
// is noticed here.
TEST(KeyBindingDefaults, TheThirteenActionsInOrder) {
  struct Row {
    Action action;
    const char* name;
    const char* label;
    // Printable keys use the code of their lower-case character, such as 109 for m. Enter, Escape
    // and Backspace are 4294967296 plus their ASCII code: 4294967296 + 13 = 4294967309 for Enter.
    qint64 key;
    KeyModifierSet modifiers;
    bool isGlobal;
    const char* display;
  };
  const QList<Row> rows = {
      {Action::dial, "dial", "Dial / Call", 4294967309LL, {}, false, "Enter"},
      {Action::answer, "answer", "Answer Call", 32, {}, true, "Space"},
      {Action::hangup, "hangup", "Hang Up", 4294967323LL, {}, true, "Esc"},
      {Action::mute, "mute", "Toggle Mute", 109, {}, false, "M"},
      {Action::hold, "hold", "Toggle Hold", 'h', {}, false, "H"},
      {Action::transfer, "transfer", "Transfer Call", 't', {}, false, "T"},
      {Action::conference, "conference", "Open Conference", 'n', {}, false, "N"},
      {Action::openDialer, "openDialer", "Open Dialer", 'd', {}, false, "D"},
      {Action::openContacts, "openContacts", "Open Contacts", 'c', {}, false, "C"},
      {Action::openCallLogs, "openCallLogs", "Open Call Logs", 'l', {}, false, "L"},
      {Action::openVoicemails, "openVoicemails", "Open Voicemails", 'v', {}, false, "V"},
      {Action::deleteDigit, "deleteDigit", "Delete Digit", 4294967304LL, {}, false, "Backspace"},
      // Command+W of the original platform is Ctrl+W on Linux.
      {Action::minimizeToTray, "minimizeToTray", "Minimize to Tray", 'w', {lk::control}, false, "Ctrl+W"},
  };
  // load is not called, so the table must come from the constructor alone.
  KeyBindingService service(QStringLiteral("/nonexistent-unused"));
  const KeyBindingTable table = service.bindings();
  // Both sizes are asserted before the loop indexes the two lists, and an action added to the
  // table also needs a row here.
  ASSERT_EQ(table.size(), kKeyBindingActionCount);
  ASSERT_EQ(rows.size(), kKeyBindingActionCount);
  for (int i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(table[i].first, row.action);
    EXPECT_EQ(keyBindingActionName(row.action), QString::fromLatin1(row.name));
    // Names must convert both ways because they are the keys of the bindings in keybindings.json.
    EXPECT_EQ(keyBindingActionFromName(QString::fromLatin1(row.name)), row.action);
    EXPECT_EQ(keyBindingActionLabel(row.action), QString::fromLatin1(row.label));
    EXPECT_EQ(table[i].second.key, row.key);
    EXPECT_EQ(table[i].second.modifiers, row.modifiers);
    EXPECT_EQ(table[i].second.isGlobal, row.isGlobal);
    EXPECT_EQ(table[i].second.displayLabel(), QString::fromUtf8(row.display));
  }
  // Names are compared with their case, and an unknown one gives an empty optional instead of some
  // default action.
  EXPECT_FALSE(keyBindingActionFromName(QStringLiteral("Mute")).has_value());
}

// The modifiers are a set, so the label cannot depend on the order in which they were given.
TEST(KeyBindingDefaults, DisplayLabelsNameModifiersInFixedOrder) {
  const KeyBinding all{'k', {lk::shift, lk::meta, lk::alt, lk::control}, false};
  EXPECT_EQ(all.displayLabel(), QStringLiteral("Ctrl+Alt+Super+Shift+K"));
  // The ids of the function keys follow each other, so F1 plus 4 is F5.
  EXPECT_EQ((KeyBinding{lk::f1 + 4, {lk::alt}, false}.displayLabel()), QStringLiteral("Alt+F5"));
  EXPECT_EQ((KeyBinding{lk::numpadEnter, {}, false}.displayLabel()), QStringLiteral("Numpad Enter"));
  // 0xe4 is the code of ä; the label is put in upper case beyond the ASCII letters too.
  EXPECT_EQ((KeyBinding{0xe4, {}, false}.displayLabel()), QStringLiteral("Ä"));
}

// Takes each press through the steps from Qt key to logical id, from Qt modifiers to a modifier
// set, and from both to an action.
TEST(KeyBindingMatching, QtKeyPressesMatchOnlyExactModifierSets) {
  struct Row {
    const char* what;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    // Empty when the press must match nothing.
    std::optional<Action> expected;
  };
  // Next to the defaults stand near misses, with a modifier too many or too few: Ctrl+W matches,
  // while W alone and Ctrl+Shift+W do not.
  const QList<Row> rows = {
      {"Enter", Qt::Key_Return, Qt::NoModifier, Action::dial},
      {"keypad Enter is another key", Qt::Key_Enter, Qt::KeypadModifier, std::nullopt},
      {"Space", Qt::Key_Space, Qt::NoModifier, Action::answer},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, Action::hangup},
      {"M", Qt::Key_M, Qt::NoModifier, Action::mute},
      {"Shift+M", Qt::Key_M, Qt::ShiftModifier, std::nullopt},
      {"Ctrl+M", Qt::Key_M, Qt::ControlModifier, std::nullopt},
      {"H", Qt::Key_H, Qt::NoModifier, Action::hold},
      {"Alt+H", Qt::Key_H, Qt::AltModifier, std::nullopt},
      {"T", Qt::Key_T, Qt::NoModifier, Action::transfer},
      {"N", Qt::Key_N, Qt::NoModifier, Action::conference},
      {"D", Qt::Key_D, Qt::NoModifier, Action::openDialer},
      {"C", Qt::Key_C, Qt::NoModifier, Action::openContacts},
      {"L", Qt::Key_L, Qt::NoModifier, Action::openCallLogs},
      {"V", Qt::Key_V, Qt::NoModifier, Action::openVoicemails},
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, Action::deleteDigit},
      {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, Action::minimizeToTray},
      {"W alone", Qt::Key_W, Qt::NoModifier, std::nullopt},
      {"Ctrl+Shift+W is a superset", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
      {"Super+W", Qt::Key_W, Qt::MetaModifier, std::nullopt},
      {"X is unbound", Qt::Key_X, Qt::NoModifier, std::nullopt},
  };
  KeyBindingService service(QStringLiteral("/nonexistent-unused"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto key = logicalKeyFromQt(row.qtKey, row.modifiers);
    // Even the unbound X has a logical id, so a row without an action fails in the table lookup
    // and not in the key conversion.
    ASSERT_TRUE(key.has_value());
    // The keypad flag does not enter the modifier set, so keypad Enter misses the dial binding
    // because of its own key id.
    EXPECT_EQ(service.actionFor(*key, extractPressedModifiers(row.modifiers)), row.expected);
  }
}

// Pins the numbers themselves, since they are stored in the file and a changed mapping would no
// longer fit saved bindings.
TEST(KeyBindingMatching, QtKeysMapToLogicalIds) {
  // Qt's code for the key is 77, the upper-case M; the logical id is the lower-case 109.
  EXPECT_EQ(logicalKeyFromQt(Qt::Key_M), 109);
  EXPECT_EQ(logicalKeyFromQt(Qt::Key_Space), 32);
  // This key and the next three are 0x100000000 plus their ASCII codes 8, 0x0d, 0x1b and 0x7f.
  EXPECT_EQ(logicalKeyFromQt(Qt::Key_Backspace), 0x100000008LL);
  EXPECT_EQ(logicalKeyFromQt(Qt::Key_Return), 0x10000000dLL);
  EXPECT_EQ(logicalKeyFromQt(Qt::Key_Escape), 0x10000001bLL);
  EXPECT_EQ(logicalKeyFromQt(Qt::Key_Delete), 0x10000007fLL);
  // Keypad keys have a range of their own, 0x200000200 plus the ASCII code: 0x0d gives
  // 0x20000020d, and the digit 5, 0x35, gives 0x200000235. Without the keypad flag the 5 is just
  // its character code.
  EXPECT_EQ(logicalKeyFromQt(Qt::Key_Enter, Qt::KeypadModifier), 0x20000020dLL);
  EXPECT_EQ(logicalKeyFromQt(Qt::Key_5, Qt::KeypadModifier), 0x200000235LL);
  EXPECT_EQ(logicalKeyFromQt(Qt::Key_5), '5');
  EXPECT_EQ(logicalKeyFromQt(Qt::Key_Adiaeresis), 0xe4);
  EXPECT_EQ(extractPressedModifiers(Qt::ControlModifier | Qt::MetaModifier | Qt::KeypadModifier),
            (KeyModifierSet{lk::control, lk::meta}));
}

// Checks who owns a binding, what happens to the action that loses it, and which action wins when
// two end up with the same one.
TEST(KeyBindingMatching, ConflictsAndOverridesFollowTableOrder) {
  QTemporaryDir dir;
  // These calls change bindings and so write the file, which needs a real folder.
  KeyBindingService service(dir.path());
  // The last argument is the action that wants the binding. It is left out of the search, so mute
  // does not conflict with its own M in the next check.
  EXPECT_EQ(service.conflictFor('m', {}, Action::hold), Action::mute);
  EXPECT_EQ(service.conflictFor('m', {}, Action::mute), std::nullopt);
  EXPECT_EQ(service.conflictFor('m', {lk::shift}, Action::hold), std::nullopt);

  // hold takes M and mute goes back to its default, M: both bound to M, mute is earlier.
  QSignalSpy changed(&service, &KeyBindingService::changed);
  // The last argument is the displaced action, which is put back on its default. For mute that is
  // the very M that hold has just taken.
  service.overrideBinding(Action::hold, KeyBinding{'m', {}, false}, Action::mute);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(service.binding(Action::hold).key, 'm');
  EXPECT_EQ(service.binding(Action::mute).key, 'm');
  // Both are bound to M now, and the table is searched from the top.
  EXPECT_EQ(service.actionFor('m', {}), Action::mute);
  // hold gave up H and nothing else took it.
  EXPECT_EQ(service.actionFor('h', {}), std::nullopt);

  // A displaced action that had been changed gets its default back.
  service.updateBinding(Action::transfer, KeyBinding{'y', {lk::alt}, false});
  // Alt+Y moves to conference, and transfer returns to T instead of being left without a key.
  service.overrideBinding(Action::conference, KeyBinding{'y', {lk::alt}, false}, Action::transfer);
  EXPECT_EQ(service.binding(Action::transfer), KeyBinding::defaultFor(Action::transfer));
  EXPECT_EQ(service.actionFor('y', {lk::alt}), Action::conference);

  service.resetToDefaults();
  EXPECT_EQ(service.bindings(), KeyBindingService::defaultTable());
  // Two overrides, one update and one reset make four signals, so an override signals once
  // although it sets two bindings.
  EXPECT_EQ(changed.count(), 4);
}

// dispatch publishes an action directly, without a key press. The list shows the order, and the
// spy confirms the number.
TEST(KeyBindingStream, DispatchPublishesUntilDisposed) {
  KeyBindingService service(QStringLiteral("/nonexistent-unused"));
  QSignalSpy stream(&service, &KeyBindingService::actionStream);
  QList<Action> seen;
  QObject::connect(&service, &KeyBindingService::actionStream, [&seen](Action a) { seen.append(a); });
  service.dispatch(Action::openDialer);
  service.dispatch(Action::mute);
  EXPECT_EQ(seen, (QList<Action>{Action::openDialer, Action::mute}));
  service.dispose();
  // A dispatch after dispose is dropped.
  service.dispatch(Action::hold);
  EXPECT_EQ(seen.size(), 2);
  EXPECT_EQ(stream.count(), 2);
}

// Saves through one service and loads through another, then looks at the text of the file itself.
TEST_F(KeyBindingFileTest, AChangedBindingSurvivesARestart) {
  {
    // The inner scope destroys this service before the next one is made, so the changes can travel
    // only through the file.
    KeyBindingService first(dir());
    first.load();
    EXPECT_FALSE(QFile::exists(file()));  // nothing is written until a change
    // There is no call of save: updateBinding and overrideBinding write the file themselves.
    first.updateBinding(Action::mute, KeyBinding{'m', {lk::control, lk::shift}, true});
    first.overrideBinding(Action::hold, KeyBinding{'d', {}, false}, Action::openDialer);
  }
  KeyBindingService second(dir());
  // The constructor does not read the file; until load runs, the defaults apply.
  EXPECT_EQ(second.binding(Action::mute), KeyBinding::defaultFor(Action::mute));  // no file access yet
  second.load();
  EXPECT_EQ(second.binding(Action::mute), (KeyBinding{'m', {lk::control, lk::shift}, true}));
  EXPECT_EQ(second.binding(Action::hold).key, 'd');
  // The modifiers are given in the other order than when they were saved, which makes no
  // difference to a set.
  EXPECT_EQ(second.actionFor('m', {lk::shift, lk::control}), Action::mute);
  EXPECT_EQ(second.actionFor('m', {}), std::nullopt);
  // Changing a binding leaves the action at its place in the table.
  EXPECT_EQ(actionOrder(second.bindings()), allKeyBindingActions());

  // The file: version first, the actions in table order, members key, modifiers, isGlobal.
  const QByteArray text = readAll(file());
  // The order is checked in the raw text because QJsonObject sorts its keys, so parsing would lose
  // it.
  EXPECT_LT(text.indexOf("\"version\""), text.indexOf("\"bindings\""));
  EXPECT_LT(text.indexOf("\"dial\""), text.indexOf("\"answer\""));
  EXPECT_LT(text.indexOf("\"deleteDigit\""), text.indexOf("\"minimizeToTray\""));
  // 109 is m, and the modifier ids stand in rising order. The minimizeToTray entry below shows
  // that 8589935088 is control, so 8589935090 is shift.
  EXPECT_TRUE(text.contains(R"("mute": {"key": 109, "modifiers": [8589935088, 8589935090], "isGlobal": true})"))
      << text.toStdString();
  EXPECT_TRUE(text.contains(R"("minimizeToTray": {"key": 119, "modifiers": [8589935088], "isGlobal": false})"));
  EXPECT_EQ(QJsonDocument::fromJson(text).object().value("version").toInt(), 1);
}

// Which binding wins depends on table order, so the order found in a file has to survive loading
// and saving.
TEST_F(KeyBindingFileTest, FileOrderBecomesTableOrder) {
  // Lists mute before dial, the reverse of the defaults, and leaves out the other actions. A
  // missing isGlobal and one that is null are both accepted; for mute the missing one reads as
  // false.
  writeFile(R"({"version": 1, "bindings": {
      "mute": {"key": 107, "modifiers": []},
      "dial": {"key": 4294967309, "modifiers": [], "isGlobal": null}}})");
  KeyBindingService service(dir());
  QSignalSpy changed(&service, &KeyBindingService::changed);
  service.load();
  // load does not emit changed, although the table is now different.
  EXPECT_EQ(changed.count(), 0);
  QList<Action> expected{Action::mute, Action::dial};
  // The two actions from the file come first, and the remaining eleven follow in their default
  // order.
  for (Action a : allKeyBindingActions()) {
    if (a != Action::mute && a != Action::dial) expected.append(a);
  }
  EXPECT_EQ(actionOrder(service.bindings()), expected);
  EXPECT_EQ(service.binding(Action::mute), (KeyBinding{'k', {}, false}));
  // An action that the file does not mention keeps its default binding.
  EXPECT_EQ(service.binding(Action::hold), KeyBinding::defaultFor(Action::hold));

  // The order is kept across a rewrite, and decides which of two equal bindings matches.
  service.updateBinding(Action::dial, KeyBinding{'k', {}, false});
  // dial and mute now share K. With the default order dial would win; here mute does, because the
  // file put it first.
  EXPECT_EQ(service.actionFor('k', {}), Action::mute);
  KeyBindingService again(dir());
  again.load();
  EXPECT_EQ(actionOrder(again.bindings()), expected);
  EXPECT_EQ(again.actionFor('k', {}), Action::mute);
}

// Loading takes all or nothing: one bad entry rejects the whole file, so a half-read table cannot
// arise.
TEST_F(KeyBindingFileTest, UnusableFilesLeaveTheDefaults) {
  struct Row {
    const char* what;
    QByteArray content;
  };
  // Most rows hold a mute entry on key 107, which is k. Had any of it been accepted, the table
  // would differ from the defaults.
  const QList<Row> rows = {
      {"not JSON", "{\"version\": 1, \"bindings\": {"},
      {"not an object", "[1, 2]"},
      {"unknown action spoils the valid ones", R"({"version":1,"bindings":{"mute":{"key":107,"modifiers":[]},"foo":{"key":1,"modifiers":[]}}})"},
      {"key is text", R"({"version":1,"bindings":{"mute":{"key":"m","modifiers":[]}}})"},
      {"key has a fraction", R"({"version":1,"bindings":{"mute":{"key":107.5,"modifiers":[]}}})"},
      {"key missing", R"({"version":1,"bindings":{"mute":{"modifiers":[]}}})"},
      {"modifiers missing", R"({"version":1,"bindings":{"mute":{"key":107}}})"},
      {"modifier is text", R"({"version":1,"bindings":{"mute":{"key":107,"modifiers":["ctrl"]}}})"},
      {"isGlobal is text", R"({"version":1,"bindings":{"mute":{"key":107,"modifiers":[],"isGlobal":"yes"}}})"},
      {"bindings missing", R"({"version":1})"},
      {"another version", R"({"version":2,"bindings":{"mute":{"key":107,"modifiers":[]}}})"},
      {"no version", R"({"bindings":{"mute":{"key":107,"modifiers":[]}}})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(row.content);
    // A new service for each row, so that nothing loaded from the previous file can influence the
    // result.
    KeyBindingService service(dir());
    service.load();
    EXPECT_EQ(service.bindings(), KeyBindingService::defaultTable());
    EXPECT_EQ(readAll(file()), row.content);  // untouched by loading
  }
}

// Loading only notes that the file is unusable. The copy is made when a change is about to replace
// it, so a session without changes leaves the folder as it was.
TEST_F(KeyBindingFileTest, ACorruptFileIsKeptAsideBeforeTheNextWrite) {
  // Breaks off in the middle of a number, as a write that was cut short would leave it.
  const QByteArray corrupt = "{\"version\": 1, \"bindings\": {\"mute\": {\"key\": 10";
  writeFile(corrupt);
  testenv::LogCapture logs;
  KeyBindingService service(dir());
  service.load();
  EXPECT_EQ(service.bindings(), KeyBindingService::defaultTable());
  EXPECT_TRUE(backupsIn(dir()).isEmpty());

  // The first change puts the old file aside and then writes the new one.
  service.updateBinding(Action::hold, KeyBinding{'j', {}, false});
  const QStringList backups = backupsIn(dir());
  ASSERT_EQ(backups.size(), 1);
  // The backup holds the old bytes exactly, so that nothing in it is lost by the rewrite.
  EXPECT_EQ(readAll(dir() + "/" + backups[0]), corrupt);
  EXPECT_TRUE(logs.contains(QStringLiteral("kept the unusable keybindings.json as ")));

  // The new file is whole; later writes replace it without further backups.
  KeyBindingService restarted(dir());
  restarted.load();
  EXPECT_EQ(restarted.binding(Action::hold).key, 'j');
  restarted.updateBinding(Action::hold, KeyBinding{'g', {}, false});
  // The file was readable this time, so replacing it adds no backup.
  EXPECT_EQ(backupsIn(dir()).size(), 1);

  // A second broken file gets a backup of its own; the first stays.
  writeFile("garbage");
  KeyBindingService third(dir());
  third.load();
  // A reset writes the file as well, so it must put the broken one aside just like an update does.
  third.resetToDefaults();
  const QStringList after = backupsIn(dir());
  ASSERT_EQ(after.size(), 2);
  // The contents are collected and searched because the sorted names need not tell which backup is
  // the older.
  QList<QByteArray> contents;
  for (const QString& name : after) contents.append(readAll(dir() + "/" + name));
  EXPECT_TRUE(contents.contains(corrupt));
  EXPECT_TRUE(contents.contains(QByteArray("garbage")));
}

// This file is valid JSON and fails only on its version number. It is still put aside with its
// bytes unchanged, so bindings written in another format are not overwritten.
TEST_F(KeyBindingFileTest, AFileOfAnotherVersionIsKeptAsideToo) {
  const QByteArray future = R"({"version":2,"bindings":{"mute":{"key":107,"modifiers":[]}}})";
  writeFile(future);
  KeyBindingService service(dir());
  service.load();
  service.updateBinding(Action::mute, KeyBinding{'u', {}, false});
  const QStringList backups = backupsIn(dir());
  ASSERT_EQ(backups.size(), 1);
  EXPECT_EQ(readAll(dir() + "/" + backups[0]), future);
}

// Without a writable folder the shortcuts still have to work for the running session.
TEST_F(KeyBindingFileTest, AFailedWriteKeepsTheChangeInMemory) {
  // The data folder cannot be created: a plain file stands where the folder would be.
  writeAll(root.filePath(QStringLiteral("blocker")), "x");
  // A folder below a plain file cannot be created by any user, so the write fails whatever rights
  // the test runs with.
  KeyBindingService service(root.filePath(QStringLiteral("blocker/tesmo")));
  service.load();
  // save reports the failure by returning false; updateBinding below meets the same obstacle and
  // still applies the change.
  EXPECT_FALSE(service.save());
  service.updateBinding(Action::mute, KeyBinding{'q', {}, false});
  EXPECT_EQ(service.actionFor('q', {}), Action::mute);
}

// Only the end of the path is checked, because the data directory depends on the environment.
// Asking for the path neither loads nor saves the bindings of the user running the test.
TEST(KeyBindingFolder, DefaultFolderIsTesmoInTheDataDirectory) {
  EXPECT_TRUE(KeyBindingService::defaultConfigDir().endsWith(QStringLiteral("/tesmo")));
  EXPECT_TRUE(KeyBindingService().configFilePath().endsWith(QStringLiteral("/tesmo/keybindings.json")));
}
