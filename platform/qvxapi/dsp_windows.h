#pragma once
// The emulated board library's window functions, as its window generator fills them and as
// the emulated FFT module applies them: periodic windows (the length W is one period, so that
// the window's own spectrum has no leakage at the FFT's bins) of codes 0 None, 1 Hann,
// 2 Hamming, 3 Blackman, 4 Blackman-Harris (four terms), 5 Bartlett.

#include <cstdint>
#include <optional>

namespace qvxemu {

// Value n (0 <= n < length) of window `code`; nothing for a code outside the list.
std::optional<double> dsp_window_value(int32_t code, uint32_t n, uint32_t length);

} // namespace qvxemu
