// The Direct3D 11 renderer: device and swap-chain creation, the fixed pipeline, texture
// (re)creation, the frame operations and the drawing operations.
#include "display/renderer.h"

#include "display/byte_hash.h"
#include "display/shaders.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

namespace {

// Corners go round the quad, so the two triangles share the diagonal from corner 0 to corner 2.
// Their winding does not matter, because the rasterizer states cull nothing.
constexpr uint32_t quad_indices[6] = {0, 1, 2, 0, 2, 3};
// A triangle uses the first three of the four vertices. set_quad_vertices() uploads the fourth all
// the same, so it also counts in the vertex hash and in the position tests of record_draw().
constexpr uint32_t triangle_indices[3] = {0, 1, 2};

// Driver types and feature levels in the order the device creation tries them.
constexpr d3d11::driver_type driver_types[] = {d3d11::driver_type::hardware, d3d11::driver_type::warp,
                                               d3d11::driver_type::software};
// Passed to the device creation one at a time inside the driver loop. A hardware device of level
// 10_0 is therefore preferred to a warp device of level 11_0.
constexpr d3d11::feature_level feature_levels[] = {d3d11::feature_level::level_11_0, d3d11::feature_level::level_10_1,
                                                   d3d11::feature_level::level_10_0};

// The largest texture a frame's record looks into (cursor texels, colour maps).
constexpr size_t small_texture_bytes = 4096;

// These switches and the counters below are shared by the renderers of the whole process. Relaxed
// order is enough, because no other data is published through them.
std::atomic<bool> restricted_frames_allowed{true};
std::atomic<bool> whole_uploads_forced{false};
std::atomic<uint64_t> restricted_present_count{0};
std::atomic<uint64_t> restricted_present_row_count{0};
std::atomic<uint64_t> direct_image_count{0};

// Callers store the result in m_last_result before they pass it here, so the member still tells
// the failing code after the throw where the renderer survives, as in recreate_back_buffer().
void throw_if_failed(d3d11::hresult result) {
    if (d3d11::failed(result))
        throw HrException(result);
}

} // namespace

// The cast to unsigned makes a failure code, whose top bit is set, print as eight hex digits such
// as 0x80004005 instead of a negative number.
HrException::HrException(d3d11::hresult hr)
    : std::runtime_error(fmt::format("HRESULT of 0x{:08X}", static_cast<uint32_t>(hr))), m_hr(hr) {}

// The window to draw into must have been made the active one before this runs, as
// QKDWindow_DX11::initialize() does. The pipeline needs the device and context, so it comes
// second. A throw from either step leaves no renderer behind.
displayRenderer::displayRenderer() {
    // The font is loaded first (member initialisation); its failures propagate.
    m_window = d3d11::active_window();
    create_device_and_swap_chain();
    create_pipeline();
}

displayRenderer::~displayRenderer() = default;

// Tries up to nine pairs of driver type and feature level and keeps the first that works, then
// makes the render target view of the back buffer. The size taken here holds until
// recreate_back_buffer() reads the client area again.
void displayRenderer::create_device_and_swap_chain() {
    const auto client = d3d11::client_area(m_window.data());
    d3d11::swap_chain_desc desc;
    desc.width = uint32_t(client.width);
    desc.height = uint32_t(client.height);
    desc.refresh_numerator = 60;
    desc.refresh_denominator = 1;
    desc.fmt = d3d11::format::r8g8b8a8_unorm;
    desc.sample_count = 1;
    desc.sample_quality = 0;
    desc.buffer_usage = d3d11::usage_render_target_output;
    desc.buffer_count = 1;
    desc.output_window = m_window.data();
    desc.windowed = true;
    desc.effect = d3d11::swap_effect::discard;
    desc.flags = 0;

    // The inner break leaves the loop over levels alone; this flag ends the loop over driver types
    // too.
    bool created = false;
    for (const auto type : driver_types) {
        for (const auto level : feature_levels) {
            d3d11::feature_level obtained = level; // the call writes the level it gave
            m_last_result =
                d3d11::create_device_and_swap_chain(nullptr, type, nullptr, 0, &level, 1, d3d11::sdk_version, &desc,
                                                    &m_swap_chain, &m_device, &obtained, &m_context);
            // Success needs s_ok itself and the three objects. Another success code, or a missing
            // object, moves on to the next attempt.
            if (m_last_result == d3d11::s_ok && m_device && m_context && m_swap_chain) {
                created = true;
                break;
            }
        }
        if (created)
            break;
    }
    // Nothing of the display can work without a device: report the last attempt's result.
    if (!created)
        throw HrException(m_last_result);

    // A local reference suffices, since the view keeps the texture alive. Holding on to it in a
    // member would later stand in the way of resize_buffers().
    texture_ref back_buffer;
    m_last_result = m_swap_chain->get_buffer(0, &back_buffer);
    throw_if_failed(m_last_result);
    m_last_result = m_device->create_render_target_view(back_buffer, &m_back_buffer_view);
    throw_if_failed(m_last_result);
}

// The pipeline objects are made once and never change. A failure here leaves nothing that
// could draw, so it is thrown instead of being kept for later draws to trip over.
void displayRenderer::create_pipeline() {
    m_last_result = m_device->create_vertex_shader(texture_vertex_shader(), &m_vertex_shader);
    throw_if_failed(m_last_result);
    m_last_result = m_device->create_pixel_shader(texture_pixel_shader(), &m_pixel_shader);
    throw_if_failed(m_last_result);
    // Shaders, input layout and constant pipeline state are bound here once and not again by the
    // drawing operations, so code that binds others on this context has to put these back.
    m_context->vs_set_shader(m_vertex_shader);
    m_context->ps_set_shader(m_pixel_shader);

    // Must match texVertex: three position floats at byte 0, then two texture coordinates appended
    // at byte 12. The stride that set_vertex_buffer() passes is sizeof(texVertex).
    const d3d11::input_element_desc layout[] = {
        {"POSITION", 0, d3d11::format::r32g32b32_float, 0, 0, d3d11::input_classification::per_vertex_data, 0},
        {"TEXCOORD", 0, d3d11::format::r32g32_float, 0, d3d11::append_aligned_element,
         d3d11::input_classification::per_vertex_data, 0},
    };
    m_last_result = m_device->create_input_layout(layout, 2, texture_vertex_shader(), &m_input_layout);
    throw_if_failed(m_last_result);
    m_context->ia_set_input_layout(m_input_layout);

    // Colour becomes source * alpha + target * (1 - alpha), while the target's alpha is replaced
    // by the source's. White of alpha 64 over black thus gives 255 * 64 / 255 = 64. Alpha 1
    // replaces the colour and alpha 0 keeps it, which record_draw() relies on when it decides that
    // a draw may be repeated over its own result.
    d3d11::blend_desc blend;
    blend.alpha_to_coverage_enable = false;
    blend.independent_blend_enable = false;
    auto& target = blend.render_target[0];
    target.blend_enable = true;
    target.src_blend = d3d11::blend::src_alpha;
    target.dest_blend = d3d11::blend::inv_src_alpha;
    target.op = d3d11::blend_op::add;
    target.src_blend_alpha = d3d11::blend::one;
    target.dest_blend_alpha = d3d11::blend::zero;
    target.op_alpha = d3d11::blend_op::add;
    target.render_target_write_mask = d3d11::color_write_all;
    m_last_result = m_device->create_blend_state(blend, &m_blend_state);
    throw_if_failed(m_last_result);

    // Opaque white, the neutral tint. The call also binds the buffer and sets m_bound.tint, so the
    // recorded state agrees with the context from the start.
    create_color_buffer(m_default_color_buffer, 1, 1, 1, 1);
    throw_if_failed(m_last_result);

    d3d11::rasterizer_desc rasterizer;
    rasterizer.fill = d3d11::fill_mode::solid;
    // Without culling, quads mirrored by their positions, which reverses their winding, are drawn
    // as well.
    rasterizer.cull = d3d11::cull_mode::none;
    rasterizer.front_counter_clockwise = false;
    rasterizer.depth_bias = 0;
    rasterizer.depth_bias_clamp = 0;
    rasterizer.slope_scaled_depth_bias = 0;
    rasterizer.depth_clip_enable = true;
    rasterizer.scissor_enable = false;
    rasterizer.multisample_enable = false;
    rasterizer.antialiased_line_enable = false;
    m_last_result = m_device->create_rasterizer_state(rasterizer, &m_rasterizer_state);
    throw_if_failed(m_last_result);
    // The second state differs from the first in the scissor test alone. issue_draw() switches to
    // it for restricted frames and back, so the plain state is the one in force between draws.
    rasterizer.scissor_enable = true;
    m_last_result = m_device->create_rasterizer_state(rasterizer, &m_scissor_state);
    throw_if_failed(m_last_result);
    m_context->rs_set_state(m_rasterizer_state);

    m_cursor_texture_1x2 = make_texture(1, 2, false);
    m_cursor_texture_2x1 = make_texture(2, 1, false);
    // Wrapping repeats the two texels along a cursor when texture coordinates run past 1. Point
    // sampling keeps their alphas unmixed, which lets record_draw() treat a cursor of alphas 0 and
    // 255 as repeatable.
    create_sampler(m_sampler_cursor, d3d11::filter::min_mag_mip_point, d3d11::address_mode::wrap);
    create_sampler(m_sampler_text, d3d11::filter::min_mag_mip_linear, d3d11::address_mode::clamp);
}

// ---------------------------------------------------------------------------------------
// Frames that repeat the one before.

void displayRenderer::record(const void* bytes, size_t size) {
    // The hash so far is the seed of the next one, so the order of the recorded values counts as
    // well as the values themselves.
    m_frame.hash = byte_hash(bytes, size, m_frame.hash);
}

float displayRenderer::pixel_x(float ndc) const {
    return float(m_last_viewport_x) + (ndc + 1.0f) * 0.5f * float(m_last_viewport_width);
}

// Device coordinates point up and pixel rows run down, hence 1 - ndc. With y = 0 and height 100,
// ndc 0.5 gives 0.5 * 0.5 * 100 = 25.
float displayRenderer::pixel_y(float ndc) const {
    return float(m_last_viewport_y) + (1.0f - ndc) * 0.5f * float(m_last_viewport_height);
}

// Facts are keyed by the texture's address, which may be reused after a texture is gone. The weak
// reference kept with the facts reveals that and starts them afresh. present() drops the entries
// of expired textures.
displayRenderer::texture_facts& displayRenderer::facts_of(const texture_ref& texture) {
    texture_facts& facts = m_texture_facts[texture.get()];
    if (facts.texture.lock() != texture) // a texture made since at the address of one gone
        facts = {texture};
    return facts;
}

// Notes what a whole upload put into the texture, so that record_draw() can compare frames without
// reading texels back. It clears holds_image, because the next partial upload of draw_image()
// would otherwise build on texels that are no longer the image's.
void displayRenderer::note_upload(const texture_ref& texture, const uint8_t* pixels) {
    texture_facts& facts = facts_of(texture);
    const size_t bytes = size_t(texture->width()) * texture->height() * 4;
    facts.known = true;
    facts.holds_image = false;
    facts.small = bytes <= small_texture_bytes;
    // Large textures are not hashed. A fresh serial number makes each upload count as new content,
    // so two frames with such an upload between them do not compare equal. A 32 x 32 texture has
    // 4096 bytes and still counts as small.
    if (!facts.small) {
        facts.content = ++m_uploads;
        facts.opaque = facts.binary = false;
        return;
    }
    // Small textures (cursor texels, colour texels, colour maps) are told apart by their texels,
    // also when made anew for each draw; their alphas tell whether a draw of them gives the same
    // pixels when drawn over its own result.
    facts.content = byte_hash(pixels, bytes);
    // Both start true and are cleared by the first alpha that contradicts them. Alpha is the
    // fourth byte of a texel, hence the loop's start at 3 and its step of 4. An opaque texture is
    // also binary.
    facts.opaque = facts.binary = true;
    for (size_t i = 3; i < bytes; i += 4) {
        facts.opaque = facts.opaque && pixels[i] == 255;
        facts.binary = facts.binary && (pixels[i] == 255 || pixels[i] == 0);
    }
}

// Folds the inputs of one draw, as mirrored in m_bound, into the frame's hash and keeps three
// judgements: known (the inputs can be compared), image (the image has been drawn) and contained
// (redrawing over the last frame changes nothing outside the image). frame_repeats() needs them
// together. It has to run after the bindings are made.
void displayRenderer::record_draw(uint32_t index_count) {
    const bound_inputs& b = m_bound;
    m_frame.drawn = true;
    // The tag keeps draws apart from clears, which clear() records with 'C'.
    record_value('D');
    record_value(index_count);
    record_value(b.topology);
    record_value(b.vertices);
    record_value(b.indices);
    record_value(b.tint);
    record_object(b.sampler.get());
    // The viewport and the textures' making, which every draw depends on.
    const int32_t viewport[4] = {m_last_viewport_x, m_last_viewport_y, m_last_viewport_width, m_last_viewport_height};
    record_value(viewport);
    // Grows whenever replace_texture() runs, so the first frame drawn after a texture was replaced
    // differs from the one before it.
    record_value(m_texture_epoch);

    bool same_again = false; // drawn over its own result, the draw gives the same pixels
    bool is_image = false;
    if (b.texture) {
        const texture_facts& facts = facts_of(b.texture);
        if (facts.image) {
            // Its texels are the caller's to account for: where it lies and how it is drawn are
            // recorded. One image a frame is accounted for.
            is_image = true;
            record_object(b.texture.get());
            // m_frame.image is set further down, so the first image passes here and a second one
            // in the same frame makes the frame unknown.
            m_frame.known = m_frame.known && !m_frame.image;
        } else if (!facts.known) {
            m_frame.known = false; // written by someone else (a device back end), or never
        } else {
            record_value(facts.content);
            // Blended over its own result, a pixel of alpha 1 (it replaces) or 0 (it leaves alone)
            // comes out the same.
            const bool point = b.sampler && b.sampler->desc().filtering == d3d11::filter::min_mag_mip_point;
            // Linear sampling may mix alphas 0 and 255 into values between, which would build up
            // when blended again. That is why a binary texture also needs point sampling, while an
            // opaque one does not.
            same_again = facts.small && b.tint[3] == 1.0f && (facts.opaque || (facts.binary && point));
        }
    } else {
        record_value('0');
    }

    // Takes the bounding box of the image's corners in pixels as the area later draws are measured
    // against. The image itself leaves before those tests.
    if (is_image && !m_frame.image) {
        m_frame.image = true;
        float* r = m_frame.image_rect;
        r[0] = r[2] = b.positions.empty() ? 0.0f : pixel_x(b.positions[0].x);
        r[1] = r[3] = b.positions.empty() ? 0.0f : pixel_y(b.positions[0].y);
        for (const float2& corner : b.positions) {
            r[0] = std::min(r[0], pixel_x(corner.x));
            r[2] = std::max(r[2], pixel_x(corner.x));
            r[1] = std::min(r[1], pixel_y(corner.y));
            r[3] = std::max(r[3], pixel_y(corner.y));
        }
        return;
    }
    // A frame that is not cleared is drawn over the previous one. The opaque image resets the
    // pixels below it, but a blended draw that came earlier might reach outside the image and
    // build up there, so such a frame is not taken as contained.
    if (!m_frame.image) {
        m_frame.contained = false; // drawn before the image
        return;
    }
    if (same_again)
        return; // it may lie anywhere
    // Testing the vertices is enough, because a line or triangle lies within a rectangle that
    // holds its corners. The negated comparison also makes a NaN coordinate count as outside.
    const float* r = m_frame.image_rect;
    for (const float2& p : b.positions) {
        const float x = pixel_x(p.x), y = pixel_y(p.y);
        if (!(x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]))
            m_frame.contained = false;
    }
}

// Works out how texel edges map to back-buffer pixels along both axes, for restricting draws and
// for writing the image directly. Returns false, leaving columns and rows untouched, for a rotated
// or skewed quad, an empty range of texture coordinates, an empty image or a missing back buffer.
bool displayRenderer::image_axes(int32_t width, int32_t height, const quad_points& positions,
                                 const quad_points& texcoords, damage_axis& columns, damage_axis& rows) const {
    const auto& p = positions;
    const auto& t = texcoords;
    // Corners right/top, right/bottom, left/bottom, left/top, as the frames draw them.
    const bool aligned = p[0].x == p[1].x && p[2].x == p[3].x && p[0].y == p[3].y && p[1].y == p[2].y &&
                         t[0].y == t[3].y && t[1].y == t[2].y && t[0].x == t[1].x && t[2].x == t[3].x &&
                         t[0].y != t[1].y && t[0].x != t[2].x;
    // Unequal texture coordinates and positive sizes keep the divisor in the axis calculation
    // below from being zero.
    if (!aligned || width <= 0 || height <= 0 || !m_back_buffer_view)
        return false;
    // The pixels the image covers (centres inside it).
    const auto covered = [](double from, double to, int32_t size) {
        // Pixel i has its centre at i + 0.5, and the range is half open. Edges 10.3 and 14.5 give
        // ceil(9.8) = 10 and ceil(14.0) = 14, so pixels 10 to 13 are covered. Clamping keeps the
        // range inside the back buffer.
        const double a = std::min(from, to), b = std::max(from, to);
        return std::pair<int32_t, int32_t>(int32_t(std::clamp(std::ceil(a - 0.5), 0.0, double(size))),
                                           int32_t(std::clamp(std::ceil(b - 0.5), 0.0, double(size))));
    };
    // Texel coordinate k of an axis is texture coordinate k / size, which the quad puts between
    // its two edges.
    const auto axis = [&](double edge_a, double edge_b, double coord_a, double coord_b, int32_t size, int32_t target) {
        // Pixels per texel, negative when the image runs against the pixels. Edges 100 and 300
        // with coordinates 0 and 1 over 100 texels give scale 2 and origin 100, so texel edge 10
        // lies at pixel 120. Edges 50 and 150 with coordinates 1 and 0 give scale -1 and origin
        // 150.
        const double scale = (edge_b - edge_a) / ((coord_b - coord_a) * double(size));
        const auto [first, end] = covered(edge_a, edge_b, target);
        return damage_axis{edge_a - coord_a * double(size) * scale, scale, first, end};
    };
    const auto target = m_back_buffer_view->texture();
    rows = axis(pixel_y(p[0].y), pixel_y(p[1].y), t[0].y, t[1].y, height, int32_t(target->height()));
    columns = axis(pixel_x(p[2].x), pixel_x(p[0].x), t[2].x, t[0].x, width, int32_t(target->width()));
    return true;
}

// Limits the draws that follow to the pixels showing the changed texels. Call it before the
// frame's draws, with the quad the image will be drawn with and an image that is opaque. It relies
// on the back buffer still holding the previous frame. On false nothing is restricted and the
// frame is drawn whole.
bool displayRenderer::restrict_to_image_damage(const frame_damage& texels, int32_t width, int32_t height,
                                               const quad_points& positions, const quad_points& texcoords) {
    damage_axis columns, rows;
    if (!restricted_frames_allowed.load(std::memory_order_relaxed) ||
        !image_axes(width, height, positions, texcoords, columns, rows))
        return false;
    // A restricted draw writes none but the pixels the image covers, which the image, opaque,
    // covers again whenever the frame is drawn whole after all.
    m_clip = texels.mapped(columns, rows);
    // Each run spans columns left to right and rows first to end, with exclusive ends, which is
    // the rectangle form the scissor test takes. No damage leaves the list empty, and issue_draw()
    // then draws nothing.
    m_clip_rects.clear();
    for (const frame_damage::run& r : m_clip.runs())
        m_clip_rects.push_back({r.left, r.first, r.right, r.end});
    m_restricted = true;
    return true;
}

// Takes effect at the next restrict_to_image_damage(); a frame already restricted stays so.
void displayRenderer::allow_restricted_frames(bool allowed) {
    restricted_frames_allowed.store(allowed, std::memory_order_relaxed);
}

// While set, draw_image() ignores the changed rectangles when it uploads to the texture, and
// draw_render_texture_1d() uploads even a generation it already holds.
void displayRenderer::force_whole_uploads(bool forced) {
    whole_uploads_forced.store(forced, std::memory_order_relaxed);
}

// Counts the restricted frames that repeated the one before. A restricted frame that did not is
// left out, and so are its rows.
uint64_t displayRenderer::restricted_presents() {
    return restricted_present_count.load(std::memory_order_relaxed);
}

uint64_t displayRenderer::restricted_present_rows() {
    return restricted_present_row_count.load(std::memory_order_relaxed);
}

uint64_t displayRenderer::images_written_into_back_buffer() {
    return direct_image_count.load(std::memory_order_relaxed);
}

// True when this frame differs from the last one in the image's texels at most: those are not part
// of the hash, the rest of the inputs is. The last presented picture must have been whole, or the
// untouched pixels would belong to an older frame. Ask before present() replaces m_last_frame.
bool displayRenderer::frame_repeats() const {
    return m_last_frame_whole && m_frame.known && m_last_frame.known && m_frame.image && m_frame.contained &&
           m_frame.hash == m_last_frame.hash;
}

// Drops the record and the restriction, so the frame can be drawn again whole. m_image_written and
// m_back_buffer_new are kept on purpose: an upload already made, or a new back buffer, still
// changes the picture.
void displayRenderer::start_frame_over() {
    m_frame = {};
    m_restricted = false;
    m_clip.clear();
    m_clip_rects.clear();
}

// The common end of the drawing operations. The draw is recorded whether or not the restriction
// lets it touch a pixel, so restricted and whole frames have comparable hashes.
void displayRenderer::issue_draw(uint32_t index_count) {
    record_draw(index_count);
    if (!m_restricted) {
        m_context->draw_indexed(index_count, 0, 0);
        return;
    }
    m_context->rs_set_state(m_scissor_state);
    // The same draw is issued once per rectangle. Overlapping rectangles would blend a translucent
    // draw twice where they meet.
    for (const d3d11::rect& rect : m_clip_rects) {
        m_context->rs_set_scissor_rects(1, &rect);
        m_context->draw_indexed(index_count, 0, 0);
    }
    // Unrestricted draws do not set a rasterizer state, so the one without the scissor test has to
    // be put back here.
    m_context->rs_set_state(m_rasterizer_state);
}

// Returns an RGBA texture of 8 bits a channel, or null on failure with the reason in
// m_last_result. Shared textures can be opened by another device.
displayRenderer::texture_ref displayRenderer::make_texture(uint32_t width, uint32_t height, bool shared) {
    d3d11::texture2d_desc desc;
    desc.width = width;
    desc.height = height;
    // Zero asks for the full mip chain. Uploads write level 0 alone, and create_sampler() sets
    // max_lod to 0 so that the unfilled levels are not sampled.
    desc.mip_levels = 0;
    desc.array_size = 1;
    desc.fmt = d3d11::format::r8g8b8a8_unorm;
    desc.sample_count = 1;
    desc.sample_quality = 0;
    desc.use = d3d11::usage::default_usage;
    desc.bind_flags = d3d11::bind_shader_resource | d3d11::bind_render_target;
    desc.cpu_access_flags = 0;
    desc.misc_flags = shared ? uint32_t(d3d11::resource_misc_shared) : 0u;
    texture_ref texture;
    m_last_result = m_device->create_texture2d(desc, nullptr, &texture);
    return texture;
}

// Remakes a texture together with its sampler and the width that later uploads use for their row
// pitch. Resetting first means a failed creation leaves null, not the old texture of another size.
void displayRenderer::replace_texture(texture_ref& texture, sampler_ref& sampler, int32_t& recorded_width,
                                      uint32_t width, uint32_t height, bool shared, d3d11::filter filtering) {
    texture.reset();
    sampler.reset();
    ++m_texture_epoch;
    texture = make_texture(width, height, shared);
    const auto created = m_last_result;
    create_sampler(sampler, filtering, d3d11::address_mode::wrap);
    recorded_width = int32_t(width);
    // The sampler's creation overwrote the result. Callers are to see how the texture's creation
    // went.
    m_last_result = created;
}

void displayRenderer::create_texture_1d(uint32_t width, uint32_t height) {
    replace_texture(m_texture_1d, m_sampler_1d, m_image_1d_width, width, height, false,
                    d3d11::filter::min_mag_mip_point);
}

// Fills the same members as create_texture_1d(), so whichever of the two ran last decides what the
// draws of the 1d image use.
void displayRenderer::create_shared_texture_1d(uint32_t width, uint32_t height) {
    replace_texture(m_texture_1d, m_sampler_1d, m_image_1d_width, width, height, true,
                    d3d11::filter::min_mag_mip_point);
}

void displayRenderer::create_render_texture_1d(uint32_t width, uint32_t height) {
    // The new texture holds no generation yet. Without this, a draw with the generation uploaded
    // last would skip its upload and show the empty texture.
    m_render_texture_1d_generation = 0;
    replace_texture(m_render_texture_1d, m_sampler_render_1d, m_render_texture_1d_width, width, height, false,
                    d3d11::filter::min_mag_mip_point);
}

void displayRenderer::create_texture_2d(uint32_t width, uint32_t height) {
    // Shrinking averages neighbouring texels, while enlarging keeps their hard edges.
    replace_texture(m_texture_2d, m_sampler_2d, m_image_2d_width, width, height, false,
                    d3d11::filter::min_linear_mag_mip_point);
}

void displayRenderer::create_shared_texture_2d(uint32_t width, uint32_t height) {
    replace_texture(m_texture_2d, m_sampler_2d, m_image_2d_width, width, height, true,
                    d3d11::filter::min_linear_mag_mip_point);
}

// The size comes from the members, which therefore have to be set before the call.
void displayRenderer::create_colormap_texture() {
    replace_texture(m_colormap_texture, m_sampler_colormap, m_colormap_width, uint32_t(m_colormap_width),
                    uint32_t(m_colormap_height), false, d3d11::filter::min_mag_mip_point);
}

// A changed viewport serves as the sign that the window changed: the back buffer is remade at the
// client area's size. That loses its content and leaves no render target bound, so
// bind_render_target() has to follow before drawing.
void displayRenderer::set_viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (x != m_last_viewport_x || y != m_last_viewport_y || width != m_last_viewport_width ||
        height != m_last_viewport_height) {
        m_last_viewport_x = x;
        m_last_viewport_y = y;
        m_last_viewport_width = width;
        m_last_viewport_height = height;
        recreate_back_buffer();
    }
    const d3d11::viewport viewport{float(x), float(y), float(width), float(height), 0.0f, 1.0f};
    m_context->rs_set_viewports(1, &viewport);
}

// Needed again after recreate_back_buffer(), which unbinds the target. The blend factor has no
// effect with the blend modes chosen in create_pipeline().
void displayRenderer::bind_render_target() {
    const float blend_factor[4] = {1, 1, 1, 1};
    m_context->om_set_blend_state(m_blend_state, blend_factor, 0xFFFFFFFFu);
    m_context->om_set_render_targets(1, &m_back_buffer_view);
}

// Clears the whole target even in a restricted frame, since the scissor test does not apply to
// clears. The frame then no longer counts as contained, so present() does not take it for a
// repetition.
void displayRenderer::clear() {
    // A clear counts as first while nothing has been drawn in the frame. frame_changes_picture()
    // needs that to know the result does not depend on older pixels.
    if (!m_frame.drawn)
        m_frame.cleared_first = true;
    record_value('C');
    // The background colour is part of the record, so switching it makes the next frame differ.
    record_value(m_white_background);
    m_frame.contained = false; // everything is drawn anew
    const float white[4] = {1, 1, 1, 0};
    const float black[4] = {0, 0, 0, 0};
    m_context->clear_render_target_view(m_back_buffer_view, m_white_background ? white : black);
}

// Ends the frame: judges it against the last one, keeps its record as the new last one, presents
// and resets the frame's state. The order matters, as both judgements read m_last_frame, m_clip
// and the flags that are replaced below.
void displayRenderer::present() {
    // A restricted frame that did not repeat the one before leaves a picture made of two
    // frames: the next one is drawn whole.
    const bool whole = !m_restricted || frame_repeats();
    d3d11::present_parameters dirty;
    if (m_restricted && whole) {
        restricted_present_count.fetch_add(1, std::memory_order_relaxed);
        restricted_present_row_count.fetch_add(uint64_t(m_clip.rows()), std::memory_order_relaxed);
        // Only the rectangles drawn into changed; none drawn, none changed (an empty rectangle:
        // no rectangles at all would name the whole buffer).
        if (m_clip_rects.empty())
            m_clip_rects.push_back({});
        // The parameters point into m_clip_rects, which must stay unchanged until present1() has
        // returned; it is cleared after that.
        dirty.dirty_rects_count = uint32_t(m_clip_rects.size());
        dirty.dirty_rects = m_clip_rects.data();
    }
    m_last_present_changed = frame_changes_picture(m_restricted && whole);
    m_last_frame = m_frame;
    m_last_frame_whole = whole;
    m_frame = {};
    m_image_written = false;
    m_back_buffer_new = false;
    // Sync interval 0 presents without waiting for the vertical blank, so the caller sets the
    // pace.
    m_last_result = m_swap_chain->present1(0, 0, &dirty);
    m_restricted = false;
    m_clip.clear();
    m_clip_rects.clear();
    // The facts of textures gone.
    std::erase_if(m_texture_facts, [](const auto& entry) { return entry.second.texture.expired(); });
    // New buffers also mark the last frame as not whole, so the next restricted frame cannot count
    // as a repetition of a picture that did not get out.
    if (d3d11::failed(m_last_result))
        recreate_back_buffer();
}

// Errs towards true: it says false when the picture is known to be the same. The image's texels
// are missing from the hash, which is why m_image_written is asked as well.
bool displayRenderer::frame_changes_picture(bool repeated) const {
    if (m_back_buffer_new)
        return true;
    // The back buffer presented as it was.
    if (!m_frame.drawn && !m_frame.cleared_first)
        return false;
    // Drawn only where the image changed, the rest as the last frame left it.
    if (repeated)
        return m_clip.rows() > 0;
    // The same draws of the same inputs over a cleared back buffer give the same pixels.
    return !(m_frame.cleared_first && m_last_frame.cleared_first && m_frame.known && m_last_frame.known &&
             m_frame.hash == m_last_frame.hash && !m_image_written);
}

void displayRenderer::recreate_back_buffer() {
    // The new buffer holds nothing of the last frame, so no restricted frame may build on it, and
    // the next present counts as a change whatever was drawn.
    m_last_frame_whole = false;
    m_back_buffer_new = true;
    // resize_buffers() fails while references to the old back buffer remain. The binding and the
    // view both hold one, so both go first.
    m_context->om_set_render_targets(0, nullptr);
    m_back_buffer_view.reset();
    const auto client = d3d11::client_area(m_window.data());
    // A count of 0 and an unknown format keep the swap chain's present buffer count and format.
    m_last_result =
        m_swap_chain->resize_buffers(0, uint32_t(client.width), uint32_t(client.height), d3d11::format::unknown, 0);
    throw_if_failed(m_last_result);
    texture_ref back_buffer;
    m_last_result = m_swap_chain->get_buffer(0, &back_buffer);
    throw_if_failed(m_last_result);
    m_last_result = m_device->create_render_target_view(back_buffer, &m_back_buffer_view);
    throw_if_failed(m_last_result);
}

// Makes a new buffer for the vertices and keeps their hash and positions in m_bound. record_draw()
// runs after the caller's array may be gone, and it needs the positions to place the draw.
void displayRenderer::set_vertex_buffer(const texVertex* vertices, uint32_t count) {
    m_vertex_buffer.reset();
    d3d11::buffer_desc desc;
    desc.byte_width = uint32_t(sizeof(texVertex)) * count;
    desc.use = d3d11::usage::default_usage;
    desc.bind_flags = d3d11::bind_vertex_buffer;
    const d3d11::subresource_data initial{vertices, 0, 0};
    m_last_result = m_device->create_buffer(desc, &initial, &m_vertex_buffer);
    const uint32_t stride = sizeof(texVertex);
    const uint32_t offset = 0;
    m_context->ia_set_vertex_buffers(0, 1, &m_vertex_buffer, &stride, &offset);
    m_bound.vertices = byte_hash(vertices, sizeof(texVertex) * size_t(count));
    m_bound.positions.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        m_bound.positions[i] = {vertices[i].x, vertices[i].y};
}

void displayRenderer::set_index_buffer(const uint32_t* indices, uint32_t count) {
    m_index_buffer.reset();
    d3d11::buffer_desc desc;
    desc.byte_width = uint32_t(sizeof(uint32_t)) * count;
    desc.use = d3d11::usage::default_usage;
    desc.bind_flags = d3d11::bind_index_buffer;
    const d3d11::subresource_data initial{indices, 0, 0};
    m_last_result = m_device->create_buffer(desc, &initial, &m_index_buffer);
    m_context->ia_set_index_buffer(m_index_buffer, d3d11::format::r32_uint, 0);
    m_bound.indices = byte_hash(indices, sizeof(uint32_t) * size_t(count));
}

// Like the other binding methods it mirrors the state in m_bound. A binding made on the context
// directly would escape the comparison of frames.
void displayRenderer::set_topology(d3d11::primitive_topology topology) {
    m_context->ia_set_primitive_topology(topology);
    m_bound.topology = topology;
}

// With pixels it uploads the whole texture first, and width must then be the texture's own, as it
// gives the row pitch. Null pixels bind the texture as it is and leave its recorded facts alone.
void displayRenderer::bind_texture(view_ref& view, const texture_ref& texture, int32_t width, const uint8_t* pixels) {
    if (pixels && texture) {
        m_context->update_subresource(texture, 0, nullptr, pixels, uint32_t(width) * 4, 0);
        note_upload(texture, pixels);
    }
    d3d11::shader_resource_view_desc desc;
    desc.fmt = d3d11::format::r8g8b8a8_unorm;
    desc.most_detailed_mip = 0;
    // This value stands for the mip levels from the most detailed one down to the last.
    desc.mip_levels = 0xFFFFFFFFu;
    m_last_result = m_device->create_shader_resource_view(texture, &desc, &view);
    bind_view(view);
}

void displayRenderer::bind_view(const view_ref& view) {
    m_context->ps_set_shader_resources(0, 1, &view);
    // Holding the texture itself keeps it alive, and its address unique, while it counts as bound.
    m_bound.texture = view ? view->texture() : texture_ref();
}

void displayRenderer::bind_sampler(const sampler_ref& sampler) {
    m_context->ps_set_samplers(0, 1, &sampler);
    m_bound.sampler = sampler;
}

// Makes a tint and binds it at once. It stays in force for the following draws until another tint
// or bind_default_tint() replaces it. Four floats make 16 bytes, the multiple a constant buffer's
// size must have.
void displayRenderer::create_color_buffer(buffer_ref& slot, float red, float green, float blue, float alpha) {
    const float color[4] = {red, green, blue, alpha};
    d3d11::buffer_desc desc;
    desc.byte_width = sizeof(color);
    desc.use = d3d11::usage::dynamic;
    desc.bind_flags = d3d11::bind_constant_buffer;
    desc.cpu_access_flags = d3d11::cpu_access_write;
    const d3d11::subresource_data initial{color, 0, 0};
    m_last_result = m_device->create_buffer(desc, &initial, &slot);
    m_context->ps_set_constant_buffers(0, 1, &slot);
    std::copy(std::begin(color), std::end(color), std::begin(m_bound.tint));
}

void displayRenderer::bind_default_tint() {
    m_context->ps_set_constant_buffers(0, 1, &m_default_color_buffer);
    std::fill(std::begin(m_bound.tint), std::end(m_bound.tint), 1.0f);
}

void displayRenderer::create_sampler(sampler_ref& slot, d3d11::filter filtering, d3d11::address_mode address) {
    d3d11::sampler_desc desc;
    desc.filtering = filtering;
    desc.address_u = desc.address_v = desc.address_w = address;
    desc.mip_lod_bias = 0;
    desc.max_anisotropy = 1;
    desc.comparison = d3d11::comparison_func::always;
    desc.border_color = {0, 0, 0, 0};
    desc.min_lod = 0;
    desc.max_lod = 0;
    m_last_result = m_device->create_sampler_state(desc, &slot);
}

void displayRenderer::set_quad_vertices(const quad_points& positions, const quad_points& texcoords) {
    texVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {positions[i].x, positions[i].y, 0.0f, texcoords[i].x, texcoords[i].y};
    set_vertex_buffer(vertices, 4);
}

// Sets up a textured draw without issuing it. draw_image() uses this to record an image it has
// written directly with the same inputs a real draw would have had, so the hashes of both ways
// agree.
void displayRenderer::bind_textured(const texture_ref& texture, int32_t width, const uint8_t* pixels,
                                    const sampler_ref& sampler, const quad_points& positions,
                                    const quad_points& texcoords, bool triangle) {
    set_quad_vertices(positions, texcoords);
    if (triangle)
        set_index_buffer(triangle_indices, 3);
    else
        set_index_buffer(quad_indices, 6);
    bind_texture(m_scratch_view, texture, width, pixels);
    m_scratch_view.reset(); // the binding keeps the view alive
    bind_sampler(sampler);
    set_topology(d3d11::primitive_topology::triangle_list);
}

void displayRenderer::draw_textured(const texture_ref& texture, int32_t width, const uint8_t* pixels,
                                    const sampler_ref& sampler, const quad_points& positions,
                                    const quad_points& texcoords, bool triangle) {
    bind_textured(texture, width, pixels, sampler, positions, texcoords, triangle);
    issue_draw(triangle ? 3 : 6);
}

// Copies the changed pixels from the caller's rows to the back buffer, bypassing texture and draw.
// The checks all come before the first write, so on false nothing has been touched and the caller
// can draw as usual.
bool displayRenderer::write_image_into_back_buffer(const texture_ref& texture, const uint8_t* pixels,
                                                   const sampler_ref& sampler, const quad_points& positions,
                                                   const quad_points& texcoords) {
    // Without a restriction there are no rectangles to fill, and a tint other than 1 would alter
    // the colours that a plain copy leaves as they are.
    if (!m_restricted || !pixels || !sampler ||
        !std::all_of(std::begin(m_bound.tint), std::end(m_bound.tint), [](float c) { return c == 1.0f; }))
        return false;
    const auto width = int32_t(texture->width()), height = int32_t(texture->height());
    damage_axis columns, rows;
    if (!image_axes(width, height, positions, texcoords, columns, rows))
        return false;
    // One texel a pixel, forwards along a row and either way down the rows, with every pixel centre
    // well inside its texel (point sampling) or on its centre.
    const bool point = sampler->desc().filtering == d3d11::filter::min_mag_mip_point;
    // Pixel centres lie half a texel from the edges, so with point sampling a shift of 0.2 still
    // hits the same texel. Linear sampling would mix in a neighbour, so there the shift must be
    // next to nothing.
    const double centre_tolerance = point ? 0.2 : 1.0 / 16384;
    const auto one_to_one = [&](const damage_axis& axis, int32_t size, bool either_way) {
        const double step = axis.scale < 0 && either_way ? -1.0 : 1.0;
        // The error of the scale is multiplied by the size to give the drift across the whole
        // image. 1000 texels over 1001 pixels have scale 1.001 and drift by a full pixel, so they
        // are refused.
        return std::abs(axis.scale - step) * double(size) <= 1.0 / 16384 &&
               std::abs(axis.origin - std::round(axis.origin)) <= centre_tolerance;
    };
    if (!one_to_one(columns, width, false) || !one_to_one(rows, height, true))
        return false;
    // The texel a pixel shows along an axis.
    const auto texel_of = [](const damage_axis& axis, int32_t pixel) {
        // With origin 100, pixel 103 has its centre at 3.5 and shows texel 3. Reversed with origin
        // 150, pixel 149 lies at -0.5, which is turned to 0.5 and shows texel 0.
        const double centre = double(pixel) + 0.5 - axis.origin;
        return int64_t(std::floor(axis.scale < 0 ? -centre : centre));
    };
    // Whether the pixels [first, last] of an axis show texels inside the image.
    const auto shows_texels = [&](const damage_axis& axis, int32_t first, int32_t last, int32_t size) {
        // Texels run steadily along an axis, so checking both ends covers the pixels between.
        // Either end may be the smaller, as rows can be reversed.
        const int64_t a = texel_of(axis, first), b = texel_of(axis, last);
        return std::min(a, b) >= 0 && std::max(a, b) < size;
    };
    const int32_t viewport_right = m_last_viewport_x + m_last_viewport_width;
    const int32_t viewport_bottom = m_last_viewport_y + m_last_viewport_height;
    // A draw is cut off at the viewport but a copy is not, so a rectangle reaching beyond it is
    // refused. Empty rectangles pass here and are skipped by the copy.
    for (const d3d11::rect& r : m_clip_rects)
        if (r.left < r.right && r.top < r.bottom &&
            (r.left < m_last_viewport_x || r.top < m_last_viewport_y || r.right > viewport_right ||
             r.bottom > viewport_bottom || !shows_texels(columns, r.left, r.right - 1, width) ||
             !shows_texels(rows, r.top, r.bottom - 1, height)))
            return false;
    // The image is opaque (see restrict_to_image_damage): its draw would put these very texels
    // onto the rectangles' pixels, which take them straight from the caller's rows.
    const auto target = m_back_buffer_view->texture();
    const size_t pitch = size_t(width) * 4;
    for (const d3d11::rect& r : m_clip_rects) {
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        // Columns run forwards, so a row of the rectangle is one contiguous stretch of the
        // caller's memory. Rows are copied one by one because they may run upwards.
        const int64_t first_column = texel_of(columns, r.left);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const d3d11::box row{uint32_t(r.left), uint32_t(y), 0, uint32_t(r.right), uint32_t(y) + 1, 1};
            m_context->update_subresource(target, 0, &row,
                                          pixels + size_t(texel_of(rows, y)) * pitch + size_t(first_column) * 4,
                                          uint32_t(pitch), 0);
        }
    }
    return true;
}

// Draws the image by the cheapest way open: straight into the back buffer, by uploading the
// changed rectangles and drawing, or by uploading it whole and drawing. The changed rectangles
// must cover what differs from the image's last draw; null means unknown and uploads it whole.
// Null pixels draw what the texture holds.
void displayRenderer::draw_image(const texture_ref& texture, int32_t width, const uint8_t* pixels,
                                 const sampler_ref& sampler, const quad_points& positions, const quad_points& texcoords,
                                 const frame_damage* changed) {
    if (!texture) {
        draw_textured(texture, width, pixels, sampler, positions, texcoords);
        return;
    }
    texture_facts& facts = facts_of(texture);
    // From now on record_draw() treats this texture as the frame's image and leaves its texels out
    // of the hash.
    facts.image = true;
    if (write_image_into_back_buffer(texture, pixels, sampler, positions, texcoords)) {
        // Recorded as its draw, which would have given these pixels; the texture is left as it was
        // and takes the image whole at its next upload.
        bind_textured(texture, width, nullptr, sampler, positions, texcoords, false);
        record_draw(6);
        // The texture now lags behind the picture. A later list of changes covers the time since
        // this draw alone, so a partial upload would leave older changes out.
        facts.holds_image = false;
        m_image_written = true;
        direct_image_count.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (pixels) {
        const uint32_t pitch = texture->width() * 4;
        if (changed && facts.holds_image && !whole_uploads_forced.load(std::memory_order_relaxed)) {
            // Only what changed since the image's last draw, rectangle by rectangle.
            for (const frame_damage::run& r : changed->runs()) {
                // Clamping keeps the box inside the texture. A rectangle lying wholly outside
                // becomes empty and is skipped.
                const auto left = uint32_t(std::clamp(r.left, 0, int32_t(texture->width())));
                const auto right = uint32_t(std::clamp(r.right, 0, int32_t(texture->width())));
                const auto top = uint32_t(std::clamp(r.first, 0, int32_t(texture->height())));
                const auto bottom = uint32_t(std::clamp(r.end, 0, int32_t(texture->height())));
                if (left >= right || top >= bottom)
                    continue;
                const d3d11::box box{left, top, 0, right, bottom, 1};
                // The source pointer starts at the rectangle's top left texel, while the pitch
                // stays that of the full image.
                m_context->update_subresource(texture, 0, &box, pixels + size_t(top) * pitch + size_t(left) * 4, pitch,
                                              0);
                m_image_written = true;
            }
        } else {
            m_context->update_subresource(texture, 0, nullptr, pixels, pitch, 0);
            m_image_written = true;
        }
        facts.known = true;
        facts.small = false;
        facts.content = ++m_uploads;
        // Allows the next call to upload changes alone.
        facts.holds_image = true;
    }
    // The pixels are passed as null because they are uploaded already. Passing them would upload
    // the image whole again and have note_upload() clear holds_image.
    draw_textured(texture, width, nullptr, sampler, positions, texcoords);
}

// Makes one texel that contrasts with the background, black on white or white on black, and leaves
// it bound for the draw that follows. Alpha 64 gives lines of about a quarter strength.
displayRenderer::texture_ref displayRenderer::make_colour_texel(uint8_t alpha) {
    auto texture = make_texture(1, 1, false);
    const uint8_t level = m_white_background ? 0 : 255;
    const uint8_t texel[4] = {level, level, level, alpha};
    bind_texture(m_scratch_view, texture, 1, texel);
    m_scratch_view.reset();
    return texture;
}

// Takes x, y pairs, two points to a line: eight floats make four vertices and two separate lines.
// An odd last float is dropped. Texture and sampler must be bound already; the single texel makes
// the texture coordinates irrelevant.
void displayRenderer::draw_line_list(const std::vector<float>& points) {
    const auto count = uint32_t(points.size() / 2);
    std::vector<texVertex> vertices(count);
    std::vector<uint32_t> indices(count);
    for (uint32_t i = 0; i < count; ++i) {
        vertices[i] = {points[2 * size_t(i)], points[2 * size_t(i) + 1], 0.0f, 0.0f, 0.0f};
        indices[i] = i;
    }
    set_vertex_buffer(vertices.data(), count);
    set_index_buffer(indices.data(), count);
    set_topology(d3d11::primitive_topology::line_list);
    issue_draw(count);
}

void displayRenderer::draw_lines(std::vector<float> points) {
    m_line_color_texture.reset();
    // Made anew for each call, so it follows a change of background. Small textures are compared
    // by content, so this alone does not make a frame differ from the last.
    m_line_color_texture = make_colour_texel(255);
    bind_sampler(m_sampler_line);
    draw_line_list(points);
}

void displayRenderer::draw_grid_lines(std::vector<float> first, std::vector<float> second) {
    m_grid_color_texture.reset();
    m_grid_color_texture = make_colour_texel(64);
    bind_sampler(m_sampler_grid_line);
    // Both lists share the texel bound above. Empty ones are skipped, as a buffer of no bytes
    // cannot be created.
    for (const auto* list : {&first, &second})
        if (!list->empty())
            draw_line_list(*list);
}

void displayRenderer::draw_image_1d(const uint8_t* pixels, const quad_points& positions, const quad_points& texcoords,
                                    const frame_damage* changed) {
    draw_image(m_texture_1d, m_image_1d_width, pixels, m_sampler_1d, positions, texcoords, changed);
}

// Uploads nothing and draws the texels the texture holds. If this renderer has not uploaded to the
// texture, its content is unknown, and so is the frame for the comparison.
void displayRenderer::draw_shared_image_1d(const quad_points& positions, const quad_points& texcoords) {
    draw_textured(m_texture_1d, m_image_1d_width, nullptr, m_sampler_1d, positions, texcoords);
}

void displayRenderer::draw_image_2d(const uint8_t* pixels, const quad_points& positions, const quad_points& texcoords,
                                    const frame_damage* changed) {
    draw_image(m_texture_2d, m_image_2d_width, pixels, m_sampler_2d, positions, texcoords, changed);
}

void displayRenderer::draw_shared_image_2d(const quad_points& positions, const quad_points& texcoords) {
    draw_textured(m_texture_2d, m_image_2d_width, nullptr, m_sampler_2d, positions, texcoords);
}

// A generation other than 0 names the content of pixels. Drawing generation 7 twice uploads once;
// 8 uploads again. The same number must therefore not be used for different texels. Generation 0
// uploads on each call that has pixels.
void displayRenderer::draw_render_texture_1d(const uint8_t* pixels, const quad_points& positions,
                                             const quad_points& texcoords, uint64_t generation) {
    if (pixels && generation != 0 && !whole_uploads_forced.load(std::memory_order_relaxed)) {
        if (generation == m_render_texture_1d_generation)
            pixels = nullptr; // the texture holds them already
        else
            m_render_texture_1d_generation = generation;
    } else if (pixels) {
        // The upload that follows has no name to remember, so the old generation is forgotten and
        // cannot match a later call.
        m_render_texture_1d_generation = 0;
    }
    draw_textured(m_render_texture_1d, m_render_texture_1d_width, pixels, m_sampler_render_1d, positions, texcoords);
}

// Non-null texels are uploaded on each call. A map of up to 4096 bytes is compared by its texels,
// so drawing the same one again still lets frames compare equal.
void displayRenderer::draw_colormap(const uint8_t* texels, const quad_points& positions, const quad_points& texcoords) {
    draw_textured(m_colormap_texture, m_colormap_width, texels, m_sampler_colormap, positions, texcoords);
}

// Texels are two RGBA values, stacked in the 1x2 texture or side by side in the 2x1 one. The width
// passed on, 1 or 2, must go with the texture chosen, because the row pitch comes from it.
void displayRenderer::draw_cursor_shape(const uint8_t* texels, bool use_1x2, bool triangle,
                                        const quad_points& positions, const quad_points& texcoords) {
    const auto& texture = use_1x2 ? m_cursor_texture_1x2 : m_cursor_texture_2x1;
    draw_textured(texture, use_1x2 ? 1 : 2, texels, m_sampler_cursor, positions, texcoords, triangle);
}
