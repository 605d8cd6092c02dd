// The emulated boards' DMA buffer fill in free pace, through the library's own entries (post a
// buffer, wait for it), in GB/s, against memcpy of buffers of the same size in the same run,
// printed as a ratio. The goal is at least 0.5 x memcpy, so that the emulator never limits the
// acquisition it feeds.
//
// Set-ups: two channels of 16-bit samples interleaved sample by sample with NPT footers, two
// channels of 12-bit packed samples streaming, four channels one after the other, and 8-bit
// samples; buffers of 4 and 16 MiB.
#include "api/qvxapi_entries.h"
#include "bench/bench_timing.h"
#include "platform/os/library_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

#define BENCH_ENTRY_TYPE(NAME, CLASS, WRAPPER, RESULT, MISSING, ...)                                                   \
    using NAME##_t = RESULT (*)(QVXAPI_PARAMETERS(__VA_ARGS__));
QVXAPI_ENTRIES(BENCH_ENTRY_TYPE)
#undef BENCH_ENTRY_TYPE

os::module_handle library = nullptr;
#define API(NAME) (reinterpret_cast<NAME##_t>(os::find_entry(library, #NAME)))

struct setup {
    const char* name;
    uint32_t system; // of the emulated systems below
    uint32_t mask, flags, pack_mode, samples_per_record, records_per_buffer;
    uint64_t bytes;
};

} // namespace

int main() {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    setenv("QVXAPI_EMULATED_SYSTEMS", "56;16;13", 1);
    library = os::load_module("QVXApi.dll");
    if (!library) {
        std::fprintf(stderr, "no emulated board API library beside the benchmark\n");
        return 1;
    }
    constexpr uint32_t npt = 0x200, continuous = 0x100, fifo_only = 0x800, footers = 0x10000;
    const setup setups[] = {
        {"2 x 16-bit by sample, NPT footers, 4 MiB", 1, 0x3, npt | fifo_only | footers, 0, 4096, 256, 4 << 20},
        {"2 x 16-bit by sample, NPT footers, 16 MiB", 1, 0x3, npt | fifo_only | footers, 0, 4096, 1024, 16 << 20},
        {"2 x 12-bit packed by sample, streaming, 12 MiB", 1, 0x3, continuous, 2, 1 << 20, 4, 12 << 20},
        {"4 x 16-bit by channel, 16 MiB", 2, 0xF, npt, 0, 8192, 256, 16 << 20},
        {"1 x 8-bit, streaming, 16 MiB", 3, 0x1, continuous, 0, 1 << 22, 4, 16 << 20},
    };
    constexpr int buffers_per_run = 8, runs = 5;
    std::printf("%-50s %10s %10s %8s\n", "set-up", "fill GB/s", "memcpy", "ratio");
    for (const setup& s : setups) {
        HANDLE board = API(KorvelGetBoardBySystemID)(s.system, 1);
        API(KorvelSetParameter)(board, 0, 0x10000072, int32_t(s.pack_mode));
        if (API(KorvelBeforeAsyncRead)(board, s.mask, 0, s.samples_per_record, s.records_per_buffer, 0x7FFFFFFF,
                                       s.flags | 1) != 512) {
            std::fprintf(stderr, "%s: set-up refused\n", s.name);
            return 1;
        }
        std::vector<uint8_t> a(s.bytes), b(s.bytes);
        API(KorvelPostAsyncBuffer)(board, a.data(), uint32_t(s.bytes));
        API(KorvelPostAsyncBuffer)(board, b.data(), uint32_t(s.bytes));
        API(KorvelStartCapture)(board);
        uint8_t* next[2] = {a.data(), b.data()};
        int turn = 0, failures = 0;
        const double fill = bench::median_seconds(runs, [&] {
            for (int i = 0; i < buffers_per_run; ++i) {
                uint8_t* buffer = next[turn];
                turn ^= 1;
                failures += API(KorvelWaitAsyncBufferComplete)(board, buffer, 1000) != 512;
                failures += API(KorvelPostAsyncBuffer)(board, buffer, uint32_t(s.bytes)) != 512;
            }
        });
        API(KorvelAbortAsyncRead)(board);
        if (failures) {
            std::fprintf(stderr, "%s: %d calls failed\n", s.name, failures);
            return 1;
        }

        std::vector<uint8_t> source(s.bytes, 0x5A);
        const double copy = bench::median_seconds(runs, [&] {
            for (int i = 0; i < buffers_per_run; ++i)
                std::memcpy(i % 2 ? a.data() : b.data(), source.data(), s.bytes);
        });
        const double gigabytes = double(s.bytes) * buffers_per_run / 1e9;
        std::printf("%-50s %10.2f %10.2f %7.2fx\n", s.name, gigabytes / fill, gigabytes / copy, copy / fill);
    }
    return 0;
}
