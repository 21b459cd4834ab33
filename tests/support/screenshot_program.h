#pragma once
// The start of a screenshot program (not a test): a program a person runs under Xvfb against
// the tenant simulator of this build to save pictures of the running root.
#include <QString>

namespace testenv {

// Call after the QApplication (and setSimEnvironmentDefaults() of test_env.h before it):
// trusts the simulator's CA, starts from a fresh preferences file and credential store, and
// returns the output folder the first argument names (the current folder without one), created.
QString startScreenshotRun();

// Saves the whole X screen as the window manager shows it to OUT/name.png (ImageMagick's
// import) and prints "saved PATH" or "NOT SAVED PATH".
void saveScreen(const QString& outDir, const QString& name);

}  // namespace testenv
