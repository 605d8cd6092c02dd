// Reading a board from the board API, filling a simulated one, and the small operations the
// configuration pages ask of a board.
#include "model/board.h"

#include <cstdlib>
#include <stdexcept>

#include <QObject>
#include <boost/variant/get.hpp>
#include <fmt/format.h>

#include "board/capabilities.h"
#include "board/qvxapi_wrappers.h"
#include "board/typed_calls.h"
#include "platform/api/board_parameters.h"

namespace {

using namespace std::chrono;

// Fills a Board either from an attached board, through the qvx calls, or from the qvu tables when
// there is no handle, so that callers see the same fields in both cases. The constructor picks the
// path, and on both paths the kind is set first because the table lookups and capability flags
// depend on it. The handle is not kept: operations on the hardware look it up again from system_id
// and board_id, while the table questions need only the fields. read_board_systems builds these
// boards into a map by system and board number.
constexpr uint32_t model_kind_with_suffix = 29;
constexpr uint32_t options_config_id = 4;
constexpr uint32_t calibration_date_config_id = 7;
constexpr uint32_t adc_text_config_id = 12;
constexpr uint32_t simulated_max_fft_length = 65536;

// The one configuration value of an id, as the alternative its id gives it; boost::bad_get for
// an empty answer or another alternative.
template <class T> T config_value(qvx::board_handle_t handle, uint32_t id) {
    const auto entries = qvx::get_board_config_values(handle, {static_cast<qvx::board_config_id_t>(id)});
    if (entries.empty())
        throw boost::bad_get();
    return boost::get<T>(entries.front().value);
}

// Only the low byte counts: 0x12D6 gives "-D6" just as 0xD6 does, and any byte not listed gives an
// empty suffix.
std::string model_suffix_of(uint32_t register0) {
    switch (register0 & 0xFFu) {
    case 0xD6: return "-D6";
    case 0xA3: return "-A3";
    default: return {};
    }
}

// The first memory size a kind is built with; some kinds list 0 (no on-board memory fitted)
// first, which would leave a simulated board without memory.
uint64_t first_memory_size(qvx::board_type_t kind) {
    const auto options = qvu::memory_size_options(kind);
    // The index is held below both the stated count and the capacity of the array, so a count
    // larger than the array cannot read past its end.
    for (int32_t i = 0; i < options.count && i < int32_t(options.sizes.size()); ++i)
        if (options.sizes[size_t(i)] != 0)
            return options.sizes[size_t(i)];
    return 0;
}

// The PCIe link facts of a kind, 0 for the kinds whose link the tables do not give (a simulated
// board of such a kind is still a board).
template <class Fact> int32_t link_fact_or_zero(Fact fact, qvx::board_type_t kind) {
    // Only std::runtime_error becomes 0; an exception of another type still reaches the caller.
    try {
        return fact(kind);
    } catch (const std::runtime_error&) {
        return 0;
    }
}

// Reads kind and fpga_version from the board, so both must be set before the call; flags worked
// out earlier do not follow a later change of either.
void fill_capability_flags(Board& board) {
    const auto kind = board.kind;
    const auto fpga = board.fpga_version;
    board.supports_npt_footers = qvu::supports_npt_footers(kind, fpga);
    board.supports_aux_in_parameter = qvu::supports_aux_in_parameter(kind, fpga);
    board.supports_parallel_dma = qvu::supports_parallel_dma(kind, fpga);
    board.supports_fifo_only_streaming = qvu::supports_fifo_only_streaming(kind);
    board.supports_sample_interleave = qvu::supports_sample_interleave(kind);
    board.supports_8bit_packing = qvu::supports_8bit_packing(kind, fpga);
    board.supports_12bit_packing = qvu::supports_12bit_packing(kind, fpga);
}

uint32_t round_up(uint32_t samples, uint32_t alignment) {
    // With an alignment of 64, 100 samples become (100 / 64 + 1) × 64 = 128, while 128 stay as
    // they are. An alignment of 0 means no rounding, and testing it first keeps the remainder from
    // dividing by zero.
    if (alignment == 0 || samples % alignment == 0)
        return samples;
    return (samples / alignment + 1) * alignment;
}

bool kind_in(qvx::board_type_t kind, std::initializer_list<uint32_t> kinds) {
    for (const uint32_t k : kinds)
        if (static_cast<uint32_t>(kind) == k)
            return true;
    return false;
}

} // namespace

// A missing handle is not an error: the board keeps the ids it was asked for and takes the
// simulated kind set at that moment, without FFT data. When there is a handle, a failure in read
// leaves the constructor as an exception and no board is made.
Board::Board(uint32_t system_id, uint32_t board_id) : system_id(system_id), board_id(board_id) {
    void* handle = qvx::get_board_by_system_id(system_id, board_id);
    if (!handle) {
        fill_simulated(simulated_board_type(), std::nullopt);
        return;
    }
    read(handle);
}

void Board::read(void* handle) {
    is_simulated = false;
    kind = qvx::get_board_kind(handle);
    model_suffix.clear();
    // Register 0 is read for this one kind only; the others keep the suffix cleared above.
    if (static_cast<uint32_t>(kind) == model_kind_with_suffix)
        model_suffix = model_suffix_of(qvx::read_register(handle, 0));
    channel_count = static_cast<uint32_t>(qvu::channel_count(kind));

    const auto info = qvx::get_channel_info_ex(handle);
    samples_per_channel = info.samples_per_channel;
    bits_per_sample = static_cast<uint8_t>(info.bits_per_sample);

    pcie_link_speed =
        static_cast<double>(qvx::query_capability(handle, qvx::capability_t{qvxapi::capability::pcie_link_speed}));
    pcie_link_width =
        static_cast<uint32_t>(qvx::query_capability(handle, qvx::capability_t{qvxapi::capability::pcie_link_width}));

    fpga_version = qvx::get_fpga_version(handle);
    cpld_version = qvx::get_cpld_version(handle);
    board_revision = qvx::get_board_revision(handle);
    // The entry is optional: a library without it reads its boards with an empty serial number
    // (a board that fails the call still fails the read).
    serial_number = qvx::has_serial_number_entry() ? qvx::get_serial_number(handle) : std::string();
    driver_version = qvx::get_driver_version_ex(handle).text;

    options = config_value<qvx::board_options_t>(handle, options_config_id);
    // The date is repaired before the year is added, because one_year_later relies on a month from
    // 1 to 12 when it falls back to the last day.
    calibration_date = valid_calibration_date(config_value<year_month_day>(handle, calibration_date_config_id));
    next_calibration_date = one_year_later(calibration_date);
    bus_type = qvu::get_bus_type(kind);

    const auto modules = qvx::dsp_get_modules(handle);
    // Only the first module is looked at. If there is none, or it is not an FFT module, the FFT
    // fields and both flags keep the values they had.
    if (!modules.empty()) {
        const auto module = qvx::dsp_get_info(modules.front());
        if (module.module_type == qvxapi::dsp_module::fft) {
            fft_module_version = qvx::version_t{module.major, module.minor};
            max_fft_length = module.max_fft_length;
            const auto parameter = [](qvx::dsp_handle_t dsp, uint32_t id) {
                return qvx::dsp_get_parameter_u32(dsp, static_cast<qvx::dsp_parameter_u32_t>(id));
            };
            fft_datapath = qvx::version_t{parameter(modules.front(), 3), parameter(modules.front(), 4)};
            // Each flag asks the first module of a list fetched anew.
            const auto first_module = [this] {
                // at(0) throws std::out_of_range if the new list is empty, where front() would be
                // undefined.
                return qvx::dsp_get_modules(qvx::get_board_by_system_id(system_id, board_id)).at(0);
            };
            // Exactly 1 sets a flag; any other value of the parameter reads as false.
            dsp_flag_1 = parameter(first_module(), 1) == 1;
            dsp_flag_2 = parameter(first_module(), 2) == 1;
        }
    }

    // Has to follow the reading of fpga_version above, which several of the flags depend on.
    fill_capability_flags(*this);

    // The entry is asked for first because config_value throws on an empty answer; a board without
    // it keeps adc_frequency_hz unchanged instead of failing the read.
    if (qvx::has_board_config_info(handle, static_cast<qvx::board_config_id_t>(adc_text_config_id)))
        adc_frequency_hz = adc_frequency_from_text(config_value<std::string>(handle, adc_text_config_id));
}

// Makes a board of a given kind without looking for hardware; no system or board number is
// assigned here.
Board Board::simulated(qvx::board_type_t kind, std::optional<qvx::version_t> datapath) {
    Board board;
    board.fill_simulated(kind, datapath);
    return board;
}

void Board::fill_simulated(qvx::board_type_t board_kind, std::optional<qvx::version_t> datapath) {
    // A kind from a record file may be anything: refuse one the program does not know before any
    // table is asked.
    kind = qvx::from_c<qvx::board_type_t>(static_cast<uint32_t>(board_kind));
    is_simulated = true;
    model_suffix = static_cast<uint32_t>(kind) == model_kind_with_suffix ? "-D6" : "";
    channel_count = static_cast<uint32_t>(qvu::channel_count(kind));
    samples_per_channel =
        static_cast<uint64_t>(qvu::samples_per_channel(kind, static_cast<int64_t>(first_memory_size(kind))));
    bits_per_sample = static_cast<uint8_t>(qvu::bits_per_sample(kind));
    pcie_link_speed = link_fact_or_zero(qvu::pcie_link_speed_gen, kind);
    pcie_link_width = static_cast<uint32_t>(link_fact_or_zero(qvu::pcie_link_width, kind));
    fpga_version = {};
    cpld_version = {};
    board_revision = {};
    driver_version = "0.0.0";
    bus_type = qvu::get_bus_type(kind);
    serial_number.clear();
    // The letter is optional: without one for this bus type, the serial number is the digits
    // alone.
    if (const auto letter = qvu::serial_number_letter(bus_type))
        serial_number += *letter;
    serial_number += std::to_string(qvu::simulated_serial_number(kind));
    // fpga_version was reset above, so these are the flags of the kind with a default version.
    fill_capability_flags(*this);
    calibration_date = year{0} / January / 1;
    next_calibration_date = year{1} / January / 1;
    // Without a datapath version the FFT fields are left alone; with one, the board also gets a
    // largest length of 65536, both flags and a default module version.
    if (datapath) {
        fft_datapath = datapath;
        max_fft_length = simulated_max_fft_length;
        dsp_flag_1 = true;
        dsp_flag_2 = true;
        fft_module_version = qvx::version_t{};
    }
}

void Board::force_trigger() const {
    qvx::force_trigger(qvx::get_board_by_system_id(system_id, board_id));
}

// A result of 0 stands for no module as well as for a failed call, so a caller cannot tell the two
// apart and must not divide by it unchecked.
double Board::fft_max_trigger_repeat_rate(uint32_t fft_length) const {
    try {
        const auto modules = qvx::dsp_get_modules(qvx::get_board_by_system_id(system_id, board_id));
        if (modules.empty())
            return 0;
        return qvx::fft_get_max_trigger_repeat_rate(modules.front(), fft_length);
    } catch (const std::exception&) {
        return 0;
    }
}

uint32_t Board::align_pre_trigger(uint32_t samples) const {
    return round_up(samples, narrow_checked(qvu::pre_trigger_alignment_samples(kind)));
}

uint32_t Board::align_record_length(uint32_t samples) const {
    return round_up(samples, narrow_checked(qvu::record_alignment_samples(kind)));
}

bool Board::supports_dual_edge_sampling() const {
    // Asks with empty versions instead of the board's own, so the answer depends on the kind
    // alone.
    return qvu::supports_dual_edge_sampling(kind, {}, qvx::version_t{});
}

qvx::sample_rate_t Board::sample_rate_limit() const {
    return qvu::max_internal_sample_rate(kind, std::nullopt);
}

// Returns the lowest and highest frequency in hertz of the first table entry for this source. A
// source without an entry throws, so callers need one that the kind supports.
std::pair<double, double> Board::external_clock_frequency(qvx::clock_source_t source) const {
    for (const auto& entry : qvu::supported_external_clock_frequencies(kind))
        if (entry.clock_source == source)
            return {entry.min_hz, entry.max_hz};
    throw std::runtime_error(QObject::tr("Board does not support ").toStdString() + fmt::format("{}", source) +
                             QObject::tr("clock source").toStdString());
}

std::vector<qvu::external_clock_range_t> Board::supported_external_clock_frequencies() const {
    return qvu::supported_external_clock_frequencies(kind);
}

std::vector<qvx::sample_rate_t> Board::supported_internal_sample_rates() const {
    return qvu::supported_internal_sample_rates(kind, 1, options, board_revision, adc_frequency_hz);
}

bool Board::external_frequency_for_adc_calibration() const {
    return kind_in(kind, {25, 29, 33, 35, 44, 51, 53});
}

bool Board::supports_external_clock_level() const {
    return kind_in(kind, {7, 8, 9, 11, 13, 14, 22, 24});
}

bool Board::supports_ignore_bad_clock() const {
    return qvu::supports_oct_ignore_bad_clock(kind);
}

uint32_t min_fft_length(qvx::board_type_t kind) {
    return narrow_checked(qvu::min_fft_length(kind));
}

// A plain cast would turn -1 into 4294967295, which would then pass as an alignment or a length; a
// negative table value throws instead.
uint32_t narrow_checked(int32_t value) {
    if (value < 0)
        throw std::runtime_error(fmt::format("Type {} cannot be used to fit value {}", "unsigned int", value));
    return static_cast<uint32_t>(value);
}

year_month_day valid_calibration_date(year_month_day date) {
    const unsigned d = static_cast<unsigned>(date.day());
    const unsigned m = static_cast<unsigned>(date.month());
    const int y = static_cast<int>(date.year());
    // Each part is judged alone: month 0 and day 40 of 2023 give 1 January 2023, but 31 February
    // passes, since days up to 31 are accepted for every month. The year -32768 lies just below
    // the range of std::chrono::year and becomes 0.
    return year{y == -32768 ? 0 : y} / month{m >= 1 && m <= 12 ? m : 1} / day{d >= 1 && d <= 31 ? d : 1};
}

// Adding a year keeps month and day, so 29 February 2024 first gives 29 February 2025, which is
// not a date, and then 28 February 2025.
year_month_day one_year_later(year_month_day date) {
    const year_month_day later = date + years{1};
    if (later.ok())
        return later;
    // Only a day the month does not have gets here (29 February into a common year).
    return year_month_day{later.year() / later.month() / last};
}

std::optional<double> adc_frequency_from_text(const std::string& text) {
    const auto at = text.find("ADC");
    if (at == std::string::npos)
        return std::nullopt;
    // Reads the number right after the first "ADC": "ADC500" gives 500 and so 5e8 Hz. strtol skips
    // leading spaces and stops at the first character that is not a digit; with no number it
    // returns 0, which counts as no frequency.
    const long megahertz = std::strtol(text.c_str() + at + 3, nullptr, 10);
    if (megahertz == 0)
        return std::nullopt;
    return static_cast<double>(megahertz) * 1e6;
}

// Returns a reference to one value shared by the whole process, so assigning through it changes
// the kind of boards simulated afterwards, while those already built keep theirs.
qvx::board_type_t& simulated_board_type() {
    static qvx::board_type_t kind = static_cast<qvx::board_type_t>(56);
    return kind;
}

systems_map_t read_board_systems() {
    systems_map_t systems;
    uint32_t system_count = qvx::num_of_systems();
    if (system_count == 0)
        system_count = 1; // no board: one system of one simulated board
    // Systems and boards are numbered from 1, and these numbers are the map's keys. An exception
    // from reading any board ends the whole function, so no partly filled map is returned.
    for (uint32_t s = 1; s <= system_count; ++s) {
        uint32_t boards = qvx::boards_in_system_by_system_id(s);
        // A system that reports no boards still gets board 1, so every system in the map has at
        // least one entry.
        if (boards == 0)
            boards = 1;
        for (uint32_t b = 1; b <= boards; ++b)
            systems[s].emplace(b, Board(s, b));
    }
    return systems;
}

// Lets Qt find these types by name and carry their values in queued signals; the names are matched
// as text, so their spelling matters.
void register_board_metatypes() {
    qRegisterMetaType<Board>("Board");
    qRegisterMetaType<systems_map_t>("std::map<uint32_t,std::map<uint32_t, Board>>");
}

// master is board 1 of the system, built like any other Board and so simulated when there is no
// handle for it. Raising a count of 0 to 1 keeps the count in step with that board.
system_info_t::system_info_t(uint32_t system_id)
    : system_id(system_id), board_count(KorvelBoardsInSystemBySystemID(system_id)), master(system_id, 1) {
    if (board_count == 0)
        board_count = 1;
}
