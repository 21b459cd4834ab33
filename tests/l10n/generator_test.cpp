// The build-time check of the text files: a language that lacks a key, uses another parameter or
// breaks a same-text rule stops the generator (and with it the build) with a message naming it.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

// Base names of the text files that generate() copies. A file in the source directory under a name
// not listed here never reaches the generator in these tests.
const QStringList kLanguages = {"de", "en", "es", "fr", "ja", "pt", "zh"};

// What one generator run leaves behind, held as plain values because the directory it ran in is
// gone by the time a test looks at them.
struct Result {
  int exitCode;
  QString errors;
  bool wroteTables;
};

// Copies the real text files, lets edit change them, and runs the generator on the copy.
Result generate(const std::function<void(const QString& dir)>& edit) {
  // Deleted with all its contents when generate() returns, so the check for the written header has
  // to happen inside this function.
  QTemporaryDir tmp;
  const QString texts = tmp.filePath("texts");
  QDir().mkpath(texts);
  for (const QString& lang : kLanguages) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a Result.
    EXPECT_TRUE(QFile::copy(QStringLiteral(TESMO_L10N_TEXTS_DIR "/%1.json").arg(lang), texts + "/" + lang + ".json"));
  }
  // Runs after all languages are copied and before the process starts, so an edit may change or
  // delete any of the files.
  edit(texts);
  QProcess p;
  p.start(QStringLiteral(TESMO_PYTHON3),
          {QStringLiteral(TESMO_L10N_GENERATOR), "--texts", texts, "--out", tmp.filePath("out")});
  // The exit code and the error output are complete only once the process has ended. A run longer
  // than 60 seconds fails here instead of hanging the test.
  EXPECT_TRUE(p.waitForFinished(60000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardError()), QFile::exists(tmp.filePath("out/app_localizations.h"))};
}

// Reads the whole file into an object, applies the change and writes it back. A QJsonObject holds
// one value per key, so this way cannot produce a key written twice; that row edits the bytes
// itself. A failed ASSERT leaves only this function, and generate() then still runs the generator.
void editJson(const QString& dir, const QString& lang, const std::function<void(QJsonObject&)>& change) {
  QFile f(dir + "/" + lang + ".json");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  // QFile refuses to open a file that is already open, so the reading handle is closed before the
  // writing one is opened.
  f.close();
  change(o);
  // Truncate matters when the new text is shorter: the old tail would otherwise stay behind it and
  // make the JSON invalid.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QJsonDocument(o).toJson());
}

TEST(L10nGenerator, RealTextsPass) {
  // An edit that does nothing. If the real texts fail by themselves, the rows below may fail for
  // that reason too, so look at this test first.
  const Result r = generate([](const QString&) {});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_TRUE(r.wroteTables);
}

TEST(L10nGenerator, FaultsStopTheBuild) {
  struct Row {
    const char* what;
    std::function<void(const QString&)> edit;
    // Looked for anywhere in the error output, so the generator may print more around it.
    const char* message;
  };
  const Row rows[] = {
      {"missing key", [](const QString& d) { editJson(d, "de", [](QJsonObject& o) { o.remove("callActionHold"); }); },
       "de.json: key 'callActionHold' missing"},
      {"other parameter name",
       [](const QString& d) {
         editJson(d, "fr", [](QJsonObject& o) { o["dialLinkConfirmTitle"] = "Appeler le {numero} ?"; });
       },
       "fr.json: dialLinkConfirmTitle: unknown parameter(s) {numero}"},
      {"parameter left out",
       [](const QString& d) { editJson(d, "ja", [](QJsonObject& o) { o["updateReady"] = "準備ができました"; }); },
       "ja.json: updateReady: parameter {version} missing"},
      {"parameter twice",
       [](const QString& d) { editJson(d, "es", [](QJsonObject& o) { o["loginError"] = "{error}: {error}"; }); },
       "es.json: loginError: parameter {error} used 2 times"},
      {"plural without other",
       [](const QString& d) {
         // The inner braces are one key and value pair: the plural object keeps only the "=1" form
         // and loses "other".
         editJson(d, "pt", [](QJsonObject& o) { o["dashboardQueuesMonitored"] = QJsonObject{{"=1", "1 fila"}}; });
       },
       "pt.json: dashboardQueuesMonitored: plural form 'other' missing"},
      {"plural given as plain text",
       [](const QString& d) { editJson(d, "zh", [](QJsonObject& o) { o["teamChatMemberCount"] = "{count} members"; }); },
       "zh.json: teamChatMemberCount: plural forms expected"},
      {"same-in-all key translated",
       [](const QString& d) { editJson(d, "de", [](QJsonObject& o) { o["navMeet"] = "Besprechung"; }); },
       "de.json: navMeet must be the same as in English"},
      {"paired keys differ",
       [](const QString& d) { editJson(d, "fr", [](QJsonObject& o) { o["commonClose"] = "Fermer la fenêtre"; }); },
       "fr.json: transferCloseTooltip must be the same text as commonClose"},
      {"key unknown to English",
       [](const QString& d) { editJson(d, "es", [](QJsonObject& o) { o["callActionPark"] = "Aparcar"; }); },
       "es.json: 'callActionPark' is not a key of en.json"},
      {"second of two parameters left out",
       [](const QString& d) {
         // Keeps {name} and drops {position}, which shows that finding the first parameter does
         // not end the check.
         editJson(d, "de", [](QJsonObject& o) { o["meetStageHandRaisedInLine"] = "{name} hat sich gemeldet"; });
       },
       "de.json: meetStageHandRaisedInLine: parameter {position} missing"},
      {"the form for one leaves out the argument that is not the count",
       [](const QString& d) {
         editJson(d, "fr", [](QJsonObject& o) {
           // The "other" form uses both {name} and {count}, so only the "=1" form is at fault, and
           // the message must name that form in brackets.
           o["meetRosterNameAndOthersWantToJoin"] =
               QJsonObject{{"=1", "1 personne souhaite rejoindre"}, {"other", "{name} et {count} autres personnes souhaitent rejoindre"}};
         });
       },
       "fr.json: meetRosterNameAndOthersWantToJoin [=1]: parameter {name} missing"},
      {"three placeholders",
       [](const QString& d) {
         editJson(d, "en", [](QJsonObject& o) {
           o["@meetStageHandRaisedInLine"] =
               QJsonObject{{"placeholders", QJsonObject{{"name", "text"}, {"position", "int"}, {"queue", "text"}}}};
         });
       },
       "en.json: @meetStageHandRaisedInLine: a key takes one or two placeholders"},
      {"plural count that is not one of the placeholders",
       [](const QString& d) {
         editJson(d, "en", [](QJsonObject& o) {
           // "plural" names count, but the placeholders are name and others. In the expected
           // message the second "count" is that name.
           o["@meetRosterNameAndOthersWantToJoin"] =
               QJsonObject{{"plural", "count"}, {"placeholders", QJsonObject{{"name", "text"}, {"others", "int"}}}};
         });
       },
       "en.json: @meetRosterNameAndOthersWantToJoin: the plural count count must be one of the placeholders, as int"},
      {"language file missing", [](const QString& d) { QFile::remove(d + "/zh.json"); }, "zh.json: missing"},
      {"key written twice",
       [](const QString& d) {
         QFile f(d + "/ja.json");
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         QByteArray text = f.readAll();
         // Needs exactly these bytes in ja.json, comma included. If the entry is reworded or moved
         // to the end of the object, nothing is replaced, the generator finds no fault and this
         // row fails.
         text.replace("\"trayExit\": \"終了\",", "\"trayExit\": \"終了\",\n  \"trayExit\": \"出口\",");
         f.resize(0);
         f.write(text);
       },
       "ja.json: key 'trayExit' appears twice"},
  };
  for (const Row& row : rows) {
    // Each row starts from a fresh copy, so faults do not add up from one row to the next.
    const Result r = generate(row.edit);
    EXPECT_EQ(r.exitCode, 1) << row.what;
    // Python also exits with 1 on an uncaught exception, so the exit code alone does not prove
    // that the intended fault was found; the message does.
    EXPECT_TRUE(r.errors.contains(QString::fromUtf8(row.message))) << row.what << ": " << r.errors;
    // A fault must leave no header behind, or a later build step could pick up tables made from
    // faulty texts.
    EXPECT_FALSE(r.wroteTables) << row.what;
  }
}

}  // namespace
