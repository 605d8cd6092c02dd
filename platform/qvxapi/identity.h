#pragma once
// Who the emulated boards are and what has been programmed into them.
//
// Each board kind has one row of identity facts, written here for the emulated library alone
// (it shares no code with the program): sample width, channels, on-board memory, bus and PCIe
// link, installed options, ADC clock, on-board FFT module. Every board also gets a state record,
// made on first use and kept for the life of the library: its serial number and texts, its
// register file, the configuration values written to it, and every configuration call's
// settings, stored under a setting name and an index so that tests can read back what the
// program programmed (identity_test_api.h).
//
// The firmware, CPLD and PCB versions are the same for every kind and recent enough that every
// firmware-dependent feature a kind can have is on.

#include "platform/api/board_parameters.h"
#include "platform/api/return_codes.h"
#include "platform/qvxapi/emulator.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvxemu {

// The board API's return codes the emulated boards answer with.
namespace code = ::qvxapi::code;

// Bus codes of the board API.
enum : uint8_t { bus_pci = 1, bus_pcie = 2, bus_thunderbolt = 3, bus_usb = 4, bus_oculink = 5 };

// Low option bits of the board API's option mask.
inline constexpr uint64_t option_dual_edge_sampling = 0x200;
inline constexpr uint64_t option_on_fpga_fft = 0x2000;

// The register access code of the register calls: 32-bit accesses.
inline constexpr uint32_t register_access_code = 0x20;

struct kind_identity {
    uint8_t bits = 0;            // ADC bits per sample; 0 for a kind without a sample format
    uint16_t channels = 0;       // channel mask, A = 0x1 to P = 0x8000
    uint64_t memory_bytes = 0;   // on-board memory of the board as built
    uint8_t bus = bus_pcie;      // bus code
    uint8_t pcie_generation = 0; // 0 where the link is not PCIe or not known
    uint8_t pcie_lanes = 0;
    uint64_t options = 0;           // installed options (option mask)
    uint32_t adc_mhz = 0;           // ADC clock named in the configuration text; 0: no text
    uint32_t fft_max_length = 0;    // 0: no on-board FFT module
    uint8_t fft_datapath = 0;       // datapath major of the FFT module
    bool ignores_bad_clock = false; // offers ignoring a bad external clock

    uint32_t bytes_per_sample() const { return (bits + 7u) / 8u; }
    uint32_t channel_count() const;
    uint64_t samples_per_channel() const;
};

// The row of a kind; a kind outside 1 to 61 gets an empty row.
const kind_identity& identity_of(uint32_t kind);

inline constexpr uint8_t fpga_version[2] = {52, 4};
inline constexpr uint8_t cpld_version[2] = {20, 1};
inline constexpr uint8_t board_revision[2] = {2, 0};
inline constexpr uint8_t fft_module_version[2] = {2, 3};

// A (setting name, index) pair: the index is the channel, engine, register offset or parameter
// (channel << 32 | id) the setting belongs to, 0 for board-wide settings.
using setting_key = std::pair<std::string, uint64_t>;

// One emulated DSP module; its address is its handle.
struct dsp_module_t {
    const board_t* board;
    uint32_t index;
};

struct board_state {
    const board_t* board = nullptr;
    const kind_identity* identity = nullptr;
    std::string serial_number;
    std::string adc_text;
    std::vector<std::unique_ptr<dsp_module_t>> dsp_modules;

    mutable std::mutex mutex; // guards everything below
    std::map<uint32_t, uint32_t> registers;
    std::map<uint32_t, uint64_t> config_overrides; // written by KorvelSetBoardConfigValues
    std::deque<std::string> config_texts;          // texts written there, kept alive
    std::map<setting_key, uint64_t> settings;
    std::map<std::string, uint64_t, std::less<>> identity_overrides; // set by tests
    // Every state KorvelSetLED was given, with the steady-clock time of the call (ns).
    std::vector<std::pair<uint32_t, int64_t>> led_timeline;
    // Every KorvelWriteRegister: register, value and its place among the writes to all boards.
    struct register_write {
        uint32_t offset;
        uint32_t value;
        uint64_t order;
    };
    std::vector<register_write> register_writes;

    // `name` must be one of setting_names: a misspelt name throws std::logic_error rather than
    // being stored where no test would look.
    void set(std::string_view name, uint64_t index, uint64_t value);
    std::optional<uint64_t> get(std::string_view name, uint64_t index) const;
    uint64_t identity_value(std::string_view name, uint64_t fallback) const;
};

// Every name a board's settings are stored under (identity_test_api.h says what each holds).
inline constexpr std::string_view setting_names[] = {
    "clock_source",
    "clock_rate",
    "clock_edge",
    "clock_decimation",
    "external_clock_level",
    "trigger_operation",
    "external_trigger_coupling",
    "external_trigger_range",
    "trigger_delay",
    "trigger_timeout",
    "aux_io_mode",
    "aux_io_parameter",
    "record_pre_trigger",
    "record_post_trigger",
    "record_count",
    "led",
    "ignore_bad_clock_mode",
    "ignore_bad_clock_good",
    "ignore_bad_clock_bad",
    "input_coupling",
    "input_range",
    "input_impedance",
    "bw_limit",
    "trigger_source",
    "trigger_slope",
    "trigger_level",
    "parameter",
    "dsp_parameter",
    "force_triggers",
    "force_trigger_enable",
};
bool is_setting_name(std::string_view name);

// The state of a board the library gave out; null for any other handle.
board_state* state_of(HANDLE board);
// The state of the board whose DSP module the handle is; null for any other value.
board_state* dsp_board_state(HANDLE dsp);
// The state of a board by its ids; null when there is no such board.
board_state* state_of(uint32_t system_id, uint32_t board_id);

// The raw configuration value of an id as the board reports it (after any value written to it);
// empty for an id the board does not list.
std::optional<uint64_t> config_value(const board_state& state, uint32_t id);
// The configuration ids the board lists, ascending.
std::vector<uint32_t> config_ids(const board_state& state);

// What KorvelGetLastError answers from now on (initially "No error" and "").
void set_last_error_texts(std::string_view first, std::string_view second);
// A call failed (its own answer or a fault set on purpose): KorvelGetLastError describes it until
// the next failure, the first text with the code ("Error 513: Failed"), the second with the call
// and the board its handle names, if any ("KorvelStartCapture failed on board 1 of system 1").
void note_failed_call(entry e, RETURN_CODE code, const board_t* board);

} // namespace qvxemu
