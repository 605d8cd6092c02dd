// The board API's table of on-board FFT output formats and the names of their parts.

#include "model/fft_output_formats.h"

#include <QObject>

#include <array>
#include <stdexcept>

namespace {

struct format_row_t {
    int32_t code;
    int32_t component_2;
    int32_t type_2;
    int32_t component_1;
    int32_t type_1;
};

// Every combination the board API accepts, with its code. Searched in this order: the first
// matching row wins.
constexpr std::array<format_row_t, 29> format_table{{
    {0x002, 0, 0, 3, 1}, // U8 Log
    {0x102, 0, 0, 4, 1}, // U8 Amp2
    {0x001, 0, 0, 3, 2}, // U16 Log
    {0x101, 0, 0, 4, 2}, // U16 Amp2
    {0x000, 0, 0, 4, 3}, // U32 Amp2
    {0x408, 0, 0, 1, 5}, // S8 Real
    {0x409, 0, 0, 2, 5}, // S8 Imag
    {0x40A, 0, 0, 3, 5}, // S8 Log
    {0x40B, 0, 0, 4, 5}, // S8 Amp2
    {0x40C, 0, 0, 5, 5}, // S8 Phase
    {0x403, 0, 0, 1, 6}, // S16 Real
    {0x404, 0, 0, 2, 6}, // S16 Imag
    {0x405, 0, 0, 3, 6}, // S16 Log
    {0x406, 0, 0, 4, 6}, // S16 Amp2
    {0x407, 0, 0, 5, 6}, // S16 Phase
    {0x003, 0, 0, 1, 7}, // S32 Real
    {0x004, 0, 0, 2, 7}, // S32 Imag
    {0x401, 0, 0, 3, 7}, // S32 Log
    {0x400, 0, 0, 4, 7}, // S32 Amp2
    {0x402, 0, 0, 5, 7}, // S32 Phase
    {0x40D, 0, 0, 1, 9}, // Float Real
    {0x40E, 0, 0, 2, 9}, // Float Imag
    {0x00B, 0, 0, 3, 9}, // Float Log
    {0x00A, 0, 0, 4, 9}, // Float Amp2
    {0x40F, 0, 0, 5, 9}, // Float Phase
    {0x410, 5, 6, 4, 6}, // S16 Amp2, S16 Phase
    {0x411, 5, 6, 3, 6}, // S16 Log, S16 Phase
    {0x412, 2, 6, 1, 6}, // S16 Real, S16 Imag
    {0x00C, 0, 0, 6, 2}, // U16 Amp
}};

struct type_info_t {
    const char* name;
    int32_t width;
};

constexpr std::array<type_info_t, 11> type_table{{
    {"", 0},
    {"U8", 1},
    {"U16", 2},
    {"U32", 4},
    {"U64", 8},
    {"S8", 1},
    {"S16", 2},
    {"S32", 4},
    {"S64", 8},
    {"Float", 4},
    {"Double", 8},
}};

constexpr std::array<const char*, 7> component_table{{"", "Real", "Imag", "Log", "Amp2", "Phase", "Amp"}};

[[noreturn]] void throw_unknown_format() {
    throw std::runtime_error(QObject::tr("Unknown output format").toStdString());
}

} // namespace

QString type_name(int32_t type) {
    if (type < 0 || type >= int32_t(type_table.size()))
        throw std::runtime_error(QObject::tr("Invalid data type").toStdString());
    return QString::fromLatin1(type_table[type].name);
}

int32_t type_width(int32_t type) {
    if (type < 1 || type >= int32_t(type_table.size()))
        return 0;
    return type_table[type].width;
}

QString component_name(int32_t component) {
    if (component < 1 || component >= int32_t(component_table.size()))
        return {};
    return QString::fromLatin1(component_table[component]);
}

Fft_output_format::Fft_output_format(int32_t type_1, int32_t component_1, int32_t type_2, int32_t component_2)
    : component_1(component_1), component_2(component_2), type_1(type_1), type_2(type_2),
      bytes_per_sample(type_width(type_2) + type_width(type_1)), empty_type_count((type_2 == 0) + (type_1 == 0)) {
    name = type_name(type_1) + QLatin1Char(' ') + component_name(component_1);
    if (type_2 != 0 && component_2 != 0)
        name += QLatin1String(", ") + type_name(type_2) + QLatin1Char(' ') + component_name(component_2);

    for (const format_row_t& row : format_table) {
        if (row.type_1 == type_1 && row.component_1 == component_1 && row.type_2 == type_2 &&
            row.component_2 == component_2) {
            code = row.code;
            return;
        }
    }
    throw_unknown_format();
}

Fft_output_format Fft_output_format::from_name(const QString& name) {
    for (const format_row_t& row : format_table) {
        Fft_output_format format(row.type_1, row.component_1, row.type_2, row.component_2);
        if (format.name == name)
            return format;
    }
    throw_unknown_format();
}
