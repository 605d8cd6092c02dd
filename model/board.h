#pragma once
// What the program knows of one digitizer board, read once from the board API or filled for a
// simulated board of a chosen kind from the capability tables; after that a plain value, copied
// into configuration pages, buffers and loaded records. Beside it: the systems map (system id to
// board id to Board), one system's board count and first board (system_info_t), the input of
// the trigger and clock pages (TriggerDomain), and the process-wide kind of simulated boards.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QMetaType>

#include "board/board_kinds.h"
#include "board/board_options.h"
#include "board/enums.h"
#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "board/versions.h"

class Board {
  public:
    // Empty strings and option set, every optional absent, zero numbers and false flags.
    Board() = default;

    // Reads the board through the board API; when the board API has no handle for the ids, fills
    // a simulated board of simulated_board_type(). A failing board call raises qvx::qvx_error; a
    // missing or mistyped configuration value 4, 7 or 12 raises boost::bad_get.
    Board(uint32_t system_id, uint32_t board_id);

    // A simulated board of a kind, as record loading rebuilds the board of stored records; an
    // absent datapath means no FFT module. A kind outside the list of board kinds (as a record
    // file may hold) raises qvx::qvx_error 574 before anything is filled.
    static Board simulated(qvx::board_type_t kind, std::optional<qvx::version_t> datapath);
    // The fill shared by both: sets every field of a simulated board of the kind (the ids stay).
    void fill_simulated(qvx::board_type_t kind, std::optional<qvx::version_t> datapath);

    // Looks the handle up again and forces a trigger; raises qvx::qvx_error on failure.
    void force_trigger() const;
    // The first DSP module's maximum trigger repeat rate in Hz for an FFT length; 0 when the board
    // has no DSP module or any call fails.
    double fft_max_trigger_repeat_rate(uint32_t fft_length) const;

    // The count rounded up to the next multiple of the kind's alignment (unchanged when it is a
    // multiple already or the alignment is 0).
    uint32_t align_pre_trigger(uint32_t samples) const;
    uint32_t align_record_length(uint32_t samples) const;

    // Asked with no options and version 0.0: true for kinds 29, 33, 50, 55, 56 and 59 only.
    bool supports_dual_edge_sampling() const;
    qvx::sample_rate_t sample_rate_limit() const;
    // (minimum, maximum) in Hz of the kind's entry for the source; std::runtime_error
    // "Board does not support <source>clock source" when the kind lists none.
    std::pair<double, double> external_clock_frequency(qvx::clock_source_t source) const;
    std::vector<qvu::external_clock_range_t> supported_external_clock_frequencies() const;
    // In the extended rate mode, with the board's options, revision and ADC frequency.
    std::vector<qvx::sample_rate_t> supported_internal_sample_rates() const;
    bool external_frequency_for_adc_calibration() const;
    bool supports_external_clock_level() const;
    bool supports_ignore_bad_clock() const;

    uint32_t system_id = 0;
    uint32_t board_id = 0;
    qvx::board_type_t kind{};
    std::string model_suffix; // empty, or "-D6" or "-A3" for kind 29
    uint8_t bits_per_sample = 0;
    uint64_t samples_per_channel = 0;
    uint32_t channel_count = 0;
    uint32_t pcie_link_width = 0;
    double pcie_link_speed = 0; // the PCIe generation, an integer held as a double
    qvx::version_t fpga_version;
    qvx::version_t cpld_version;
    qvx::version_t board_revision;
    std::string serial_number;
    std::string driver_version;
    qvx::board_options_t options;
    std::chrono::year_month_day calibration_date{};
    std::chrono::year_month_day next_calibration_date{}; // one year after the calibration
    qvx::bus_type_t bus_type{};
    std::optional<uint32_t> max_fft_length;
    std::optional<qvx::version_t> fft_module_version;
    bool supports_npt_footers = false;
    bool supports_aux_in_parameter = false;
    bool supports_parallel_dma = false;
    bool supports_fifo_only_streaming = false;
    bool supports_sample_interleave = false;
    bool supports_8bit_packing = false;
    bool supports_12bit_packing = false;
    std::optional<qvx::version_t> fft_datapath;
    std::optional<bool> dsp_flag_1;
    std::optional<bool> dsp_flag_2; // the on-board FFT page offers custom gain and offset only when true
    std::optional<double> adc_frequency_hz;
    bool is_simulated = false; // true for a simulated board (simulated() above makes one)

    friend bool operator==(const Board&, const Board&) = default;

  private:
    void read(void* handle);
};

// The kind's smallest on-board FFT length (128, 256 or 512).
uint32_t min_fft_length(qvx::board_type_t kind);

// A table value as unsigned: std::runtime_error "Type unsigned int cannot be used to fit value
// <value>" for a negative one.
uint32_t narrow_checked(int32_t value);

// The calendar date as a board's calibration page shows it: a day outside 1 to 31 and a month
// outside 1 to 12 become 1, year -32768 becomes 0.
std::chrono::year_month_day valid_calibration_date(std::chrono::year_month_day date);
// The same month and day one year later; 29 February becomes the last day of February.
std::chrono::year_month_day one_year_later(std::chrono::year_month_day date);

// The ADC frequency in Hz that a board's configuration text names after "ADC" ("ADC1200" gives
// 1.2e9); absent for a text without "ADC" and for a frequency of 0.
std::optional<double> adc_frequency_from_text(const std::string& text);

// The board kind that every board without a handle is simulated as: 56 until the start-up
// stores the kind the user picked when no board was found. Written only by the start-up, before
// any other thread exists.
qvx::board_type_t& simulated_board_type();

// System id -> board id -> Board, both ids from 1.
using systems_map_t = std::map<uint32_t, std::map<uint32_t, Board>>;

// One Board(system id, board id) for every board of every system the board API counts; with no
// system, system 1, and with no board in a system, its board 1, so that a program without boards
// sees one system with one simulated board.
systems_map_t read_board_systems();

// Registers Board and the systems map for queued signals; the systems map under the name
// "std::map<uint32_t,std::map<uint32_t, Board>>".
void register_board_metatypes();

// One system's board count (at least 1) and its first board.
struct system_info_t {
    explicit system_info_t(uint32_t system_id);

    uint32_t system_id = 0;
    uint32_t board_count = 0;
    Board master;
};

// The input of the trigger and clock pages: a board and whether the pages are built for a system
// just created with a sync device.
struct TriggerDomain : Board {
    TriggerDomain(const Board& board, bool sync_system) : Board(board), sync_system(sync_system) {}
    bool flag() const { return sync_system; }

    bool sync_system = false;
};

Q_DECLARE_METATYPE(Board)
Q_DECLARE_METATYPE(systems_map_t)
