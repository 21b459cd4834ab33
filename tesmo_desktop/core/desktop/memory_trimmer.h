#pragma once
// Gives the heap's free memory back to the system once the program has been quiet for a while
// after a burst of work (signing in, a page or a dialog shown, a click). What a screen or a
// reply allocated and freed stays with the C library, which returns only the top of its heap by
// itself; the pages freed inside it stay resident until malloc_trim() hands them back.
#include <QObject>
#include <QTimer>
#include <functional>

namespace tesmo {

class MemoryTrimmer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kQuietMs = 3000;

  // `trim` gives the memory back (malloc_trim by default; tests count calls).
  explicit MemoryTrimmer(QObject* parent = nullptr, std::function<void()> trim = {}, int quietMs = kQuietMs);

  // Work happened: the trim follows once the program has been quiet for the quiet period.
  void activity();
  // Watches the application's events for work: widgets shown and hidden, clicks and key presses.
  void watchApplication();
  int trims() const { return trims_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> trim_;
  QTimer quiet_;
  int trims_ = 0;
};

}  // namespace tesmo
