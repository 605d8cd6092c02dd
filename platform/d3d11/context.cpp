// The immediate context of the software device: its pipeline state and the commands that
// use it, from the input assembler through the vertex shader, the rasteriser and the pixel
// shader to the output merger's blend.
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/raster.h"
#include "platform/d3d11/texel_copy.h"
#include "platform/d3d11/unorm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d11 {

// Keeps what the setters bind and turns each indexed draw into pixels on the CPU. The setters
// store references and values without judging them; draw_indexed looks at them together and
// returns without drawing when something it needs is unbound. A draw then resolves the bound
// objects to plain pointers, transforms vertices one index at a time, finds the spans each
// triangle or line covers, shades each span into the shared colours buffer and hands it to an
// output_merger. Clears and updates take their target as an argument and use none of the bound
// state.
struct device_context::state {
    ref<input_layout> layout;
    ref<buffer> vertex_buffers[vertex_buffer_slots];
    // Bytes from one vertex to the next in the buffer of the same slot; 0 makes every vertex read
    // the same bytes.
    std::uint32_t strides[vertex_buffer_slots] = {};
    std::uint32_t offsets[vertex_buffer_slots] = {};
    ref<buffer> index_buffer;
    format index_format = format::unknown;
    // In bytes, unlike the start index of a draw, which counts indices.
    std::uint32_t index_offset = 0;
    primitive_topology topology = primitive_topology::undefined;
    ref<vertex_shader> vs;
    ref<pixel_shader> ps;
    // These references keep the textures alive during a draw, which works with raw pointers taken
    // from them.
    ref<shader_resource_view> views[shader_resource_slots];
    ref<sampler_state> samplers[sampler_slots];
    ref<buffer> constants[constant_buffer_slots];
    ref<rasterizer_state> rasterizer;
    viewport vp;
    // Kept apart from vp because a default viewport has no area; a draw without a viewport returns
    // at once.
    bool has_viewport = false;
    rect scissor; // empty until set
    ref<blend_state> blend;
    float blend_factor[4] = {1, 1, 1, 1};
    std::uint32_t sample_mask = 0xFFFFFFFFu;
    ref<render_target_view> targets[render_target_slots];
    // Grown or shrunk to the viewport's clipped width by each draw and kept between draws, so that
    // its memory is reused.
    std::vector<float4> colours; // one span of pixel-shader output
};

namespace {

// A blend factor as a + b x source alpha: every factor this device knows has that form,
// which keeps the blend loop free of branches.
struct linear_factor {
    // For example {1, -1} at a source alpha of 0.25 gives 1 - 0.25 = 0.75.
    float constant, per_source_alpha;
};

linear_factor factor_of(blend b) {
    switch (b) {
    case blend::zero: return {0, 0};
    case blend::one: return {1, 0};
    case blend::src_alpha: return {0, 1};
    case blend::inv_src_alpha: return {1, -1};
    }
    return {0, 0};
}

// Writes one span of shader output into a render-target row. UNORM targets clamp the
// shader's output to 0..1 before blending.
class output_merger {
  public:
    // Copies what it needs, so it keeps no pointer to the state. A null state takes the default
    // description: no blending, factors one and zero, all channels written. Only the first
    // target's entry is read, since draws write to slot 0 alone.
    explicit output_merger(const blend_state* state) {
        const render_target_blend_desc blend = state ? state->desc().render_target[0] : render_target_blend_desc{};
        m_blend = blend.blend_enable;
        m_mask = blend.render_target_write_mask & color_write_all;
        m_src = factor_of(blend.src_blend);
        m_dst = factor_of(blend.dest_blend);
        m_src_alpha = factor_of(blend.src_blend_alpha);
        m_dst_alpha = factor_of(blend.dest_blend_alpha);
        m_source_over = detail::blends_source_over(blend);
    }

    // `row` points at the span's first pixel, not at the start of the row. The quick path writes
    // all four channels, so a partial mask has to go through general(), and a mask of 0 writes
    // nothing.
    void write(std::uint8_t* row, const float4* colours, int count) const {
        if (m_mask == color_write_all && m_source_over)
            source_over(row, colours, count);
        else if (m_mask != 0)
            general(row, colours, count);
    }

  private:
    // The display's blend: colour = source x alpha + destination x (1 - alpha), alpha =
    // source alpha. Opaque and fully transparent pixels, the most common, take shortcuts
    // that give the same bytes.
    static void source_over(std::uint8_t* row, const float4* colours, int count) {
        for (int i = 0; i < count; ++i) {
            auto* p = row + 4 * std::ptrdiff_t(i);
            // Clamping comes first so that the exact comparisons below also catch alphas outside
            // the range: 1.2 becomes 1 and counts as opaque.
            const detail::v4f source = detail::saturate(detail::as_vector(colours[i]));
            const float a = source[3];
            if (a == 1.0f) {
                detail::store_texel(p, source);
            } else if (a == 0.0f) {
                // The destination's colour is multiplied by 1 and stays; only its alpha changes,
                // to the source's 0.
                p[3] = 0;
            } else {
                detail::blend_source_over(p, source);
            }
        }
    }

    // Handles blending switched off, other factor pairs and partial write masks, at the price of
    // computing each pixel in full.
    void general(std::uint8_t* row, const float4* colours, int count) const {
        for (int i = 0; i < count; ++i) {
            auto* p = row + 4 * std::ptrdiff_t(i);
            detail::v4f out = detail::saturate(detail::as_vector(colours[i]));
            if (m_blend) {
                const float a = out[3];
                // All four factors derive from the source's alpha. With src_alpha and
                // inv_src_alpha at alpha 0.25, a source of 0.8 over a destination of 0.4 gives 0.8
                // x 0.25 + 0.4 x 0.75 = 0.5.
                const float sf = m_src.constant + m_src.per_source_alpha * a;
                const float df = m_dst.constant + m_dst.per_source_alpha * a;
                const float saf = m_src_alpha.constant + m_src_alpha.per_source_alpha * a;
                const float daf = m_dst_alpha.constant + m_dst_alpha.per_source_alpha * a;
                const detail::v4f source_factor = {sf, sf, sf, saf};
                const detail::v4f destination_factor = {df, df, df, daf};
                // The sum can leave the range even when both inputs are within it: factors one and
                // one turn 0.7 and 0.6 into 1.3, which must be clamped before it is stored.
                out = detail::saturate(out * source_factor + detail::load_texel(p) * destination_factor);
            }
            // Converted aside first so that channels missing from the mask keep the target's
            // bytes. Bit k stands for byte k: a mask of 0x7 leaves alpha alone.
            std::uint8_t bytes[4];
            detail::store_texel(bytes, out);
            for (int k = 0; k < 4; ++k)
                if (m_mask & (1 << k))
                    p[k] = bytes[k];
        }
    }

    bool m_blend = false;
    bool m_source_over = false;
    std::uint8_t m_mask = color_write_all;
    linear_factor m_src{1, 0}, m_dst{0, 0}, m_src_alpha{1, 0}, m_dst_alpha{0, 0};
};

// A vertex after the vertex shader and the viewport transform.
struct transformed_vertex {
    detail::point pixel; // render-target pixels, y downwards
    // Used for the depth-clip test alone, as there is no depth buffer.
    double depth;
    float4 varyings[max_varyings];
    bool usable; // finite and in front of the eye
};

// The number of 32-bit floats an attribute occupies, so its size in bytes is four times this.
// Formats that are not float formats give 0, and nothing is copied for them.
std::uint32_t components_of(format fmt) {
    switch (fmt) {
    case format::r32_float: return 1;
    case format::r32g32_float: return 2;
    case format::r32g32b32_float: return 3;
    case format::r32g32b32a32_float: return 4;
    default: return 0;
    }
}

// Indexes the components from x onwards, relying on their lying next to each other in memory; k
// must be 0 to 3.
inline float component(const float4& v, int k) {
    return (&v.x)[k];
}
inline float& component(float4& v, int k) {
    return (&v.x)[k];
}

} // namespace

device_context::device_context() : m_state(std::make_unique<state>()) {}
// Defined here because unique_ptr needs the complete state type to delete it, and the header only
// declares that type.
device_context::~device_context() = default;

void device_context::ia_set_input_layout(const ref<input_layout>& layout) {
    m_state->layout = layout;
}

void device_context::ia_set_vertex_buffers(std::uint32_t start_slot, std::uint32_t count, const ref<buffer>* buffers,
                                           const std::uint32_t* strides, const std::uint32_t* offsets) {
    // Stops at the last slot: start 14 with count 4 sets slots 14 and 15 and drops the other two.
    // A null `buffers` unbinds the slots, and null strides or offsets become 0.
    for (std::uint32_t i = 0; i < count && start_slot + i < vertex_buffer_slots; ++i) {
        const auto slot = start_slot + i;
        m_state->vertex_buffers[slot] = buffers ? buffers[i] : nullptr;
        m_state->strides[slot] = strides ? strides[i] : 0;
        m_state->offsets[slot] = offsets ? offsets[i] : 0;
    }
}

// The format is not checked here; a draw returns without effect unless it is r16_uint or r32_uint.
void device_context::ia_set_index_buffer(const ref<buffer>& indices, format fmt, std::uint32_t offset) {
    m_state->index_buffer = indices;
    m_state->index_format = fmt;
    m_state->index_offset = offset;
}

void device_context::ia_set_primitive_topology(primitive_topology topology) {
    m_state->topology = topology;
}
void device_context::vs_set_shader(const ref<vertex_shader>& shader) {
    m_state->vs = shader;
}
void device_context::ps_set_shader(const ref<pixel_shader>& shader) {
    m_state->ps = shader;
}

// A null array unbinds the whole range, and a null entry unbinds its own slot. Slots outside the
// range keep what they had.
void device_context::ps_set_shader_resources(std::uint32_t start_slot, std::uint32_t count,
                                             const ref<shader_resource_view>* views) {
    for (std::uint32_t i = 0; i < count && start_slot + i < shader_resource_slots; ++i)
        m_state->views[start_slot + i] = views ? views[i] : nullptr;
}

void device_context::ps_set_samplers(std::uint32_t start_slot, std::uint32_t count,
                                     const ref<sampler_state>* samplers) {
    for (std::uint32_t i = 0; i < count && start_slot + i < sampler_slots; ++i)
        m_state->samplers[start_slot + i] = samplers ? samplers[i] : nullptr;
}

void device_context::ps_set_constant_buffers(std::uint32_t start_slot, std::uint32_t count,
                                             const ref<buffer>* buffers) {
    for (std::uint32_t i = 0; i < count && start_slot + i < constant_buffer_slots; ++i)
        m_state->constants[start_slot + i] = buffers ? buffers[i] : nullptr;
}

void device_context::rs_set_state(const ref<rasterizer_state>& state) {
    m_state->rasterizer = state;
}

void device_context::rs_set_viewports(std::uint32_t count, const viewport* viewports) {
    // A count of 0 or a null pointer takes the viewport away, after which draws do nothing until
    // another is set. Viewports after the first are not kept.
    m_state->has_viewport = count > 0 && viewports;
    if (m_state->has_viewport)
        m_state->vp = viewports[0];
}

void device_context::rs_set_scissor_rects(std::uint32_t count, const rect* rects) {
    m_state->scissor = count > 0 && rects ? rects[0] : rect{};
}

void device_context::om_set_blend_state(const ref<blend_state>& state, const float blend_factor[4],
                                        std::uint32_t sample_mask) {
    m_state->blend = state;
    for (int k = 0; k < 4; ++k)
        m_state->blend_factor[k] = blend_factor ? blend_factor[k] : 1.0f;
    m_state->sample_mask = sample_mask;
}

void device_context::om_set_render_targets(std::uint32_t count, const ref<render_target_view>* views) {
    // Walks every slot rather than the first `count`, so that views left from an earlier, longer
    // call are released too. This matters to a swap chain, whose resize fails while a view holds
    // its back buffer.
    for (std::uint32_t slot = 0; slot < render_target_slots; ++slot)
        m_state->targets[slot] = (views && slot < count) ? views[slot] : nullptr;
}

// Fills the whole texture whatever the viewport, write mask or blend state say. The view need not
// be bound.
void device_context::clear_render_target_view(const ref<render_target_view>& view, const float color[4]) {
    if (!view || !color)
        return;
    auto& texture = *view->texture();
    const std::uint8_t texel[4] = {detail::to_unorm(color[0]), detail::to_unorm(color[1]), detail::to_unorm(color[2]),
                                   detail::to_unorm(color[3])};
    // Marks every row as written and counts a single write, however many texels follow.
    auto* p = texture.write_rows(0, texture.height());
    // Rows are packed without padding, so the texture can be filled as one run of texels.
    const std::size_t texels = std::size_t(texture.width()) * texture.height();
    for (std::size_t i = 0; i < texels; ++i)
        std::memcpy(p + 4 * i, texel, 4);
}

void device_context::update_subresource(const ref<texture2d>& texture, std::uint32_t subresource, const box* region,
                                        const void* data, std::uint32_t row_pitch, std::uint32_t) {
    if (!texture || !data || subresource != 0)
        return;
    const box whole{0, 0, 0, texture->width(), texture->height(), 1};
    const box& b = region ? *region : whole;
    // Requiring left < right and top < bottom refuses empty boxes and also keeps the unsigned
    // subtractions below from wrapping round. The box's front and back are not looked at.
    if (b.right > texture->width() || b.bottom > texture->height() || b.left >= b.right || b.top >= b.bottom)
        return;
    const std::size_t bytes = std::size_t(b.right - b.left) * 4;
    // With a shorter pitch the source rows would overlap.
    if (row_pitch < bytes)
        return;
    const auto* source = static_cast<const std::uint8_t*>(data);
    // Taken after all the checks, so that a refused update neither counts as a write nor marks
    // rows. The pointer is to the whole texture, hence the row and column offsets below.
    std::uint8_t* pixels = texture->write_rows(b.top, b.bottom, b.left, b.right);
    // The source starts at the box's corner, not the texture's. For a box with left 2, top 3 and
    // right 6, row 4 copies 16 bytes from one row_pitch into the source to byte 8 of texture row
    // 4.
    for (std::uint32_t y = b.top; y < b.bottom; ++y)
        std::memcpy(pixels + std::size_t(y) * texture->row_pitch() + std::size_t(b.left) * 4,
                    source + std::size_t(y - b.top) * row_pitch, bytes);
}

void device_context::update_subresource(const ref<buffer>& target, std::uint32_t subresource, const box* region,
                                        const void* data, std::uint32_t, std::uint32_t) {
    if (!target || !data || subresource != 0)
        return;
    // For a buffer the box's left and right are byte offsets, and `data` holds the bytes from left
    // onwards. An empty range or one past the end is refused whole, not shortened.
    const std::size_t left = region ? region->left : 0;
    const std::size_t right = region ? region->right : target->size();
    if (left >= right || right > target->size())
        return;
    std::memcpy(target->data() + left, data, right - left);
}

// Works in stages: check the state, find the writable rectangle, resolve resources, then try the
// texel copy before the general triangle or line path. Incomplete state makes it return silently.
// The lambdas share the locals around them, above all `span`, which the span callbacks fill before
// calling shade.
void device_context::draw_indexed(std::uint32_t index_count, std::uint32_t start_index, std::int32_t base_vertex) {
    auto& s = *m_state;
    if (!s.vs || !s.ps || !s.layout || !s.targets[0] || !s.has_viewport || !s.index_buffer)
        return;
    if (s.topology != primitive_topology::triangle_list && s.topology != primitive_topology::line_list)
        return;
    const std::uint32_t index_size =
        s.index_format == format::r32_uint ? 4 : (s.index_format == format::r16_uint ? 2 : 0);
    if (index_size == 0)
        return;

    texture2d& target = *s.targets[0]->texture();
    const auto& vp = s.vp;
    // The pixels whose centres lie inside the viewport, within the render target.
    // (NaN gives an empty rectangle.)
    auto first_pixel = [](double edge) {
        // Pixel i has its centre at i + 0.5, so an edge at 10.5 gives 10 and one at 10.6 gives 11.
        // The same rounding serves as the exclusive right and bottom end, so viewports that share
        // an edge neither overlap nor leave a gap.
        const double v = std::ceil(edge - 0.5);
        // Limited before the conversion because turning a double beyond int's range into an int is
        // undefined. NaN fails the first comparison and takes the low limit.
        return v > -1e9 ? (v < 1e9 ? int(v) : int(1e9)) : int(-1e9);
    };
    detail::clip_rect clip{
        std::max(0, first_pixel(vp.top_left_x)),
        std::max(0, first_pixel(vp.top_left_y)),
        std::min(int(target.width()), first_pixel(double(vp.top_left_x) + vp.width)),
        std::min(int(target.height()), first_pixel(double(vp.top_left_y) + vp.height)),
    };
    // Without a bound state the defaults apply: back faces culled, depth clipping on, scissor off.
    const rasterizer_desc rasterizer = s.rasterizer ? s.rasterizer->desc() : rasterizer_desc{};
    // The pixels the draw may write: within the scissor rectangle too where the state enables it.
    // Coverage is found within the viewport alone and cut afterwards (rows as they are found,
    // columns where a span is written), so that every pixel inside gets the very bytes it gets
    // without the scissor.
    detail::clip_rect written = clip;
    if (rasterizer.scissor_enable) {
        written.x0 = std::max(written.x0, s.scissor.left);
        written.y0 = std::max(written.y0, s.scissor.top);
        written.x1 = std::min(written.x1, s.scissor.right);
        written.y1 = std::min(written.y1, s.scissor.bottom);
    }
    // Leaves before any vertex is read or any row marked as written. Since `written` lies within
    // `clip`, going on also means that `clip` has a positive width.
    if (written.empty())
        return;

    // Resolve the pixel stage's resources once for the whole draw.
    pixel_stage stage;
    for (std::uint32_t i = 0; i < shader_resource_slots; ++i)
        stage.m_textures[i] = s.views[i] ? s.views[i]->texture().get() : nullptr;
    for (std::uint32_t i = 0; i < sampler_slots; ++i)
        stage.m_samplers[i] = s.samplers[i] ? &s.samplers[i]->desc() : nullptr;
    for (std::uint32_t i = 0; i < constant_buffer_slots; ++i) {
        stage.m_constants[i] = s.constants[i] ? reinterpret_cast<const float*>(s.constants[i]->data()) : nullptr;
        // Counted in whole floats: 20 bytes give 5, and a remainder is dropped.
        stage.m_constant_counts[i] = s.constants[i] ? s.constants[i]->size() / sizeof(float) : 0;
    }
    const output_merger merger(s.blend.get());
    const auto& vs = s.vs->code();
    const auto& ps = s.ps->code();
    // Only varyings that the vertex shader writes and the pixel shader takes need interpolating.
    const int varyings = int(std::min(vs.varying_count, ps.varying_count));
    const auto& fetches = s.layout->fetches();
    // transform() looks up one fetch for each shader input, so a layout with fewer entries cannot
    // be used.
    if (fetches.size() < vs.input_count)
        return;
    // Spans are found within the viewport, so its width is enough for the longest one, including
    // pixels the scissor later cuts away.
    s.colours.resize(std::size_t(clip.x1 - clip.x0));

    auto read_index = [&](std::uint32_t position) -> std::uint32_t {
        // A byte position: with index_offset 8, start_index 3, position 2 and 16-bit indices it is
        // 8 + 5 x 2 = 18.
        const std::size_t at = s.index_offset + (std::size_t(start_index) + position) * index_size;
        if (at + index_size > s.index_buffer->size())
            return 0; // out-of-range index reads give 0
        if (index_size == 4) {
            std::uint32_t v;
            std::memcpy(&v, s.index_buffer->data() + at, 4);
            return v;
        }
        std::uint16_t v;
        std::memcpy(&v, s.index_buffer->data() + at, 2);
        return v;
    };

    auto transform = [&](std::uint32_t position) {
        // Signed 64-bit, so that a negative base_vertex can give a negative vertex number, caught
        // below, instead of wrapping round to a large one.
        const std::int64_t vertex = std::int64_t(base_vertex) + read_index(position);
        float4 inputs[16];
        for (std::uint32_t i = 0; i < vs.input_count; ++i) {
            const auto& f = fetches[i];
            // Components the format lacks keep these values: an r32g32_float holding (3, 4)
            // reaches the shader as (3, 4, 0, 1).
            float values[4] = {0, 0, 0, 1};
            const auto components = components_of(f.fmt);
            const auto& vb = s.vertex_buffers[f.slot];
            // Buffer offset, whole vertices, then the element's place in its vertex: offset 16,
            // vertex 3, stride 20 and element offset 12 give 16 + 60 + 12 = 88.
            const std::int64_t at = std::int64_t(s.offsets[f.slot]) + vertex * s.strides[f.slot] + f.offset;
            if (vb && vertex >= 0 && at >= 0 && std::size_t(at) + std::size_t(components) * 4 <= vb->size())
                std::memcpy(values, vb->data() + at, std::size_t(components) * 4);
            else
                std::fill(values, values + 4, 0.0f); // out-of-range vertex reads give 0
            inputs[i] = {values[0], values[1], values[2], values[3]};
        }
        vs_output out;
        vs.main(inputs, out);
        transformed_vertex t;
        const double w = out.position.w;
        // A w of 0 gives infinities or NaN here rather than a trap; `usable` below rules such a
        // vertex out.
        const double x = out.position.x / w, y = out.position.y / w;
        // Maps -1..1 onto the viewport, with y turned over because rows count downwards. In a
        // viewport 200 wide at 0, x = 0.5 lands on 150; y = 1 lands on the top edge.
        t.pixel = {double(vp.top_left_x) + (x + 1.0) * 0.5 * vp.width,
                   double(vp.top_left_y) + (1.0 - y) * 0.5 * vp.height};
        t.depth = out.position.z / w;
        // Primitives are not cut at the eye: one unusable vertex drops the whole triangle or line.
        t.usable = w > 0 && std::isfinite(t.pixel.x) && std::isfinite(t.pixel.y);
        std::copy(out.varyings, out.varyings + max_varyings, t.varyings);
        return t;
    };

    // Rejects a primitive only when all its vertices lie beyond the same end of the depth range;
    // one that straddles an end is drawn whole.
    auto depth_clipped = [&](const transformed_vertex* v, int n) {
        if (!rasterizer.depth_clip_enable)
            return false;
        const bool all_near = std::all_of(v, v + n, [](const auto& t) { return t.depth < 0; });
        const bool all_far = std::all_of(v, v + n, [](const auto& t) { return t.depth > 1; });
        return all_near || all_far;
    };

    // Spans come row by row within the viewport: the whole span is shaded (a pixel's colour
    // depends on where its span starts) and the part within the scissor written.
    pixel_span span;
    // Expects span.varyings to be filled for x_begin already. The row test matters for lines,
    // whose spans are found in the whole viewport; triangle spans are limited to the scissor's
    // rows beforehand.
    auto shade = [&](int row, int x_begin, int x_end) {
        if (row < written.y0 || row >= written.y1)
            return;
        // For a span 10 to 50 and a scissor of 20 to 30, all 40 pixels are shaded, but only
        // colours 10 to 19 are written, to columns 20 to 29.
        const int first = std::max(x_begin, written.x0), end = std::min(x_end, written.x1);
        if (first >= end)
            return;
        span.x = x_begin;
        span.y = row;
        span.count = x_end - x_begin;
        ps.main(span, stage, s.colours.data());
        // Marks just the columns about to be written, so the texture's record does not grow by
        // pixels the scissor cut away.
        auto* pixels =
            target.write_rows(std::uint32_t(row), std::uint32_t(row) + 1, std::uint32_t(first), std::uint32_t(end));
        merger.write(pixels + std::size_t(row) * target.row_pitch() + std::size_t(first) * 4,
                     s.colours.data() + (first - x_begin), end - first);
    };
    // Coverage of triangles needs no rows beyond the scissor's (each row's span is found alone).
    const detail::clip_rect rows{clip.x0, written.y0, clip.x1, written.y1};

    // Culling must be off because this path does not look at the triangles' winding, and there
    // must be a varying because texture coordinates are taken from the first one's x and y.
    if (s.topology == primitive_topology::triangle_list && index_count == 6 && varyings >= 1 &&
        ps.form == pixel_shader_form::textured_times_constant && rasterizer.cull == cull_mode::none) {
        // Two triangles of a textured shader: copied as texel rows when they put texels one to
        // one onto pixels.
        detail::texel_copy_draw copy;
        bool copyable = true;
        transformed_vertex corners[6];
        for (std::uint32_t i = 0; i < 6; ++i) {
            corners[i] = transform(i);
            copyable = copyable && corners[i].usable;
            copy.vertices[i] = {corners[i].pixel, corners[i].varyings[0].x, corners[i].varyings[0].y};
        }
        // Tested for each triangle separately, as the general path would drop one and still draw
        // the other.
        copyable = copyable && !depth_clipped(corners, 3) && !depth_clipped(corners + 3, 3);
        // The rectangle already cut by the scissor, since the copy does not go through shade().
        copy.clip = written;
        copy.texture = stage.m_textures[0];
        copy.sampler = stage.m_samplers[0];
        copy.constants = stage.m_constants[0];
        copy.constant_count = stage.m_constant_counts[0];
        copy.blend = s.blend ? &s.blend->desc().render_target[0] : nullptr;
        copy.target = &target;
        // When the copy is declined, the general path below starts over and transforms the
        // vertices again.
        if (copyable && detail::copy_texels(copy))
            return;
    }

    if (s.topology == primitive_topology::triangle_list) {
        // Indices left over after the last full triangle are ignored: 8 indices draw two
        // triangles.
        for (std::uint32_t first = 0; first + 3 <= index_count; first += 3) {
            const transformed_vertex v[3] = {transform(first), transform(first + 1), transform(first + 2)};
            if (!v[0].usable || !v[1].usable || !v[2].usable || depth_clipped(v, 3))
                continue;
            // Interpolation uses the snapped positions, as coverage does.
            const detail::point corners[3] = {v[0].pixel, v[1].pixel, v[2].pixel};
            const auto snapped = detail::snap_for_interpolation(corners);
            const double* px = snapped.px;
            const double* py = snapped.py;
            const double det = snapped.det;
            // A triangle whose snapped corners lie on one line has no area and no defined slopes.
            if (det == 0 || !std::isfinite(det))
                continue;
            // Positive area is clockwise on screen, which is a front face unless the state
            // says counter-clockwise.
            const bool front = (det > 0) != rasterizer.front_counter_clockwise;
            if ((rasterizer.cull == cull_mode::front && front) || (rasterizer.cull == cull_mode::back && !front))
                continue;
            // Affine interpolation has the same slopes all over the triangle, so they are found
            // once and shared by all its spans.
            float4 ddx[max_varyings], ddy[max_varyings];
            for (int k = 0; k < varyings; ++k)
                for (int c = 0; c < 4; ++c) {
                    const auto slopes =
                        detail::slopes_of(snapped, component(v[0].varyings[k], c), component(v[1].varyings[k], c),
                                          component(v[2].varyings[k], c));
                    component(ddx[k], c) = slopes.ddx;
                    component(ddy[k], c) = slopes.ddy;
                }
            detail::triangle_spans(corners, clip, rows, [&](int row, int x_begin, int x_end) {
                // Distance from vertex 0 to the centre of the span's first pixel: x_begin 10 and
                // px[0] 8.25 give 2.25. A varying of 0.5 there with ddx 0.1 then starts at 0.725
                // on the vertex's own row. Each span is worked out from the vertex afresh, so
                // rounding does not build up from row to row.
                const double cx = x_begin + 0.5 - px[0];
                const double cy = row + 0.5 - py[0];
                for (int k = 0; k < varyings; ++k) {
                    auto& out = span.varyings[k];
                    for (int c = 0; c < 4; ++c)
                        component(out.start, c) =
                            float(component(v[0].varyings[k], c) + double(component(ddx[k], c)) * cx +
                                  double(component(ddy[k], c)) * cy);
                    out.ddx = ddx[k];
                    out.ddy = ddy[k];
                }
                shade(row, x_begin, x_end);
            });
        }
        return;
    }

    // Each pair of indices is a line of its own; an odd one at the end is ignored.
    for (std::uint32_t first = 0; first + 2 <= index_count; first += 2) {
        const transformed_vertex v[2] = {transform(first), transform(first + 1)};
        if (!v[0].usable || !v[1].usable || depth_clipped(v, 2))
            continue;
        // `t` is the position along the line at the span's first pixel, and the other two are its
        // change per pixel across and down. A varying going from 2 to 6 starts at 3 for t = 0.25,
        // and a dt_dx of 0.1 gives it a ddx of 0.4.
        detail::line_spans(v[0].pixel, v[1].pixel, clip,
                           [&](int row, int x_begin, int x_end, double t, double dt_dx, double dt_dy) {
                               for (int k = 0; k < varyings; ++k) {
                                   auto& out = span.varyings[k];
                                   for (int c = 0; c < 4; ++c) {
                                       const double a = component(v[0].varyings[k], c);
                                       const double d = double(component(v[1].varyings[k], c)) - a;
                                       component(out.start, c) = float(a + d * t);
                                       component(out.ddx, c) = float(d * dt_dx);
                                       component(out.ddy, c) = float(d * dt_dy);
                                   }
                               }
                               shade(row, x_begin, x_end);
                           });
    }
}

} // namespace d3d11
