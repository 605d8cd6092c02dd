// The painter's frame: the composite, the per-buffer layers, the merge of one pass into a
// layer and the blend into the composite, and the conversion into bytes.
#include "display/backends/cpu_painter.h"

#include "display/backends/cpu_column_extremes.h"
#include "display/backends/cpu_painter_wide.h"
#include "display/backends/cpu_parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h> // the tree builds for x86-64, which always has SSE2

namespace {

// Pixels per parallel piece of the whole-image loops: enough to outweigh the hand-out.
constexpr int64_t pixel_grain = 1 << 15;
// The same for the loops over what the traces cover: their pixels lie apart, each costing
// a few cache lines, so much smaller pieces outweigh the hand-out.
constexpr int64_t span_pixel_grain = 1 << 11;

// Runs block(b, x_first, x_end) for the blocks [0, blocks) of an image `width` wide that
// hold `rows` block rows between them, shared out among the threads by those rows.
template <typename Block> void share_blocks(int64_t blocks, int64_t rows, int32_t width, Block&& block) {
    if (rows == 0)
        return;
    const int64_t grain = std::max<int64_t>(blocks * span_pixel_grain / (rows * column_spans::block), 1);
    cpu_parallel::for_ranges(blocks, grain, [&](int64_t first, int64_t last) {
        for (int64_t b = first; b < last; ++b)
            block(b, b * column_spans::block, std::min<int64_t>((b + 1) * column_spans::block, width));
    });
}

// Runs body(x_first, x_end, y_first, y_end) for the pixels of every span.
template <typename Body> void for_each_span(const column_spans& spans, int32_t width, Body&& body) {
    share_blocks(int64_t(spans.blocks.size()), spans.rows(), width, [&](int64_t b, int64_t x0, int64_t x1) {
        const column_spans::span s = spans.blocks[size_t(b)];
        if (s.first < s.end)
            body(x0, x1, int64_t(s.first), int64_t(s.end));
    });
}

// Runs body(y_first, y_end) for every run of rows set in block b of `rows`.
template <typename Body> void for_each_block_run(const block_rows& rows, int64_t b, Body&& body) {
    const uint64_t* words = rows.bits.data() + b * rows.words;
    for (int64_t w = 0; w < rows.words; ++w) {
        uint64_t m = words[w];
        while (m) {
            const int start = __builtin_ctzll(m);
            const uint64_t from = m >> start;
            const int length = ~from == 0 ? 64 - start : __builtin_ctzll(~from);
            body(w * 64 + start, w * 64 + start + length);
            m = start + length >= 64 ? 0 : m & (~uint64_t(0) << (start + length));
        }
    }
}

// Runs body(x_first, x_end, y_first, y_end) for every run of rows set in `rows`.
template <typename Body> void for_each_run(const block_rows& rows, int32_t width, Body&& body) {
    share_blocks(rows.blocks, rows.rows(), width, [&](int64_t b, int64_t x0, int64_t x1) {
        for_each_block_run(rows, b, [&](int64_t y0, int64_t y1) { body(x0, x1, y0, y1); });
    });
}

// Asks for the cache lines of bytes [first, end) to be read in.
inline void painter_prefetch(const void* first, const void* end) {
    constexpr uintptr_t line = 64;
    for (uintptr_t a = reinterpret_cast<uintptr_t>(first) & ~(line - 1); a < reinterpret_cast<uintptr_t>(end);
         a += line)
        __builtin_prefetch(reinterpret_cast<const void*>(a));
}

// Bytes [first, last) of the composite's floats.
inline void convert_floats(const float* values, uint8_t* out, int64_t first, int64_t last) {
#pragma omp simd
    for (int64_t i = first; i < last; ++i) {
        // Values lie in 0..1; anything else (a NaN from a NaN saturation) is held in range.
        float scaled = values[i] * 255.0f;
        scaled = scaled > 0.0f ? scaled : 0.0f;
        scaled = scaled < 255.0f ? scaled : 255.0f;
        out[i] = uint8_t(int(scaled));
    }
}

// A lit pixel's four floats after a plain line's intensity of that colour is added, in one
// register: `v` the intensity in every lane, `colours` red, green, blue and 0; each colour
// channel held to 1 (minps(1, x), which holds a NaN sum too), and the alpha becomes 1.
inline __m128 painter_add_lit(__m128 channel, __m128 v, __m128 colours) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 alpha_lane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    const __m128 held = _mm_min_ps(one, _mm_add_ps(channel, _mm_mul_ps(v, colours)));
    return _mm_or_ps(_mm_andnot_ps(alpha_lane, held), _mm_and_ps(alpha_lane, one));
}

// Sixteen floats (a block row of four pixels) into sixteen bytes: the clamps of
// convert_floats (maxps and minps hold a NaN at 0 as its selects do) and truncation.
inline __m128i painter_block_bytes(const __m128 q[4]) {
    const __m128 scale = _mm_set1_ps(255.0f), low = _mm_setzero_ps(), high = _mm_set1_ps(255.0f);
    __m128i w[4];
    for (int k = 0; k < 4; ++k)
        w[k] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(q[k], scale), low), high));
    return _mm_packus_epi16(_mm_packs_epi32(w[0], w[1]), _mm_packs_epi32(w[2], w[3]));
}

// The image records kept at most: the engine rotates three canvases.
constexpr size_t kept_outputs = 4;

// A buffer's saturation and the configuration's persistence are shares of 0 ... 1 (the display
// refuses others); others that reach the painter are held there, so that a layer's intensities
// stay within 0 ... 1 whatever comes. A value that is no number is left as it is.
template <typename T> T painter_share(T value) {
    return value < T(0) ? T(0) : value > T(1) ? T(1) : value;
}

} // namespace

void trace_layer::resize(int32_t new_width, int32_t new_height) {
    width = new_width;
    height = new_height;
    intensity.assign(size_t(column_spans::blocks_of(width)) * column_spans::block * size_t(std::max(height, 0)), 0.0f);
    intensity.shrink_to_fit(); // a smaller layer lets go of the larger one's memory
    lit.clear(width);
}

std::vector<float> trace_layer::row_major() const {
    std::vector<float> values(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            values[size_t(y) * size_t(width) + size_t(x)] = intensity[size_t(at(x, y))];
    return values;
}

void rgba_image::resize(int32_t new_width, int32_t new_height) {
    width = new_width;
    height = new_height;
    pixels.assign(size_t(column_spans::blocks_of(width)) * column_spans::block * size_t(std::max(height, 0)) * 4,
                  whiteBackground.load(std::memory_order_relaxed) ? 1.0f : 0.0f);
    pixels.shrink_to_fit();
}

size_t cpu_painter::held_bytes() const {
    size_t bytes = m_image.pixels.capacity() * sizeof(float) + m_lines.capacity();
    for (const trace_layer& layer : m_layers)
        bytes += layer.intensity.capacity() * sizeof(float);
    for (const std::vector<uint8_t>& mask : m_band_masks)
        bytes += mask.capacity();
    for (const marker_counts& chunk : m_marker_chunks)
        bytes += chunk.counts.capacity() * sizeof(int32_t) + chunk.touched.capacity() * sizeof(column_spans::span);
    return bytes;
}

void cpu_painter::size_image(int32_t width, int32_t height) {
    // (Every pass and conversion comes after this: the vector path is read once for them.)
    m_wide_conversion = cpu_extremes::active_path() == cpu_extremes::vector_path::avx512;
    if (m_image.width == width && m_image.height == height && m_image_changes.same_size(width, height))
        return;
    if (m_image.width != width || m_image.height != height)
        m_image.resize(width, height);
    const float background = m_image.pixels.empty() ? 0.0f : m_image.pixels[0];
    m_background[0] = m_background[1] = background;
    m_image_changes.clear(width, height);
    m_outputs.clear();
}

void cpu_painter::begin_frame(bool blend_follows) {
    const bool white = m_clear_to_white.load(std::memory_order_relaxed);
    // Every pass blends every pixel, which sets its alpha to 1 whatever it adds: when such
    // a pass follows, the alphas are set now and the blend may leave untouched pixels alone.
    const float value = white ? 1.0f : 0.0f;
    const float alpha = white || blend_follows ? 1.0f : 0.0f;
    float* pixels = m_image.pixels.data();
    // Pixels [first, last) in the composite's order.
    auto clear = [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) {
            float* p = pixels + i * 4;
            p[0] = p[1] = p[2] = value;
            p[3] = alpha;
        }
    };
    // Outside the pixels the last frame changed the composite holds its background: when
    // that is the colour wanted now, only those pixels are cleared (a block's rows lie
    // together).
    if (value == m_background[0] && alpha == m_background[1])
        for_each_run(m_image_changes, m_image.width, [&](int64_t x0, int64_t, int64_t y0, int64_t y1) {
            const int64_t b = x0 / column_spans::block;
            clear(m_image.block_row(b, y0) / 4, m_image.block_row(b, y1) / 4);
        });
    else
        cpu_parallel::for_ranges(int64_t(m_image.pixels.size() / 4), pixel_grain, clear);
    m_background[0] = value;
    m_background[1] = alpha;
    m_image_changes.clear(m_image.width, m_image.height);
    m_waiting.clear(); // the clearing wipes what an unfinished frame blended
    m_composite = composite_use::background;
    m_pending_ids.clear();
    for (const trace_layer& layer : m_layers)
        m_pending_ids.push_back(layer.bufferId);
}

void cpu_painter::finish_frame(std::span<uint8_t> bytes) {
    if (!m_frame_converted)
        convert(bytes);
    m_frame_converted = false;
    for (const uint8_t id : m_pending_ids) {
        const auto it = std::find_if(m_layers.begin(), m_layers.end(),
                                     [id](const trace_layer& layer) { return layer.bufferId == id; });
        if (it != m_layers.end())
            m_layers.erase(it);
    }
    m_pending_ids.clear();
    // The frame is finished: its loops followed each other within microseconds, the next
    // frame's come when it is painted.
    cpu_parallel::rest();
}

void cpu_painter::convert_block_rows(std::span<uint8_t> bytes, int64_t b, int64_t y0, int64_t y1) const {
    const int64_t width = m_image.width, x0 = b * column_spans::block;
    const int64_t n = std::min<int64_t>(column_spans::block, width - x0) * 4;
    const auto size = int64_t(bytes.size());
    const float* values = m_image.pixels.data();
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t at = (y * width + x0) * 4;
        if (at >= size)
            return;
        if (n == std::int64_t(column_spans::block) * 4 && size - at >= n) {
            // A whole block row, sixteen floats into sixteen bytes: the same clamps (maxps and
            // minps hold a NaN at 0 as the selects do) and truncation.
            const float* from = values + m_image.block_row(b, y);
            __m128 q[4];
            for (std::ptrdiff_t k = 0; k < 4; ++k)
                q[k] = _mm_loadu_ps(from + 4 * k);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes.data() + at), painter_block_bytes(q));
            continue;
        }
        convert_floats(values + m_image.block_row(b, y), bytes.data() + at, 0, std::min(n, size - at));
    }
}

void cpu_painter::convert_waiting_rows(std::span<uint8_t> bytes, int64_t b, int64_t y0, int64_t y1) const {
    constexpr int64_t block = column_spans::block;
    // Whole block rows, every one inside the bytes, on a processor with AVX-512: a row in one
    // register (cpu_painter_avx512.cpp), the layers' rows handed over as they lie.
    constexpr size_t wide_layers = 32;
    if (m_wide_conversion && m_waiting.size() <= wide_layers && (b + 1) * block <= m_image.width &&
        ((y1 - 1) * int64_t(m_image.width) + (b + 1) * block) * 4 <= int64_t(bytes.size())) {
        cpu_painter_wide::waiting_rows rows[wide_layers];
        int64_t count = 0;
        for (const waiting_blend& w : m_waiting) {
            const trace_layer& layer = m_layers[w.layer];
            const column_spans::span s = layer.lit.blocks[size_t(b)];
            if (s.first >= s.end || s.end <= y0 || s.first >= y1)
                continue;
            rows[count++] = {layer.intensity.data() + layer.at(b * block, s.first),
                             s.first,
                             s.end,
                             {w.colour[0], w.colour[1], w.colour[2]}};
        }
        cpu_painter_wide::convert_waiting_rows_avx512(bytes.data() + b * block * 4, int64_t(m_image.width) * 4, y0, y1,
                                                      m_background[0], m_background[1], rows, count);
        return;
    }
    // Rows at a time: each layer adds its rows of the piece in one sweep (in the order the
    // layers were painted, as each pixel must see them), into pixels that stay at hand.
    constexpr int64_t piece = 32;
    const int64_t width = m_image.width, x0 = b * block;
    const int64_t n = std::min<int64_t>(block, width - x0) * 4;
    const auto size = int64_t(bytes.size());
    const float background = m_background[0], alpha = m_background[1];
    for (int64_t p0 = y0; p0 < y1; p0 += piece) {
        const int64_t p1 = std::min(p0 + piece, y1);
        __m128 p[piece * block];
        for (int64_t i = 0; i < (p1 - p0) * block; ++i)
            p[i] = _mm_setr_ps(background, background, background, alpha);
        for (const waiting_blend& w : m_waiting) {
            const trace_layer& layer = m_layers[w.layer];
            const column_spans::span s = layer.lit.blocks[size_t(b)];
            const int64_t first = std::max<int64_t>(p0, s.first), end = std::min<int64_t>(p1, s.end);
            if (first >= end)
                continue;
            const float* values = layer.intensity.data() + layer.at(x0, first);
            // A pixel whose intensity is 0 keeps its floats (the select; the alphas are 1
            // wherever a layer waits, so only the colours could change).
            const __m128 colours = _mm_setr_ps(w.colour[0], w.colour[1], w.colour[2], 0.0f);
            __m128* q = p + (first - p0) * block;
            for (int64_t j = 0; j < (end - first) * block; j += block) {
                const __m128 v = _mm_loadu_ps(values + j);
                const __m128 lit = _mm_cmpneq_ps(v, _mm_setzero_ps());
                const __m128 each[block] = {_mm_shuffle_ps(v, v, 0x00), _mm_shuffle_ps(v, v, 0x55),
                                            _mm_shuffle_ps(v, v, 0xAA), _mm_shuffle_ps(v, v, 0xFF)};
                const __m128 lits[block] = {_mm_shuffle_ps(lit, lit, 0x00), _mm_shuffle_ps(lit, lit, 0x55),
                                            _mm_shuffle_ps(lit, lit, 0xAA), _mm_shuffle_ps(lit, lit, 0xFF)};
                for (int64_t k = 0; k < block; ++k) {
                    const __m128 added = painter_add_lit(q[j + k], each[k], colours);
                    q[j + k] = _mm_or_ps(_mm_and_ps(lits[k], added), _mm_andnot_ps(lits[k], q[j + k]));
                }
            }
        }
        for (int64_t y = p0; y < p1; ++y) {
            const int64_t at = (y * width + x0) * 4;
            if (at >= size)
                return;
            const __m128* row = p + (y - p0) * block;
            if (n == block * 4 && size - at >= n) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes.data() + at), painter_block_bytes(row));
                continue;
            }
            alignas(16) float pixels[block * 4];
            for (int64_t k = 0; k < block; ++k)
                _mm_store_ps(pixels + 4 * k, row[k]);
            convert_floats(pixels, bytes.data() + at, 0, std::min(n, size - at));
        }
    }
}

void cpu_painter::prefetch_waiting_rows(int64_t b) const {
    for (const waiting_blend& w : m_waiting) {
        const trace_layer& layer = m_layers[w.layer];
        const column_spans::span s = layer.lit.blocks[size_t(b)];
        if (s.first < s.end) {
            const float* values = layer.intensity.data() + layer.at(b * column_spans::block, s.first);
            painter_prefetch(values, values + ptrdiff_t(s.end - s.first) * column_spans::block);
        }
    }
}

void cpu_painter::blend_waiting() {
    if (m_waiting.empty())
        return;
    constexpr int64_t block = column_spans::block;
    float* composite = m_image.pixels.data();
    for (const waiting_blend& w : m_waiting) {
        const trace_layer& layer = m_layers[w.layer];
        const float* intensity = layer.intensity.data();
        for_each_span(layer.lit, layer.width, [&](int64_t x_first, int64_t, int64_t y_first, int64_t y_last) {
            const int64_t tile = layer.at(x_first, y_first);
            for (int64_t j = 0, n = (y_last - y_first) * block; j < n; ++j) {
                const float value = intensity[tile + j];
                if (value == 0.0f)
                    continue;
                float* p = composite + (tile + j) * 4;
                _mm_storeu_ps(p, painter_add_lit(_mm_loadu_ps(p), _mm_set1_ps(value),
                                                 _mm_setr_ps(w.colour[0], w.colour[1], w.colour[2], 0.0f)));
            }
        });
    }
    m_waiting.clear();
    m_composite = composite_use::blended;
}

void cpu_painter::to_bytes(std::span<uint8_t> bytes) const {
    // Bands of rows, block by block: each block's rows are read in one sweep, and the band's
    // rows of bytes stay at hand while the blocks fill them.
    constexpr int64_t band = 16;
    const int64_t blocks = column_spans::blocks_of(m_image.width);
    const int64_t bands = (int64_t(m_image.height) + band - 1) / band;
    cpu_parallel::for_ranges(bands, std::max<int64_t>(pixel_grain / (band * std::max(m_image.width, 1)), 1),
                             [&](int64_t first, int64_t last) {
                                 const int64_t y0 = first * band, y1 = std::min<int64_t>(last * band, m_image.height);
                                 for (int64_t b = 0; b < blocks; ++b)
                                     for (int64_t y = y0; y < y1; y += band)
                                         convert_block_rows(bytes, b, y, std::min(y + band, y1));
                             });
}

void cpu_painter::convert(std::span<uint8_t> bytes) {
    output_record* record = kept_record(bytes);
    if (!record) {
        convert_whole(bytes);
    } else {
        // The image holds the composite of its frame, which differed from the background only
        // where that frame changed it: those pixels and this frame's are converted.
        m_converted = record->changes;
        m_converted.unite(m_image_changes);
        if (m_composite == composite_use::waiting)
            convert_changes_of_waiting_layers(bytes);
        else
            convert_changes(bytes);
    }
    converted(bytes, record);
}

void cpu_painter::converted(std::span<uint8_t> bytes, output_record* record) {
    keep_record(bytes, record);
    record_image_damage();
    if (!record)
        clear_changes(); // (the conversions of changes put back what they convert)
    m_image_changes.clear(m_image.width, m_image.height);
    m_composite = composite_use::background;
}

bool cpu_painter::output_tracked(std::span<uint8_t> bytes) const {
    return m_output_kept && bytes.size() == size_t(m_image.width) * size_t(m_image.height) * 4 &&
           m_image_changes.same_size(m_image.width, m_image.height) && !bytes.empty();
}

cpu_painter::output_record* cpu_painter::kept_record(std::span<uint8_t> bytes) {
    if (!output_tracked(bytes)) {
        m_outputs.clear();
        return nullptr;
    }
    // Images of another size are gone (the canvases are resized together).
    std::erase_if(m_outputs, [&](const output_record& r) { return r.size != bytes.size(); });
    const auto record = std::find_if(m_outputs.begin(), m_outputs.end(), [&](const output_record& r) {
        return r.data == bytes.data() && r.background[0] == m_background[0] && r.background[1] == m_background[1];
    });
    return record == m_outputs.end() ? nullptr : &*record;
}

void cpu_painter::keep_record(std::span<uint8_t> bytes, output_record* record) {
    if (!output_tracked(bytes))
        return;
    if (!record) {
        const auto found = std::find_if(m_outputs.begin(), m_outputs.end(),
                                        [&](const output_record& r) { return r.data == bytes.data(); });
        if (found != m_outputs.end()) {
            record = &*found;
        } else {
            if (m_outputs.size() >= kept_outputs)
                m_outputs.erase(m_outputs.begin());
            record = &m_outputs.emplace_back(output_record{bytes.data(), bytes.size(), {}, {}});
        }
    }
    record->changes = m_image_changes;
    record->background[0] = m_background[0];
    record->background[1] = m_background[1];
}

void cpu_painter::convert_whole(std::span<uint8_t> bytes) {
    blend_waiting();
    to_bytes(bytes);
    m_last_converted_rows = int64_t(column_spans::blocks_of(m_image.width)) * m_image.height;
}

void cpu_painter::convert_changes(std::span<uint8_t> bytes) {
    // Each run is put back to the background while it is at hand (the rows of the earlier
    // frame's only are that already).
    for_each_run(m_converted, m_image.width, [&](int64_t x0, int64_t, int64_t y0, int64_t y1) {
        convert_block_rows(bytes, x0 / column_spans::block, y0, y1);
        clear_block_rows(x0 / column_spans::block, y0, y1);
    });
    m_last_converted_rows = m_converted.rows();
}

void cpu_painter::convert_waiting_block(std::span<uint8_t> bytes, int64_t b, int64_t b_end) const {
    // The layers' rows were written passes ago and are far out of the caches by now, and a block's
    // rows of a layer are too few for the processor's own prefetching to follow: the next block's
    // are asked for while this one is converted.
    if (b + 1 < b_end) {
        prefetch_waiting_rows(b + 1);
        // The same for the bytes it writes: a row of the image apiece, each on a page of its own.
        const uint8_t* out = bytes.data() + (b + 1) * column_spans::block * 4;
        for_each_block_run(m_converted, b + 1, [&](int64_t y0, int64_t y1) {
            for (int64_t y = y0; y < y1; ++y)
                __builtin_prefetch(out + y * int64_t(m_image.width) * 4, 1);
        });
    }
    for_each_block_run(m_converted, b, [&](int64_t y0, int64_t y1) { convert_waiting_rows(bytes, b, y0, y1); });
}

void cpu_painter::convert_changes_of_waiting_layers(std::span<uint8_t> bytes) {
    // The composite holds its background: the layers are blended in registers.
    share_blocks(m_converted.blocks, m_converted.rows(), m_image.width,
                 [&](int64_t b, int64_t, int64_t) { convert_waiting_block(bytes, b, m_converted.blocks); });
    m_waiting.clear();
    m_last_converted_rows = m_converted.rows();
}

void cpu_painter::record_image_damage() {
    image_damage& out = m_last_image_damage;
    const int32_t width = m_image.width, height = m_image.height;
    const auto byte_of = [](float v) { return uint8_t(v * 255.0f); };
    out.width = width;
    out.height = height;
    out.background = {byte_of(m_background[0]), byte_of(m_background[0]), byte_of(m_background[0]),
                      byte_of(m_background[1])};
    out.damage.clear();
    const block_rows& changes = m_image_changes;
    if (!changes.same_size(width, height)) {
        out.damage = frame_damage::whole(width, height); // not known: everything
        return;
    }
    // Each row's first and last block with a change: 64 rows at a time, the blocks from the left
    // until every row set in any block has found its first, and from the right for its last.
    m_damage_left.assign(size_t(std::max(height, 0)), -1);
    m_damage_right.assign(size_t(std::max(height, 0)), -1);
    const auto word = [&](int32_t b, int32_t w) { return changes.bits[size_t(b) * size_t(changes.words) + size_t(w)]; };
    for (int32_t w = 0; w < changes.words; ++w) {
        uint64_t any = 0;
        for (int32_t b = 0; b < changes.blocks; ++b)
            any |= word(b, w);
        const auto mark = [&](std::vector<int32_t>& side, int32_t b, uint64_t bits) {
            for (; bits != 0; bits &= bits - 1)
                side[size_t(w) * 64 + size_t(__builtin_ctzll(bits))] = b;
        };
        uint64_t seen = 0;
        for (int32_t b = 0; b < changes.blocks && seen != any; ++b) {
            mark(m_damage_left, b, word(b, w) & ~seen);
            seen |= word(b, w);
        }
        seen = 0;
        for (int32_t b = changes.blocks - 1; b >= 0 && seen != any; --b) {
            mark(m_damage_right, b, word(b, w) & ~seen);
            seen |= word(b, w);
        }
    }
    // Runs of changed rows, each across the columns where any of its rows changed.
    constexpr int32_t block = column_spans::block;
    const auto span_of = [&](int32_t y) {
        return std::pair<int32_t, int32_t>(m_damage_left[size_t(y)] * block,
                                           std::min((m_damage_right[size_t(y)] + 1) * block, width));
    };
    frame_damage::run r{};
    for (int32_t y = 0; y < height; ++y) {
        if (m_damage_left[size_t(y)] < 0)
            continue;
        const auto [left, right] = span_of(y);
        if (!r.empty() && r.end == y) {
            r = {r.first, y + 1, std::min(r.left, left), std::max(r.right, right)};
            continue;
        }
        out.damage.add(r);
        r = {y, y + 1, left, right};
    }
    out.damage.add(r);
    out.damage.coarsen();
}

void cpu_painter::clear_block_rows(int64_t b, int64_t y0, int64_t y1) {
    float* p = m_image.pixels.data() + m_image.block_row(b, y0);
    const float value = m_background[0], alpha = m_background[1];
    for (int64_t i = 0, n = (y1 - y0) * column_spans::block; i < n; ++i, p += 4) {
        p[0] = p[1] = p[2] = value;
        p[3] = alpha;
    }
}

void cpu_painter::clear_changes() {
    for_each_run(m_image_changes, m_image.width, [&](int64_t x0, int64_t, int64_t y0, int64_t y1) {
        clear_block_rows(x0 / column_spans::block, y0, y1);
    });
}

trace_layer& cpu_painter::layer_for(uint8_t id, int32_t width, int32_t height) {
    auto it =
        std::find_if(m_layers.begin(), m_layers.end(), [id](const trace_layer& layer) { return layer.bufferId == id; });
    if (it == m_layers.end()) {
        m_layers.emplace_back();
        m_layers.back().bufferId = id;
        it = m_layers.end() - 1;
    }
    if (it->width != width || it->height != height)
        it->resize(width, height);
    return *it;
}

cpu_painter::merge_inputs cpu_painter::merge_inputs_of(const trace_layer& layer, const DisplayConfig_1d& config,
                                                       const paintBuffer_1d& buffer, bool faded, bool blend) const {
    merge_inputs in;
    in.persistence = painter_share(config.persistence);
    in.faded = faded;
    in.saturation = painter_share(buffer.saturation);
    in.colour[0] = buffer.red;
    in.colour[1] = buffer.green;
    in.colour[2] = buffer.blue;
    in.white = m_image.whiteBackground.load(std::memory_order_relaxed);
    in.map = m_image.colormap;
    in.blend = blend && m_image.width == layer.width && m_image.height == layer.height;
    // A pixel with no intensity before and nothing new stays 0, and blending 0 only sets an
    // alpha that is 1 already: such pixels are passed over, so only those lit before or
    // touched now are visited, and among them rows of a block that are all dark. Blending
    // into alphas that are not all 1 must set every alpha, and a persistence that is not a
    // number turns dark pixels into NaN: then every pixel is visited.
    in.every_pixel = (in.blend && !alphas_full()) || !std::isfinite(in.persistence);
    // Plain lines have a pass of their own. A dark pixel must stay as it is, which a blend of 0
    // guarantees only for colours that are numbers.
    in.plain_lines = in.blend && !in.every_pixel && !in.white && !in.map && std::isfinite(in.colour[0]) &&
                     std::isfinite(in.colour[1]) && std::isfinite(in.colour[2]);
    return in;
}

void cpu_painter::merge_pass(trace_layer& layer, const merge_inputs& in, pass_marks marks,
                             const column_spans& touched) {
    if (in.every_pixel) {
        m_region.whole(layer.width, layer.height);
    } else {
        m_region = layer.lit;
        m_region.unite(touched);
    }
    if (in.blend) {
        // The blend is made now, after those waiting.
        blend_waiting();
        m_composite = composite_use::blended;
    }
    if (marks.lines)
        merge_lines_by_pixel(layer, marks.lines, in);
    else if (marks.counts)
        merge_markers_by_pixel(layer, marks.counts, in);
    else
        fade_by_pixel(layer, in);
    if (in.blend)
        blended_layer(layer);
}

void cpu_painter::blended_layer(const trace_layer& layer) {
    // Every alpha is 1 now; the colours changed only where the layer is lit.
    m_image_changes.unite(layer.lit);
    m_background[1] = 1.0f;
}

cpu_painter::output_record* cpu_painter::frame_end_in_pass(std::span<uint8_t>* bytes) {
    if (!bytes || m_composite != composite_use::waiting)
        return nullptr;
    output_record* record = kept_record(*bytes);
    if (!record || record->changes.bits.size() != m_image_changes.bits.size())
        return nullptr;
    // Each block's: record->changes ∪ m_image_changes, once the pass has merged the block.
    m_converted.blocks = m_image_changes.blocks;
    m_converted.height = m_image_changes.height;
    m_converted.words = m_image_changes.words;
    m_converted.bits.resize(m_image_changes.bits.size());
    return record;
}

void cpu_painter::convert_blocks_in_pass(std::span<uint8_t> bytes, const output_record& record, int64_t b_first,
                                         int64_t b_end) {
    const size_t words = size_t(m_converted.words);
    for (size_t w = size_t(b_first) * words; w < size_t(b_end) * words; ++w)
        m_converted.bits[w] = record.changes.bits[w] | m_image_changes.bits[w];
    for (int64_t b = b_first; b < b_end; ++b)
        convert_waiting_block(bytes, b, b_end);
}

void cpu_painter::end_frame_in_pass(std::span<uint8_t> bytes, output_record* record) {
    m_waiting.clear();
    m_last_converted_rows = m_converted.rows();
    converted(bytes, record);
    m_frame_converted = true;
}

bool cpu_painter::plain_lines_wait(const trace_layer& layer, const merge_inputs& in) {
    if (m_composite == composite_use::blended)
        return false; // (nothing waits then)
    // The composite holds its background: the layer's blend waits for the conversion.
    m_waiting.push_back({size_t(&layer - m_layers.data()), {in.colour[0], in.colour[1], in.colour[2]}});
    m_composite = composite_use::waiting;
    return true;
}

void cpu_painter::prefetch_lit_rows(const trace_layer& layer, int64_t b_first, int64_t b_end) const {
    for (int64_t b = b_first; b < b_end; ++b) {
        const column_spans::span s = layer.lit.blocks[size_t(b)];
        if (s.first < s.end) {
            const float* values = layer.intensity.data() + layer.at(b * column_spans::block, s.first);
            painter_prefetch(values, values + ptrdiff_t(s.end - s.first) * column_spans::block);
        }
    }
}

template <bool Blended>
void cpu_painter::merge_plain_block(trace_layer& layer, uint8_t* mask_rows, int64_t b, int64_t y_first, int64_t y_last,
                                    const merge_inputs& in) {
    constexpr int64_t block = column_spans::block;
    // In locals, so that the stores (the mask's bytes may alias anything) do not make the loop
    // read them again.
    const float fade = in.faded ? 1.0f : in.persistence, line = float(in.saturation);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 fades = _mm_set1_ps(fade), lines_on = _mm_set1_ps(line);
    const __m128 colours = _mm_setr_ps(in.colour[0], in.colour[1], in.colour[2], 0.0f);
    // The block's rows lie together in the layer, the mask and the composite: pixel (x, y) of the
    // block is element `tile + (y − y_first) × block + x − x_first`.
    const int64_t tile = layer.at(b * block, y_first);
    float* const __restrict values = layer.intensity.data() + tile;
    float* const __restrict pixels = m_image.pixels.data() + tile * 4;
    uint8_t* const __restrict mask = mask_rows + y_first * block;
    int64_t lit_first = y_last, lit_end = y_first;
    // A block row at a time: its four values in one register, faded, the line added where the
    // mask is set, held to 1 (minps(1, x) holds a NaN sum as a select would), the mask read back
    // to 0, and the rows left lit noted on the way.
    for (int64_t j = 0, y = y_first, n = (y_last - y_first) * block; j < n; j += block, ++y) {
        int32_t marks;
        std::memcpy(&marks, mask + j, 4);
        const __m128i bytes = _mm_cvtsi32_si128(marks);
        const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_setzero_si128());
        const __m128 marked = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(wide, _mm_setzero_si128())), lines_on);
        const __m128 previous = _mm_loadu_ps(values + j);
        const __m128 value = _mm_min_ps(one, _mm_add_ps(marked, _mm_mul_ps(previous, fades)));
        const __m128 changed = _mm_cmpneq_ps(value, previous);
        const __m128 kept = _mm_or_ps(_mm_and_ps(changed, value), _mm_andnot_ps(changed, previous));
        _mm_storeu_ps(values + j, kept);
        std::memset(mask + j, 0, 4);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(kept), _mm_setzero_si128())) != 0xFFFF) {
            lit_first = std::min(lit_first, y);
            lit_end = y + 1;
        }
        if constexpr (Blended) {
            // A pixel whose value is 0 keeps its colour: its floats are not even read.
            const int lit_pixels = _mm_movemask_ps(_mm_cmpneq_ps(value, zero));
            if (lit_pixels == 0)
                continue;
            alignas(16) float each[4];
            _mm_store_ps(each, value);
            for (int k = 0; k < 4; ++k) {
                if (!((lit_pixels >> k) & 1))
                    continue;
                float* p = pixels + (j + k) * 4;
                _mm_storeu_ps(p, painter_add_lit(_mm_loadu_ps(p), _mm_set1_ps(each[k]), colours));
            }
        }
    }
    layer.lit.blocks[size_t(b)] =
        lit_first < lit_end ? column_spans::span{int32_t(lit_first), int32_t(lit_end)} : column_spans::span{};
}

template <bool Blended>
void cpu_painter::merge_plain_blocks(trace_layer& layer, uint8_t* mask, int64_t b_first, int64_t b_end,
                                     const column_spans& touched, const merge_inputs& in) {
    const auto rows = int64_t(column_spans::block) * layer.height;
    for (int64_t b = b_first; b < b_end; ++b) {
        // Rows lit before or touched now (see merge_inputs_of).
        column_spans::span region = layer.lit.blocks[size_t(b)];
        const column_spans::span now = touched.blocks[size_t(b)];
        if (region.first >= region.end)
            region = now;
        else if (now.first < now.end)
            region = {std::min(region.first, now.first), std::max(region.end, now.end)};
        if (region.first < region.end)
            merge_plain_block<Blended>(layer, mask + (b - b_first) * rows, b, region.first, region.end, in);
    }
}

template void cpu_painter::merge_plain_blocks<false>(trace_layer&, uint8_t*, int64_t, int64_t, const column_spans&,
                                                     const merge_inputs&);
template void cpu_painter::merge_plain_blocks<true>(trace_layer&, uint8_t*, int64_t, int64_t, const column_spans&,
                                                    const merge_inputs&);

void cpu_painter::merge_lines_by_pixel(trace_layer& layer, uint8_t* lines, const merge_inputs& in) {
    const auto line = float(in.saturation);
    merge_by_pixel(
        layer, in, [&](int64_t i, int64_t, int64_t) { return uint32_t(lines[i]); },
        [&](int64_t i, int64_t, int64_t, float base) {
            const float value = std::min((lines[i] ? line : 0.0f) + base, 1.0f);
            lines[i] = 0;
            return value;
        });
}

void cpu_painter::merge_markers_by_pixel(trace_layer& layer, int32_t* counts, const merge_inputs& in) {
    const int64_t height = layer.height;
    merge_by_pixel(
        layer, in, [&](int64_t, int64_t x, int64_t y) { return uint32_t(counts[x * height + y]); },
        [&](int64_t, int64_t x, int64_t y, float base) {
            int32_t& count = counts[x * height + y];
            const auto value = float(std::min(double(count) * in.saturation + double(base), 1.0));
            count = 0;
            return value;
        });
}

void cpu_painter::fade_by_pixel(trace_layer& layer, const merge_inputs& in) {
    merge_by_pixel(
        layer, in, [](int64_t, int64_t, int64_t) { return 0u; },
        [](int64_t, int64_t, int64_t, float base) { return base; });
}

// `marked(i, x, y)` tells whether the pass set anything at element i of the layer, pixel (x, y);
// `merged(i, x, y, base)` reads that back (to 0) and gives the pixel's value from its faded one.
template <typename Marked, typename Merged>
void cpu_painter::merge_by_pixel(trace_layer& layer, const merge_inputs& in, Marked&& marked, Merged&& merged) {
    constexpr int64_t block = column_spans::block;
    float* intensity = layer.intensity.data();
    float* composite = m_image.pixels.data();
    const bool alpha_full = alphas_full();
    for_each_span(m_region, layer.width, [&](int64_t x_first, int64_t x_last, int64_t y_first, int64_t y_last) {
        const int64_t tile = layer.at(x_first, y_first);
        float* const values = intensity + tile - x_first; // pixel (x, y) at (y − y_first) × block + x
        float* const pixels = composite + (tile - x_first) * 4;
        int64_t lit_first = y_last, lit_end = y_first;
        for (int64_t y = y_first; y < y_last; ++y) {
            const int64_t row = (y - y_first) * block;
            // A row of the block that is dark and untouched stays so (see merge_inputs_of).
            if (!in.every_pixel) {
                uint32_t any = 0;
                for (int64_t x = x_first; x < x_last; ++x) {
                    uint32_t bits;
                    std::memcpy(&bits, &values[row + x], 4);
                    any |= bits | marked(tile - x_first + row + x, x, y);
                }
                if (!any)
                    continue;
            }
            bool row_lit = false;
            for (int64_t x = x_first; x < x_last; ++x) {
                const int64_t i = row + x;
                const float previous = values[i];
                const float value = merged(tile - x_first + i, x, y, in.faded ? previous : previous * in.persistence);
                if (value != previous)
                    values[i] = value;
                uint32_t bits;
                std::memcpy(&bits, &values[i], 4);
                row_lit |= bits != 0;
                if (in.blend && (value != 0.0f || !alpha_full))
                    rgba_image::blend_pixel(pixels + i * 4, in.white, in.map, in.colour, value);
            }
            if (row_lit) {
                lit_first = std::min(lit_first, y);
                lit_end = y + 1;
            }
        }
        layer.lit.blocks[size_t(x_first / block)] =
            lit_first < lit_end ? column_spans::span{int32_t(lit_first), int32_t(lit_end)} : column_spans::span{};
    });
}

template <typename T>
void cpu_painter::paint_trace(std::span<uint8_t> bytes, std::span<const T> samples, int32_t width, int32_t height,
                              const DisplayConfig_1d& config, const paintBuffer_1d& buffer, bool is_first, bool is_last,
                              const double* colormap) {
    // A layer that waits for the conversion must keep its values and its composite's size
    // until then: a second pass of its buffer, or an image of another size, blends first.
    if (!m_waiting.empty() && (width != m_image.width || height != m_image.height ||
                               std::any_of(m_waiting.begin(), m_waiting.end(), [&](const waiting_blend& w) {
                                   return m_layers[w.layer].bufferId == buffer.bufferID;
                               })))
        blend_waiting();
    size_image(width, height);
    m_image.colormap = colormap;
    if (is_first)
        begin_frame(true);
    if (const auto it = std::find(m_pending_ids.begin(), m_pending_ids.end(), buffer.bufferID);
        it != m_pending_ids.end())
        m_pending_ids.erase(it);

    // One sample has no segment: it is drawn as a marker whatever the style.
    const int32_t style = buffer.sampleCount == 1 ? plot_style::markers : buffer.plotStyle;
    const bool both = style == plot_style::lines_and_markers;
    if (style != plot_style::lines)
        draw_markers(samples, width, height, config, buffer, both);
    if (style != plot_style::markers)
        draw_lines(samples, width, height, config, buffer, both, is_last ? &bytes : nullptr);
    if (is_last)
        finish_frame(bytes);
}

void cpu_painter::skip_trace(std::span<uint8_t> bytes, int32_t width, int32_t height, bool is_first, bool is_last) {
    if (width != m_image.width || height != m_image.height)
        blend_waiting();
    size_image(width, height);
    if (is_first)
        begin_frame(false);
    if (is_last)
        finish_frame(bytes);
}

void cpu_painter::paint_empty(std::span<uint8_t> bytes, int32_t width, int32_t height) {
    m_layers.clear();
    m_waiting.clear();
    m_pending_ids.clear();
    size_image(width, height);
    std::fill(m_image.pixels.begin(), m_image.pixels.end(), 0.0f);
    m_background[0] = m_background[1] = 0.0f;
    m_image_changes.clear(width, height);
    convert(bytes);
    cpu_parallel::rest();
}

#define PELORIN_PAINT_TRACE(T)                                                                                         \
    template void cpu_painter::paint_trace<T>(std::span<uint8_t>, std::span<const T>, int32_t, int32_t,                \
                                              const DisplayConfig_1d&, const paintBuffer_1d&, bool, bool,              \
                                              const double*);
PELORIN_SAMPLE_TYPES(PELORIN_PAINT_TRACE)
#undef PELORIN_PAINT_TRACE
