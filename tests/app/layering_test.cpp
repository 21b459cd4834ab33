// The App's layers as its sources include them: the long-lived services of core/ never include
// the root (app/), and a feature reaches the root only through its wiring files
// (<name>_wiring.h and .cpp), which the root calls. Every include that breaks the rule is listed
// with its file and line.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// The includes of the root (tesmo_desktop/app/...) in the sources under folder, as
// "path:line: include", except in the files that allowed() lets through.
QStringList rootIncludesUnder(const QString& folder, const std::function<bool(const QString& fileName)>& allowed) {
  const QDir source(QStringLiteral(TESMO_TEST_SOURCE_DIR));
  static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[\"<]tesmo_desktop/app/[^\">]+[\">]"));
  QStringList found;
  QDirIterator it(source.filePath(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (allowed(it.fileName())) continue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      found << source.relativeFilePath(path) + QStringLiteral(": unreadable");
      continue;
    }
    QTextStream in(&file);
    for (int line = 1; !in.atEnd(); ++line) {
      const QString text = in.readLine();
      if (include.match(text).hasMatch()) found << QStringLiteral("%1:%2: %3").arg(source.relativeFilePath(path)).arg(line).arg(text.trimmed());
    }
  }
  found.sort();
  return found;
}

TEST(Layering, CoreNeverIncludesTheRoot) {
  const QStringList found = rootIncludesUnder(QStringLiteral("tesmo_desktop/core"), [](const QString&) { return false; });
  EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

TEST(Layering, FeaturesReachTheRootOnlyThroughTheirWiringFiles) {
  const QStringList found = rootIncludesUnder(QStringLiteral("tesmo_desktop/features"), [](const QString& name) {
    return name.endsWith(QLatin1String("_wiring.h")) || name.endsWith(QLatin1String("_wiring.cpp"));
  });
  EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The rule reads the real tree: the folders are there and hold sources.
TEST(Layering, TheCheckedFoldersHoldTheSources) {
  const QDir source(QStringLiteral(TESMO_TEST_SOURCE_DIR));
  for (const char* folder : {"tesmo_desktop/core", "tesmo_desktop/features", "tesmo_desktop/app"}) {
    QDirIterator it(source.filePath(QLatin1String(folder)), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_TRUE(it.hasNext()) << folder;
  }
  // The root itself is found by the same pattern (the check would see an include of it).
  EXPECT_FALSE(rootIncludesUnder(QStringLiteral("tesmo_desktop/app"), [](const QString&) { return false; }).isEmpty());
}

}  // namespace
