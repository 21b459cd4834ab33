// The rules for what others wrote: names and file names made fit to show and save, and values
// written to the log as escapes where they could start a line of their own or turn it around.
#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/safe_text.h"
#include "tests/support/test_env.h"

namespace {

// Pins how text from outside is made fit to show, to save and to log. Names and file names lose
// the characters that hide or reorder text, and file names also get underscores where a character
// could not stand in one. Log values keep such characters visible as escapes instead. The tables
// pair each input with its exact result, and the last test also goes through the logger to show
// that it applies the same escapes itself.
TEST(SafeText, NamesLoseWhatHidesOrTurnsThemAndKeepALineLength) {
  struct Case {
    const char* label;
    QString given;
    QString shown;
  };
  // Blanks are not merged: the carriage return and the line feed each become one, which leaves two
  // between Ann and Lee, while U+2028 leaves one before X. Trimming comes after the removals, so
  // an input of hidden characters and a blank ends up empty.
  const Case cases[] = {
      {"an override turns the text", QString::fromUtf8("Bo\u202Enimda"), QStringLiteral("Bonimda")},
      {"isolates and marks", QString::fromUtf8("\u2067Eve\u2069\u200F\u061C"), QStringLiteral("Eve")},
      {"NUL and other controls", QStringLiteral("A") + QChar(0) + u'n' + QChar(0x1B) + u'n' + QChar(0x7F) + QChar(0x9B),
       QStringLiteral("Ann")},
      {"invisible formatting", QString::fromUtf8("Z\u200Bo\u2060e\uFEFF\u00AD"), QStringLiteral("Zoe")},
      {"tag characters", QStringLiteral("Kim") + QString::fromUcs4(U"\U000E0041\U000E0042"), QStringLiteral("Kim")},
      {"line breaks become blanks, the ends trimmed", QStringLiteral("  Ann\r\nLee\u2028X  "), QStringLiteral("Ann  Lee X")},
      {"joiners of real scripts and emoji stay", QString::fromUtf8("\u0645\u06CC\u200C\u062E \U0001F469\u200D\U0001F4BB"),
       QString::fromUtf8("\u0645\u06CC\u200C\u062E \U0001F469\u200D\U0001F4BB")},
      {"a lone surrogate goes", QStringLiteral("a") + QChar(0xD800) + u'b', QStringLiteral("ab")},
      {"nothing left", QString::fromUtf8("\u202E\u200B "), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(platform::safeName(c.given), c.shown);
  }
  // At most 128 units, never half a pair, whatever the length given.
  EXPECT_EQ(platform::safeName(QString(65536, QLatin1Char('n'))).size(), platform::kSafeNameChars);
  // The 127 letters and the first emoji, two units long, make 129, one over the limit of 128.
  // Cutting at 128 would split the pair, so the whole emoji goes and 127 units remain.
  const QString pairs = QString(127, QLatin1Char('n')) + QString::fromUtf8("\U0001F600\U0001F600");
  EXPECT_EQ(platform::safeName(pairs), QString(127, QLatin1Char('n')));
}

TEST(SafeText, FileNamesShowAndSaveAlike) {
  struct Case {
    const char* given;
    const char* saved;
  };
  // Here a line break becomes an underscore, not a blank. In the path the slashes are replaced and
  // the dots may stay, since they no longer step through folders; a bare ".." names the parent
  // folder by itself, so its dots are replaced too. The fallback is used when nothing is left.
  const Case cases[] = {
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"a:b*c.png", "a_b_c.png"},
      {"re\nport.pdf", "re_port.pdf"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..", "__"},
      {"   ", "fallback"},
      {"\u2067\u200B", "fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(platform::safeFileName(QString::fromUtf8(c.given), QStringLiteral("fallback")), QString::fromUtf8(c.saved));
  }
  // The name has 304 characters, so the cut must come out of the part before the extension for
  // ".pdf" to survive.
  const QString longName = QString(300, QLatin1Char('x')) + QStringLiteral(".pdf");
  EXPECT_EQ(platform::safeFileName(longName, QString()).size(), platform::kSafeFileNameChars);
  EXPECT_TRUE(platform::safeFileName(longName, QString()).endsWith(QStringLiteral(".pdf")));
}

TEST(SafeText, ALogLineQuotesOutsideValuesAsEscapes) {
  const QString forged = QStringLiteral("Europe/Rome\r\nScheduleService: a line of its own") + QChar(0x1B) + QStringLiteral("[2J") +
                         QChar(0x202E) + QChar(0);
  EXPECT_EQ(platform::logSafe(forged),
            QStringLiteral("Europe/Rome\\r\\nScheduleService: a line of its own\\x1b[2J\\u202e\\x00"));
  EXPECT_EQ(platform::logSafe(QStringLiteral("plain text, naïve café \u00e9")), QStringLiteral("plain text, naïve café \u00e9"));
  EXPECT_EQ(platform::logSafe(QStringLiteral("tab\there")), QStringLiteral("tab\\there"));

  testenv::LogCapture logs;
  platform::logLine(QStringLiteral("Component"), forged);
  // Here the first part holds a line break as well, so each part has to be escaped; they are
  // joined with no blank between them.
  platform::logLine(QStringLiteral("Component"), QStringLiteral("first\n"), forged);
  const QStringList lines = logs.linesContainingAny({QStringLiteral("Component: ")});
  // Two calls must give two lines, and the assertion stops the test before at() could reach past
  // the end of the list.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines.at(0), QStringLiteral("Component: ") + platform::logSafe(forged));
  EXPECT_EQ(lines.at(1), QStringLiteral("Component: first\\n") + platform::logSafe(forged));
}

}  // namespace
