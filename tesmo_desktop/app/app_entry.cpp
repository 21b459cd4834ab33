/*
 * Fills the host's main window with a centred title, then shows it and reports success as 0.
 */
#include "tesmo_desktop/app/app_entry.h"

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/log.h"

extern "C" int tesmo_app_start(QWidget* mainWindow, platform::Engine* engine) {
  Q_UNUSED(engine);
  auto* window = qobject_cast<QMainWindow*>(mainWindow);
  // Null, or a widget that is no QMainWindow, ends here with nothing built.
  if (!window) return 1;
  platform::logLine(QStringLiteral("app"), QStringLiteral("starting"));
  auto* central = new QWidget(window);
  auto* layout = new QVBoxLayout(central);
  auto* title = new QLabel(QStringLiteral("Tesmo Desktop"), central);
  title->setTextFormat(Qt::PlainText);
  QFont font = title->font();
  font.setPointSize(18);
  title->setFont(font);
  layout->addStretch();
  layout->addWidget(title, 0, Qt::AlignCenter);
  layout->addStretch();
  // The window takes ownership of central, and the label goes with it.
  window->setCentralWidget(central);
  window->setWindowTitle(QStringLiteral("Tesmo"));
  window->resize(920, 660);
  window->show();
  return 0;
}
