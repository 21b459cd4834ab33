/*
 * Turns launch at login on or off by writing or deleting a single desktop entry. toggle does the
 * file work, taking the location from entryPath and the content from entryText, which quotes the
 * program's path for the Exec line. Each failure in toggle is reported on standard error and
 * returned as false.
 */
#include "tesmo_desktop/core/utils/auto_launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>

namespace tesmo {
namespace {

void reportFailure(const QString& error) {
  std::fprintf(stderr, "Failed to manage login items: %s\n", qPrintable(error));
}

}  // namespace

QString AutoLauncher::entryPath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored just like an unset one.
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/autostart/") + kEntryName;
}

QString AutoLauncher::quoteExecArgument(const QString& argument) {
  // Desktop entry quoting: inside double quotes, backslash-escape " ` $ and \ ; a literal
  // percent sign is written twice. The Exec value is then itself a string value, whose
  // backslashes are escaped once more.
  QString quoted;
  for (const QChar c : argument) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    quoted += c;
  }
  quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
  // Must come after the loop, so that the backslashes added there are doubled too: /opt/a$b
  // becomes "/opt/a\\$b", and a backslash in the path ends up as four.
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return quoted;
}

QString AutoLauncher::entryText(const QString& programPath) {
  QString text;
  text += QStringLiteral("[Desktop Entry]\n");
  text += QStringLiteral("Type=Application\n");
  text += QStringLiteral("Name=Tesmo\n");
  text += QStringLiteral("Exec=") + quoteExecArgument(programPath) + QLatin1Char('\n');
  text += QStringLiteral("Terminal=false\n");
  text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
  return text;
}

bool AutoLauncher::toggle(bool add) {
  const QString path = entryPath();
  if (!add) {
    // Removing an entry that is not there counts as success, so switching off twice is harmless.
    if (!QFile::exists(path)) return true;
    if (!QFile::remove(path)) {
      reportFailure(QStringLiteral("cannot remove %1").arg(path));
      return false;
    }
    return true;
  }
  // Symbolic links are resolved here; the result is empty when the file no longer exists at that
  // path.
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  if (program.isEmpty()) {
    reportFailure(QStringLiteral("the running program's path is unknown"));
    return false;
  }
  // A line break would end the Exec line early and turn the rest of the path into a line of its
  // own.
  if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r'))) {
    reportFailure(QStringLiteral("the program's path cannot be written into a desktop entry"));
    return false;
  }
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    reportFailure(QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath()));
    return false;
  }
  // The text goes to a temporary file that replaces the entry only in commit, so a failure leaves
  // an earlier entry whole. commit also fails after a failed write, which is why the write's own
  // result is not checked.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    reportFailure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return false;
  }
  file.write(entryText(program).toUtf8());
  if (!file.commit()) {
    reportFailure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return false;
  }
  return true;
}

}  // namespace tesmo
