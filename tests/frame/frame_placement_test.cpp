// Where the first window of a fresh installation appears: the real program on its own X
// server (Xvfb) under a real window manager (openbox). Its whole frame, the window manager's
// title bar and borders included, lies in the bottom-right corner of the work area, and it carries
// the program's icon.
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

QString run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  process.waitForFinished(5000);
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QList<int> numbersAfter(const QString& text, const QString& key) {
  QList<int> numbers;
  const int at = text.indexOf(key);
  if (at < 0) return numbers;
  const QString line = text.mid(at + key.size()).section(QLatin1Char('\n'), 0, 0);
  auto it = QRegularExpression(QStringLiteral("-?\\d+")).globalMatch(line);
  while (it.hasNext()) numbers << it.next().captured().toInt();
  return numbers;
}

// The X server, the window manager and the program, each ended with the test.
struct Desktop {
  QProcess xvfb, wm, program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  ~Desktop() {
    for (QProcess* p : {&program, &wm, &xvfb}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(1000);
    }
  }
};

TEST(FramePlacement, TheFirstWindowsFrameLiesInTheBottomRightCornerOfTheWorkAreaAndCarriesTheProgramsIcon) {
  for (const char* tool : {"Xvfb", "openbox", "xwininfo", "xprop"}) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        << tool << " is missing: run scripts/install-deps";
  }
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  Desktop d;
  // Xvfb picks a free display and writes its number to the given descriptor (stdout here).
  d.xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                         QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                         QStringLiteral("tcp")});
  QString display;
  ASSERT_TRUE(testenv::waitUntil([&] {
    d.xvfb.waitForReadyRead(50);
    display += QString::fromLatin1(d.xvfb.readAllStandardOutput());
    return display.contains(QLatin1Char('\n'));
  }));
  d.env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display.trimmed());
  d.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  d.env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  d.env.insert(QStringLiteral("TESMO_PREFERENCES_FILE"), home.filePath(QStringLiteral("prefs.json")));
  d.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  d.wm.setProcessEnvironment(d.env);
  d.wm.setProcessChannelMode(QProcess::MergedChannels);
  d.wm.start(QStringLiteral("openbox"), {});
  // The window manager is up once it publishes the work area on the root window. On a loaded
  // machine that can take a while; one that ended before (it found no usable display yet) is
  // started again.
  QList<int> area;
  QByteArray wmOutput;
  int wmStarts = 1;
  ASSERT_TRUE(testenv::waitUntil([&] {
    wmOutput += d.wm.readAll();
    if (d.wm.state() == QProcess::NotRunning && wmStarts < 5) {
      ++wmStarts;
      d.wm.start(QStringLiteral("openbox"), {});
    }
    area = numbersAfter(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}, d.env),
                        QStringLiteral("="));
    return area.size() >= 4;
  }, std::chrono::seconds(30))) << "openbox started " << wmStarts << " time(s), said: " << wmOutput.toStdString();
  const QRect workArea(area[0], area[1], area[2], area[3]);

  d.program.setProcessEnvironment(d.env);
  d.program.setProcessChannelMode(QProcess::MergedChannels);
  d.program.start(testenv::binaryDir() + QStringLiteral("/bin/tesmo-desktop"), {});
  QByteArray output;
  ASSERT_TRUE(testenv::waitUntil([&] {
    d.program.waitForReadyRead(50);
    output += d.program.readAll();
    return output.contains("main window shown");
  }, std::chrono::seconds(30))) << output.toStdString();

  // The frame as the window manager reports it: the client's place and its frame extents.
  QRect frame;
  auto readFrame = [&] {
    const QString list = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")}, d.env);
    const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("0x[0-9a-f]+")).match(list);
    if (!id.hasMatch()) return false;
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id.captured()}, d.env);
    const QString extents =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), id.captured(), QStringLiteral("_NET_FRAME_EXTENTS")}, d.env);
    const QList<int> x = numbersAfter(info, QStringLiteral("Absolute upper-left X:"));
    const QList<int> y = numbersAfter(info, QStringLiteral("Absolute upper-left Y:"));
    const QList<int> w = numbersAfter(info, QStringLiteral("Width:"));
    const QList<int> h = numbersAfter(info, QStringLiteral("Height:"));
    const QList<int> e = numbersAfter(extents, QStringLiteral("="));  // left, right, top, bottom
    if (x.isEmpty() || y.isEmpty() || w.isEmpty() || h.isEmpty() || e.size() < 4) return false;
    frame = QRect(x[0] - e[0], y[0] - e[2], w[0] + e[0] + e[1], h[0] + e[2] + e[3]);
    return e[2] > 0 && frame.right() == workArea.right() && frame.bottom() == workArea.bottom();
  };
  EXPECT_TRUE(testenv::waitUntil(readFrame, std::chrono::seconds(8)))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " in work area "
      << workArea.width() << "x" << workArea.height();
  EXPECT_TRUE(workArea.contains(frame));

  // The window carries the program's icon at every size it is drawn at, for task bars and window lists.
  const QString list = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")}, d.env);
  const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("0x[0-9a-f]+")).match(list);
  ASSERT_TRUE(id.hasMatch()) << list.toStdString();
  // xprop cuts a long property short unless told a larger length (the eight sizes take 360 KiB).
  const QString icon = run(QStringLiteral("xprop"),
                           {QStringLiteral("-len"), QStringLiteral("4000000"), QStringLiteral("-id"), id.captured(),
                            QStringLiteral("_NET_WM_ICON")},
                           d.env);
  QList<int> sides;
  static const QRegularExpression size(QStringLiteral(R"(Icon \((\d+) x (\d+)\))"));
  for (auto it = size.globalMatch(icon); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    EXPECT_EQ(m.captured(1), m.captured(2));
    sides << m.captured(1).toInt();
  }
  std::sort(sides.begin(), sides.end());
  EXPECT_EQ(sides, (QList<int>{16, 22, 24, 32, 48, 64, 128, 256})) << icon.left(400).toStdString();
}

}  // namespace
