// Measures the whiteboard surface with 10,000 elements on the board (a program to run by hand,
// not a test): the first full frame; drawing a stroke (each pointer move, from the event to the
// painted frame, and the painted frame alone); and zooming with the wheel (each notch, from the
// event to the painted frame). Prints median, 95th percentile and worst, and how many frames
// missed their budget. Run on a display (scripts/with-session gives one):
//   scripts/with-session build/bin/meet_whiteboard_bench [elements]
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tesmo_meet/src/controllers/meet_whiteboard_controller.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_view.h"

using namespace tesmo::meet;

namespace {

struct Summary {
  double median = 0, p95 = 0, worst = 0;
  int over = 0;
};

Summary summarise(std::vector<double> ms, double budget) {
  Summary s;
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  s.median = ms[ms.size() / 2];
  s.p95 = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.95))];
  s.worst = ms.back();
  s.over = int(std::count_if(ms.begin(), ms.end(), [budget](double v) { return v > budget; }));
  return s;
}

void print(const char* what, const Summary& s, size_t n, double budget) {
  std::printf("%-38s n=%4zu  median %6.2f ms  p95 %6.2f ms  worst %6.2f ms  over %.1f ms: %d\n", what, n, s.median, s.p95,
              s.worst, budget, s.over);
}

// A document of `count` pen strokes of 24 points each, spread over the board.
MeetBoardDocument boardOf(int count) {
  MeetBoardDocument document;
  QRandomGenerator random(7);
  QList<QJsonObject> operations;
  operations.reserve(count);
  for (int i = 0; i < count; ++i) {
    double x = random.generateDouble() * 0.9 + 0.05;
    double y = random.generateDouble() * 0.9 + 0.05;
    QJsonArray points;
    for (int p = 0; p < 24; ++p) {
      points.append(QJsonArray{x, y});
      x = std::clamp(x + (random.generateDouble() - 0.5) * 0.01, 0.0, 1.0);
      y = std::clamp(y + (random.generateDouble() - 0.5) * 0.01, 0.0, 1.0);
    }
    const QRgb colour = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    operations.append(QJsonObject{{"type", "stroke"},
                                  {"element", QJsonObject{{"id", QStringLiteral("e%1").arg(i)}, {"kind", "pen"},
                                                          {"points", points}, {"color", qint64(colour)},
                                                          {"width", 2 + int(random.bounded(6))}}}});
  }
  document.apply(operations);
  return document;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;

  MeetWhiteboardController controller;
  MeetWhiteboardState state;
  state.version = 1;
  state.sequence = 1;
  state.document = boardOf(count);
  controller.applyState(state);

  MeetWhiteboardViewInputs inputs;
  inputs.controller = &controller;
  inputs.editable = true;
  inputs.submit = [](MeetBoardOperations) -> QCoro::Task<void> { co_return; };
  MeetWhiteboardView view(inputs);
  view.resize(1280, 800);
  view.show();
  QWidget* canvas = view.canvas();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  std::printf("elements %d, canvas %dx%d, device pixel ratio %.1f\n", int(controller.elements().size()), canvas->width(),
              canvas->height(), canvas->devicePixelRatioF());

  QElapsedTimer timer;
  timer.start();
  canvas->repaint();
  std::printf("%-38s %.2f ms\n", "first full frame (after settling)", timer.nsecsElapsed() / 1e6);

  const auto send = [canvas](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, canvas->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
  };

  // Drawing: press, then 300 moves, each followed by the frame it causes.
  std::vector<double> toPixel, paintOnly;
  const double y0 = canvas->height() * 0.4;
  QPointF at(canvas->width() * 0.2, y0);
  send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  canvas->repaint();
  for (int i = 0; i < 300; ++i) {
    at += QPointF(2.2, (i % 20 < 10) ? 1.5 : -1.5);
    timer.restart();
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    const qint64 handled = timer.nsecsElapsed();
    canvas->repaint();
    const qint64 painted = timer.nsecsElapsed();
    toPixel.push_back(painted / 1e6);
    paintOnly.push_back((painted - handled) / 1e6);
  }
  send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();
  print("drawing: pointer move to painted frame", summarise(toPixel, 16), toPixel.size(), 16);
  print("drawing: painted frame alone", summarise(paintOnly, 8), paintOnly.size(), 8);

  // Zoom: 60 wheel notches in, then 60 out, about the canvas centre; each with its frame. Once
  // back to back, once paced at 60 notches a second with the event loop running between them
  // (as a real wheel gives the view time to finish work in the background).
  const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
  for (const bool paced : {false, true}) {
    std::vector<double> zoom;
    QElapsedTimer frame;
    for (int i = 0; i < 120; ++i) {
      const int delta = i < 60 ? 120 : -120;
      QWheelEvent wheel(centre, canvas->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                        Qt::ControlModifier, Qt::NoScrollPhase, false);
      frame.restart();
      timer.restart();
      QApplication::sendEvent(canvas, &wheel);
      canvas->repaint();
      zoom.push_back(timer.nsecsElapsed() / 1e6);
      if (paced)
        while (frame.nsecsElapsed() < 16'666'667) QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const Summary z = summarise(zoom, 1000.0 / 60);
    print(paced ? "wheel zoom, paced: notch to frame" : "wheel zoom, back to back: notch to frame", z, zoom.size(),
          1000.0 / 60);
    double total = 0;
    for (double v : zoom) total += v;
    std::printf("%-38s %.0f frames per second of work (mean %.2f ms)\n", "", 1000.0 / (total / zoom.size()),
                total / zoom.size());
  }
  return 0;
}
