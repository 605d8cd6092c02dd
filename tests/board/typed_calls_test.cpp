// The typed board calls against the emulated board API library: failure codes become
// qvx_error with the board API function's name, the waits map their codes to results, values
// are converted and checked before anything reaches the board, and the count-then-fill calls.
#include "board/typed_calls.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/emulated_boards.h"

namespace {

using namespace qvx;
using emulated_boards::call_count;
using emulated_boards::last_call_args;
using emulated_boards::set_fault;

// A semicolon separates systems and a comma separates boards, each given by its kind number. So
// system 1 holds boards 1 and 2 of kind 56, and system 2 holds board 1 of kind 29. The ids, counts
// and refusals expected in the tests below depend on this layout.
constexpr const char* two_systems = "56,56;29";

// The message of the qvx_error that `call` raises, with its code; fails the test when it raises
// nothing or something else.
std::pair<uint32_t, std::string> qvx_failure(const std::function<void()>& call) {
    // qvx_error is caught ahead of std::exception, so a failure of another type is reported with
    // its own text and is not taken for a board error.
    try {
        call();
    } catch (const qvx_error& error) {
        return {static_cast<uint32_t>(error.code), error.what()};
    } catch (const std::exception& error) {
        // ADD_FAILURE records the failure without leaving the function, so a value still has to be
        // returned. The pair of code 0 and an empty message then also misses the code or text the
        // caller expects.
        ADD_FAILURE() << "another exception: " << error.what();
        return {0, {}};
    }
    ADD_FAILURE() << "nothing thrown";
    return {0, {}};
}

// Reads one recorded argument as raw bits. Index 0 is the handle, so the tests read converted
// arguments from index 1 on. EXPECT_LT does not stop the test, so the bound is tested again before
// indexing; a missing argument yields all ones instead of a read past the end.
uint64_t arg(const std::vector<qvxemu_arg_t>& args, size_t i) {
    EXPECT_LT(i, args.size());
    return i < args.size() ? args[i].bits : ~uint64_t{0};
}

// Looks up a board that the layout must contain. The check is not fatal: a null handle is reported
// here and still returned to the caller.
HANDLE board(uint32_t system, uint32_t id) {
    HANDLE h = get_board_by_system_id(system, id);
    EXPECT_NE(h, nullptr);
    return h;
}

// Forces one error code into each board API function in turn and checks that the wrapper raises it
// under that function's name. A new checked wrapper is covered by adding a row.
TEST(TypedCalls, EveryCheckedCallNamesItsFunctionWhenItFails) {
    EMULATE_BOARDS(two_systems);
    HANDLE h = board(1, 1);
    // Fetched before any fault is set, because KorvelDSPGetModules is itself one of the functions
    // made to fail below.
    HANDLE dsp = dsp_get_modules(h).at(0);
    uint8_t buffer[64] = {};
    // The clock row passes the address of this variable, and the lambdas capture by reference, so
    // it has to live as long as the rows do.
    const clock_rate_t rate = sample_rate_t{53};

    struct row {
        const char* function;
        std::function<void()> call;
    };
    // A function name appears twice where two wrappers share one board API function, such as the
    // board-wide and per-channel parameter calls, or the power monitor channels and interrupts.
    // The arguments must pass the wrappers' own checks, otherwise the error would come from the
    // conversion with code 574 and not from the forced 513.
    const row rows[] = {
        {"KorvelAbortAsyncRead", [&] { abort_async_read(h); }},
        {"KorvelStartCapture", [&] { start_capture(h); }},
        {"KorvelForceTrigger", [&] { force_trigger(h); }},
        {"KorvelForceTriggerEnable", [&] { force_trigger_enable(h); }},
        {"KorvelDSPAbortCapture", [&] { dsp_abort_capture(h); }},
        {"KorvelPostAsyncBuffer", [&] { post_async_buffer(h, buffer, sizeof buffer); }},
        {"KorvelFreeBufferU8Ex", [&] { free_buffer_u8(h, buffer); }},
        {"KorvelCreateStreamFileA", [&] { create_stream_file(h, "stream.bin"); }},
        {"KorvelSetRecordSize", [&] { set_record_size(h, 0, 1024); }},
        {"KorvelSetTriggerDelay", [&] { set_trigger_delay(h, 8); }},
        {"KorvelSetExternalClockLevel", [&] { set_external_clock_level(h, 1.5f); }},
        {"KorvelWriteRegister", [&] { write_register(h, 4, 1); }},
        {"KorvelFFTBackgroundSubtractionSetEnabled", [&] { fft_background_subtraction_set_enabled(dsp, true); }},
        {"KorvelFFTBackgroundSubtractionSetRecordS16",
         [&] {
             fft_background_subtraction_set_record_s16(dsp, {1, 2});
         }},
        {"KorvelFFTSetGainAndOffset", [&] { fft_set_gain_and_offset(dsp, 1, 0); }},
        {"KorvelFFTSetScalingAndSlicing", [&] { fft_set_scaling_and_slicing(dsp, 7, 1); }},
        {"KorvelSetBWLimit", [&] { set_bw_limit(h, channel_t::A, false); }},
        {"KorvelInputControlEx",
         [&] { input_control_ex(h, channel_t::A, coupling_t::dc, input_range_t{7}, impedance_t::ohm_50); }},
        {"KorvelSetExternalTrigger", [&] { set_external_trigger(h, coupling_t::dc, ext_trigger_range_t::ttl); }},
        {"KorvelSetLED", [&] { set_led(h, led_state_t::on); }},
        {"KorvelConfigureAuxIO", [&] { configure_aux_io(h, aux_io_mode_t{0}, 0); }},
        {"KorvelSetParameter", [&] { set_parameter(h, parameter_t{0x10000072}, 0); }},
        {"KorvelSetParameterUL", [&] { set_parameter_ul(h, parameter_ul_t{0x10000097}, 1); }},
        {"KorvelSetParameterUL", [&] { set_channel_parameter_ul(h, channel_t::A, parameter_ul_t{0x10000047}, 0); }},
        {"KorvelGetParameter", [&] { get_parameter(h, parameter_t{0x10000080}); }},
        {"KorvelGetParameter", [&] { get_channel_parameter(h, channel_t::A, parameter_t{0x10000090}); }},
        {"KorvelQueryCapabilityLL", [&] { query_capability(h, capability_t{0x10000030}); }},
        {"KorvelReadRegister", [&] { read_register(h, 0); }},
        {"KorvelSetTriggerTimeOut", [&] { set_trigger_timeout(h, 100); }},
        {"KorvelSetTriggerOperation",
         [&] {
             set_trigger_operation(h, trigger_operation_t::j, trigger_source_t::chan_a, trigger_slope_t::positive, 128,
                                   trigger_source_t::disable, trigger_slope_t::positive, 128);
         }},
        {"KorvelSetCaptureClock",
         [&] { set_capture_clock(h, clock_source_t::internal, &rate, clock_edge_t::rising, 1); }},
        {"KorvelBeforeAsyncRead",
         [&] { before_async_read(h, {channel_t::A}, 0, 1024, 1, 1, adma_mode_t::npt, {adma_flag_t{0x1}}); }},
        {"KorvelOCTIgnoreBadClock", [&] { oct_ignore_bad_clock(h, oct_ibc_mode_t{0}, 1000, 1000); }},
        {"KorvelGetQVXApiVersion", [&] { get_api_version(); }},
        {"KorvelGetDriverVersionEx", [&] { get_driver_version_ex(h); }},
        {"KorvelGetFPGAVersion", [&] { get_fpga_version(h); }},
        {"KorvelGetCPLDVersion", [&] { get_cpld_version(h); }},
        {"KorvelGetBoardRevision", [&] { get_board_revision(h); }},
        {"KorvelGetChannelInfoEx", [&] { get_channel_info_ex(h); }},
        {"KorvelGetSerialNumber", [&] { get_serial_number(h); }},
        {"KorvelGetLastError", [&] { get_last_error(); }},
        {"KorvelGetBoardConfigInfos", [&] { get_board_config_infos(h); }},
        {"KorvelGetBoardConfigValues", [&] { get_board_config_values(h, {board_config_id_t{4}}); }},
        {"KorvelWaitAsyncBufferComplete", [&] { wait_async_buffer_complete(h, buffer, 100); }},
        {"KorvelWaitNextAsyncBufferComplete", [&] { wait_next_async_buffer_complete(h, buffer, 64, 100); }},
        {"KorvelDSPGetBuffer", [&] { dsp_get_buffer(h, buffer, 100); }},
        {"KorvelDSPGetModules", [&] { dsp_get_modules(h); }},
        {"KorvelDSPGetInfo", [&] { dsp_get_info(dsp); }},
        {"KorvelDSPGetParameterU32", [&] { dsp_get_parameter_u32(dsp, dsp_parameter_u32_t{3}); }},
        {"KorvelDSPGenerateWindowFunction", [&] { dsp_generate_window_function(dsp_window_t::hanning, 8, 8); }},
        {"KorvelFFTGetMaxTriggerRepeatRate", [&] { fft_get_max_trigger_repeat_rate(dsp, 1024); }},
        {"KorvelFFTSetWindowFunction",
         [&] {
             fft_set_window_function(dsp, {{1, 0}, {1, 0}});
         }},
        {"KorvelFFTSetup",
         [&] { fft_setup(dsp, {channel_t::A}, 1024, 1024, fft_output_format_t{1}, {}, fft_footer_t{0}, 0); }},
        {"KorvelGetPowerMonitorChannels", [&] { get_power_monitor_channels(h); }},
        {"KorvelGetPowerMonitorChannels", [&] { get_power_monitor_interrupts(h); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.function);
        // 513 is a code from the known list whose text is "Failed", which gives messages such as
        // "KorvelStartCapture failed with error Failed".
        set_fault(r.function, 513);
        const auto [code, message] = qvx_failure(r.call);
        EXPECT_EQ(code, 513u);
        EXPECT_EQ(message, std::string(r.function) + " failed with error Failed");
        // The fault is taken off before the next row, so it cannot disturb a later wrapper that
        // goes through the same function.
        set_fault(r.function, 0);
    }
}

// A return code has to be converted before it can be reported. When that conversion fails, its own
// error is raised: code 574, "Invalid data", with the conversion message standing where the
// function name would be. KorvelStartCapture therefore does not appear in the text, but the number
// 9999 does.
TEST(TypedCalls, ACodeOutsideTheListBecomesTheReturnCodeCheckError) {
    EMULATE_BOARDS(two_systems);
    HANDLE h = board(1, 1);
    set_fault("KorvelStartCapture", 9999);
    const auto [code, message] = qvx_failure([&] { start_capture(h); });
    EXPECT_EQ(code, 574u);
    EXPECT_EQ(message, "[from_c] Error: invalid return code 9999 failed with error Invalid data");
}

TEST(TypedCalls, WaitsMapTimeOutAndTransferCompleteToResults) {
    EMULATE_BOARDS(two_systems);
    HANDLE h = board(1, 1);
    uint8_t buffer[64] = {};

    // {code, wait_async / dsp_get_buffer result, wait_next result}; no result: it throws.
    struct row {
        uint32_t code;
        // Holds the expected result of both wait_async_buffer_complete and dsp_get_buffer, which
        // must treat every code in the table alike.
        std::optional<bool> timed_out;
        std::optional<wait_result_t> next;
    };
    // 512 is success, so nothing timed out. 579 is the time-out and becomes a result in all three
    // waits. 589 is the completed transfer, which only the wait for the next buffer accepts,
    // setting the second field of its result; the other two raise it. 513 is an ordinary failure
    // and is raised by all three.
    const row rows[] = {
        {512, false, wait_result_t{0, false}},
        {579, true, wait_result_t{1, false}},
        {589, std::nullopt, wait_result_t{0, true}},
        {513, std::nullopt, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        // All three functions get the row's code, and the next row overwrites it, so nothing has
        // to be cleared in between.
        set_fault("KorvelWaitAsyncBufferComplete", r.code);
        set_fault("KorvelDSPGetBuffer", r.code);
        set_fault("KorvelWaitNextAsyncBufferComplete", r.code);
        // This asks whether a result is expected, not whether it is true: the 512 row holds false
        // and still has to take this branch.
        if (r.timed_out) {
            EXPECT_EQ(wait_async_buffer_complete(h, buffer, 100), *r.timed_out);
            EXPECT_EQ(dsp_get_buffer(h, buffer, 100), *r.timed_out);
        } else {
            EXPECT_EQ(qvx_failure([&] { wait_async_buffer_complete(h, buffer, 100); }).first, r.code);
            EXPECT_EQ(qvx_failure([&] { dsp_get_buffer(h, buffer, 100); }).first, r.code);
        }
        if (r.next) {
            EXPECT_EQ(wait_next_async_buffer_complete(h, buffer, 64, 100), *r.next);
        } else {
            EXPECT_EQ(qvx_failure([&] { wait_next_async_buffer_complete(h, buffer, 64, 100); }).first, r.code);
        }
    }
}

// The rate travels in one 32-bit value. A sample rate id goes through unchanged, a frequency below
// 2^31 Hz goes as whole hertz, and a higher one goes as whole kilohertz with bit 31 set to mark
// the unit. A null pointer and an empty rate both become 64.
TEST(TypedCalls, CaptureClockRateIsEncodedAsTheBoardApiTakesIt) {
    EMULATE_BOARDS(two_systems);
    HANDLE h = board(1, 1);
    constexpr uint64_t bit31 = 0x80000000u;
    struct row {
        const char* name;
        std::optional<clock_rate_t> rate; // absent: a null pointer
        uint64_t value;
    };
    // The rows sit on both sides of the switch of units. 2147483647 Hz still fits as hertz.
    // 2147483648 Hz is 2147483.648 kHz, so 2147483 is sent with bit 31 set. Fractions are cut off,
    // not rounded: 100000000.9 Hz gives 100000000, and 2147483647999 Hz gives 2147483647 kHz, the
    // largest value that leaves bit 31 free.
    const row rows[] = {
        {"null rate", std::nullopt, 64},
        {"empty rate", clock_rate_t{std::monostate{}}, 64},
        {"id 53", clock_rate_t{sample_rate_t{53}}, 53},
        {"1 GHz", clock_rate_t{1e9}, 1000000000},
        {"2^31 - 1 Hz", clock_rate_t{2147483647.0}, 2147483647},
        {"2^31 Hz", clock_rate_t{2147483648.0}, 2147483 | bit31},
        {"2.5 GHz", clock_rate_t{2.5e9}, 2500000 | bit31},
        {"fraction of a hertz dropped", clock_rate_t{100e6 + 0.9}, 100000000},
        {"largest kilohertz", clock_rate_t{2147483647999.0}, 2147483647 | bit31},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The address is that of the row's own rate, and only the first row, which has none,
        // passes a null pointer. The other arguments stay fixed: the source arrives as 7, the
        // falling edge as 1, and the final 3 unchanged.
        set_capture_clock(h, clock_source_t::external_10mhz_ref, r.rate ? &*r.rate : nullptr, clock_edge_t::falling, 3);
        const auto args = last_call_args("KorvelSetCaptureClock");
        EXPECT_EQ(arg(args, 1), 7u);
        EXPECT_EQ(arg(args, 2), r.value);
        EXPECT_EQ(arg(args, 3), 1u);
        EXPECT_EQ(arg(args, 4), 3u);
    }
    // The setting left behind is that of the last row, with all 32 bits set. Widened to int64_t it
    // is 4294967295, which stays distinct from the -1 that board_setting gives for something never
    // set.
    EXPECT_EQ(emulated_boards::board_setting(1, 1, "clock_rate"), int64_t(2147483647 | bit31));
}

TEST(TypedCalls, CaptureClockRefusesFrequenciesThatHaveNoEncoding) {
    EMULATE_BOARDS(two_systems);
    HANDLE h = board(1, 1);
    // 2147483648000 Hz is one hertz above the largest accepted rate and would need 2^31 kHz, which
    // collides with the unit bit. -0.5 would turn into 0 if the sign were looked at only after the
    // fraction is dropped, and NaN compares false with every bound, so a plain range comparison
    // can miss it.
    const double bad[] = {
        std::nan(""),    -1.0, -0.5, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        2147483648000.0, 1e300};
    for (const double hz : bad) {
        SCOPED_TRACE(hz);
        const clock_rate_t rate = hz;
        // Taken before the call, so the comparison below shows that the refusal comes from the
        // conversion and not from the emulated board.
        const auto calls = call_count("KorvelSetCaptureClock");
        const auto [code, message] =
            qvx_failure([&] { set_capture_clock(h, clock_source_t::external, &rate, clock_edge_t::rising, 1); });
        EXPECT_EQ(code, 574u);
        EXPECT_NE(message.find("invalid sample rate"), std::string::npos) << message;
        EXPECT_EQ(call_count("KorvelSetCaptureClock"), calls) << "nothing reaches the board";
    }
}

// Several rows hold more than one bad argument, and the expected message shows which is checked
// first. Where that happens, the later parameter is reported before the earlier one, so changing
// the order of the conversions changes these messages.
TEST(TypedCalls, ArgumentsAreCheckedInOrderBeforeTheBoardIsCalled) {
    EMULATE_BOARDS(two_systems);
    HANDLE h = board(1, 1);
    const clock_rate_t rate = sample_rate_t{53};
    struct row {
        const char* function;
        std::function<void()> call;
        const char* message;
    };
    // In the first row both the source 99 and the edge 7 are bad, and the edge is named. The three
    // KorvelInputControlEx rows repair one argument at a time: impedance 3 is named first, then
    // range 9999, then coupling 9.
    const row rows[] = {
        {"KorvelSetCaptureClock", [&] { set_capture_clock(h, clock_source_t{99}, &rate, clock_edge_t{7}, 1); },
         "[to_c] Error: invalid clock edge 7 failed with error Invalid data"},
        {"KorvelInputControlEx",
         [&] { input_control_ex(h, channel_t{3}, coupling_t{9}, input_range_t{9999}, impedance_t{3}); },
         "[to_c] Error: invalid impedance 3 failed with error Invalid data"},
        {"KorvelInputControlEx",
         [&] { input_control_ex(h, channel_t{3}, coupling_t{9}, input_range_t{9999}, impedance_t::ohm_50); },
         "[to_c] Error: invalid input range 9999 failed with error Invalid data"},
        {"KorvelInputControlEx",
         [&] { input_control_ex(h, channel_t{3}, coupling_t{9}, input_range_t{7}, impedance_t::ohm_50); },
         "[to_c] Error: invalid coupling 9 failed with error Invalid data"},
        {"KorvelSetExternalTrigger", [&] { set_external_trigger(h, coupling_t{9}, ext_trigger_range_t{9}); },
         "[to_c] Error: invalid external trigger range 9 failed with error Invalid data"},
        {"KorvelSetTriggerOperation",
         [&] {
             // All five enumerated arguments are bad, and the slope of the second source, the last
             // of them, is the one named.
             set_trigger_operation(h, trigger_operation_t{9}, trigger_source_t{99}, trigger_slope_t{9}, 0,
                                   trigger_source_t{98}, trigger_slope_t{8}, 0);
         },
         "[to_c] Error: invalid trigger slope 8 failed with error Invalid data"},
        {"KorvelSetTriggerOperation",
         [&] {
             // With the sources and slopes valid, the check gets as far as the operation, which is
             // the first parameter and the last to be converted.
             set_trigger_operation(h, trigger_operation_t{9}, trigger_source_t::chan_a, trigger_slope_t::positive, 0,
                                   trigger_source_t::chan_b, trigger_slope_t::positive, 0);
         },
         "[to_c] Error: invalid trigger operation 9 failed with error Invalid data"},
        {"KorvelDSPGenerateWindowFunction", [&] { dsp_generate_window_function(dsp_window_t{6}, 8, 0); },
         "[to_c] Error: invalid DSP window item 6 failed with error Invalid data"},
        {"KorvelSetParameterUL", [&] { set_channel_parameter_ul(h, channel_t{0x100}, parameter_ul_t{0x10000047}, 1); },
         "[to_c] Error: invalid parameter channel 256 failed with error Invalid data"},
        {"KorvelSetTriggerTimeOut", [&] { set_trigger_timeout(h, int64_t{10} * (int64_t{UINT32_MAX} + 1)); },
         "[to_c] Error: invalid trigger time-out 42949672960 us failed with error Invalid data"},
        {"KorvelSetTriggerTimeOut", [&] { set_trigger_timeout(h, -10); },
         "[to_c] Error: invalid trigger time-out -10 us failed with error Invalid data"},
    };
    // The message labels the trace because several rows share a function name.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.message);
        const auto calls = call_count(r.function);
        const auto [code, message] = qvx_failure(r.call);
        EXPECT_EQ(code, 574u);
        EXPECT_EQ(message, r.message);
        EXPECT_EQ(call_count(r.function), calls) << "nothing reaches the board";
    }
}

// Pins the numbers that the enumerations turn into and the position of each argument. The handle
// is argument 0 throughout.
TEST(TypedCalls, ConvertedArgumentsReachTheBoardInTheBoardApiOrder) {
    EMULATE_BOARDS(two_systems);
    HANDLE h = board(1, 1);

    // Channel B is 2, DC coupling is 2 and 50 ohm is 2, with the range id 7 passed as it is.
    input_control_ex(h, channel_t::B, coupling_t::dc, input_range_t{7}, impedance_t::ohm_50);
    auto args = last_call_args("KorvelInputControlEx");
    EXPECT_EQ((std::vector<uint64_t>{arg(args, 1), arg(args, 2), arg(args, 3), arg(args, 4)}),
              (std::vector<uint64_t>{2, 2, 7, 2}));

    set_external_trigger(h, coupling_t::ac, ext_trigger_range_t::v2v5_50ohm);
    args = last_call_args("KorvelSetExternalTrigger");
    EXPECT_EQ(arg(args, 1), 1u);
    EXPECT_EQ(arg(args, 2), 3u);

    set_trigger_operation(h, trigger_operation_t::j_or_k, trigger_source_t::chan_b, trigger_slope_t::negative, 100,
                          trigger_source_t::external, trigger_slope_t::positive, 200);
    args = last_call_args("KorvelSetTriggerOperation");
    std::vector<uint64_t> passed;
    // Starts at 1 to leave out the handle, whose value is not fixed.
    for (size_t i = 1; i < args.size(); ++i)
        passed.push_back(args[i].bits);
    // The wrapper adds the engine numbers 0 and 1 itself. The list reads: operation 2; engine 0
    // with source 1, slope 2 and level 100; engine 1 with source 2, slope 1 and level 200.
    EXPECT_EQ(passed, (std::vector<uint64_t>{2, 0, 1, 2, 100, 1, 2, 1, 200}));

    // The channels are combined into a bit mask, so their order does not matter: B and A give 2 |
    // 1 = 3. The mode and the flags are also merged into one word: 0x200 for npt, with 0x10000 and
    // 0x1, gives 0x10201.
    before_async_read(h, {channel_t::B, channel_t::A}, -128, 1024, 4, 0x7fffffff, adma_mode_t::npt,
                      {adma_flag_t{0x10000}, adma_flag_t{0x1}});
    args = last_call_args("KorvelBeforeAsyncRead");
    EXPECT_EQ(arg(args, 1), 3u);
    // The record holds raw bits, so the value is narrowed to 32 bits to get the sign of the offset
    // back.
    EXPECT_EQ(int32_t(arg(args, 2)), -128);
    EXPECT_EQ(arg(args, 3), 1024u);
    EXPECT_EQ(arg(args, 4), 4u);
    EXPECT_EQ(arg(args, 5), 0x7fffffffu);
    EXPECT_EQ(arg(args, 6), 0x10201u);

    // The wrapper takes microseconds and the board takes units of 10 us, with the remainder
    // dropped: 15 becomes 1 and 9 becomes 0. The last value, 10 * UINT32_MAX + 9, is the largest
    // that fits; one microsecond more is the refused value in the test above.
    set_trigger_timeout(h, 15);
    EXPECT_EQ(arg(last_call_args("KorvelSetTriggerTimeOut"), 1), 1u);
    set_trigger_timeout(h, 9);
    EXPECT_EQ(arg(last_call_args("KorvelSetTriggerTimeOut"), 1), 0u);
    set_trigger_timeout(h, int64_t{10} * UINT32_MAX + 9);
    EXPECT_EQ(arg(last_call_args("KorvelSetTriggerTimeOut"), 1), uint64_t{UINT32_MAX});

    set_parameter(h, parameter_t{0x10000072}, -2);
    args = last_call_args("KorvelSetParameter");
    // The channel is passed as an 8-bit argument, too narrow for a channel value such as 0x100.
    // KorvelFFTSetup below takes its channel mask as 16 bits.
    EXPECT_EQ(args.at(1).kind, uint32_t(qvxemu_int8));
    EXPECT_EQ(arg(args, 1), 0u) << "board-wide";
    EXPECT_EQ(arg(args, 2), 0x10000072u);
    EXPECT_EQ(int32_t(arg(args, 3)), -2);
    set_channel_parameter_ul(h, channel_t::B, parameter_ul_t{0x10000047}, 1);
    args = last_call_args("KorvelSetParameterUL");
    EXPECT_EQ(arg(args, 1), 2u);
    EXPECT_EQ(arg(args, 2), 0x10000047u);

    HANDLE dsp = dsp_get_modules(h).at(0);
    // 512 is the success code. Forcing it lets the wrapper return normally whatever the emulated
    // module makes of this set-up, so only the arguments are under test.
    set_fault("KorvelFFTSetup", 512);
    fft_setup(dsp, {channel_t::A, channel_t::B}, 2048, 1024, fft_output_format_t{1},
              {fft_output_format_option_t{0x1000}}, fft_footer_t{1}, 5);
    args = last_call_args("KorvelFFTSetup");
    EXPECT_EQ(args.at(1).kind, uint32_t(qvxemu_int16));
    EXPECT_EQ(arg(args, 1), 3u);
    EXPECT_EQ(arg(args, 2), 2048u);
    EXPECT_EQ(arg(args, 3), 1024u);
    // The output format 0x1 and its option 0x1000 are combined into one argument.
    EXPECT_EQ(arg(args, 4), 0x1001u);
    EXPECT_EQ(arg(args, 5), 1u);
    EXPECT_EQ(arg(args, 6), 5u);

    // A board that ignores bad clocks takes seconds and answers in seconds.
    HANDLE qx29 = board(2, 1);
    // The wrapper works in whole nanoseconds and the board in seconds as doubles: 1500000000 is
    // sent as 1.5 and 250 as 250e-9. The times handed back are converted the other way and must
    // come out as exactly the same integers.
    const auto measured = oct_ignore_bad_clock(qx29, oct_ibc_mode_t{0}, 1'500'000'000, 250);
    args = last_call_args("KorvelOCTIgnoreBadClock");
    EXPECT_DOUBLE_EQ(std::bit_cast<double>(arg(args, 2)), 1.5);
    EXPECT_DOUBLE_EQ(std::bit_cast<double>(arg(args, 3)), 250e-9);
    EXPECT_EQ(measured, (std::pair<int64_t, int64_t>{1'500'000'000, 250}));

    write_register(h, 0x40, 0x1234);
    EXPECT_EQ(read_register(h, 0x40), 0x1234u);
    // The caller gives only the handle and the register offset; the wrapper supplies the access
    // code.
    EXPECT_EQ(arg(last_call_args("KorvelReadRegister"), 3), uint64_t{register_access_code});
}

// These wrappers call the board API function once for the number of entries and again to fill a
// buffer of that size, which is why the counters rise by 2 here and by 1 when there is nothing to
// fetch.
TEST(TypedCalls, CountThenFillCallsMakeOneCallForACountOfZero) {
    EMULATE_BOARDS(two_systems);
    HANDLE h = board(1, 1);

    const uint64_t infos = call_count("KorvelGetBoardConfigInfos");
    const auto ids = get_board_config_infos(h);
    EXPECT_EQ(call_count("KorvelGetBoardConfigInfos"), infos + 2);
    ASSERT_FALSE(ids.empty());
    EXPECT_TRUE(has_board_config_info(h, board_config_id_t{4}));

    const uint64_t modules = call_count("KorvelDSPGetModules");
    EXPECT_EQ(dsp_get_modules(h).size(), 1u) << "kind 56 has its FFT module";
    EXPECT_EQ(call_count("KorvelDSPGetModules"), modules + 2);

    const uint64_t power = call_count("KorvelGetPowerMonitorChannels");
    const auto channels = get_power_monitor_channels(h);
    EXPECT_EQ(call_count("KorvelGetPowerMonitorChannels"), power + 2);
    ASSERT_FALSE(channels.empty());
    for (const auto& channel : channels) {
        // The name keeps its full fixed width of 32 characters, padding included. The next check
        // goes through c_str(), which ends at the first zero character, to make sure there is text
        // before the padding.
        EXPECT_EQ(channel.name.size(), 32u) << "the whole name field";
        EXPECT_FALSE(std::string(channel.name.c_str()).empty());
        EXPECT_LE(channel.lower_limit, channel.upper_limit);
    }

    // A board that reports no entries: the count stays 0 and no second call is made.
    for (const char* entry : {"KorvelGetBoardConfigInfos", "KorvelDSPGetModules", "KorvelGetPowerMonitorChannels"})
        set_fault(entry, 512);
    // The forced 512 reports success without writing a count, so each wrapper sees its initial 0
    // and must stop after the first call.
    const uint64_t before[] = {call_count("KorvelGetBoardConfigInfos"), call_count("KorvelDSPGetModules"),
                               call_count("KorvelGetPowerMonitorChannels")};
    EXPECT_TRUE(get_board_config_infos(h).empty());
    EXPECT_TRUE(dsp_get_modules(h).empty());
    EXPECT_TRUE(get_power_monitor_channels(h).empty());
    EXPECT_EQ(call_count("KorvelGetBoardConfigInfos"), before[0] + 1);
    EXPECT_EQ(call_count("KorvelDSPGetModules"), before[1] + 1);
    EXPECT_EQ(call_count("KorvelGetPowerMonitorChannels"), before[2] + 1);

    // Here the caller supplies the ids, so there is no count to ask for, and an empty list skips
    // the board entirely.
    const uint64_t values = call_count("KorvelGetBoardConfigValues");
    EXPECT_TRUE(get_board_config_values(h, {}).empty());
    EXPECT_EQ(call_count("KorvelGetBoardConfigValues"), values) << "no ids, no call";
}

TEST(TypedCalls, EnumerationFollowsTheBoardApiCounts) {
    EMULATE_BOARDS(two_systems);
    EXPECT_EQ(num_of_systems(), 2u);
    EXPECT_EQ(system_ids(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(board_ids(1), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(board_ids(2), (std::vector<uint32_t>{1}));
    // An unknown system is not an error: it has no boards, and looking one up gives a null handle.
    // The board() helper is avoided here because it would report that null as a failure.
    EXPECT_TRUE(board_ids(3).empty());
    EXPECT_EQ(get_board_by_system_id(3, 1), nullptr);
    EXPECT_EQ(get_board_kind(board(2, 1)), board_type_t{29});
    // A null handle yields kind 0, which is not a valid board type, so the error comes from
    // converting the result and carries no board API function name.
    EXPECT_EQ(qvx_failure([] { get_board_kind(nullptr); }).second,
              "[from_c] Error: invalid board type 0 failed with error Invalid data");
}

TEST(TypedCalls, IdentificationResultsAreCopiedOutOfTheBoardApi) {
    EMULATE_BOARDS(two_systems);
    HANDLE h = board(1, 1);

    const auto api = get_api_version();
    EXPECT_EQ(api.text, fmt::format("{}.{}.{}", api.major, api.minor, api.revision));
    const auto driver = get_driver_version_ex(h);
    EXPECT_EQ(driver.text, fmt::format("{}.{}.{}", driver.major, driver.minor, driver.revision));

    // Serial numbers differ per board.
    EXPECT_NE(get_serial_number(board(1, 1)), get_serial_number(board(1, 2)));
    EXPECT_NE(get_serial_number(board(1, 2)), get_serial_number(board(2, 1)));
    EXPECT_EQ(get_serial_number(h).front(), 'S') << "a PCIe board";

    // Kind 56: 12-bit samples, two channels sharing 16 GiB.
    const auto info = get_channel_info_ex(h);
    EXPECT_EQ(info.bits_per_sample, 12u);
    // 16 GiB is 2^34 bytes. Shared by two channels, with each 12-bit sample stored in 2 bytes,
    // that leaves 2^32 samples per channel, one more than a 32-bit count can hold.
    EXPECT_EQ(info.samples_per_channel, (uint64_t{16} << 30) / (2 * 2));
    EXPECT_EQ(query_capability(h, capability_t{0x10000030}), 4);
    EXPECT_EQ(query_capability(h, capability_t{0x10000031}), 16);

    const auto module = dsp_get_info(dsp_get_modules(h).at(0));
    EXPECT_EQ(module.module_type, 0x10000u);
    EXPECT_EQ(module.channels, (std::set<channel_t>{channel_t::A, channel_t::B}));
    EXPECT_GE(module.max_fft_length, 256u);
    EXPECT_GT(fft_get_max_trigger_repeat_rate(dsp_get_modules(h).at(0), 1024), 0.0);

    // The temperature parameter holds the bits of a float in degrees Celsius.
    const float celsius = std::bit_cast<float>(get_parameter(h, parameter_t{0x10000080}));
    // The bounds are wide because only the decoding matters. 20 degrees is held as 0x41A00000,
    // which read as a plain integer would be 1101004800 and far outside them.
    EXPECT_GT(celsius, 0.0f);
    EXPECT_LT(celsius, 100.0f);

    // Parameters read back what was set: board-wide values also answer for a channel.
    set_parameter(h, parameter_t{0x10000090}, 1);
    EXPECT_EQ(get_channel_parameter(h, channel_t::A, parameter_t{0x10000090}), 1);
    // Setting 0 after 1 shows that the channel read follows the last board-wide write and does not
    // return a fixed value.
    set_parameter(h, parameter_t{0x10000090}, 0);
    EXPECT_EQ(get_channel_parameter(h, channel_t::A, parameter_t{0x10000090}), 0);

    const auto error = get_last_error();
    EXPECT_FALSE(error.first.empty());
    EXPECT_EQ(get_power_monitor_interrupts(h), 0u);
}

// Programs one board fully and the other barely, then reads the emulator's stored settings
// directly. The last argument of board_setting picks the channel number for input settings, the
// engine 0 or 1 for trigger settings, and a combined key for parameters. The value is -1 where
// nothing was set.
TEST(TypedCalls, EmulatedBoardsKeepWhatWasProgrammedPerBoard) {
    EMULATE_BOARDS(two_systems);
    using emulated_boards::board_setting;
    HANDLE first = board(1, 1);
    HANDLE second = board(1, 2);

    input_control_ex(first, channel_t::B, coupling_t::dc, input_range_t{7}, impedance_t::ohm_50);
    set_bw_limit(first, channel_t::A, true);
    set_trigger_operation(first, trigger_operation_t::j_and_k, trigger_source_t::chan_a, trigger_slope_t::negative, 90,
                          trigger_source_t::external, trigger_slope_t::positive, 170);
    set_external_trigger(first, coupling_t::ac, ext_trigger_range_t::ttl);
    set_trigger_delay(first, 64);
    set_trigger_timeout(first, 1000);
    configure_aux_io(first, aux_io_mode_t{2}, 5);
    set_record_size(first, 128, 896);
    set_channel_parameter_ul(first, channel_t::A, parameter_ul_t{0x10000047}, 1);
    set_parameter(first, parameter_t{0x10000072}, 2);
    set_led(first, led_state_t::on);
    set_external_clock_level(first, 2.5f);
    set_record_size(second, 0, 4096);

    EXPECT_EQ(board_setting(1, 1, "input_coupling", 2), 2);
    EXPECT_EQ(board_setting(1, 1, "input_range", 2), 7);
    EXPECT_EQ(board_setting(1, 1, "input_impedance", 2), 2);
    EXPECT_EQ(board_setting(1, 1, "input_range", 1), -1) << "channel A was not programmed";
    EXPECT_EQ(board_setting(1, 1, "bw_limit", 1), 1);
    EXPECT_EQ(board_setting(1, 1, "trigger_operation"), 3);
    EXPECT_EQ(board_setting(1, 1, "trigger_source", 0), 0);
    EXPECT_EQ(board_setting(1, 1, "trigger_slope", 0), 2);
    EXPECT_EQ(board_setting(1, 1, "trigger_level", 0), 90);
    EXPECT_EQ(board_setting(1, 1, "trigger_source", 1), 2);
    EXPECT_EQ(board_setting(1, 1, "trigger_level", 1), 170);
    EXPECT_EQ(board_setting(1, 1, "external_trigger_coupling"), 1);
    EXPECT_EQ(board_setting(1, 1, "external_trigger_range"), 2);
    EXPECT_EQ(board_setting(1, 1, "trigger_delay"), 64);
    // The stored value is in the board's units: 1000 us is 100 units of 10 us.
    EXPECT_EQ(board_setting(1, 1, "trigger_timeout"), 100);
    EXPECT_EQ(board_setting(1, 1, "aux_io_mode"), 2);
    EXPECT_EQ(board_setting(1, 1, "aux_io_parameter"), 5);
    EXPECT_EQ(board_setting(1, 1, "record_pre_trigger"), 128);
    EXPECT_EQ(board_setting(1, 1, "record_post_trigger"), 896);
    // The key has the channel in the upper 32 bits and the parameter id in the lower 32. Channel A
    // is 1; a board-wide parameter has channel 0, so the next line uses the bare id.
    EXPECT_EQ(board_setting(1, 1, "parameter", (uint64_t{1} << 32) | 0x10000047), 1);
    EXPECT_EQ(board_setting(1, 1, "parameter", 0x10000072), 2);
    EXPECT_EQ(board_setting(1, 1, "led"), 1);
    // Floats are stored as their bit pattern, so 2.5 is kept as 0x40200000.
    EXPECT_EQ(board_setting(1, 1, "external_clock_level"), int64_t{std::bit_cast<uint32_t>(2.5f)});
    EXPECT_EQ(board_setting(1, 2, "record_post_trigger"), 4096) << "each board keeps its own";
    EXPECT_EQ(board_setting(1, 2, "trigger_delay"), -1);
    // A board that does not exist gives the same -1 as a setting never made, so this value alone
    // does not tell the two apart.
    EXPECT_EQ(board_setting(9, 1, "trigger_delay"), -1) << "no such board";

    // A channel the kind does not have, and a feature it lacks, are refused as the board would.
    EXPECT_EQ(qvx_failure([&] {
                  // Channel C passes the wrapper's own conversion, since the message names the
                  // board API function and has no [to_c] prefix: the refusal comes from the
                  // two-channel board.
                  input_control_ex(first, channel_t::C, coupling_t::dc, input_range_t{7}, impedance_t::ohm_50);
              }).second,
              "KorvelInputControlEx failed with error Not support this channel");
    // The same call succeeds on the kind 29 board of system 2 in an earlier test, so the refusal
    // depends on the board kind and not on the arguments.
    EXPECT_EQ(qvx_failure([&] { oct_ignore_bad_clock(first, oct_ibc_mode_t{0}, 1000, 1000); }).second,
              "KorvelOCTIgnoreBadClock failed with error OCT ignore bad clock not supported");
}

} // namespace
