#pragma once
// The Direct3D 11 side of one display engine: the device, the swap chain of the display
// window, the two fixed shaders and pipeline states, the textures the back ends fill and
// frame composition draws, and glyph text and screenshots.
//
// Everything on screen goes through one pipeline: textured triangles or lines in normalised
// device coordinates of the current viewport (x to the right, y upwards, -1 to 1), one
// texture and one tint per draw, blended with source alpha into the back buffer, which keeps
// its pixels between presents and is presented once per engine update.
//
// The renderer has no lock of its own: it is used only inside the display library's
// exported calls, under the process-wide display mutex.

#include "display/glyph_text.h"
#include "platform/d3d11/d3d11.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// A failed device result, with its text "HRESULT of 0x%08X".
class HrException : public std::runtime_error {
  public:
    explicit HrException(d3d11::hresult hr);
    d3d11::hresult result() const { return m_hr; }

  private:
    d3d11::hresult m_hr;
};

// The one vertex format: a position in normalised device coordinates (z always 0) and a
// texture coordinate, (0, 0) being the first texel of the first row.
struct texVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(texVertex) == 20, "texVertex is 20 bytes without padding");

struct float2 {
    float x, y;
};
// The four corners of a quad (positions or texture coordinates); a quad is drawn as the
// triangles 0, 1, 2 and 0, 2, 3.
using quad_points = std::array<float2, 4>;

class displayRenderer {
  public:
    // The largest side of any texture.
    static constexpr int max_texture_size = int(d3d11::max_texture_dimension);

    // Loads the font, then binds to the calling thread's active window and creates the
    // device, the swap chain and everything drawing needs. Throws std::runtime_error for a
    // font failure and HrException when no device can be made or a pipeline object fails.
    displayRenderer();
    ~displayRenderer();
    displayRenderer(const displayRenderer&) = delete;
    displayRenderer& operator=(const displayRenderer&) = delete;

    // Texture (re)creation: each releases the old texture and its sampler and records the
    // width. Shared textures are meant for a back end that writes them on the device.
    void create_texture_1d(uint32_t width, uint32_t height);
    void create_shared_texture_1d(uint32_t width, uint32_t height);
    void create_render_texture_1d(uint32_t width, uint32_t height);
    void create_texture_2d(uint32_t width, uint32_t height);
    void create_shared_texture_2d(uint32_t width, uint32_t height);
    void create_colormap_texture();

    // Frame operations, in the order the engine's update calls them.
    // Rebuilds the back buffer when any value differs from the last call, then sets the
    // viewport (x, y from the window's top-left corner, in pixels).
    void set_viewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void bind_render_target();
    // Clears to (1, 1, 1, 0) on a white background, else (0, 0, 0, 0).
    void clear();
    // A failed present rebuilds the back buffer (which may throw HrException).
    void present();
    // Whether the last present found the back buffer changed since the one before it.
    bool last_present_changed() const { return !m_swap_chain || m_swap_chain->last_present_changed(); }
    // Resizes the swap chain to the window's client area and makes a new view of its buffer.
    // Throws HrException with the failing result.
    void recreate_back_buffer();

    // Frames that repeat the one before but for the rows of an image. Until the next present,
    // the draws write only the pixels of the image drawn at `positions` with `texcoords` in
    // the rows that show the texel rows flagged in `texel_rows` (one flag per row of the
    // texture, its first row first), and a row either side of each (a filtered draw reaches
    // its neighbours). The image must be opaque. False, and nothing restricted, for a quad
    // that is not axis-aligned or an empty texture.
    bool restrict_to_image_rows(const std::vector<uint8_t>& texel_rows, const quad_points& positions,
                                const quad_points& texcoords);
    // Whether the draws since the last present repeat those of the frame before it over that
    // frame's whole picture, so that a frame restricted to rows left everything else right:
    // the same draws with the same parameters and texture contents (a lent image's texels
    // aside), the same back buffer, untouched since that frame was presented, the lent image
    // drawn first and everything after it inside it (or an opaque line).
    bool frame_repeats() const;
    // Forgets the draws since the last present and lifts the restriction: the caller draws
    // its frame again, whole.
    void start_frame_over();
    // Tests: whether restrict_to_image_rows may restrict (on unless switched off; off, frames
    // are drawn whole), and the frames presented restricted so far in the process, with the
    // rows they drew.
    static void allow_restricted_frames(bool allowed);
    static uint64_t restricted_presents();
    static uint64_t restricted_present_rows();

    // Drawing. `points` hold x0, y0, x1, y1, ...: each pair of points is one segment; a
    // trailing unpaired point draws nothing. Lines are opaque white, black on a white
    // background; grid lines the same colour at alpha 64.
    void draw_lines(std::vector<float> points);
    void draw_grid_lines(std::vector<float> first, std::vector<float> second);
    // Textured quads. `pixels`, when not null, are tightly packed RGBA rows of the whole
    // texture, uploaded before the draw; null draws the texture as it is.
    void draw_image_1d(const uint8_t* pixels, const quad_points& positions, const quad_points& texcoords);
    void draw_shared_image_1d(const quad_points& positions, const quad_points& texcoords);
    void draw_image_2d(const uint8_t* pixels, const quad_points& positions, const quad_points& texcoords);
    void draw_shared_image_2d(const quad_points& positions, const quad_points& texcoords);
    // Like draw_image_1d/2d with `pixels` (not null), read where they are for this draw alone:
    // no upload, and the texture keeps the bytes it had (for a back end's picture drawn anew
    // with each frame).
    void draw_image_1d_in_place(const uint8_t* pixels, const quad_points& positions, const quad_points& texcoords);
    void draw_image_2d_in_place(const uint8_t* pixels, const quad_points& positions, const quad_points& texcoords);
    // With a `generation` other than 0, the pixels are uploaded only when the render texture does
    // not hold that generation of them already (made anew since, or given another generation).
    void draw_render_texture_1d(const uint8_t* pixels, const quad_points& positions, const quad_points& texcoords,
                                uint64_t generation = 0);
    void draw_colormap(const uint8_t* texels, const quad_points& positions, const quad_points& texcoords);
    // A quad, or the triangle 0, 1, 2, of the 1x2 (else 2x1) cursor texture; `texels` are its
    // two RGBA texels or null.
    void draw_cursor_shape(const uint8_t* texels, bool use_1x2, bool triangle, const quad_points& positions,
                           const quad_points& texcoords);

    // Glyph text (defined with the glyph text). The metrics of a character at a final pixel
    // size, rasterised on first use; and one glyph quad tinted (red, green, blue, 1).
    glyphMetrics& get_glyph(int pixelSize, char c);
    void draw_glyph(char c, const quad_points& positions, const quad_points& texcoords, float red, float green,
                    float blue, int pixelSize);

    // Screenshot (defined with the screenshots): the window's client area as base64 text of
    // bottom-up rows of blue, green, red and an unused byte, or null when the capture fails.
    // Width and height go through the pointers that are not null. The text stays valid until
    // the next screenshot or the renderer's destruction.
    const char* grab_screenshot(int* width, int* height);

    void set_white_background(bool on) { m_white_background = on; }
    bool white_background() const { return m_white_background; }

    d3d11::window_handle window() const { return m_window.data(); }
    const d3d11::ref<d3d11::device>& device() const { return m_device; }
    const d3d11::ref<d3d11::device_context>& context() const { return m_context; }
    const d3d11::ref<d3d11::swap_chain>& swap_chain() const { return m_swap_chain; }
    // The textures a back end writes when it shares them with the device.
    const d3d11::ref<d3d11::texture2d>& texture_1d() const { return m_texture_1d; }
    const d3d11::ref<d3d11::texture2d>& texture_2d() const { return m_texture_2d; }
    // The result of the most recent device call that returns one (for diagnosis).
    d3d11::hresult last_result() const { return m_last_result; }

  private:
    using texture_ref = d3d11::ref<d3d11::texture2d>;
    using sampler_ref = d3d11::ref<d3d11::sampler_state>;
    using view_ref = d3d11::ref<d3d11::shader_resource_view>;
    using buffer_ref = d3d11::ref<d3d11::buffer>;

    void create_device_and_swap_chain();
    void create_pipeline();
    texture_ref make_texture(uint32_t width, uint32_t height, bool shared);
    void replace_texture(texture_ref& texture, sampler_ref& sampler, int32_t& recorded_width, uint32_t width,
                         uint32_t height, bool shared, d3d11::filter filtering);
    void set_vertex_buffer(const texVertex* vertices, uint32_t count);
    void set_index_buffer(const uint32_t* indices, uint32_t count);
    void bind_texture(view_ref& view, const texture_ref& texture, int32_t width, const uint8_t* pixels);
    void create_color_buffer(buffer_ref& slot, float red, float green, float blue, float alpha);
    void create_sampler(sampler_ref& slot, d3d11::filter filtering, d3d11::address_mode address);
    void set_quad_vertices(const quad_points& positions, const quad_points& texcoords);
    void draw_textured(const texture_ref& texture, int32_t width, const uint8_t* pixels, const sampler_ref& sampler,
                       const quad_points& positions, const quad_points& texcoords, bool triangle = false);
    // draw_textured without the frame's record (the caller made it).
    void submit_textured(const texture_ref& texture, int32_t width, const uint8_t* pixels, const sampler_ref& sampler,
                         const quad_points& positions, const quad_points& texcoords, bool triangle = false);
    // draw_textured with the texture reading `pixels` where they are for the draw.
    void draw_lent(const texture_ref& texture, int32_t width, const uint8_t* pixels, const sampler_ref& sampler,
                   const quad_points& positions, const quad_points& texcoords);
    // `opaque`: opaque lines (the frame's own), else translucent ones (grid lines).
    void draw_line_list(const std::vector<float>& points, bool opaque);
    texture_ref make_colour_texel(uint8_t alpha);
    // draw_indexed, once per restricted band when the draws are restricted.
    void issue_draw(uint32_t index_count);

    // What the frame drawn since the last present did, to tell whether the next one repeats it.
    struct frame_record {
        uint64_t hash = 0xcbf29ce484222325ull;
        bool known = true;     // every draw could be told apart by what went into the hash
        bool lent = false;     // the lent image was drawn
        bool contained = true; // nothing before the lent image, everything after inside it
        float image[4] = {};   // the lent image's pixel rectangle: left, top, right, bottom
    };
    void record(const void* bytes, size_t size);
    template <typename T> void record_value(const T& value) {
        static_assert(!std::is_pointer_v<T>, "objects are recorded by record_object");
        record(&value, sizeof(T));
    }
    // An object drawn with, by its identity.
    void record_object(const void* object) { record_value(reinterpret_cast<std::uintptr_t>(object)); }
    // A textured quad's draw of that kind.
    void record_quad(char kind, const texture_ref& texture, int32_t width, const sampler_ref& sampler,
                     const quad_points& positions, const quad_points& texcoords);
    // The viewport and the textures' making, which every draw depends on.
    void record_target();
    // A draw covering `points` (x, y pairs in NDC): within the lent image or not; an `opaque`
    // one may lie anywhere.
    void record_extent(const float* points, size_t count, bool opaque);
    // Whether a draw of that texture gives the same pixels when drawn over its own result.
    static bool gives_same_pixels_again(const texture_ref& texture, const uint8_t* pixels, const sampler_ref& sampler);
    float pixel_x(float ndc) const;
    float pixel_y(float ndc) const;
    frame_record m_frame;
    frame_record m_last_frame;
    bool m_last_frame_whole = false; // the back buffer holds the last frame's whole picture
    bool m_restricted = false;       // the draws go only into m_bands
    uint64_t m_texture_epoch = 0;    // counts the textures made anew
    std::vector<std::pair<int32_t, int32_t>> m_bands;
    std::pair<int32_t, int32_t> m_band_columns; // the columns of the restricted rows
    d3d11::ref<d3d11::rasterizer_state> m_scissor_state;

    glyphMetricsCache m_glyph_metrics;
    fontFace m_font;
    std::string m_screenshot_text;
    QPointer<QWindow> m_window; // like a window handle: null once the window is gone
    bool m_white_background = false;
    int32_t m_image_1d_width = 0;
    int32_t m_render_texture_1d_width = 0;
    uint64_t m_render_texture_1d_generation = 0; // of the pixels it holds; 0: unknown
    int32_t m_image_2d_width = 0;
    int32_t m_colormap_width = 1;
    int32_t m_colormap_height = 256;

    d3d11::ref<d3d11::device> m_device;
    d3d11::ref<d3d11::device_context> m_context;
    d3d11::ref<d3d11::swap_chain> m_swap_chain;
    d3d11::ref<d3d11::render_target_view> m_back_buffer_view;
    d3d11::hresult m_last_result = d3d11::s_ok;
    buffer_ref m_vertex_buffer;
    buffer_ref m_index_buffer;
    d3d11::ref<d3d11::vertex_shader> m_vertex_shader;
    d3d11::ref<d3d11::pixel_shader> m_pixel_shader;
    d3d11::ref<d3d11::input_layout> m_input_layout;

    texture_ref m_texture_1d;
    texture_ref m_render_texture_1d;
    texture_ref m_cursor_texture_1x2;
    texture_ref m_cursor_texture_2x1;
    texture_ref m_colormap_texture;
    texture_ref m_texture_2d;
    texture_ref m_line_color_texture;
    texture_ref m_grid_color_texture;
    texture_ref m_glyph_texture;

    sampler_ref m_sampler_1d;
    sampler_ref m_sampler_render_1d;
    sampler_ref m_sampler_2d;
    sampler_ref m_sampler_colormap;
    sampler_ref m_sampler_cursor;
    sampler_ref m_sampler_line;      // never created: lines sample their 1x1 texture
    sampler_ref m_sampler_grid_line; // with the default sampler
    sampler_ref m_sampler_text;

    view_ref m_scratch_view;
    glyphViewCache m_glyph_views;
    d3d11::ref<d3d11::rasterizer_state> m_rasterizer_state;
    d3d11::ref<d3d11::blend_state> m_blend_state;

    int32_t m_last_viewport_width = 0;
    int32_t m_last_viewport_height = 0;
    int32_t m_last_viewport_x = 0;
    int32_t m_last_viewport_y = 0;

    buffer_ref m_default_color_buffer;
    buffer_ref m_text_color_buffer;
};
