#pragma once
// The walk of the 2-D fill's turned blocks, shared by its vector files (each instance is
// built with its file's instruction set; nothing here uses the standard library).
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace cpu_fill::detail {

// Where the AVX2 fill of eight-byte samples puts its turned blocks together before writing
// them out: up to turned_stage_rows rows of turned_stage_width pixels (128 KB).
inline constexpr int64_t turned_stage_rows = 256, turned_stage_width = 128;

// Blocks of sixteen rows by sixteen columns of a turned image: output pixel (row, column)
// of the region, `pitch` pixels a row, shows source[row × per_row + column × per_column],
// per_row being 1 or −1 (the samples of a line lie next to each other). For each block,
// block(start, corner) fills the block whose sixteen lines start at start, start +
// per_column, … (sixteen samples each, in row order or, with per_row −1, from the last row
// up) and whose top left pixel is at corner.
// Each line's samples are read forwards. Samples of one or two bytes visit the lines from the
// last in memory to the first, wider ones the columns from left to right: measured on
// 4096-sample lines, the other orders took up to twice as long. With `prefetch`, for wide
// samples the next column's lines are fetched into the second-level cache a block ahead.
template <typename T, typename Block>
inline void walk_turned_blocks(uint8_t* out, int64_t pitch, const T* source, int64_t per_row, int64_t per_column,
                               int64_t rows, int64_t columns, bool prefetch, Block&& block) {
    const int64_t blocks = rows / 16, steps = columns / 16;
    constexpr bool wide = sizeof(T) > 2;
    for (int64_t step = 0; step < steps; ++step) {
        const int64_t column = (!wide && per_column > 0 ? steps - 1 - step : step) * 16;
        const T* const lines = source + column * per_column;
        for (int64_t k = 0; k < blocks; ++k) {
            // Rows first … first + 15; their samples start at `start` in every line.
            const int64_t first = per_row > 0 ? k * 16 : (blocks - 1 - k) * 16;
            const T* const start = lines + (per_row > 0 ? first : -(first + 15));
            if (prefetch && wide && step + 1 < steps)
                for (int c = 0; c < 16; ++c)
                    for (size_t b = 0; b < 16 * sizeof(T); b += 64)
                        _mm_prefetch(reinterpret_cast<const char*>(start + (16 + c) * per_column) + b, _MM_HINT_T1);
            block(start, out + (first * pitch + column) * 4);
        }
    }
}

} // namespace cpu_fill::detail
