// The software device's copy of texel rows for draws that put texels one to one onto pixels,
// against its general path picture by picture: each case is drawn twice over the same
// background, once with the shortcut off and once with it on, and the two back buffers must
// be equal byte for byte; each case also says whether the shortcut must take the draw, so
// that a shortcut that never runs (or runs where it must not) fails too.
#include "display/glyph_text.h"
#include "platform/d3d11/texel_copy.h"
#include "platform/d3d11/unorm.h"
#include "tests/display/render_fixture.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace render_test;

namespace {

enum class path { copied, general };

// The partly transparent alphas of a run of texels: any, or only the edge cases next to opaque
// and fully transparent and around the half (whose blends lie nearest a rounding tie).
enum class partial_alphas { any, edges };

// Texels of random colours in runs of 1 to 40 of one kind of alpha: opaque, fully transparent
// or (a third of the runs, unless left out) in between, so that a row holds long runs of
// either and mixtures at any position.
std::vector<uint8_t> texel_copy_random_texels(int count, uint32_t seed, bool partly_transparent = true,
                                              partial_alphas partial = partial_alphas::any) {
    static constexpr uint8_t edge_alphas[] = {1, 127, 128, 254};
    std::mt19937 random(seed);
    std::vector<uint8_t> texels(size_t(count) * 4);
    uint32_t kind = 0;
    int run = 0;
    for (int i = 0; i < count; ++i) {
        if (run-- == 0) {
            kind = random() % (partly_transparent ? 3 : 2);
            run = int(random() % 40);
        }
        for (int k = 0; k < 3; ++k)
            texels[size_t(i) * 4 + size_t(k)] = uint8_t(random());
        const uint8_t between =
            partial == partial_alphas::edges ? edge_alphas[random() % 4] : uint8_t(1 + random() % 254);
        texels[size_t(i) * 4 + 3] = kind == 0 ? 255 : kind == 1 ? 0 : between;
    }
    return texels;
}

// One pixel of the source-over blend as the output merger writes it for a colour read from a
// texel: opaque ones stored, fully transparent ones clear the alpha, the others blended.
void texel_copy_reference_pixel(uint8_t* pixel, const uint8_t* texel) {
    if (texel[3] == 255)
        std::memcpy(pixel, texel, 4);
    else if (texel[3] == 0)
        pixel[3] = 0;
    else
        d3d11::detail::blend_source_over(pixel, d3d11::detail::load_texel(texel));
}

// The row blend's steps: AVX2 (where the processor has it) and the baseline's SSE2.
std::vector<bool> texel_copy_instruction_sets() {
    std::vector<bool> sets;
    if (d3d11::testing::use_texel_copy_avx2(true))
        sets.push_back(true);
    sets.push_back(false);
    d3d11::testing::use_texel_copy_avx2(true);
    return sets;
}

// The row blend's AVX2 steps on again (where the processor has them) when the scope ends, also
// when an ASSERT ends the test early: the rest of the run keeps its default.
struct texel_copy_avx2_scope {
    texel_copy_avx2_scope() = default;
    texel_copy_avx2_scope(const texel_copy_avx2_scope&) = delete;
    texel_copy_avx2_scope& operator=(const texel_copy_avx2_scope&) = delete;
    ~texel_copy_avx2_scope() { d3d11::testing::use_texel_copy_avx2(true); }
};

class TexelCopy : public render_fixture {
  protected:
    void TearDown() override {
        d3d11::testing::use_texel_copy(true);
        d3d11::testing::use_texel_copy_avx2(true);
        render_fixture::TearDown();
    }

    // Draws `draw` over a random background and what `prepare` draws (both the general way)
    // with the shortcut off and then on; checks that both pictures are equal and that the
    // shortcut took the draw or not.
    void expect_same_picture(const std::function<void()>& draw, path expected,
                             const std::function<void()>& prepare = {}) {
        const auto background = texel_copy_random_texels(m_width * m_height, 7);
        std::vector<rgba> pictures[2];
        uint64_t copies = 0;
        for (const bool copy : {false, true}) {
            renderer->bind_render_target();
            renderer->clear();
            d3d11::testing::use_texel_copy(false);
            renderer->create_texture_1d(uint32_t(m_width), uint32_t(m_height));
            renderer->draw_image_1d(background.data(), corners({0, 0, double(m_width), double(m_height)}),
                                    whole_texture());
            if (prepare)
                prepare();
            d3d11::testing::use_texel_copy(copy);
            const auto before = d3d11::testing::texel_copies();
            draw();
            copies = d3d11::testing::texel_copies() - before;
            pictures[copy] = back_buffer();
        }
        d3d11::testing::use_texel_copy(true);
        EXPECT_EQ(copies, expected == path::copied ? 1u : 0u)
            << (expected == path::copied ? "the shortcut did not take the draw" : "the shortcut took the draw");
        ASSERT_EQ(pictures[0].size(), pictures[1].size());
        int differing = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i)
            if (pictures[0][i] != pictures[1][i] && ++differing <= 3)
                ADD_FAILURE() << "pixel " << i % size_t(m_width) << ", " << i / size_t(m_width) << ": general "
                              << pictures[0][i] << ", copied " << pictures[1][i];
        EXPECT_EQ(differing, 0);
    }

    // Texture coordinates of the texels [x0, x1) x [y0, y1) of a width x height texture, in
    // the corner order of corners().
    static quad_points texels_of(double x0, double y0, double x1, double y1, int width, int height) {
        const auto u0 = float(x0 / width), u1 = float(x1 / width), v0 = float(y0 / height), v1 = float(y1 / height);
        return {{{u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}}};
    }
};

// Every textured draw of the renderer, with its own sampler (point with wrap for the 1-D
// image, its render texture, the colour map and the cursor shapes; min-linear/mag-point with
// wrap for the 2-D image; linear with clamp for text) and its source-over blend.
TEST_F(TexelCopy, EveryTexturedDrawOfTheRendererGivesTheGeneralPathsPicture) {
    enum class kind { image_1d, render_1d, image_2d, colour_map, cursor_2x1, cursor_triangle };
    struct copy_case {
        const char* name;
        kind what;
        int window_width, window_height;
        int texture_width, texture_height;
        pixel_rect rect;
        pixel_rect texels; // the texels the rectangle shows
        bool partly_transparent;
        path expected;
    };
    // One case in two lines: its name, then its values.
    // clang-format off
    const copy_case cases[] = {
        {"1-D image over the whole window",
         kind::image_1d, 37, 23, 37, 23, {0, 0, 37, 23}, {0, 0, 37, 23}, true, path::copied},
        {"1-D image in a part of the window",
         kind::image_1d, 37, 23, 17, 11, {5, 3, 22, 14}, {0, 0, 17, 11}, true, path::copied},
        {"render texture",
         kind::render_1d, 37, 23, 17, 11, {5, 3, 22, 14}, {0, 0, 17, 11}, true, path::copied},
        {"part of a larger texture",
         kind::image_1d, 37, 23, 40, 30, {5, 3, 22, 14}, {3, 5, 20, 16}, true, path::copied},
        {"one texel",
         kind::image_1d, 9, 7, 1, 1, {4, 2, 5, 3}, {0, 0, 1, 1}, true, path::copied},
        {"one pixel off the grid",
         kind::image_1d, 37, 23, 17, 11, {6, 4, 23, 15}, {0, 0, 17, 11}, true, path::copied},
        {"1/256 pixel off the grid",
         kind::image_1d, 37, 23, 17, 11, {5 + 1 / 256., 3, 22 + 1 / 256., 14}, {0, 0, 17, 11}, true, path::copied},
        {"a fifth of a pixel off the grid",
         kind::image_1d, 37, 23, 17, 11, {5.2, 3.2, 22.2, 14.2}, {0, 0, 17, 11}, true, path::copied},
        {"three tenths of a pixel off the grid",
         kind::image_1d, 37, 23, 17, 11, {5.3, 3, 22.3, 14}, {0, 0, 17, 11}, true, path::general},
        {"half a pixel off the grid",
         kind::image_1d, 37, 23, 17, 11, {5.5, 3.5, 22.5, 14.5}, {0, 0, 17, 11}, true, path::general},
        {"one per cent larger, short",
         kind::image_1d, 37, 23, 17, 11, {5, 3, 5 + 17 * 1.01, 14}, {0, 0, 17, 11}, true, path::copied},
        {"one per cent larger, long",
         kind::image_1d, 37, 23, 37, 23, {0, 0, 37 * 1.01, 23}, {0, 0, 37, 23}, true, path::general},
        {"enlarged twice",
         kind::image_1d, 37, 23, 17, 11, {2, 0, 36, 22}, {0, 0, 17, 11}, true, path::general},
        {"shrunk to half",
         kind::image_1d, 37, 23, 34, 22, {5, 3, 22, 14}, {0, 0, 34, 22}, true, path::general},
        {"mirrored",
         kind::image_1d, 37, 23, 17, 11, {5, 3, 22, 14}, {17, 0, 0, 11}, true, path::general},
        {"upside down (the display's images are stored bottom-up)",
         kind::image_1d, 37, 23, 17, 11, {5, 3, 22, 14}, {0, 11, 17, 0}, true, path::copied},
        {"upside down and off the grid",
         kind::image_1d, 37, 23, 17, 11, {5, 3.5, 22, 14.5}, {0, 11, 17, 0}, true, path::general},
        {"wrapping past the texture's edge",
         kind::image_1d, 37, 23, 17, 11, {5, 3, 22, 14}, {8, 0, 25, 11}, true, path::general},
        {"reaching past the window's edges",
         kind::image_1d, 37, 23, 43, 29, {-3, -4, 40, 25}, {0, 0, 43, 29}, true, path::copied},
        {"2-D image, opaque and transparent texels",
         kind::image_2d, 37, 23, 17, 11, {5, 3, 22, 14}, {0, 0, 17, 11}, false, path::copied},
        {"2-D image enlarged (magnified, point)",
         kind::image_2d, 37, 23, 11, 7, {3, 2, 36, 23}, {0, 0, 11, 7}, true, path::general},
        {"2-D image shrunk (minified, linear)",
         kind::image_2d, 37, 23, 34, 22, {5, 3, 22, 14}, {0, 0, 34, 22}, true, path::general},
        {"colour map one texel per pixel",
         kind::colour_map, 5, 260, 1, 256, {2, 2, 3, 258}, {0, 0, 1, 256}, true, path::copied},
        {"colour map stretched",
         kind::colour_map, 9, 40, 1, 256, {2, 2, 7, 38}, {0, 0, 1, 256}, true, path::general},
        {"cursor shape one texel per pixel",
         kind::cursor_2x1, 9, 7, 2, 1, {3, 2, 5, 3}, {0, 0, 2, 1}, true, path::copied},
        {"cursor shape stretched",
         kind::cursor_2x1, 37, 23, 2, 1, {3, 2, 30, 5}, {0, 0, 2, 1}, true, path::general},
        {"cursor triangle",
         kind::cursor_triangle, 37, 23, 1, 2, {3, 2, 5, 4}, {0, 0, 1, 2}, true, path::general},
    };
    // clang-format on
    // Each case with partly transparent texels of any alpha and of the edge cases only, through
    // each of the row blend's instruction sets.
    for (const bool avx2 : texel_copy_instruction_sets())
        for (const auto partial : {partial_alphas::any, partial_alphas::edges})
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (avx2 ? ", AVX2" : ", SSE2") +
                             (partial == partial_alphas::edges ? ", edge alphas" : ""));
                d3d11::testing::use_texel_copy_avx2(avx2);
                open(c.window_width, c.window_height);
                const auto texels =
                    texel_copy_random_texels(c.texture_width * c.texture_height, 11, c.partly_transparent, partial);
                const auto texcoords =
                    texels_of(c.texels.x0, c.texels.y0, c.texels.x1, c.texels.y1, c.texture_width, c.texture_height);
                const auto positions = corners(c.rect);
                expect_same_picture(
                    [&] {
                        const auto w = uint32_t(c.texture_width), h = uint32_t(c.texture_height);
                        switch (c.what) {
                        case kind::image_1d:
                            renderer->create_texture_1d(w, h);
                            renderer->draw_image_1d(texels.data(), positions, texcoords);
                            break;
                        case kind::render_1d:
                            renderer->create_render_texture_1d(w, h);
                            renderer->draw_render_texture_1d(texels.data(), positions, texcoords);
                            break;
                        case kind::image_2d:
                            renderer->create_texture_2d(w, h);
                            renderer->draw_image_2d(texels.data(), positions, texcoords);
                            break;
                        case kind::colour_map:
                            renderer->create_colormap_texture();
                            renderer->draw_colormap(texels.data(), positions, texcoords);
                            break;
                        case kind::cursor_2x1:
                            renderer->draw_cursor_shape(texels.data(), false, false, positions, texcoords);
                            break;
                        case kind::cursor_triangle:
                            renderer->draw_cursor_shape(texels.data(), true, true, positions, texcoords);
                            break;
                        }
                    },
                    c.expected);
            }
}

// Text is sampled linearly with clamp addressing, its glyphs' edges partly transparent: the
// general path draws it, in any colour, white included.
TEST_F(TexelCopy, TextKeepsTheGeneralPath) {
    open(64, 24);
    for (const std::array<float, 3>& tint : {std::array<float, 3>{1, 1, 1}, std::array<float, 3>{1, 0.5f, 0}}) {
        expect_same_picture(
            [&] {
                draw_text(*renderer, m_width, m_height, 1.0f, "Pelorin", ndc_x(2), ndc_y(18), 14, 0, 0, tint.data());
            },
            path::general);
    }
}

// The states the renderer's draws may meet on the device beyond its own: no blend, linear
// filtering with clamp or wrap at texel centres, a colour other than one, a write mask.
TEST_F(TexelCopy, BlendsSamplersAndColoursOnTheDevice) {
    struct state_case {
        const char* name;
        bool blend;              // the display's source-over, else none
        d3d11::filter filtering; // of the sampler bound in slot 0
        d3d11::address_mode address;
        bool partly_transparent;
        std::array<float, 4> colour;
        uint8_t write_mask;
        path expected;
    };
    using d3d11::address_mode;
    using d3d11::filter;
    const state_case cases[] = {
        {"no blend, point",
         false,
         filter::min_mag_mip_point,
         address_mode::wrap,
         true,
         {1, 1, 1, 1},
         0xF,
         path::copied},
        {"no blend, linear, clamp",
         false,
         filter::min_mag_mip_linear,
         address_mode::clamp,
         true,
         {1, 1, 1, 1},
         0xF,
         path::copied},
        {"no blend, linear, wrap",
         false,
         filter::min_mag_mip_linear,
         address_mode::wrap,
         true,
         {1, 1, 1, 1},
         0xF,
         path::copied},
        {"source over, linear, opaque and transparent texels",
         true,
         filter::min_mag_mip_linear,
         address_mode::clamp,
         false,
         {1, 1, 1, 1},
         0xF,
         path::copied},
        {"source over, linear, partly transparent texels",
         true,
         filter::min_mag_mip_linear,
         address_mode::clamp,
         true,
         {1, 1, 1, 1},
         0xF,
         path::general},
        {"source over, point, clamp",
         true,
         filter::min_mag_mip_point,
         address_mode::clamp,
         true,
         {1, 1, 1, 1},
         0xF,
         path::copied},
        {"a colour other than one",
         true,
         filter::min_mag_mip_point,
         address_mode::wrap,
         true,
         {1, 1, 1, 0.5f},
         0xF,
         path::general},
        {"red and alpha written only",
         false,
         filter::min_mag_mip_point,
         address_mode::wrap,
         true,
         {1, 1, 1, 1},
         0x9,
         path::general},
    };
    constexpr int width = 19, height = 13;
    const pixel_rect rect{7, 5, 7 + width, 5 + height};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(37, 23); // a renderer of its own: the case leaves its states bound
        const auto texels = texel_copy_random_texels(width * height, 13, c.partly_transparent);
        // The quad's buffers and texture, through the renderer's 1-D image draw; then the states
        // of the case, and the same quad drawn again over the first.
        const auto prepare = [&] {
            renderer->create_texture_1d(width, height);
            renderer->draw_image_1d(texels.data(), corners(rect), whole_texture());
        };
        expect_same_picture(
            [&] {
                auto& device = *renderer->device();
                auto& context = *renderer->context();
                d3d11::sampler_desc sampler;
                sampler.filtering = c.filtering;
                sampler.address_u = sampler.address_v = sampler.address_w = c.address;
                d3d11::ref<d3d11::sampler_state> sampler_state;
                ASSERT_EQ(device.create_sampler_state(sampler, &sampler_state), d3d11::s_ok);
                context.ps_set_samplers(0, 1, &sampler_state);
                d3d11::blend_desc blend;
                auto& target = blend.render_target[0];
                target.blend_enable = c.blend;
                target.src_blend = d3d11::blend::src_alpha;
                target.dest_blend = d3d11::blend::inv_src_alpha;
                target.render_target_write_mask = c.write_mask;
                d3d11::ref<d3d11::blend_state> blend_state;
                ASSERT_EQ(device.create_blend_state(blend, &blend_state), d3d11::s_ok);
                context.om_set_blend_state(blend_state, nullptr, 0xFFFFFFFFu);
                const auto bind_colour = [&](const std::array<float, 4>& rgba) {
                    d3d11::buffer_desc desc;
                    desc.byte_width = 16;
                    desc.bind_flags = d3d11::bind_constant_buffer;
                    const d3d11::subresource_data data{rgba.data(), 0, 0};
                    d3d11::ref<d3d11::buffer> colour;
                    ASSERT_EQ(device.create_buffer(desc, &data, &colour), d3d11::s_ok);
                    context.ps_set_constant_buffers(0, 1, &colour);
                };
                bind_colour(c.colour);
                context.draw_indexed(6, 0, 0);
                bind_colour({1, 1, 1, 1}); // the renderer's own, which its image draws keep bound
            },
            c.expected, prepare);
    }
}

// The row blend against the output merger's pixel by pixel, every lane: for every alpha, every
// pair of texel and destination bytes in some channel, in rows whose length leaves every kind of
// tail (sixteen, four and single pixels).
TEST(TexelCopyRow, BlendsEveryAlphaAndPairOfBytesAsTheOutputMerger) {
    constexpr int pixels = (256 * 256 + 2) / 3; // 21846: 1365 steps of sixteen, one of four, two single
    std::vector<uint8_t> texels(size_t(pixels) * 4), before(size_t(pixels) * 4);
    const texel_copy_avx2_scope restored;
    for (const bool avx2 : texel_copy_instruction_sets()) {
        SCOPED_TRACE(avx2 ? "AVX2" : "SSE2");
        d3d11::testing::use_texel_copy_avx2(avx2);
        int differing = 0;
        for (int alpha = 0; alpha < 256; ++alpha) {
            for (int i = 0; i < pixels; ++i) {
                for (int k = 0; k < 3; ++k) {
                    const int pair = (3 * i + k) % (256 * 256);
                    texels[size_t(i) * 4 + size_t(k)] = uint8_t(pair / 256);
                    before[size_t(i) * 4 + size_t(k)] = uint8_t(pair % 256);
                }
                texels[size_t(i) * 4 + 3] = uint8_t(alpha);
                before[size_t(i) * 4 + 3] = uint8_t(i);
            }
            auto expected = before, blended = before;
            for (int i = 0; i < pixels; ++i)
                texel_copy_reference_pixel(&expected[size_t(i) * 4], &texels[size_t(i) * 4]);
            d3d11::detail::copy_texel_row_over(blended.data(), texels.data(), pixels);
            for (size_t i = 0; i < expected.size(); ++i)
                if (expected[i] != blended[i] && ++differing <= 3)
                    ADD_FAILURE() << "alpha " << alpha << ", pixel " << i / 4 << ", channel " << i % 4 << ": texel "
                                  << int(texels[i]) << " over " << int(before[i]) << " gives " << int(blended[i])
                                  << ", the output merger " << int(expected[i]);
        }
        EXPECT_EQ(differing, 0);
    }
}

// Rows of every length up to 70 and at every start within a step of sixteen, their alphas mixed
// from opaque, fully transparent and the edge cases between, over destinations whose alphas are
// clear, opaque or between: the steps that choose lane by lane and the tails give the output
// merger's bytes.
TEST(TexelCopyRow, MixedAlphasAtEveryStartAndLength) {
    static constexpr uint8_t alphas[] = {0, 1, 127, 128, 254, 255};
    std::mt19937 random(5);
    const texel_copy_avx2_scope restored;
    for (const bool avx2 : texel_copy_instruction_sets()) {
        d3d11::testing::use_texel_copy_avx2(avx2);
        for (int start = 0; start < 16; ++start)
            for (int count = 1; count <= 70; ++count)
                for (int round = 0; round < 4; ++round) {
                    SCOPED_TRACE(std::string(avx2 ? "AVX2" : "SSE2") + ", start " + std::to_string(start) +
                                 ", length " + std::to_string(count) + ", round " + std::to_string(round));
                    const size_t bytes = size_t(start + count) * 4;
                    std::vector<uint8_t> texels(bytes), before(bytes);
                    for (size_t i = 0; i < bytes; ++i) {
                        texels[i] = uint8_t(random());
                        before[i] = uint8_t(random());
                    }
                    for (size_t i = 3; i < bytes; i += 4) {
                        // round 0: every alpha mixed; 1: partly transparent with opaque; 2: with
                        // fully transparent; 3: partly transparent only
                        const uint8_t a = alphas[random() % 6];
                        texels[i] = round == 1 && a < 127                ? 255
                                    : round == 2 && a > 128              ? 0
                                    : round == 3 && (a == 0 || a == 255) ? 128
                                                                         : a;
                        before[i] = uint8_t(std::array<uint8_t, 3>{0, 255, uint8_t(random())}[random() % 3]);
                    }
                    auto expected = before, blended = before;
                    for (int i = start; i < start + count; ++i)
                        texel_copy_reference_pixel(&expected[size_t(i) * 4], &texels[size_t(i) * 4]);
                    d3d11::detail::copy_texel_row_over(blended.data() + size_t(start) * 4,
                                                       texels.data() + size_t(start) * 4, count);
                    ASSERT_EQ(blended, expected);
                }
    }
}

} // namespace
