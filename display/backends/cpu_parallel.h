#pragma once
// The parallel loops of the CPU back end's passes.
//
// A pass splits its work into index ranges and runs them on a team of threads; the call
// returns once every range is done. Every loop body writes only what its own indices own
// (or stores that give the same value whichever thread stores last), so a pass gives the
// same result on one thread as on many. The number of hardware threads the passes plan
// with can be set (tests compare one thread with several); the default is what the
// standard library reports, at least 1.

#include <algorithm>
#include <cstdint>

namespace cpu_parallel {

// The hardware threads the passes plan with.
unsigned hardware_threads();
// Plans with `count` threads from now on; 0 goes back to the machine's own count.
void set_hardware_threads(unsigned count);

// Runs body(first, last) over [0, count) split into ranges of at least `grain` indices,
// on up to `threads` threads (0: hardware_threads()). Ranges are handed out as threads
// become free, so a loaded machine still finishes evenly.
template <typename Body> void for_ranges(int64_t count, int64_t grain, Body&& body, unsigned threads = 0) {
    if (count <= 0)
        return;
    const int64_t team = threads ? threads : hardware_threads();
    grain = std::max<int64_t>(grain, 1);
    const int64_t pieces = std::min<int64_t>(std::max<int64_t>(count / grain, 1), team * 4);
    if (team <= 1 || pieces <= 1) {
        body(int64_t(0), count);
        return;
    }
    const int64_t team_size = std::min(team, pieces);
#pragma omp parallel for num_threads(team_size) schedule(dynamic, 1)
    for (int64_t piece = 0; piece < pieces; ++piece)
        body(count * piece / pieces, count * (piece + 1) / pieces);
}

// Runs body(i) for every i of [0, count), each on a thread of its own team slot: exactly
// `count` tasks on up to `threads` threads (0: hardware_threads()).
template <typename Body> void for_each_task(int64_t count, Body&& body, unsigned threads = 0) {
    if (count <= 0)
        return;
    const int64_t team = std::min<int64_t>(threads ? threads : hardware_threads(), count);
    if (team <= 1) {
        for (int64_t i = 0; i < count; ++i)
            body(i);
        return;
    }
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
    for (int64_t i = 0; i < count; ++i)
        body(i);
}

} // namespace cpu_parallel
