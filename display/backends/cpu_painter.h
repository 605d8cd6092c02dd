#pragma once
// cpu_painter: the raster state of the CPU back end and its passes.
//
// The 1-D image of a frame is built in a float RGBA composite: the first buffer of a frame
// clears it, every buffer fades its own intensity layer by the persistence, adds its new
// markers and lines and blends the layer into the composite, and the last buffer converts
// the composite into the RGBA bytes the renderer uploads and forgets the layers of buffers
// that were not painted in that frame. Lines do not add up within one pass (a pixel they
// touch gets the buffer's saturation once); markers do (n hits add n × saturation); both
// add up across passes through the persistence. The 2-D fill maps one image through a
// colour map, rotated by the orientation.
//
// A frame visits only what its traces cover: each layer knows the rows of each block of
// four columns where it is lit, each pass the rows it touched, and the composite the rows
// where it differs from the colour it was cleared to. A merge visits the rows lit before or
// touched now, the conversion writes the rows that differ from what the byte image holds
// (when the images are kept between frames, as the engine's are) and puts the composite's
// changed rows back to its background while they are at hand, so that the first buffer of
// the next frame has nothing to clear unless the background changes. The pictures are
// exactly those of clearing, merging and converting every pixel.
//
// Plain lines on a black background (the common case) do not touch the composite at all:
// each pass only merges its layer, and the conversion of a kept image blends every layer's
// block row in registers, in the order the buffers were painted, and turns the result
// straight into bytes (one read of each layer's rows, one write of bytes). Any other pass
// of the frame first blends the layers waiting so into the composite, as it would have.
//
// The painter belongs to the back end's worker thread; only the settings (marker size,
// line width, background) are written by other threads, and are read once per pass.

#include "display/display_types.h"
#include "display/frame_damage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// Where an image may differ from its background: for each block of `block` columns the
// rows [first, end) outside which nothing is set. A frame visits only these pixels, so that
// a trace costs what it covers rather than the whole image.
struct column_spans {
    static constexpr int32_t block = 4; // 64 bytes of composite floats: a cache line per row
    struct span {
        int32_t first = 0, end = 0; // empty when first ≥ end
    };
    std::vector<span> blocks;

    static int32_t blocks_of(int32_t width) { return (std::max(width, 0) + block - 1) / block; }
    // Where pixel (x, y) of an image `height` rows high lies when it is kept by blocks of
    // columns, each block's rows one after the other.
    static int64_t tiled(int64_t x, int64_t y, int64_t height) { return (x / block * height + y) * block + x % block; }
    // Nothing set, in an image `width` wide.
    void clear(int32_t width) { blocks.assign(size_t(blocks_of(width)), span{}); }
    // Everything of a width × height image.
    void whole(int32_t width, int32_t height) { blocks.assign(size_t(blocks_of(width)), span{0, height}); }
    // Adds rows [first, end) to block b.
    void add(size_t b, int32_t first, int32_t end) {
        if (first >= end)
            return;
        span& s = blocks[b];
        if (s.first >= s.end)
            s = {first, end};
        else
            s = {std::min(s.first, first), std::max(s.end, end)};
    }
    // Adds every span of `other`, of the same width.
    void unite(const column_spans& other) {
        for (size_t b = 0; b < blocks.size() && b < other.blocks.size(); ++b)
            add(b, other.blocks[b].first, other.blocks[b].end);
    }
    // The pixel rows covered (a row of a block counting as one).
    int64_t rows() const {
        int64_t n = 0;
        for (const span& s : blocks)
            n += std::max(s.end - s.first, 0);
        return n;
    }
};

// The same, row by row: a set of rows for each block of columns, for the composite, where
// the traces of a frame add up (the hull of their spans would take in the rows between
// them).
struct block_rows {
    int32_t blocks = 0, height = 0, words = 0; // words of 64 rows per block
    std::vector<uint64_t> bits;

    // Nothing set, in a width × height image.
    void clear(int32_t width, int32_t new_height) {
        blocks = column_spans::blocks_of(width);
        height = std::max(new_height, 0);
        words = (height + 63) / 64;
        bits.assign(size_t(blocks) * size_t(words), 0);
    }
    // Adds rows [first, end) to block b.
    void add(size_t b, int32_t first, int32_t end) {
        first = std::max(first, 0);
        end = std::min(end, height);
        uint64_t* w = bits.data() + b * size_t(words);
        for (int32_t y = first; y < end;) {
            const int32_t bit = y & 63, n = std::min(64 - bit, end - y);
            w[y >> 6] |= (n == 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1)) << bit;
            y += n;
        }
    }
    void unite(const column_spans& spans) {
        for (size_t b = 0; b < spans.blocks.size() && b < size_t(blocks); ++b)
            add(b, spans.blocks[b].first, spans.blocks[b].end);
    }
    // Adds every row of `other`, of the same size.
    void unite(const block_rows& other) {
        for (size_t i = 0; i < bits.size() && i < other.bits.size(); ++i)
            bits[i] |= other.bits[i];
    }
    bool same_size(int32_t width, int32_t h) const {
        return blocks == column_spans::blocks_of(width) && height == h && !bits.empty();
    }
    // The rows set over all blocks. Counted in place (the processors the build targets may
    // lack a popcount instruction, and the library's call costs more than this).
    int64_t rows() const {
        int64_t n = 0;
        for (uint64_t w : bits) {
            w = w - ((w >> 1) & 0x5555555555555555ull);
            w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
            w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
            n += int64_t((w * 0x0101010101010101ull) >> 56);
        }
        return n;
    }
};

// The intensity of one buffer's trace, carried from frame to frame, y = 0 being the first
// row. Kept by blocks of columns as the composite is (see rgba_image): pixel (x, y) is
// element at(x, y).
struct trace_layer {
    int32_t width = 0, height = 0;
    uint8_t bufferId = 0;
    std::vector<float> intensity; // blocks × block × height values in 0..1
    column_spans lit;             // where values may be other than +0

    // Sets the size; every value becomes 0.
    void resize(int32_t new_width, int32_t new_height);
    int64_t at(int64_t x, int64_t y) const { return column_spans::tiled(x, y, height); }
    float value(int32_t x, int32_t y) const { return intensity[size_t(at(x, y))]; }
    // The values row by row: pixel (x, y) at y × width + x.
    std::vector<float> row_major() const;
};

// The composite of the current 1-D frame: red, green, blue and alpha floats per pixel.
//
// The pixels are kept by blocks of column_spans::block columns: block b holds its rows one
// after the other, each row the block's pixels from left to right (the last block padded to
// the full width, its padding never shown). The rows of a block that a frame touches are
// then one run of memory, which the passes read and write in one sweep, instead of one
// cache line per row some 30 KB apart.
struct rgba_image {
    int32_t width = 0, height = 0;
    std::vector<float> pixels;                // blocks × block × height × 4 values in 0..1
    std::atomic<bool> whiteBackground{false}; // subtractive blending
    const double* colormap = nullptr;         // 256 RGB entries of the buffer being blended, or null

    // Sets the size; every value becomes 1 on a white background, else 0.
    void resize(int32_t new_width, int32_t new_height);
    // The first of the four floats of pixel (x, y).
    int64_t at(int64_t x, int64_t y) const { return column_spans::tiled(x, y, height) * 4; }
    // The first float of row y of block b.
    int64_t block_row(int64_t b, int64_t y) const { return (b * height + y) * column_spans::block * 4; }
    // Adds intensity v (0..1) of a trace of that colour to pixel (x, y); alpha becomes 1.
    void blend(int64_t x, int64_t y, const float colour[3], float v) {
        blend_pixel(&pixels[size_t(at(x, y))], whiteBackground.load(std::memory_order_relaxed), colormap, colour, v);
    }
    // The blend of one pixel p (four floats): subtractive on a white background (the colour
    // map then unused), else the colour map's entry when there is one, else additive.
    static void blend_pixel(float* p, bool white, const double* map, const float colour[3], float x) {
        if (white) {
            for (int c = 0; c < 3; ++c)
                p[c] = std::max(p[c] - (1.0f - colour[c]) * x, 0.0f);
        } else if (map) {
            const double v = x;
            if (v > 0.003) {
                const double* entry = map + 3 * ptrdiff_t(v * 255);
                for (int c = 0; c < 3; ++c)
                    p[c] = float(std::min(double(p[c]) + entry[c], 1.0));
            }
        } else {
            for (int c = 0; c < 3; ++c)
                p[c] = std::min(p[c] + x * colour[c], 1.0f);
        }
        p[3] = 1.0f;
    }
};

// Hit counts of one marker pass chunk, column by column: column x, row y at x × height + y.
struct marker_counts {
    uint32_t width = 0, height = 0;
    std::vector<int32_t> counts;
    std::vector<column_spans::span> touched; // per column, the rows the pass counted in
};

class cpu_painter {
  public:
    // Raw positions of one pixel column that one marker task reads at most.
    static constexpr int64_t marker_chunk_positions = 50000;

    // Paints one 1-D buffer into the frame: `samples` holds sampleCount × sampleStride
    // elements, width × height is the 1-D image size, `bytes` the 1-D output image
    // (written only when is_last). A colour map (256 RGB entries, or null) replaces the
    // buffer's own colour.
    template <typename T>
    void paint_trace(std::span<uint8_t> bytes, std::span<const T> samples, int32_t width, int32_t height,
                     const DisplayConfig_1d& config, const paintBuffer_1d& buffer, bool is_first, bool is_last,
                     const double* colormap);
    // Paints a display without buffers: no layers, a fully transparent black image.
    void paint_empty(std::span<uint8_t> bytes, int32_t width, int32_t height);
    // The frame steps of a buffer that cannot be painted, so that the rest of its frame
    // still shows: the first buffer of a frame still clears the composite and marks every
    // layer as not yet painted, the last still converts the composite and drops the layers
    // not painted.
    void skip_trace(std::span<uint8_t> bytes, int32_t width, int32_t height, bool is_first, bool is_last);
    // The composite as row-by-row RGBA bytes: byte 4 × (y × width + x) + c is the integer
    // part of channel c of pixel (x, y) × 255 (as far as `bytes` reaches).
    void to_bytes(std::span<uint8_t> bytes) const;
    // Whether the byte images handed to paint_trace, skip_trace and paint_empty keep what
    // the painter wrote into them until they are handed over again (the engine's rotating
    // canvases do): then only the pixels that differ from what an image holds are
    // converted. Off at construction: every conversion writes the whole image.
    void set_output_kept(bool kept) {
        m_output_kept = kept;
        m_outputs.clear();
    }

    // The two 1-D passes, as paint_trace runs them: markers first when both are drawn
    // (`both`), which then fades the layer and leaves the blend to the lines.
    template <typename T>
    void draw_markers(std::span<const T> samples, int32_t width, int32_t height, const DisplayConfig_1d& config,
                      const paintBuffer_1d& buffer, bool both);
    // `frame_end`, when given: the pass ends the frame, whose conversion into those bytes it may
    // make as it goes (see finish_frame).
    template <typename T>
    void draw_lines(std::span<const T> samples, int32_t width, int32_t height, const DisplayConfig_1d& config,
                    const paintBuffer_1d& buffer, bool both, std::span<uint8_t>* frame_end = nullptr);

    // Settings, from any thread; a pass reads each once when it starts.
    void set_marker_size(int32_t size) { m_marker_size.store(size, std::memory_order_relaxed); }
    void set_line_width(int32_t width) { m_line_width.store(width, std::memory_order_relaxed); }
    // The first buffer of a frame clears to white, and traces darken it.
    void set_white_background(bool on) {
        m_clear_to_white.store(on, std::memory_order_relaxed);
        m_image.whiteBackground.store(on, std::memory_order_relaxed);
    }
    int32_t marker_size() const { return m_marker_size.load(std::memory_order_relaxed); }
    int32_t line_width() const { return m_line_width.load(std::memory_order_relaxed); }

    // The state, for inspection.
    const std::vector<trace_layer>& layers() const { return m_layers; }
    // The bytes the layers, the composite, the line mask and the marker counts hold.
    size_t held_bytes() const;
    const rgba_image& image() const { return m_image; }
    const std::vector<uint8_t>& pending_ids() const { return m_pending_ids; }
    // Tasks the last line pass ran on.
    int64_t last_line_tasks() const { return m_last_line_tasks; }
    // A plain line pass with less work than this (its segments, and the pixels it merges and
    // converts) runs on the calling thread alone: handing half of it to a second thread costs
    // more processor time than it saves wall time. 0 shares out every pass; for tests.
    static constexpr int64_t default_one_thread_work = int64_t(1) << 16;
    static void set_one_thread_work(int64_t work) { one_thread_work.store(work, std::memory_order_relaxed); }
    static int64_t one_thread_work_limit() { return one_thread_work.load(std::memory_order_relaxed); }
    // Where the composite may differ from the colour it was cleared to, and the pixels the
    // last conversion wrote (block rows, as column_spans::rows counts them).
    const block_rows& image_changes() const { return m_image_changes; }
    int64_t last_converted_rows() const { return m_last_converted_rows; }
    // Where the image the last conversion wrote may differ from its background (coarsened to
    // frame_damage::most_runs runs).
    const image_damage& last_image_damage() const { return m_last_image_damage; }

  private:
    void size_image(int32_t width, int32_t height);
    // Converts the composite into the bytes: the pixels that may differ from what they
    // hold when they are known, else all. Leaves the composite at its background
    // (m_image_changes empty), so that the next frame has nothing to clear. Chooses once which
    // of the conversions below does it.
    void convert(std::span<uint8_t> bytes);
    // Every pixel (the bytes' earlier contents not known).
    void convert_whole(std::span<uint8_t> bytes);
    // The pixels of m_converted (where the bytes may differ from the composite), each run put
    // back to the background while it is at hand.
    void convert_changes(std::span<uint8_t> bytes);
    // The same while layers wait (the composite at its background): the layers blended in
    // registers, the composite left as it is; block by block.
    void convert_changes_of_waiting_layers(std::span<uint8_t> bytes);
    // Block b, asking for block b + 1's rows below b_end.
    void convert_waiting_block(std::span<uint8_t> bytes, int64_t b, int64_t b_end) const;
    // What follows a conversion into `bytes` (their record, the image's damage).
    struct output_record;
    void converted(std::span<uint8_t> bytes, output_record* record);
    // A plain line pass that ends its frame converts each block as soon as it is merged, when the
    // conversion is that of the waiting layers: the record of `bytes` it converts by, else null
    // (and the frame is converted after the pass).
    output_record* frame_end_in_pass(std::span<uint8_t>* bytes);
    void convert_blocks_in_pass(std::span<uint8_t> bytes, const output_record& record, int64_t b_first, int64_t b_end);
    void end_frame_in_pass(std::span<uint8_t> bytes, output_record* record);
    bool m_frame_converted = false; // by the last pass, so that finish_frame does not again
    bool m_wide_conversion = false; // the conversion of waiting layers takes its AVX-512 loop
    // The record of what `bytes` held when last converted, when they are kept and that record
    // still tells where they may differ from the composite; else null.
    output_record* kept_record(std::span<uint8_t> bytes);
    // Whether conversions into `bytes` are recorded: they are kept, and of the composite's size.
    bool output_tracked(std::span<uint8_t> bytes) const;
    // Notes what `bytes` hold now (when they are kept), for their next conversion.
    void keep_record(std::span<uint8_t> bytes, output_record* record);
    // Puts rows [y0, y1) of block b, or every changed row, back to the background.
    void clear_block_rows(int64_t b, int64_t y0, int64_t y1);
    void clear_changes();
    // Converts rows [y0, y1) of block b into the bytes (as far as they reach).
    void convert_block_rows(std::span<uint8_t> bytes, int64_t b, int64_t y0, int64_t y1) const;
    // The same for the waiting layers blended onto the black background, the composite
    // left as it is.
    void convert_waiting_rows(std::span<uint8_t> bytes, int64_t b, int64_t y0, int64_t y1) const;
    // Asks for the lit rows of block b of every waiting layer to be read into the caches.
    void prefetch_waiting_rows(int64_t b) const;
    // Blends the layers waiting for the conversion into the composite, in their order.
    void blend_waiting();
    // Clears the composite for a new frame and marks every layer as not yet painted.
    // `blend_follows`: a pass will blend every pixel before the composite is read, so the
    // alphas may be set to 1 at once.
    void begin_frame(bool blend_follows);
    // Converts the composite into the bytes and drops the layers not painted this frame.
    void finish_frame(std::span<uint8_t> bytes);
    trace_layer& layer_for(uint8_t id, int32_t width, int32_t height);
    // What a pass sets in its layer: the pixels its lines touched (one byte a pixel, as a layer
    // keeps them), or its markers' hits (column by column), or nothing. Read back to 0 as they
    // are merged.
    struct pass_marks {
        uint8_t* lines = nullptr;
        int32_t* counts = nullptr;
    };
    // The arithmetic of one merge, read once a pass.
    struct merge_inputs {
        float persistence = 0; // the layer's fade, unless already faded
        bool faded = false;    // the layer was faded by an earlier pass of the frame
        double saturation = 0; // a line's value, a marker hit's
        float colour[3] = {};
        bool white = false;          // subtractive blending
        const double* map = nullptr; // a colour map, or null
        bool blend = false;          // the layer is blended into the composite
        bool every_pixel = false;    // every pixel is visited (see merge_inputs_of)
        bool plain_lines = false;    // lines of this pass are merged by merge_plain_blocks
    };
    // The inputs of a pass of `layer` (faded by an earlier pass of the frame when `faded`), blended
    // into the composite when `blend` is set.
    merge_inputs merge_inputs_of(const trace_layer& layer, const DisplayConfig_1d& config, const paintBuffer_1d& buffer,
                                 bool faded, bool blend) const;
    // Adds the pass's marks to its layer (faded first unless in.faded) and, when in.blend is set,
    // blends the layer into the composite, pixel by pixel. `touched` holds every pixel the pass
    // marked. Chooses once which of the merges below does it.
    void merge_pass(trace_layer& layer, const merge_inputs& in, pass_marks marks, const column_spans& touched);
    // The layer was blended into the composite.
    void blended_layer(const trace_layer& layer);
    // Plain lines on a black background (the common case) have a pass of their own: the line pass
    // draws a band of blocks into a mask of that band alone and merges those blocks at once, in
    // registers a block row at a time: the layer faded and the lines added; the composite left to
    // the conversion, which blends the layer then (it waits, see waiting_blend), or, `Blended`,
    // each lit pixel added to it at once. Whether the layer waits: noted in m_waiting, the
    // composite then waiting.
    bool plain_lines_wait(const trace_layer& layer, const merge_inputs& in);
    // Merges blocks [b_first, b_end), the mask holding theirs (block b_first's first), their rows
    // lit before or `touched` now.
    template <bool Blended>
    void merge_plain_blocks(trace_layer& layer, uint8_t* mask, int64_t b_first, int64_t b_end,
                            const column_spans& touched, const merge_inputs& in);
    template <bool Blended>
    void merge_plain_block(trace_layer& layer, uint8_t* mask_rows, int64_t b, int64_t y_first, int64_t y_last,
                           const merge_inputs& in);
    // Asks for the lit rows of blocks [b_first, b_end) of the layer to be read into the caches.
    void prefetch_lit_rows(const trace_layer& layer, int64_t b_first, int64_t b_end) const;
    // The work of a plain line pass of `segments` segments through the layer (see
    // set_one_thread_work); `record`: the frame ends in the pass.
    int64_t plain_pass_work(int64_t segments, const trace_layer& layer, const output_record* record) const;
    template <typename T>
    void draw_plain_lines(std::span<const T> samples, int32_t width, int32_t height, const DisplayConfig_1d& config,
                          const paintBuffer_1d& buffer, trace_layer& layer, const merge_inputs& in,
                          std::span<uint8_t>* frame_end);
    // Everything else (markers, lines on white or through a colour map, colours or a persistence
    // that are no numbers, a composite whose alphas are not all 1), pixel by pixel through
    // rgba_image::blend_pixel.
    void merge_lines_by_pixel(trace_layer& layer, uint8_t* lines, const merge_inputs& in);
    void merge_markers_by_pixel(trace_layer& layer, int32_t* counts, const merge_inputs& in);
    void fade_by_pixel(trace_layer& layer, const merge_inputs& in);
    template <typename Marked, typename Merged>
    void merge_by_pixel(trace_layer& layer, const merge_inputs& in, Marked&& marked, Merged&& merged);

    std::vector<trace_layer> m_layers; // at most one per buffer id, in order of first paint
    // Layers of plain lines whose blend into the composite waits for the conversion, in
    // the order they were painted; while any wait, the composite holds its background.
    struct waiting_blend {
        size_t layer; // in m_layers (which only grows within a frame)
        float colour[3];
    };
    std::vector<waiting_blend> m_waiting;
    // What the composite holds since it was last at its background everywhere (cleared or
    // converted): still its background (layers may wait), its background while layers wait
    // (m_waiting), or passes blended into it (layers may no longer wait).
    enum class composite_use { background, waiting, blended };
    composite_use m_composite = composite_use::background;
    std::vector<uint8_t> m_lines; // pixels the current line pass touched (1), as a layer keeps them; 0 between passes
    int32_t m_lines_width = 0, m_lines_height = 0;
    std::vector<column_spans> m_task_spans;         // what each line task, or each marker chunk, touched
    std::vector<std::vector<uint8_t>> m_band_masks; // each plain line task's mask of one band; 0 between passes
    static inline std::atomic<int64_t> one_thread_work{default_one_thread_work};
    std::vector<int64_t> m_task_bounds;             // the blocks of plain line task t: [bounds[t], bounds[t + 1])
    column_spans m_touched;                         // what the current pass touched
    column_spans m_region;                          // what the current merge visits
    std::vector<uint8_t> m_pending_ids;             // ids of layers not yet painted in the current frame
    rgba_image m_image;
    std::deque<marker_counts> m_marker_chunks;
    std::atomic<bool> m_clear_to_white{false};
    std::atomic<int32_t> m_marker_size{1};
    std::atomic<int32_t> m_line_width{1};
    // Outside m_image_changes every composite pixel holds the background: red, green and
    // blue m_background[0], alpha m_background[1].
    block_rows m_image_changes;
    block_rows m_converted; // what the current conversion writes
    float m_background[2] = {0.0f, 0.0f};
    // Every alpha of the composite is 1 (the background's, and every pixel changed was blended),
    // so that blending a zero intensity changes nothing.
    bool alphas_full() const { return m_background[1] == 1.0f || m_image.pixels.empty(); }
    // The byte images converted before, while they are kept: what the composite held
    // outside `changes` when each was written.
    struct output_record {
        const uint8_t* data;
        size_t size;
        block_rows changes;
        float background[2];
    };
    bool m_output_kept = false;
    std::vector<output_record> m_outputs;
    int64_t m_last_converted_rows = 0;
    int64_t m_last_line_tasks = 0;
    image_damage m_last_image_damage;
    std::vector<int32_t> m_damage_left, m_damage_right; // per row, the blocks record_image_damage found
    // Records in m_last_image_damage where the composite differs from its background now.
    void record_image_damage();
};

// Fills the 2-D output image (`image`, width × height × 4 bytes) from one image buffer:
// output pixel (row, column) takes the sample the orientation puts there, mapped through
// the colour map (256 RGB entries) between the configuration's colour limits. width and
// height must be the buffer's sides after orientation; false (and nothing written) when
// they are not, or when the image is smaller than width × height × 4 bytes.
template <typename T>
bool fill_image_2d(std::span<uint8_t> image, int32_t width, int32_t height, const DisplayConfig_2d& config,
                   const paintBuffer_2d& buffer, const double* colormap, const T* data);

namespace cpu_fill {
// Whether the turned fill of samples wider than two bytes may look its colours up by byte
// permutes (AVX-512 VBMI) where the processor has them (on unless switched off), instead of
// one gathered load per pixel; switched off by the tests to reach the other path.
bool byte_permutes_supported();
void set_byte_permutes_allowed(bool allowed);
bool byte_permutes_allowed();
// Whether the turned fill of samples of one or two bytes takes AVX-512 where the processor has
// it. Off: AVX2 turns those blocks faster (see the fill); switched on by the tests and the
// benchmark to reach and to measure the other path.
void set_narrow_turned_avx512(bool on);
bool narrow_turned_avx512();
} // namespace cpu_fill

// The ten sample types, for the per-type instances: X(type) for each.
#define PELORIN_SAMPLE_TYPES(X)                                                                                        \
    X(uint8_t) X(uint16_t) X(uint32_t) X(uint64_t) X(int8_t) X(int16_t) X(int32_t) X(int64_t) X(float) X(double)

// Calls f with a null pointer of the sample type named by `type`; false for a type
// outside 0..9.
template <typename F> bool with_sample_type(bufferDataType type, F&& f) {
    switch (type) {
    case bufferDataType::U8: f(static_cast<const uint8_t*>(nullptr)); return true;
    case bufferDataType::U16: f(static_cast<const uint16_t*>(nullptr)); return true;
    case bufferDataType::U32: f(static_cast<const uint32_t*>(nullptr)); return true;
    case bufferDataType::U64: f(static_cast<const uint64_t*>(nullptr)); return true;
    case bufferDataType::S8: f(static_cast<const int8_t*>(nullptr)); return true;
    case bufferDataType::S16: f(static_cast<const int16_t*>(nullptr)); return true;
    case bufferDataType::S32: f(static_cast<const int32_t*>(nullptr)); return true;
    case bufferDataType::S64: f(static_cast<const int64_t*>(nullptr)); return true;
    case bufferDataType::FLOAT: f(static_cast<const float*>(nullptr)); return true;
    case bufferDataType::DOUBLE: f(static_cast<const double*>(nullptr)); return true;
    }
    return false;
}
