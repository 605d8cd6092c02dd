#pragma once
// The emulated board API library, called directly by the benchmarks, and the fill of its
// DMA buffers alone: buffers posted and waited for in turn on the calling thread, which is
// where the emulator fills them in free pace.

#include "bench/bench_timing.h"
#include "platform/api/board_parameters.h"
#include "platform/api/qvxapi_entries.h"
#include "platform/api/return_codes.h"
#include "platform/os/library_loader.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

#define BENCH_ENTRY_TYPE(NAME, CLASS, WRAPPER, RESULT, MISSING, ...)                                                   \
    using NAME##_t = RESULT (*)(QVXAPI_PARAMETERS(__VA_ARGS__));
QVXAPI_ENTRIES(BENCH_ENTRY_TYPE)
#undef BENCH_ENTRY_TYPE

// The library beside the benchmark, loaded once; null when it is missing.
inline os::module_handle emulator_library() {
    static const os::module_handle library = os::load_module("QVXApi.dll");
    return library;
}
#define BENCH_API(NAME) (reinterpret_cast<bench::NAME##_t>(os::find_entry(bench::emulator_library(), #NAME)))

// One emulated acquisition's set-up, as the board API takes it.
struct emulator_setup {
    uint32_t system; // system id of the board
    uint32_t mask;   // channels
    uint32_t flags;  // acquisition flags (bit 0, always set, included)
    uint32_t pack_mode;
    uint32_t samples_per_record, records_per_buffer;
};

// The seconds per round of `per_round` buffers that the emulator takes to fill `buffers`
// (all of one size) in turn, the median of `runs` rounds, and with a `baseline` the median of
// as many calls of it, timed in turn with the rounds (a fill round, a baseline call, ...) so
// that a change in the machine's load reaches both alike; negative seconds when the board
// refuses the set-up or a call fails.
inline median_pair emulator_fill_against(const emulator_setup& s, const std::vector<uint8_t*>& buffers, uint32_t bytes,
                                         int per_round, int runs, const std::function<void()>& baseline) {
    HANDLE board = BENCH_API(KorvelGetBoardBySystemID)(s.system, 1);
    BENCH_API(KorvelSetParameter)(board, 0, qvxapi::parameter::pack_mode, int32_t(s.pack_mode));
    if (BENCH_API(KorvelBeforeAsyncRead)(board, s.mask, 0, s.samples_per_record, s.records_per_buffer, 0x7FFFFFFF,
                                         s.flags) != qvxapi::code::success)
        return {-1, -1};
    for (uint8_t* b : buffers)
        BENCH_API(KorvelPostAsyncBuffer)(board, b, bytes);
    BENCH_API(KorvelStartCapture)(board);
    size_t turn = 0;
    int failures = 0;
    const auto round = [&] {
        for (int i = 0; i < per_round; ++i) {
            uint8_t* buffer = buffers[turn++ % buffers.size()];
            failures += BENCH_API(KorvelWaitAsyncBufferComplete)(board, buffer, 1000) != qvxapi::code::success;
            failures += BENCH_API(KorvelPostAsyncBuffer)(board, buffer, bytes) != qvxapi::code::success;
        }
    };
    median_pair seconds{0, 0};
    if (baseline)
        seconds = interleaved_median_seconds(runs, round, baseline);
    else
        seconds.first = median_seconds(runs, round);
    BENCH_API(KorvelAbortAsyncRead)(board);
    return failures ? median_pair{-1, -1} : seconds;
}

inline double emulator_fill_seconds(const emulator_setup& s, const std::vector<uint8_t*>& buffers, uint32_t bytes,
                                    int per_round, int runs) {
    return emulator_fill_against(s, buffers, bytes, per_round, runs, {}).first;
}

} // namespace bench
