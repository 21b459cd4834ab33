// The localisation tables: every language defines every key with the key's parameter, the keys
// that must read the same do, plural and parameter rules, lookup and the widget scope.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QSet>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_catalog.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/l10n/plural_rules.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::AppLocale;
using tesmo::AppLocalizations;
using tesmo::AppLocalizationsKey;
using tesmo::appLocalizationsCatalog;
using tesmo::lookupAppLocalizations;

const QStringList kLanguages = {"de", "en", "es", "fr", "ja", "pt", "zh"};

QJsonObject textsOf(const QString& lang) {
  QFile f(QStringLiteral(TESMO_L10N_TEXTS_DIR "/%1.json").arg(lang));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << lang;
  return QJsonDocument::fromJson(f.readAll()).object();
}

std::unique_ptr<AppLocalizations> table(const QString& lang) { return lookupAppLocalizations(AppLocale::language(lang)); }

// The arguments of a key with two: text for a text argument, n for the plural count, and n + 7
// for another integer (so that the two numbers of a text cannot be told apart by value alone).
QVariantList twoArgs(const AppLocalizationsKey& key, const QString& text, qint64 n) {
  const auto one = [&](const char* param, bool integer) -> QVariant {
    if (!integer) return text;
    return key.pluralParam && qstrcmp(param, key.pluralParam) == 0 ? n : n + 7;
  };
  return {one(key.param, key.paramIsInteger), one(key.param2, key.param2IsInteger)};
}

// An argument as any key takes it: a text, a count, or both arguments of a key with two.
QVariant argFor(const AppLocalizationsKey& key, const QString& text, qint64 n) {
  if (key.kind == AppLocalizationsKey::TwoArguments) return twoArgs(key, text, n);
  return key.kind == AppLocalizationsKey::Text ? QVariant(text) : QVariant(n);
}

// The category "one" as the languages' CLDR rules define it for whole numbers.
bool cldrOne(const QString& lang, qint64 n) {
  if (lang == "fr" || lang == "pt") return n == 0 || n == 1;
  if (lang == "ja" || lang == "zh") return false;
  return n == 1;
}

TEST(Localizations, ShapeOfTheTable) {
  const auto& keys = appLocalizationsCatalog();
  std::map<AppLocalizationsKey::Kind, int> kinds;
  int same = 0;
  std::set<std::string> names;
  for (const auto& k : keys) {
    ++kinds[k.kind];
    same += k.sameInAllLanguages;
    names.insert(k.name);
  }
  // The design's 511 keys and plain texts of our own (dial failures, time limits, media
  // failure, the frame's sheets and buttons of parts still to come, password toggle, host
  // removal, chat selection, sending and export; the agent desk's lamps, status picker, team
  // directory and favourites; queue dashboard, wallboard (with the call a request is for) and scripts;
  // the chat page's downloads, file limits and emoji picker; the contacts page's actions and load failures;
  // the call screen's hold and resume failures, its on-hold state and resume button; the chat
  // conversation statuses; a dial
  // link refused for another phone system; the desktop notifications' texts and actions, the
  // question before quitting without a tray, the dialer's edit menu; the settings dialogs (audio,
  // notifications, key bindings, dial prefix, emergency, bug report, update) and the reset
  // question; the Meetings tab's own unavailable page and end question; the meetings package's
  // own texts: the room's controls bar, header, more sheet, settings and background dialogs, the
  // meetings home and the lobby;
  // the title bar's tooltips and its more sheet's subtitles, the web-app logo's tooltip and the contact details' rows; the room
  // header's capture and presentation buttons, the own-name tag, the leave question; the device
  // faults in whole sentences for each device, the lobby's and settings' help texts, the meeting
  // controls' rows and summary, the meetings home's lists, notices and end question, the sign-in
  // help and the wrap-up window; the room's roster panel, its host actions and their results,
  // the host's decisions and policy changes as notices, the capture notice and a request to turn a
  // device on; the stage's page and strip buttons, full view, the feed position and the tiles'
  // pin, host-menu and presenting texts; the whiteboard's toolbar, pickers, clear question and
  // text field; the presentation's drawing tools; the more sheet's feed-position chooser and its
  // effects row, the header's capture marks, the settings' processing rows; the meeting chat
  // panel, its attachments' questions, refusals and transfer failures, the file preview, the
  // review after a meeting and a finished meeting's page; the floating own camera's name; the waiting room, the
  // webinar lobby's countdown, the transcription languages, the sums of an admit-all run, the
  // join card's count and a raised hand's place in line, the wrap-up save's failures; the room's file
  // presentation, screen-share picker, background names, joining and leaving, host control, media
  // requests and notices, caption bar, invitation, raised hands and presenters, the whiteboard's
  // status and the devices' numbered names; the conference view's add tile and own tile; the more sheet's subtitles;
  // the waiting room's outcome as an alert and the webinar lobby's date with its time; the caller-ID chip's picker
  // title and its entry without a number; a team message too large to show, a contact's number that
  // cannot be dialled and its extension that is not, a wrap-up form of an account signed out; the guest page's
  // notice of a meeting on another server, and a failed start or join with what went wrong; a board change
  // kept to be sent again, a presented page too large to show, a video in codecs this app cannot decode; why a
  // call failed: not registered, not found, busy; the lobby's heading without a title and the room's compact
  // status naming who speaks).
  EXPECT_EQ(keys.size(), 1652u);
  EXPECT_EQ(names.size(), 1652u);
  EXPECT_EQ(kinds[AppLocalizationsKey::Plain], 1458);
  EXPECT_EQ(kinds[AppLocalizationsKey::Text], 165);
  EXPECT_EQ(kinds[AppLocalizationsKey::Integer], 7);
  EXPECT_EQ(kinds[AppLocalizationsKey::Plural], 16);
  EXPECT_EQ(kinds[AppLocalizationsKey::TwoArguments], 6);
  EXPECT_EQ(same, 5);
  for (const char* plural : {"dashboardQueuesMonitored", "scheduleEmptyAllPast", "scheduleHostPermissionsChanged",
                             "teamChatMemberCount", "teamPeopleCount", "favoritesCount", "meetHomeParticipantCount",
                             "meetHomeEndDisconnects", "meetWaitingForSeconds", "meetWaitingForMinutes",
                             "meetWebinarStartsInMinutes", "meetWebinarStartsInHours", "meetWebinarStartsInDays",
                             "meetRosterAlreadyAnsweredCount", "meetRosterCouldNotBeAdmittedCount", "meetChatNewMessages"}) {
    auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return QLatin1String(k.name) == QLatin1String(plural); });
    ASSERT_NE(it, keys.end()) << plural;
    EXPECT_EQ(it->kind, AppLocalizationsKey::Plural) << plural;
  }
}

// Each generated member returns the text of its language's file, with the argument in the place
// of its parameter, for every key and language.
TEST(Localizations, EveryLanguageMatchesItsTextFile) {
  const QString textArg = QStringLiteral("  <Ann \"O'Neil\" {x}> ");  // inserted exactly as passed
  for (const QString& lang : kLanguages) {
    const QJsonObject texts = textsOf(lang);
    const auto l10n = table(lang);
    ASSERT_EQ(l10n->localeName(), lang);
    for (const auto& key : appLocalizationsCatalog()) {
      const QString name = QLatin1String(key.name);
      ASSERT_TRUE(texts.contains(name)) << lang << ": " << name;
      const QString placeholder = key.param ? QStringLiteral("{%1}").arg(QLatin1String(key.param)) : QString();
      switch (key.kind) {
        case AppLocalizationsKey::Plain:
          EXPECT_EQ(key.text(*l10n, {}), texts[name].toString()) << lang << ": " << name;
          EXPECT_FALSE(key.text(*l10n, {}).isEmpty()) << lang << ": " << name;
          break;
        case AppLocalizationsKey::Text: {
          QString expected = texts[name].toString();
          ASSERT_EQ(expected.count(placeholder), 1) << lang << ": " << name;
          expected.replace(placeholder, textArg);
          EXPECT_EQ(key.text(*l10n, textArg), expected) << lang << ": " << name;
          break;
        }
        case AppLocalizationsKey::Integer:
          for (qint64 n : {qint64(-5), qint64(0), qint64(1234567)}) {
            QString expected = texts[name].toString();
            ASSERT_EQ(expected.count(placeholder), 1) << lang << ": " << name;
            expected.replace(placeholder, QString::number(n));
            EXPECT_EQ(key.text(*l10n, n), expected) << lang << ": " << name;
          }
          break;
        case AppLocalizationsKey::TwoArguments: {
          ASSERT_NE(key.param2, nullptr) << name;
          for (qint64 n : {0, 1, 2, 5, 21, 100}) {
            const QVariantList args = twoArgs(key, textArg, n);
            QString expected;
            if (key.pluralParam) {
              const QJsonObject forms = texts[name].toObject();
              ASSERT_TRUE(forms.contains("other")) << lang << ": " << name;
              const QString count = QStringLiteral("{%1}").arg(QLatin1String(key.pluralParam));
              if (n == 0 && forms.contains("=0")) expected = forms["=0"].toString();
              else if (n == 1 && forms.contains("=1")) expected = forms["=1"].toString();
              else if (cldrOne(lang, n) && forms["=1"].toString().contains(count)) expected = forms["=1"].toString();
              else expected = forms["other"].toString();
            } else {
              expected = texts[name].toString();
            }
            // Both placeholders at once: the text argument itself holds "{x}".
            const QString first = QStringLiteral("{%1}").arg(QLatin1String(key.param));
            const QString second = QStringLiteral("{%1}").arg(QLatin1String(key.param2));
            QString filled;
            for (qsizetype i = 0; i < expected.size();) {
              if (expected.mid(i).startsWith(first)) {
                filled += args[0].toString();
                i += first.size();
              } else if (expected.mid(i).startsWith(second)) {
                filled += args[1].toString();
                i += second.size();
              } else {
                filled += expected[i++];
              }
            }
            EXPECT_EQ(key.text(*l10n, args), filled) << lang << ": " << name << " " << n;
          }
          break;
        }
        case AppLocalizationsKey::Plural: {
          const QJsonObject forms = texts[name].toObject();
          ASSERT_TRUE(forms.contains("other")) << lang << ": " << name;
          for (qint64 n : {0, 1, 2, 5, 21, 100}) {
            QString expected;
            if (n == 0 && forms.contains("=0")) expected = forms["=0"].toString();
            else if (n == 1 && forms.contains("=1")) expected = forms["=1"].toString();
            else if (cldrOne(lang, n) && forms["=1"].toString().contains(placeholder)) expected = forms["=1"].toString();
            else expected = forms["other"].toString();
            expected.replace(placeholder, QString::number(n));
            EXPECT_EQ(key.text(*l10n, n), expected) << lang << ": " << name << " " << n;
          }
          break;
        }
      }
    }
  }
}

TEST(Localizations, SameTextRules) {
  const auto en = table("en");
  for (const QString& lang : kLanguages) {
    const auto l10n = table(lang);
    for (const auto& key : appLocalizationsCatalog()) {
      const QVariant arg = argFor(key, QStringLiteral("Ann, Bo"), 3);
      if (key.sameInAllLanguages) EXPECT_EQ(key.text(*l10n, arg), key.text(*en, arg)) << lang << ": " << key.name;
      if (key.sameAs) {
        auto other = std::find_if(appLocalizationsCatalog().begin(), appLocalizationsCatalog().end(),
                                  [&](const auto& k) { return QLatin1String(k.name) == QLatin1String(key.sameAs); });
        ASSERT_NE(other, appLocalizationsCatalog().end());
        EXPECT_EQ(key.text(*l10n, arg), other->text(*l10n, arg)) << lang << ": " << key.name << " vs " << key.sameAs;
      }
    }
  }
  // The navigation labels that stay English whatever the language.
  for (const QString& lang : kLanguages) {
    const auto l10n = table(lang);
    EXPECT_EQ(l10n->navBlf(), "BLF");
    EXPECT_EQ(l10n->navChat(), "Chat");
    EXPECT_EQ(l10n->navMeet(), "Meet");
  }
  // Keys that are translated do differ from English (no language was left half in English).
  for (const QString& lang : kLanguages) {
    if (lang == "en") continue;
    const auto l10n = table(lang);
    EXPECT_NE(l10n->loginSignInButton(), en->loginSignInButton()) << lang;
    EXPECT_NE(l10n->timeYesterday(), en->timeYesterday()) << lang;
    EXPECT_NE(l10n->callActionHold(), en->callActionHold()) << lang;
    EXPECT_NE(l10n->tutorialTransfersStep2Body(), en->tutorialTransfersStep2Body()) << lang;
  }
}

// Every language writes every text of its own: a text equal to the English one is a product
// name, a word that language shares with English ("Status" in German, "Notifications" in French)
// or an example value, and never an English phrase left in the table ("Customers", "Team Chat",
// "Mine", "Leave meeting"), with or without parameters.
TEST(Localizations, NoLanguageLeavesEnglishTextInItsTable) {
  // Names and words every language writes as English does.
  const QSet<QString> everywhere{"BLF", "Chat", "Meet", "Gemini", "ChatGPT", "Tesmo Softphone", "Tesmo Desktop Dialer",
                                 "Desktop v9.2.1 2026.10"};
  struct Shared {
    QSet<QString> texts;
    // Keys whose whole text that language writes alike (a parameter is all that differs, an
    // example value, a phrase the language shares).
    QSet<QString> keys;
  };
  const QMap<QString, Shared> shared{
      {"de",
       {{"AGENT", "Dashboard", "Details", "Emoji", "FEEDBACK", "Filter", "Host", "Live", "Manager", "Meeting", "NAVIGATION",
         "Offline", "Online", "Patches", "Pause", "STATUS", "Status", "System", "TEAMS", "Team", "Voicemail", "Voicemails",
         "Website", "Whiteboard", "Tesmo Meet", "Audio", "Video", "Text", "Zoom", "Hindi", "Filipino (Tagalog)", "Moderator"},
        {"aboutServerVersion", "settingsVersionLabel", "supervisorConfirmAgent"}}},
      {"es", {{"Host", "Original", "Emoji", "Audio", "General", "30 min", "Color", "Zoom", "Hindi"}, {"loginError", "blfExtensionLine", "scriptsExtension", "dialerMatchExt", "meetChatByteCount", "meetWebinarDateTime"}}},
      {"fr",
       {{"Contacts", "Pause", "APPLICATION", "Notifications", "Date", "30 min", "Minutes", "AGENT", "ACTION", "Agents",
         "Scripts", "Description", "Microphone", "Volume", "NAVIGATION", "Audio", "Messages", "Participants", "Contact",
         "Rectangle", "Violet", "Zoom", "Hindi", "Participant"},
        {"settingsVersionLabel", "audioMicrophoneFallback", "meetBarParticipantsCount", "meetHomeParticipantCount"}}},
      {"ja", {{"NEW"}, {"loginHostHint", "meetGuestLinkHint"}}},
      {"pt",
       {{"Host", "Offline", "Online", "Original", "Patches", "STATUS", "Status", "Scripts", "Emoji", "Volume", "Layout",
         "30 min", "Zoom"},
        {"keyBindingsQuotedKeys", "meetChatByteCount", "meetWebinarDateTime"}}},
      {"zh", {{}, {"loginHostHint", "meetGuestLinkHint"}}},
  };
  const auto en = table("en");
  for (const QString& lang : kLanguages) {
    if (lang == "en") continue;
    const auto l10n = table(lang);
    const Shared same = shared.value(lang);
    QStringList english;
    for (const auto& key : appLocalizationsCatalog()) {
      for (const QVariant& arg : {argFor(key, QStringLiteral("Ann"), 3), argFor(key, QStringLiteral("Ann"), 1)}) {
        const QString text = key.text(*l10n, arg);
        if (text != key.text(*en, arg) || everywhere.contains(text) || same.texts.contains(text) ||
            same.keys.contains(QLatin1String(key.name)))
          continue;
        english << QStringLiteral("%1: \"%2\"").arg(QLatin1String(key.name), text);
        break;
      }
    }
    EXPECT_TRUE(english.isEmpty()) << english.size() << " English texts in " << lang.toStdString() << ":\n"
                                   << english.join(QLatin1Char('\n')).toStdString();
  }
  const auto de = table("de");
  EXPECT_EQ(de->chatLobbyCustomers(), "Kunden");
  EXPECT_EQ(de->teamChatTitle(), "Team-Chat");
  EXPECT_EQ(de->chatTyping("Ann, Bo"), "Ann, Bo schreibt...");
  EXPECT_EQ(de->teamChatSelectedCount(4), "4 ausgewählt");
  EXPECT_EQ(table("es")->chatLobbyCustomers(), "Clientes");
  EXPECT_EQ(table("fr")->meetBarLeaveMeeting(), "Quitter la réunion");
  EXPECT_EQ(table("ja")->meetHomeParticipantCount(1), "参加者 1 人");
  EXPECT_EQ(table("pt")->meetHomeParticipantCount(1), "1 participante");
  EXPECT_EQ(table("zh")->teamChatMemberCount(2), "2 名成员");
}

TEST(Localizations, PluralTable) {
  struct Row {
    const char* lang;
    int n;
    const char* queues;       // dashboardQueuesMonitored
    const char* permissions;  // scheduleHostPermissionsChanged
    const char* members;      // teamChatMemberCount
  };
  const Row rows[] = {
      {"en", 0, "No queues assigned", "0 settings changed", "0 members"},
      {"en", 1, "1 queue monitored", "1 setting changed", "1 member"},
      {"en", 2, "2 queues monitored", "2 settings changed", "2 members"},
      {"en", 5, "5 queues monitored", "5 settings changed", "5 members"},
      {"de", 0, "Keine Warteschlangen zugewiesen", "0 Einstellungen geändert", "0 Mitglieder"},
      {"de", 1, "1 Warteschlange überwacht", "1 Einstellung geändert", "1 Mitglied"},
      {"de", 2, "2 Warteschlangen überwacht", "2 Einstellungen geändert", "2 Mitglieder"},
      {"de", 5, "5 Warteschlangen überwacht", "5 Einstellungen geändert", "5 Mitglieder"},
      {"es", 0, "Sin colas asignadas", "0 ajustes cambiados", "0 miembros"},
      {"es", 1, "1 cola supervisada", "1 ajuste cambiado", "1 miembro"},
      {"es", 2, "2 colas supervisadas", "2 ajustes cambiados", "2 miembros"},
      {"es", 5, "5 colas supervisadas", "5 ajustes cambiados", "5 miembros"},
      // French and Portuguese count 0 in the category one, but the forms for 1 write the digit 1:
      // 0 takes the other form instead of claiming one.
      {"fr", 0, "Aucune file assignée", "0 paramètres modifiés", "0 membres"},
      {"fr", 1, "1 file surveillée", "1 paramètre modifié", "1 membre"},
      {"fr", 2, "2 files surveillées", "2 paramètres modifiés", "2 membres"},
      {"fr", 5, "5 files surveillées", "5 paramètres modifiés", "5 membres"},
      {"pt", 0, "Nenhuma fila atribuída", "0 configurações alteradas", "0 membros"},
      {"pt", 1, "1 fila monitorada", "1 configuração alterada", "1 membro"},
      {"pt", 2, "2 filas monitoradas", "2 configurações alteradas", "2 membros"},
      {"pt", 5, "5 filas monitoradas", "5 configurações alteradas", "5 membros"},
      // Japanese and Chinese define no form for 1 here: 1 takes the other form.
      {"ja", 0, "キューが割り当てられていません", "0件の設定を変更", "メンバー 0 人"},
      {"ja", 1, "1つのキューを監視中", "1件の設定を変更", "メンバー 1 人"},
      {"ja", 2, "2つのキューを監視中", "2件の設定を変更", "メンバー 2 人"},
      {"ja", 5, "5つのキューを監視中", "5件の設定を変更", "メンバー 5 人"},
      {"zh", 0, "未分配队列", "已更改 0 项设置", "0 名成员"},
      {"zh", 1, "监控1个队列", "已更改 1 项设置", "1 名成员"},
      {"zh", 2, "监控2个队列", "已更改 2 项设置", "2 名成员"},
      {"zh", 5, "监控5个队列", "已更改 5 项设置", "5 名成员"},
  };
  for (const Row& r : rows) {
    const auto l10n = table(r.lang);
    EXPECT_EQ(l10n->dashboardQueuesMonitored(r.n), QString::fromUtf8(r.queues)) << r.lang << " " << r.n;
    EXPECT_EQ(l10n->scheduleHostPermissionsChanged(r.n), QString::fromUtf8(r.permissions)) << r.lang << " " << r.n;
    EXPECT_EQ(l10n->teamChatMemberCount(r.n), QString::fromUtf8(r.members)) << r.lang << " " << r.n;
  }
  EXPECT_EQ(table("en")->scheduleEmptyAllPast(3),
            "No upcoming meetings scheduled.\nTurn on Show past to see 3 that have already happened.");
  EXPECT_EQ(table("en")->scheduleEmptyAllPast(1),
            "No upcoming meetings scheduled.\nTurn on Show past to see the one that has already happened.");
  for (const QString& lang : kLanguages) {
    EXPECT_FALSE(table(lang)->scheduleEmptyAllPast(1).contains('1')) << lang;  // the form for 1 in every language
    EXPECT_TRUE(table(lang)->scheduleEmptyAllPast(3).contains('3')) << lang;
  }
}

TEST(Localizations, CldrCategoryOne) {
  struct Row {
    const char* lang;
    qint64 n;
    bool one;
  };
  const Row rows[] = {{"en", 1, true},  {"en", 0, false}, {"en", 2, false}, {"de", 1, true},  {"de", 0, false},
                      {"es", 1, true},  {"es", 0, false}, {"fr", 0, true},  {"fr", 1, true},  {"fr", 2, false},
                      {"pt", 0, true},  {"pt", 1, true},  {"pt", 2, false}, {"ja", 1, false}, {"ja", 0, false},
                      {"zh", 1, false}, {"zh", 5, false}};
  for (const Row& r : rows) EXPECT_EQ(tesmo::pluralCategoryIsOne(r.lang, r.n), r.one) << r.lang << " " << r.n;
}

TEST(Localizations, ParametersInPlace) {
  EXPECT_EQ(table("en")->dialLinkConfirmTitle("201"), "Call 201?");
  EXPECT_EQ(table("de")->dialLinkConfirmTitle("201"), "201 anrufen?");
  EXPECT_EQ(table("ja")->dialLinkConfirmTitle("201"), "201 に発信しますか？");
  EXPECT_EQ(table("en")->callOutputLabel(2), "Output 2");
  EXPECT_EQ(table("en")->voicemailsNewBadge(3), "3 new");
  EXPECT_EQ(table("ja")->voicemailsNewBadge(3), "新規3件");
  EXPECT_EQ(table("en")->appearanceFontSizePreview(115), "Sample text preview at 115%");
  EXPECT_EQ(table("en")->scheduleInvalidEmail("abc"), "“abc” is not a valid email address.");
  EXPECT_EQ(table("es")->scheduleInvalidEmail("abc"), "«abc» no es una dirección de correo válida.");
  EXPECT_EQ(table("fr")->loginError("x"), "Erreur : x");
  EXPECT_EQ(table("en")->callQueueFallback("Sales"), "Queue Sales");
  // A key taken as a function value behaves like the member.
  const auto de = table("de");
  std::function<QString(const QString&)> fallback = [&](const QString& q) { return de->callQueueFallback(q); };
  EXPECT_EQ(fallback("Support"), "Warteschlange Support");
  EXPECT_EQ(table("en")->teamChatMessageResults(-1), "Message results (-1)");
  EXPECT_EQ(table("de")->appearanceFontSizePreview(1000000), "Textvorschau bei 1000000%");  // no grouping
}

TEST(Localizations, Lookup) {
  for (const QString& lang : kLanguages) {
    EXPECT_EQ(lookupAppLocalizations(AppLocale::language(lang))->localeName(), lang);
    EXPECT_TRUE(tesmo::AppLocalizationsDelegate::isSupported(AppLocale::language(lang)));
  }
  // Country and script do not matter, only the language.
  EXPECT_EQ(lookupAppLocalizations(AppLocale{"de", {}, "AT"})->localeName(), "de");
  EXPECT_EQ(lookupAppLocalizations(QLocale("pt_PT"))->localeName(), "pt");
  EXPECT_EQ(lookupAppLocalizations(QLocale("zh_Hant_TW"))->localeName(), "zh");
  EXPECT_TRUE(tesmo::AppLocalizationsDelegate::isSupported(QLocale("fr_CA")));
  EXPECT_FALSE(tesmo::AppLocalizationsDelegate::isSupported(AppLocale::language("it")));
  EXPECT_FALSE(tesmo::AppLocalizationsDelegate::shouldReload());

  for (const AppLocale& bad : {AppLocale::language("it"), AppLocale{"he", {}, "IL"}, AppLocale::language("")}) {
    try {
      lookupAppLocalizations(bad);
      ADD_FAILURE() << "no error for " << bad.name();
    } catch (const std::invalid_argument& e) {
      const QString message = QString::fromUtf8(e.what());
      EXPECT_TRUE(message.startsWith(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". ")
                                         .arg(bad.name())))
          << message;
    }
  }
  // Qt replaces the deprecated code "iw" by Hebrew, which has no table.
  EXPECT_THROW(lookupAppLocalizations(QLocale("iw")), std::invalid_argument);
}

// A widget outside every scope (not yet placed in its window) reads English, and the first
// lookup of its kind is logged; nothing ends the program.
class UnplacedPanel : public QWidget {
  Q_OBJECT
};

TEST(Localizations, ScopeOfAWindow) {
  testenv::LogCapture log;
  QWidget window;
  auto* panel = new UnplacedPanel;
  panel->setObjectName(QStringLiteral("unplaced"));
  auto* label = new QLabel(panel);
  EXPECT_EQ(AppLocalizations::of(panel).localeName(), "en");
  EXPECT_EQ(AppLocalizations::of(panel).timeToday(), "Today");
  EXPECT_EQ(AppLocalizations::of(nullptr).localeName(), "en");
  const QStringList said = log.linesContainingAny({QStringLiteral("outside a localisation scope")});
  EXPECT_EQ(said.filter(QStringLiteral("UnplacedPanel \"unplaced\"")).size(), 1) << said.join(QLatin1Char('\n')).toStdString();

  auto* scope = tesmo::AppLocalizationsScope::install(&window, AppLocale::language("fr"));
  panel->setParent(&window);
  EXPECT_EQ(AppLocalizations::of(label).localeName(), "fr");
  EXPECT_EQ(AppLocalizations::of(&window).timeToday(), "Aujourd'hui");

  QSignalSpy changed(scope, &tesmo::AppLocalizationsScope::localeChanged);
  EXPECT_EQ(tesmo::AppLocalizationsScope::install(&window, AppLocale::language("ja")), scope);  // one scope per window
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(AppLocalizations::of(label).timeToday(), "今日");
  // An unsupported language leaves the scope as it was.
  EXPECT_THROW(scope->setLocale(AppLocale::language("it")), std::invalid_argument);
  EXPECT_EQ(AppLocalizations::of(label).localeName(), "ja");
  EXPECT_EQ(changed.count(), 1);
}

}  // namespace

#include "localizations_test.moc"
