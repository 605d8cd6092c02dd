// The emulated boards keep what a time-domain set-up prepares (the stored periods, the fill
// tables, the trigger's places) for the settings that shape it: a set-up with any setting changed
// fills exactly as a fresh one, a set-up of unchanged settings prepares nothing again and fills
// the same bytes, and what is kept stays bounded. Read through the library's own entries and its
// test export of the cache's counts (dma_test_api.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/qvxapi/dma_test_api.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_entries.h"
#include "tests/support/emulated_trigger.h"

namespace {

namespace sm = qvxemu::signal_model;

constexpr RETURN_CODE cache_ok = 512;
constexpr uint32_t cache_npt = 0x200, cache_traditional = 0, cache_footers = 0x10000, cache_fifo_only = 0x800,
                   cache_headers = 0x8;

// Every setting a set-up takes, as a test programs it.
struct cache_settings {
    uint32_t system = 1; // systems "56;16;56,56": kind 56 (12 bits) or 16 (14 bits), and two boards of 56
    uint32_t board = 1;
    uint32_t mask = 1;
    uint32_t range_ids[2] = {7, 7}; // of channels A and B
    uint32_t rate_id = 53;
    uint32_t spr = 1024, rpb = 4;
    uint32_t flags = cache_npt | cache_footers;
    uint32_t pack_mode = 0;
    uint32_t pre_trigger = 64;
    uint32_t operation = 0, source = 0, slope = 1, level = 140, delay = 0, timeout = 0;
    uint32_t k_source = 3, k_slope = 1, k_level = 128; // engine K, disabled
    const char* noise = nullptr;                       // QVXAPI_EMULATED_NOISE_MV
};

struct cache_counts {
    uint64_t prepared = 0, reused = 0;
    uint32_t entries = 0, capacity = 0;
};

cache_counts cache_now() {
    cache_counts c;
    const auto read =
        reinterpret_cast<qvxemu_dma_setup_cache_t>(emulated_boards::emulator_export("qvxemu_dma_setup_cache"));
    EXPECT_NE(read, nullptr);
    if (read) {
        EXPECT_EQ(read(&c.prepared, &c.reused, &c.entries, &c.capacity), 0);
    }
    return c;
}

void cache_clear() {
    const auto clear = reinterpret_cast<qvxemu_dma_setup_cache_clear_t>(
        emulated_boards::emulator_export("qvxemu_dma_setup_cache_clear"));
    ASSERT_NE(clear, nullptr);
    clear();
}

// One capture of two buffers with the settings: the buffers' bytes.
std::vector<std::vector<uint8_t>> cache_capture(const cache_settings& s) {
    if (s.noise)
        setenv("QVXAPI_EMULATED_NOISE_MV", s.noise, 1);
    else
        unsetenv("QVXAPI_EMULATED_NOISE_MV");
    const HANDLE h = EMULATED_API(KorvelGetBoardBySystemID)(s.system, s.board);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(EMULATED_API(KorvelSetCaptureClock)(h, 1, s.rate_id, 0, 0), cache_ok);
    for (uint32_t c : {0u, 1u})
        EXPECT_EQ(EMULATED_API(KorvelInputControlEx)(h, 1u << c, 2, s.range_ids[c], 2), cache_ok);
    EXPECT_EQ(EMULATED_API(KorvelSetParameter)(h, 0, 0x10000072, int32_t(s.pack_mode)), cache_ok);
    EXPECT_EQ(EMULATED_API(KorvelSetTriggerOperation)(h, s.operation, 0, s.source, s.slope, s.level, 1, s.k_source,
                                                      s.k_slope, s.k_level),
              cache_ok);
    EXPECT_EQ(EMULATED_API(KorvelSetTriggerDelay)(h, s.delay), cache_ok);
    EXPECT_EQ(EMULATED_API(KorvelSetTriggerTimeOut)(h, s.timeout), cache_ok);
    std::vector<std::vector<uint8_t>> buffers;
    if (EMULATED_API(KorvelBeforeAsyncRead)(h, s.mask, -int32_t(s.pre_trigger), s.spr, s.rpb, 0x7FFFFFFF,
                                            s.flags | 1) != cache_ok) {
        ADD_FAILURE() << "set-up refused";
        return buffers;
    }
    // Large enough for every layout of the cases (16-bit samples, headers, two channels).
    const size_t bytes = size_t(s.rpb) * 2 * (s.spr * 2 + 16);
    buffers.assign(2, std::vector<uint8_t>(bytes, 0xEE));
    for (auto& b : buffers)
        EXPECT_EQ(EMULATED_API(KorvelPostAsyncBuffer)(h, b.data(), uint32_t(b.size())), cache_ok);
    EXPECT_EQ(EMULATED_API(KorvelStartCapture)(h), cache_ok);
    for (auto& b : buffers)
        EXPECT_EQ(EMULATED_API(KorvelWaitAsyncBufferComplete)(h, b.data(), 20000), cache_ok);
    EXPECT_EQ(EMULATED_API(KorvelAbortAsyncRead)(h), cache_ok);
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
    return buffers;
}

struct cache_case {
    const char* name;
    std::function<void(cache_settings&)> change;
    // The records come by the time-out, at the board's running time, which moves from capture to
    // capture: each capture is compared with the signal model instead of with the others.
    bool at_running_time = false;
    // The settings the change is made to, when not the defaults.
    std::function<void(cache_settings&)> base = {};
};

// Channel A's records of a capture with the base layout (one channel, 12-bit samples, NPT footers
// in the last 16 bytes of each record) against the signal model for the board's last capture.
void cache_check_model(const cache_settings& s, const std::vector<std::vector<uint8_t>>& buffers) {
    const emulated_trigger::record_starts starts(1, 2, 1e9, s.spr);
    const auto sine = sm::signal_of(1, 1, 0);
    for (uint32_t b = 0; b < buffers.size(); ++b)
        for (uint32_t r = 0; r < s.rpb; ++r) {
            const uint64_t record = uint64_t(b) * s.rpb + r;
            for (uint32_t n = 0; n + 8 < s.spr; ++n) {
                const uint8_t* p = &buffers[b][(size_t(r) * s.spr + n) * 2];
                const uint32_t got = (p[0] | p[1] << 8) >> 4;
                const uint32_t want =
                    sm::adc_code(starts.millivolts(sine, record, n, s.pre_trigger), *sm::range_of(s.range_ids[0]), 12);
                ASSERT_EQ(got, want) << "record " << record << " sample " << n;
            }
        }
}

void PrintTo(const cache_case& c, std::ostream* os) {
    *os << c.name;
}

class EmulatedSetUpCache : public testing::TestWithParam<cache_case> {};

// A set-up of other settings, then one with a setting changed: it prepares afresh and fills
// what a set-up on an empty cache fills; the same settings once more take what was kept and
// fill the same bytes again.
TEST_P(EmulatedSetUpCache, AChangedSettingFillsAsAFreshSetUpAndUnchangedSettingsReuse) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56;16;56,56");
    cache_settings unchanged;
    if (GetParam().base)
        GetParam().base(unchanged);
    cache_settings changed = unchanged;
    GetParam().change(changed);
    ASSERT_NO_FATAL_FAILURE(cache_clear());
    const auto base = cache_capture(unchanged);

    const cache_counts before = cache_now();
    const auto after_change = cache_capture(changed);
    const cache_counts prepared = cache_now();
    EXPECT_EQ(prepared.prepared, before.prepared + 1) << "a changed setting prepares afresh";
    EXPECT_EQ(prepared.reused, before.reused);
    EXPECT_NE(after_change, base) << "the setting changes what the board writes";

    if (GetParam().at_running_time) {
        ASSERT_NO_FATAL_FAILURE(cache_check_model(changed, after_change));
    }

    const auto again = cache_capture(changed);
    const cache_counts reused = cache_now();
    EXPECT_EQ(reused.prepared, prepared.prepared) << "unchanged settings prepare nothing";
    EXPECT_EQ(reused.reused, prepared.reused + 1);
    if (GetParam().at_running_time) {
        ASSERT_NO_FATAL_FAILURE(cache_check_model(changed, again));
    } else {
        EXPECT_EQ(again, after_change) << "the same bytes";
    }

    ASSERT_NO_FATAL_FAILURE(cache_clear());
    const auto fresh = cache_capture(changed);
    EXPECT_EQ(cache_now().prepared, reused.prepared + 1);
    if (GetParam().at_running_time) {
        ASSERT_NO_FATAL_FAILURE(cache_check_model(changed, fresh));
    } else {
        EXPECT_EQ(fresh, after_change) << "byte for byte as a fresh set-up";
    }
}

const cache_case cache_cases[] = {
    {"Kind", [](cache_settings& s) { s.system = 2; }},
    {"Channels", [](cache_settings& s) { s.mask = 3; }},
    {"Range", [](cache_settings& s) { s.range_ids[0] = s.range_ids[1] = 6; }},
    {"Board", [](cache_settings& s) { s.board = 2; }, false, [](cache_settings& s) { s.system = 3; }},
    {"Rate", [](cache_settings& s) { s.rate_id = 36; }},
    {"RecordLength", [](cache_settings& s) { s.spr = 2048; }},
    {"RecordsPerBuffer", [](cache_settings& s) { s.rpb = 2; }},
    {"PreTrigger", [](cache_settings& s) { s.pre_trigger = 100; }},
    {"LayoutBySample",
     [](cache_settings& s) {
         s.mask = 3;
         s.flags |= cache_fifo_only;
     }},
    {"LayoutTraditional", [](cache_settings& s) { s.flags = cache_traditional; }},
    {"LayoutWithHeaders",
     [](cache_settings& s) {
         s.system = 2;
         s.flags = cache_traditional | cache_headers;
     }},
    {"PackedEightBits", [](cache_settings& s) { s.pack_mode = 1; }},
    {"TriggerLevel", [](cache_settings& s) { s.level = 160; }},
    {"TriggerSlope", [](cache_settings& s) { s.slope = 2; }},
    {"TriggerSource", [](cache_settings& s) { s.source = 1; }},
    // The range of the trigger's source alone: channel A triggers, channel B alone is acquired.
    {"TriggerSourceRange", [](cache_settings& s) { s.range_ids[0] = 6; }, false, [](cache_settings& s) { s.mask = 2; }},
    {"TriggerOperation",
     [](cache_settings& s) {
         s.k_source = 1;
         s.operation = 4;
     }},
    {"TriggerDelay", [](cache_settings& s) { s.delay = 37; }},
    {"TriggerTimeOut",
     [](cache_settings& s) {
         s.level = 250;
         s.timeout = 2;
     },
     true},
};
INSTANTIATE_TEST_SUITE_P(Keys, EmulatedSetUpCache, testing::ValuesIn(cache_cases),
                         [](const testing::TestParamInfo<cache_case>& info) { return info.param.name; });

// The noise: a set-up with another noise prepares afresh, and every record (one a buffer) is the
// one a fresh set-up fills in the same noise variant.
TEST(EmulatedSetUpCacheNoise, ANoiseChangeFillsAsAFreshSetUp) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56");
    for (const char* noise : {"6", "20"}) {
        SCOPED_TRACE(noise);
        cache_settings s;
        s.rpb = 1;
        s.noise = noise;
        ASSERT_NO_FATAL_FAILURE(cache_clear());
        (void)cache_capture(cache_settings{});
        // The samples of the records of some captures by their noise variant (the footers, which
        // count the records and their time, left out).
        const auto by_variant = [&](uint32_t captures) {
            std::map<uint32_t, std::vector<uint8_t>> records;
            for (uint32_t i = 0; i < captures; ++i) {
                const auto buffers = cache_capture(s);
                const auto capture = emulated_trigger::last_capture(1);
                for (uint32_t b = 0; b < buffers.size(); ++b) {
                    const uint32_t variant = sm::noise_variant(capture.number, b);
                    const std::vector<uint8_t> samples(buffers[b].begin(), buffers[b].begin() + s.spr * 2 - 16);
                    const auto [at, added] = records.emplace(variant, samples);
                    if (!added) {
                        EXPECT_EQ(at->second, samples) << "variant " << variant;
                    }
                }
            }
            return records;
        };
        const uint64_t prepared = cache_now().prepared;
        const auto kept = by_variant(6);
        EXPECT_EQ(cache_now().prepared, prepared + 1) << "prepared once for six captures";
        ASSERT_NO_FATAL_FAILURE(cache_clear());
        const auto fresh = by_variant(6);
        int compared = 0;
        for (const auto& [variant, bytes] : fresh)
            if (const auto k = kept.find(variant); k != kept.end()) {
                EXPECT_EQ(bytes, k->second) << "variant " << variant;
                ++compared;
            }
        EXPECT_GT(compared, 0);
        EXPECT_GT(fresh.size(), 1u) << "records draw their noise apart";
    }
}

// What is kept stays bounded: more settings than it keeps push out the least recently used.
TEST(EmulatedSetUpCacheBound, TheCacheKeepsAtMostItsCapacity) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
    EMULATE_BOARDS("56");
    ASSERT_NO_FATAL_FAILURE(cache_clear());
    const uint32_t capacity = cache_now().capacity;
    ASSERT_GT(capacity, 0u);
    const auto with_level = [](uint32_t level) {
        cache_settings s;
        s.level = level;
        return s;
    };
    for (uint32_t i = 0; i < capacity + 4; ++i) {
        (void)cache_capture(with_level(100 + i));
        EXPECT_LE(cache_now().entries, capacity) << i;
    }
    EXPECT_EQ(cache_now().entries, capacity);
    const cache_counts full = cache_now();
    (void)cache_capture(with_level(100 + capacity + 3)); // the latest: kept
    EXPECT_EQ(cache_now().reused, full.reused + 1);
    (void)cache_capture(with_level(100)); // the first: pushed out
    EXPECT_EQ(cache_now().prepared, full.prepared + 1);
    EXPECT_EQ(cache_now().entries, capacity);
}

} // namespace
