// The name tables of the short board-layer enumerations, and their value lists, which are
// exactly the tables' rows in the same order.
#include "board/enums.h"

#include <array>

namespace qvx {
namespace {

#define QVX_NAME_ROW(name, value, ...) {value, __VA_ARGS__},

constexpr name_row_data adma_mode_rows[] = {QVX_ADMA_MODE_ROWS(QVX_NAME_ROW)};

constexpr name_row_data channel_rows[] = {QVX_CHANNEL_ROWS(QVX_NAME_ROW)};

constexpr name_row_data clock_edge_rows[] = {QVX_CLOCK_EDGE_ROWS(QVX_NAME_ROW)};

// Value 2 has two rows; printing takes the first.
constexpr name_row_data clock_source_rows[] = {QVX_CLOCK_SOURCE_ROWS(QVX_NAME_ROW)};

constexpr name_row_data coupling_rows[] = {QVX_COUPLING_ROWS(QVX_NAME_ROW)};

// The wide texts use the ohm sign U+2126, not the Greek capital omega.
constexpr name_row_data ext_trigger_range_rows[] = {QVX_EXT_TRIGGER_RANGE_ROWS(QVX_NAME_ROW)};

constexpr name_row_data impedance_rows[] = {QVX_IMPEDANCE_ROWS(QVX_NAME_ROW)};

// The two packed modes have no key.
constexpr name_row_data pack_mode_rows[] = {QVX_PACK_MODE_ROWS(QVX_NAME_ROW)};

constexpr name_row_data trigger_operation_rows[] = {QVX_TRIGGER_OPERATION_ROWS(QVX_NAME_ROW)};

constexpr name_row_data trigger_slope_rows[] = {QVX_TRIGGER_SLOPE_ROWS(QVX_NAME_ROW)};

// The key of "Disabled" is "disable", as the board API spells it.
constexpr name_row_data trigger_source_rows[] = {QVX_TRIGGER_SOURCE_ROWS(QVX_NAME_ROW)};

// "Hann" keeps the board API's key "hanning".
constexpr name_row_data dsp_window_rows[] = {QVX_DSP_WINDOW_ROWS(QVX_NAME_ROW)};

#undef QVX_NAME_ROW

constexpr std::array<const char*, 6> bus_type_names = {"Undefined", "PCI", "PCIe", "Thunderbolt", "USB", "OCuLink"};

} // namespace

QVX_DEFINE_TABLE_AND_VALUES(adma_mode_t, adma_mode_rows);
QVX_DEFINE_TABLE_AND_VALUES(channel_t, channel_rows);
QVX_DEFINE_TABLE_AND_VALUES(clock_edge_t, clock_edge_rows);
QVX_DEFINE_TABLE_AND_VALUES(clock_source_t, clock_source_rows);
QVX_DEFINE_TABLE_AND_VALUES(coupling_t, coupling_rows);
QVX_DEFINE_TABLE_AND_VALUES(ext_trigger_range_t, ext_trigger_range_rows);
QVX_DEFINE_TABLE_AND_VALUES(impedance_t, impedance_rows);
QVX_DEFINE_TABLE_AND_VALUES(pack_mode_t, pack_mode_rows);
QVX_DEFINE_TABLE_AND_VALUES(trigger_operation_t, trigger_operation_rows);
QVX_DEFINE_TABLE_AND_VALUES(trigger_slope_t, trigger_slope_rows);
QVX_DEFINE_TABLE_AND_VALUES(trigger_source_t, trigger_source_rows);
QVX_DEFINE_TABLE_AND_VALUES(dsp_window_t, dsp_window_rows);

std::ostream& operator<<(std::ostream& os, bus_type_t bus) {
    const auto index = static_cast<uint32_t>(bus);
    if (index < bus_type_names.size())
        os << bus_type_names[index];
    else
        os.setstate(std::ios_base::failbit);
    return os;
}

} // namespace qvx
