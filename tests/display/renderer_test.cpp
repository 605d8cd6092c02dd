// Pixel tests of the renderer and of the software device it draws with: coverage of
// rectangles, triangles and lines, the samplers, the blend, the back buffer's life and the
// device's failures.
#include "tests/display/render_fixture.h"

#include <QScreen>

#include <cmath>
#include <set>
#include <thread>
#include <utility>

using namespace render_test;

namespace {

using pixel_set = std::set<std::pair<int, int>>;

class RendererTest : public render_fixture {
  protected:
    // The pixels that differ from the cleared (black, alpha 0) background.
    pixel_set drawn() const {
        pixel_set set;
        const auto pixels = back_buffer();
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                if (pixels[size_t(y * m_width + x)] != rgba{0, 0, 0, 0})
                    set.insert({x, y});
        return set;
    }

    void restart_frame() {
        renderer->bind_render_target();
        renderer->clear();
    }

    std::vector<float> segment(double x0, double y0, double x1, double y1) const {
        return {ndc_x(x0), ndc_y(y0), ndc_x(x1), ndc_y(y1)};
    }
};

// A rectangle covers the pixels whose centres lie inside it; a centre exactly on an edge
// belongs to the rectangle for its left and top edges only.
TEST_F(RendererTest, FilledRectanglesCoverThePixelCentresInside) {
    struct rect_case {
        const char* name;
        pixel_rect rect;
        pixel_set expected;
    };
    const rect_case cases[] = {
        {"whole pixels", {2, 1, 5, 3}, {{2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 2}, {4, 2}}},
        {"edges through centres", {1.5, 0.5, 3.5, 2.5}, {{1, 0}, {2, 0}, {1, 1}, {2, 1}}},
        {"fractional edges", {0.3, 0.6, 2.7, 2.2}, {{0, 1}, {1, 1}, {2, 1}}},
        {"between two centres", {3.6, 2.0, 4.4, 5.0}, {}},
        {"partly outside", {-3, -2, 1, 1}, {{0, 0}}},
        {"far beyond the window", {-3e6, 4, 3e6, 5}, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}}},
        {"zero width", {2, 1, 2, 4}, {}},
    };
    open(6, 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart_frame();
        fill(c.rect, {255, 255, 255, 255});
        EXPECT_EQ(drawn(), c.expected);
    }
}

TEST_F(RendererTest, DrawingStaysInsideAnOffsetViewport) {
    open(8, 6);
    renderer->set_viewport(2, 1, 4, 3);
    renderer->bind_render_target();
    // Twice the viewport in normalised coordinates: clipped to the viewport.
    renderer->create_texture_1d(1, 1);
    const uint8_t texel[4] = {10, 20, 30, 255};
    renderer->draw_image_1d(texel, {{{2, 2}, {2, -2}, {-2, -2}, {-2, 2}}}, whole_texture());
    pixel_set expected;
    for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 6; ++x)
            expected.insert({x, y});
    EXPECT_EQ(drawn(), expected);
    EXPECT_EQ(pixel(2, 1), (rgba{10, 20, 30, 255}));
}

// The two triangles of a quad share an edge; blending shows a pixel covered twice.
TEST_F(RendererTest, TrianglesSharingAnEdgeCoverEveryPixelOnce) {
    open(12, 12);
    renderer->create_texture_1d(1, 1);
    const uint8_t texel[4] = {255, 255, 255, 128};
    // A slanted quad whose diagonal runs through many pixel centres.
    const quad_points quad = {
        {{ndc_x(10.5), ndc_y(0.5)}, {ndc_x(11.5), ndc_y(10.5)}, {ndc_x(1.5), ndc_y(11.5)}, {ndc_x(0.5), ndc_y(1.5)}}};
    renderer->draw_image_1d(texel, quad, whole_texture());
    int covered = 0;
    for (const auto& p : back_buffer()) {
        if (p == rgba{0, 0, 0, 0})
            continue;
        ++covered;
        EXPECT_EQ(p, (rgba{128, 128, 128, 128}));
    }
    EXPECT_GT(covered, 80);
}

// The rule the triangle tests check against: a pixel centre is covered when it is inside all
// three edges, or exactly on an edge that is a top edge (horizontal, the triangle below it)
// or a left edge (the triangle to its right).
bool covers(const double (&vx)[3], const double (&vy)[3], double x, double y) {
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // Which side of the line through edge i-j a point is on, signed so that the third
        // vertex is on the positive side.
        auto side = [&](double px, double py) {
            return (vx[j] - vx[i]) * (py - vy[i]) - (vy[j] - vy[i]) * (px - vx[i]);
        };
        const double s = side(x, y) * (side(vx[k], vy[k]) > 0 ? 1 : -1);
        if (s < 0)
            return false;
        if (s == 0) {
            bool owns;
            if (vy[i] == vy[j]) {
                owns = vy[k] > vy[i]; // a top edge: the triangle lies below it
            } else {
                // A left edge: the triangle lies to its right.
                const double edge_x = vx[i] + (vy[k] - vy[i]) * (vx[j] - vx[i]) / (vy[j] - vy[i]);
                owns = vx[k] > edge_x;
            }
            if (!owns)
                return false;
        }
    }
    return true;
}

TEST_F(RendererTest, FlatColourTrianglesFollowTheTopLeftRule) {
    struct triangle_case {
        const char* name;
        double x[3], y[3];
    };
    const triangle_case cases[] = {
        {"edges through centres", {0.5, 6.5, 0.5}, {0.5, 0.5, 6.5}},
        {"the same, other winding", {0.5, 0.5, 6.5}, {0.5, 6.5, 0.5}},
        {"right-angled, flat bottom", {7.5, 7.5, 1.5}, {1.5, 7.5, 7.5}},
        {"quarter-pixel corners", {0.25, 7.75, 3.5}, {2.75, 0.5, 7.25}},
        {"thin sliver", {0.5, 7.5, 7.5}, {3.5, 3.0, 4.5}},
    };
    open(8, 8);
    // Texel 0 of the 2x1 cursor texture is the colour; texture coordinates stay within it.
    const uint8_t texels[8] = {40, 80, 120, 255, 255, 0, 0, 255};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart_frame();
        const quad_points positions = {
            {{ndc_x(c.x[0]), ndc_y(c.y[0])}, {ndc_x(c.x[1]), ndc_y(c.y[1])}, {ndc_x(c.x[2]), ndc_y(c.y[2])}, {0, 0}}};
        const quad_points texcoords = {{{0.1f, 0.5f}, {0.4f, 0.5f}, {0.25f, 0.5f}, {0, 0}}};
        renderer->draw_cursor_shape(texels, false, true, positions, texcoords);
        pixel_set expected;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (covers(c.x, c.y, x + 0.5, y + 0.5))
                    expected.insert({x, y});
        EXPECT_EQ(drawn(), expected);
        for (const auto& [x, y] : drawn())
            EXPECT_EQ(pixel(x, y), (rgba{40, 80, 120, 255}));
    }
}

TEST_F(RendererTest, LinesCoverFromTheirFirstPointUpToTheLastExcluded) {
    struct line_case {
        const char* name;
        double x0, y0, x1, y1;
        pixel_set expected;
    };
    const line_case cases[] = {
        {"rightwards, centre to centre", 1.5, 2.5, 5.5, 2.5, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {"leftwards, centre to centre", 5.5, 2.5, 1.5, 2.5, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {"downwards, centre to centre", 3.5, 0.5, 3.5, 3.5, {{3, 0}, {3, 1}, {3, 2}}},
        {"upwards, centre to centre", 3.5, 3.5, 3.5, 0.5, {{3, 3}, {3, 2}, {3, 1}}},
        {"boundary to boundary", 1.0, 4.5, 4.0, 4.5, {{1, 4}, {2, 4}, {3, 4}}},
        {"on a row boundary: the row below", 0.5, 2.0, 3.5, 2.0, {{0, 2}, {1, 2}, {2, 2}}},
        {"on a column boundary: the column right", 2.0, 0.5, 2.0, 2.5, {{2, 0}, {2, 1}}},
        {"one pixel long", 4.5, 4.5, 5.5, 4.5, {{4, 4}}},
        {"shorter than a pixel", 4.6, 4.5, 5.4, 4.5, {}},
        {"clipped by the window", -10.5, 1.5, 2.5, 1.5, {{0, 1}, {1, 1}}},
        {"from far beyond the window", -5e6, 3.5, 4.5, 3.5, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {"to far beyond the window", 5.5, 0.5, 5.5, 9e6, {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}}},
        {"a diagonal", 0.5, 0.5, 4.5, 4.5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    };
    open(8, 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart_frame();
        renderer->draw_lines(segment(c.x0, c.y0, c.x1, c.y1));
        EXPECT_EQ(drawn(), c.expected);
    }
}

TEST_F(RendererTest, LineListsDrawOneSegmentPerPairOfPoints) {
    open(8, 6);
    struct list_case {
        const char* name;
        std::vector<float> points;
        size_t pixels;
    };
    auto two = segment(0.5, 1.5, 4.5, 1.5);
    auto three = two;
    three.insert(three.end(), {ndc_x(7.5), ndc_y(5.5)});
    auto four = two;
    const auto second = segment(0.5, 3.5, 2.5, 3.5);
    four.insert(four.end(), second.begin(), second.end());
    const list_case cases[] = {
        {"no points", {}, 0},
        {"two points", two, 4},
        {"three points: the third draws nothing", three, 4},
        {"four points", four, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart_frame();
        renderer->draw_lines(c.points);
        EXPECT_EQ(drawn().size(), c.pixels);
    }
}

TEST_F(RendererTest, LineColoursFollowTheBackground) {
    struct colour_case {
        bool white;
        bool grid;
        rgba expected;
    };
    // Grid lines are the line colour at alpha 64 of 255, blended over the background.
    const colour_case cases[] = {
        {false, false, {255, 255, 255, 255}},
        {true, false, {0, 0, 0, 255}},
        {false, true, {64, 64, 64, 64}},
        {true, true, {191, 191, 191, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "white " << c.white << ", grid " << c.grid);
        open(6, 4, c.white);
        const auto line = segment(0.5, 1.5, 4.5, 1.5);
        if (c.grid)
            renderer->draw_grid_lines(line, {});
        else
            renderer->draw_lines(line);
        EXPECT_EQ(pixel(2, 1), c.expected);
        EXPECT_EQ(pixel(2, 2), c.white ? (rgba{255, 255, 255, 0}) : (rgba{0, 0, 0, 0}));
    }
}

TEST_F(RendererTest, GridLinesDrawBothListsAndSkipAnEmptyOne) {
    open(8, 6);
    const auto upper = segment(0.5, 1.5, 4.5, 1.5);
    const auto lower = segment(0.5, 4.5, 2.5, 4.5);
    renderer->draw_grid_lines(upper, lower);
    EXPECT_EQ(drawn().size(), 6u);
    restart_frame();
    renderer->draw_grid_lines({}, lower);
    EXPECT_EQ(drawn(), (pixel_set{{0, 4}, {1, 4}}));
    restart_frame();
    renderer->draw_grid_lines(upper, {});
    EXPECT_EQ(drawn(), (pixel_set{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
}

std::vector<uint8_t> distinct_texels(int count) {
    std::vector<uint8_t> texels;
    for (int i = 0; i < count; ++i)
        // One at a time: GCC 12 warns of a write past the end in vector's insert of a list here
        // (-Wstringop-overflow, a false positive of its range insert).
        for (const uint8_t v : {uint8_t(10 + 30 * i), uint8_t(200 - 20 * i), uint8_t(7 * i), uint8_t(255)})
            texels.push_back(v);
    return texels;
}

rgba texel_at(const std::vector<uint8_t>& texels, int index) {
    const auto* t = &texels[size_t(index) * 4];
    return {t[0], t[1], t[2], t[3]};
}

// Point sampling with wrap addressing: the 1-D image, its render texture and the colour map.
TEST_F(RendererTest, OneDimensionalImagesArePointSampledAndWrap) {
    open(10, 6);
    const auto texels = distinct_texels(8); // a 4 x 2 texture: rows 0 and 1
    struct sample_case {
        const char* name;
        pixel_rect rect;
        float u_repeat;
        int pixels_per_texel;
    };
    const sample_case cases[] = {
        {"one pixel per texel", {1, 1, 5, 3}, 1, 1},
        {"enlarged twice", {1, 1, 9, 5}, 1, 2},
        {"repeated along u", {1, 1, 9, 3}, 2, 1},
    };
    for (bool render_texture : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (render_texture ? ", render texture" : ", image"));
            restart_frame();
            const quad_points texcoords = {{{c.u_repeat, 0}, {c.u_repeat, 1}, {0, 1}, {0, 0}}};
            if (render_texture) {
                renderer->create_render_texture_1d(4, 2);
                renderer->draw_render_texture_1d(texels.data(), corners(c.rect), texcoords);
            } else {
                renderer->create_texture_1d(4, 2);
                renderer->draw_image_1d(texels.data(), corners(c.rect), texcoords);
            }
            for (int y = int(c.rect.y0); y < int(c.rect.y1); ++y)
                for (int x = int(c.rect.x0); x < int(c.rect.x1); ++x) {
                    const int tx = ((x - int(c.rect.x0)) / c.pixels_per_texel) % 4;
                    const int ty = (y - int(c.rect.y0)) / c.pixels_per_texel;
                    EXPECT_EQ(pixel(x, y), texel_at(texels, ty * 4 + tx)) << "at " << x << ", " << y;
                }
        }
    }
}

// The graticule's render texture is uploaded once per generation of its pixels: the same
// generation again draws what the texture holds, another one (or generation 0, or a texture made
// anew) uploads what it is given.
TEST_F(RendererTest, TheRenderTextureKeepsAGenerationOfItsPixels) {
    open(2, 2);
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    struct upload_case {
        const char* step;
        const uint8_t* pixels;
        uint64_t generation;
        bool made_anew;
        rgba shown;
    };
    const upload_case steps[] = {
        {"first upload", red, 1, false, {255, 0, 0, 255}},
        {"same generation, other pixels", green, 1, false, {255, 0, 0, 255}},
        {"next generation", green, 2, false, {0, 255, 0, 255}},
        {"generation 0 always uploads", red, 0, false, {255, 0, 0, 255}},
        {"generation 2 after generation 0", green, 2, false, {0, 255, 0, 255}},
        {"texture made anew", red, 2, true, {255, 0, 0, 255}},
    };
    renderer->create_render_texture_1d(1, 1);
    for (const auto& c : steps) {
        SCOPED_TRACE(c.step);
        if (c.made_anew)
            renderer->create_render_texture_1d(1, 1);
        restart_frame();
        renderer->draw_render_texture_1d(c.pixels, corners({0, 0, 2, 2}), whole_texture(), c.generation);
        EXPECT_EQ(pixel(1, 1), c.shown);
    }
}

TEST_F(RendererTest, ColourMapIsPointSampledAlongItsLength) {
    open(4, 8);
    std::vector<uint8_t> texels;
    for (int i = 0; i < 256; ++i)
        texels.insert(texels.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255});
    renderer->create_colormap_texture();
    renderer->draw_colormap(texels.data(), corners({0, 0, 4, 8}), whole_texture());
    // Row y samples v = (y + 0.5) / 8, texel (y + 0.5) x 32 of 256.
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(pixel(2, y), texel_at(texels, 32 * y + 16)) << "row " << y;
}

// The 2-D image's sampler filters linearly when the image is shrunk and keeps texels as
// blocks when it is enlarged.
TEST_F(RendererTest, TwoDimensionalImagesAreBlockyEnlargedAndSmoothShrunk) {
    open(8, 4);
    const std::vector<uint8_t> pair = {0, 0, 0, 255, 200, 100, 40, 255};
    renderer->create_texture_2d(2, 1);
    renderer->draw_image_2d(pair.data(), corners({0, 0, 4, 1}), whole_texture());
    const rgba a{0, 0, 0, 255}, b{200, 100, 40, 255};
    EXPECT_EQ(pixel(0, 0), a);
    EXPECT_EQ(pixel(1, 0), a);
    EXPECT_EQ(pixel(2, 0), b);
    EXPECT_EQ(pixel(3, 0), b);

    const std::vector<uint8_t> four = {0, 0, 0, 255, 200, 100, 40, 255, 0, 0, 0, 255, 200, 100, 40, 255};
    renderer->create_texture_2d(4, 1);
    renderer->draw_image_2d(four.data(), corners({0, 2, 2, 3}), whole_texture());
    EXPECT_EQ(pixel(0, 2), (rgba{100, 50, 20, 255}));
    EXPECT_EQ(pixel(1, 2), (rgba{100, 50, 20, 255}));
    // The point-sampled 1-D image picks single texels instead.
    renderer->create_texture_1d(4, 1);
    renderer->draw_image_1d(four.data(), corners({4, 2, 6, 3}), whole_texture());
    EXPECT_EQ(pixel(4, 2), b);
}

// Linear filtering through the device directly, with the renderer's pipeline: a two-texel
// texture (0 and 255) spread over four pixels samples at texel positions -0.25, 0.25, 0.75
// and 1.25, which clamp and wrap treat differently at the two ends.
TEST_F(RendererTest, LinearFilteringClampsOrWrapsAtTheEdges) {
    open(4, 1);
    auto& device = *renderer->device();
    auto& context = *renderer->context();
    d3d11::texture2d_desc desc;
    desc.width = 2;
    desc.height = 1;
    desc.fmt = d3d11::format::r8g8b8a8_unorm;
    desc.bind_flags = d3d11::bind_shader_resource;
    const uint8_t texels[8] = {0, 0, 0, 255, 255, 0, 0, 255};
    const d3d11::subresource_data initial{texels, 8, 0};
    d3d11::ref<d3d11::texture2d> texture;
    ASSERT_EQ(device.create_texture2d(desc, &initial, &texture), d3d11::s_ok);
    d3d11::ref<d3d11::shader_resource_view> view;
    ASSERT_EQ(device.create_shader_resource_view(texture, nullptr, &view), d3d11::s_ok);
    const texVertex vertices[4] = {{1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    d3d11::buffer_desc vb{sizeof(vertices), d3d11::usage::default_usage, d3d11::bind_vertex_buffer, 0, 0, 0};
    d3d11::buffer_desc ib{sizeof(indices), d3d11::usage::default_usage, d3d11::bind_index_buffer, 0, 0, 0};
    const d3d11::subresource_data vdata{vertices, 0, 0}, idata{indices, 0, 0};
    d3d11::ref<d3d11::buffer> vertex_buffer, index_buffer;
    ASSERT_EQ(device.create_buffer(vb, &vdata, &vertex_buffer), d3d11::s_ok);
    ASSERT_EQ(device.create_buffer(ib, &idata, &index_buffer), d3d11::s_ok);
    const uint32_t stride = sizeof(texVertex), offset = 0;

    struct address_case {
        d3d11::address_mode mode;
        uint8_t expected[4];
    };
    const address_case cases[] = {
        {d3d11::address_mode::clamp, {0, 64, 191, 255}},
        {d3d11::address_mode::wrap, {64, 64, 191, 191}},
    };
    for (const auto& c : cases) {
        d3d11::sampler_desc sd;
        sd.filtering = d3d11::filter::min_mag_mip_linear;
        sd.address_u = sd.address_v = sd.address_w = c.mode;
        d3d11::ref<d3d11::sampler_state> sampler;
        ASSERT_EQ(device.create_sampler_state(sd, &sampler), d3d11::s_ok);
        restart_frame();
        context.ia_set_vertex_buffers(0, 1, &vertex_buffer, &stride, &offset);
        context.ia_set_index_buffer(index_buffer, d3d11::format::r32_uint, 0);
        context.ia_set_primitive_topology(d3d11::primitive_topology::triangle_list);
        context.ps_set_shader_resources(0, 1, &view);
        context.ps_set_samplers(0, 1, &sampler);
        context.draw_indexed(6, 0, 0);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(x, 0).r, c.expected[x])
                << (c.mode == d3d11::address_mode::clamp ? "clamp" : "wrap") << " at " << x;
    }
}

TEST_F(RendererTest, AlphaBlendingPutsTheSourceOverTheDestination) {
    struct blend_case {
        rgba source;
        rgba destination; // drawn opaque first
    };
    const blend_case cases[] = {
        {{200, 100, 50, 255}, {0, 0, 255, 255}}, {{200, 100, 50, 128}, {0, 0, 255, 255}},
        {{200, 100, 50, 64}, {30, 60, 90, 255}}, {{200, 100, 50, 0}, {30, 60, 90, 255}},
        {{255, 255, 255, 200}, {0, 0, 0, 255}},
    };
    open(4, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " over " << c.destination);
        restart_frame();
        fill({0, 0, 4, 4}, c.destination);
        fill({1, 1, 3, 3}, c.source);
        // colour = source x alpha + destination x (1 - alpha); alpha = source alpha.
        const double a = c.source.a / 255.0;
        auto mix = [a](int s, int d) { return uint8_t(std::lround(s * a + d * (1 - a))); };
        const rgba expected{mix(c.source.r, c.destination.r), mix(c.source.g, c.destination.g),
                            mix(c.source.b, c.destination.b), c.source.a};
        EXPECT_EQ(pixel(1, 1), expected);
        EXPECT_EQ(pixel(0, 0), c.destination);
    }
}

TEST_F(RendererTest, NullPixelsDrawTheTextureAsItIs) {
    open(8, 2);
    const auto texels = distinct_texels(4);
    renderer->create_texture_1d(4, 1);
    renderer->draw_image_1d(texels.data(), corners({0, 0, 4, 1}), whole_texture());
    renderer->draw_image_1d(nullptr, corners({4, 1, 8, 2}), whole_texture());
    renderer->draw_shared_image_1d(corners({0, 1, 4, 2}), whole_texture());
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(pixel(4 + x, 1), texel_at(texels, x));
        EXPECT_EQ(pixel(x, 1), texel_at(texels, x));
    }
    renderer->create_texture_2d(4, 1);
    renderer->draw_image_2d(texels.data(), corners({0, 0, 4, 1}), whole_texture());
    renderer->draw_shared_image_2d(corners({4, 0, 8, 1}), whole_texture());
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(pixel(4 + x, 0), texel_at(texels, x));
}

// A back end's image drawn with what changed since its last draw: only those texels are uploaded
// (a texel left out of the change keeps what the texture held), while the texture holds the image
// of that last draw; a texture made anew, or one holding anything else, takes the whole image.
TEST_F(RendererTest, AnImageDrawnWithWhatChangedUploadsOnlyThat) {
    open(12, 6);
    const auto first = distinct_texels(12 * 3);
    auto second = first;
    // Texels (2, 1) and (9, 2) change; the change told covers only the first of them.
    const auto set = [&](std::vector<uint8_t>& texels, int x, int y, std::array<uint8_t, 4> value) {
        std::copy(value.begin(), value.end(), texels.begin() + (std::ptrdiff_t(y) * 12 + x) * 4);
    };
    set(second, 2, 1, {1, 2, 3, 255});
    set(second, 9, 2, {4, 5, 6, 255});
    frame_damage told;
    told.add({1, 2, 0, 4});
    const auto image_rect = pixel_rect{0, 0, 12, 3};

    for (const bool two_d : {false, true}) {
        SCOPED_TRACE(two_d ? "2-D" : "1-D");
        const auto create = [&] {
            if (two_d)
                renderer->create_texture_2d(12, 3);
            else
                renderer->create_texture_1d(12, 3);
        };
        const auto draw = [&](const std::vector<uint8_t>& texels, const frame_damage* changed) {
            if (two_d)
                renderer->draw_image_2d(texels.data(), corners(image_rect), whole_texture(), changed);
            else
                renderer->draw_image_1d(texels.data(), corners(image_rect), whole_texture(), changed);
        };
        create();
        draw(first, &told); // a new texture: the whole image
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(pixel(x, y), texel_at(first, y * 12 + x)) << x << ", " << y;
        draw(second, &told);
        EXPECT_EQ(pixel(2, 1), texel_at(second, 1 * 12 + 2)) << "the change told is uploaded";
        EXPECT_EQ(pixel(9, 2), texel_at(first, 2 * 12 + 9)) << "what the change leaves out keeps the texture's texel";
        draw(second, nullptr); // nothing told: the whole image
        EXPECT_EQ(pixel(9, 2), texel_at(second, 2 * 12 + 9));

        create();
        draw(second, &told); // made anew: the whole image, whatever the change says
        EXPECT_EQ(pixel(9, 2), texel_at(second, 2 * 12 + 9));
        draw(first, &told);
        EXPECT_EQ(pixel(9, 2), texel_at(second, 2 * 12 + 9)) << "the change told is all that is uploaded";
    }
}

TEST_F(RendererTest, ClearLeavesAlphaZero) {
    open(3, 2, true);
    fill({0, 0, 3, 2}, {9, 9, 9, 255});
    renderer->clear();
    for (const auto& p : back_buffer())
        EXPECT_EQ(p, (rgba{255, 255, 255, 0}));
    renderer->set_white_background(false);
    renderer->clear();
    for (const auto& p : back_buffer())
        EXPECT_EQ(p, (rgba{0, 0, 0, 0}));
}

TEST_F(RendererTest, CursorShapesUseTheirTwoTexelTextures) {
    open(4, 4);
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    const rgba first{255, 0, 0, 255}, second{0, 0, 255, 255};
    // 1x2: texel 0 is the top row of the quad, texel 1 the bottom row.
    renderer->draw_cursor_shape(texels, true, false, corners({0, 0, 2, 4}), whole_texture());
    EXPECT_EQ(pixel(0, 0), first);
    EXPECT_EQ(pixel(1, 1), first);
    EXPECT_EQ(pixel(0, 2), second);
    EXPECT_EQ(pixel(1, 3), second);
    // 2x1: texel 0 on the left, texel 1 on the right.
    renderer->draw_cursor_shape(texels, false, false, corners({2, 0, 4, 2}), whole_texture());
    EXPECT_EQ(pixel(2, 1), first);
    EXPECT_EQ(pixel(3, 1), second);
    // Wrap: u up to 2 repeats the pair.
    restart_frame();
    renderer->draw_cursor_shape(nullptr, false, false, corners({0, 0, 4, 1}), {{{2, 0}, {2, 1}, {0, 1}, {0, 0}}});
    EXPECT_EQ(pixel(0, 0), first);
    EXPECT_EQ(pixel(1, 0), second);
    EXPECT_EQ(pixel(2, 0), first);
    EXPECT_EQ(pixel(3, 0), second);
    // A triangle draws only vertices 0, 1 and 2 of the quad: the lower-right half.
    restart_frame();
    renderer->draw_cursor_shape(texels, false, true, corners({0, 0, 4, 4}),
                                {{{0.25f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.5f}}});
    EXPECT_EQ(pixel(3, 0), first);
    EXPECT_EQ(pixel(0, 3), first);
    EXPECT_EQ(pixel(0, 0), (rgba{0, 0, 0, 0}));
}

TEST_F(RendererTest, BackBufferKeepsItsPixelsBetweenPresentsAndTheWindowShowsThem) {
    open(6, 4);
    fill({0, 0, 3, 2}, {255, 0, 0, 255});
    renderer->present();
    const auto first = back_buffer();
    renderer->present();
    EXPECT_EQ(back_buffer(), first);
    renderer->bind_render_target();
    fill({3, 2, 6, 4}, {0, 255, 0, 128});
    renderer->present();
    EXPECT_EQ(pixel(0, 0), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(5, 3), (rgba{0, 128, 0, 128}));

    // The window shows the colours; alpha plays no part on screen.
    const QImage shown = d3d11::capture_client_area(window.get());
    ASSERT_EQ(shown.size(), QSize(6, 4));
    const auto pixels = back_buffer();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const auto& p = pixels[size_t(y * 6 + x)];
            EXPECT_EQ(shown.pixel(x, y), qRgb(p.r, p.g, p.b)) << x << ", " << y;
        }
}

// A window made much smaller: the swap chain's back buffer is of the new size, and the larger
// one's memory is let go; the swap chain keeps no copy of the last present beside the window's.
TEST_F(RendererTest, ASmallerWindowsSwapChainHoldsOnlyItsOwnSize) {
    open(1600, 1200);
    renderer->present();
    const auto& chain = renderer->swap_chain();
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->held_bytes(), size_t(1600) * 1200 * 4);
    window->resize(40, 30);
    renderer->set_viewport(0, 0, 40, 30);
    renderer->bind_render_target();
    renderer->clear();
    renderer->present();
    EXPECT_EQ(chain->desc().width, 40u);
    EXPECT_EQ(chain->desc().height, 30u);
    EXPECT_EQ(chain->held_bytes(), size_t(40) * 30 * 4);
}

// What Qt shows of the window (under the offscreen platform, its backing store).
std::vector<QRgb> on_screen(QWindow& window) {
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<QRgb> pixels;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            pixels.push_back(shown.pixel(x, y));
    return pixels;
}

TEST_F(RendererTest, PresentPutsTheFrameInTheWindowThroughQt) {
    open(5, 3);
    fill({0, 0, 2, 3}, {200, 10, 20, 255});
    fill({2, 1, 5, 2}, {0, 90, 250, 100});
    renderer->present();
    auto expected = [&] {
        std::vector<QRgb> colours;
        for (const auto& p : back_buffer())
            colours.push_back(qRgb(p.r, p.g, p.b));
        return colours;
    };
    EXPECT_EQ(on_screen(*window), expected());

    // A present from another thread reaches the window at its thread's next turn.
    fill({0, 0, 5, 3}, {5, 6, 7, 255});
    std::thread([&] { renderer->present(); }).join();
    QGuiApplication::processEvents();
    EXPECT_EQ(on_screen(*window), expected());
}

// The renderer tells from what it drew whether a present may have shown another picture (a
// real swap chain does not say): only a frame that drew the frame before's draws again, with the
// same inputs and textures, over a cleared back buffer of the same size, or nothing at all, shows
// the same one. Anything it cannot vouch for counts as changed, the same bytes or not.
TEST_F(RendererTest, APresentChangedUnlessWhatTheRendererDrewTellsItDidNot) {
    open(8, 6);
    renderer->create_render_texture_1d(1, 1);
    renderer->create_texture_1d(1, 1);
    renderer->present(); // the cleared frame open() began
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    struct frame_case {
        const char* name;
        bool draw; // else the back buffer is presented as it is
        bool clear;
        const uint8_t* pixels; // of the render texture
        uint64_t generation;
        bool resized;      // the back buffer made anew before the frame
        bool image_upload; // texels written into the back end's image
        bool changed;
    };
    const frame_case frames[] = {
        {"the first frame", true, true, red, 1, false, false, true},
        {"the same draws over a cleared buffer", true, true, red, 1, false, false, false},
        {"and again", true, true, red, 1, false, false, false},
        {"the same draws over what the last frame left", true, false, red, 1, false, false, true},
        {"cleared again, after a frame of other draws", true, true, red, 1, false, false, true},
        {"the same once more", true, true, red, 1, false, false, false},
        {"nothing drawn, the back buffer presented as it is", false, false, red, 1, false, false, false},
        {"the texture's next generation", true, true, green, 2, false, false, true},
        {"the same generation again", true, true, green, 2, false, false, false},
        {"the back buffer made anew", true, true, green, 2, true, false, true},
        {"the same after it", true, true, green, 2, false, false, false},
        {"the back end's image uploaded", true, true, green, 2, false, true, true},
        {"and uploaded again, the draws alike", true, true, green, 2, false, true, true},
        {"drawn again without an upload", true, true, green, 2, false, false, true},
    };
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        if (f.resized) {
            window->resize(9, 6);
            QGuiApplication::processEvents();
            renderer->set_viewport(0, 0, 9, 6);
        }
        if (f.draw) {
            renderer->bind_render_target();
            if (f.clear)
                renderer->clear();
            renderer->draw_render_texture_1d(f.pixels, corners({0, 0, 4, 3}), whole_texture(), f.generation);
            if (f.image_upload)
                renderer->draw_image_1d(green, corners({4, 3, 5, 4}), whole_texture());
        }
        renderer->present();
        EXPECT_EQ(renderer->last_present_changed(), f.changed);
    }
}

// A present writes into the window what changed since the one before: nothing when the back
// buffer's bytes are the same (drawn again alike or not at all), else the rows and columns
// that changed, and the window then shows the whole frame.
TEST_F(RendererTest, APresentWritesIntoTheWindowOnlyWhatChangedSinceTheLastOne) {
    open(8, 6);
    fill({0, 0, 8, 6}, {10, 20, 30, 255});
    renderer->present();
    EXPECT_TRUE(renderer->swap_chain()->last_present_changed());
    const auto first = d3d11::testing::flushes_of(window.get());
    EXPECT_GE(first.flushes, 1u);
    auto expected = [&] {
        std::vector<QRgb> colours;
        for (const auto& p : back_buffer())
            colours.push_back(qRgb(p.r, p.g, p.b));
        return colours;
    };

    renderer->present();
    EXPECT_FALSE(renderer->swap_chain()->last_present_changed());
    renderer->bind_render_target();
    fill({0, 0, 8, 6}, {10, 20, 30, 255});
    renderer->present();
    EXPECT_FALSE(renderer->swap_chain()->last_present_changed());
    auto now = d3d11::testing::flushes_of(window.get());
    EXPECT_EQ(now.flushes, first.flushes);
    EXPECT_EQ(now.pixels, first.pixels);

    // Two changed spots: only what changed, columns 2 .. 3 of rows 1 .. 2 and column 5 of row 4 (not
    // row 3 between them, nor the columns between).
    fill({2, 1, 4, 3}, {200, 0, 0, 255});
    fill({5, 4, 6, 5}, {0, 200, 0, 255});
    renderer->present();
    EXPECT_TRUE(renderer->swap_chain()->last_present_changed());
    now = d3d11::testing::flushes_of(window.get());
    EXPECT_EQ(now.flushes, first.flushes + 1);
    EXPECT_EQ(now.pixels, first.pixels + 5);
    EXPECT_EQ(on_screen(*window), expected());

    // A change of alpha alone changes the bytes (later blends read them), not the colours: the
    // window is not written.
    fill({0, 0, 1, 1}, {10, 20, 30, 0});
    renderer->present();
    EXPECT_FALSE(renderer->swap_chain()->last_present_changed());
    EXPECT_EQ(d3d11::testing::flushes_of(window.get()).pixels, now.pixels);
    EXPECT_EQ(on_screen(*window), expected());
    const QImage shown = d3d11::capture_client_area(window.get());
    const auto pixels = back_buffer();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const auto& p = pixels[size_t(y * 8 + x)];
            EXPECT_EQ(shown.pixel(x, y), qRgb(p.r, p.g, p.b)) << x << ", " << y;
        }
}

// A picture of the whole window in which every pixel has a colour of its own (and alpha 255), so that
// a pixel shown from the wrong place or left from an earlier frame shows.
std::vector<uint8_t> patterned_pixels(int width, int height, int seed) {
    std::vector<uint8_t> texels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            texels.insert(texels.end(), {uint8_t(x * 11 + seed), uint8_t(y * 29 + seed * 3), uint8_t(x * y + 7), 255});
    return texels;
}

class PresentRowsTest : public RendererTest {
  protected:
    void draw_pattern(int seed) {
        const auto texels = patterned_pixels(m_width, m_height, seed);
        renderer->create_texture_1d(uint32_t(m_width), uint32_t(m_height));
        renderer->draw_image_1d(texels.data(), corners({0, 0, double(m_width), double(m_height)}), whole_texture());
    }

    // The window (through Qt) and the frame a capture takes both show the back buffer's colours.
    void expect_window_shows_back_buffer() {
        std::vector<QRgb> colours;
        for (const auto& p : back_buffer())
            colours.push_back(qRgb(p.r, p.g, p.b));
        EXPECT_EQ(on_screen(*window), colours);
        const QImage captured = d3d11::capture_client_area(window.get()).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(captured.size(), QSize(m_width, m_height));
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                ASSERT_EQ(captured.pixel(x, y), colours[size_t(y * m_width + x)]) << x << ", " << y;
    }
};

// A frame that differs from the last in one row puts exactly the changed span of that row into the
// window (wherever it lies against the compare's eight-pixel steps from either end), and the window then shows the
// whole frame right; a frame equal to the last puts nothing.
TEST_F(PresentRowsTest, AFrameThatChangesOneRowPresentsExactlyItsChangedSpan) {
    struct row_case {
        const char* name;
        pixel_rect changed;
        std::uint64_t pixels;
    };
    const row_case cases[] = {
        {"first pixel of the first row", {0, 0, 1, 1}, 1},
        {"last pixel of the last row", {20, 6, 21, 7}, 1},
        {"the pixel past the last whole step", {20, 3, 21, 4}, 1},
        {"one step exactly", {4, 2, 8, 3}, 4},
        {"across two steps", {7, 5, 9, 6}, 2},
        {"inside one step", {13, 1, 15, 2}, 2},
        {"into the tail", {15, 4, 21, 5}, 6},
        {"the whole row", {0, 3, 21, 4}, 21},
        {"one eight-pixel step exactly", {8, 2, 16, 3}, 8},
        {"the first pixel past the steps from the left", {16, 1, 17, 2}, 1},
        {"the last pixel before the steps from the right", {4, 6, 5, 7}, 1},
        {"the pixels the steps from the right leave", {0, 0, 5, 1}, 5},
        {"one pixel each side of a step's edge", {15, 5, 17, 6}, 2},
    };
    open(21, 7);
    draw_pattern(1);
    renderer->present();
    expect_window_shows_back_buffer();
    uint8_t shade = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = d3d11::testing::flushes_of(window.get());
        fill(c.changed, {shade, uint8_t(255 - shade), uint8_t(shade / 2), 255});
        shade = uint8_t(shade + 23);
        renderer->present();
        EXPECT_TRUE(renderer->swap_chain()->last_present_changed());
        const auto after = d3d11::testing::flushes_of(window.get());
        EXPECT_EQ(after.flushes, before.flushes + 1);
        EXPECT_EQ(after.pixels, before.pixels + c.pixels);
        expect_window_shows_back_buffer();

        // The same frame again: nothing compared as changed, nothing put into the window.
        renderer->present();
        EXPECT_FALSE(renderer->swap_chain()->last_present_changed());
        EXPECT_EQ(d3d11::testing::flushes_of(window.get()).flushes, after.flushes);
    }

    // Every pixel drawn anew with the colours it has (the back buffer written, its bytes alike).
    const auto before = d3d11::testing::flushes_of(window.get());
    const auto pixels = back_buffer();
    std::vector<uint8_t> texels;
    for (const auto& p : pixels)
        texels.insert(texels.end(), {p.r, p.g, p.b, p.a});
    renderer->create_texture_1d(21, 7);
    renderer->draw_image_1d(texels.data(), corners({0, 0, 21, 7}), whole_texture());
    renderer->present();
    EXPECT_FALSE(renderer->swap_chain()->last_present_changed());
    EXPECT_EQ(d3d11::testing::flushes_of(window.get()).flushes, before.flushes);
    EXPECT_EQ(d3d11::testing::flushes_of(window.get()).pixels, before.pixels);
    expect_window_shows_back_buffer();
}

// Changes in several rows put only those rows, each band of rows across the columns where any of
// them changed; the rows between keep what they showed, and a capture taken before keeps the frame
// it took.
TEST_F(PresentRowsTest, ChangesInSeveralRowsLeaveNoStalePixel) {
    open(13, 9);
    draw_pattern(2);
    renderer->present();
    const QImage earlier = d3d11::capture_client_area(window.get());
    const QImage earlier_copy = earlier.copy();
    const auto before = d3d11::testing::flushes_of(window.get());
    fill({3, 1, 5, 2}, {250, 0, 0, 255});
    fill({9, 6, 12, 8}, {0, 250, 0, 255});
    renderer->present();
    const auto after = d3d11::testing::flushes_of(window.get());
    EXPECT_EQ(after.flushes, before.flushes + 1);
    EXPECT_EQ(after.pixels, before.pixels + 2 + 3 * 2); // columns 3 .. 4 of row 1, 9 .. 11 of rows 6 .. 7
    expect_window_shows_back_buffer();
    EXPECT_EQ(earlier, earlier_copy);

    // A new picture everywhere: the whole frame changes and is put whole.
    draw_pattern(3);
    renderer->present();
    EXPECT_EQ(d3d11::testing::flushes_of(window.get()).pixels, after.pixels + 13 * 9);
    expect_window_shows_back_buffer();
}

// Rows changed apart from each other are put one by one (in one flush), up to a bound on the bands of
// a flush: past it the last band stretches over the rest of the changed rows. Presents from another
// thread that come before the window's thread puts them add up their rows, within the same bound
// (past it the last band stretches over the rest). The window shows the back buffer right after each.
TEST_F(PresentRowsTest, ManyChangedRowsApartArePutInABoundedNumberOfBands) {
    struct bands_case {
        const char* name;
        int rows_a_present; // one pixel in each, column 1 of 3, a row apart from the next
        int presents;       // from another thread when more than one, each present's rows between the last's
        std::uint64_t pixels;
    };
    const bands_case cases[] = {
        {"one row", 1, 1, 1},
        {"two rows", 2, 1, 2},
        {"as many bands as a flush takes", 64, 1, 64},
        {"one band more: the last two rows with the row between", 65, 1, 63 + 3},
        {"100 rows: the last band from row 126 to 198", 100, 1, 63 + (198 - 126 + 1)},
        {"two presents from another thread, 20 bands", 10, 2, 20},
        {"two presents from another thread, 64 bands", 32, 2, 64},
        {"two presents from another thread, 80 bands: the last from row 126 to 158", 40, 2, 63 + (158 - 126 + 1)},
    };
    open(3, 200);
    int seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        draw_pattern(seed++);
        renderer->present();
        QGuiApplication::processEvents();
        const auto before = d3d11::testing::flushes_of(window.get());
        for (int pass = 0; pass < c.presents; ++pass) {
            for (int row = 0; row < c.rows_a_present; ++row) {
                const double y = 2 * c.presents * row + 2 * pass;
                fill({1, y, 2, y + 1}, {0, 0, uint8_t(row), 255});
            }
            if (c.presents == 1)
                renderer->present();
            else
                std::thread([&] { renderer->present(); }).join();
        }
        QGuiApplication::processEvents();
        const auto after = d3d11::testing::flushes_of(window.get());
        EXPECT_EQ(after.flushes, before.flushes + 1);
        EXPECT_EQ(after.pixels, before.pixels + c.pixels);
        expect_window_shows_back_buffer();
    }
}

// After a resize the first present puts the new frame whole (nothing of the old size's frame left),
// and the next ones only what changed again; back to a smaller size, likewise.
TEST_F(PresentRowsTest, AfterAResizeTheNewFrameIsPutWholeThenOnlyItsChanges) {
    struct size_case {
        int width, height;
    };
    const size_case sizes[] = {{17, 5}, {6, 11}, {3, 2}, {22, 12}};
    open(9, 6);
    draw_pattern(4);
    renderer->present();
    int seed = 5;
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        window->resize(size.width, size.height);
        QGuiApplication::processEvents();
        m_width = size.width;
        m_height = size.height;
        renderer->set_viewport(0, 0, size.width, size.height);
        renderer->bind_render_target();
        draw_pattern(seed++);
        const auto before = d3d11::testing::flushes_of(window.get());
        renderer->present();
        EXPECT_TRUE(renderer->swap_chain()->last_present_changed());
        auto now = d3d11::testing::flushes_of(window.get());
        EXPECT_GE(now.flushes, before.flushes + 1);
        EXPECT_GE(now.pixels, before.pixels + std::uint64_t(size.width * size.height));
        expect_window_shows_back_buffer();

        fill({0, double(size.height - 1), 2, double(size.height)}, {1, 2, 3, 255});
        const auto settled = d3d11::testing::flushes_of(window.get());
        renderer->present();
        now = d3d11::testing::flushes_of(window.get());
        EXPECT_EQ(now.flushes, settled.flushes + 1);
        EXPECT_EQ(now.pixels, settled.pixels + 2);
        expect_window_shows_back_buffer();
    }
}

// A window hidden and shown again may have lost what it showed: the next present gives it the
// whole frame, changed or not.
TEST_F(RendererTest, AWindowShownAgainGetsTheWholeFrameAtTheNextPresent) {
    open(5, 3);
    fill({0, 0, 5, 3}, {40, 50, 60, 255});
    renderer->present();
    const auto before = d3d11::testing::flushes_of(window.get());
    window->hide();
    QGuiApplication::processEvents();
    renderer->present(); // not exposed: nothing to write into
    window->show();
    QGuiApplication::processEvents();
    renderer->present();
    const auto after = d3d11::testing::flushes_of(window.get());
    EXPECT_EQ(after.flushes, before.flushes + 1);
    EXPECT_EQ(after.pixels, before.pixels + 15);
    std::vector<QRgb> colours;
    for (const auto& p : back_buffer())
        colours.push_back(qRgb(p.r, p.g, p.b));
    EXPECT_EQ(on_screen(*window), colours);

    // A window that may have lost what it shows (exposed anew) is told so: the next present gives
    // it the whole frame, once.
    d3d11::invalidate_window(window.get());
    renderer->present();
    renderer->present();
    const auto told = d3d11::testing::flushes_of(window.get());
    EXPECT_EQ(told.flushes, after.flushes + 1);
    EXPECT_EQ(told.pixels, after.pixels + 15);
}

TEST_F(RendererTest, AViewportChangeRebuildsTheBackBuffer) {
    open(6, 4);
    fill({0, 0, 6, 4}, {1, 2, 3, 255});
    const int before = d3d11::testing::call_count("resize_buffers");
    renderer->set_viewport(0, 0, 6, 4);
    EXPECT_EQ(d3d11::testing::call_count("resize_buffers"), before);
    EXPECT_EQ(pixel(0, 0), (rgba{1, 2, 3, 255}));

    renderer->set_viewport(1, 0, 6, 4); // only x changes
    EXPECT_EQ(d3d11::testing::call_count("resize_buffers"), before + 1);
    EXPECT_EQ(pixel(0, 0), (rgba{0, 0, 0, 0}));

    window->resize(9, 5);
    m_width = 9;
    m_height = 5;
    renderer->set_viewport(0, 0, 9, 5);
    EXPECT_EQ(d3d11::testing::call_count("resize_buffers"), before + 2);
    d3d11::ref<d3d11::texture2d> buffer;
    renderer->swap_chain()->get_buffer(0, &buffer);
    EXPECT_EQ(buffer->width(), 9u);
    EXPECT_EQ(buffer->height(), 5u);
    buffer.reset();
    renderer->bind_render_target();
    fill({8, 4, 9, 5}, {7, 7, 7, 255});
    EXPECT_EQ(pixel(8, 4), (rgba{7, 7, 7, 255}));
}

TEST_F(RendererTest, AFailedPresentRebuildsTheBackBuffer) {
    open(4, 4);
    const int resizes = d3d11::testing::call_count("resize_buffers");
    d3d11::testing::fail_next("present", d3d11::dxgi_error_device_removed);
    EXPECT_NO_THROW(renderer->present());
    EXPECT_EQ(d3d11::testing::call_count("resize_buffers"), resizes + 1);

    // When the rebuild fails too, its result is the one thrown.
    d3d11::testing::fail_next("present", d3d11::dxgi_error_device_removed);
    d3d11::testing::fail_next("resize_buffers", d3d11::e_outofmemory);
    try {
        renderer->present();
        FAIL() << "no exception";
    } catch (const HrException& e) {
        EXPECT_EQ(e.result(), d3d11::e_outofmemory);
        EXPECT_STREQ(e.what(), "HRESULT of 0x8007000E");
    }
}

TEST(HrExceptionTest, TextIsTheResultInEightUpperCaseHexDigits) {
    struct text_case {
        d3d11::hresult result;
        const char* text;
    };
    const text_case cases[] = {
        {static_cast<d3d11::hresult>(0x887A0001u), "HRESULT of 0x887A0001"},
        {5, "HRESULT of 0x00000005"},
        {0xABCDEF, "HRESULT of 0x00ABCDEF"},
        {-1, "HRESULT of 0xFFFFFFFF"},
    };
    for (const auto& c : cases) {
        const HrException e(c.result);
        const HrException copy = e;
        EXPECT_STREQ(copy.what(), c.text);
        EXPECT_EQ(copy.result(), c.result);
        const std::runtime_error& base = e;
        EXPECT_STREQ(base.what(), c.text);
    }
}

TEST_F(RendererTest, WhenNoDeviceCanBeMadeConstructionThrowsTheLastResult) {
    QWindow w;
    w.resize(4, 4);
    d3d11::set_active_window(&w);
    const int before = d3d11::testing::call_count("create_device_and_swap_chain");
    d3d11::testing::fail_next("create_device_and_swap_chain", d3d11::e_fail, 9);
    try {
        displayRenderer r;
        FAIL() << "no exception";
    } catch (const HrException& e) {
        EXPECT_EQ(e.result(), d3d11::e_fail);
    }
    // Three driver types times three feature levels.
    EXPECT_EQ(d3d11::testing::call_count("create_device_and_swap_chain"), before + 9);
}

TEST_F(RendererTest, WithoutAnActiveWindowConstructionThrows) {
    d3d11::set_active_window(nullptr);
    EXPECT_THROW(displayRenderer(), HrException);
}

// A window that is destroyed before its renderer leaves the renderer harmless.
TEST_F(RendererTest, ARendererOutlivingItsWindowStaysSafe) {
    open(4, 4);
    window.reset();
    EXPECT_NO_THROW(renderer->present());
    EXPECT_EQ(renderer->grab_screenshot(nullptr, nullptr), nullptr);
}

} // namespace

namespace {

class DeviceTest : public render_fixture {};

TEST_F(DeviceTest, TexturesUpTo16384TexelsASideCanBeMade) {
    open(2, 2);
    auto& device = *renderer->device();
    struct size_case {
        uint32_t width, height;
        d3d11::hresult result;
    };
    const size_case cases[] = {
        {16384, 1, d3d11::s_ok},         {1, 16384, d3d11::s_ok},     {16385, 1, d3d11::e_invalidarg},
        {1, 16385, d3d11::e_invalidarg}, {0, 4, d3d11::e_invalidarg}, {4, 0, d3d11::e_invalidarg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        d3d11::texture2d_desc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.mip_levels = 0;
        desc.fmt = d3d11::format::r8g8b8a8_unorm;
        desc.bind_flags = d3d11::bind_shader_resource | d3d11::bind_render_target;
        d3d11::ref<d3d11::texture2d> texture;
        EXPECT_EQ(device.create_texture2d(desc, nullptr, &texture), c.result);
        EXPECT_EQ(texture != nullptr, c.result == d3d11::s_ok);
    }
}

TEST_F(DeviceTest, AnInputLayoutMustFeedEveryShaderInput) {
    open(2, 2);
    auto& device = *renderer->device();
    const d3d11::signature_element inputs[] = {{"POSITION", 0, 3}, {"TEXCOORD", 0, 2}};
    const d3d11::vertex_shader_code shader{[](const d3d11::float4*, d3d11::vs_output&) {}, inputs, 2, 1};
    using element = d3d11::input_element_desc;
    constexpr auto vertex = d3d11::input_classification::per_vertex_data;
    const element complete[] = {{"POSITION", 0, d3d11::format::r32g32b32_float, 0, 0, vertex, 0},
                                {"texcoord", 0, d3d11::format::r32g32_float, 0, 12, vertex, 0}};
    const element missing[] = {{"POSITION", 0, d3d11::format::r32g32b32_float, 0, 0, vertex, 0}};
    const element wrong_index[] = {{"POSITION", 0, d3d11::format::r32g32b32_float, 0, 0, vertex, 0},
                                   {"TEXCOORD", 1, d3d11::format::r32g32_float, 0, 12, vertex, 0}};
    const element not_float[] = {{"POSITION", 0, d3d11::format::r32g32b32_float, 0, 0, vertex, 0},
                                 {"TEXCOORD", 0, d3d11::format::r8g8b8a8_unorm, 0, 12, vertex, 0}};
    d3d11::ref<d3d11::input_layout> layout;
    EXPECT_EQ(device.create_input_layout(complete, 2, shader, &layout), d3d11::s_ok); // names ignore case
    EXPECT_EQ(device.create_input_layout(missing, 1, shader, &layout), d3d11::e_invalidarg);
    EXPECT_EQ(device.create_input_layout(wrong_index, 2, shader, &layout), d3d11::e_invalidarg);
    EXPECT_EQ(device.create_input_layout(not_float, 2, shader, &layout), d3d11::e_invalidarg);
}

TEST_F(DeviceTest, ConstantBuffersComeInWholeSixteenByteRegisters) {
    open(2, 2);
    auto& device = *renderer->device();
    for (const auto& [bytes, result] : {std::pair{16u, d3d11::s_ok}, std::pair{32u, d3d11::s_ok},
                                        std::pair{20u, d3d11::e_invalidarg}, std::pair{0u, d3d11::e_invalidarg}}) {
        d3d11::buffer_desc desc{bytes, d3d11::usage::dynamic, d3d11::bind_constant_buffer, d3d11::cpu_access_write, 0,
                                0};
        d3d11::ref<d3d11::buffer> buffer;
        EXPECT_EQ(device.create_buffer(desc, nullptr, &buffer), result) << bytes << " bytes";
    }
}

// The swap chain's buffer cannot be resized while anyone holds it, which is why the
// renderer lets go of its view first.
TEST_F(DeviceTest, ABackBufferStillHeldCannotBeResized) {
    open(4, 4);
    auto& chain = *renderer->swap_chain();
    d3d11::ref<d3d11::texture2d> held;
    ASSERT_EQ(chain.get_buffer(0, &held), d3d11::s_ok);
    renderer->context()->om_set_render_targets(0, nullptr);
    EXPECT_EQ(chain.resize_buffers(0, 8, 8, d3d11::format::unknown, 0), d3d11::dxgi_error_invalid_call);
    // With only the view held, too; then with nothing.
    held.reset();
    EXPECT_EQ(chain.resize_buffers(0, 8, 8, d3d11::format::unknown, 0), d3d11::dxgi_error_invalid_call);
    EXPECT_NO_THROW(renderer->recreate_back_buffer());
    EXPECT_EQ(chain.get_buffer(0, &held), d3d11::s_ok);
    EXPECT_EQ(held->width(), 4u); // the window's client area
}

} // namespace
