// Synchronous bursts on the emulated boards: every sample read back through the run's data layout
// equals the signal model computed here, for each arrangement and sample format the kinds offer;
// footers and headers decode; the host buffer's spacing; time-outs; and every failure of the start
// aborts every board before the host buffer goes.
#include "model/sync_acquisition.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

#include "board/qvx_error.h"
#include "board/supported_settings.h"
#include "model/npt_footers.h"
#include "model/output_layouts.h"
#include "model/posted_memory.h"
#include "platform/qvxapi/dma_test_api.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_trigger.h"

namespace sync_acquisition_test {

namespace {

using namespace sqvx;
namespace sm = qvxemu::signal_model;

constexpr uint32_t A = 0x1, B = 0x2, C = 0x4;
constexpr uint64_t sample_rate_hz = 500000000;
constexpr uint32_t range_mv = 800; // full scale, +-400 mV

void free_pace() {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
}

int32_t posted_count(uint32_t system, uint32_t board) {
    return reinterpret_cast<qvxemu_dma_posted_count_t>(emulated_boards::emulator_export("qvxemu_dma_posted_count"))(
        system, board);
}
int32_t write_posted(uint32_t system, uint32_t board) {
    return reinterpret_cast<qvxemu_dma_write_posted_t>(emulated_boards::emulator_export("qvxemu_dma_write_posted"))(
        system, board);
}

// A request for channels of boards of system 1, given as (board id, channel bit).
acquisition_request_t request(const std::vector<std::pair<uint32_t, uint32_t>>& channels,
                              acquisition_parameters_t parameters, std::optional<int32_t> trigger_source) {
    acquisition_request_t r{{}, std::move(parameters), {}, {}, std::nullopt};
    for (const auto& [board, channel] : channels) {
        acquisition_board_t entry;
        entry.board = board;
        entry.channel = channel;
        entry.input_range_mv = range_mv;
        entry.coupling = 1; // DC
        entry.impedance_ohms = 50;
        r.boards.push_back(std::move(entry));
    }
    r.clock.sample_rate_hz = sample_rate_hz;
    r.trigger.source = trigger_source;
    return r;
}

template <class F> std::pair<int32_t, std::string> sqvx_failure(F&& f) {
    try {
        f();
    } catch (const sqvx_exception& e) {
        return {e.code, e.what()};
    }
    return {-1, ""};
}

template <class F> uint32_t qvx_failure(F&& f) {
    try {
        f();
    } catch (const qvx::qvx_error& e) {
        return uint32_t(e.code);
    }
    return 0;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct burst_case {
    const char* name;
    const char* systems;
    uint32_t bits; // the kind's ADC bits
    std::vector<std::pair<uint32_t, uint32_t>> channels;
    std::optional<int32_t> trigger;
    uint32_t pre_trigger, record_length, records;
    std::set<int32_t> options;
    bool streaming; // continuous or triggered streaming: records follow each other
    layout_interleave_t interleave;
    layout_data_type_t type;
    bool parallel = false; // each buffer holds one channel
};

void PrintTo(const burst_case& c, std::ostream* os) {
    *os << c.name;
}

sm::sample_format format_of(const std::set<int32_t>& options) {
    return options.count(4)   ? sm::sample_format::packed_8
           : options.count(8) ? sm::sample_format::packed_12
                              : sm::sample_format::native;
}

class SyncAcquisitionBurst : public testing::TestWithParam<burst_case> {};

TEST_P(SyncAcquisitionBurst, SamplesReadThroughTheLayoutAreTheSignalModels) {
    const burst_case& c = GetParam();
    free_pace();
    EMULATE_BOARDS(c.systems);
    const acquisition_request_t r =
        request(c.channels, acquisition_parameters_t(c.record_length, c.records, c.pre_trigger, c.options), c.trigger);
    const board_facts_t f = read_board_facts(1);
    const data_layout_t layout = synchronous_acquisition::layout(r, f.kind, f.fpga_version, f.board_revision,
                                                                 f.cpld_version, f.alternate_ranges);
    ASSERT_FALSE(layout.outputs.empty());
    EXPECT_EQ(layout.interleave, c.interleave);
    EXPECT_EQ(layout.outputs[0].data_type, c.type);

    const host_buffer burst = synchronous_acquisition::run(r);
    EXPECT_GT(burst.elapsed_seconds, 0);

    std::set<uint32_t> boards;
    for (const auto& [board, channel] : c.channels)
        boards.insert(board);
    const bool parallel = c.parallel;
    // Every record of every channel of every board, in buffers of the layout's bytes (one
    // channel each with parallel DMA).
    const uint64_t records_per_buffer = uint64_t(layout.outputs[0].records);
    const uint64_t buffer_bytes =
        parallel ? layout.outputs[0].bytes_per_record() * records_per_buffer : layout.buffer_bytes();
    const uint64_t channels_per_board = c.channels.size() / boards.size();
    // A requested record longer than one buffer's 4 Mi samples comes in several records.
    const uint64_t split = c.record_length / uint32_t(layout.outputs[0].raw_samples);
    const uint32_t spr = uint32_t(c.record_length / split); // samples of a record as the boards take it
    const uint64_t buffers = c.records * split * (parallel ? channels_per_board : 1) / records_per_buffer;
    const uint64_t spacing = buffers > 1 ? (buffer_bytes + 4095) / 4096 * 4096 : buffer_bytes;
    ASSERT_EQ(burst.size, buffers * boards.size() * spacing) << "buffers of exactly the layout's bytes";

    const sm::sample_format format = format_of(c.options);
    // The triggered records start where board 1's trigger, as the request programmed it, puts them.
    const emulated_trigger::record_starts starts(1, uint32_t(qvu::channel_count(f.kind)), double(sample_rate_hz), spr);
    uint64_t board_position = 0;
    for (const uint32_t board : boards) {
        for (uint64_t i = 0; i < buffers; ++i) {
            SCOPED_TRACE("board " + std::to_string(board) + " buffer " + std::to_string(i));
            const uint8_t* data = burst.data + spacing * (i + buffers * board_position);
            uint32_t mismatches = 0;
            for (size_t o = 0; o < (parallel ? 1 : layout.outputs.size()); ++o) {
                const layout_output_t& output = layout.outputs[o];
                const uint32_t channel = parallel ? c.channels[i % c.channels.size()].second
                                                  : uint32_t(std::get<raw_output_t>(output.selector).channel);
                const auto signal = sm::signal_of(1, board, uint32_t(std::countr_zero(channel)));
                for (int32_t rec = 0; rec < output.records && mismatches < 5; ++rec) {
                    const uint64_t record = (parallel ? i / channels_per_board : i) * records_per_buffer + rec;
                    for (int32_t n = 0; n < output.samples_per_record && mismatches < 5; ++n) {
                        const uint64_t k = c.streaming ? sm::streaming_index(record, spr, uint32_t(n))
                                                       : starts.index(record, uint32_t(n), c.pre_trigger);
                        const uint32_t want = sm::stored_sample(
                            sm::adc_code(sm::millivolts(signal, k), {double(range_mv), 0}, c.bits), c.bits, format);
                        const output_selector_t selector = output.selector;
                        const uint32_t got = c.type == layout_data_type_t::u8
                                                 ? layout.sample<uint8_t>(data, n, rec, selector)
                                                 : layout.sample<uint16_t>(data, n, rec, selector);
                        if (got != want) {
                            ++mismatches;
                            ADD_FAILURE() << "channel " << channel << " record " << rec << " sample " << n << ": "
                                          << got << ", expected " << want;
                        }
                    }
                    if (output.header_bytes) {
                        // The header is in front of the record's first sample.
                        const std::byte* header = layout.sample_ptr<std::byte>(data, 0, rec, output.selector) - 16;
                        uint32_t number = 0, bit = 0;
                        std::memcpy(&number, header, 4);
                        std::memcpy(&bit, header + 12, 2);
                        EXPECT_EQ(number, record) << "header";
                        EXPECT_EQ(bit, channel) << "header";
                    }
                }
            }
            if (layout.footer) {
                const auto check = [&](auto footers) {
                    extract_footers(std::span<const uint8_t>(data, buffer_bytes), layout, std::span(footers));
                    for (uint64_t rec = 0; rec < footers.size(); ++rec) {
                        const uint64_t record = i * records_per_buffer + rec;
                        EXPECT_EQ(footers[rec].record_number, record) << "consecutive record numbers";
                        EXPECT_EQ(footers[rec].trigger_timestamp, starts.timestamp(record).value())
                            << "increasing timestamps";
                        EXPECT_EQ(footers[rec].frame_count, i) << "the buffer of the record";
                    }
                };
                if (layout.footer->format == 1)
                    check(std::vector<qvx_footer_type_1>(records_per_buffer));
                else
                    check(std::vector<qvx_footer_type_0>(records_per_buffer));
            }
        }
        ++board_position;
    }
    for (const uint32_t board : boards)
        EXPECT_EQ(posted_count(1, board), 0) << "every board stopped";
}

// Kind 56 (12 bits, generation 2) always interleaves samples and ends each record slot with its
// footer; kind 35 (12 bits, generation 4) writes whole footers of format 1 and keeps channels
// apart outside traditional mode; kind 16 (14 bits, four channels) has no NPT pre-trigger samples,
// so pre-trigger samples take traditional mode, where records alternate, and splits footers over
// the channels; kind 53 packs 12-bit samples; kind 13 has 8-bit samples; kind 46 transfers each
// channel in buffers of its own.
const burst_case burst_cases[] = {
    {"Kind56NptFooters",
     "56",
     12,
     {{1, A}, {1, B}},
     1,
     64,
     4096,
     512,
     {2},
     false,
     layout_interleave_t::sample,
     layout_data_type_t::u16},
    {"Kind56NptEightBitFooters",
     "56",
     12,
     {{1, A}, {1, B}},
     1,
     64,
     4096,
     512,
     {2, 4},
     false,
     layout_interleave_t::sample,
     layout_data_type_t::u8},
    {"Kind56NptTwelveBitFooters",
     "56",
     12,
     {{1, A}, {1, B}},
     1,
     0,
     4096,
     512,
     {2, 8},
     false,
     layout_interleave_t::sample,
     layout_data_type_t::u12_packed},
    {"Kind56Continuous",
     "56",
     12,
     {{1, A}, {1, B}},
     std::nullopt,
     0,
     4096,
     512,
     {},
     true,
     layout_interleave_t::sample,
     layout_data_type_t::u16},
    {"Kind56TriggeredStreaming",
     "56",
     12,
     {{1, B}},
     2,
     0,
     8192,
     1,
     {},
     true,
     layout_interleave_t::sample,
     layout_data_type_t::u16},
    {"Kind35NptWholeFooters",
     "35",
     12,
     {{1, A}, {1, B}},
     1,
     32,
     4096,
     512,
     {2},
     false,
     layout_interleave_t::none,
     layout_data_type_t::u16},
    {"Kind16TraditionalHeaders",
     "16",
     14,
     {{1, A}, {1, C}},
     1,
     128,
     2048,
     1024,
     {1},
     false,
     layout_interleave_t::record,
     layout_data_type_t::u16},
    {"Kind16NptSplitFooters",
     "16",
     14,
     {{1, A}, {1, B}},
     1,
     0,
     2048,
     1024,
     {2},
     false,
     layout_interleave_t::none,
     layout_data_type_t::u16},
    {"Kind16EightBitContinuous",
     "16",
     14,
     {{1, A}, {1, B}, {1, C}, {1, 0x8}},
     std::nullopt,
     0,
     1024,
     1024,
     {4},
     true,
     layout_interleave_t::none,
     layout_data_type_t::u8},
    {"Kind53TwelveBitContinuous",
     "53",
     12,
     {{1, A}},
     std::nullopt,
     0,
     8192,
     512,
     {8},
     true,
     layout_interleave_t::none,
     layout_data_type_t::u12_packed},
    {"Kind13EightBitBoard",
     "13",
     8,
     {{1, A}, {1, B}},
     std::nullopt,
     0,
     4096,
     512,
     {},
     true,
     layout_interleave_t::none,
     layout_data_type_t::u8},
    {"TwoBoardsOfOneSystem",
     "16,16",
     14,
     {{1, A}, {2, A}},
     1,
     0,
     2048,
     1024,
     {},
     false,
     layout_interleave_t::none,
     layout_data_type_t::u16},
    {"Kind16RecordSplitInTwo",
     "16",
     14,
     {{1, A}},
     1,
     0,
     8388608,
     1,
     {},
     true,
     layout_interleave_t::none,
     layout_data_type_t::u16},
    {"Kind46ParallelDma",
     "46",
     14,
     {{1, A}, {1, B}},
     std::nullopt,
     0,
     4096,
     514,
     {},
     true,
     layout_interleave_t::none,
     layout_data_type_t::u16,
     true},
};
INSTANTIATE_TEST_SUITE_P(Kinds, SyncAcquisitionBurst, testing::ValuesIn(burst_cases),
                         [](const testing::TestParamInfo<burst_case>& info) { return info.param.name; });

TEST(SyncAcquisition, BuffersArePostedAtPageSpacedOffsets) {
    free_pace();
    EMULATE_BOARDS("46");
    // Kind 46 transfers each channel in buffers of its own: one record of 5000 two-byte samples of
    // each of three channels makes three buffers of 10 000 bytes.
    const auto r = request({{1, A}, {1, B}, {1, C}}, acquisition_parameters_t(5000, 1), std::nullopt);
    const host_buffer burst = synchronous_acquisition::run(r);
    EXPECT_EQ(burst.size, 36864u) << "3 x 12 288";
    const auto post = emulated_boards::last_call_args("KorvelPostAsyncBuffer");
    ASSERT_EQ(post.size(), 3u);
    EXPECT_EQ(post[1].bits - reinterpret_cast<uintptr_t>(burst.data), 24576u);
    EXPECT_EQ(post[2].bits, 10000u);
    EXPECT_EQ(emulated_boards::call_count("KorvelPostAsyncBuffer"), 3u);
    for (uint64_t gap = 10000; gap < 12288; ++gap)
        ASSERT_EQ(burst.data[gap], 0) << "the spacing is left alone";

    // One buffer takes exactly its bytes.
    const host_buffer one = synchronous_acquisition::run(request({{1, A}}, acquisition_parameters_t(5000, 1), {}));
    EXPECT_EQ(one.size, 10000u);
}

TEST(SyncAcquisition, ElapsedTimeFollowsTheEmulatedTriggers) {
    EMULATE_BOARDS("16"); // real-time pace
    // 2048 records triggered at 10 kHz: a fifth of a second.
    const host_buffer burst = synchronous_acquisition::run(request({{1, A}}, acquisition_parameters_t(1024, 2048), 1));
    EXPECT_GE(burst.elapsed_seconds, 0.19);
}

TEST(SyncAcquisition, AnInfiniteAcquisitionIsRefusedAfterProgramming) {
    free_pace();
    EMULATE_BOARDS("16");
    const auto [code, message] = sqvx_failure([] {
        synchronous_acquisition::run(request({{1, A}}, acquisition_parameters_t(4096, std::nullopt), 1));
    });
    EXPECT_EQ(code, 62);
    EXPECT_TRUE(ends_with(message, ": Cannot run infinite acquisition synchronously")) << message;
    EXPECT_EQ(emulated_boards::board_setting(1, 1, "clock_rate"), 48) << "programmed";
    EXPECT_EQ(emulated_boards::call_count("KorvelBeforeAsyncRead"), 0u) << "but not set up";
}

TEST(SyncAcquisition, RequestsThatCannotBeBuiltOrPlaced) {
    EXPECT_THROW(acquisition_parameters_t(4096, 10, 0, std::set<int32_t>{4, 8}), std::runtime_error);
    EXPECT_THROW(acquisition_parameters_t(std::nullopt, 2), std::runtime_error);
    EXPECT_NO_THROW(acquisition_parameters_t(std::nullopt, 1)) << "one open-ended record";

    EMULATE_BOARDS("16;16");
    // Channel A of three boards: no system has them.
    auto r = request({{1, A}, {1, A}}, acquisition_parameters_t(4096, 1), 1);
    r.boards = std::vector<acquisition_board_t>(3, {std::monostate{}, A, range_mv, 1, 50});
    const auto [code, message] = sqvx_failure([&] { synchronous_acquisition acquisition(r); });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(ends_with(message, ": Bad channel configuration")) << message;
    // Any board's channel A: the second system's (the last candidate).
    r.boards.resize(1);
    EXPECT_EQ(synchronous_acquisition(r).system_id(), 2u);
}

TEST(SyncAcquisition, ABufferThatDoesNotCompleteInTimeStopsEveryBoard) {
    EMULATE_BOARDS("16,16"); // real-time pace: the first buffers take 100 ms
    auto r = request({{1, A}, {2, A}}, acquisition_parameters_t(1024, 1024), 1);
    r.wait_timeout = 1;
    const auto [code, message] = sqvx_failure([&] { synchronous_acquisition::run(r); });
    EXPECT_EQ(code, 67);
    EXPECT_TRUE(ends_with(message, ": error waiting for buffer")) << message;
    EXPECT_EQ(posted_count(1, 1), 0);
    EXPECT_EQ(posted_count(1, 2), 0);
    EXPECT_EQ(emulated_boards::call_count("KorvelAbortAsyncRead"), 2u);
}

TEST(SyncAcquisition, WaitingOutOfOrderAndStateChecks) {
    free_pace();
    EMULATE_BOARDS("16");
    synchronous_acquisition acquisition(request({{1, A}}, acquisition_parameters_t(1024, 2048), 1));
    acquisition.configure_boards();
    acquisition.setup_autodma();
    const qvx::board_handle_t board = acquisition.board_handles().at(0);
    const uint64_t bytes = acquisition.bytes_per_buffer();
    EXPECT_EQ(bytes, 2048u * 1024 * 2);
    EXPECT_EQ(acquisition.buffers_per_acquisition(), 1u);
    host_buffer memory(2 * bytes);

    EXPECT_EQ(sqvx_failure([&] { acquisition.wait_for_buffer(board, memory.data, bytes, 10); }).first, 71)
        << "nothing posted";
    EXPECT_EQ(sqvx_failure([&] { acquisition.stop(); }).first, 34) << "not running";
    acquisition.post(board, memory.data, bytes);
    acquisition.start();
    EXPECT_EQ(acquisition.state(), synchronous_acquisition::state_t::running);
    EXPECT_EQ(sqvx_failure([&] { acquisition.start(); }).first, 34) << "not ready";
    const auto [code, message] =
        sqvx_failure([&] { acquisition.wait_for_buffer(board, memory.data + bytes, bytes, 10); });
    EXPECT_EQ(code, 71);
    EXPECT_TRUE(ends_with(message, ": Buffer to get is not the first in the buffers to get list")) << message;
    acquisition.wait_for_buffer(board, memory.data, bytes, 1000);
    acquisition.stop();
    EXPECT_EQ(acquisition.state(), synchronous_acquisition::state_t::stopped);

    EXPECT_EQ(sqvx_failure([] { host_buffer none(0); }).first, 71);
    EXPECT_EQ(sqvx_failure([] { host_buffer too_big(uint64_t{1} << 62); }).first, 71);
}

// A failure at each step of the start: the run ends with the step's error, and no board holds a
// buffer afterwards (the emulated DMA engine would write into each one still posted: a crash, or
// the address sanitizer's report, when the memory is gone).
void expect_no_board_holds_a_buffer(std::initializer_list<uint32_t> boards) {
    for (uint32_t board : boards) {
        EXPECT_EQ(posted_count(1, board), 0) << board;
        EXPECT_EQ(write_posted(1, board), 0) << board;
    }
}

TEST(SyncAcquisitionFailure, TheSecondBoardRefusingItsBufferAbortsTheFirst) {
    free_pace();
    // Board 1 has 8-bit samples, board 2 two-byte samples: the buffers sized for board 1 are too
    // small for board 2, whose post fails after board 1's buffers are posted.
    EMULATE_BOARDS("13,16");
    const auto r = request({{1, A}, {2, A}}, acquisition_parameters_t(4096, 512), 1);
    EXPECT_EQ(qvx_failure([&] { synchronous_acquisition::run(r); }), 581u) << "buffer too small";
    EXPECT_GE(emulated_boards::call_count("KorvelPostAsyncBuffer"), 2u) << "board 1's buffers were posted";
    expect_no_board_holds_a_buffer({1, 2});
}

TEST(SyncAcquisitionFailure, EachStepOfTheStartFailing) {
    free_pace();
    EMULATE_BOARDS("16,16");
    const std::pair<const char*, uint32_t> steps[] = {
        {"KorvelPostAsyncBuffer", 585}, {"KorvelStartCapture", 513}, {"KorvelWaitAsyncBufferComplete", 513}};
    for (const auto& [entry, code] : steps) {
        SCOPED_TRACE(entry);
        const uint64_t aborts = emulated_boards::call_count("KorvelAbortAsyncRead");
        emulated_boards::set_fault(entry, code);
        EXPECT_EQ(qvx_failure([] {
                      synchronous_acquisition::run(request({{1, A}, {2, B}}, acquisition_parameters_t(4096, 1024), 1));
                  }),
                  code);
        emulated_boards::set_fault(entry, 0);
        EXPECT_EQ(emulated_boards::call_count("KorvelAbortAsyncRead") - aborts, 2u) << "both boards aborted";
        expect_no_board_holds_a_buffer({1, 2});
    }
    // The boards are left ready for the next run.
    EXPECT_NO_THROW(synchronous_acquisition::run(request({{1, A}, {2, B}}, acquisition_parameters_t(4096, 1024), 1)));
}

// A board whose abort fails may go on writing into what was posted to it: the host buffer stays
// alive for it until an abort of that board succeeds, both when the start failed and when a good
// run's final abort failed. The emulated DMA engine writes into every buffer still posted: freed
// memory there is a crash, or the address sanitizer's report.
TEST(SyncAcquisitionFailure, ABoardWhoseAbortFailsKeepsTheHostBufferAlive) {
    free_pace();
    EMULATE_BOARDS("56,56");
    const qvx::board_handle_t board_1 = qvx::get_board_by_system_id(1, 1);
    const auto burst = [] { synchronous_acquisition::run(request({{1, A}}, acquisition_parameters_t(4096, 64), 1)); };
    for (const char* failing_step : {"KorvelStartCapture", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(failing_step ? failing_step : "the final abort alone");
        emulated_boards::set_fault("KorvelAbortAsyncRead", 513);
        if (failing_step)
            emulated_boards::set_fault(failing_step, 513);
        EXPECT_EQ(qvx_failure(burst), 513u);
        emulated_boards::set_fault("KorvelAbortAsyncRead", 0);
        if (failing_step)
            emulated_boards::set_fault(failing_step, 0);

        if (failing_step) {
            EXPECT_GE(posted_count(1, 1), 1) << "the board still holds the buffers it never filled";
        }
        EXPECT_GE(posted_memory::instance().kept(board_1), 1u);
        EXPECT_EQ(write_posted(1, 1), posted_count(1, 1)) << "the memory the board writes into is still there";

        // The next burst finds the board's transfer still set up and is refused, but the abort on
        // its way out succeeds and lets the memory go; the burst after it runs.
        EXPECT_EQ(qvx_failure(burst), 518u) << "DMA in progress";
        EXPECT_EQ(posted_memory::instance().kept(board_1), 0u);
        expect_no_board_holds_a_buffer({1});
        EXPECT_NO_THROW(burst());
    }
}

// A record length or count of 0 is refused by name before any board is programmed, not reported
// as a host buffer of 0 bytes.
TEST(SyncAcquisitionFailure, ZeroRecordLengthOrCountIsRefusedByName) {
    EMULATE_BOARDS("56");
    const struct {
        acquisition_parameters_t parameters;
        const char* text;
    } cases[] = {{acquisition_parameters_t(0, 16), "record length 0"},
                 {acquisition_parameters_t(4096, 0), "records per acquisition 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const uint64_t clocks = emulated_boards::call_count("KorvelSetCaptureClock");
        const auto [code, message] = sqvx_failure([&] {
            synchronous_acquisition::run(request({{1, A}}, c.parameters, 1));
        });
        EXPECT_EQ(code, 62);
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        EXPECT_EQ(emulated_boards::call_count("KorvelSetCaptureClock"), clocks) << "no board programmed";
    }
}

} // namespace
} // namespace sync_acquisition_test
