/*
 * Translates between output codes, keys and list selections, and rounds FFT lengths to powers of
 * two; the code and key lookups both search one table, so the two directions cannot disagree.
 */
#include "config/fft_page_helpers.h"

#include "board/enums.h"
#include "model/text_aliases.h"

#include <QComboBox>

#include <spdlog/spdlog.h>

#include <cmath>
#include <ios>

const std::vector<std::pair<int, std::string>>& oct_output_keys() {
    static const std::vector<std::pair<int, std::string>> keys{
        {1, "log"}, {2, "amplitude"}, {4, "phase"}, {8, "real"}, {16, "imag"}, {512, "sqrt"}, {1024, "raw"}};
    return keys;
}

const std::vector<int>& gpu_oct_output_codes() {
    static const std::vector<int> codes{1, 2, 4, 8, 16, 512, 1024};
    return codes;
}

int oct_output_code(const std::string& key) {
    for (const auto& [code, k] : oct_output_keys())
        if (k == key)
            return code;
    return 0;
}

std::string oct_output_key(int code) {
    for (const auto& [c, key] : oct_output_keys())
        if (c == code)
            return key;
    return {};
}

uint32_t power_of_two_at_least(uint64_t n) {
    constexpr uint64_t largest = uint64_t{1} << 31;
    uint64_t b = 2;
    // 5000 gives 8192, while 0 and 1 give 2. The second test caps b at 2^31, which still fits the
    // 32-bit result.
    while (b < n && b < largest)
        b *= 2;
    return static_cast<uint32_t>(b);
}

int64_t nearest_power_of_two(int64_t v) {
    if (v <= 0)
        return 0;
    // Rounding the exponent puts the switch at the geometric middle: 5 has log2 of about 2.32 and
    // gives 4.
    const double exponent = std::round(std::log2(static_cast<double>(v)));
    // A shift by 63 would reach the sign bit of int64_t, so larger exponents end at 2^62.
    if (exponent >= 62)
        return int64_t{1} << 62;
    return int64_t{1} << static_cast<int>(exponent);
}

void fill_window_types(QComboBox* box) {
    // The names added here are the ones select_window_type searches for, so the list must be
    // filled first.
    for (uint32_t w = 0; w <= 5; ++w)
        box->addItem(to_display_text(static_cast<qvx::dsp_window_t>(w)));
}

void select_window_type(QComboBox* box, int32_t window) {
    try {
        select_text(box, to_display_text(static_cast<qvx::dsp_window_t>(window)));
    } catch (const std::ios_base::failure& error) {
        // A value without a name selects nothing.
        spdlog::warn("FFT settings: window type {} has no name to select: {}", window, error.what());
    }
}
