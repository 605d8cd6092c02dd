#pragma once
// The painter's loops written for wider vector instruction sets, each in a file compiled for its
// own (see cpu_column_extremes.h for the choice of the path). The interfaces are plain pointers
// and numbers, so that no code built for a wider set is shared with the plain build.

#include <cstdint>

namespace cpu_painter_wide {

// The lit rows of one waiting layer in one block of four columns.
struct waiting_rows {
    const float* values; // row `first`'s four values, the next rows' after them
    int64_t first, end;  // the rows [first, end) where the layer may be lit
    float colour[3];
};

// The conversion of rows [y0, y1) of one whole block of four columns while layers wait (the
// composite at its background: red, green and blue `background`, alpha `alpha`): the `count`
// layers blended in their order, each row's sixteen bytes at out + y × stride.
void convert_waiting_rows_avx512(uint8_t* out, int64_t stride, int64_t y0, int64_t y1, float background, float alpha,
                                 const waiting_rows* layers, int64_t count);

} // namespace cpu_painter_wide
