// The marker pass: every sample of a trace stamps a diamond of hits (|dx| + |dy| below
// the marker size) centred on its pixel, the hits are counted per pixel, and the layer
// gains count × saturation.
//
// A sample at raw position p belongs to pixel column a when a − 0.5 ≤ x_origin + p × x_scale
// < a + 0.5; only samples of the image's own columns stamp, and of a diamond only the rows
// inside the image count. The work is split by pixel column, each task reading only the
// contiguous raw positions of the columns that reach its own (found from the mapping), and
// writing only its own column of counts; dense columns are further split into chunks of
// consecutive raw positions counted apart and summed afterwards.
#include "display/backends/cpu_painter.h"

#include "display/backends/cpu_parallel.h"
#include "display/backends/cpu_raster.h"

#include <cmath>
#include <cstring>

// A named namespace: the pass's lambdas, in a member template of cpu_painter, hold these
// types, which must then have linkage.
namespace marker_pass {

using cpu_raster::round_away;
using cpu_raster::sample_value;
using cpu_raster::usable;

// The raw positions [first, end) of one chunk of one pixel column.
struct position_range {
    int64_t first = 0, end = 0;
};

struct column_finder {
    double x_origin, x_scale;
    int64_t total;      // sampleCount × sampleStride
    int64_t chunks;     // chunks per column
    int64_t chunk_size; // raw positions per chunk (the last one takes the rest)

    position_range range(int64_t column, int64_t chunk) const {
        auto whole = [](double v) { return int64_t(std::clamp(v, -1.0, cpu_raster::pixel_limit)); };
        const int64_t start = whole(std::ceil(std::max((double(column) - 0.5 - x_origin) / x_scale, 0.0)));
        const int64_t end = whole(std::ceil((double(column) + 0.5 - x_origin) / x_scale));
        position_range r;
        r.first = start + chunk * chunk_size;
        r.end = chunk + 1 < chunks ? std::min(end, r.first + chunk_size) : end;
        r.end = std::min(r.end, total);
        return r;
    }
};

} // namespace marker_pass

template <typename T>
void cpu_painter::draw_markers(std::span<const T> samples, int32_t width, int32_t height,
                               const DisplayConfig_1d& config, const paintBuffer_1d& buffer, bool both) {
    using namespace marker_pass;
    trace_layer& layer = layer_for(buffer.bufferID, width, height);
    const int64_t size = std::max(m_marker_size.load(std::memory_order_relaxed), 1);
    const cpu_raster::trace_mapping mapping = cpu_raster::map_trace(width, height, config, buffer);
    const int64_t stride = buffer.sampleStride;
    const int64_t total = int64_t(buffer.sampleCount) * stride;

    int32_t* counts = nullptr;
    m_touched.clear(width);
    if (mapping.drawable && mapping.x_scale > 0 && width > 0 && height > 0 && int64_t(samples.size()) >= total) {
        // Enough chunks to cover one pixel column's raw positions in pieces of at most
        // marker_chunk_positions, but no more than there are threads to count them: each
        // chunk holds counts for the whole image.
        const double per_column = std::min(1.0 / mapping.x_scale, double(total));
        const int64_t wanted = std::max<int64_t>(int64_t(std::ceil(per_column / double(marker_chunk_positions))), 1);
        const int64_t chunks = std::min<int64_t>(wanted, std::max(cpu_parallel::hardware_threads(), 1u));
        const int64_t chunk_size =
            std::max<int64_t>(marker_chunk_positions, int64_t(std::ceil(per_column / double(chunks))));
        // The counts are all 0 between passes (the sum and the merge read them back to 0),
        // so only a new size clears them.
        m_marker_chunks.resize(size_t(chunks));
        for (marker_counts& chunk : m_marker_chunks) {
            if (chunk.width != uint32_t(width) || chunk.height != uint32_t(height)) {
                chunk.width = uint32_t(width);
                chunk.height = uint32_t(height);
                chunk.counts.assign(size_t(width) * size_t(height), 0);
                chunk.counts.shrink_to_fit();
            }
            chunk.touched.assign(size_t(width), column_spans::span{});
        }

        const column_finder finder{double(mapping.x_origin), mapping.x_scale, total, chunks, chunk_size};
        const T* data = samples.data();
        const double y_origin = double(mapping.y_origin), y_scale = mapping.y_scale;
        // Task (chunk, column c): the hits that land in column c from the samples of
        // columns c − dx of that chunk.
        cpu_parallel::for_ranges(chunks * width, 16, [&](int64_t task_first, int64_t task_last) {
            for (int64_t task = task_first; task < task_last; ++task) {
                const int64_t chunk = task / width, c = task % width;
                int32_t* column = m_marker_chunks[size_t(chunk)].counts.data() + c * height;
                int64_t touched_first = height, touched_end = 0;
                for (int64_t dx = 1 - size; dx <= size - 1; ++dx) {
                    const int64_t a = c - dx;
                    if (a < 0 || a >= width)
                        continue;
                    const position_range r = finder.range(a, chunk);
                    if (r.first >= total || r.end <= r.first)
                        continue;
                    const int64_t reach = size - std::abs(dx) - 1; // rows above and below the centre
                    for (int64_t p = (r.first + stride - 1) / stride * stride; p < r.end; p += stride) {
                        const double v = sample_value(data[p]);
                        if (!usable<T>(v))
                            continue;
                        const double centre = round_away(v * y_scale) + y_origin;
                        if (!(centre >= double(-reach) - 1 && centre < double(height + reach) + 1))
                            continue;
                        const auto yc = int64_t(centre);
                        const int64_t y_first = std::max<int64_t>(yc - reach, 0);
                        const int64_t y_end = std::min<int64_t>(yc + reach + 1, height);
                        for (int64_t y = y_first; y < y_end; ++y)
                            ++column[y];
                        if (y_first < y_end) {
                            touched_first = std::min(touched_first, y_first);
                            touched_end = std::max(touched_end, y_end);
                        }
                    }
                }
                if (touched_first < touched_end)
                    m_marker_chunks[size_t(chunk)].touched[size_t(c)] = {int32_t(touched_first), int32_t(touched_end)};
            }
        });
        // Sum the chunks into the first, column by column, over the rows each touched.
        marker_counts& sum = m_marker_chunks[0];
        if (chunks > 1)
            cpu_parallel::for_ranges(width, 16, [&](int64_t first, int64_t last) {
                for (int64_t chunk = 1; chunk < chunks; ++chunk) {
                    marker_counts& part = m_marker_chunks[size_t(chunk)];
                    for (int64_t x = first; x < last; ++x) {
                        const column_spans::span s = part.touched[size_t(x)];
                        for (int64_t i = x * height + s.first; i < x * height + s.end; ++i) {
                            sum.counts[size_t(i)] += part.counts[size_t(i)];
                            part.counts[size_t(i)] = 0;
                        }
                        if (s.first < s.end) {
                            column_spans::span& t = sum.touched[size_t(x)];
                            t = t.first < t.end ? column_spans::span{std::min(t.first, s.first), std::max(t.end, s.end)}
                                                : s;
                        }
                    }
                }
            });
        for (int64_t x = 0; x < width; ++x)
            m_touched.add(size_t(x / column_spans::block), sum.touched[size_t(x)].first, sum.touched[size_t(x)].end);
        counts = sum.counts.data();
    }
    // The marker pass always fades the layer; with lines to follow, they blend it.
    merge_pass(layer, merge_inputs_of(layer, config, buffer, false, !both), {nullptr, counts}, m_touched);
}

#define PELORIN_DRAW_MARKERS(T)                                                                                        \
    template void cpu_painter::draw_markers<T>(std::span<const T>, int32_t, int32_t, const DisplayConfig_1d&,          \
                                               const paintBuffer_1d&, bool);
PELORIN_SAMPLE_TYPES(PELORIN_DRAW_MARKERS)
#undef PELORIN_DRAW_MARKERS
