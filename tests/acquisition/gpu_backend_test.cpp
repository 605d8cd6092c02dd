// The GPU back ends against an emulated board and the GPU stand-in: the kernel records and the
// capture set-up as the stand-in decoded them, the side files, the refusals and what reaches the
// library before each of them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <QTemporaryDir>

#include "acquisition/acquisition_gpu.h"
#include "board/gpu_bindings.h"
#include "board/qvx_error.h"
#include "model/output_layouts.h"
#include "tests/acquisition/gpu_test_support.h"

namespace gpu_backend_test {

namespace {

using namespace gpu_test;

// These go straight to configure as its last two arguments. The sync box is optional rather than a
// plain number because 0 is a value a case can pass, and it must differ from passing none.
struct run_options_t {
    std::optional<uint64_t> syncbox;
    bool to_file = false;
};

struct outcome_t {
    std::optional<std::string> error;
    data_layout_t layout;
    std::optional<decoded_pipeline_t> decoded;
};

// configure of the back end on board 1 of system 1, then what the stand-in kept.
outcome_t configure_with(Acquisition& backend, const HostNode<Config_types>& tree, run_options_t options = {}) {
    outcome_t result;
    try {
        // The Board is made inside the try block, so a failure to open it is reported as the
        // outcome's error just like a refusal by configure.
        const Board board(1, 1);
        result.layout = backend.configure(board, tree.systems.at(1), options.syncbox, options.to_file);
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    // This is read after the catch and on both paths, because the refusal cases need to see how
    // far the set-up got before the exception.
    result.decoded = decoded(qvx::get_board_by_system_id(1, 1));
    return result;
}

// The folder belongs to the running test. The pairs written to a dispersion file are kept here
// too, so that the check can work out the expected window from the same numbers that configure
// read from disk.
struct side_files_t {
    std::filesystem::path dir;
    std::vector<float> pairs;
};

// One row of the table. The test builds a default tree, lets change edit it, configures the chosen
// back end, compares the error, and then calls check with the edited node. Rows share no state, so
// they can be added or reordered freely.
struct decode_case {
    const char* name;
    // Used twice: as the board list for the emulation and, parsed by stoul, as the one kind put
    // into the configuration. It therefore has to be a single decimal number.
    const char* systems;
    // Passed on to gpu_config. The K-clock rows depend on it: 1 and 3 lead to the refusal about
    // two active channels, 2 is accepted.
    uint32_t enabled;
    bool nufft;
    // Changes the settings; may write side files into the folder.
    std::function<void(SystemNode&, side_files_t&)> change;
    run_options_t options;
    // The whole message is compared, not a part of it, so a change of wording in the back end
    // needs a change here.
    const char* error; // null: accepted
    std::function<void(const outcome_t&, const SystemNode&, const side_files_t&)> check;
};
PRINT_CASE_BY_NAME(decode_case)

void no_change(SystemNode&, side_files_t&) {}

// Nothing reached the library's pipeline call (the set-up may have).
void no_pipeline(const outcome_t& o, const SystemNode&, const side_files_t&) {
    // A record must exist for the board, so a refusal that comes before any set-up fails here.
    // Such a case belongs with no_library_call instead.
    ASSERT_TRUE(o.decoded);
    EXPECT_EQ(o.decoded->record.pipeline_set, 0u);
}

// No GPU library call at all: the library was never set up for the board.
void no_library_call(const outcome_t& o, const SystemNode&, const side_files_t&) {
    EXPECT_FALSE(o.decoded);
}

// Fills the file with a byte pattern that expect_values computes again, so the two formulas must
// stay the same. The first four bytes are 3, 10, 17 and 24, and they make up the first float. A
// size of 0 gives an existing but empty file.
void write_linearization(SystemNode& n, side_files_t& f, size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = uint8_t(i * 7 + 3);
    n.gpu.nufft_enabled = true;
    n.gpu.linearization = 1;
    n.gpu.linearization_file = write_file(f.dir / "linearization.bin", data.data(), data.size()).string();
}

void expect_values(const outcome_t& o, size_t count) {
    ASSERT_TRUE(o.decoded);
    ASSERT_EQ(o.decoded->record.linearization_count, count);
    EXPECT_EQ(o.decoded->record.linearization_given, count ? 1u : 0u);
    // The values are the file's bytes, in file order.
    for (size_t i = 0; i < count; ++i) {
        uint8_t bytes[4];
        for (size_t b = 0; b < 4; ++b)
            bytes[b] = uint8_t((4 * i + b) * 7 + 3);
        float expected;
        std::memcpy(&expected, bytes, 4);
        // The bytes are compared rather than the numbers, so the values must arrive bit for bit,
        // with no conversion or rounding on the way.
        ASSERT_EQ(std::memcmp(&o.decoded->linearization[i], &expected, 4), 0) << i;
    }
}

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores, as GoogleTest requires.
const decode_case decode_cases[] = {
    {"raw_and_db_give_bits_1_and_two_entries", "53", 1, false, [](SystemNode& n, side_files_t&) {
         // The 1 ends up as the option bits of the processed entry, while 1024 adds a raw entry
         // and leaves no bit in oct_options. The raw entry comes first in the kernel's list
         // although 1024 is written last here.
         n.gpu.oct_outputs = {1, 1024};
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         const auto& d = o.decoded->record;
         EXPECT_EQ(d.transform_kind, 3);
         EXPECT_EQ(d.oct_options, 1u);
         ASSERT_EQ(d.output_count, 2u);
         EXPECT_EQ(d.outputs[0].form, gpu_output_raw);
         EXPECT_EQ(d.outputs[1].form, gpu_output_processed);
         EXPECT_EQ(d.outputs[1].oct_options, 1u);
     }},
    {"option_3_refused_before_the_pipeline", "53", 1, false, [](SystemNode& n, side_files_t&) {
         // 3 is the bits 1 and 2 together. Each element of the list has to be a single option, so
         // the combination is refused instead of being split.
         n.gpu.oct_outputs = {3};
     }, {}, "[to_c] Error: invalid QVX_GPU_OCT_OPTIONS 3", no_pipeline},
    {"no_outputs_give_bits_0_and_one_entry", "53", 1, false, [](SystemNode& n, side_files_t&) {
         n.gpu.oct_outputs = {};
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         EXPECT_EQ(o.decoded->record.oct_options, 0u);
         // An empty list still sends one output entry, so the output kernel is not left without an
         // array.
         EXPECT_EQ(o.decoded->record.output_count, 1u);
     }},
    {"npt_footers_take_8_samples", "53", 1, false, [](SystemNode& n, side_files_t&) {
         n.acquire.record_length = 2048;
         n.acquire.npt_footers = true;
         n.gpu.length_samples = 2048;
         n.gpu.window_length_samples = 2048;
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         // At two bytes a sample the 16-byte footer covers 16 / 2 = 8 samples, and 2048 - 8 = 2040
         // are left to transform.
         EXPECT_EQ(o.decoded->record.samples, 2040);
         EXPECT_EQ(o.decoded->record.samples_per_record, 2048u); // the board's own records
     }},
    // The footer's 16 bytes counted in the board's own samples, so that none is taken for a sample.
    {"npt_footers_take_16_samples_with_8_bit_packing", "53", 1, false, [](SystemNode& n, side_files_t&) {
         n.acquire.record_length = 2048;
         n.acquire.npt_footers = true;
         n.acquire.pack_mode = qvx::pack_mode_t::pack_8_bits;
         n.gpu.length_samples = 2048;
         n.gpu.window_length_samples = 2048;
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         // One byte a sample makes the footer 16 samples long: 2048 - 16 = 2032.
         EXPECT_EQ(o.decoded->record.samples, 2032);
     }},
    {"npt_footers_take_11_samples_with_12_bit_packing", "53", 1, false, [](SystemNode& n, side_files_t&) {
         n.acquire.record_length = 2048;
         n.acquire.npt_footers = true;
         n.acquire.pack_mode = qvx::pack_mode_t::pack_12_bits;
         n.gpu.length_samples = 2048;
         n.gpu.window_length_samples = 2048;
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         // 16 bytes are 128 bits, and 128 / 12 is 10.67. The count is rounded up to 11, since a
         // sample that is partly footer can't be used: 2048 - 11 = 2037.
         EXPECT_EQ(o.decoded->record.samples, 2037);
     }},
    {"npt_record_of_16_samples_of_an_8_bit_kind_refused", "48", 1, false, [](SystemNode& n, side_files_t&) {
         // With one byte a sample the footer takes 16 samples, so 16 - 16 = 0 are left. At two
         // bytes a sample the same record would keep 8, which is why this row needs its own board
         // kind.
         n.acquire.record_length = 16;
         n.acquire.npt_footers = true;
         n.gpu.window_length_samples = 16;
     }, {}, "The record length 16 leaves no samples beside the NPT footer", no_library_call},
    {"kind_49_doubles_the_records", "49", 1, false, [](SystemNode& n, side_files_t&) {
         n.acquire.records_per_buffer = 8;
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         // The two counts differ on purpose: records is 2 * 8 = 16, while records_per_buffer stays
         // at the configured 8. Neither can stand in for the other on this kind.
         EXPECT_EQ(o.decoded->record.records, 16);
         EXPECT_EQ(o.decoded->record.records_per_buffer, 8u);
     }},
    {"acquire_to_file_sends_gpu_flag_1", "53", 1, false, no_change, {std::nullopt, true}, nullptr,
     [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         EXPECT_EQ(o.decoded->record.gpu_flags, 1u);
     }},
    {"without_file_no_gpu_flag", "53", 1, false, no_change, {}, nullptr,
     [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         EXPECT_EQ(o.decoded->record.gpu_flags, 0u);
         // The mask 0x700 cuts out the bits that hold the transfer mode, and the next line checks
         // that nothing but the base flag is set outside them.
         EXPECT_EQ(o.decoded->record.mode & 0x700, 0x200u);           // NPT
         EXPECT_EQ(o.decoded->record.mode & ~0x700u, 0x1u);           // the base flag only
         EXPECT_EQ(o.decoded->record.records_per_acquisition, 0x7FFFFFFFu);
     }},
    {"sync_device_turns_continuous_into_triggered_streaming", "53", 1, false, [](SystemNode& n, side_files_t&) {
         n.acquire.adma_mode = qvx::adma_mode_t::continuous;
     }, {uint64_t{0}, false}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         // The sync box is passed as 0, so it is its presence and not its value that changes the
         // mode from the configured continuous one.
         EXPECT_EQ(o.decoded->record.mode & 0x700, 0x400u);
     }},
    {"fft_length_equal_to_the_record_passes", "53", 1, false, [](SystemNode& n, side_files_t&) {
         n.acquire.record_length = 1000;
         n.gpu.window_length_samples = 1000;
         n.gpu.length_samples = 1000;
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         // Equality is the lower limit: the FFT length may match the record but not be shorter, as
         // the next row shows with 999 against 1000. The length 1000 also shows that a power of
         // two is not required.
         EXPECT_EQ(o.decoded->record.fft_length, 1000);
         EXPECT_EQ(o.decoded->record.output_fft_length, 1000);
     }},
    {"fft_length_below_the_record_refused", "53", 1, false, [](SystemNode& n, side_files_t&) {
         n.acquire.record_length = 1000;
         n.gpu.window_length_samples = 1000;
         n.gpu.length_samples = 999;
     }, {}, "Invalid FFT length", no_pipeline},
    {"without_dispersion_the_window_is_real", "53", 1, false, [](SystemNode& n, side_files_t&) {
         // The padding goes into the expected window as well, through the same node, so the size
         // comparison covers it.
         n.gpu.padding_length_samples = 24;
     }, {}, nullptr, [](const outcome_t& o, const SystemNode& n, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         const auto window = gpu_expected_window(n.gpu, nullptr);
         ASSERT_EQ(o.decoded->real.size(), window.size());
         for (size_t i = 0; i < window.size(); ++i) {
             // Exact equality is asked for here, and every imaginary part has to be exactly zero,
             // because no dispersion factor is applied.
             ASSERT_EQ(o.decoded->real[i], window[i].real()) << i;
             ASSERT_EQ(o.decoded->imag[i], 0.0f) << i;
         }
     }},
    {"dispersion_pairs_scale_the_window", "53", 1, false, [](SystemNode& n, side_files_t& f) {
         f.pairs = dispersion_pairs(n.gpu.window_length_samples);
         n.gpu.disp_comp_enabled = true;
         n.gpu.disp_comp_file = write_file(f.dir / "dispersion.bin", f.pairs.data(), f.pairs.size() * 4).string();
     }, {}, nullptr, [](const outcome_t& o, const SystemNode& n, const side_files_t& f) {
         ASSERT_TRUE(o.decoded);
         // The window arrays were copied: configure has returned and its arrays are gone.
         const auto window = gpu_expected_window(n.gpu, &f.pairs);
         ASSERT_EQ(o.decoded->real.size(), window.size());
         for (size_t i = 0; i < window.size(); ++i) {
             // Equality within four units in the last place is enough here, unlike in the case
             // without dispersion, because scaling by the pairs leaves room for rounding.
             ASSERT_FLOAT_EQ(o.decoded->real[i], window[i].real()) << i;
             ASSERT_FLOAT_EQ(o.decoded->imag[i], window[i].imag()) << i;
         }
     }},
    {"dispersion_file_of_the_wrong_size", "53", 1, false, [](SystemNode& n, side_files_t& f) {
         f.pairs = dispersion_pairs(n.gpu.window_length_samples);
         n.gpu.disp_comp_enabled = true;
         // Eight bytes are one pair of floats, so the file is a whole number of pairs but one
         // short of the window length.
         n.gpu.disp_comp_file = write_file(f.dir / "dispersion.bin", f.pairs.data(), f.pairs.size() * 4 - 8).string();
     }, {}, "Dispersion compensation file does not have the right size", no_pipeline},
    {"dispersion_file_missing", "53", 1, false, [](SystemNode& n, side_files_t& f) {
         n.gpu.disp_comp_enabled = true;
         n.gpu.disp_comp_file = (f.dir / "absent.bin").string();
     }, {}, "Invalid Dispersion compensation file", no_pipeline},
    {"npt_record_of_8_samples_refused_before_the_library", "53", 1, false, [](SystemNode& n, side_files_t&) {
         // The footer takes 8 samples of this kind, as in the 2040 case above, so 8 - 8 = 0 are
         // left. The check is made before the set-up, unlike that of the FFT length.
         n.acquire.record_length = 8;
         n.acquire.npt_footers = true;
         n.gpu.window_length_samples = 8;
     }, {}, "The record length 8 leaves no samples beside the NPT footer", no_library_call},
    {"records_per_acquisition_that_wrap_refused", "53", 1, false, [](SystemNode& n, side_files_t&) {
         // The acquisition has to be finite for the product to count. 0x10000 * 0x10000 is
         // 4294967296, one more than 32 bits can hold, and would wrap to 0 records.
         n.acquire.infinite_acquisition = false;
         n.acquire.records_per_buffer = 0x10000;
         n.acquire.buffers_per_acquisition = 0x10000;
     }, {}, "Type unsigned int cannot be used to fit value 4294967296", no_library_call},
    // NUFFT
    {"linearization_file_of_4096_bytes", "53", 1, true, [](SystemNode& n, side_files_t& f) {
         write_linearization(n, f, 4096);
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         EXPECT_EQ(o.decoded->record.transform_kind, 11);
         expect_values(o, 1024);
     }},
    {"linearization_file_of_4098_bytes", "53", 1, true, [](SystemNode& n, side_files_t& f) {
         // 4098 bytes are 1024 floats and two bytes over. The incomplete last value is dropped and
         // the file is still accepted.
         write_linearization(n, f, 4098);
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) { expect_values(o, 1024); }},
    {"empty_linearization_file", "53", 1, true, [](SystemNode& n, side_files_t& f) {
         // A file that exists but is empty is no error: it counts as no function given, unlike the
         // missing file in the next row.
         write_linearization(n, f, 0);
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) { expect_values(o, 0); }},
    {"missing_linearization_file", "53", 1, true, [](SystemNode& n, side_files_t& f) {
         n.gpu.linearization = 1;
         n.gpu.linearization_file = (f.dir / "absent.bin").string();
     }, {}, "Invalid Linearization function file", no_pipeline},
    {"linearization_0_opens_no_file", "53", 1, true, [](SystemNode& n, side_files_t& f) {
         n.gpu.linearization = 0;
         // The path leads nowhere, so opening it would bring the refusal of the row above.
         n.gpu.linearization_file = (f.dir / "absent.bin").string();
     }, {}, nullptr, [](const outcome_t& o, const SystemNode&, const side_files_t&) {
         expect_values(o, 0);
         EXPECT_EQ(o.decoded->record.kclock, 0u);
     }},
    {"kclock_with_one_channel_refused_before_the_library", "53", 1, true, [](SystemNode& n, side_files_t&) {
         n.gpu.linearization = 2;
     }, {}, "Must have two active channels when performing NUFFT with K-clock linearization", no_library_call},
    {"kclock_with_three_channels_refused_before_the_library", "16", 3, true, [](SystemNode& n, side_files_t&) {
         // Three channels are refused just like one, so the rule is exactly two and not at least
         // two.
         n.gpu.linearization = 2;
     }, {}, "Must have two active channels when performing NUFFT with K-clock linearization", no_library_call},
    {"kclock_with_two_channels_drops_the_first_gpu_output", "53", 2, true, [](SystemNode& n, side_files_t&) {
         n.gpu.linearization = 2;
         n.gpu.oct_outputs = {2, 4, 1024};
     }, {}, nullptr, [](const outcome_t& o, const SystemNode& n, const side_files_t&) {
         ASSERT_TRUE(o.decoded);
         const auto& d = o.decoded->record;
         EXPECT_EQ(d.kclock, 1u);
         EXPECT_EQ(d.kclock_channel, 1u);
         EXPECT_EQ(d.linearization_given, 0u);
         ASSERT_EQ(d.output_count, 2u);
         EXPECT_EQ(d.outputs[1].omitted_channel, 1u);
         // The OCT layout of the same settings, less its first GPU output.
         auto full = sqvx::gpu_layout({qvx::channel_t::A, qvx::channel_t::B}, n.gpu.length_samples / 2,
                                      n.acquire.records_per_buffer, qvx::board_type_t(53), n.gpu.oct_outputs,
                                      n.gpu.psoct_outputs, n.acquire.pack_mode, {1}, n.acquire.record_length);
         ASSERT_EQ(o.layout.outputs.size() + 1, full.outputs.size());
         // The selector that must disappear carries option 2, the first of the settings. It sits
         // at index 2 of the full layout, so taking it out moves the outputs behind it while those
         // before it stay.
         const output_selector_t dropped = gpu_output_t{1, 2};
         EXPECT_EQ(full.outputs[2].selector, dropped);
         for (const auto& output : o.layout.outputs)
             EXPECT_NE(output.selector, dropped);
         // What the library writes is what the layout describes.
         EXPECT_EQ(d.buffer_bytes, o.layout.buffer_bytes());
     }},
};

class GpuDecoding : public testing::TestWithParam<decode_case> {};

TEST_P(GpuDecoding, KernelRecordsAsTheLibraryDecodedThem) {
    const decode_case& c = GetParam();
    EMULATE_FREE_BOARDS(c.systems);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    side_files_t files{folder.path().toStdString(), {}};
    auto tree = gpu_config({uint32_t(std::stoul(c.systems))}, c.enabled);
    // A reference into the tree, not a copy: configure_with reads the same tree, so the edits made
    // by change reach the back end and check sees them too.
    SystemNode& node = tree.systems[1];
    c.change(node, files);

    Acquisition_GPU_OCT oct;
    Acquisition_GPU_NUFFT nufft;
    // Both back ends are called through their common base, so one path serves the OCT and the
    // NUFFT rows.
    Acquisition& backend = c.nufft ? static_cast<Acquisition&>(nufft) : static_cast<Acquisition&>(oct);
    const outcome_t outcome = configure_with(backend, tree, c.options);
    if (c.error) {
        ASSERT_TRUE(outcome.error);
        // The pointer is compared as text, because the left side is a std::string.
        EXPECT_EQ(*outcome.error, c.error);
    } else {
        ASSERT_FALSE(outcome.error) << *outcome.error;
        // Done for every accepted row, so the size that the library decoded and the size that the
        // layout describes can't drift apart in a case whose own check looks at something else.
        if (outcome.decoded && outcome.decoded->record.pipeline_set) {
            EXPECT_EQ(outcome.decoded->record.buffer_bytes, outcome.layout.buffer_bytes());
        }
    }
    // Runs for refusals as well, since they too have something to check. A failed ASSERT above
    // ends the test before this point.
    c.check(outcome, node, files);
}

INSTANTIATE_TEST_SUITE_P(Cases, GpuDecoding, testing::ValuesIn(decode_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The names of the GPU base library's entries.
#define GPU_TEST_ENTRY_NAME(ctx, link, ret, name, missing, params, args) #name,
// The entry list calls the macro once for each entry, and each call leaves the name as a string
// and a comma. The array thus follows the bindings by itself when an entry is added.
const char* const gpu_base_entries[] = {QVX_GPU_ENTRIES(GPU_TEST_ENTRY_NAME, _)};
#undef GPU_TEST_ENTRY_NAME

TEST(GpuBackends, NufftSetupProcessingMakesNoLibraryCall) {
    EMULATE_FREE_BOARDS("53");
    const auto tree = gpu_config({53});
    // Every entry of the base library fails from now on: a call would show.
    for (const char* entry : gpu_base_entries)
        set_gpu_fault(entry, 513);
    const HANDLE board = qvx::get_board_by_system_id(1, 1);
    Acquisition_GPU_NUFFT nufft;
    EXPECT_NO_THROW(nufft.setupProcessing(board, tree.systems.at(1)));
    Acquisition_GPU_OCT oct;
    try {
        // The counter-check: under the same faults the OCT back end has to fail. Without it, the
        // silence of the NUFFT back end could also mean that the faults were never in force.
        oct.setupProcessing(board, tree.systems.at(1));
        ADD_FAILURE() << "the OCT back end selects the compute device";
    } catch (const qvx::qvx_error& error) {
        EXPECT_STREQ(error.what(), "QVX_GPU_SetCUDAComputeDevice failed with error Failed");
    }
}

TEST(GpuBackends, ComputeDeviceThatDoesNotExistIsRefused) {
    EMULATE_FREE_BOARDS("53");
    auto tree = gpu_config({53});
    tree.systems[1].gpu.device_index = 1; // one emulated device: index 0 only
    Acquisition_GPU_OCT oct;
    EXPECT_THROW(oct.setupProcessing(qvx::get_board_by_system_id(1, 1), tree.systems.at(1)), qvx::qvx_error);
    // The same back end object is used again, so a refused device must not leave it unusable.
    tree.systems[1].gpu.device_index = 0;
    EXPECT_NO_THROW(oct.setupProcessing(qvx::get_board_by_system_id(1, 1), tree.systems.at(1)));
}

TEST(GpuBackends, GpuFlagsOtherThan1_2_4AreRefusedBeforeTheLibrary) {
    EMULATE_FREE_BOARDS("53");
    const HANDLE board = qvx::get_board_by_system_id(1, 1);
    try {
        // The list mixes the valid flag 1 with 8. One bad element refuses the whole call, and the
        // valid one must not reach the library by itself.
        qvx::gpu_setup(board, {qvx::channel_t::A}, 0, 1024, 4, 16, qvx::adma_mode_t::npt,
                       {qvx::adma_flag_t{1}}, {1, 8});
        ADD_FAILURE() << "flag 8 passed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "[to_c] Error: invalid QVXGPU flag 8");
    }
    EXPECT_FALSE(decoded(board));
    EXPECT_NO_THROW(qvx::gpu_setup(board, {qvx::channel_t::A}, 0, 1024, 4, 16, qvx::adma_mode_t::npt,
                                   {qvx::adma_flag_t{1}}, {1, 2, 4}));
    ASSERT_TRUE(decoded(board));
    // The flags are joined into one word: 1 | 2 | 4 = 7.
    EXPECT_EQ(decoded(board)->record.gpu_flags, 7u);
}

TEST(GpuBackends, StandInRefusesUnknownKernelsWrongOrderAndNullWindows) {
    EMULATE_FREE_BOARDS("53");
    const HANDLE board = qvx::get_board_by_system_id(1, 1);
    qvx::gpu_setup(board, {qvx::channel_t::A}, 0, 1024, 4, 16, qvx::adma_mode_t::npt, {qvx::adma_flag_t{1}}, {});
    // The kernels keep bare pointers to these arrays and to entry, so all of them must live as
    // long as the calls below, and the arrays must hold window_length elements.
    std::vector<float> re(1024, 1.0f), im(1024, 0.0f);
    gpu_output_entry entry{gpu_output_processed, 1, 2, 0, 0, 0};
    _KERNEL transform{};
    transform.kind = 3;
    transform.marker[0] = -1;
    transform.samples_per_record = 1024;
    transform.fft_length = 1024;
    transform.records_per_buffer = 4;
    transform.channel_mask = 1;
    transform.output_options = 2;
    transform.window_length = 1024;
    transform.window_real = re.data();
    transform.window_imag = im.data();
    _KERNEL output{};
    output.kind = 4;
    output.array = &entry;
    output.array_size = 1;
    output.fft_length = 1024;

    // Calls the library entry directly and returns its code, where a throwing wrapper would hide
    // it. The kernels are taken by value because the call needs a writable array, but the copies
    // still point to the same windows and entry.
    const auto answer = [&](std::vector<_KERNEL> kernels) {
        uint32_t result = 0;
        return QVX_GPU_SetProcessingPipeline(board, kernels.data(), uint32_t(kernels.size()), &result);
    };
    // The accepted list comes first. It proves that the base kernels are valid, so each refusal
    // below is due to its one change, and it leaves a pipeline for the last check to find.
    EXPECT_EQ(answer({transform, output}), 512u);
    EXPECT_NE(answer({output, transform}), 512u);
    _KERNEL unknown = transform;
    unknown.kind = 7;
    EXPECT_NE(answer({unknown, output}), 512u);
    _KERNEL no_window = transform;
    no_window.window_imag = nullptr;
    EXPECT_NE(answer({no_window, output}), 512u);
    // A transform with no output kernel after it is incomplete and refused as well.
    EXPECT_NE(answer({transform}), 512u);
    // The refusals kept the accepted pipeline.
    ASSERT_TRUE(decoded(board));
    // Still 3 and not the 7 of the unknown kernel.
    EXPECT_EQ(decoded(board)->record.transform_kind, 3);
}

} // namespace

namespace {

TEST(GpuStandinProcessing, PowerOfZeroIsMinusInfinityDecibels) {
    EMULATE_FREE_BOARDS("53");
    const HANDLE board = qvx::get_board_by_system_id(1, 1);
    constexpr uint32_t samples = 256, records = 2;
    qvx::gpu_setup(board, {qvx::channel_t::A}, 0, samples, records, 0x7FFFFFFF, qvx::adma_mode_t::npt,
                   {qvx::adma_flag_t{1}}, {});
    // A window of zeros but for one element: every record becomes a single windowed sample, whose
    // spectrum has the same power in every bin; a window of zeros leaves no power at all.
    for (const bool silent : {false, true}) {
        // Built anew on each pass, so the silent pass has no trace of the 0.5. The kernels point
        // to these arrays while the pipeline is set.
        std::vector<float> re(samples, 0.0f), im(samples, 0.0f);
        if (!silent)
            re[3] = 0.5f;
        gpu_output_entry entry{gpu_output_processed, 1, 1, 0, 0, 0};
        std::vector<_KERNEL> kernels(2);
        kernels[0].kind = 3;
        kernels[0].marker[0] = -1;
        kernels[0].samples_per_record = samples;
        kernels[0].fft_length = samples;
        kernels[0].records_per_buffer = records;
        kernels[0].channel_mask = 1;
        kernels[0].output_options = 1;
        kernels[0].window_length = samples;
        kernels[0].window_real = re.data();
        kernels[0].window_imag = im.data();
        kernels[1].kind = 4;
        kernels[1].array = &entry;
        kernels[1].array_size = 1;
        kernels[1].fft_length = samples;
        qvx::gpu_set_processing_pipeline(board, kernels, 2);

        // Each record gives samples / 2 bins of one 4-byte float: 2 * 256 / 2 * 4 = 1024 bytes, or
        // 256 values.
        const uint32_t bytes = records * samples / 2 * 4;
        void* stream = nullptr;
        auto* buffer = static_cast<float*>(QVX_GPU_AllocBuffer(board, bytes, &stream));
        ASSERT_NE(buffer, nullptr);
        // The order matters: the pipeline is set, then the buffer is posted, and only then does
        // the capture start, so that there is a buffer to fill.
        qvx::gpu_post_buffer(board, buffer, bytes);
        qvx::gpu_start_capture(board);
        void* completed = nullptr;
        ASSERT_EQ(qvx::gpu_get_buffer(board, buffer, 1000, &completed), 0);
        // The pointer handed back on completion is the one that the allocation gave for this
        // buffer, which ties the two together.
        EXPECT_EQ(completed, stream);
        // Index 3 matches the only window element that is not zero. Both records are held to the
        // level computed from this one word.
        const auto word = stored_record(1, 0, uint32_t(gpu_config({53}).systems[1].boards[1].channels[1].range),
                                        board_bits(board), 4, samples)[3];
        // A word of 200 would give 0.5 * 200 = 100, a power of 10000 and so 40 dB in each bin. The
        // silent pass does not use this value.
        const double expected = 10 * std::log10(std::pow(0.5 * word, 2));
        for (uint32_t i = 0; i < records * samples / 2; ++i) {
            // The sign is checked as well as infinity, so NaN, plus infinity or a finite floor
            // value would all fail.
            if (silent)
                ASSERT_TRUE(std::isinf(buffer[i]) && buffer[i] < 0) << i << ": " << buffer[i];
            else
                ASSERT_NEAR(buffer[i], expected, 1e-4) << i;
        }
        // This has to come before the free, which is refused while a buffer is still posted.
        qvx::gpu_abort_capture(board);
        EXPECT_EQ(QVX_GPU_FreeBuffer(board, buffer), 512u);
        // Sets the board up again after the abort, so that the next pass starts from the same
        // state as the first.
        qvx::gpu_setup(board, {qvx::channel_t::A}, 0, samples, records, 0x7FFFFFFF, qvx::adma_mode_t::npt,
                       {qvx::adma_flag_t{1}}, {});
    }
}

TEST(GpuStandinProcessing, PostedBufferCannotBeFreedUntilTheCaptureIsAborted) {
    EMULATE_FREE_BOARDS("53");
    const HANDLE board = qvx::get_board_by_system_id(1, 1);
    Acquisition_GPU_OCT oct;
    auto tree = gpu_config({53});
    oct.configure(Board(1, 1), tree.systems.at(1), std::nullopt, false);
    const auto bytes = uint32_t(decoded(board)->record.buffer_bytes);
    void* stream = nullptr;
    void* buffer = QVX_GPU_AllocBuffer(board, bytes, &stream);
    ASSERT_NE(buffer, nullptr);
    oct.postBuffer(board, buffer, bytes);
    // No capture has been started at this point: posting alone is enough to hold the buffer.
    EXPECT_EQ(QVX_GPU_FreeBuffer(board, buffer), 518u) << "DMA in progress";
    EXPECT_EQ(gpu_export<qvx_gpu_posted_count_t>("qvx_gpu_posted_count")(board), 1);
    oct.abortCapture(board);
    // The abort takes the buffer off the posted list, and the same free that was refused above now
    // succeeds. The refused attempt has therefore left the buffer intact.
    EXPECT_EQ(gpu_export<qvx_gpu_posted_count_t>("qvx_gpu_posted_count")(board), 0);
    EXPECT_EQ(QVX_GPU_FreeBuffer(board, buffer), 512u);
}

} // namespace
} // namespace gpu_backend_test
