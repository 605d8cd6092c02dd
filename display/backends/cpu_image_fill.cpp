// The 2-D fill: one image buffer through a colour map into RGBA bytes, rotated by the
// orientation.
//
// Output pixel (row, column) of a width × height image takes, by orientation:
//   0: line row, sample column;
//   1: line width − 1 − column, sample row (lines become columns, the last line first);
//   2: line height − 1 − row, sample width − 1 − column (both reversed);
//   3: line column, sample height − 1 − row (lines become columns, samples upward).
// Its value v maps to colour-map entry trunc(255 × t), t = (v − min) / (max − min) held to
// 0..1 (a NaN, and anything at or above the maximum, taking entry 255); the bytes are the
// entry's components × 255, truncated, and alpha 255.
#include "display/backends/cpu_painter.h"

#include "display/backends/cpu_column_extremes.h"
#include "display/backends/cpu_image_fill_walk.h"
#include "display/backends/cpu_parallel.h"
#include "display/backends/cpu_raster.h"

#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace cpu_fill::detail {
template <typename T>
int64_t map_row_avx512(uint8_t* out, const T* source, int64_t count, int64_t step, const uint32_t* colours,
                       double minimum, double range);
template <typename T>
void fill_turned_avx512(uint8_t* out, int64_t pitch, const T* source, int64_t per_row, int64_t per_column, int64_t rows,
                        int64_t columns, const uint32_t* colours, const uint32_t* by_value, double minimum,
                        double range, bool stream);
template <typename T>
int64_t map_row_avx2(uint8_t* out, const T* source, int64_t count, int64_t step, const uint32_t* colours,
                     double minimum, double range, bool stream);
template <typename T>
void fill_turned_avx2(uint8_t* out, int64_t pitch, const T* source, int64_t per_row, int64_t per_column, int64_t rows,
                      int64_t columns, const uint32_t* colours, const uint32_t* by_value, double minimum, double range,
                      bool stream, uint8_t* stage);
} // namespace cpu_fill::detail

namespace {

// The colour-map entry of value v.
inline int entry_of(double v, double minimum, double range) {
    double t = (v - minimum) / range;
    if (!(t < 1.0))
        t = 1.0;
    t = std::max(t, 0.0);
    return int(t * 255);
}

// Whether two limits are the same number, bit for bit (a NaN limit equal to itself).
inline bool same_bits(double a, double b) {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): bit for bit on purpose (a NaN equals itself)
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// One run of n output pixels from samples `step` elements apart. The stride is a constant
// in the contiguous case, so that the loop vectorises (a gather from the table).
template <typename T, typename Colour>
inline void fill_run(uint8_t* __restrict pixel, const T* __restrict source, int64_t n, int64_t step,
                     const Colour& colour_of) {
#pragma omp simd
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t colour = colour_of(source[i * step]);
        std::memcpy(pixel + i * 4, &colour, 4);
    }
}

// n output pixels from the samples source[n − 1], source[n − 2], … source[0]: the samples
// are read forwards and the pixels written backwards. Measured on 4096² images, 16-bit rows
// filled so in 15.6 against 20.7 ms when read backwards; 8-bit ones, vectorised when read
// backwards, took twice as long.
template <typename T, typename Colour>
inline void fill_reversed(uint8_t* __restrict pixel, const T* __restrict source, int64_t n, const Colour& colour_of) {
#pragma omp simd
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t colour = colour_of(source[i]);
        std::memcpy(pixel + (n - 1 - i) * 4, &colour, 4);
    }
}

// The calling thread's staging rows for the AVX2 turned fill (see fill_turned_avx2), 64-byte
// aligned; made on first use.
uint8_t* fill_turned_stage() {
    constexpr size_t bytes = size_t(cpu_fill::detail::turned_stage_rows * cpu_fill::detail::turned_stage_width * 4);
    thread_local std::vector<uint8_t> stage;
    if (stage.empty())
        stage.resize(bytes + 64);
    return stage.data() + (64 - reinterpret_cast<uintptr_t>(stage.data()) % 64) % 64;
}

// AVX-512 for the turned blocks of samples of one or two bytes (cpu_fill::narrow_turned_avx512).
// Measured on 4096² images (trace_draw_bench fill) on a processor with AVX-512, those blocks ran
// through AVX-512 at 0.63–0.96 of their speed through AVX2 (U8, S8, U16 and S16, one and two
// threads): their colours come from one table lookup a pixel, which wider vectors do not speed
// up, while their wider transposes cost more. Wider samples, mapped by arithmetic, ran turned
// 1.3–1.8 times as fast through AVX-512 and keep it.
std::atomic<bool> narrow_turned_on_avx512{false};

inline uint8_t component_byte(double c) {
    const double scaled = 255 * c;
    return scaled >= 0 ? (scaled < 256 ? uint8_t(int(scaled)) : uint8_t(255)) : uint8_t(0);
}

} // namespace

template <typename T>
bool fill_image_2d(std::span<uint8_t> image, int32_t width, int32_t height, const DisplayConfig_2d& config,
                   const paintBuffer_2d& buffer, const double* colormap, const T* data) {
    const int32_t orientation = config.orientation;
    const bool turned = orientation == image_orientation::deg90 || orientation == image_orientation::deg270;
    const int32_t expected_width = turned ? buffer.lineCount : buffer.samplesPerLine;
    const int32_t expected_height = turned ? buffer.samplesPerLine : buffer.lineCount;
    if (orientation < 0 || orientation > 3 || width != expected_width || height != expected_height || width <= 0 ||
        height <= 0 || image.size() < size_t(width) * size_t(height) * 4 || !data || !colormap)
        return false;

    const double minimum = config.colormapMinLimit;
    const double range = config.colormapMaxLimit - config.colormapMinLimit;
    // The colours of the entries, and for samples of one or two bytes the colour of every
    // value: kept (one table per sample type and thread) while the limits and the colour map
    // stay the same, as they do from frame to frame of a live image.
    constexpr bool small = sizeof(T) <= 2 && std::is_integral_v<T>;
    struct colour_table {
        bool valid = false;
        double minimum = 0, maximum = 0;
        std::array<double, 768> map{};
        std::array<uint32_t, 256> colours{};
        std::vector<uint32_t> by_value;
    };
    thread_local colour_table table;
    if (!table.valid || !same_bits(table.minimum, config.colormapMinLimit) ||
        !same_bits(table.maximum, config.colormapMaxLimit) ||
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the cached colour map is the same bit for bit
        std::memcmp(table.map.data(), colormap, sizeof(table.map)) != 0) {
        table.valid = false;
        table.minimum = config.colormapMinLimit;
        table.maximum = config.colormapMaxLimit;
        std::memcpy(table.map.data(), colormap, sizeof(table.map));
        for (int k = 0; k < 256; ++k) {
            const uint8_t rgba[4] = {component_byte(colormap[3 * size_t(k)]),
                                     component_byte(colormap[3 * size_t(k) + 1]),
                                     component_byte(colormap[3 * size_t(k) + 2]), 255};
            std::memcpy(&table.colours[size_t(k)], rgba, 4);
        }
        if constexpr (small) {
            // NOLINTNEXTLINE(bugprone-signed-char-misuse): the lowest signed sample, sign included
            constexpr int64_t lowest = std::numeric_limits<T>::min();
            constexpr int64_t count = int64_t(std::numeric_limits<T>::max()) - lowest + 1;
            table.by_value.resize(size_t(count));
            for (int64_t v = 0; v < count; ++v)
                table.by_value[size_t(v)] = table.colours[size_t(entry_of(double(v + lowest), minimum, range))];
        }
        table.valid = true;
    }
    // Held in locals, so that the loop keeps them in registers (its stores cannot reach them). The
    // lambdas copy what their branch for the sample type uses, and no more.
    const uint32_t* const __restrict by_value =
        small ? table.by_value.data() - int64_t(std::numeric_limits<T>::min()) : nullptr;
    const uint32_t* const __restrict colours = table.colours.data();
    auto colour_of = [=](T sample) -> uint32_t {
        if constexpr (small)
            // NOLINTNEXTLINE(bugprone-signed-char-misuse): a signed sample indexes by its value, sign included
            return by_value[int64_t(sample)];
        else
            return colours[size_t(entry_of(cpu_raster::sample_value(sample), minimum, range))];
    };

    // Output pixel (row, column) reads element origin + row × per_row + column × per_column.
    const int64_t line_stride = buffer.lineStride, sample_stride = buffer.sampleStride;
    const int64_t w = width, h = height;
    int64_t origin, per_row, per_column;
    switch (orientation) {
    case image_orientation::deg0: origin = 0, per_row = line_stride, per_column = sample_stride; break;
    case image_orientation::deg90:
        origin = (w - 1) * line_stride, per_row = sample_stride, per_column = -line_stride;
        break;
    case image_orientation::deg180:
        origin = (h - 1) * line_stride + (w - 1) * sample_stride, per_row = -line_stride, per_column = -sample_stride;
        break;
    default: origin = (h - 1) * sample_stride, per_row = -sample_stride, per_column = line_stride; break;
    }
    uint8_t* out = image.data();
    // The vector path the processor (and the tests) allow: AVX-512, AVX2 or none.
    const cpu_extremes::vector_path path = cpu_extremes::active_path();
    const bool wide_path = path != cpu_extremes::vector_path::scalar;
    const bool avx512 = path == cpu_extremes::vector_path::avx512;
    const bool avx512_blocks = avx512 && (!small || narrow_turned_on_avx512.load(std::memory_order_relaxed));
    // Images larger than the caches are written past them (rows of straight images on AVX2
    // alone: there the stores were measured, not elsewhere).
    const bool stream = w * h * 4 >= (int64_t(8) << 20);
    const bool stream_rows = stream && !turned;
    auto map_row = [=](uint8_t* pixel, const T* source, int64_t n, int64_t step, const uint32_t* table, double low,
                       double span) -> int64_t {
        if constexpr (small)
            return 0;
        else
            return avx512 ? cpu_fill::detail::map_row_avx512(pixel, source, n, step, table, low, span)
                          : cpu_fill::detail::map_row_avx2(pixel, source, n, step, table, low, span, stream_rows);
    };
    constexpr int64_t turned_tile = 16;
    // Rows [row_first, row_end) of columns [column_first, column_end), row by row.
    auto fill_rows = [&](int64_t row_first, int64_t row_end, int64_t column_first, int64_t column_end, bool backwards) {
        for (int64_t k = 0; k < row_end - row_first; ++k) {
            const int64_t row = backwards ? row_end - 1 - k : row_first + k;
            uint8_t* const __restrict pixel = out + (row * w + column_first) * 4;
            const T* const __restrict source = data + origin + row * per_row + column_first * per_column;
            const int64_t n = column_end - column_first;
            // Samples wider than two bytes are mapped by arithmetic, eight at a time where the
            // processor (and the tests) allow; the plain loop does the rest.
            int64_t done = 0;
            if constexpr (!small)
                if (wide_path) {
                    if (per_column == 1 || per_column == -1 || n > turned_tile) {
                        done = map_row(pixel, source, n, per_column, colours, minimum, range);
                    } else {
                        // Across the lines of a turned image: the samples are read one by one
                        // (the loads go out together), then mapped together.
                        T gathered[turned_tile];
                        for (int64_t c = 0; c < n; ++c)
                            gathered[c] = source[c * per_column];
                        done = map_row(pixel, gathered, n, 1, colours, minimum, range);
                    }
                }
            if (per_column == 1)
                fill_run(pixel + done * 4, source + done, n - done, 1, colour_of);
            else if (sizeof(T) == 2 && per_column == -1)
                fill_reversed(pixel + done * 4, source - (n - 1), n - done, colour_of);
            else
                fill_run(pixel + done * 4, source + done * per_column, n - done, per_column, colour_of);
        }
    };
    // Turned images read the buffer across its lines. Where the processor has AVX-512 or AVX2
    // and the samples of a line lie next to each other, blocks of 16 × 16 pixels are read line
    // by line and turned in registers (the edges that do not fill a block are left to the rows
    // below). Otherwise they are filled in tiles of 128 rows by 16 columns, row by row within
    // a tile, so that the few cache lines of each line that a tile reads are read while they
    // are at hand (a whole row at a time would read one line per pixel).
    const bool turned_blocks = turned && wide_path && (per_row == 1 || per_row == -1);
    // The bands of a turned image: each reads `band` samples of every line, sixteen lines at a
    // time. On AVX2, bands of 256 rows: measured on 4096² images on one thread, the turned
    // fill of 64-bit samples took 0.8–0.9 of the time it took with 128 rows (the lines are read
    // in longer runs), that of the other types 0.85–0.95; 512 rows were slower again (more
    // output rows a column of blocks). 128 where the threads would not each get two bands.
    int64_t band = turned ? 128 : 1;
    if (turned_blocks && !avx512_blocks) {
        const int64_t threads = cpu_parallel::hardware_threads();
        band = threads > 1 && h < int64_t{256} * 2 * threads ? 128 : 256;
    }
    const int64_t tile = turned ? turned_tile : w;
    cpu_parallel::for_ranges(
        (h + band - 1) / band, std::max<int64_t>((1 << 16) / (w * band), 1),
        [&](int64_t band_first, int64_t band_last) {
            for (int64_t i = band_first; i < band_last; ++i) {
                // The bands in the order their samples lie in the lines.
                const int64_t b = turned_blocks && per_row < 0 ? band_last - 1 - (i - band_first) : i;
                const int64_t row_first = b * band, row_end = std::min(row_first + band, h);
                // Rows in tiles of 16 columns. Samples wider than two bytes: rows in the order
                // their samples lie in the lines, so that the lines are read forwards
                // (orientation 3 reads them from the last sample up). Narrower ones are read
                // faster as they come.
                auto fill_tiles = [&](int64_t column_first, int64_t column_end) {
                    for (int64_t c = column_first; c < column_end; c += tile)
                        fill_rows(row_first, row_end, c, std::min(c + tile, column_end), !small && per_row < 0);
                };
                if (!turned_blocks) {
                    fill_tiles(0, w);
                    continue;
                }
                // The blocks start where the first row's pixels start a cache line, so that
                // each of their stores writes one cache line whole.
                const int64_t skip =
                    std::min<int64_t>((64 - int64_t(reinterpret_cast<uintptr_t>(out) % 64)) % 64 / 4, w);
                const int64_t block_rows = (row_end - row_first) / 16 * 16, block_columns = (w - skip) / 16 * 16;
                uint8_t* const corner = out + (row_first * w + skip) * 4;
                const T* const start = data + origin + row_first * per_row + skip * per_column;
                if (avx512_blocks)
                    cpu_fill::detail::fill_turned_avx512(corner, w, start, per_row, per_column, block_rows,
                                                         block_columns, colours, by_value, minimum, range, stream);
                else
                    cpu_fill::detail::fill_turned_avx2(corner, w, start, per_row, per_column, block_rows, block_columns,
                                                       colours, by_value, minimum, range, stream,
                                                       sizeof(T) == 8 && stream ? fill_turned_stage() : nullptr);
                if (block_columns > 0)
                    fill_rows(row_first + block_rows, row_end, skip, skip + block_columns, false);
                fill_tiles(0, skip);
                fill_tiles(skip + block_columns, w);
            }
        });
    // The image's one loop: no other follows soon.
    cpu_parallel::rest();
    return true;
}

#define PELORIN_FILL_IMAGE_2D(T)                                                                                       \
    template bool fill_image_2d<T>(std::span<uint8_t>, int32_t, int32_t, const DisplayConfig_2d&,                      \
                                   const paintBuffer_2d&, const double*, const T*);
PELORIN_SAMPLE_TYPES(PELORIN_FILL_IMAGE_2D)
#undef PELORIN_FILL_IMAGE_2D

namespace cpu_fill {

void set_narrow_turned_avx512(bool on) {
    narrow_turned_on_avx512 = on;
}

bool narrow_turned_avx512() {
    return narrow_turned_on_avx512;
}

} // namespace cpu_fill
