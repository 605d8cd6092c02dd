// The emulated boards' DMA buffer fill in free pace, through the library's own entries (post a
// buffer, wait for it), in GB/s, against memset of the same buffers in the same run, timed in
// turn with the fill (the least any fill must spend to write those bytes), printed as a ratio; memcpy from a block of
// their size is shown beside it. Goal: the fill at 0.7 x memset or better, so that the
// emulator never limits the acquisition it feeds.
//
// Set-ups: two channels of 16-bit samples interleaved sample by sample with NPT footers, two
// channels of 12-bit packed samples streaming, four channels one after the other, and 8-bit
// samples; buffers of 4 and 16 MiB. One set-up is triggered on channel A's level with a delay
// (the crossing found when the transfer is set up, so a record's fill costs the same).
#include "bench/emulator_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct setup {
    const char* name;
    bench::emulator_setup board;
    uint64_t bytes;
    bool triggered = false; // engine J on channel A, rising through +37.5 mV, 64 samples of delay
};

// Programs the board's trigger as the trigger page's defaults do, with a delay (or the external
// source, which triggers at once, as a board never told its trigger does).
void emulator_fill_trigger(uint32_t system, bool on_channel_a) {
    HANDLE board = BENCH_API(KorvelGetBoardBySystemID)(system, 1);
    constexpr uint32_t channel_a = 0, external = 2, disabled = 3, positive = 1;
    BENCH_API(KorvelSetTriggerOperation)
    (board, 0, 0, on_channel_a ? channel_a : external, positive, 140, 1, disabled, positive, 128);
    BENCH_API(KorvelSetTriggerDelay)(board, on_channel_a ? 64 : 0);
}

} // namespace

int main() {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    setenv("QVXAPI_EMULATED_SYSTEMS", "56;16;13", 1);
    if (!bench::emulator_library()) {
        std::fprintf(stderr, "no emulated board API library beside the benchmark\n");
        return 1;
    }
    constexpr uint32_t npt = 0x200, continuous = 0x100, fifo_only = 0x800, footers = 0x10000, always = 1;
    const setup setups[] = {
        {"2 x 16-bit by sample, NPT footers, 4 MiB",
         {1, 0x3, npt | fifo_only | footers | always, 0, 4096, 256},
         4 << 20},
        {"2 x 16-bit by sample, NPT footers, 16 MiB",
         {1, 0x3, npt | fifo_only | footers | always, 0, 4096, 1024},
         16 << 20},
        {"the same, triggered on channel A with a delay",
         {1, 0x3, npt | fifo_only | footers | always, 0, 4096, 1024},
         16 << 20,
         true},
        {"2 x 12-bit packed by sample, streaming, 12 MiB", {1, 0x3, continuous | always, 2, 1 << 20, 4}, 12 << 20},
        {"4 x 16-bit by channel, 16 MiB", {2, 0xF, npt | always, 0, 8192, 256}, 16 << 20},
        {"1 x 8-bit, streaming, 16 MiB", {3, 0x1, continuous | always, 0, 1 << 22, 4}, 16 << 20},
    };
    constexpr int buffers_per_run = 8, runs = 15;
    std::printf("%-50s %10s %10s %10s %8s\n", "set-up", "fill GB/s", "memset", "memcpy", "/memset");
    bool met = true;
    for (const setup& s : setups) {
        emulator_fill_trigger(s.board.system, s.triggered);
        std::vector<uint8_t> a(s.bytes), b(s.bytes);
        // memset of the same buffers, timed in turn with the fill's rounds.
        int turn = 0;
        const bench::median_pair medians = bench::emulator_fill_against(
            s.board, {a.data(), b.data()}, uint32_t(s.bytes), buffers_per_run, runs, [&] {
                for (int i = 0; i < buffers_per_run; ++i)
                    std::memset(i % 2 ? a.data() : b.data(), 0x5A + turn++, s.bytes);
            });
        const double fill = medians.first, set = medians.second;
        if (fill < 0) {
            std::fprintf(stderr, "%s: the set-up or a call failed\n", s.name);
            return 1;
        }
        std::vector<uint8_t> source(s.bytes, 0x5A);
        const double copy = bench::median_seconds(runs, [&] {
            for (int i = 0; i < buffers_per_run; ++i)
                std::memcpy(i % 2 ? a.data() : b.data(), source.data(), s.bytes);
        });
        const double gigabytes = double(s.bytes) * buffers_per_run / 1e9;
        std::printf("%-50s %10.2f %10.2f %10.2f %7.2fx\n", s.name, gigabytes / fill, gigabytes / set, gigabytes / copy,
                    set / fill);
        met = met && set / fill >= 0.7;
    }
    std::printf("goal (fill at least 0.70 x memset): %s\n", met ? "met" : "not met");
    return 0;
}
