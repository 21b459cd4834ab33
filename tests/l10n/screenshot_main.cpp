// Shows the sample form in Japanese and German side by side on the X screen and saves a
// screenshot of the whole screen (run under Xvfb: tests/l10n/take-screenshots OUT.png).
#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tests/l10n/sample_form.h"

// Takes an optional output path and an optional comma-separated language list: "fr,es" gives two
// forms, left to right. The exit code tells only whether the image was saved; clipped or
// undrawable texts are printed but do not change it.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("l10n-ja-de.png");
  QStringList languages = {"ja", "de"};
  if (argc > 2) languages = QString::fromLocal8Bit(argv[2]).split(',');

  QWidget window;
  window.setWindowTitle(QStringLiteral("Tesmo localisation preview"));
  auto* row = new QHBoxLayout(&window);
  std::vector<std::unique_ptr<tesmo::AppLocalizations>> tables;
  QList<QWidget*> forms;
  for (const QString& lang : languages) {
    tables.push_back(tesmo::lookupAppLocalizations(tesmo::AppLocale::language(lang)));
    forms << l10ntest::buildSampleForm(*tables.back(), &window);
    row->addWidget(forms.back());
  }
  window.move(0, 0);
  l10ntest::showFitted(&window);
  // The delay lets the event loop show and paint the window before it is measured and grabbed.
  // Capturing by reference works because exec() keeps main's locals alive until the callback calls
  // exit().
  QTimer::singleShot(800, [&] {
    // forms and languages were filled in the same order, so one index serves both.
    for (int i = 0; i < forms.size(); ++i) {
      const QStringList clipped = l10ntest::clippedTexts(forms[i]) + l10ntest::textsWithMissingGlyphs(forms[i]);
      std::printf("%s: %s\n", qPrintable(languages[i]), clipped.isEmpty() ? "all texts fit" : qPrintable(clipped.join("; ")));
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    std::printf("screen %dx%d saved to %s\n", shot.width(), shot.height(), qPrintable(out));
    app.exit(shot.save(out) ? 0 : 1);
  });
  return app.exec();
}
