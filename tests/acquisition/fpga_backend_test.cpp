// The on-board FFT back end against an emulated board: what configure and setupProcessing send
// to the FFT module and the DMA, the layout they describe, the side files and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <QTemporaryDir>

#include "acquisition/acquisition_fpga.h"
#include "board/qvx_error.h"
#include "model/output_layouts.h"
#include "tests/acquisition/fpga_test_support.h"

namespace {

using namespace fpga_test;
using emulated_boards::call_count;
using emulated_boards::last_call_args;

// The arguments of the last call of an entry, as unsigned 32-bit values (floats by their bits).
std::vector<uint32_t> last_args(const char* entry) {
    // Each argument is cut to its low 32 bits, so a 64-bit argument, such as a pointer, would lose
    // its upper half here. A float has to go through as_float before it is compared.
    std::vector<uint32_t> values;
    for (const auto& arg : last_call_args(entry))
        values.push_back(uint32_t(arg.bits));
    return values;
}

// Copies the bits rather than converting the number, since a plain cast of the integer would give
// a large whole value. memcpy does this without breaking the aliasing rules.
float as_float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// What one start produced. When error is set, layout is still default-constructed, because the
// exception left the try block before configure's result was assigned. Read layout only after
// checking that error is empty.
struct outcome_t {
    std::optional<std::string> error;
    data_layout_t layout;
};

// setupProcessing then configure, as a start runs them, on board 1 of system 1.
outcome_t program(const HostNode<Config_types>& tree) {
    Acquisition_FPGA fpga;
    outcome_t result;
    // The board, the lookup of system 1 and both calls sit inside the try, so a throw from any of
    // them becomes the outcome's error text and the test body can compare it.
    try {
        const Board board(1, 1);
        const SystemNode& node = tree.systems.at(1);
        fpga.setupProcessing(qvx::get_board_by_system_id(1, 1), node);
        result.layout = fpga.configure(board, node, std::nullopt, false);
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    return result;
}

// One row of the table below. change edits the node of system 1 before the start. An error that is
// an empty string means the start must be refused but its text is not compared. check runs for
// accepted rows alone, so refused rows leave it null.
struct configure_case {
    const char* name;
    std::function<void(SystemNode&)> change;
    const char* error; // null: accepted
    std::function<void(const data_layout_t&)> check;
};
PRINT_CASE_BY_NAME(configure_case)

constexpr uint32_t A = 0x1;

// KorvelFFTSetup(dsp, mask, record length, FFT length, format, footer, flags, out).
enum { setup_mask = 1, setup_record = 2, setup_fft = 3, setup_format = 4, setup_footer = 5 };
// KorvelBeforeAsyncRead(board, mask, offset, samples, records per buffer, records per acquisition, mode|flags).
enum { armed_samples = 3, armed_records = 4, armed_total = 5, armed_flags = 6 };

// Each row starts from the same default tree for a board of kind 56 and changes only what it
// tests. The checks read the arguments last recorded by the emulator, so they hold only straight
// after the start of the same row.
const configure_case configure_cases[] = {
    {"record_1000_fft_1024_accepted",
     [](SystemNode& n) {
         // The record itself need not be a power of two: 1000 samples go into a 1024-point FFT.
         // The window length is changed along with the record length.
         n.acquire.record_length = 1000;
         n.ffts[0].window_length_samples = 1000;
         n.ffts[0].length_samples = 1024;
     },
     nullptr,
     [](const data_layout_t&) {
         const auto setup = last_args("KorvelFFTSetup");
         // Stops the check here if the call was not recorded with its eight arguments, because the
         // indexing below is unchecked.
         ASSERT_EQ(setup.size(), 8u);
         EXPECT_EQ(setup[setup_record], 1000u);
         EXPECT_EQ(setup[setup_fft], 1024u);
     }},
    {"record_1000_fft_1536_refused",
     [](SystemNode& n) {
         // 1536 is longer than the record, just as 1024 is in the row above, but it is 3 x 512 and
         // not a power of two.
         n.acquire.record_length = 1000;
         n.ffts[0].window_length_samples = 1000;
         n.ffts[0].length_samples = 1536;
     },
     "Invalid FFT length", nullptr},
    {"record_1024_fft_2048_accepted", [](SystemNode& n) { n.ffts[0].length_samples = 2048; }, nullptr,
     [](const data_layout_t& layout) {
         // The module gets the full length of 2048, while the layout reports 1024 values per
         // record, half the FFT length.
         EXPECT_EQ(last_args("KorvelFFTSetup")[setup_fft], 2048u);
         ASSERT_EQ(layout.outputs.size(), 1u);
         EXPECT_EQ(layout.outputs[0].samples_per_record, 1024);
     }},
    {"fft_length_0_refused", [](SystemNode& n) { n.ffts[0].length_samples = 0; }, "Invalid FFT length", nullptr},
    {"raw_plus_fft_option_and_raw_records",
     [](SystemNode& n) { n.ffts[0].raw_plus_fft = true; }, nullptr,
     [](const data_layout_t& layout) {
         // The raw option adds one bit to the format, giving 0x140D. This 0x1000 belongs to the
         // format argument of KorvelFFTSetup and is unrelated to the 0x1000 among the transfer
         // flags further down.
         EXPECT_EQ(last_args("KorvelFFTSetup")[setup_format], 0x40Du | 0x1000u);
         ASSERT_EQ(layout.outputs.size(), 2u);
         // The order of the outputs matters: the raw record comes first and the FFT result second,
         // each identified by the alternative its selector holds.
         EXPECT_EQ(layout.outputs[0].selector.index(), 0u);
         EXPECT_EQ(layout.outputs[0].samples_per_record, 1024); // record_length raw samples
         EXPECT_EQ(layout.outputs[0].data_type, layout_data_type_t::s16);
         EXPECT_EQ(layout.outputs[1].selector.index(), 1u);
     }},
    {"npt_footers_footer_kind_1",
     [](SystemNode& n) { n.acquire.npt_footers = true; }, nullptr,
     [](const data_layout_t& layout) {
         // Footers have to be requested in two places, the footer argument of the module set-up
         // and the 0x10000 bit of the transfer flags. The mask leaves the other flags out of this
         // comparison.
         EXPECT_EQ(last_args("KorvelFFTSetup")[setup_footer], 1u);
         EXPECT_EQ(last_args("KorvelBeforeAsyncRead")[armed_flags] & 0x10000u, 0x10000u);
         ASSERT_TRUE(layout.footer);
         EXPECT_EQ(layout.footer->bytes, 128); // the FFT footer of kind 56
     }},
    {"no_footers_footer_kind_0", [](SystemNode&) {}, nullptr,
     [](const data_layout_t& layout) {
         EXPECT_EQ(last_args("KorvelFFTSetup")[setup_footer], 0u);
         EXPECT_FALSE(layout.footer);
     }},
    {"finite_still_armed_for_0x7FFFFFFF",
     [](SystemNode& n) {
         // Ten buffers are asked for, yet the armed record total stays at 0x7FFFFFFF, so that
         // argument does not tell the board where a finite acquisition ends.
         n.acquire.infinite_acquisition = false;
         n.acquire.buffers_per_acquisition = 10;
     },
     nullptr, [](const data_layout_t&) { EXPECT_EQ(last_args("KorvelBeforeAsyncRead")[armed_total], 0x7FFFFFFFu); }},
    {"flags_base_and_fft", [](SystemNode&) {}, nullptr,
     [](const data_layout_t&) { EXPECT_EQ(last_args("KorvelBeforeAsyncRead")[armed_flags], 0x200u | 0x1u | 0x4000u); }},
    {"flags_with_every_option",
     [](SystemNode& n) {
         n.acquire.npt_footers = true;
         n.acquire.parallel_dma = true;
         n.acquire.sample_interleave = true;
         n.acquire.fifo_only_streaming = true;
     },
     nullptr,
     [](const data_layout_t&) {
         // The comparison is exact, so an unexpected extra bit fails too. The base flags make
         // 0x4201, and the four options bring the total to 0x35A01.
         EXPECT_EQ(last_args("KorvelBeforeAsyncRead")[armed_flags],
                   0x200u | 0x1u | 0x4000u | 0x10000u | 0x20000u | 0x1000u | 0x800u);
     }},
    {"armed_with_the_setup_samples_one_buffer_of_the_layout",
     [](SystemNode& n) {
         // Three records per buffer, with raw data and footers both on, so that every part of a
         // record counts towards the transfer size.
         n.acquire.records_per_buffer = 3;
         n.ffts[0].raw_plus_fft = true;
         n.acquire.npt_footers = true;
     },
     nullptr,
     [](const data_layout_t& layout) {
         const auto armed = last_args("KorvelBeforeAsyncRead");
         EXPECT_EQ(armed[armed_records], 3u);
         EXPECT_EQ(armed[1], A);
         // 2-byte samples of kind 56: raw record, 512 float bins, 128-byte footer.
         EXPECT_EQ(armed[armed_samples], (2u * 1024 + 512 * 4 + 128) / 2);
         // The record is 2048 + 2048 + 128 = 4224 bytes, armed as 2112 samples of 2 bytes. Three
         // records make 12672 bytes, which the layout must report as well, or the buffers and the
         // transfer would disagree in size.
         EXPECT_EQ(layout.buffer_bytes(), uint64_t(armed[armed_samples]) * 2 * 3);
     }},
    {"scaling_sent_on_datapath_1_when_enabled",
     [](SystemNode& n) {
         n.ffts[0].dp1_custom_scale_enable = true;
         n.ffts[0].dp1_custom_slice = 9;
         n.ffts[0].dp1_custom_scale = 700.5f;
     },
     nullptr,
     [](const data_layout_t&) {
         const auto args = last_args("KorvelFFTSetScalingAndSlicing");
         ASSERT_EQ(args.size(), 3u);
         // The first argument is not compared. 700.5 has an exact binary form, so plain equality
         // is enough for the scale below.
         EXPECT_EQ(args[1], 9u);
         EXPECT_EQ(as_float(args[2]), 700.5f);
         EXPECT_EQ(module_state(1, 1).slice, 9u);
     }},
    {"custom_slice_above_255_refused",
     [](SystemNode& n) {
         // The value is refused by name instead of being cut to 8 bits, where 300 would turn into
         // 44.
         n.ffts[0].dp1_custom_scale_enable = true;
         n.ffts[0].dp1_custom_slice = 300;
     },
     "The custom slice 300 is not between 0 and 255", nullptr},
    {"scaling_not_sent_when_disabled",
     [](SystemNode& n) {
         // Both values are set but the enable option is left alone, which shows that the option
         // decides whether the call is made, not a non-default value.
         n.ffts[0].dp1_custom_slice = 9;
         n.ffts[0].dp1_custom_scale = 700.5f;
     },
     nullptr, [](const data_layout_t&) { EXPECT_EQ(call_count("KorvelFFTSetScalingAndSlicing"), 0u); }},
    {"gain_sent_when_enabled",
     [](SystemNode& n) {
         n.ffts[0].custom_gain_enable = true;
         n.ffts[0].custom_gain = 2.5f;
         n.ffts[0].custom_offset = -3.0f;
     },
     nullptr,
     [](const data_layout_t&) {
         const auto args = last_args("KorvelFFTSetGainAndOffset");
         ASSERT_EQ(args.size(), 3u);
         EXPECT_EQ(as_float(args[1]), 2.5f);
         EXPECT_EQ(as_float(args[2]), -3.0f);
     }},
    {"gain_not_sent_when_disabled", [](SystemNode& n) { n.ffts[0].custom_gain = 2.5f; }, nullptr,
     [](const data_layout_t&) { EXPECT_EQ(call_count("KorvelFFTSetGainAndOffset"), 0u); }},
    {"empty_ffts_refused", [](SystemNode& n) { n.ffts.clear(); }, "This board does not have any DSP module", nullptr},
    {"ffts_without_key_0_gets_defaults_and_is_refused",
     [](SystemNode& n) {
         // Moves the settings to key 1, so the map is not empty but has nothing at key 0. The
         // refusal is then the one for the FFT length, not the missing-module text of the row
         // above: settings under another key do not stand in for key 0.
         n.ffts[1] = n.ffts[0];
         n.ffts.erase(0);
     },
     "Invalid FFT length", nullptr},
    {"fft_above_the_kind_maximum_refused_by_the_board",
     [](SystemNode& n) {
         // 32768 is a power of two and longer than the record, so it passes the length check and
         // reaches KorvelFFTSetup. The refusal therefore carries the name of the call and the
         // board's own error text.
         n.acquire.record_length = 16384;
         n.ffts[0].window_length_samples = 16384;
         n.ffts[0].length_samples = 32768;
     },
     "KorvelFFTSetup failed with error FFT size too large", nullptr},
    {"window_out_of_the_list_refused", [](SystemNode& n) { n.ffts[0].window = 9; }, "", nullptr},
    {"pre_trigger_above_int_refused", [](SystemNode& n) { n.acquire.pre_trigger_samples = 2147483648u; },
     "Type int cannot be used to fit value 2147483648", nullptr},
    {"records_per_acquisition_overflow_refused",
     [](SystemNode& n) {
         // 65536 x 65536 is 4294967296, one more than an unsigned 32-bit integer holds. The
         // product has to be refused, since wrapping would turn it into 0.
         n.acquire.infinite_acquisition = false;
         n.acquire.records_per_buffer = 65536;
         n.acquire.buffers_per_acquisition = 65536;
     },
     "Type unsigned int cannot be used to fit value 4294967296", nullptr},
};

// The plain tests below share this name without a clash, because the instantiated cases are
// registered under Cases/FpgaConfigure.
class FpgaConfigure : public testing::TestWithParam<configure_case> {};

TEST_P(FpgaConfigure, ProgramsTheModuleAndTheTransfer) {
    const configure_case& c = GetParam();
    EMULATE_FREE_BOARDS("56");
    auto tree = fpga_config({56});
    c.change(tree.systems[1]);
    // Taken before the start so that the checks below measure only what this start adds.
    const uint64_t setups = call_count("KorvelFFTSetup");
    const outcome_t outcome = program(tree);
    if (c.error) {
        ASSERT_TRUE(outcome.error);
        // An empty text accepts any refusal, as for the window outside the list.
        if (*c.error) {
            EXPECT_EQ(*outcome.error, c.error);
        }
        // A refused FFT length never reaches the module's set-up or the DMA.
        if (std::string(c.error) == "Invalid FFT length") {
            EXPECT_EQ(call_count("KorvelFFTSetup"), setups);
            EXPECT_EQ(call_count("KorvelBeforeAsyncRead"), 0u);
        }
        return;
    }
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(call_count("KorvelFFTSetup"), setups + 1);
    // Calling an empty std::function throws, so a row without a check is skipped here.
    if (c.check)
        c.check(outcome.layout);
}

INSTANTIATE_TEST_SUITE_P(Cases, FpgaConfigure, testing::ValuesIn(configure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FpgaConfigure, FirstModuleNotFftRefused) {
    EMULATE_FREE_BOARDS("56");
    // Replaces the module type the emulated board reports. It must come after the emulation is set
    // up and before the start reads the module.
    emulated_boards::set_board_identity(1, 1, "dsp_module_type", 0x10001);
    const outcome_t outcome = program(fpga_config({56}));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, "DSP module is not FFT");
    // The refusal comes before any window is sent to the module.
    EXPECT_EQ(call_count("KorvelFFTSetWindowFunction"), 0u);
}

// The same option that sends the scaling call on a kind 56 board is skipped on this one, and the
// start is still accepted. The last check confirms that the module really is on datapath 3.
TEST(FpgaConfigure, ScalingNotSentOnDatapath3) {
    EMULATE_FREE_BOARDS("53");
    auto tree = fpga_config({53});
    tree.systems[1].ffts[0].dp1_custom_scale_enable = true;
    const outcome_t outcome = program(tree);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(call_count("KorvelFFTSetScalingAndSlicing"), 0u);
    EXPECT_EQ(module_state(1, 1).datapath, 3u);
}

// A board without any DSP module fails with a text, never reading the first of an empty list.
TEST(FpgaConfigure, BoardWithoutDspModuleRefused) {
    EMULATE_FREE_BOARDS("55");
    // The two calls are made directly because program stops at the first exception and would not
    // reach configure.
    Acquisition_FPGA fpga;
    const auto tree = fpga_config({55});
    try {
        fpga.setupProcessing(qvx::get_board_by_system_id(1, 1), tree.systems.at(1));
        FAIL() << "accepted";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "This board does not have any DSP module");
    }
    // configure must refuse by itself, even though setupProcessing has already failed on the same
    // object.
    try {
        fpga.configure(Board(1, 1), tree.systems.at(1), std::nullopt, false);
        FAIL() << "accepted";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "This board does not have any DSP module");
    }
}

// ---------------------------------------------------------------------------------------------
// Side files

enum class side_file { off, exact, one_short, one_long, missing };

// How each side file is prepared. With off, the option stays disabled; with missing, the option is
// enabled and a path is set, but no file is written there.
struct side_case {
    const char* name;
    side_file dispersion;
    side_file background;
    const char* error; // null: accepted
};
PRINT_CASE_BY_NAME(side_case)

const side_case side_cases[] = {
    {"dispersion_exact_scaled_by_window", side_file::exact, side_file::off, nullptr},
    {"dispersion_one_byte_short", side_file::one_short, side_file::off,
     "Dispersion compensation file does not have the right size"},
    {"dispersion_one_byte_long", side_file::one_long, side_file::off,
     "Dispersion compensation file does not have the right size"},
    {"dispersion_missing", side_file::missing, side_file::off, "Invalid Dispersion compensation file"},
    {"no_dispersion_imaginary_zero", side_file::off, side_file::off, nullptr},
    {"background_exact_sent_then_enabled", side_file::off, side_file::exact, nullptr},
    {"background_one_byte_short", side_file::off, side_file::one_short,
     "Background subtraction file does not have the right size"},
    {"background_one_byte_long", side_file::off, side_file::one_long,
     "Background subtraction file does not have the right size"},
    {"background_missing", side_file::off, side_file::missing, "Invalid Background subtraction file"},
    {"both_files", side_file::exact, side_file::exact, nullptr},
};

class FpgaSideFiles : public testing::TestWithParam<side_case> {};

TEST_P(FpgaSideFiles, AreReadAndSentToTheModule) {
    const side_case& c = GetParam();
    EMULATE_FREE_BOARDS("56");
    // The folder and its files are deleted when this object goes out of scope, so it has to
    // outlive the start that reads them.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path dir = folder.path().toStdString();

    // Records of 4096 samples; a window of 3000 values and 1096 of padding.
    auto tree = fpga_config({56}, 1, 4096, 4096);
    auto& fft = tree.systems[1].ffts[0];
    fft.window_length_samples = 3000;
    fft.padding_length_samples = 1096;
    const uint32_t elements = 4096;
    // Gives the file size for a case, one byte either side of the exact size for the two wrong
    // ones. off and missing would get the exact size too, but they do not reach this call.
    const auto sized = [](side_file f, size_t exact) {
        return f == side_file::one_short ? exact - 1 : f == side_file::one_long ? exact + 1 : exact;
    };

    const auto pairs = dispersion_pairs(elements);
    if (c.dispersion != side_file::off) {
        fft.disp_comp_enabled = true;
        fft.disp_comp_file = (dir / "dispersion.bin").string();
        if (c.dispersion != side_file::missing) {
            // The exact size is 8 bytes per element, 32768 in total, so the wrong sizes are 32767
            // and 32769.
            std::vector<uint8_t> bytes(sized(c.dispersion, 8 * elements), 0);
            // Copies no more than the smaller of the two sizes: a short file loses its last byte
            // and a long one ends in an extra zero.
            std::memcpy(bytes.data(), pairs.data(), std::min(bytes.size(), pairs.size() * 4));
            write_file(fft.disp_comp_file, bytes.data(), bytes.size());
        }
    }
    const auto background = background_samples(4096);
    if (c.background != side_file::off) {
        fft.background_subtraction_enabled = true;
        fft.background_subtraction_file = (dir / "background.bin").string();
        if (c.background != side_file::missing) {
            std::vector<uint8_t> bytes(sized(c.background, 8192), 0); // 2 x 4096
            // The template argument is spelled out because the vector size and the literal have
            // different types, which std::min cannot deduce from.
            std::memcpy(bytes.data(), background.data(), std::min<size_t>(bytes.size(), 8192));
            write_file(fft.background_subtraction_file, bytes.data(), bytes.size());
        }
    }

    const uint64_t enables = call_count("KorvelFFTBackgroundSubtractionSetEnabled");
    const outcome_t outcome = program(tree);
    if (c.error) {
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(*outcome.error, c.error);
        // Nothing is sent for the failing step.
        if (c.dispersion != side_file::off && c.dispersion != side_file::exact) {
            EXPECT_EQ(call_count("KorvelFFTSetWindowFunction"), 0u);
        }
        if (c.background != side_file::off && c.background != side_file::exact) {
            EXPECT_EQ(call_count("KorvelFFTBackgroundSubtractionSetRecordS16"), 0u);
            // Compared with the earlier count rather than with zero, and it must not grow: a
            // refused background file sends neither the enable nor the disable call.
            EXPECT_EQ(call_count("KorvelFFTBackgroundSubtractionSetEnabled"), enables);
        }
        return;
    }
    ASSERT_FALSE(outcome.error) << *outcome.error;

    const auto module = qvx::dsp_get_modules(qvx::get_board_by_system_id(1, 1)).front();
    // The pairs are passed only when a dispersion file was written; null asks for the window
    // without compensation.
    const auto expected = expected_window(fft, c.dispersion == side_file::exact ? &pairs : nullptr);
    const auto held = module_window(module, elements);
    // The module must hold 4096 elements, the 3000 window values plus the 1096 of padding, not
    // just the window itself.
    ASSERT_EQ(module_state(1, 1).window_count, elements);
    for (uint32_t j = 0; j < elements; ++j) {
        EXPECT_NEAR(held[j].real(), expected[j].real(), 1e-6) << j;
        EXPECT_NEAR(held[j].imag(), expected[j].imag(), 1e-6) << j;
        // Without a dispersion file the imaginary part has to be exactly zero, which is stricter
        // than the rounding tolerance above.
        if (c.dispersion != side_file::exact) {
            EXPECT_EQ(held[j].imag(), 0.0f) << j;
        }
    }

    // The disable call is sent when background subtraction is off.
    EXPECT_EQ(call_count("KorvelFFTBackgroundSubtractionSetEnabled"), enables + 1);
    const auto state = module_state(1, 1);
    if (c.background == side_file::exact) {
        EXPECT_EQ(state.background_enabled, 1u);
        // The samples read back from the module must equal those written to the file, which covers
        // both the reading and the sending.
        EXPECT_EQ(module_background(module, 4096), background);
    } else {
        EXPECT_EQ(state.background_enabled, 0u);
        EXPECT_EQ(last_args("KorvelFFTBackgroundSubtractionSetEnabled")[1], 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FpgaSideFiles, testing::ValuesIn(side_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
