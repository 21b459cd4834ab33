#pragma once
// A private X display (Xvfb, 1920 x 1080) with one window on it (xclock): the sources the
// screen-share picker lists, for tests that share a screen.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>

#include "tesmo_meet/src/media/meet_screen_sources.h"
#include "tests/support/test_env.h"

namespace testenv {

class XDisplay {
 public:
  XDisplay() {
    for (int n = 90 + int(QCoreApplication::applicationPid() % 400); n < 999 && name_.isEmpty(); n += 7) {
      if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
      server_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                              // No reset when its last client goes: a capture opened
                                              // while it resets fails ("Could not open X display").
                                              QStringLiteral("-noreset")});
      const QString name = QStringLiteral(":%1").arg(n);
      // Ours only while our server runs (one that lost the race for the number leaves another's).
      if (testenv::waitUntil([&] { return server_.state() == QProcess::Running && !tesmo::meet::listX11ScreenSources(name).isEmpty(); },
                             std::chrono::seconds(20)) &&
          server_.state() == QProcess::Running)
        name_ = name;
    }
    if (name_.isEmpty()) return;
    window_.start(QStringLiteral("xclock"), {QStringLiteral("-display"), name_, QStringLiteral("-update"), QStringLiteral("1")});
  }
  ~XDisplay() {
    for (QProcess* p : {&window_, &server_}) {
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(2000);
    }
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  QString name() const { return name_; }

 private:
  QProcess server_;
  QProcess window_;
  QString name_;
};

}  // namespace testenv
