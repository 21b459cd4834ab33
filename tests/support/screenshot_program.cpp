/*
 * Prepares a screenshot run with the simulator's certificates and fresh stores, then captures the
 * X root window through an external command.
 */
#include "tests/support/screenshot_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <cstdio>

#include "platform/tls.h"
#include "tests/support/test_env.h"

namespace testenv {

QString startScreenshotRun() {
  platform::applyExtraCaFromEnvironment();
  const QString outDir = QCoreApplication::arguments().value(1, QStringLiteral("."));
  QDir().mkpath(outDir);
  resetStores();
  return outDir;
}

void saveScreen(const QString& outDir, const QString& name) {
  const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
  // Blocks until the command ends; one that cannot be started gives a negative result and so
  // counts as not saved.
  const bool saved = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) == 0;
  std::printf("%s %s\n", saved ? "saved" : "NOT SAVED", qPrintable(path));
  std::fflush(stdout);
}

}  // namespace testenv
