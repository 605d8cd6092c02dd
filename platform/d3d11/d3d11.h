#pragma once
// A software Direct3D 11 device: the part of Direct3D 11 and DXGI that the display library
// draws with, rasterised on the CPU.
//
// What it offers: a device and its immediate context, a swap chain per window whose single
// back buffer keeps its pixels between presents, RGBA8 textures with shader-resource and
// render-target views, point, linear and min-linear/mag-point samplers with wrap or clamp
// addressing, the source-alpha blend, vertex, index and constant buffers, indexed draws of
// triangle lists and line lists, one scissor rectangle (that of viewport 0), and presents told
// their dirty rectangles (present1). Shaders are C++ functions (see shader_code.h).
//
// Every texture keeps which of its rows were written since its record was last reset, and where
// in them (see texture2d::written()); a swap chain's present resets its back buffer's and compares
// with the last present only what was written since, within the dirty rectangles it is given.
//
// Objects are reference counted like COM objects: a `ref<T>` is one reference, resetting it
// releases it, and whatever the context has bound keeps its own reference until it is
// unbound or replaced. Calls that can fail return an `hresult`; negative means failure.
//
// Rasterisation follows Direct3D's rules: pixel centres at +0.5, vertex positions snapped
// to 1/256 pixel, the top-left fill rule for triangles, and for lines one pixel per step
// along the major axis for every pixel centre from the first point (included) to the last
// (excluded); where a line's minor coordinate falls exactly on a pixel boundary it takes
// the pixel to the right of, or below, that boundary. Varyings are interpolated affinely
// (the program's vertex shader always writes w = 1).
//
// Not offered, because the program never asks for it: depth and stencil buffers, mip levels
// beyond the top one (a texture may declare a full chain, only level 0 is stored, written
// and sampled), multisampling, wireframe fill, scissor rectangles beyond the first,
// instancing, formats other than those listed in `format`, Map/Unmap and CPU-readable
// textures, scrolling presents. A request for one of these is rejected with e_invalidarg. Sharing a texture with
// another API is not possible: the shared flag is accepted and recorded, and nothing else can open the texture.

#include "platform/d3d11/row_set.h"
#include "platform/d3d11/shader_code.h"
#include "platform/d3d11/window.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace d3d11 {

template <typename T> using ref = std::shared_ptr<T>;

// Results, with the numbers their Windows counterparts have.
using hresult = std::int32_t;
inline constexpr hresult s_ok = 0;
inline constexpr hresult s_false = 1;
inline constexpr hresult e_fail = static_cast<hresult>(0x80004005u);
inline constexpr hresult e_invalidarg = static_cast<hresult>(0x80070057u);
inline constexpr hresult e_outofmemory = static_cast<hresult>(0x8007000Eu);
inline constexpr hresult dxgi_error_invalid_call = static_cast<hresult>(0x887A0001u);
inline constexpr hresult dxgi_error_unsupported = static_cast<hresult>(0x887A0004u);
inline constexpr hresult dxgi_error_device_removed = static_cast<hresult>(0x887A0005u);
// Present's answer for a window that cannot be seen (gone, hidden, zero-sized): not an error.
inline constexpr hresult dxgi_status_occluded = static_cast<hresult>(0x087A0001u);
constexpr bool failed(hresult result) {
    return result < 0;
}
constexpr bool succeeded(hresult result) {
    return result >= 0;
}

// The version constant the device and swap chain creation expects.
inline constexpr std::uint32_t sdk_version = 7;
// The largest side of a 2-D texture (feature level 11_0).
inline constexpr std::uint32_t max_texture_dimension = 16384;

// Hardware needs a GPU, and there is none: only WARP, the CPU rasteriser, succeeds.
// SOFTWARE needs a rasteriser module, which nobody supplies.
enum class driver_type { hardware, warp, software };
enum class feature_level : std::uint32_t { level_10_0 = 0xA000, level_10_1 = 0xA100, level_11_0 = 0xB000 };

enum class format {
    unknown,
    r8g8b8a8_unorm,
    r32_uint,
    r16_uint,
    r32_float,
    r32g32_float,
    r32g32b32_float,
    r32g32b32a32_float,
};

enum class usage { default_usage, immutable, dynamic, staging };

enum bind_flag : std::uint32_t {
    bind_vertex_buffer = 0x1,
    bind_index_buffer = 0x2,
    bind_constant_buffer = 0x4,
    bind_shader_resource = 0x8,
    bind_render_target = 0x20,
};
enum cpu_access_flag : std::uint32_t { cpu_access_write = 0x10000, cpu_access_read = 0x20000 };
enum resource_misc_flag : std::uint32_t { resource_misc_shared = 0x2 };

enum class filter { min_mag_mip_point, min_linear_mag_mip_point, min_mag_mip_linear };
enum class address_mode { wrap, clamp };
enum class comparison_func { never, less, equal, less_equal, greater, not_equal, greater_equal, always };

enum class primitive_topology { undefined, line_list, triangle_list };

enum class blend { zero, one, src_alpha, inv_src_alpha };
enum class blend_op { add };
enum color_write_flag : std::uint8_t { color_write_all = 0xF };

enum class fill_mode { solid, wireframe };
enum class cull_mode { none, front, back };

enum class input_classification { per_vertex_data, per_instance_data };
inline constexpr std::uint32_t append_aligned_element = 0xFFFFFFFFu;

enum class swap_effect { discard };
inline constexpr std::uint32_t usage_render_target_output = 0x20;

struct texture2d_desc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mip_levels = 1; // 0: the full chain
    std::uint32_t array_size = 1;
    format fmt = format::unknown;
    std::uint32_t sample_count = 1;
    std::uint32_t sample_quality = 0;
    usage use = usage::default_usage;
    std::uint32_t bind_flags = 0;
    std::uint32_t cpu_access_flags = 0;
    std::uint32_t misc_flags = 0;
};

struct buffer_desc {
    std::uint32_t byte_width = 0;
    usage use = usage::default_usage;
    std::uint32_t bind_flags = 0;
    std::uint32_t cpu_access_flags = 0;
    std::uint32_t misc_flags = 0;
    std::uint32_t structure_byte_stride = 0;
};

struct subresource_data {
    const void* data = nullptr;
    std::uint32_t row_pitch = 0;
    std::uint32_t slice_pitch = 0;
};

struct box {
    std::uint32_t left, top, front, right, bottom, back;
};

struct shader_resource_view_desc {
    format fmt = format::unknown; // unknown: the texture's format
    std::uint32_t most_detailed_mip = 0;
    std::uint32_t mip_levels = 0xFFFFFFFFu; // all levels from the most detailed one
};

struct sampler_desc {
    filter filtering = filter::min_mag_mip_linear;
    address_mode address_u = address_mode::clamp;
    address_mode address_v = address_mode::clamp;
    address_mode address_w = address_mode::clamp;
    float mip_lod_bias = 0;
    std::uint32_t max_anisotropy = 1;
    comparison_func comparison = comparison_func::never;
    std::array<float, 4> border_color{1, 1, 1, 1};
    float min_lod = -3.402823466e+38f;
    float max_lod = 3.402823466e+38f;
};

struct render_target_blend_desc {
    bool blend_enable = false;
    blend src_blend = blend::one;
    blend dest_blend = blend::zero;
    blend_op op = blend_op::add;
    blend src_blend_alpha = blend::one;
    blend dest_blend_alpha = blend::zero;
    blend_op op_alpha = blend_op::add;
    std::uint8_t render_target_write_mask = color_write_all;
};

struct blend_desc {
    bool alpha_to_coverage_enable = false;
    bool independent_blend_enable = false;
    std::array<render_target_blend_desc, 8> render_target{};
};

struct rasterizer_desc {
    fill_mode fill = fill_mode::solid;
    cull_mode cull = cull_mode::back;
    bool front_counter_clockwise = false;
    int depth_bias = 0;
    float depth_bias_clamp = 0;
    float slope_scaled_depth_bias = 0;
    bool depth_clip_enable = true;
    bool scissor_enable = false;
    bool multisample_enable = false;
    bool antialiased_line_enable = false;
};

struct input_element_desc {
    const char* semantic_name = nullptr;
    std::uint32_t semantic_index = 0;
    format fmt = format::unknown;
    std::uint32_t input_slot = 0;
    std::uint32_t aligned_byte_offset = 0;
    input_classification classification = input_classification::per_vertex_data;
    std::uint32_t instance_data_step_rate = 0;
};

// A scissor rectangle in render-target pixels: columns [left, right), rows [top, bottom).
struct rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct viewport {
    float top_left_x = 0;
    float top_left_y = 0;
    float width = 0;
    float height = 0;
    float min_depth = 0;
    float max_depth = 1;
};

struct point {
    std::int32_t x = 0, y = 0;
};

// What a present may be told of the frame it shows (DXGI's present parameters).
struct present_parameters {
    std::uint32_t dirty_rects_count = 0;
    const rect* dirty_rects = nullptr;
    const rect* scroll_rect = nullptr;
    const point* scroll_offset = nullptr;
};

struct swap_chain_desc {
    std::uint32_t width = 0; // 0: the window's client width
    std::uint32_t height = 0;
    std::uint32_t refresh_numerator = 0;
    std::uint32_t refresh_denominator = 0;
    format fmt = format::unknown;
    std::uint32_t sample_count = 1;
    std::uint32_t sample_quality = 0;
    std::uint32_t buffer_usage = 0;
    std::uint32_t buffer_count = 0;
    window_handle output_window = nullptr;
    bool windowed = true;
    swap_effect effect = swap_effect::discard;
    std::uint32_t flags = 0;
};

// A 2-D texture. Only the top level is stored: tightly packed RGBA rows of width x 4 bytes.
class texture2d {
  public:
    explicit texture2d(const texture2d_desc& desc);
    const texture2d_desc& desc() const { return m_desc; }
    std::uint32_t width() const { return m_desc.width; }
    std::uint32_t height() const { return m_desc.height; }
    std::uint32_t row_pitch() const { return m_desc.width * 4; }
    // The top level's bytes. The software device lets its owner look at them directly (a
    // real device would need a staging copy); writes go through the context.
    const std::uint8_t* data() const { return m_pixels.data(); }
    // Taking the bytes to write counts as a write (see writes()) of every row (see written()).
    std::uint8_t* data() {
        m_written.mark_all();
        ++m_writes;
        return m_pixels.data();
    }
    // How often the bytes were taken for writing: a present whose back buffer shows the same
    // count as at the previous one has nothing new to show.
    std::uint64_t writes() const { return m_writes; }

    // The device's own writes of rows [first, end) across columns [left, right) (within the
    // texture; every column by default): counts a write and marks what was written. Returns the
    // bytes of the whole texture, as data() does.
    std::uint8_t* write_rows(std::uint32_t first, std::uint32_t end, std::uint32_t left = 0,
                             std::uint32_t right = 0xFFFFFFFFu) {
        m_written.mark(int(first), int(std::min(end, height())), int(left), int(std::min(right, width())));
        ++m_writes;
        return m_pixels.data();
    }
    // What was written since forget_written() (every row of a new texture): the device marks what
    // each command writes, a clear every row, update_subresource the box, a draw the spans of the
    // rows it wrote into; bytes taken through data() mark every row.
    const detail::row_set& written() const { return m_written; }
    // Starts a new record: nothing written.
    void forget_written() { m_written.clear(); }

  private:
    texture2d_desc m_desc;
    std::vector<std::uint8_t> m_pixels;
    std::uint64_t m_writes = 0;
    detail::row_set m_written;
};

class buffer {
  public:
    explicit buffer(const buffer_desc& desc);
    const buffer_desc& desc() const { return m_desc; }
    const std::byte* data() const { return m_bytes.data(); }
    std::byte* data() { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

  private:
    buffer_desc m_desc;
    std::vector<std::byte> m_bytes;
};

class shader_resource_view {
  public:
    shader_resource_view(ref<texture2d> texture, const shader_resource_view_desc& desc)
        : m_texture(std::move(texture)), m_desc(desc) {}
    const ref<texture2d>& texture() const { return m_texture; }
    const shader_resource_view_desc& desc() const { return m_desc; }

  private:
    ref<texture2d> m_texture;
    shader_resource_view_desc m_desc;
};

class render_target_view {
  public:
    explicit render_target_view(ref<texture2d> texture) : m_texture(std::move(texture)) {}
    const ref<texture2d>& texture() const { return m_texture; }

  private:
    ref<texture2d> m_texture;
};

class sampler_state {
  public:
    explicit sampler_state(const sampler_desc& desc) : m_desc(desc) {}
    const sampler_desc& desc() const { return m_desc; }

  private:
    sampler_desc m_desc;
};

class blend_state {
  public:
    explicit blend_state(const blend_desc& desc) : m_desc(desc) {}
    const blend_desc& desc() const { return m_desc; }

  private:
    blend_desc m_desc;
};

class rasterizer_state {
  public:
    explicit rasterizer_state(const rasterizer_desc& desc) : m_desc(desc) {}
    const rasterizer_desc& desc() const { return m_desc; }

  private:
    rasterizer_desc m_desc;
};

class vertex_shader {
  public:
    explicit vertex_shader(const vertex_shader_code& code) : m_code(code) {}
    const vertex_shader_code& code() const { return m_code; }

  private:
    vertex_shader_code m_code;
};

class pixel_shader {
  public:
    explicit pixel_shader(const pixel_shader_code& code) : m_code(code) {}
    const pixel_shader_code& code() const { return m_code; }

  private:
    pixel_shader_code m_code;
};

// Where the input assembler finds each input of the vertex shader it was made for.
class input_layout {
  public:
    struct fetch {
        std::uint32_t slot;
        std::uint32_t offset;
        format fmt;
    };
    explicit input_layout(std::vector<fetch> fetches) : m_fetches(std::move(fetches)) {}
    // One entry per vertex-shader input, in the shader's input order.
    const std::vector<fetch>& fetches() const { return m_fetches; }

  private:
    std::vector<fetch> m_fetches;
};

class device_context;

class device {
  public:
    explicit device(feature_level level) : m_level(level) {}
    feature_level get_feature_level() const { return m_level; }

    // `initial` may be null; otherwise its first entry fills the top level.
    hresult create_texture2d(const texture2d_desc& desc, const subresource_data* initial, ref<texture2d>* out);
    hresult create_buffer(const buffer_desc& desc, const subresource_data* initial, ref<buffer>* out);
    // `desc` may be null: a view of the whole texture in its own format.
    hresult create_shader_resource_view(const ref<texture2d>& texture, const shader_resource_view_desc* desc,
                                        ref<shader_resource_view>* out);
    hresult create_render_target_view(const ref<texture2d>& texture, ref<render_target_view>* out);
    hresult create_sampler_state(const sampler_desc& desc, ref<sampler_state>* out);
    hresult create_blend_state(const blend_desc& desc, ref<blend_state>* out);
    hresult create_rasterizer_state(const rasterizer_desc& desc, ref<rasterizer_state>* out);
    hresult create_vertex_shader(const vertex_shader_code& code, ref<vertex_shader>* out);
    hresult create_pixel_shader(const pixel_shader_code& code, ref<pixel_shader>* out);
    // Checked against the shader's input signature: every input needs an element of the same
    // semantic name and index, in a float format with at least the input's components.
    hresult create_input_layout(const input_element_desc* elements, std::uint32_t count,
                                const vertex_shader_code& shader, ref<input_layout>* out);

  private:
    feature_level m_level;
};

// The immediate context: pipeline state and the commands that use it. Slots beyond the
// counts below are ignored.
class device_context {
  public:
    static constexpr std::uint32_t vertex_buffer_slots = 16;
    static constexpr std::uint32_t render_target_slots = 8;

    device_context();
    ~device_context();
    device_context(const device_context&) = delete;
    device_context& operator=(const device_context&) = delete;

    void ia_set_input_layout(const ref<input_layout>& layout);
    void ia_set_vertex_buffers(std::uint32_t start_slot, std::uint32_t count, const ref<buffer>* buffers,
                               const std::uint32_t* strides, const std::uint32_t* offsets);
    void ia_set_index_buffer(const ref<buffer>& indices, format fmt, std::uint32_t offset);
    void ia_set_primitive_topology(primitive_topology topology);
    void vs_set_shader(const ref<vertex_shader>& shader);
    void ps_set_shader(const ref<pixel_shader>& shader);
    void ps_set_shader_resources(std::uint32_t start_slot, std::uint32_t count, const ref<shader_resource_view>* views);
    // A null sampler samples with the default state (linear filtering, clamp addressing).
    void ps_set_samplers(std::uint32_t start_slot, std::uint32_t count, const ref<sampler_state>* samplers);
    void ps_set_constant_buffers(std::uint32_t start_slot, std::uint32_t count, const ref<buffer>* buffers);
    void rs_set_state(const ref<rasterizer_state>& state);
    void rs_set_viewports(std::uint32_t count, const viewport* viewports);
    // The scissor rectangle of viewport 0 is the first one; a count of 0 (or null) sets an empty
    // one, as is the initial one. While the bound rasterizer state enables the scissor test, draws
    // write only pixels inside it (within the viewport and the render target, as always);
    // clear_render_target_view ignores it.
    void rs_set_scissor_rects(std::uint32_t count, const rect* rects);
    // A null state blends with the default (blending off, all channels written).
    void om_set_blend_state(const ref<blend_state>& state, const float blend_factor[4], std::uint32_t sample_mask);
    // Binds `count` views to the first slots and unbinds the others; a count of 0 unbinds all.
    // There are no depth buffers, so there is no depth argument.
    void om_set_render_targets(std::uint32_t count, const ref<render_target_view>* views);

    void clear_render_target_view(const ref<render_target_view>& view, const float color[4]);
    // Writes level 0 of a texture (subresource 0) or a whole buffer; `region` null means all
    // of it. Other subresources are ignored.
    void update_subresource(const ref<texture2d>& texture, std::uint32_t subresource, const box* region,
                            const void* data, std::uint32_t row_pitch, std::uint32_t depth_pitch);
    void update_subresource(const ref<buffer>& target, std::uint32_t subresource, const box* region, const void* data,
                            std::uint32_t row_pitch, std::uint32_t depth_pitch);
    void draw_indexed(std::uint32_t index_count, std::uint32_t start_index, std::int32_t base_vertex);

  private:
    struct state;
    std::unique_ptr<state> m_state;
};

class swap_chain {
  public:
    swap_chain(const swap_chain_desc& desc, ref<texture2d> back_buffer);
    ~swap_chain();
    const swap_chain_desc& desc() const { return m_desc; }
    // Buffer 0 is the only one.
    hresult get_buffer(std::uint32_t index, ref<texture2d>* out);
    // Fails with dxgi_error_invalid_call while anyone but the swap chain holds the back buffer
    // (a view of it, a reference from get_buffer). Count 0 and format unknown keep what there
    // is; a width or height of 0 takes the window's client size. The new buffer is zeroed.
    hresult resize_buffers(std::uint32_t count, std::uint32_t width, std::uint32_t height, format fmt,
                           std::uint32_t flags);
    // Shows the back buffer in the window (stretched to the client area when their sizes
    // differ) and keeps the back buffer's pixels as they are. A window that is gone or not
    // exposed gives dxgi_status_occluded (not a failure). Of the back buffer, only what was
    // written since the last present (texture2d::written()) is compared with it, and the back
    // buffer's record of what was written starts anew.
    hresult present(std::uint32_t sync_interval, std::uint32_t flags);
    // present with parameters: `dirty_rects_count` rectangles of the back buffer outside which
    // nothing changed since the last present (none, or null parameters: the whole buffer may
    // have); only those parts are compared and shown. Scrolling is not offered: a scroll
    // rectangle or offset gives e_invalidarg, as does a dirty rectangle outside the buffer.
    hresult present1(std::uint32_t sync_interval, std::uint32_t flags, const present_parameters* parameters);
    // Whether the last present found a back buffer whose colours differ from those of the
    // present before it (a first present, or one after resize_buffers, always does; alpha is not
    // shown and does not count). Only what changed is copied into the window, and nothing when nothing changed.
    // The software device's own (for its tests): a real swap chain tells nothing of the kind, so
    // the program does not ask (tests/tools/check_device_seams.py).
    bool last_present_changed() const { return m_last_changed; }
    // The bytes the back buffer holds: a smaller buffer lets go of the larger one's. (The last
    // present's colours are the window's frame, kept by the window's surface.)
    std::size_t held_bytes() const;

  private:
    swap_chain_desc m_desc;
    QPointer<QWindow> m_window; // like a window handle: null once the window is gone
    ref<texture2d> m_back_buffer;
    // Whether the back buffer was presented since it was made, and its write count then.
    bool m_presented_once = false;
    std::uint64_t m_presented_writes = 0;
    // What a present compares, and its dirty rectangles (kept to reuse their memory).
    detail::row_set m_compared, m_dirty;
    // The stamp the window's surface was given at the last present: a surface showing another
    // stamp (made anew, or shown by another swap chain since) is given the whole frame.
    std::uint64_t m_stamp = 0;
    bool m_last_changed = true;
};

// Tries one driver type and the feature levels in the given order; all four outputs are set
// on success, none on failure. `adapter` and `software` must be null; there are no creation
// flags this device knows.
hresult create_device_and_swap_chain(void* adapter, driver_type type, void* software, std::uint32_t flags,
                                     const feature_level* levels, std::uint32_t level_count, std::uint32_t sdk,
                                     const swap_chain_desc* desc, ref<swap_chain>* chain, ref<device>* created,
                                     feature_level* level, ref<device_context>* context);

} // namespace d3d11
