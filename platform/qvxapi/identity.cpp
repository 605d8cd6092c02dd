// The emulated boards' identity per kind, and each board's state record.
#include "platform/qvxapi/identity.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>

namespace qvxemu {
namespace {

// Binary units. The memory sizes in the table are powers of two built from these or zero, which
// memory_size_code depends on.
constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
constexpr uint64_t GiB = 1024 * MiB;

// Channel masks hold one bit per channel, and channel_count() counts the bits: A_D = 0xF gives 4
// channels, A_P = 0xFFFF gives 16.
constexpr uint16_t AB = 0x3;
constexpr uint16_t A_D = 0xF;
constexpr uint16_t A_H = 0xFF;
constexpr uint16_t A_P = 0xFFFF;
constexpr uint64_t FFT = option_on_fpga_fft;
constexpr uint64_t DE = option_dual_edge_sampling;

// The board kind is the row index, so a new row must go at the position of its kind. The
// static_assert below the table checks only the number of rows, not their order.
constexpr size_t row_count = last_board_kind + 1;

// The ADC clock is the fastest internal rate the kind offers (halved where the kind samples on
// both clock edges and the extended rates reach twice the clock), so that the clock it names
// never hides a rate the kind has.
// clang-format off
constexpr kind_identity identities[] = {
//  kind     bits channels memory     bus              gen lanes options  ADC MHz FFT    dp  bad clock
    /*  0 */ {},
    /*  1 */ {8,  AB,   512 * KiB, bus_pci,         0, 0,  0,       50,    0,     0, false},
    /*  2 */ {12, AB,   512 * KiB, bus_pci,         0, 0,  0,       20,    0,     0, false},
    /*  3 */ {12, AB,   512 * KiB, bus_pci,         0, 0,  0,       50,    0,     0, false},
    /*  4 */ {0,  AB,   0,         bus_pci,         0, 0,  0,       0,     0,     0, false},
    /*  5 */ {0,  AB,   0,         bus_pci,         0, 0,  0,       0,     0,     0, false},
    /*  6 */ {0,  AB,   0,         bus_pci,         0, 0,  0,       0,     0,     0, false},
    /*  7 */ {14, AB,   32 * MiB,  bus_pci,         0, 0,  0,       125,   0,     0, false},
    /*  8 */ {8,  AB,   32 * MiB,  bus_pci,         0, 0,  0,       250,   0,     0, false},
    /*  9 */ {16, AB,   32 * MiB,  bus_pci,         0, 0,  0,       125,   0,     0, false},
    /* 10 */ {0,  AB,   0,         bus_pci,         0, 0,  0,       0,     0,     0, false},
    /* 11 */ {16, AB,   256 * MiB, bus_pcie,        1, 4,  0,       180,   0,     0, false},
    /* 12 */ {14, AB,   0,         bus_pcie,        0, 0,  0,       250,   0,     0, false},
    /* 13 */ {8,  AB,   256 * MiB, bus_pcie,        1, 8,  FFT,     1000,  4096,  1, true},
    /* 14 */ {12, AB,   256 * MiB, bus_pcie,        1, 8,  FFT,     500,   4096,  1, true},
    /* 15 */ {12, AB,   0,         bus_pcie,        1, 8,  0,       250,   0,     0, false},
    /* 16 */ {14, A_D,  256 * MiB, bus_pcie,        1, 8,  0,       125,   0,     0, false},
    /* 17 */ {10, A_D,  0,         bus_pcie,        0, 0,  0,       125,   0,     0, false},
    /* 18 */ {12, AB,   256 * MiB, bus_pcie,        1, 8,  FFT,     500,   4096,  1, true},
    /* 19 */ {12, AB,   0,         bus_pcie,        0, 0,  0,       100,   0,     0, false},
    /* 20 */ {10, AB,   0,         bus_pcie,        0, 0,  0,       180,   0,     0, false},
    /* 21 */ {8,  AB,   0,         bus_pcie,        0, 0,  0,       500,   0,     0, false},
    /* 22 */ {16, AB,   4 * GiB,   bus_pcie,        1, 8,  0,       250,   0,     0, false},
    /* 23 */ {0,  0,    0,         bus_pcie,        0, 0,  0,       0,     0,     0, false},
    /* 24 */ {16, AB,   4 * GiB,   bus_pcie,        1, 8,  0,       250,   0,     0, false},
    /* 25 */ {12, AB,   8 * GiB,   bus_pcie,        2, 8,  FFT,     1800,  16384, 1, true},
    /* 26 */ {8,  AB,   0,         bus_pcie,        0, 0,  0,       1000,  0,     0, false},
    /* 27 */ {12, AB,   8 * GiB,   bus_pcie,        2, 8,  FFT,     1800,  16384, 1, true},
    /* 28 */ {8,  AB,   0,         bus_usb,         0, 0,  0,       250,   0,     0, false},
    /* 29 */ {12, AB,   8 * GiB,   bus_pcie,        3, 8,  FFT,     2000,  16384, 1, true},
    /* 30 */ {14, A_P,  8 * GiB,   bus_pcie,        2, 8,  0,       100,   0,     0, false},
    /* 31 */ {16, A_H,  16 * GiB,  bus_pcie,        0, 0,  0,       370,   0,     0, false},
    /* 32 */ {12, AB,   32 * MiB,  bus_pcie,        1, 1,  0,       20,    0,     0, false},
    /* 33 */ {12, AB,   8 * GiB,   bus_pcie,        3, 8,  FFT,     1000,  16384, 1, true},
    /* 34 */ {12, AB,   32 * MiB,  bus_pcie,        1, 1,  0,       50,    0,     0, false},
    /* 35 */ {12, AB,   1 * GiB,   bus_pcie,        2, 4,  FFT | DE, 500,  16384, 1, true},
    /* 36 */ {14, AB,   16 * GiB,  bus_pcie,        0, 0,  0,       3000,  0,     0, false},
    /* 37 */ {14, AB,   512 * MiB, bus_pcie,        1, 1,  0,       125,   0,     0, false},
    /* 38 */ {12, AB,   0,         bus_pcie,        0, 0,  0,       500,   0,     0, false},
    /* 39 */ {0,  AB,   8 * GiB,   bus_thunderbolt, 0, 0,  0,       0,     0,     0, true},
    /* 40 */ {14, A_H,  16 * GiB,  bus_pcie,        3, 8,  0,       370,   0,     0, false},
    /* 41 */ {16, A_H,  16 * GiB,  bus_pcie,        0, 0,  0,       180,   0,     0, false},
    /* 42 */ {12, AB,   8 * GiB,   bus_pcie,        0, 0,  FFT,     1800,  16384, 1, true},
    /* 43 */ {12, AB,   8 * GiB,   bus_oculink,     0, 0,  FFT,     1000,  16384, 1, true},
    /* 44 */ {12, AB,   1 * GiB,   bus_pcie,        2, 4,  FFT | DE, 500,  16384, 1, true},
    /* 45 */ {8,  AB,   1 * GiB,   bus_pcie,        2, 4,  FFT,     1000,  8192,  1, true},
    /* 46 */ {14, A_D,  16 * GiB,  bus_pcie,        4, 8,  0,       1500,  0,     0, false},
    /* 47 */ {16, AB,   1 * GiB,   bus_pcie,        2, 4,  FFT,     250,   16384, 1, true},
    /* 48 */ {8,  AB,   1 * GiB,   bus_pcie,        2, 4,  FFT,     1000,  8192,  1, true},
    /* 49 */ {14, A_D,  16 * GiB,  bus_pcie,        4, 8,  0,       3000,  0,     0, false},
    /* 50 */ {10, A_D,  16 * GiB,  bus_pcie,        0, 0,  FFT,     1000,  16384, 1, true},
    /* 51 */ {12, 0x1,  8 * GiB,   bus_pcie,        3, 4,  0,       750,   0,     0, false},
    /* 52 */ {8,  AB,   512 * MiB, bus_pcie,        1, 1,  0,       250,   0,     0, false},
    /* 53 */ {12, AB,   8 * GiB,   bus_pcie,        3, 4,  FFT | DE, 1000, 16384, 3, true},
    /* 54 */ {14, A_D,  16 * GiB,  bus_pcie,        2, 4,  FFT,     125,   16384, 1, true},
    /* 55 */ {12, AB,   16 * GiB,  bus_pcie,        4, 16, 0,       3200,  0,     0, false},
    /* 56 */ {12, AB,   16 * GiB,  bus_pcie,        4, 16, FFT,     5000,  16384, 1, false},
    /* 57 */ {14, AB,   1 * GiB,   bus_pcie,        2, 4,  FFT,     250,   16384, 1, true},
    /* 58 */ {12, AB,   8 * GiB,   bus_pcie,        3, 4,  FFT | DE, 750,  16384, 3, true},
    /* 59 */ {12, AB,   16 * GiB,  bus_pcie,        4, 16, 0,       3200,  0,     0, false},
    /* 60 */ {0,  0,    0,         bus_pcie,        0, 0,  0,       0,     0,     0, false},
    /* 61 */ {12, AB,   16 * GiB,  bus_pcie,        4, 16, 0,       1000,  0,     0, false},
};
// clang-format on
static_assert(std::size(identities) == row_count, "one row per board kind, row 0 for the others");

// Memory sizes travel as a code: bytes = 2^(code + 14); 0 for no memory.
uint64_t memory_size_code(uint64_t bytes) {
    // Counting trailing zero bits gives the exponent only for a power of two, and the size must be
    // at least 16 KiB or the subtraction goes below zero. 512 KiB = 2^19 gives 5; 16 GiB = 2^34
    // gives 20.
    return bytes == 0 ? 0 : uint64_t(std::countr_zero(bytes) - 14);
}

// Packs a date into one number: year from bit 16 up, month in bits 8 to 15, day in bits 0 to 7. 4
// November 2024 becomes 0x07E80B04.
uint64_t date_value(int year, unsigned month, unsigned day) {
    return (uint64_t(uint16_t(year)) << 16) | (month << 8) | day;
}

// Every board's position among all emulated boards, from 1, for its serial number.
uint32_t board_position(const board_t* board) {
    // The count runs on across systems and does not restart in each one: with two systems of two
    // boards, the first board of the second system is 3.
    uint32_t position = 0;
    for (const auto& s : emulator::instance().systems())
        for (const auto& b : s->boards) {
            ++position;
            if (b.get() == board)
                return position;
        }
    // No real position is 0, so 0 marks a board that the emulator does not hold.
    return 0;
}

// First character of the serial number, chosen by bus. PCI and PCIe boards both take the default
// letter.
char serial_letter(uint8_t bus) {
    switch (bus) {
    case bus_thunderbolt: return 'T';
    case bus_usb: return 'U';
    case bus_oculink: return 'C';
    default: return 'S';
    }
}

// Builds a board's state on first use. state_of calls it with the store's lock held, before
// another thread can reach the new state, so the state's own mutex is not taken here.
std::unique_ptr<board_state> make_state(const board_t* board) {
    auto state = std::make_unique<board_state>();
    state->board = board;
    // Points into the constant table, so the pointer stays valid for the whole run.
    state->identity = &identity_of(board->kind);
    // One letter, two digits of kind and four of position, plus the terminator, need 8 bytes. The
    // remainders keep those widths fixed: the first board, if of kind 29, gets S290001.
    char serial[16];
    std::snprintf(serial, sizeof serial, "%c%02u%04u", serial_letter(state->identity->bus), board->kind % 100,
                  board_position(board) % 10000);
    state->serial_number = serial;
    // The text stays empty for a kind without an ADC clock, and config_ids and config_value then
    // treat id 12 as absent. Kind 29 gets ADC2000.
    if (state->identity->adc_mhz)
        state->adc_text = "ADC" + std::to_string(state->identity->adc_mhz);
    // Only kinds with an FFT length get a module. Its address serves as the DSP handle that
    // dsp_board_state looks for, so it is allocated on its own and does not move when the vector
    // grows.
    if (state->identity->fft_max_length)
        state->dsp_modules.push_back(std::make_unique<dsp_module_t>(dsp_module_t{board, 0}));
    // The model byte of the kinds that tell their variant by register 0.
    if (board->kind == 29)
        state->registers[0] = 0xD6;
    return state;
}

// The mutex guards the map only; the contents of each state are guarded by that state's own mutex.
// Callers keep plain pointers to the states after the lock is released, so an entry must not be
// erased or replaced while the library is in use.
struct state_store {
    std::mutex mutex;
    std::map<const board_t*, std::unique_ptr<board_state>> states;
};

state_store& store() {
    // Created on the first call, which the language makes thread-safe, so it does not depend on
    // the initialisation order of other globals.
    static state_store the_store;
    return the_store;
}

} // namespace

uint32_t kind_identity::channel_count() const {
    return uint32_t(std::popcount(channels));
}

// Splits the memory evenly over all channels of the kind. With 2 bytes per sample and 2 channels,
// 4 GiB holds 2^30 samples per channel. A kind without channels gives 0 instead of a division by
// zero.
uint64_t kind_identity::samples_per_channel() const {
    const uint64_t per_position = uint64_t(bytes_per_sample()) * channel_count();
    return per_position == 0 ? 0 : memory_bytes / per_position;
}

// A kind beyond the table gets the empty row 0, so callers always receive a valid reference and
// need no range check.
const kind_identity& identity_of(uint32_t kind) {
    return identities[kind < row_count ? kind : 0];
}

bool is_setting_name(std::string_view name) {
    return std::find(std::begin(setting_names), std::end(setting_names), name) != std::end(setting_names);
}

// An unknown name throws before anything is stored, so a misspelt setting shows up at once. A
// second call with the same name and index replaces the value.
void board_state::set(std::string_view name, uint64_t index, uint64_t value) {
    if (!is_setting_name(name))
        throw std::logic_error("no board setting is named " + std::string(name));
    std::lock_guard lock(mutex);
    settings[{std::string(name), index}] = value;
}

// Returns nothing for a setting that was never set, which callers can tell apart from a stored 0.
// The name is not checked here; an unknown one is simply not found.
std::optional<uint64_t> board_state::get(std::string_view name, uint64_t index) const {
    std::lock_guard lock(mutex);
    const auto found = settings.find({std::string(name), index});
    if (found == settings.end())
        return std::nullopt;
    return found->second;
}

// An override stored for this board wins over the fallback that the caller passes in.
uint64_t board_state::identity_value(std::string_view name, uint64_t fallback) const {
    std::lock_guard lock(mutex);
    const auto found = identity_overrides.find(name);
    return found == identity_overrides.end() ? fallback : found->second;
}

// Finds a board's state, creating it on the first request. Handles the emulator does not know give
// null and leave no entry in the map.
board_state* state_of(HANDLE board) {
    const board_t* b = emulator::instance().board_of(board);
    if (!b)
        return nullptr;
    auto& s = store();
    // Held over both lookup and creation, so two threads asking for the same new board get the
    // same state.
    std::lock_guard lock(s.mutex);
    // Indexing inserts a null entry for a board not seen before, and that null is what triggers
    // make_state below.
    auto& state = s.states[b];
    if (!state)
        state = make_state(b);
    return state.get();
}

board_state* state_of(uint32_t system_id, uint32_t board_id) {
    return state_of(HANDLE(emulator::instance().board(system_id, board_id)));
}

// Finds the board that owns a DSP handle by comparing addresses; the handle itself is never
// dereferenced. Searching only existing states is enough, because modules are created together
// with their board's state.
board_state* dsp_board_state(HANDLE dsp) {
    if (!dsp)
        return nullptr;
    auto& s = store();
    std::lock_guard lock(s.mutex);
    for (const auto& [board, state] : s.states)
        for (const auto& module : state->dsp_modules)
            if (module.get() == dsp)
                return state.get();
    return nullptr;
}

std::vector<uint32_t> config_ids(const board_state& state) {
    std::vector<uint32_t> ids = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::lock_guard lock(state.mutex);
    // Id 12 is listed only when config_value has an answer for it, from the ADC text or from an
    // override. The ids before it always have a value.
    if (!state.adc_text.empty() || state.config_overrides.count(12))
        ids.push_back(12);
    return ids;
}

// An override comes first and can answer even an id that the switch does not know. Otherwise the
// value is derived from the kind's table row and the board's position.
std::optional<uint64_t> config_value(const board_state& state, uint32_t id) {
    {
        // The inner block releases the lock before board_position walks the emulator's boards.
        std::lock_guard lock(state.mutex);
        if (const auto found = state.config_overrides.find(id); found != state.config_overrides.end())
            return found->second;
    }
    const kind_identity& identity = *state.identity;
    const uint32_t position = board_position(state.board);
    switch (id) {
    case 1: return state.board->kind;
    case 2: return position; // board number in the library
    case 3: return memory_size_code(identity.memory_bytes);
    case 4: return identity.options;
    // The first part of the revision goes above bit 8 and the second into the low bits: parts 1
    // and 3 would give 0x103.
    case 5: return (uint64_t(board_revision[0]) << 8) | board_revision[1];
    case 6: return date_value(2024, 11, 4);                // manufacture
    // The remainder keeps the day between 1 and 28. Position 1 gives 2 March, position 27 gives 28
    // March, and position 28 wraps to 1 March. The due date below uses the same day one year
    // later.
    case 7: return date_value(2025, 3, 1 + position % 28); // last calibration
    case 8: return date_value(2026, 3, 1 + position % 28); // calibration due
    case 9: return 0;
    case 10: return date_value(2024, 11, 18); // factory test
    case 11: return identity.bus;
    case 12:
        if (state.adc_text.empty())
            return std::nullopt;
        // The value is the address of the text, not a copy. It can be read only within this
        // process, and only while the state exists and adc_text is unchanged.
        return uint64_t(reinterpret_cast<uintptr_t>(state.adc_text.c_str()));
    default: return std::nullopt;
    }
}

} // namespace qvxemu
