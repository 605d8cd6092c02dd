// KorvelDSPGenerateWindowFunction of the emulated library: the window over the first W values,
// then P padding values, which this library leaves at zero.
#include "platform/qvxapi/dsp_windows.h"

#include "platform/qvxapi/behaviours.h"
#include "platform/qvxapi/identity.h"

#include <cmath>
#include <numbers>

namespace qvxemu {

// Turns a window code and a position into one sample, which the generator below writes out one by
// one. Dividing by length rather than length - 1 makes the window periodic: Hann with length 4
// gives 0, 0.5, 1, 0.5, and Bartlett gives the same. A length of 0 is guarded so that nothing
// divides by it.
std::optional<double> dsp_window_value(int32_t code, uint32_t n, uint32_t length) {
    const double x = length ? 2 * std::numbers::pi * double(n) / double(length) : 0.0;
    switch (code) {
    case 0: return 1.0;
    case 1: return 0.5 - 0.5 * std::cos(x);
    case 2: return 0.54 - 0.46 * std::cos(x);
    case 3: return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
    case 4: return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    case 5: return length ? 1.0 - std::abs(2.0 * double(n) / double(length) - 1.0) : 1.0;
    }
    return std::nullopt;
}

namespace behaviour {

RETURN_CODE KorvelDSPGenerateWindowFunction(int32_t window, float* values, uint32_t window_length,
                                            uint32_t padding_length) {
    // This probe tests only the code, so the dereference in the loop below always finds a value.
    if (!dsp_window_value(window, 0, 1))
        return code::invalid_data;
    // Adding in 64 bits keeps two large lengths from wrapping to 0.
    if (!values && uint64_t(window_length) + padding_length > 0)
        return code::null_param;
    for (uint32_t n = 0; n < window_length; ++n)
        values[n] = float(*dsp_window_value(window, n, window_length));
    for (uint64_t n = window_length; n < uint64_t(window_length) + padding_length; ++n)
        values[n] = 0.0f;
    return code::success;
}

} // namespace behaviour
} // namespace qvxemu
