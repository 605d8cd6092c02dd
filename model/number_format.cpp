// Number-to-text helpers; see the header for the forms they write.

#include "model/number_format.h"
#include "platform/os/string_concat_warning.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// a times 10^n. Scaling a tiny (subnormal) value up needs a power beyond the double range;
// that power is applied in two steps, so the mantissa stays finite.
double scale_by_power_of_ten(double a, int n) {
    if (n > DBL_MAX_10_EXP)
        return a * std::pow(10.0, n - DBL_MAX_10_EXP) * std::pow(10.0, DBL_MAX_10_EXP);
    return a * std::pow(10.0, n);
}

} // namespace

std::string engineering_text(double x, int digits, bool no_prefix, bool keep_zeros) {
    if (x == 0)
        return "0.0";
    // The exponent below is an integer conversion of log10, which has no value for these.
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x < 0 ? "-inf" : "inf";

    double a = std::fabs(x);
    const int e = static_cast<int>(std::log10(a)); // truncated toward zero
    int p = e < 1 ? -3 * ((3 - e) / 3) : 3 * (e / 3);
    a = scale_by_power_of_ten(a, -p);

    if (a >= 1000) {
        p += 3;
        a /= 1000;
    } else if (a >= 100) {
        digits -= 2;
    } else if (a >= 10) {
        digits -= 1;
    }

    if (!keep_zeros) {
        for (int n = 0; n < digits; ++n) {
            const double shifted = a * std::pow(10.0, n);
            if (std::fabs(shifted - std::round(shifted)) < 1e-11) {
                digits = n + 1;
                break;
            }
        }
    }

    // Fewer digits than the mantissa's integer part needs still writes that part, no decimals.
    const int decimals = std::max(digits - 1, 0);
    char text[100];
    if (!no_prefix && p >= -24 && p <= 24) {
        static constexpr char prefixes[] = "yzafpnum kMGTPEZY";
        std::snprintf(text, sizeof text, "%.*f %c", decimals, a, prefixes[(p + 24) / 3]);
    } else {
        std::snprintf(text, sizeof text, "%.*fe%d", decimals, a, p);
    }
    PELORIN_STRING_CONCAT_BEGIN
    return x < 0 ? "-" + std::string(text) : std::string(text);
    PELORIN_STRING_CONCAT_END
}

std::string byte_size_text(uint64_t bytes) {
    struct unit_t {
        double size;
        const char* name;
    };
    static constexpr unit_t units[] = {
        {1099511627776.0, "TB"}, {1073741824.0, "GB"}, {1048576.0, "MB"}, {1024.0, "kB"}};
    const double value = static_cast<double>(bytes);
    for (const unit_t& unit : units) {
        if (value >= unit.size)
            return engineering_text(value / unit.size, 4, false, true) + unit.name;
    }
    return engineering_text(value, 4, false, true) + "B";
}

std::string si_prefix(int32_t exponent) {
    switch (exponent) {
    case 0: return "";
    case 3: return "K";
    case 6: return "M";
    case 9: return "G";
    case 12: return "T";
    case 15: return "P";
    case -3: return "m";
    case -6: return "\xC2\xB5";
    case -9: return "n";
    case -12: return "p";
    case -15: return "f";
    default:
        PELORIN_STRING_CONCAT_BEGIN
        return "E" + std::to_string(exponent);
        PELORIN_STRING_CONCAT_END
    }
}

std::string text_between(const std::string& text, const std::string& start, const std::string& end) {
    const std::size_t from = text.find(start);
    if (from == std::string::npos)
        return {};
    const std::size_t begin = from + start.size();
    const std::size_t to = text.find(end, begin);
    if (to == std::string::npos)
        return {};
    return text.substr(begin, to - begin);
}

fft_log_scaling_t fft_log_scaling(int32_t component, int32_t type) {
    // 10 / ln 10 turns the board's natural-log output into decibels; the wider sample types
    // hold it 256 times larger.
    const float decibels_per_neper = static_cast<float>(10.0 / std::log(10.0));
    return {type == 1 ? decibels_per_neper : 256.0f * decibels_per_neper, component == 4 ? 38 : 7};
}
