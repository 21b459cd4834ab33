// Spreading a board repaint over the processor's cores: independent pieces of work (the inks of
// many elements, the tiles of a layer) run on a few worker threads and the calling thread, and
// the call returns when all are done. The work must not touch anything another piece changes.
#pragma once

#include <functional>

namespace tesmo::meet {

// Runs work(i) for every i in [0, count); returns when every call has returned.
void meetBoardParallelFor(int count, const std::function<void(int)>& work);

// How many threads share the work (the calling one included): one per core unless set; 1 runs
// everything on the calling thread.
int meetBoardPaintThreads();
void meetBoardSetPaintThreads(int threads);

}  // namespace tesmo::meet
