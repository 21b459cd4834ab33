#pragma once
// Sizes a window so that a page in it has a given width: the window is widened or narrowed by
// what the page lacks or has too much, until the page has it (a window's own frame and the
// panels beside the page are whatever they are).
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <functional>

#include "tests/support/test_env.h"

namespace testenv {

inline bool fitAvailableWidth(QWidget& window, const std::function<int()>& width, int target) {
  for (int round = 0; round < 6; ++round) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    const int off = width() - target;
    if (off == 0) return true;
    const int wanted = window.width() - off;
    window.resize(wanted, window.height());
    if (!waitUntil([&] { return window.width() == wanted; })) return false;
    // The page follows the window's new width once the layouts have run.
    waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      return width() == target;
    }, std::chrono::milliseconds(1500));
  }
  return width() == target;
}

}  // namespace testenv
