// The settings page and its dialogs, offscreen, over real services with private preferences.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/protocol_handler_service.h"
#include "tesmo_desktop/features/settings/widgets/default_calling_app_tile.h"
#include "tesmo_desktop/features/settings/widgets/tel_handler_prompt.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tesmo_desktop/core/alerting/notification_permission_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/session/dial_link_settings_service.h"
#include "tesmo_desktop/core/telephony/dial_prefix_service.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/settings/widgets/about_dialog.h"
#include "tesmo_desktop/features/settings/widgets/appearance_dialog.h"
#include "tesmo_desktop/features/settings/widgets/audio_settings_dialog.h"
#include "tesmo_desktop/features/settings/widgets/bug_report_dialog.h"
#include "tesmo_desktop/features/settings/widgets/dial_prefix_dialog.h"
#include "tesmo_desktop/features/settings/widgets/emergency_settings_dialog.h"
#include "tesmo_desktop/features/settings/widgets/keybindings_dialog.h"
#include "tesmo_desktop/features/settings/widgets/language_dialog.h"
#include "tesmo_desktop/features/settings/widgets/notifications_dialog.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
// The preferences are one instance for the whole process, so the tests read here what the services
// wrote. SetUp() empties them for each test.
platform::Preferences& prefs() { return platform::Preferences::instance(); }

// The contents are tested in a real, shown window: key tests type into its native handle, which
// exists only once it has been shown. English is installed on the window so that the expected
// texts do not depend on the machine.
class SettingsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    AppLocalizationsScope::install(&window, AppLocale::language("en"));
    window.resize(900, 700);
    window.show();
  }
  // Puts content in the window as a dialog would.
  template <typename T>
  T* place(T* content) {
    // The parent takes ownership, so tests need not delete what they place. setParent() also hides
    // a widget, so show() has to come after it.
    content->setParent(&window);
    content->resize(480, 640);
    content->show();
    return content;
  }
  // As a fixture member it outlives the services local to a test body. Contents still in it are
  // destroyed after those services, so their destructors must not use them.
  QMainWindow window;
};

// Follows a recording from its start through each way it can end: a full combination, Escape, a
// second tap, a tap on another row, Reset, and deletion of the dialog.
TEST_F(SettingsDialogs, KeyRecorderRecordsCombinationsAndIgnoresModifiersAlone) {
  // The temporary folder is removed at the end of this statement. What remains is a unique path
  // with nothing saved in it, so the bindings start from their defaults.
  KeyBindingService service(QTemporaryDir().path());
  auto* dialog = place(new KeyBindingsModalContent(&service));
  EXPECT_EQ(dialog->chipText(KeyBindingAction::mute), service.binding(KeyBindingAction::mute).displayLabel());

  dialog->tapRow(KeyBindingAction::mute);
  EXPECT_EQ(dialog->recordingAction(), std::optional(KeyBindingAction::mute));
  EXPECT_EQ(dialog->chipText(KeyBindingAction::mute), "Press a key...");
  EXPECT_TRUE(dialog->isRecorderInstalled());
  // A modifier pressed alone is the start of a combination and must not be taken as the key, so
  // the row keeps waiting.
  QTest::keyClick(window.windowHandle(), Qt::Key_Control, Qt::ControlModifier);
  QTest::keyClick(window.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(dialog->recordingAction(), std::optional(KeyBindingAction::mute));
  EXPECT_EQ(dialog->chipText(KeyBindingAction::mute), "Press a key...");

  // Keys go to the window's handle and not to the dialog, so Qt delivers them as it would real key
  // presses.
  QTest::keyClick(window.windowHandle(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(dialog->recordingAction().has_value());
  EXPECT_FALSE(dialog->isRecorderInstalled());
  const KeyBinding recorded = service.binding(KeyBindingAction::mute);
  // The key is stored in lower case with its modifiers held apart; only the label shows "K".
  EXPECT_EQ(recorded.key, 'k');
  // Compared as sets, so the order in which the modifiers were recorded does not matter.
  EXPECT_TRUE(sameModifierSet(recorded.modifiers, {logical_key::control, logical_key::shift}));
  EXPECT_EQ(dialog->chipText(KeyBindingAction::mute), recorded.displayLabel());
  EXPECT_EQ(recorded.displayLabel(), "Ctrl+Shift+K");

  // Escape ends a recording and keeps the binding; so do a second tap and Reset.
  dialog->tapRow(KeyBindingAction::hold);
  const KeyBinding hold = service.binding(KeyBindingAction::hold);
  QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->recordingAction().has_value());
  EXPECT_EQ(service.binding(KeyBindingAction::hold), hold);
  // The first tap starts the recording and the second on the same row ends it, which must also
  // take the recorder away.
  dialog->tapRow(KeyBindingAction::hold);
  dialog->tapRow(KeyBindingAction::hold);
  EXPECT_FALSE(dialog->isRecorderInstalled());
  dialog->tapRow(KeyBindingAction::dial);
  dialog->tapRow(KeyBindingAction::answer);  // moves the recording
  EXPECT_EQ(dialog->recordingAction(), std::optional(KeyBindingAction::answer));
  dialog->resetButton()->click();
  EXPECT_FALSE(dialog->recordingAction().has_value());
  EXPECT_FALSE(dialog->isRecorderInstalled());
  EXPECT_EQ(service.binding(KeyBindingAction::mute), KeyBinding::defaultFor(KeyBindingAction::mute));
  // With the recording ended by Reset, a plain J must not be stored for the row that was recording
  // last.
  QTest::keyClick(window.windowHandle(), Qt::Key_J);
  EXPECT_EQ(service.binding(KeyBindingAction::answer), KeyBinding::defaultFor(KeyBindingAction::answer));

  // Closing the dialog during a recording leaves the binding and removes the recorder.
  dialog->tapRow(KeyBindingAction::transfer);
  // Deleting the content also takes it out of the window, so the fixture will not delete it again.
  // The key that follows would reach a dead recorder if that were still installed.
  delete dialog;
  QTest::keyClick(window.windowHandle(), Qt::Key_J);
  EXPECT_EQ(service.binding(KeyBindingAction::transfer), KeyBinding::defaultFor(KeyBindingAction::transfer));
}

// A combination belongs to one action at a time. Cancel leaves both actions as they were. Override
// gives K to hold and sends mute back to its default, so mute is not left without a key.
TEST_F(SettingsDialogs, ConflictOffersOverrideThatRestoresTheDisplacedDefault) {
  KeyBindingService service(QTemporaryDir().path());
  // Puts mute on a plain K, away from its default, so that its later return to the default can be
  // seen.
  service.updateBinding(KeyBindingAction::mute, KeyBinding{'k', {}, false});
  auto* dialog = place(new KeyBindingsModalContent(&service));

  dialog->tapRow(KeyBindingAction::hold);
  QTest::keyClick(window.windowHandle(), Qt::Key_K);
  ASSERT_TRUE(dialog->pendingConflict().has_value());
  // The message names the action that holds the key now, not the one being recorded.
  EXPECT_EQ(dialog->conflictText(), "\"K\" is already bound to \"Toggle Mute\". Override?");
  dialog->cancelButton()->click();
  EXPECT_TRUE(dialog->conflictText().isEmpty());
  EXPECT_EQ(service.binding(KeyBindingAction::mute).key, 'k');
  EXPECT_EQ(service.binding(KeyBindingAction::hold), KeyBinding::defaultFor(KeyBindingAction::hold));

  dialog->tapRow(KeyBindingAction::hold);
  QTest::keyClick(window.windowHandle(), Qt::Key_K);
  ASSERT_TRUE(dialog->pendingConflict().has_value());
  dialog->overrideButton()->click();
  EXPECT_FALSE(dialog->pendingConflict().has_value());
  EXPECT_EQ(service.binding(KeyBindingAction::hold).key, 'k');
  EXPECT_EQ(service.binding(KeyBindingAction::mute), KeyBinding::defaultFor(KeyBindingAction::mute));

  // Another modifier set is another combination: no conflict.
  dialog->tapRow(KeyBindingAction::transfer);
  QTest::keyClick(window.windowHandle(), Qt::Key_K, Qt::ControlModifier);
  EXPECT_FALSE(dialog->pendingConflict().has_value());
  // Both hold and transfer now have the key 'k'; the Ctrl of the second keeps them apart.
  EXPECT_EQ(service.binding(KeyBindingAction::transfer).key, 'k');
}

// The event filter that runs shortcuts and the recorder see the same keys. While a row records,
// only the recorder may act on them.
TEST_F(SettingsDialogs, ShortcutsAreSuspendedWhileARowRecordsAndTheNewBindingActs) {
  KeyBindingService service(QTemporaryDir().path());
  QList<KeyBindingAction> acted;
  auto* filter = new KeyBindingEventFilter(&service, [&](KeyBindingAction a) { acted << a; }, &window);
  filter->setWindow(&window);
  // Installed on the application, the filter sees key events before the widgets do, as in the
  // running program.
  qApp->installEventFilter(filter);
  auto* dialog = place(new KeyBindingsModalContent(&service));
  const KeyBinding hold = service.binding(KeyBindingAction::hold);
  // The H press below only proves something if H is hold's shortcut, so the test stops here if
  // that default ever changes.
  ASSERT_EQ(hold.key, 'h');

  // H pressed to record it for "Open Call Logs" must not also hold the call.
  dialog->tapRow(KeyBindingAction::openCallLogs);
  QTest::keyClick(window.windowHandle(), Qt::Key_F6);
  EXPECT_TRUE(acted.isEmpty());
  // F6 is the fifth key after F1, and the key values of the function keys follow one another.
  EXPECT_EQ(service.binding(KeyBindingAction::openCallLogs).key, logical_key::f1 + 5);
  dialog->tapRow(KeyBindingAction::mute);
  // H is already taken by hold, so it must bring up the conflict question and must not run hold.
  QTest::keyClick(window.windowHandle(), Qt::Key_H);
  EXPECT_TRUE(acted.isEmpty());
  ASSERT_TRUE(dialog->pendingConflict().has_value());
  dialog->cancelButton()->click();

  // Once recorded, the binding acts.
  QTest::keyClick(window.windowHandle(), Qt::Key_F6);
  EXPECT_EQ(acted, QList<KeyBindingAction>{KeyBindingAction::openCallLogs});
  // The filter belongs to the window, which outlives this body, while its callback writes to the
  // local list. It has to be removed before the list and the service go.
  qApp->removeEventFilter(filter);
}

// Covers the whole life of the list: adding, refusing duplicates and blanks, the limit of ten,
// removal, and use of the selected prefix.
TEST_F(SettingsDialogs, DialPrefixesAreAddedOncePerPrefixUpToTen) {
  DialPrefixService service;
  auto* dialog = place(new DialPrefixModalContent(&service));
  EXPECT_EQ(dialog->optionTitles(), QStringList{"None"});
  EXPECT_TRUE(dialog->counterText().isEmpty());

  // Blanks around the entry are dropped, and a newly added prefix is selected at once: "  00 "
  // becomes the active "00".
  dialog->input()->setText("  00 ");
  QTest::keyClick(dialog->input(), Qt::Key_Return);
  EXPECT_EQ(service.prefix(), "00");
  EXPECT_TRUE(dialog->input()->text().isEmpty());
  EXPECT_EQ(dialog->counterText(), "1 / 10 prefixes");
  EXPECT_EQ(dialog->selectedOption(), "00");

  dialog->input()->setText("00");
  dialog->addButton()->click();
  EXPECT_EQ(dialog->errorText(), "\"00\" is already in the list.");
  // Typing clears the error, so the message does not stand beside a text it no longer describes.
  QTest::keyClick(dialog->input(), Qt::Key_1);
  EXPECT_TRUE(dialog->errorText().isEmpty());
  // An entry of blanks alone is ignored without an error, and the list stays at one prefix.
  dialog->input()->setText("   ");
  dialog->addButton()->click();
  EXPECT_TRUE(dialog->errorText().isEmpty());
  EXPECT_EQ(service.customPrefixes().size(), 1);

  // Adds 101 to 109, nine prefixes that fill the list to ten together with "00".
  for (int i = 1; i < 10; ++i) {
    dialog->input()->setText(QString::number(100 + i));
    dialog->addButton()->click();
  }
  EXPECT_EQ(dialog->counterText(), "10 / 10 prefixes");
  EXPECT_FALSE(dialog->input()->isEnabled());
  EXPECT_EQ(dialog->input()->placeholderText(), "Limit reached (10)");

  dialog->selectOption("105");
  // Removing a prefix that is not selected leaves the selection on 105 but frees a place, so the
  // input opens again. Removing 105 itself falls back to "None".
  dialog->removePrefix("101");
  EXPECT_EQ(service.prefix(), "105");
  EXPECT_TRUE(dialog->input()->isEnabled());
  dialog->removePrefix("105");
  EXPECT_EQ(service.prefix(), "");
  EXPECT_EQ(dialog->selectedOption(), "None");
  // The service applies the choice when a number is dialled, and keeps it.
  dialog->selectOption("00");
  EXPECT_EQ(service.apply("4930123"), "004930123");
  // A newly built service reads the choice back, which shows that it was stored and not only held
  // in memory.
  EXPECT_EQ(DialPrefixService().prefix(), "00");
}

// The summary lists the method, whether the location is shared, and the kind of caller
// information. Under the location method sharing is on and its switch is locked.
TEST_F(SettingsDialogs, EmergencyChoiceIsKeptLocallyAndSaidSo) {
  auto* dialog = place(new EmergencySettingsModalContent());
  EXPECT_EQ(dialog->method(), EmergencyMethod::location);
  EXPECT_EQ(dialog->summary(), (QStringList{"Location", "On", "GPS Location"}));
  EXPECT_FALSE(dialog->shareSwitch()->isEnabled());

  // Sharing can be switched off only under this method. The "Off" is kept through a change to the
  // location method and back, although the summary reads "On" in between.
  dialog->chooseMethod(EmergencyMethod::sipCallerId);
  dialog->shareSwitch()->click();
  EXPECT_EQ(dialog->summary(), (QStringList{"SIP Caller ID", "Off", "Caller ID Number"}));
  dialog->chooseMethod(EmergencyMethod::location);
  EXPECT_EQ(dialog->summary()[1], "On");
  dialog->chooseMethod(EmergencyMethod::sipCallerId);
  EXPECT_EQ(dialog->summary()[1], "Off");
  // The dialog says that nothing is sent from here.
  EXPECT_TRUE(dialog->noticeText().contains("does not send"));

  dialog->saveButton()->click();
  EXPECT_EQ(prefs().getString("emergency_method"), "sipCallerId");
  // The fallback is true, so a false result proves that the value was really written.
  EXPECT_FALSE(prefs().getBool("emergency_share_location", true));
  // A second content is built from the preferences alone and must show the saved choice.
  auto* again = place(new EmergencySettingsModalContent());
  EXPECT_EQ(again->method(), EmergencyMethod::sipCallerId);
  EXPECT_EQ(again->summary()[1], "Off");
  // The note after saving says where the choice went.
  EXPECT_EQ(AppLocalizations::of(dialog).emergencySaved(), "Emergency settings saved on this computer");
}

// A report ends as a file on this computer, and every text must say so. The test also covers an
// incomplete form, the file's permissions and a folder that cannot be created.
TEST_F(SettingsDialogs, BugReportIsSavedPrivatelyAndNeverClaimedSent) {
  QTemporaryDir dir;
  // The folder is set for the class, not for one dialog, so the test has to reset it at its end.
  // Otherwise later reports would go to a folder that is already removed.
  BugReportModalContent::setReportsDir(dir.filePath("reports"));
  auto* dialog = place(new BugReportModalContent());
  EXPECT_EQ(dialog->categoryBox()->currentText(), "Connectivity");
  EXPECT_EQ(dialog->severityBox()->currentText(), "Medium");
  // Both required fields are reported in one go, and nothing is saved.
  dialog->submitButton()->click();
  EXPECT_EQ(dialog->subjectError(), "Subject required");
  EXPECT_EQ(dialog->descriptionError(), "Description required");
  EXPECT_FALSE(dialog->isSubmitted());

  dialog->subjectInput()->setText(" ");  // white space counts as text
  dialog->descriptionInput()->setPlainText("Calls drop");
  dialog->categoryBox()->setCurrentText("Other");
  dialog->severityBox()->setCurrentText("Critical");
  dialog->submitButton()->click();
  ASSERT_TRUE(dialog->isSubmitted());
  ASSERT_TRUE(dialog->savedPath().has_value());
  // The usual thanks would suggest that someone received the report, so the title has to be a
  // different one.
  EXPECT_NE(dialog->thankYouTitle(), "Thank you for your report!");
  EXPECT_TRUE(dialog->thankYouText().contains("not sent"));
  EXPECT_TRUE(dialog->thankYouText().contains(*dialog->savedPath()));
  const QFileInfo file(*dialog->savedPath());
  // The group and others may not read the file, nor may others write to it.
  EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
  // Without the execute bit on the folder, the group and others cannot reach the files inside,
  // whatever those files allow.
  EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() & (QFileDevice::ExeGroup | QFileDevice::ExeOther), 0);
  QFile saved(file.absoluteFilePath());
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QJsonObject json = QJsonDocument::fromJson(saved.readAll()).object();
  EXPECT_EQ(json["category"].toString(), "Other");
  EXPECT_EQ(json["severity"].toString(), "Critical");
  EXPECT_EQ(json["description"].toString(), "Calls drop");

  // A folder that cannot be made: the form stays, with the reason.
  QFile blocker(dir.filePath("blocked"));
  // An ordinary file takes the name of the parent folder, so no folder can be made below it.
  // Unlike removed permissions, this also holds when the tests run as root.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  BugReportModalContent::setReportsDir(dir.filePath("blocked/reports"));
  auto* failing = place(new BugReportModalContent());
  failing->subjectInput()->setText("x");
  failing->descriptionInput()->setPlainText("y");
  failing->submitButton()->click();
  // The form must remain unsubmitted, so that the user's text is not lost with the failed save.
  EXPECT_FALSE(failing->isSubmitted());
  EXPECT_TRUE(failing->saveError().contains("Nothing was saved or sent"));
  BugReportModalContent::setReportsDir({});
}

TEST_F(SettingsDialogs, AboutShowsTheServerVersionAndReportsAFailedCheck) {
  auto* about = place(new AboutModalContent(QString()));
  EXPECT_EQ(about->serverVersionLabel()->text(), "Server 8.7.62.65032726");
  QList<QUrl> asked;
  // Returning false plays a browser that does not start. The addresses are collected to show that
  // the product page was asked for exactly once.
  AboutModalContent::setUrlOpener([&](const QUrl& url) {
    asked << url;
    return false;
  });
  about->checkForUpdatesButton()->click();
  EXPECT_EQ(asked, QList<QUrl>{AboutModalContent::kProductPage});
  EXPECT_TRUE(about->errorText().startsWith("Could not launch " + AboutModalContent::kProductPage.toString()));
  // A later attempt that succeeds must clear the error left by the one before.
  AboutModalContent::setUrlOpener([](const QUrl&) { return true; });
  about->checkForUpdatesButton()->click();
  EXPECT_TRUE(about->errorText().isEmpty());
  // The opener is shared by all contents of this class, so the one set here must not stay for
  // later tests.
  AboutModalContent::setUrlOpener(nullptr);
  EXPECT_EQ(place(new AboutModalContent("5.1.2"))->serverVersionLabel()->text(), "Server 5.1.2");
}

// Each control writes to the theme service, and the texts are read back as percentages of that
// setting's maximum.
TEST_F(SettingsDialogs, AppearanceWritesThroughTheThemeService) {
  ThemeService theme;
  auto* dialog = place(new AppearanceModalContent(&theme));
  EXPECT_EQ(dialog->transparencyText(), "6%");
  EXPECT_EQ(dialog->blurText(), "50%");
  EXPECT_EQ(dialog->fontScaleText(), "100%");
  // The options are numbered like ThemeMode: 2 is dark, and the same 2 is what the preferences
  // hold further down.
  dialog->themeOption(2)->click();
  EXPECT_EQ(theme.themeMode(), ThemeMode::dark);
  EXPECT_TRUE(dialog->themeOption(2)->property("selected").toBool());
  // The slider counts in tenths, so 8 means a scale of 0.8. Its range of 8 to 12 allows 80% to
  // 120%.
  dialog->fontScaleSlider()->setValue(8);
  EXPECT_DOUBLE_EQ(theme.fontScale(), 0.8);
  EXPECT_EQ(dialog->fontScaleText(), "80%");
  EXPECT_EQ(dialog->fontScaleSlider()->minimum(), 8);
  EXPECT_EQ(dialog->fontScaleSlider()->maximum(), 12);
  // This slider counts in tenths as well: 200 is a blur of 20.0, and against the maximum of 80
  // that shows as 25%.
  dialog->blurSlider()->setValue(200);
  EXPECT_DOUBLE_EQ(theme.blurAmount(), 20.0);
  EXPECT_EQ(dialog->blurText(), "25%");
  dialog->rememberTile()->switchButton()->click();
  EXPECT_TRUE(theme.rememberWindowSize());
  EXPECT_EQ(prefs().getInt("app_theme_mode"), 2);
  // A change made elsewhere shows in the open dialog.
  theme.setGlassOpacity(0.5);
  EXPECT_EQ(dialog->transparencyText(), "50%");
  EXPECT_EQ(AppearanceModalContent::percentOf(0.06, 1.0), 6);
  EXPECT_EQ(AppearanceModalContent::percentOf(40, 80), 50);
}

TEST_F(SettingsDialogs, LanguageAndNotificationsFollowTheirServices) {
  LanguageService language;
  auto* picker = place(new LanguageSettingsModalContent(&language));
  EXPECT_EQ(picker->selectedCode(), "en");
  // The tile's signal is emitted directly, which stands for a tap without needing its position on
  // the screen.
  emit picker->tileFor("ja")->clicked();
  EXPECT_EQ(language.languageCode(), "ja");
  EXPECT_EQ(picker->selectedCode(), "ja");
  EXPECT_EQ(prefs().getString("language_code"), "ja");

  NotificationSettingsService settings;
  NotificationPermissionService permission;
  auto* dialog = place(new NotificationsModalContent(&settings, &permission));
  // isVisibleTo() asks whether the banner itself is hidden, independent of whether the window is
  // on the screen.
  EXPECT_FALSE(dialog->permissionBanner()->isVisibleTo(dialog));
  EXPECT_EQ(dialog->enableTile()->subtitle(), "Show OS popup for incoming calls");
  dialog->callerIdTile()->switchButton()->click();
  // The setting is waited for, because it need not have changed yet when click() returns.
  ASSERT_TRUE(testenv::waitUntil([&] { return !settings.showCallerId(); }));
  dialog->enableTile()->switchButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !settings.desktopEnabled(); }));
  // Off: the dependent switches keep their values but cannot change.
  EXPECT_FALSE(dialog->callerIdTile()->switchButton()->isEnabled());
  EXPECT_FALSE(dialog->callerIdTile()->switchButton()->isChecked());
  // This switch was not touched and stays checked, which shows that turning notifications off
  // disables the others without clearing them.
  EXPECT_TRUE(dialog->focusTile()->switchButton()->isChecked());
  // A muted contact is set so that the reset can be seen to clear more than the switches shown in
  // the dialog.
  settings.setMutePreference("c1", MutePreference::silent);
  dialog->resetButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return settings.desktopEnabled() && settings.showCallerId(); }));
  EXPECT_TRUE(settings.mutedContacts().isEmpty());
  EXPECT_TRUE(dialog->callerIdTile()->switchButton()->isEnabled());
}

TEST_F(SettingsDialogs, AudioDialogListsDevicesTonesAndTestsTheMicrophone) {
  // A device without a name gets its kind and the first eight characters of its id. A shorter id
  // such as "abc" is used whole, and a real name is shown unchanged.
  EXPECT_EQ(AudioSettingsModalContent::deviceLabel("", "0123456789abc", false), "Speaker (01234567)");
  EXPECT_EQ(AudioSettingsModalContent::deviceLabel("", "abc", true), "Microphone (abc)");
  EXPECT_EQ(AudioSettingsModalContent::deviceLabel("USB Mic", "abc", true), "USB Mic");

  AudioSettingsService settings;
  // 0.456 must read 45%: the fraction of a percent is cut, where rounding would give 46%.
  testenv::run(settings.setRingerVolume(0.456));
  QTemporaryDir dir;
  const QString source = dir.filePath("My Tone.wav");
  // An empty file is enough for the import; opening it for writing creates it, and the temporary
  // QFile closes it again.
  QFile(source).open(QIODevice::WriteOnly);
  auto tone = testenv::run(settings.importCustomTone(source));
  ASSERT_TRUE(tone.has_value());
  testenv::run(settings.setRingtoneAsset(tone->path));
  auto* dialog = place(new AudioSettingsModalContent(&settings, nullptr, nullptr));
  EXPECT_EQ(dialog->volumeText(), "45%");
  EXPECT_EQ(dialog->microphoneBox()->itemText(0), "System Default");
  EXPECT_EQ(dialog->ringtoneOutputBox()->itemText(0), "Same as Output Device");
  // Three built-in tones come first and the imported one follows. In each row, item 0 is the name
  // and item 2 tells whether the tone is the one in use.
  auto rows = dialog->toneRows();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(std::get<0>(rows[3]), "My Tone.wav");
  EXPECT_TRUE(std::get<2>(rows[3]));

  // Deleting the ringtone in use falls back to the default one.
  dialog->deleteTone(tone->path);
  ASSERT_TRUE(testenv::waitUntil([&] { return dialog->toneRows().size() == 3; }));
  EXPECT_TRUE(std::get<2>(dialog->toneRows()[0]));
  EXPECT_FALSE(QFile::exists(tone->path));
  // The slider counts in thousandths, so 1000 is the full volume of 1.0.
  dialog->volumeSlider()->setValue(1000);
  ASSERT_TRUE(testenv::waitUntil([&] { return settings.ringerVolume() == 1.0; }));

  // The microphone test: a stream that opens is "detected" after its time; one refused says so.
  int opened = 0;
  // Opening is replaced, so the test needs no microphone. A returned probe means that the stream
  // opened; nullptr means it was refused.
  MicrophoneProbe::setOpener([&]() -> std::unique_ptr<MicrophoneProbe> {
    ++opened;
    return std::make_unique<MicrophoneProbe>();
  });
  dialog->micTestButton()->click();
  EXPECT_EQ(dialog->micTest(), AudioSettingsModalContent::MicTest::recording);
  // The button is locked while a test runs, so a second stream cannot be started over the first.
  EXPECT_FALSE(dialog->micTestButton()->isEnabled());
  EXPECT_EQ(dialog->micTestButton()->text(), "Testing...");
  ASSERT_TRUE(dialog->micTestTimer()->isActive());
  // The real duration is checked first and then cut to zero, so the test covers the 2 s without
  // waiting for them.
  EXPECT_EQ(dialog->micTestTimer()->interval(), 2000);
  dialog->micTestTimer()->start(0);  // the 2 s run out
  ASSERT_TRUE(testenv::waitUntil([&] { return dialog->micTest() == AudioSettingsModalContent::MicTest::done; }));
  EXPECT_EQ(dialog->micTestStatusText(), "Microphone detected");
  MicrophoneProbe::setOpener([]() -> std::unique_ptr<MicrophoneProbe> { return nullptr; });
  dialog->micTestButton()->click();
  // A refusal is known at once, so the message is read without waiting for the timer.
  EXPECT_EQ(dialog->micTestStatusText(), "No signal — check permissions");
  MicrophoneProbe::setOpener(nullptr);
  // Only the first opener counts, so the value shows that one press opened one stream.
  EXPECT_EQ(opened, 1);
}

// The page is checked in four steps: texts without a connection, switch rows, the dialog behind
// each tile, and a change of language.
TEST_F(SettingsDialogs, SettingsPageTilesFollowTheirServicesAndOpenTheirDialogs) {
  ThemeService theme;
  LanguageService language;
  KeyBindingService keyBindings(QTemporaryDir().path());
  DialPrefixService dialPrefix;
  DialLinkSettingsService dialLink;
  NotificationSettingsService notifications;
  AudioSettingsService audioSettings;
  AppServices services;
  services.theme = &theme;
  services.language = &language;
  services.keyBindings = &keyBindings;
  services.dialPrefix = &dialPrefix;
  services.dialLinkSettings = &dialLink;
  services.notificationSettings = &notifications;
  services.audioSettings = &audioSettings;
  // The profile is read from the preferences, so these must be written before the page is built.
  prefs().setString("first_name", "Ada");
  prefs().setString("user_email", "ada@example.test");
  auto* page = place(new SettingsScreen(services));
  EXPECT_EQ(page->profileName(), "Ada ");
  EXPECT_EQ(page->profileEmail(), "ada@example.test");
  EXPECT_EQ(page->tile("host")->subtitle(), "Not connected");
  EXPECT_EQ(page->tile("extension")->subtitle(), "Not connected");
  // The host tile only informs: it has no chevron, and a tap must not open a dialog.
  EXPECT_FALSE(page->tile("host")->hasChevron());
  emit page->tile("host")->clicked();
  EXPECT_EQ(page->openDialog(), nullptr);
  EXPECT_EQ(page->tile("language")->subtitle(), "English");
  // A code that the page has no name for falls back to English.
  EXPECT_EQ(SettingsScreen::languageName("ko"), "English");
  EXPECT_EQ(SettingsScreen::languageName("de"), "Deutsch");
  EXPECT_EQ(page->tile("dialPrefix")->subtitle(), "None");
  // Adding a prefix also selects it, and the tile has to follow the service without the page being
  // rebuilt.
  dialPrefix.addCustomPrefix("9");
  EXPECT_EQ(page->tile("dialPrefix")->subtitle(), "9");
  EXPECT_TRUE(page->tile("whatsNew")->subtitle().startsWith("Version "));
  EXPECT_TRUE(page->tile("whatsNew")->badge().isEmpty());
  // Without the audio engine the audio tile is shown but cannot be used.
  EXPECT_FALSE(page->tile("audio")->isEnabled());

  // A tap on a switch row flips it like the switch does.
  ASSERT_TRUE(dialLink.confirmWebLinkDial());
  emit page->tile("dialLinkConfirm")->clicked();
  EXPECT_FALSE(dialLink.confirmWebLinkDial());
  // The cast is unchecked, so this name must stay with a tile that is a switch. The setting goes
  // from true to false by the tap and back by the switch, so each of the two flips it exactly
  // once.
  static_cast<SettingsSwitchTile*>(page->tile("dialLinkConfirm"))->switchButton()->click();
  EXPECT_TRUE(dialLink.confirmWebLinkDial());

  // Pairs the name of a tile with the object name of the content that its dialog must hold.
  const QList<std::pair<const char*, const char*>> dialogs = {
      {"notifications", "notificationsDialog"}, {"appearance", "appearanceDialog"}, {"keyBindings", "keyBindingsDialog"},
      {"language", "languageDialog"},           {"dialPrefix", "dialPrefixDialog"}, {"emergency", "emergencyDialog"},
      {"about", "aboutDialog"},                 {"bugReport", "bugReportDialog"}};
  for (const auto& [tile, content] : dialogs) {
    SCOPED_TRACE(tile);
    emit page->tile(tile)->clicked();
    AppDialog* dialog = page->openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->findChild<QWidget*>(content), nullptr);
    // A dialog repeats the title of its tile, except for these two, which have headings of their
    // own.
    EXPECT_EQ(dialog->titleLabel()->text(),
              QString(tile) == "dialPrefix"  ? QString("Dial Prefix")
              : QString(tile) == "emergency" ? QString("911 Emergency")
                                             : page->tile(tile)->title());
    // Closed before the next round, so that openDialog() refers to the dialog of the next tile.
    dialog->reject();
  }

  // A language change restyles the page at once.
  language.setLocale(AppLocale::language("de"));
  // The page takes its texts from the scope on the window. Setting the service's locale is not
  // enough here, so the test renews the scope itself.
  AppLocalizationsScope::install(&window, language.locale());
  EXPECT_EQ(page->tile("language")->subtitle(), "Deutsch");
  EXPECT_NE(page->tile("audio")->title(), "Audio Settings");
}

// The reset is walked through twice, first cancelled and then confirmed, over data in three
// places: preferences, stored credentials and key bindings.
TEST_F(SettingsDialogs, ResetAsksFirstThenEmptiesEverythingAndQuits) {
  KeyBindingService keyBindings(QTemporaryDir().path());
  keyBindings.updateBinding(KeyBindingAction::mute, KeyBinding{'q', {}, false});
  AppServices services;
  services.keyBindings = &keyBindings;
  prefs().setString("app_theme_mode", "2");
  prefs().setString("sip_extension", "1001");
  testenv::run(platform::CredentialStore::instance().write("sip_password", "secret"));
  int quits = 0;
  // Replaces the real quit, which would end the test program, with a counter.
  SettingsScreen::setQuitHook([&] { ++quits; });
  auto* page = place(new SettingsScreen(services));

  page->resetButton()->click();
  auto* alert = window.findChild<GlassAlertDialog*>("resetAlert");
  ASSERT_NE(alert, nullptr);
  alert->findChild<QPushButton*>("resetCancel")->click();
  // Gives queued work a chance to run, so that a quit merely posted for later would still show in
  // the count.
  QCoreApplication::processEvents();
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(prefs().getString("sip_extension"), "1001");

  page->resetButton()->click();
  alert = nullptr;
  // The cancelled alert may still be a child of the window under the same name. Only the visible
  // one belongs to the second press.
  for (auto* a : window.findChildren<GlassAlertDialog*>("resetAlert")) {
    if (a->isVisible()) alert = a;
  }
  ASSERT_NE(alert, nullptr);
  alert->findChild<QPushButton*>("resetConfirm")->click();
  // The quit is the signal to look: everything must already be emptied when it is asked for.
  ASSERT_TRUE(testenv::waitUntil([&] { return quits == 1; }));
  EXPECT_TRUE(prefs().keys().isEmpty());
  EXPECT_EQ(testenv::credentials()->peek("sip_password"), std::nullopt);
  EXPECT_EQ(keyBindings.binding(KeyBindingAction::mute), KeyBinding::defaultFor(KeyBindingAction::mute));
  // The hook refers to the local counter and would otherwise outlive it.
  SettingsScreen::setQuitHook(nullptr);
}

// A host side of the calling-app channel that answers from a script and counts the calls.
struct ScriptedHandlerHost {
  explicit ScriptedHandlerHost(platform::Engine* engine)
      : channel(engine, ProtocolHandlerService::kChannelName, platform::ChannelSide::host) {
    // The handler keeps a pointer to this object, so a host has to stay where it was built for as
    // long as calls can arrive.
    channel.setMethodCallHandler([this](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
      // Counted before the answer is chosen, so calls without a scripted answer count too.
      calls[call.method] += 1;
      // A claim changes the state of the scripted desktop: from now on the question whether the
      // app is the default gets true, as after a real claim.
      if (call.method == "claimTel") answers["isDefaultForTel"] = platform::MethodResult::success(true);
      // A method without an entry is answered as not implemented, so a test scripts only what it
      // needs.
      co_return answers.value(call.method, platform::MethodResult::notImplemented());
    });
  }
  platform::MethodChannel channel;
  QHash<QString, platform::MethodResult> answers;
  QHash<QString, int> calls;
};

// The tile's control depends on the desktop: "open" where the app may not claim the role, "set"
// where it may, and "remove" once it holds it.
TEST_F(SettingsDialogs, CallingAppTileOffersWhatTheDesktopAllows) {
  std::unique_ptr<platform::Engine> engine(platform::Engine::create("settings-tile"));
  ScriptedHandlerHost host(engine.get());
  host.answers["isDefaultForTel"] = platform::MethodResult::success(false);
  host.answers["canClaim"] = platform::MethodResult::success(false);
  ProtocolHandlerService service(engine.get());
  auto* blocked = place(new DefaultCallingAppTile(&service));
  ASSERT_TRUE(testenv::waitUntil([&] { return blocked->control() == "open"; }));
  EXPECT_TRUE(blocked->subtitle().startsWith("Your desktop keeps this choice"));

  host.answers["canClaim"] = platform::MethodResult::success(true);
  host.answers["claimTel"] = platform::MethodResult::success(QVariantMap{{"result", "claimed"}});
  // A new service is built after the answers change, so nothing the first one learned can affect
  // the second tile.
  ProtocolHandlerService allowed(engine.get());
  auto* tile = place(new DefaultCallingAppTile(&allowed));
  ASSERT_TRUE(testenv::waitUntil([&] { return tile->control() == "set" && tile->subtitle().startsWith("Another app"); }));
  // Two quick presses run one claim.
  tile->actionButton()->click();
  tile->actionButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return tile->control() == "remove"; }));
  EXPECT_EQ(host.calls["claimTel"], 1);
  EXPECT_EQ(tile->subtitle(), "Tesmo opens phone number links on this computer.");
}

// Three runs of the program are played with three services over one host and one set of
// preferences: a refusal, a start that must stay silent, and an acceptance.
TEST_F(SettingsDialogs, TheCallingAppQuestionIsAskedOnceAndRemembered) {
  std::unique_ptr<platform::Engine> engine(platform::Engine::create("settings-prompt"));
  ScriptedHandlerHost host(engine.get());
  host.answers["isDefaultForTel"] = platform::MethodResult::success(false);
  host.answers["canClaim"] = platform::MethodResult::success(true);
  host.answers["claimTel"] = platform::MethodResult::success(QVariantMap{{"result", "claimed"}});
  {
    // The block ends the first run by destroying its service; what carries over is only what was
    // stored.
    ProtocolHandlerService service(engine.get());
    TelHandlerPrompt::maybePrompt(window.centralWidget() ? window.centralWidget() : &window, &service);
    ASSERT_TRUE(testenv::waitUntil([&] { return TelHandlerPrompt::openPrompt(&window) != nullptr; }));
    GlassAlertDialog* prompt = TelHandlerPrompt::openPrompt(&window);
    prompt->findChild<QPushButton*>("telHandlerDecline")->click();
    // A refusal is stored as an answer as well, and it must not claim the role.
    ASSERT_TRUE(testenv::waitUntil([] { return prefs().getBool("tel_handler_prompt_shown"); }));
    EXPECT_EQ(host.calls["claimTel"], 0);
    // Within the same run the service does not ask again.
    TelHandlerPrompt::maybePrompt(&window, &service);
    QCoreApplication::processEvents();
    EXPECT_EQ(TelHandlerPrompt::openPrompt(&window), nullptr);
  }
  // The next run remembers the answer.
  ProtocolHandlerService nextRun(engine.get());
  TelHandlerPrompt::maybePrompt(&window, &nextRun);
  // Waits for a second question to the host, so that a prompt would have had time to appear. The
  // result is not checked, because the stored answer may settle the matter without asking.
  testenv::waitUntil([&] { return host.calls["canClaim"] >= 2; });
  QCoreApplication::processEvents();
  EXPECT_EQ(TelHandlerPrompt::openPrompt(&window), nullptr);

  // A first run where the user accepts: the role is claimed.
  prefs().remove("tel_handler_prompt_shown");
  ProtocolHandlerService fresh(engine.get());
  TelHandlerPrompt::maybePrompt(&window, &fresh);
  ASSERT_TRUE(testenv::waitUntil([&] { return TelHandlerPrompt::openPrompt(&window) != nullptr; }));
  TelHandlerPrompt::openPrompt(&window)->findChild<QPushButton*>("telHandlerAccept")->click();
  // The count covers the whole test, so 1 also confirms that neither of the earlier runs made a
  // claim.
  ASSERT_TRUE(testenv::waitUntil([&] { return host.calls["claimTel"] == 1; }));
  EXPECT_TRUE(prefs().getBool("tel_handler_prompt_shown"));
}

// The dialogs speak the language of the window they lie in, also the texts they write later
// (a recording, a conflict, a refused form, a counter, a microphone test), and change with it.
TEST_F(SettingsDialogs, DialogsSpeakTheWindowsLanguageAndFollowItsChanges) {
  AppLocalizationsScope::install(&window, AppLocale::language("de"));
  KeyBindingService keys(QTemporaryDir().path());
  // Puts mute on K so that recording K for hold raises the conflict text, which is written only at
  // that moment.
  keys.updateBinding(KeyBindingAction::mute, KeyBinding{'k', {}, false});
  auto* bindings = place(new KeyBindingsModalContent(&keys));
  EXPECT_EQ(bindings->resetButton()->text(), "Auf Standard zurücksetzen");
  bindings->tapRow(KeyBindingAction::hold);
  EXPECT_EQ(bindings->chipText(KeyBindingAction::hold), "Taste drücken...");
  QTest::keyClick(window.windowHandle(), Qt::Key_K);
  EXPECT_EQ(bindings->conflictText(), "„K“ ist bereits „Stummschaltung“ zugewiesen. Überschreiben?");

  auto* emergency = place(new EmergencySettingsModalContent());
  EXPECT_EQ(emergency->summary(), (QStringList{"Standort", "Ein", "GPS-Standort"}));
  EXPECT_EQ(emergency->saveButton()->text(), "Notruf-Einstellungen speichern");

  QTemporaryDir reports;
  BugReportModalContent::setReportsDir(reports.filePath("reports"));
  auto* report = place(new BugReportModalContent());
  EXPECT_EQ(report->categoryBox()->currentText(), "Verbindung");
  // Submitting the empty form brings up its error texts, which must be German too.
  report->submitReport();
  EXPECT_EQ(report->subjectError(), "Betreff erforderlich");
  EXPECT_EQ(report->descriptionError(), "Beschreibung erforderlich");
  // The saved report names the category in English, whatever the language shown.
  report->subjectInput()->setText("Ton");
  report->descriptionInput()->setPlainText("Kein Ton");
  report->submitReport();
  ASSERT_TRUE(report->savedPath().has_value());
  QFile saved(*report->savedPath());
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QJsonObject json = QJsonDocument::fromJson(saved.readAll()).object();
  // Compare the box above, which shows "Verbindung" for the same choice.
  EXPECT_EQ(json["category"].toString(), "Connectivity");
  EXPECT_EQ(json["severity"].toString(), "Medium");
  EXPECT_EQ(report->thankYouTitle(), "Bericht gespeichert");
  // Undone before the temporary folder goes, because the setting holds for the whole class.
  BugReportModalContent::setReportsDir(QString());

  DialPrefixService prefixes;
  auto* prefix = place(new DialPrefixModalContent(&prefixes));
  EXPECT_EQ(prefix->selectedOption(), "Keines");
  prefix->input()->setText("00");
  prefix->addButton()->click();
  EXPECT_EQ(prefix->counterText(), "1 / 10 Präfixe");

  NotificationSettingsService notifications;
  auto* notify = place(new NotificationsModalContent(&notifications, nullptr));
  EXPECT_EQ(notify->enableTile()->title(), "Benachrichtigungen aktivieren");
  EXPECT_EQ(notify->enableTile()->subtitle(), "Systemhinweis bei eingehenden Anrufen");

  AudioSettingsService audio;
  auto* sound = place(new AudioSettingsModalContent(&audio, nullptr, nullptr));
  EXPECT_EQ(sound->microphoneBox()->itemText(0), "Systemstandard");
  EXPECT_EQ(std::get<0>(sound->toneRows()[0]), "Standard-Klingelton");
  MicrophoneProbe::setOpener([]() -> std::unique_ptr<MicrophoneProbe> { return nullptr; });
  // The refused test leaves a status text in the dialog, which the change to French further down
  // must translate.
  sound->micTestButton()->click();
  EXPECT_EQ(sound->micTestStatusText(), "Kein Signal – Berechtigungen prüfen");
  MicrophoneProbe::setOpener(nullptr);

  // Another language while the dialogs are open: every one of them changes.
  AppLocalizationsScope::install(&window, AppLocale::language("fr"));
  // No dialog is rebuilt or touched from here on. Texts that came from earlier actions, such as
  // the conflict, the saved report, the counter and the microphone status, must change from their
  // kept state, with their values filled in again.
  EXPECT_EQ(emergency->summary(), (QStringList{"Position", "Activé", "Position GPS"}));
  EXPECT_EQ(bindings->conflictText(), "« K » est déjà attribué à « Couper / rétablir le micro ». Remplacer ?");
  EXPECT_EQ(report->thankYouTitle(), "Rapport enregistré");
  EXPECT_EQ(prefix->counterText(), "1 / 10 préfixes");
  EXPECT_EQ(notify->enableTile()->title(), "Activer les notifications");
  EXPECT_EQ(sound->micTestStatusText(), "Aucun signal — vérifiez les autorisations");
  EXPECT_EQ(std::get<0>(sound->toneRows()[0]), "Sonnerie par défaut");
}

}  // namespace
