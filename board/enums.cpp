// The name tables of the short board-layer enumerations, and their value lists, which are
// exactly the tables' rows in the same order.
#include "board/enums.h"

#include <array>

namespace qvx {
namespace {

constexpr name_row_data adma_mode_rows[] = {
    {0x000, "Traditional", "traditional"},
    {0x100, "Continuous", "continuous"},
    {0x200, "NPT", "npt"},
    {0x400, "Triggered streaming", "triggered_streaming"},
};

constexpr name_row_data channel_rows[] = {
    {0x0001, "A", "a"}, {0x0002, "B", "b"}, {0x0004, "C", "c"}, {0x0008, "D", "d"},
    {0x0010, "E", "e"}, {0x0020, "F", "f"}, {0x0040, "G", "g"}, {0x0080, "H", "h"},
    {0x0100, "I", "i"}, {0x0200, "J", "j"}, {0x0400, "K", "k"}, {0x0800, "L", "l"},
    {0x1000, "M", "m"}, {0x2000, "N", "n"}, {0x4000, "O", "o"}, {0x8000, "P", "p"},
};

constexpr name_row_data clock_edge_rows[] = {
    {0, "Rising", "rising"},
    {1, "Falling", "falling"},
};

// Value 2 has two rows; printing takes the first.
constexpr name_row_data clock_source_rows[] = {
    {1, "Internal", "internal"},
    {2, "External", "external"},
    {2, "Fast external", "fast_external"},
    {3, "Medium external", "medium_external"},
    {4, "Slow external", "slow_external"},
    {5, "External AC", "external_ac"},
    {6, "External DC", "external_dc"},
    {7, "External 10MHz reference", "external_10mhz_ref"},
    {8, "Internal 10MHz reference", "internal_10mhz_ref"},
    {10, "External 10MHz PXI", "external_10mhz_pxi"},
    {15, "Internal /4", "internal_div_4"},
    {16, "Internal /5", "internal_div_5"},
    {17, "Master", "master"},
    {18, "Internal set VCO", "internal_set_vco"},
};

constexpr name_row_data coupling_rows[] = {
    {1, "AC", "ac"},
    {2, "DC", "dc"},
    {4, "GND", "gnd"},
};

// The wide texts use the ohm sign U+2126, not the Greek capital omega.
constexpr name_row_data ext_trigger_range_rows[] = {
    {0, "5V/50ohm", "5V_50ohm", u"5V/50\u2126"},      {1, "1V/50ohm", "1V_50ohm", u"1V/50\u2126"},    {2, "TTL", "ttl"},
    {3, "2.5V/50ohm", "2V5_50ohm", u"2.5V/50\u2126"}, {4, "5V/300ohm", "5V_300ohm", u"5V/300\u2126"},
};

constexpr name_row_data impedance_rows[] = {
    {1, "1 MOhm", "1M_ohm", u"1 M\u2126"},     {2, "50 Ohm", "50_ohm", u"50 \u2126"},
    {4, "75 Ohm", "75_ohm", u"75 \u2126"},     {8, "300 Ohm", "300_ohm", u"300 \u2126"},
    {16, "100 Ohm", "100_ohm", u"100 \u2126"},
};

// The two packed modes have no key.
constexpr name_row_data pack_mode_rows[] = {
    {0, "Default", "default"},
    {1, "8b/S"},
    {2, "12b/S"},
};

constexpr name_row_data trigger_operation_rows[] = {
    {0, "J", "j"},
    {1, "K", "k"},
    {2, "J OR K", "j_or_k"},
    {3, "J AND K", "j_and_k"},
    {4, "J XOR K", "j_xor_k"},
    {5, "J AND NOT K", "j_and_not_k"},
    {6, "NOT J AND K", "not_j_and_k"},
};

constexpr name_row_data trigger_slope_rows[] = {
    {1, "Positive", "positive"},
    {2, "Negative", "negative"},
};

// The key of "Disabled" is "disable", as the board API spells it.
constexpr name_row_data trigger_source_rows[] = {
    {0, "Channel A", "chan_a"},  {1, "Channel B", "chan_b"},  {2, "External", "external"}, {3, "Disabled", "disable"},
    {4, "Channel C", "chan_c"},  {5, "Channel D", "chan_d"},  {6, "Channel E", "chan_e"},  {7, "Channel F", "chan_f"},
    {8, "Channel G", "chan_g"},  {9, "Channel H", "chan_h"},  {10, "Channel I", "chan_i"}, {11, "Channel J", "chan_j"},
    {12, "Channel K", "chan_k"}, {13, "Channel L", "chan_l"}, {14, "Channel M", "chan_m"}, {15, "Channel N", "chan_n"},
    {16, "Channel O", "chan_o"}, {17, "Channel P", "chan_p"},
};

// "Hann" keeps the board API's key "hanning".
constexpr name_row_data dsp_window_rows[] = {
    {0, "None", "none"},
    {1, "Hann", "hanning"},
    {2, "Hamming", "hamming"},
    {3, "Blackman", "blackman"},
    {4, "Blackman-Harris", "blackman_harris"},
    {5, "Bartlett", "bartlett"},
};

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
