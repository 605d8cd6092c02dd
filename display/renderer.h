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

#include "display/byte_hash.h"
#include "display/frame_damage.h"
#include "display/glyph_text.h"
#include "platform/d3d11/d3d11.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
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
    // Whether the last present may have shown a picture other than the one before it, as what the
    // renderer drew and uploaded tells: not when it drew nothing (the back buffer presented as it
    // was, or a restricted frame with nothing to restrict to), nor when it drew what the frame
    // before drew, with the same inputs and every texture holding what it held then, over a
    // cleared back buffer of the same size; any other present may have.
    bool last_present_changed() const { return m_last_present_changed; }
    // Resizes the swap chain to the window's client area and makes a new view of its buffer.
    // Throws HrException with the failing result.
    void recreate_back_buffer();

    // Frames that repeat the one before but where the back end's image changed. Until the next
    // present, the draws write only the pixels that show the texels of `texels` (of a width × height
    // image drawn at `positions` with `texcoords`, mapped through that quad with a pixel more on
    // every side and cut to the pixels it covers), and the present shows only those as changed (the
    // swap chain's dirty rectangles). The image must be opaque. False, and nothing restricted, for
    // a quad that is not axis-aligned or an empty image.
    bool restrict_to_image_damage(const frame_damage& texels, int32_t width, int32_t height,
                                  const quad_points& positions, const quad_points& texcoords);
    // Whether the draws since the last present repeat those of the frame before it over that
    // frame's whole picture, so that a restricted frame left everything else right: the same draws
    // with the same vertices, textures, samplers and tints (the image's texels aside), the same
    // back buffer, untouched since that frame was presented, the image drawn first and everything
    // after it inside it (or giving the same pixels when drawn over its own result).
    bool frame_repeats() const;
    // Forgets the draws since the last present and lifts the restriction: the caller draws
    // its frame again, whole.
    void start_frame_over();
    // Tests: whether restrict_to_image_damage may restrict (on unless switched off; off, frames
    // are drawn whole), and the frames presented restricted so far in the process, with the
    // rows they drew.
    static void allow_restricted_frames(bool allowed);
    // Tests: every texture given pixels takes them whole, whatever the caller says changed or
    // the texture held (a reference picture that shares no shortcut of the uploads). Off unless
    // switched on.
    static void force_whole_uploads(bool forced);
    static uint64_t restricted_presents();
    static uint64_t restricted_present_rows();
    // Tests: the back end's images drawn so far in the process by writing their texels straight
    // into the back buffer (see draw_image_1d).
    static uint64_t images_written_into_back_buffer();

    // Drawing. `points` hold x0, y0, x1, y1, ...: each pair of points is one segment; a
    // trailing unpaired point draws nothing. Lines are opaque white, black on a white
    // background; grid lines the same colour at alpha 64.
    void draw_lines(std::vector<float> points);
    void draw_grid_lines(std::vector<float> first, std::vector<float> second);
    // Textured quads. `pixels`, when not null, are tightly packed RGBA rows of the whole
    // texture, uploaded before the draw; null draws the texture as it is.
    //
    // The back end's images: their texels are the caller's to account for (the frame's record
    // leaves them out, see restrict_to_image_damage). `changed`, when given, holds every texel
    // where `pixels` may differ from the pixels of the image's last draw: while the texture holds
    // those, only these are uploaded. In a restricted frame an image drawn one texel to a pixel is
    // not uploaded at all: its texels go from `pixels` straight into the rectangles of the back
    // buffer the frame draws, where its draw would have put them.
    void draw_image_1d(const uint8_t* pixels, const quad_points& positions, const quad_points& texcoords,
                       const frame_damage* changed = nullptr);
    void draw_image_2d(const uint8_t* pixels, const quad_points& positions, const quad_points& texcoords,
                       const frame_damage* changed = nullptr);
    // The same textures as written by a back end on the device.
    void draw_shared_image_1d(const quad_points& positions, const quad_points& texcoords);
    void draw_shared_image_2d(const quad_points& positions, const quad_points& texcoords);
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
    // The pipeline's inputs the draws read, bound through these alone, so that the frame's record
    // (see issue_draw) knows what each draw reads.
    void set_vertex_buffer(const texVertex* vertices, uint32_t count);
    void set_index_buffer(const uint32_t* indices, uint32_t count);
    void set_topology(d3d11::primitive_topology topology);
    // Uploads `pixels` (when not null) into the texture, makes a view of it and binds that.
    void bind_texture(view_ref& view, const texture_ref& texture, int32_t width, const uint8_t* pixels);
    void bind_view(const view_ref& view);
    void bind_sampler(const sampler_ref& sampler);
    void create_color_buffer(buffer_ref& slot, float red, float green, float blue, float alpha);
    void bind_default_tint();
    void create_sampler(sampler_ref& slot, d3d11::filter filtering, d3d11::address_mode address);
    void set_quad_vertices(const quad_points& positions, const quad_points& texcoords);
    // The inputs of a textured quad (or triangle), bound as its draw reads them; then the draw.
    void bind_textured(const texture_ref& texture, int32_t width, const uint8_t* pixels, const sampler_ref& sampler,
                       const quad_points& positions, const quad_points& texcoords, bool triangle);
    void draw_textured(const texture_ref& texture, int32_t width, const uint8_t* pixels, const sampler_ref& sampler,
                       const quad_points& positions, const quad_points& texcoords, bool triangle = false);
    // How an image of width × height texels drawn at `positions` with `texcoords` lies on the back
    // buffer's pixels, axis by axis; false for a quad that is not axis-aligned or an empty image.
    bool image_axes(int32_t width, int32_t height, const quad_points& positions, const quad_points& texcoords,
                    damage_axis& columns, damage_axis& rows) const;
    // In a restricted frame, an image drawn one texel to a pixel (with the default tint) is drawn
    // by writing `pixels` (the whole texture's rows) straight into the restriction's rectangles of
    // the back buffer, as its draw would write them, without taking them into the texture first;
    // false, and nothing written, for any other draw.
    bool write_image_into_back_buffer(const texture_ref& texture, const uint8_t* pixels, const sampler_ref& sampler,
                                      const quad_points& positions, const quad_points& texcoords);
    // A back end's image (see draw_image_1d): the upload of what changed, then the draw.
    void draw_image(const texture_ref& texture, int32_t width, const uint8_t* pixels, const sampler_ref& sampler,
                    const quad_points& positions, const quad_points& texcoords, const frame_damage* changed);
    void draw_line_list(const std::vector<float>& points);
    texture_ref make_colour_texel(uint8_t alpha);
    // Every draw: recorded into the frame's record from what it reads, then drawn (once per
    // rectangle of the restriction when the frame is restricted).
    void issue_draw(uint32_t index_count);

    // What the renderer knows of a texture's texels from what it wrote into it.
    struct texture_facts {
        std::weak_ptr<d3d11::texture2d> texture; // the texture these are of (an address may be reused)
        bool known = false;                      // the renderer wrote every texel it holds
        uint64_t content = 0;                    // a hash of the texels (small textures) or the number of their upload
        bool small = false;                      // content is the texels' hash
        bool opaque = false;                     // (small textures) every alpha is 255
        bool binary = false;                     // (small textures) every alpha is 0 or 255
        bool image = false;                      // a back end's image: its texels are the caller's to account for
        bool holds_image = false;                // holds the pixels of the image's last draw
    };
    texture_facts& facts_of(const texture_ref& texture);
    // The texels of `pixels` (the whole texture) were written into it.
    void note_upload(const texture_ref& texture, const uint8_t* pixels);
    std::unordered_map<const d3d11::texture2d*, texture_facts> m_texture_facts;
    uint64_t m_uploads = 0;

    // What the next draw reads, as bound.
    struct bound_inputs {
        uint64_t vertices = byte_hash_basis;
        uint64_t indices = byte_hash_basis;
        std::vector<float2> positions; // of the vertices, in NDC
        d3d11::primitive_topology topology = d3d11::primitive_topology::undefined;
        texture_ref texture;
        sampler_ref sampler;
        float tint[4] = {1, 1, 1, 1};
    };
    bound_inputs m_bound;

    // What the frame drawn since the last present did, to tell whether the next one repeats it.
    struct frame_record {
        uint64_t hash = byte_hash_basis;
        bool known = true;          // every draw could be told apart by what went into the hash
        bool image = false;         // a back end's image was drawn
        bool contained = true;      // nothing before the image, everything after inside it
        float image_rect[4] = {};   // the image's pixel rectangle: left, top, right, bottom
        bool drawn = false;         // a draw was issued
        bool cleared_first = false; // the back buffer was cleared before any draw
    };
    void record(const void* bytes, size_t size);
    template <typename T> void record_value(const T& value) {
        static_assert(!std::is_pointer_v<T>, "objects are recorded by record_object");
        record(&value, sizeof(T));
    }
    // An object drawn with, by its identity.
    void record_object(const void* object) { record_value(reinterpret_cast<std::uintptr_t>(object)); }
    // The record of the draw about to be issued.
    void record_draw(uint32_t index_count);
    float pixel_x(float ndc) const;
    float pixel_y(float ndc) const;
    frame_record m_frame;
    frame_record m_last_frame;
    bool m_last_frame_whole = false;    // the back buffer holds the last frame's whole picture
    bool m_back_buffer_new = true;      // made anew since the last present
    bool m_image_written = false;       // texels written into a back end's image since the last present
    bool m_last_present_changed = true; // what last_present_changed() answers
    bool m_restricted = false;          // the draws go only into m_clip
    uint64_t m_texture_epoch = 0;       // counts the textures made anew
    frame_damage m_clip;                // the restriction, in back-buffer pixels
    std::vector<d3d11::rect> m_clip_rects;
    // Whether the frame about to be presented may show a picture other than the last one's (see
    // last_present_changed); `repeated`: a restricted frame that repeats the last one.
    bool frame_changes_picture(bool repeated) const;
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
