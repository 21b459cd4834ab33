// main() of every test program: environment defaults, the application object, trust in the
// tenant simulator's CA, private preferences and an in-memory credential store.
#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include "platform/tls.h"
#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  auto setDefault = [](const char* name, const char* value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
  };
  setDefault("QT_QPA_PLATFORM", "offscreen");
  testenv::setSimEnvironmentDefaults();
  setDefault("TESMO_SIM_DIR", TESMO_TEST_SIM_DIR);
  setDefault("QT_LOGGING_RULES", "qt.qpa.*=false");

  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(TESMO_APP_VERSION));
  if (QFile::exists(qEnvironmentVariable(platform::kExtraCaEnv))) platform::applyExtraCaFromEnvironment();
  testenv::resetStores();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
