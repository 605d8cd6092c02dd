// Glyph text: what a drawn string covers, pixel by pixel, against glyphs rendered here
// straight from the font with FreeType; its alignment against the anchor; vertical text;
// spaces, missing glyphs, the text scale and the glyph cache.
//
// The windows are 128 x 64 pixels, so that one pixel is an exact binary fraction in
// normalised device coordinates and the snapping to whole pixels is exact.
#include "display/glyph_text.h"
#include "tests/display/render_fixture.h"

#include <fontconfig/fontconfig.h>

#include <cfloat>
#include <cmath>

using namespace render_test;

namespace {

constexpr int window_width = 128;
constexpr int window_height = 64;

// The font the system matches for "Arial", opened here independently of the renderer.
class reference_font {
  public:
    reference_font() {
        FcInit();
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcChar8* file = nullptr;
        FcPatternGetString(match, FC_FILE, 0, &file);
        FT_Init_FreeType(&m_library);
        FT_New_Face(m_library, reinterpret_cast<const char*>(file), 0, &m_face);
        FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    ~reference_font() {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }

    struct glyph {
        int width, rows, left, top, advance_pixels;
        std::vector<uint8_t> coverage; // rows of width bytes
    };

    glyph render(int pixel_size, FT_UInt index) const {
        FT_Set_Pixel_Sizes(m_face, FT_UInt(pixel_size), FT_UInt(pixel_size));
        FT_Load_Glyph(m_face, index, FT_LOAD_RENDER);
        const auto* slot = m_face->glyph;
        glyph g{int(slot->bitmap.width), int(slot->bitmap.rows),    slot->bitmap_left,
                slot->bitmap_top,        int(slot->advance.x / 64), {}};
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x)
                g.coverage.push_back(slot->bitmap.buffer[y * slot->bitmap.pitch + x]);
        return g;
    }
    glyph render_char(int pixel_size, char c) const {
        return render(pixel_size, FT_Get_Char_Index(m_face, FT_ULong(static_cast<unsigned char>(c))));
    }

  private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

struct box {
    int x0, y0, x1, y1; // drawn pixels, half-open
    bool operator==(const box&) const = default;
};

class GlyphTextTest : public render_fixture {
  protected:
    void SetUp() override { open(window_width, window_height); }

    void restart_frame() {
        renderer->bind_render_target();
        renderer->clear();
    }

    // Draws with the anchor at a pixel position (y downwards from the top).
    text_bounds text(const std::string& s, double x, double y, unsigned flags = 0, int orientation = 0, int size = 14,
                     float scale = 1.0f, const float* colour = nullptr) {
        static const float magenta[3] = {1, 0, 1};
        return draw_text(*renderer, window_width, window_height, scale, s, ndc_x(x), ndc_y(y), size, orientation, flags,
                         colour ? colour : magenta);
    }

    // The smallest box around the pixels that are not background; empty box when none.
    box drawn_box() const {
        box b{window_width, window_height, 0, 0};
        const auto pixels = back_buffer();
        for (int y = 0; y < window_height; ++y)
            for (int x = 0; x < window_width; ++x)
                if (pixels[size_t(y * window_width + x)] != rgba{0, 0, 0, 0}) {
                    b.x0 = std::min(b.x0, x);
                    b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x + 1);
                    b.y1 = std::max(b.y1, y + 1);
                }
        return b;
    }

    // Bounds in pixels of the window (y downwards), rounded.
    box pixel_box(const text_bounds& b) const {
        auto px = [](double ndc) { return int(std::lround((ndc + 1) * window_width / 2)); };
        auto py = [](double ndc) { return int(std::lround((1 - ndc) * window_height / 2)); };
        return {px(b.minX), py(b.maxY), px(b.maxX), py(b.minY)};
    }

    reference_font font;
};

TEST_F(GlyphTextTest, AnEmptyTextDrawsNothing) {
    const auto b = text("", 10, 30);
    EXPECT_EQ(b.minX, DBL_MAX);
    EXPECT_EQ(b.minY, DBL_MAX);
    EXPECT_EQ(b.maxX, -DBL_MAX);
    EXPECT_EQ(b.maxY, -DBL_MAX);
    EXPECT_EQ(drawn_box(), (box{window_width, window_height, 0, 0}));
}

// Every glyph pixel carries the glyph's coverage as alpha, tinted by the text colour, at
// the place the font's metrics give: the pen starts at the anchor on the baseline.
TEST_F(GlyphTextTest, ADrawnStringCoversWhatTheFontRenders) {
    const int pen_x = 5, baseline = 30;
    const float colours[][3] = {{1, 0, 1}, {0, 1, 0}};
    for (const auto& colour : colours) {
        SCOPED_TRACE(testing::Message() << "colour " << colour[0] << ", " << colour[1] << ", " << colour[2]);
        restart_frame();
        const auto bounds = text("Hi", pen_x, baseline, 0, 0, 14, 1.0f, colour);

        std::vector<rgba> expected(size_t(window_width * window_height), rgba{0, 0, 0, 0});
        box covered{window_width, window_height, 0, 0};
        int x = pen_x;
        for (const char c : std::string("Hi")) {
            const auto g = font.render_char(14, c);
            for (int row = 0; row < g.rows; ++row)
                for (int col = 0; col < g.width; ++col) {
                    const uint8_t cov = g.coverage[size_t(row * g.width + col)];
                    auto tint = [cov](float channel) { return uint8_t(channel * cov); };
                    expected[size_t((baseline - g.top + row) * window_width + x + g.left + col)] = {
                        tint(colour[0]), tint(colour[1]), tint(colour[2]), cov};
                }
            covered.x0 = std::min(covered.x0, x + g.left);
            covered.x1 = std::max(covered.x1, x + g.left + g.width);
            covered.y0 = std::min(covered.y0, baseline - g.top);
            covered.y1 = std::max(covered.y1, baseline - g.top + g.rows);
            x += g.advance_pixels;
        }
        const auto pixels = back_buffer();
        for (int y = 0; y < window_height; ++y)
            for (int x = 0; x < window_width; ++x)
                ASSERT_EQ(pixels[size_t(y * window_width + x)], expected[size_t(y * window_width + x)])
                    << "at " << x << ", " << y;
        // The bounds are the glyph quads, which the drawn pixels fill to their edges.
        EXPECT_EQ(pixel_box(bounds), covered);
        EXPECT_EQ(drawn_box(), covered);
    }
}

// The anchor moves by these amounts (in pixels, measured on the string's own glyphs:
// total advance, largest glyph height, largest descent), then snaps to the next whole pixel
// upwards in normalised coordinates (right, or up on the screen).
TEST_F(GlyphTextTest, AlignmentFlagsPlaceTheTextAgainstItsAnchor) {
    const std::string s = "Hgi"; // an odd total advance, a descender
    int total = 0, max_rows = 0, max_descent = 0;
    for (const char c : s) {
        const auto g = font.render_char(14, c);
        total += g.advance_pixels;
        max_rows = std::max(max_rows, g.rows);
        max_descent = std::max(max_descent, g.rows - g.top);
    }
    ASSERT_EQ(total % 2, 1);

    struct align_case {
        unsigned flags;
        int orientation;
        // Movement of the anchor as coefficients of (total, max_rows, max_descent), in
        // normalised direction: x to the right, y upwards.
        double x_total, x_rows, x_descent, y_total, y_rows, y_descent;
    };
    const align_case cases[] = {
        // Horizontal text.
        {0x2, 0, -0.5, 0, 0, 0, 0, 0},
        {0x4, 0, -1, 0, 0, 0, 0, 0},
        {0x8, 0, 0, 0, 0, 0, 0, 0},
        {0x6, 0, -0.5, 0, 0, 0, 0, 0}, // centre wins over right
        {0x10, 0, 0, 0, 0, 0, -1, 0},
        {0x20, 0, 0, 0, 0, 0, 0, 1},
        {0x40, 0, 0, 0, 0, 0, -0.5, 0},
        {0x30, 0, 0, 0, 0, 0, -1, 0}, // top wins over bottom
        {0x60, 0, 0, 0, 0, 0, 0, 1},  // bottom wins over middle
        {0x12, 0, -0.5, 0, 0, 0, -1, 0},
        {0x24, 0, -1, 0, 0, 0, 0, 1},
        // Vertical text: the bits act across.
        {0x2, 1, 0, 0.5, 0, 0, 0, 0},
        {0x4, 1, 0, 0, -1, 0, 0, 0},
        {0x8, 1, 0, 1, 0, 0, 0, 0},
        {0x6, 1, 0, 0.5, 0, 0, 0, 0},
        {0x10, 1, 0, 0, 0, -1, 0, 0},
        {0x40, 1, 0, 0, 0, -0.5, 0, 0},
        {0x20, 1, 0, 0, 0, 0, 0, 0},
        {0x60, 1, 0, 0, 0, 0, 0, 0}, // not centred
        {0x48, 1, 0, 1, 0, -0.5, 0, 0},
    };
    const double px = 2.0 / window_width, py = 2.0 / window_height;
    for (const int orientation : {0, 1}) {
        const auto plain = text(s, 60, 32, 0, orientation);
        for (const auto& c : cases) {
            if (c.orientation != orientation)
                continue;
            SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << ", orientation " << orientation);
            const auto moved = text(s, 60, 32, c.flags, orientation);
            const double kx = c.x_total * total + c.x_rows * max_rows + c.x_descent * max_descent;
            const double ky = c.y_total * total + c.y_rows * max_rows + c.y_descent * max_descent;
            EXPECT_EQ(std::lround((moved.minX - plain.minX) / px), std::lround(std::ceil(kx)));
            EXPECT_EQ(std::lround((moved.minY - plain.minY) / py), std::lround(std::ceil(ky)));
            EXPECT_NEAR(moved.maxX - moved.minX, plain.maxX - plain.minX, 1e-9);
            EXPECT_NEAR(moved.maxY - moved.minY, plain.maxY - plain.minY, 1e-9);
        }
    }
}

// An anchor between two pixels is moved to the next whole pixel.
TEST_F(GlyphTextTest, GlyphsStartOnWholePixels) {
    const auto on_pixel = text("H", 20, 30);
    const auto between = text("H", 19.4, 30.6); // 0.6 pixel left and 0.6 pixel lower
    EXPECT_NEAR(between.minX, on_pixel.minX, 1e-9);
    EXPECT_NEAR(between.minY, on_pixel.minY, 1e-9);
}

// Turned a quarter turn counter-clockwise: the glyph's top row becomes its left column.
TEST_F(GlyphTextTest, VerticalTextIsTheGlyphTurnedAQuarterCounterClockwise) {
    text("F", 10, 30);
    const auto h = drawn_box();
    const auto horizontal = back_buffer();
    restart_frame();
    const auto bounds = text("F", 60, 40, 0, 1);
    const auto v = drawn_box();
    const auto vertical = back_buffer();
    const int w = h.x1 - h.x0, rows = h.y1 - h.y0;
    ASSERT_EQ(v.x1 - v.x0, rows);
    ASSERT_EQ(v.y1 - v.y0, w);
    EXPECT_EQ(pixel_box(bounds), v);
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < rows; ++j)
            EXPECT_EQ(vertical[size_t((v.y0 + w - 1 - i) * window_width + v.x0 + j)],
                      horizontal[size_t((h.y0 + j) * window_width + h.x0 + i)])
                << i << ", " << j;

    // The pen moves upwards: a second glyph lands one advance higher.
    restart_frame();
    text("FF", 60, 40, 0, 1);
    const auto two = drawn_box();
    EXPECT_EQ(two.y1, v.y1);
    EXPECT_EQ(two.y0, v.y0 - font.render_char(14, 'F').advance_pixels);
}

TEST_F(GlyphTextTest, ASpaceMovesThePenAndDrawsNothing) {
    const auto space = text(" ", 20, 30);
    EXPECT_EQ(drawn_box(), (box{window_width, window_height, 0, 0}));
    // A zero-size box at the pen position on the baseline.
    EXPECT_EQ(space.minX, space.maxX);
    EXPECT_EQ(space.minY, space.maxY);
    EXPECT_NEAR(space.minX, ndc_x(20), 1e-9);
    EXPECT_NEAR(space.minY, ndc_y(30), 1e-9);

    const auto close = text("HH", 20, 30);
    const auto apart = text("H H", 20, 30);
    const double px = 2.0 / window_width;
    EXPECT_EQ(std::lround((apart.maxX - close.maxX) / px), font.render_char(14, ' ').advance_pixels);
}

TEST_F(GlyphTextTest, BytesAbove127DrawTheMissingGlyphShape) {
    const auto notdef = font.render(14, 0);
    ASSERT_GT(notdef.width, 0);
    for (const char c : {char(0x80), char(0xB5), char(0xE9), char(0xFF)}) {
        SCOPED_TRACE(int(static_cast<unsigned char>(c)));
        const auto& m = renderer->get_glyph(14, c);
        EXPECT_EQ(m.width, notdef.width);
        EXPECT_EQ(m.rows, notdef.rows);
        EXPECT_EQ(m.bearingX, notdef.left);
        EXPECT_EQ(m.bearingY, notdef.top);
    }
    text(std::string(1, char(0xE9)), 10, 30);
    const auto b = drawn_box();
    EXPECT_EQ(b.x1 - b.x0, notdef.width);
    EXPECT_EQ(b.y1 - b.y0, notdef.rows);
}

// A text of nominal size n is rasterised at (int)(n x scale) pixels.
TEST_F(GlyphTextTest, TheTextScaleSetsThePixelSize) {
    struct scale_case {
        int size;
        float scale;
        int pixels;
    };
    const scale_case cases[] = {{14, 1.0f, 14}, {14, 1.5f, 21}, {14, 1.1f, 15}, {16, 0.99f, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " x " << c.scale);
        const auto b = pixel_box(text("H", 10, 40, 0, 0, c.size, c.scale));
        const auto g = font.render_char(c.pixels, 'H');
        EXPECT_EQ(b.x1 - b.x0, g.width);
        EXPECT_EQ(b.y1 - b.y0, g.rows);
    }
}

TEST_F(GlyphTextTest, GlyphsAreRasterisedOncePerPixelSize) {
    const auto& first = renderer->get_glyph(14, 'H');
    EXPECT_EQ(&renderer->get_glyph(14, 'H'), &first);
    EXPECT_EQ(first.advance, font.render_char(14, 'H').advance_pixels * 64);

    const int textures = d3d11::testing::call_count("create_texture2d");
    text("HHH", 10, 30);
    text("H H", 10, 50);
    EXPECT_EQ(d3d11::testing::call_count("create_texture2d"), textures);
    text("H", 10, 30, 0, 0, 14, 1.5f); // a new size makes a new entry
    EXPECT_EQ(d3d11::testing::call_count("create_texture2d"), textures + 1);
    EXPECT_EQ(&renderer->get_glyph(14, 'H'), &first);
}

} // namespace
