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
//
// The fill with triggering against without, in the same run: records of 64 and 4096 samples on a
// board of a system never told its trigger (every record at once) against the same set-up on a
// board triggered on channel A's level (each record's trigger, noise variant and timestamp
// followed record by record), and on one whose level lies above the sine's peak (every record by
// the time-out, at the board's running time). Goal: records of 64 samples keep at least half
// their untriggered speed.
//
// The set-up: KorvelBeforeAsyncRead (and the abort that ends the transfer) with unchanged
// settings, as the loop button re-arms the default board, against a fresh set-up of the same
// settings (the emulator's kept set-ups forgotten first, through its test export), timed in turn.
// Goal: the set-up with unchanged settings at most 1/100 of a fresh one.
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

// Two boards' fills timed in turn: the triggered set-up's rounds against the untriggered one's;
// the seconds of a round of each, negative when a call fails.
bench::median_pair emulator_fill_triggered_against(const bench::emulator_setup& triggered,
                                                   const bench::emulator_setup& untriggered, uint32_t bytes,
                                                   int per_round, int runs) {
    struct side {
        HANDLE board;
        std::vector<std::vector<uint8_t>> buffers;
        size_t turn = 0;
    };
    int failures = 0;
    const auto arm = [&](const bench::emulator_setup& s) {
        side d{BENCH_API(KorvelGetBoardBySystemID)(s.system, 1), {}, 0};
        d.buffers.assign(2, std::vector<uint8_t>(bytes));
        failures += BENCH_API(KorvelBeforeAsyncRead)(d.board, s.mask, 0, s.samples_per_record, s.records_per_buffer,
                                                     0x7FFFFFFF, s.flags) != qvxapi::code::success;
        for (auto& b : d.buffers)
            BENCH_API(KorvelPostAsyncBuffer)(d.board, b.data(), bytes);
        BENCH_API(KorvelStartCapture)(d.board);
        return d;
    };
    side t = arm(triggered), u = arm(untriggered);
    if (failures)
        return {-1, -1};
    const auto round = [&](side& d) {
        for (int i = 0; i < per_round; ++i) {
            uint8_t* buffer = d.buffers[d.turn++ % d.buffers.size()].data();
            failures += BENCH_API(KorvelWaitAsyncBufferComplete)(d.board, buffer, 1000) != qvxapi::code::success;
            failures += BENCH_API(KorvelPostAsyncBuffer)(d.board, buffer, bytes) != qvxapi::code::success;
        }
    };
    const bench::median_pair seconds = bench::interleaved_median_seconds(
        runs, [&] { round(t); }, [&] { round(u); });
    BENCH_API(KorvelAbortAsyncRead)(t.board);
    BENCH_API(KorvelAbortAsyncRead)(u.board);
    return failures ? bench::median_pair{-1, -1} : seconds;
}

// Board 1 of the system triggered on channel A rising through +37.5 mV, or at a level above the
// sine's peak with a time-out of one tick.
void emulator_fill_trigger_level(uint32_t system, bool above_the_peak) {
    HANDLE board = BENCH_API(KorvelGetBoardBySystemID)(system, 1);
    constexpr uint32_t channel_a = 0, disabled = 3, positive = 1;
    BENCH_API(KorvelSetTriggerOperation)
    (board, 0, 0, channel_a, positive, above_the_peak ? 250 : 140, 1, disabled, positive, 128);
    BENCH_API(KorvelSetTriggerDelay)(board, 0);
    BENCH_API(KorvelSetTriggerTimeOut)(board, above_the_peak ? 1 : 0);
}

// Prints the triggered fills against the untriggered one; false when a goal is missed.
bool emulator_fill_triggering() {
    constexpr uint32_t npt = 0x200, fifo_only = 0x800, footers = 0x10000, always = 1;
    constexpr uint32_t untriggered = 4, crossing = 5, timeout = 6; // systems of kind 56
    emulator_fill_trigger_level(crossing, false);
    emulator_fill_trigger_level(timeout, true);
    struct row {
        const char* name;
        uint32_t system;
        uint32_t spr;
    };
    const row rows[] = {
        {"64 samples, a level crossing", crossing, 64},
        {"64 samples, the time-out", timeout, 64},
        {"4096 samples, a level crossing", crossing, 4096},
        {"4096 samples, the time-out", timeout, 4096},
    };
    constexpr uint64_t bytes = 4 << 20;
    constexpr int buffers_per_run = 8, runs = 15;
    std::printf("\n2 x 16-bit by sample, NPT footers, 4 MiB buffers: the fill with triggering against without\n");
    std::printf("%-50s %10s %12s %8s\n", "records", "GB/s", "untriggered", "ratio");
    bool met = true;
    for (const row& r : rows) {
        const uint32_t rpb = uint32_t(bytes / (uint64_t(r.spr) * 2 * 2));
        const bench::emulator_setup t{r.system, 0x3, npt | fifo_only | footers | always, 0, r.spr, rpb};
        bench::emulator_setup u = t;
        u.system = untriggered;
        const bench::median_pair m = emulator_fill_triggered_against(t, u, uint32_t(bytes), buffers_per_run, runs);
        if (m.first < 0) {
            std::fprintf(stderr, "%s: the set-up or a call failed\n", r.name);
            return false;
        }
        const double gigabytes = double(bytes) * buffers_per_run / 1e9;
        std::printf("%-50s %10.2f %12.2f %7.2fx\n", r.name, gigabytes / m.first, gigabytes / m.second,
                    m.second / m.first);
        if (r.spr == 64)
            met = met && m.second / m.first >= 0.5;
    }
    std::printf("goal (64-sample records triggered at least 0.50 x untriggered): %s\n", met ? "met" : "not met");
    return met;
}

// The default board's set-up as `scripts/run` starts it (6 mV of noise, engine J on channel A):
// unchanged against fresh. False when the goal is missed.
bool emulator_setup_unchanged_against_fresh() {
    setenv("QVXAPI_EMULATED_NOISE_MV", "6", 1);
    constexpr uint32_t system = 4; // kind 56, never set up above
    HANDLE board = BENCH_API(KorvelGetBoardBySystemID)(system, 1);
    constexpr uint32_t channel_a = 0, disabled = 3, positive = 1, npt = 0x200, always = 1;
    BENCH_API(KorvelSetTriggerOperation)(board, 0, 0, channel_a, positive, 128, 1, disabled, positive, 128);
    BENCH_API(KorvelSetTriggerTimeOut)(board, 100);
    using clear_t = void (*)();
    const auto clear =
        reinterpret_cast<clear_t>(os::find_entry(bench::emulator_library(), "qvxemu_dma_setup_cache_clear"));
    int failures = 0;
    const auto set_up = [&] {
        failures += BENCH_API(KorvelBeforeAsyncRead)(board, 0x3, -256, 8192, 1, 0x7FFFFFFF, npt | always) !=
                    qvxapi::code::success;
        BENCH_API(KorvelAbortAsyncRead)(board);
    };
    set_up(); // prepared once: the unchanged set-ups find it
    constexpr int per_round = 20, runs = 9;
    const bench::median_pair m = bench::interleaved_median_seconds(
        runs,
        [&] {
            for (int i = 0; i < per_round; ++i)
                set_up();
        },
        [&] {
            for (int i = 0; i < per_round; ++i) {
                if (clear)
                    clear();
                set_up();
            }
        });
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
    if (failures) {
        std::fprintf(stderr, "the set-up failed\n");
        return false;
    }
    std::printf("\nset-up of 2 x 8192 samples, 6 mV of noise, triggered on channel A:\n");
    std::printf("%-50s %10.1f us\n", "unchanged settings", m.first / per_round * 1e6);
    std::printf("%-50s %10.1f us\n", "fresh", m.second / per_round * 1e6);
    const double ratio = m.first / m.second;
    std::printf("%-50s %10.4f (1/%.0f)\n", "unchanged / fresh", ratio, 1 / ratio);
    if (!clear)
        std::printf("(the library keeps no set-ups: both are fresh)\n");
    const bool met = ratio <= 0.01;
    std::printf("goal (a set-up with unchanged settings at most 1/100 of a fresh one): %s\n", met ? "met" : "not met");
    return met;
}

} // namespace

int main() {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    setenv("QVXAPI_EMULATED_SYSTEMS", "56;16;13;56;56;56", 1);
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
        const bench::median_pair medians =
            bench::emulator_fill_against(s.board, {a.data(), b.data()}, uint32_t(s.bytes), buffers_per_run, runs, [&] {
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
    emulator_fill_triggering();
    emulator_setup_unchanged_against_fresh();
    return 0;
}
