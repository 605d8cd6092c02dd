// The painter's frame: the composite, the per-buffer layers, the merge of one pass into a
// layer and the blend into the composite, and the conversion into bytes.
#include "display/backends/cpu_painter.h"

#include "display/backends/cpu_parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Pixels per parallel piece of the whole-image loops: enough to outweigh the hand-out.
constexpr int64_t pixel_grain = 1 << 15;

} // namespace

void trace_layer::resize(int32_t new_width, int32_t new_height) {
    width = new_width;
    height = new_height;
    intensity.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0.0f);
}

void rgba_image::resize(int32_t new_width, int32_t new_height) {
    width = new_width;
    height = new_height;
    pixels.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4,
                  whiteBackground.load(std::memory_order_relaxed) ? 1.0f : 0.0f);
}

void cpu_painter::size_image(int32_t width, int32_t height) {
    if (m_image.width == width && m_image.height == height)
        return;
    m_image.resize(width, height);
    m_alpha_full = m_image.whiteBackground.load(std::memory_order_relaxed) || m_image.pixels.empty();
}

void cpu_painter::begin_frame(bool blend_follows) {
    const bool white = m_clear_to_white.load(std::memory_order_relaxed);
    // Every pass blends every pixel, which sets its alpha to 1 whatever it adds: when such
    // a pass follows, the alphas are set now and the blend may leave untouched pixels alone.
    const float value = white ? 1.0f : 0.0f;
    const float alpha = white || blend_follows ? 1.0f : 0.0f;
    float* pixels = m_image.pixels.data();
    cpu_parallel::for_ranges(int64_t(m_image.pixels.size() / 4), pixel_grain, [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) {
            float* p = pixels + i * 4;
            p[0] = p[1] = p[2] = value;
            p[3] = alpha;
        }
    });
    m_alpha_full = alpha == 1.0f;
    m_pending_ids.clear();
    for (const trace_layer& layer : m_layers)
        m_pending_ids.push_back(layer.bufferId);
}

void cpu_painter::finish_frame(std::span<uint8_t> bytes) {
    to_bytes(bytes);
    for (const uint8_t id : m_pending_ids) {
        const auto it = std::find_if(m_layers.begin(), m_layers.end(),
                                     [id](const trace_layer& layer) { return layer.bufferId == id; });
        if (it != m_layers.end())
            m_layers.erase(it);
    }
    m_pending_ids.clear();
}

void cpu_painter::to_bytes(std::span<uint8_t> bytes) const {
    const float* values = m_image.pixels.data();
    uint8_t* out = bytes.data();
    const auto count = int64_t(std::min(bytes.size(), m_image.pixels.size()));
    cpu_parallel::for_ranges(count, pixel_grain * 4, [values, out](int64_t first, int64_t last) {
#pragma omp simd
        for (int64_t i = first; i < last; ++i) {
            // Values lie in 0..1; anything else (a NaN from a NaN saturation) is held in range.
            float scaled = values[i] * 255.0f;
            scaled = scaled > 0.0f ? scaled : 0.0f;
            scaled = scaled < 255.0f ? scaled : 255.0f;
            out[i] = uint8_t(int(scaled));
        }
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

void cpu_painter::merge_layer(trace_layer& layer, const DisplayConfig_1d& config, const paintBuffer_1d& buffer,
                              const uint8_t* lines, const int32_t* counts, bool faded, bool blend) {
    const int32_t width = layer.width, height = layer.height;
    const float persistence = config.persistence;
    const double saturation = buffer.saturation;
    const float line_value = float(saturation);
    const float colour[3] = {buffer.red, buffer.green, buffer.blue};
    const bool white = m_image.whiteBackground.load(std::memory_order_relaxed);
    const double* map = m_image.colormap;
    float* intensity = layer.intensity.data();
    float* composite = m_image.pixels.data();
    blend = blend && m_image.width == width && m_image.height == height;
    // A pixel with no intensity before and nothing new stays 0, and blending 0 only sets an
    // alpha that is 1 already: such pixels are passed over, 16 at a time.
    const bool alpha_full = m_alpha_full;
    const bool skip_dark = (!blend || alpha_full) && std::isfinite(persistence);
    constexpr int64_t block = 16;

    // Row bands, so that the column-by-column marker counts of a band stay in cache.
    cpu_parallel::for_ranges(
        height, std::max<int64_t>(pixel_grain / std::max(width, 1), 16), [&](int64_t row_first, int64_t row_last) {
            for (int64_t y = row_first; y < row_last; ++y) {
                const int64_t row = y * width;
                for (int64_t x_first = 0; x_first < width; x_first += block) {
                    const int64_t x_last = std::min<int64_t>(x_first + block, width);
                    if (skip_dark) {
                        uint32_t any = 0;
                        for (int64_t x = x_first; x < x_last; ++x) {
                            uint32_t bits;
                            std::memcpy(&bits, &intensity[row + x], 4);
                            any |=
                                bits | (lines ? lines[row + x] : 0u) | (counts ? uint32_t(counts[x * height + y]) : 0u);
                        }
                        if (!any)
                            continue;
                    }
                    for (int64_t x = x_first; x < x_last; ++x) {
                        const int64_t i = row + x;
                        const float previous = intensity[i];
                        const float base = faded ? previous : previous * persistence;
                        float value;
                        if (lines)
                            value = std::min((lines[i] ? line_value : 0.0f) + base, 1.0f);
                        else if (counts)
                            value = float(std::min(double(counts[x * height + y]) * saturation + double(base), 1.0));
                        else
                            value = base;
                        if (value != previous)
                            intensity[i] = value;
                        if (blend && (value != 0.0f || !alpha_full))
                            rgba_image::blend_pixel(composite + i * 4, white, map, colour, value);
                    }
                }
            }
        });
    if (blend)
        m_alpha_full = true;
}

template <typename T>
void cpu_painter::paint_trace(std::span<uint8_t> bytes, std::span<const T> samples, int32_t width, int32_t height,
                              const DisplayConfig_1d& config, const paintBuffer_1d& buffer, bool is_first, bool is_last,
                              const double* colormap) {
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
        draw_lines(samples, width, height, config, buffer, both);
    if (is_last)
        finish_frame(bytes);
}

void cpu_painter::skip_trace(std::span<uint8_t> bytes, int32_t width, int32_t height, bool is_first, bool is_last) {
    size_image(width, height);
    if (is_first)
        begin_frame(false);
    if (is_last)
        finish_frame(bytes);
}

void cpu_painter::paint_empty(std::span<uint8_t> bytes, int32_t width, int32_t height) {
    m_layers.clear();
    m_pending_ids.clear();
    size_image(width, height);
    std::fill(m_image.pixels.begin(), m_image.pixels.end(), 0.0f);
    m_alpha_full = m_image.pixels.empty();
    to_bytes(bytes);
}

#define PELORIN_PAINT_TRACE(T)                                                                                         \
    template void cpu_painter::paint_trace<T>(std::span<uint8_t>, std::span<const T>, int32_t, int32_t,                \
                                              const DisplayConfig_1d&, const paintBuffer_1d&, bool, bool,              \
                                              const double*);
PELORIN_SAMPLE_TYPES(PELORIN_PAINT_TRACE)
#undef PELORIN_PAINT_TRACE
