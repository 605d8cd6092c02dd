// Board read from the emulated boards and filled for simulated ones, the systems map, and the
// small operations the configuration pages ask of a board.
#include "model/board.h"

#include <QVariant>

#include <gtest/gtest.h>

#include "board/capabilities.h"
#include "board/qvxapi_wrappers.h"
#include "board/typed_calls.h"
#include "platform/os/string_concat_warning.h"
#include "tests/support/emulated_boards.h"

namespace {

using namespace std::chrono;
using qvx::board_type_t;
using qvx::version_t;

// Held in 64 bits because the sizes built from it do not fit in 32: 16 * GiB is 17179869184.
constexpr uint64_t GiB = uint64_t{1} << 30;
constexpr uint64_t MiB = uint64_t{1} << 20;

// The board kinds the "No boards found!" dialog offers.
constexpr uint32_t dialog_kinds[] = {56, 29, 25, 53, 33, 45, 58, 35, 44, 47, 11, 57, 30, 54, 16, 37, 34, 32};

// The cast checks nothing, so numbers without a kind behind them, such as 0 or 62, can be handed
// to Board::simulated to see them refused.
board_type_t kind(uint32_t k) {
    return static_cast<board_type_t>(k);
}

// Looks for the whole option in the container rather than masking bits, so the number must be
// exactly that of one low option.
bool has_low_option(const qvx::board_options_t& options, uint32_t bit_value) {
    return options.count(qvx::board_option_t{static_cast<qvx::board_option_low_t>(bit_value)}) == 1;
}

// Builds the date without validating it. 29 February 2023 can be written this way and still
// compares field by field, although its ok() would be false; the calibration cases below rely on
// that.
year_month_day date(int y, unsigned m, unsigned d) {
    return year{y} / month{m} / day{d};
}

// ASSERT_EQ needs a function returning void, and on failure it leaves only this helper: the
// calling test runs on with the failure recorded. 512 is the code a successful call returns.
void write_config_value(HANDLE board, uint32_t id, uint64_t raw) {
    ASSERT_EQ(KorvelSetBoardConfigValues(board, &id, &raw, 1), 512u);
}

// The day sits in the low byte, the month in the next one and the year from bit 16 up, so 29
// February 2024 becomes 0x07E8021D. Nothing is range-checked, which lets the tests store month 13,
// day 0 or year 0x8000.
uint64_t raw_date(unsigned y, unsigned m, unsigned d) {
    return (uint64_t{y} << 16) | (m << 8) | d;
}

TEST(Board, ReadsEveryFieldOfAnEmulatedBoardOfKind56) {
    // A semicolon starts a new system and a comma adds a board to the current one: system 1 gets
    // two boards of kind 56, system 2 a single board of kind 29.
    EMULATE_BOARDS("56,56;29");
    const Board board(1, 1);

    EXPECT_FALSE(board.is_simulated);
    EXPECT_EQ(board.system_id, 1u);
    EXPECT_EQ(board.board_id, 1u);
    EXPECT_EQ(board.kind, kind(56));
    EXPECT_EQ(board.model_suffix, "");
    // 12-bit samples (two bytes), channels A and B, 16 GiB of memory.
    EXPECT_EQ(board.bits_per_sample, 12u);
    EXPECT_EQ(board.channel_count, 2u);
    // This is 2^34 / 4 = 4294967296 samples, one more than the largest 32-bit number, so a count
    // cut to 32 bits anywhere on the way would show up here as 0.
    EXPECT_EQ(board.samples_per_channel, 16 * GiB / (2 * 2));
    EXPECT_EQ(board.pcie_link_speed, 4.0);
    EXPECT_EQ(board.pcie_link_width, 16u);
    EXPECT_EQ(board.bus_type, qvx::bus_type_t::pcie);
    EXPECT_FALSE(board.serial_number.empty());
    EXPECT_FALSE(board.driver_version.empty());
    EXPECT_TRUE(board.calibration_date.ok());
    // Adding a calendar year keeps month and day, so this holds for every date but 29 February of
    // a leap year, for which the Board answers 28 February of the next year.
    EXPECT_EQ(board.next_calibration_date, board.calibration_date + years{1});

    // The capability flags of kind 56 with every firmware feature on.
    EXPECT_TRUE(board.supports_npt_footers);
    EXPECT_FALSE(board.supports_aux_in_parameter);
    EXPECT_FALSE(board.supports_parallel_dma);
    EXPECT_TRUE(board.supports_fifo_only_streaming);
    EXPECT_TRUE(board.supports_sample_interleave);
    EXPECT_TRUE(board.supports_8bit_packing);
    EXPECT_TRUE(board.supports_12bit_packing);

    // Its on-board FFT module, announced by the option "On-FPGA FFT".
    EXPECT_TRUE(has_low_option(board.options, 8192));
    // ASSERT rather than EXPECT, because the next line dereferences the optional, which is
    // undefined when it is empty. The datapath and the ADC frequency below are guarded in the same
    // way.
    ASSERT_TRUE(board.max_fft_length);
    EXPECT_GE(*board.max_fft_length, 256u);
    ASSERT_TRUE(board.fft_datapath);
    EXPECT_TRUE(board.fft_datapath->major == 1 || board.fft_datapath->major == 3);
    EXPECT_TRUE(board.fft_module_version);
    // Compared with a filled optional on purpose: EXPECT_TRUE on the optional itself would only
    // ask whether a value is present and would accept a stored false.
    EXPECT_EQ(board.dsp_flag_1, std::optional<bool>(true));
    EXPECT_EQ(board.dsp_flag_2, std::optional<bool>(true));
    EXPECT_GT(board.fft_max_trigger_repeat_rate(*board.max_fft_length), 0.0);

    // The ADC clock of 5 GHz, sampled on both edges, keeps every rate up to 10 GS/s (id 176).
    ASSERT_TRUE(board.adc_frequency_hz);
    EXPECT_EQ(*board.adc_frequency_hz, 5e9);
    const auto rates = board.supported_internal_sample_rates();
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(rates.back(), qvx::sample_rate_t{176});
    EXPECT_EQ(rates.front(), qvx::sample_rate_t{20});
}

TEST(Board, SystemsMapHoldsEveryBoardOfEverySystem) {
    EMULATE_BOARDS("56,56;29");
    const systems_map_t systems = read_board_systems();

    ASSERT_EQ(systems.size(), 2u);
    ASSERT_EQ(systems.at(1).size(), 2u);
    ASSERT_EQ(systems.at(2).size(), 1u);
    // Both ids count from 1, and the board id starts again in each system, so the lone board of
    // kind 29 is board 1 of system 2. A missing key makes at() throw, which ends the test as a
    // failure instead of adding an empty Board.
    const Board& a = systems.at(1).at(1);
    const Board& b = systems.at(1).at(2);
    const Board& c = systems.at(2).at(1);
    EXPECT_EQ(b.system_id, 1u);
    EXPECT_EQ(b.board_id, 2u);
    EXPECT_EQ(c.system_id, 2u);
    EXPECT_EQ(c.board_id, 1u);
    EXPECT_EQ(a.kind, kind(56));
    EXPECT_EQ(b.kind, kind(56));
    EXPECT_EQ(c.kind, kind(29));
    for (const Board* board : {&a, &b, &c})
        EXPECT_FALSE(board->is_simulated);
    EXPECT_NE(a.serial_number, b.serial_number);
    EXPECT_NE(b.serial_number, c.serial_number);
    EXPECT_NE(a.serial_number, c.serial_number);

    // Kind 29 tells its model by the low byte of register 0.
    EXPECT_EQ(c.model_suffix, "-D6");
    HANDLE qx29 = qvx::get_board_by_system_id(2, 1);
    // The last two rows set bits above the low byte: 0x1D6 still counts as D6, and 0xD6A3 counts
    // as A3 although D6 stands in the byte above. 0x5A matches neither model and gives an empty
    // suffix.
    const struct {
        uint32_t register0;
        const char* suffix;
    } models[] = {{0x5A, ""}, {0xA3, "-A3"}, {0x1D6, "-D6"}, {0xD6A3, "-A3"}};
    for (const auto& m : models) {
        // The register is written before the Board is constructed, because the suffix is settled
        // during construction; each row therefore needs a Board of its own.
        qvx::write_register(qx29, 0, m.register0);
        EXPECT_EQ(Board(2, 1).model_suffix, m.suffix) << m.register0;
    }
    EXPECT_EQ(Board(1, 1).model_suffix, "") << "only kind 29 reads register 0";

    const system_info_t first(1);
    EXPECT_EQ(first.board_count, 2u);
    EXPECT_EQ(first.master.board_id, 1u);
    // Boards 1 and 2 of this system share kind 56, so only the serial number, checked above to
    // differ between them, proves that the master is really board 1.
    EXPECT_EQ(first.master.serial_number, a.serial_number);
    const system_info_t second(2);
    EXPECT_EQ(second.board_count, 1u);
    EXPECT_EQ(second.master.kind, kind(29));
}

// Every kind the simulation dialog offers, emulated as a real board: what the board reports
// agrees with the program's tables for its kind.
TEST(Board, EmulatedBoardsOfEveryDialogKindAgreeWithTheCapabilityTables) {
    // Grows into "56;29;25;..." with one system per kind and one board in each, so the kind at
    // index i of the list is found in the map as board 1 of system i + 1. The separator is left
    // out while the string is still empty.
    std::string systems;
    PELORIN_STRING_CONCAT_BEGIN
    for (const uint32_t k : dialog_kinds)
        systems += (systems.empty() ? "" : ";") + std::to_string(k);
    PELORIN_STRING_CONCAT_END
    EMULATE_BOARDS(systems.c_str());

    const auto map = read_board_systems();
    ASSERT_EQ(map.size(), std::size(dialog_kinds));
    // Stands in the table lookups for the newest firmware. The flags the board worked out from its
    // own firmware version must equal what the tables answer for this one.
    const version_t newest_features{64, 255};
    for (size_t i = 0; i < std::size(dialog_kinds); ++i) {
        const Board& board = map.at(uint32_t(i + 1)).at(1);
        const auto k = kind(dialog_kinds[i]);
        SCOPED_TRACE(testing::Message() << "kind " << dialog_kinds[i]);
        EXPECT_EQ(board.kind, k);
        EXPECT_EQ(board.bits_per_sample, qvu::bits_per_sample(k));
        EXPECT_EQ(int64_t(board.channel_count), qvu::channel_count(k));
        const auto sizes = qvu::memory_size_options(k);
        // A first entry of 0 means the kind lists "no memory" first, and then the second size is
        // the one the board carries. For kind 11 that gives 256 MiB.
        const uint64_t memory = sizes.sizes[0] ? sizes.sizes[0] : sizes.sizes[1];
        EXPECT_EQ(int64_t(board.samples_per_channel), qvu::samples_per_channel(k, int64_t(memory)));
        EXPECT_EQ(board.pcie_link_speed, qvu::pcie_link_speed_gen(k));
        EXPECT_EQ(int64_t(board.pcie_link_width), qvu::pcie_link_width(k));
        EXPECT_EQ(board.bus_type, qvu::get_bus_type(k));
        EXPECT_EQ(board.serial_number.front(), *qvu::serial_number_letter(board.bus_type));

        // Firmware new enough for every feature the kind has.
        EXPECT_EQ(board.supports_npt_footers, qvu::supports_npt_footers(k, newest_features));
        EXPECT_EQ(board.supports_aux_in_parameter, qvu::supports_aux_in_parameter(k, newest_features));
        EXPECT_EQ(board.supports_parallel_dma, qvu::supports_parallel_dma(k, newest_features));
        EXPECT_EQ(board.supports_8bit_packing, qvu::supports_8bit_packing(k, newest_features));
        EXPECT_EQ(board.supports_12bit_packing, qvu::supports_12bit_packing(k, newest_features));
        // Here the tables are asked twice, once with the firmware version the board reports and
        // once with the newest one. Equal answers show that the emulated version is high enough to
        // lose nothing; the generation check below works the same way.
        EXPECT_EQ(qvu::max_npt_pre_trigger_samples(k, board.fpga_version),
                  qvu::max_npt_pre_trigger_samples(k, newest_features));
        EXPECT_EQ(qvu::get_generation(k, board.fpga_version), qvu::get_generation(k, newest_features));

        // The option "On-FPGA FFT" goes with an FFT module, the module with its facts.
        const bool fft_option = has_low_option(board.options, 8192);
        EXPECT_EQ(board.fft_datapath.has_value(), fft_option);
        EXPECT_EQ(board.max_fft_length.has_value(), fft_option);
        if (board.max_fft_length) {
            EXPECT_GE(*board.max_fft_length, min_fft_length(k));
        }

        // The ADC clock the board names hides none of its rates.
        ASSERT_TRUE(board.adc_frequency_hz);
        EXPECT_EQ(board.supported_internal_sample_rates(),
                  qvu::supported_internal_sample_rates(k, 1, board.options, board.board_revision, std::nullopt));
        EXPECT_TRUE(board.calibration_date.ok());
    }
}

TEST(Board, CalibrationDateIsRepairedAndTheNextOneIsAYearLater) {
    EMULATE_BOARDS("56");
    HANDLE h = qvx::get_board_by_system_id(1, 1);
    // A month or day out of range becomes 1, and year 0x8000, one above the largest year chrono
    // can hold, becomes 0. The day is not measured against the length of its month: 29 February
    // 2023 stays as stored, and its next date is 29 February 2024. From a real 29 February the
    // next date falls on the 28th, as 2024 to 2025 and 2000 to 2001 show.
    const struct {
        uint64_t raw;
        year_month_day calibration;
        year_month_day next;
    } cases[] = {
        {raw_date(2024, 2, 29), date(2024, 2, 29), date(2025, 2, 28)},
        {raw_date(2023, 12, 31), date(2023, 12, 31), date(2024, 12, 31)},
        {raw_date(2023, 13, 0), date(2023, 1, 1), date(2024, 1, 1)},
        {raw_date(2023, 0, 32), date(2023, 1, 1), date(2024, 1, 1)},
        {raw_date(0x8000, 6, 15), date(0, 6, 15), date(1, 6, 15)},
        {raw_date(2000, 2, 29), date(2000, 2, 29), date(2001, 2, 28)},
        {raw_date(2023, 2, 29), date(2023, 2, 29), date(2024, 2, 29)},
    };
    for (const auto& c : cases) {
        // Configuration value 7 holds the packed calibration date. It has to be stored before the
        // Board is constructed, since the constructor reads it and derives both dates from it.
        write_config_value(h, 7, c.raw);
        const Board board(1, 1);
        EXPECT_EQ(board.calibration_date, c.calibration) << c.raw;
        EXPECT_EQ(board.next_calibration_date, c.next) << c.raw;
    }
}

TEST(Board, AdcFrequencyComesFromTheConfigurationText) {
    EMULATE_BOARDS("56");
    HANDLE h = qvx::get_board_by_system_id(1, 1);
    // The number after "ADC" is taken as megahertz: "ADC1200" gives 1200 * 1e6 = 1.2e9. Digits
    // before "ADC" do not count, so "QX56 ADC 2500 MHz" gives 2.5e9 and not 56 MHz. A zero or
    // missing number yields no frequency rather than 0 Hz.
    const struct {
        const char* text;
        std::optional<double> hz;
    } cases[] = {
        {"ADC1200", 1.2e9},       {"ADC0", std::nullopt}, {"QX56 ADC 2500 MHz", 2.5e9},
        {"ADCxyz", std::nullopt}, {"1200", std::nullopt}, // no "ADC": no frequency, whatever the digits
        {"AB1200", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Value 12 carries the address of a text, not the text itself, so the characters must
        // still exist when the Board reads them. String literals last as long as the program.
        write_config_value(h, 12, uint64_t(reinterpret_cast<uintptr_t>(c.text)));
        EXPECT_EQ(Board(1, 1).adc_frequency_hz, c.hz) << '"' << c.text << '"';
        EXPECT_EQ(adc_frequency_from_text(c.text), c.hz) << '"' << c.text << '"';
    }
}

TEST(Board, AModuleThatIsNoFftModuleLeavesTheFftFieldsAbsent) {
    EMULATE_BOARDS("56");
    // The identity is changed before the Board is constructed, because the FFT fields are filled,
    // or left empty, during construction.
    emulated_boards::set_board_identity(1, 1, "dsp_module_type", 0x10001);
    const Board board(1, 1);
    EXPECT_FALSE(board.max_fft_length);
    EXPECT_FALSE(board.fft_module_version);
    EXPECT_FALSE(board.fft_datapath);
    // Tests that the optional is empty, not that the flag is off: an optional holding false would
    // fail here. A module with the flag off and no FFT module at all thus stay apart.
    EXPECT_FALSE(board.dsp_flag_1);
    EXPECT_FALSE(board.dsp_flag_2);
}

TEST(Board, AFailingBoardCallLeavesTheConstructor) {
    EMULATE_BOARDS("56");
    // From here the named entry answers 513. The try block below is used instead of EXPECT_THROW
    // so that both the code and the message, which must name the failing entry, can be checked.
    emulated_boards::set_fault("KorvelGetSerialNumber", 513);
    try {
        Board board(1, 1);
        FAIL() << "no exception";
    } catch (const qvx::qvx_error& error) {
        EXPECT_EQ(error.code, qvx::return_code_t::failed);
        EXPECT_STREQ(error.what(), "KorvelGetSerialNumber failed with error Failed");
    }
}

// The serial-number entry is optional in the board API: a library without it must not fail
// reading every system, only leave the serial numbers empty.
TEST(Board, ALibraryWithoutTheSerialNumberEntryReadsBoardsWithAnEmptySerialNumber) {
    if (!emulated_boards::emulate_variant("56,56", "lacks-optional"))
        GTEST_SKIP() << "the emulated boards are chosen once per process: this test needs a process of its own";
    // Confirms the premise first: if the library did have the entry, the empty serial numbers
    // expected below would say nothing about its absence.
    ASSERT_FALSE(qvx::has_serial_number_entry());
    const systems_map_t systems = read_board_systems();
    ASSERT_EQ(systems.size(), 1u);
    ASSERT_EQ(systems.at(1).size(), 2u);
    for (const auto& [id, board] : systems.at(1)) {
        EXPECT_EQ(board.serial_number, "") << "board " << id;
        EXPECT_EQ(board.kind, kind(56)) << "board " << id;
        EXPECT_FALSE(board.is_simulated) << "board " << id;
    }
}

TEST(Board, WithoutBoardsEveryBoardIsSimulatedOfTheChosenKind) {
    EMULATE_BOARDS("none");
    // Has to come before the assignment further down: nothing in this test puts the default kind
    // back afterwards.
    EXPECT_EQ(simulated_board_type(), kind(56)) << "the default kind";
    const Board default_kind(1, 1);
    EXPECT_TRUE(default_kind.is_simulated);
    EXPECT_EQ(default_kind.kind, kind(56));
    EXPECT_EQ(default_kind.serial_number, "S380000");
    EXPECT_EQ(default_kind.system_id, 1u);
    EXPECT_EQ(default_kind.board_id, 1u);
    EXPECT_EQ(default_kind.fft_max_trigger_repeat_rate(1024), 0.0) << "no board to ask";

    // The function returns a reference, so assigning to it changes the kind that Boards
    // constructed later take when there is no hardware. The Board made above keeps kind 56.
    simulated_board_type() = kind(29);
    const auto systems = read_board_systems();
    // Without hardware the map is not empty but holds one system with one simulated board, both
    // with id 1, so callers that look up board 1 of system 1 find it.
    ASSERT_EQ(systems.size(), 1u);
    ASSERT_EQ(systems.at(1).size(), 1u);
    const Board& board = systems.at(1).at(1);
    EXPECT_TRUE(board.is_simulated);
    EXPECT_EQ(board.kind, kind(29));
    EXPECT_EQ(board.model_suffix, "-D6");
    EXPECT_EQ(system_info_t(1).board_count, 1u);
}

TEST(Board, SimulatedBoardsOfEveryDialogKindFillFromTheTables) {
    for (const uint32_t k : dialog_kinds) {
        SCOPED_TRACE(testing::Message() << "kind " << k);
        // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of its
        // own; a Board declared in there would be gone before the checks.
        Board board;
        ASSERT_NO_THROW(board = Board::simulated(kind(k), std::nullopt));
        EXPECT_TRUE(board.is_simulated);
        EXPECT_EQ(board.kind, kind(k));
        EXPECT_GT(board.samples_per_channel, 0u) << "every dialog kind has memory";
        EXPECT_GT(board.channel_count, 0u);
        EXPECT_EQ(board.driver_version, "0.0.0");
        EXPECT_EQ(board.fpga_version, version_t{});
        EXPECT_EQ(board.calibration_date, date(0, 1, 1));
        EXPECT_EQ(board.next_calibration_date, date(1, 1, 1));
        EXPECT_TRUE(board.options.empty());
        EXPECT_FALSE(board.adc_frequency_hz);
        EXPECT_FALSE(board.fft_datapath);
        EXPECT_EQ(board.model_suffix, k == 29 ? "-D6" : "");
    }

    const Board qx56 = Board::simulated(kind(56), std::nullopt);
    EXPECT_EQ(qx56.serial_number, "S380000");
    EXPECT_EQ(qx56.samples_per_channel, 16 * GiB / 4);
    EXPECT_EQ(qx56.pcie_link_speed, 4.0);
    EXPECT_EQ(qx56.pcie_link_width, 16u);
    EXPECT_TRUE(qx56.supports_npt_footers);
    // For this kind the packing depends on the firmware: the emulated board with current firmware
    // reports true above, while a simulated one has version 0.0 and reports false. The footers
    // need no such minimum.
    EXPECT_FALSE(qx56.supports_12bit_packing) << "firmware 0.0";

    // Kind 11 lists no memory first; its simulated board takes the first size it has.
    const Board qx11 = Board::simulated(kind(11), std::nullopt);
    // 268435456 bytes shared by two channels of two-byte samples make 67108864 samples per
    // channel.
    EXPECT_EQ(qx11.samples_per_channel, 256 * MiB / (2 * 2));
    EXPECT_EQ(qx11.serial_number, "S900000");

    // The second argument is the FFT datapath version. Giving one fills all the FFT fields, while
    // std::nullopt in the loop above leaves the datapath empty. The module version stays at its
    // zero default, as no hardware reports one.
    const Board with_fft = Board::simulated(kind(56), version_t{1, 2});
    EXPECT_EQ(with_fft.fft_datapath, (version_t{1, 2}));
    EXPECT_EQ(with_fft.max_fft_length, 65536u);
    EXPECT_EQ(with_fft.dsp_flag_1, std::optional<bool>(true));
    EXPECT_EQ(with_fft.dsp_flag_2, std::optional<bool>(true));
    EXPECT_EQ(with_fft.fft_module_version, version_t{});
}

TEST(Board, SimulatedKindsFromOutsideAreCheckedFirst) {
    for (const uint32_t bad : {0u, 62u, 100u, 1000000u}) {
        SCOPED_TRACE(bad);
        try {
            Board::simulated(kind(bad), std::nullopt);
            // ADD_FAILURE records the failure and lets the loop go on to the remaining numbers,
            // where FAIL would return from the test at the first one.
            ADD_FAILURE() << "no exception";
        } catch (const qvx::qvx_error& error) {
            EXPECT_EQ(error.code, qvx::return_code_t::invalid_data);
            EXPECT_EQ(std::string(error.what()),
                      fmt::format("[from_c] Error: invalid board type {} failed with error Invalid data", bad));
        }
    }
    // Known kinds whose tables have gaps (no sample format, no channels, no PCIe link) still fill.
    for (const uint32_t gap : {4u, 10u, 12u, 17u, 23u, 28u, 39u, 43u, 60u}) {
        SCOPED_TRACE(gap);
        Board board;
        ASSERT_NO_THROW(board = Board::simulated(kind(gap), std::nullopt));
        EXPECT_EQ(board.kind, kind(gap));
    }
    // The count is memory divided by bytes per sample and by channels. Each of these two kinds
    // lacks one of the divisors, and the result must then be 0 instead of a division by zero.
    EXPECT_EQ(Board::simulated(kind(4), std::nullopt).samples_per_channel, 0u) << "no sample format";
    EXPECT_EQ(Board::simulated(kind(23), std::nullopt).samples_per_channel, 0u) << "no channels";
    EXPECT_EQ(Board::simulated(kind(12), std::nullopt).pcie_link_width, 0u) << "no known link";
    EXPECT_EQ(Board::simulated(kind(39), std::nullopt).serial_number, "T860000");
}

TEST(Board, AlignmentRoundsUpToTheKindsMultiple) {
    const Board qx13 = Board::simulated(kind(13), std::nullopt); // 64 and 64
    // 1000 / 64 is 15.6, so the length goes up to 16 * 64 = 1024. An exact multiple and 0 stay as
    // they are; the pre-trigger 65 goes to 2 * 64 = 128.
    EXPECT_EQ(qx13.align_record_length(1000), 1024u);
    EXPECT_EQ(qx13.align_record_length(1024), 1024u);
    EXPECT_EQ(qx13.align_record_length(0), 0u);
    EXPECT_EQ(qx13.align_pre_trigger(65), 128u);
    const Board qx01 = Board::simulated(kind(1), std::nullopt); // pre-trigger 4, record 16
    EXPECT_EQ(qx01.align_pre_trigger(5), 8u);
    EXPECT_EQ(qx01.align_record_length(5), 16u);

    EXPECT_EQ(min_fft_length(kind(45)), 512u);
    EXPECT_EQ(min_fft_length(kind(7)), 128u);
    EXPECT_EQ(min_fft_length(kind(56)), 256u);
    EXPECT_EQ(narrow_checked(7), 7u);
    try {
        // A plain conversion would turn -1 into 4294967295 without notice; the checked one throws
        // and names the target type and the value.
        narrow_checked(-1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Type unsigned int cannot be used to fit value -1");
    }
}

TEST(Board, ClockFactsOfTheKind) {
    const Board qx56 = Board::simulated(kind(56), std::nullopt);
    EXPECT_EQ(qx56.external_clock_frequency(qvx::clock_source_t::external_10mhz_ref),
              (std::pair<double, double>{1e6, 5e9}));
    try {
        qx56.external_clock_frequency(qvx::clock_source_t::external);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Board does not support Externalclock source");
    }
    EXPECT_EQ(qx56.supported_external_clock_frequencies().size(), 1u);
    EXPECT_EQ(qx56.sample_rate_limit(), qvx::sample_rate_t{160});

    // Each flag is true for some kind and false for another, and no two columns are alike, so a
    // method that gave another one's answer would fail in at least one row.
    const struct {
        uint32_t kind;
        bool dual_edge, adc_calibration, clock_level, ignore_bad_clock;
    } facts[] = {
        {56, true, false, false, false}, {35, false, true, false, true}, {29, true, true, false, true},
        {7, false, false, true, false},  {13, false, false, true, true}, {51, false, true, false, false},
    };
    for (const auto& f : facts) {
        SCOPED_TRACE(f.kind);
        const Board board = Board::simulated(kind(f.kind), std::nullopt);
        EXPECT_EQ(board.supports_dual_edge_sampling(), f.dual_edge);
        EXPECT_EQ(board.external_frequency_for_adc_calibration(), f.adc_calibration);
        EXPECT_EQ(board.supports_external_clock_level(), f.clock_level);
        EXPECT_EQ(board.supports_ignore_bad_clock(), f.ignore_bad_clock);
    }
}

TEST(Board, TravelsThroughQueuedSignalsAndPages) {
    // Must run before the lookup below: a custom type can be found by its name only after it has
    // been registered.
    register_board_metatypes();
    EXPECT_TRUE(QMetaType::fromName("std::map<uint32_t,std::map<uint32_t, Board>>").isValid());
    systems_map_t systems;
    systems[1].emplace(1, Board::simulated(kind(29), std::nullopt));
    const QVariant carried = QVariant::fromValue(systems);
    EXPECT_EQ(carried.value<systems_map_t>().at(1).at(1).model_suffix, "-D6");

    const TriggerDomain domain(systems.at(1).at(1), true);
    EXPECT_TRUE(domain.flag());
    EXPECT_EQ(domain.kind, kind(29));
    // A Board that was never filled must be accepted here as well, and the flag comes from the
    // argument, not from the Board.
    EXPECT_FALSE(TriggerDomain(Board(), false).flag());
}

} // namespace
