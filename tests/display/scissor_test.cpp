// The software device's scissor rectangle, draw by draw against the same draw without it: over
// the same background, a scissored draw must give the unscissored draw's bytes inside the
// rectangle and leave every byte outside as it was, and a picture drawn band by band (one
// scissored draw for each band, the bands covering the target) must be the unscissored picture
// byte for byte. The draws are those the renderer makes: one-to-one textured quads through the
// device's texel-row copy, quads the general path draws, and line lists.
#include "tests/display/render_fixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>

using namespace render_test;

namespace {

enum class scissor_path { copied, general };

// Texels of random colours, their alphas in runs of opaque, fully transparent and (unless left
// out) partly transparent ones of several lengths.
std::vector<uint8_t> scissor_random_texels(int count, uint32_t seed, bool partly_transparent = true) {
    std::mt19937 random(seed);
    std::vector<uint8_t> texels(size_t(count) * 4);
    std::generate(texels.begin(), texels.end(), [&] { return uint8_t(random()); });
    const int kinds = partly_transparent ? 3 : 2;
    for (int i = 0; i < count; ++i) {
        uint8_t& alpha = texels[size_t(i) * 4 + 3];
        const int kind = (i / 5 + i / 17) % kinds;
        alpha = kind == 0 ? 255 : kind == 1 ? 0 : uint8_t(1 + alpha % 254);
    }
    return texels;
}

std::string scissor_text(const d3d11::rect& r) {
    return "[" + std::to_string(r.left) + ", " + std::to_string(r.right) + ") x [" + std::to_string(r.top) + ", " +
           std::to_string(r.bottom) + ")";
}

// Bands of rows covering [0, height): each of `heights` rows in turn, the last band taking what is left.
std::vector<std::pair<int, int>> scissor_bands(int height, const std::vector<int>& heights) {
    std::vector<std::pair<int, int>> bands;
    int top = 0;
    for (size_t i = 0; top < height; ++i) {
        const int rows = i < heights.size() ? std::min(heights[i], height - top) : height - top;
        bands.emplace_back(top, top + rows);
        top += rows;
    }
    return bands;
}

class Scissor : public render_fixture {
  protected:
    void TearDown() override {
        scissor_state.reset();
        render_fixture::TearDown();
    }

    // The back buffer's bytes, read without writing.
    std::vector<uint8_t> bytes() const {
        d3d11::ref<d3d11::texture2d> buffer;
        EXPECT_EQ(renderer->swap_chain()->get_buffer(0, &buffer), d3d11::s_ok);
        const uint8_t* p = std::as_const(*buffer).data();
        return {p, p + size_t(buffer->width()) * buffer->height() * 4};
    }

    void set_bytes(const std::vector<uint8_t>& pixels) {
        d3d11::ref<d3d11::texture2d> buffer;
        ASSERT_EQ(renderer->swap_chain()->get_buffer(0, &buffer), d3d11::s_ok);
        ASSERT_EQ(pixels.size(), size_t(buffer->width()) * buffer->height() * 4);
        std::memcpy(buffer->data(), pixels.data(), pixels.size());
    }

    // Binds a rasterizer state like the renderer's with the scissor test on or off.
    void enable_scissor(bool on) {
        d3d11::rasterizer_desc desc;
        desc.cull = d3d11::cull_mode::none;
        desc.scissor_enable = on;
        ASSERT_EQ(renderer->device()->create_rasterizer_state(desc, &scissor_state), d3d11::s_ok);
        renderer->context()->rs_set_state(scissor_state);
    }

    void set_scissor(const d3d11::rect& r) { renderer->context()->rs_set_scissor_rects(1, &r); }

    // Where `after` differs from what it must be: `inside` within the rectangle (and the target),
    // `outside` elsewhere; at most three reported.
    void expect_within(const std::vector<uint8_t>& after, const std::vector<uint8_t>& inside,
                       const std::vector<uint8_t>& outside, const d3d11::rect& r) const {
        ASSERT_EQ(after.size(), inside.size());
        ASSERT_EQ(after.size(), outside.size());
        int differing = 0;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                const size_t at = (size_t(y) * size_t(m_width) + size_t(x)) * 4;
                const auto& expected = in ? inside : outside;
                if (std::memcmp(&after[at], &expected[at], 4) != 0 && ++differing <= 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y << (in ? " (inside)" : " (outside)") << ": "
                                  << rgba{after[at], after[at + 1], after[at + 2], after[at + 3]} << ", expected "
                                  << rgba{expected[at], expected[at + 1], expected[at + 2], expected[at + 3]};
            }
        EXPECT_EQ(differing, 0);
    }

    // Checks `draw` (which makes the same draw each time it is called) under scissor rectangles
    // inside, across and outside the target, and drawn in bands.
    void expect_scissored_like_whole(const std::function<void()>& draw, scissor_path expected) {
        const auto background = scissor_random_texels(m_width * m_height, 5);
        set_bytes(background);
        enable_scissor(false);
        const auto copies = d3d11::testing::texel_copies();
        draw();
        EXPECT_EQ(d3d11::testing::texel_copies() - copies, expected == scissor_path::copied ? 1u : 0u)
            << (expected == scissor_path::copied ? "the texel copy did not take the draw"
                                                 : "the texel copy took the draw");
        const auto whole = bytes();
        ASSERT_NE(whole, background) << "the draw must write something";

        const int w = m_width, h = m_height;
        const d3d11::rect rects[] = {
            {3, 2, w - 4, h - 3},                         // inside
            {0, h / 2, w, h / 2 + 1},                     // one row
            {0, h - 1, w, h},                             // the last row
            {0, 0, w, 1},                                 // the first row
            {w - 1, 0, w, h},                             // the last column
            {w / 2, h / 2, w / 2 + 1, h / 2 + 1},         // one pixel
            {w / 3, 1, w / 3 + 3, h - 1},                 // a few columns
            {-5, -3, w / 3, h / 3},                       // across the top left corner
            {w / 2, h / 2, w + 10, h + 7},                // across the bottom right corner
            {-100, -100, 10000, 10000},                   // beyond the target everywhere
            {w, 0, w + 5, h},                             // wholly outside to the right
            {-10, -10, 0, 0},                             // wholly outside above and to the left
            {0, h, w, h + 20},                            // wholly outside below
            {5, 2, 5, h},                                 // empty
            {w - 2, h - 1, 2, 1},                         // inverted
            {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, // the largest
        };
        enable_scissor(true);
        for (const auto& r : rects) {
            SCOPED_TRACE(scissor_text(r));
            set_bytes(background);
            set_scissor(r);
            draw();
            expect_within(bytes(), whole, background, r);
        }

        // Bands of rows across the target, drawn one after the other, and tiles cutting the rows'
        // spans too: the whole picture.
        std::mt19937 random(uint32_t(w * 1000 + h));
        std::vector<int> random_heights;
        for (int i = 0; i < h; ++i)
            random_heights.push_back(1 + int(random() % 6));
        const std::vector<std::vector<int>> band_heights = {
            {}, std::vector<int>(size_t(h), 1), {h / 2}, {1, h - 2, 1}, random_heights};
        for (const auto& heights : band_heights)
            for (const std::vector<int>& columns : {std::vector<int>{w}, std::vector<int>{w / 3, 1, w}}) {
                SCOPED_TRACE(std::to_string(heights.size()) + " band heights, " + std::to_string(columns.size()) +
                             " columns of tiles");
                set_bytes(background);
                for (const auto& band : scissor_bands(h, heights)) {
                    int left = 0;
                    for (const int columns_wide : columns) {
                        const int right = std::min(w, left + columns_wide);
                        set_scissor({left, band.first, right, band.second});
                        draw();
                        left = right;
                    }
                }
                expect_within(bytes(), whole, background, {0, 0, w, h});
            }
        enable_scissor(false);
    }

    d3d11::ref<d3d11::rasterizer_state> scissor_state;
};

} // namespace

// The renderer's draws, each over the whole window and beyond: textured quads the texel copy
// takes (point and linear sampling, with the source-over blend and without a blend) and quads it
// leaves to the general path (off the pixel grid, scaled, far past the window's edges), and line
// lists (the renderer's lines and grid lines, also far past the window's edges), in windows of odd
// sizes.
TEST_F(Scissor, AScissoredDrawWritesItsPictureInsideTheRectangleAndNothingOutside) {
    enum class sampling { renderers, point_without_blend, linear_without_blend, linear_over };
    struct quad_case {
        const char* name;
        int window_width, window_height;
        int texture_width, texture_height;
        pixel_rect rect;
        bool partly_transparent;
        sampling state;
        scissor_path expected;
    };
    // clang-format off
    const quad_case quads[] = {
        {"one to one, point, source over", 37, 23, 37, 23, {0, 0, 37, 23}, true, sampling::renderers,
         scissor_path::copied},
        {"one to one, point, no blend", 37, 23, 37, 23, {0, 0, 37, 23}, true, sampling::point_without_blend,
         scissor_path::copied},
        {"one to one, linear, no blend", 21, 7, 21, 7, {0, 0, 21, 7}, true, sampling::linear_without_blend,
         scissor_path::copied},
        {"one to one, linear, source over, opaque and transparent texels", 13, 9, 13, 9, {0, 0, 13, 9}, false,
         sampling::linear_over, scissor_path::copied},
        {"one to one in a part of the window", 37, 23, 17, 11, {5, 3, 22, 14}, true, sampling::renderers,
         scissor_path::copied},
        {"reaching past the window's edges", 31, 17, 39, 23, {-3, -4, 36, 19}, true, sampling::renderers,
         scissor_path::copied},
        {"half a pixel off the grid", 37, 23, 17, 11, {5.5, 3.5, 22.5, 14.5}, true, sampling::renderers,
         scissor_path::general},
        {"one pixel off the grid and half a pixel", 37, 23, 36, 22, {1.5, 0.5, 37.5, 22.5}, true, sampling::renderers,
         scissor_path::general},
        {"enlarged, point", 37, 23, 11, 7, {1, 0, 36, 23}, true, sampling::renderers, scissor_path::general},
        {"enlarged, linear", 29, 19, 11, 7, {0.25, 0, 29, 18.5}, true, sampling::linear_over, scissor_path::general},
        {"shrunk, linear", 23, 15, 40, 28, {0, 0, 23, 15}, true, sampling::linear_without_blend,
         scissor_path::general},
        {"far past the window's edges (clipped to the guard band)", 19, 11, 8, 8, {-3e6, -2e6, 2.5e6, 3e6}, true,
         sampling::renderers, scissor_path::general},
    };
    // clang-format on
    for (const auto& c : quads) {
        SCOPED_TRACE(c.name);
        open(c.window_width, c.window_height);
        renderer->create_texture_1d(uint32_t(c.texture_width), uint32_t(c.texture_height));
        const auto texels = scissor_random_texels(c.texture_width * c.texture_height, 9, c.partly_transparent);
        const auto positions = corners(c.rect);
        renderer->draw_image_1d(texels.data(), positions, whole_texture());
        auto& device = *renderer->device();
        auto& context = *renderer->context();
        if (c.state != sampling::renderers) {
            d3d11::sampler_desc sampler;
            sampler.filtering = c.state == sampling::point_without_blend ? d3d11::filter::min_mag_mip_point
                                                                         : d3d11::filter::min_mag_mip_linear;
            sampler.address_u = sampler.address_v = sampler.address_w = d3d11::address_mode::clamp;
            d3d11::ref<d3d11::sampler_state> sampler_state;
            ASSERT_EQ(device.create_sampler_state(sampler, &sampler_state), d3d11::s_ok);
            context.ps_set_samplers(0, 1, &sampler_state);
            if (c.state != sampling::linear_over) {
                d3d11::blend_desc none;
                d3d11::ref<d3d11::blend_state> blend_state;
                ASSERT_EQ(device.create_blend_state(none, &blend_state), d3d11::s_ok);
                context.om_set_blend_state(blend_state, nullptr, 0xFFFFFFFFu);
            }
        }
        // The quad's buffers, texture and states stay bound: the draw is made again as it is.
        expect_scissored_like_whole([&] { context.draw_indexed(6, 0, 0); }, c.expected);
    }

    struct lines_case {
        const char* name;
        int window_width, window_height;
        std::vector<float> points; // normalised device coordinates
        bool grid;
    };
    const lines_case lines[] = {
        {"lines every way",
         37,
         23,
         {-1,    0.1f,  1,    -0.3f, -0.2f, 1,  0.1f, -1, -1,    1,    1,      -1,
          -0.9f, -0.5f, 0.9f, -0.5f, 0.5f,  -1, 0.5f, 1,  -0.7f, 0.8f, -0.65f, -0.9f},
         false},
        {"grid lines (blended)",
         21,
         13,
         {-1, -0.2f, 1, -0.2f, -1, 0.5f, 1, 0.5f, -0.3f, -1, -0.3f, 1, 0.6f, 1, 0.62f, -1},
         true},
        {"lines far past the window's edges (clipped to the guard band)",
         19,
         11,
         {-3e5f, -2e5f, 3e5f, 2.2e5f, -1e5f, 4e5f, 1.1e5f, -4e5f, -5e5f, 0.3f, 5e5f, 0.31f},
         false},
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.name);
        open(c.window_width, c.window_height);
        expect_scissored_like_whole(
            [&] {
                if (c.grid)
                    renderer->draw_grid_lines(c.points, {});
                else
                    renderer->draw_lines(c.points);
            },
            scissor_path::general);
    }
}

// A triangle with a corner far past the window (clipped to the guard band before it is
// rasterised) whose long edge runs through pixel centres at a slope of 1/3: which of those pixels
// it covers is decided as without the scissor, wherever the rectangle ends.
TEST_F(Scissor, ATriangleClippedToTheGuardBandCoversThePixelsItCoversWithoutTheScissor) {
    open(32, 16); // every position below exact in normalised device coordinates
    const auto at = [&](double x, double y) { return float2{ndc_x(x), ndc_y(y)}; };
    const quad_points triangle = {at(0.5, 0.5), at(0.5 + 3 * 1048576.0, 0.5 + 1048576.0), at(0.5, 15.5), at(0.5, 15.5)};
    const quad_points texcoords = {{{0, 0}, {1, 1}, {0, 1}, {0, 1}}};
    const uint8_t shape[8] = {200, 30, 40, 255, 10, 220, 90, 180};
    expect_scissored_like_whole([&] { renderer->draw_cursor_shape(shape, true, true, triangle, texcoords); },
                                scissor_path::general);
}

// A draw within a viewport smaller than the target: the scissor rectangle reaching past the
// viewport writes nothing past it.
TEST_F(Scissor, TheViewportStillBoundsAScissoredDraw) {
    open(31, 19);
    renderer->create_texture_1d(31, 19);
    const auto texels = scissor_random_texels(31 * 19, 3);
    const d3d11::viewport inner{4, 3, 20, 11, 0, 1};
    renderer->context()->rs_set_viewports(1, &inner);
    renderer->draw_image_1d(texels.data(), corners({0, 0, 31, 19}), whole_texture());
    expect_scissored_like_whole([&] { renderer->context()->draw_indexed(6, 0, 0); }, scissor_path::general);
    const auto drawn = bytes();
    const auto background = scissor_random_texels(31 * 19, 5);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 31; ++x)
            if (x < 4 || x >= 24 || y < 3 || y >= 14) {
                const size_t at = (size_t(y) * 31 + size_t(x)) * 4;
                ASSERT_EQ(std::memcmp(&drawn[at], &background[at], 4), 0) << x << ", " << y;
            }
}

// The scissor test on before any rectangle is set, or with an empty one set (a count of 0, or no
// rectangles), draws nothing; off, the rectangle plays no part; a clear ignores it.
TEST_F(Scissor, WithoutARectangleNothingIsDrawnAndAClearIgnoresIt) {
    open(17, 9);
    renderer->create_texture_1d(17, 9);
    const auto texels = scissor_random_texels(17 * 9, 2, false);
    const auto background = scissor_random_texels(17 * 9, 4);
    set_bytes(background);
    enable_scissor(true);
    renderer->draw_image_1d(texels.data(), corners({0, 0, 17, 9}), whole_texture());
    renderer->draw_lines({-1, 0, 1, 0.2f});
    EXPECT_TRUE(bytes() == background) << "drawn with no scissor rectangle set";

    enable_scissor(false);
    renderer->draw_image_1d(texels.data(), corners({0, 0, 17, 9}), whole_texture());
    const auto whole = bytes();
    ASSERT_FALSE(whole == background);

    const d3d11::rect some{2, 2, 9, 6};
    struct empty_case {
        const char* name;
        std::uint32_t count;
        bool rectangles;
    };
    for (const auto& c : {empty_case{"count 0", 0, true}, empty_case{"no rectangles", 1, false}}) {
        SCOPED_TRACE(c.name);
        set_bytes(background);
        enable_scissor(true);
        set_scissor(some);
        renderer->context()->rs_set_scissor_rects(c.count, c.rectangles ? &some : nullptr);
        renderer->draw_image_1d(texels.data(), corners({0, 0, 17, 9}), whole_texture());
        EXPECT_TRUE(bytes() == background);
    }

    // A rectangle set while the test is off: drawn whole.
    set_bytes(background);
    enable_scissor(false);
    set_scissor(some);
    renderer->draw_image_1d(texels.data(), corners({0, 0, 17, 9}), whole_texture());
    EXPECT_TRUE(bytes() == whole);

    // A clear with the test on clears everything.
    enable_scissor(true);
    renderer->clear();
    EXPECT_TRUE(bytes() == std::vector<uint8_t>(background.size(), 0));
}
