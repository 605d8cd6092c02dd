#pragma once
// The parallel loops of the CPU back end's passes.
//
// A pass splits its work into pieces and runs them on a team of threads: the calling
// thread and threads of one process-wide pool, which sleep while there is nothing to do
// (so that the worker threads of several displays, and whatever else the machine runs, are
// not crowded by spinning helpers). The call returns once every piece is done. One loop
// runs on the pool at a time; a loop that finds the pool busy runs on its calling thread
// alone, with the same result.
//
// Every loop body writes only what its own indices own (or stores that give the same value
// whichever thread stores last), so a pass gives the same result on one thread as on
// many. A body must not throw. The number of hardware threads the passes plan with can be
// set (tests compare one thread with several); the default is the number of processors the
// process may run on (its affinity mask), at least 1.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace cpu_parallel {

// The hardware threads the passes plan with.
unsigned hardware_threads();
// The processors of the process's affinity mask, at least 1.
unsigned usable_processors();
// Plans with `count` threads from now on; 0 goes back to the machine's own count.
void set_hardware_threads(unsigned count);
// The count set, 0 when none is.
unsigned planned_threads();

// No loop follows soon (a frame is finished): the pool's threads that wait awake for the
// next loop sleep at once instead of at the end of their wait. The next loop wakes them as
// any loop does.
void rest();

namespace testing {
// The pool's threads waiting awake for the next loop now.
unsigned threads_waiting_awake();
// How long a thread waits awake for what it waits for before it sleeps; 0: the default.
void set_wait_awake(std::chrono::microseconds time);
} // namespace testing

// Runs call(context, piece) for every piece of [0, pieces) on up to `team` threads.
void run_pieces(int64_t pieces, int64_t team, void (*call)(void* context, int64_t piece), void* context);

// Runs body(first, last) over [0, count) split into ranges of at least `grain` indices,
// on up to `threads` threads (0: hardware_threads()). Ranges are handed out as threads
// become free, so a loaded machine still finishes evenly.
template <typename Body> void for_ranges(int64_t count, int64_t grain, Body&& body, unsigned threads = 0) {
    if (count <= 0)
        return;
    const int64_t team = threads ? threads : hardware_threads();
    const int64_t pieces = std::min<int64_t>(std::max<int64_t>(count / std::max<int64_t>(grain, 1), 1), team * 4);
    if (team <= 1 || pieces <= 1) {
        body(int64_t(0), count);
        return;
    }
    struct context {
        Body& body;
        int64_t count, pieces;
    } c{body, count, pieces};
    run_pieces(
        pieces, team,
        [](void* p, int64_t piece) {
            auto& c = *static_cast<context*>(p);
            c.body(c.count * piece / c.pieces, c.count * (piece + 1) / c.pieces);
        },
        &c);
}

// Runs body(i) for every i of [0, count) as a task of its own, on up to `threads` threads
// (0: hardware_threads()).
template <typename Body> void for_each_task(int64_t count, Body&& body, unsigned threads = 0) {
    if (count <= 0)
        return;
    const int64_t team = std::min<int64_t>(threads ? threads : hardware_threads(), count);
    if (team <= 1) {
        for (int64_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    run_pieces(
        count, team, [](void* p, int64_t i) { (*static_cast<std::remove_reference_t<Body>*>(p))(i); },
        const_cast<void*>(static_cast<const void*>(&body)));
}

} // namespace cpu_parallel
