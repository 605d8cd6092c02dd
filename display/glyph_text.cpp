// Glyph text: the font file, glyph rasterising and caching, glyph quads and draw_text.
#include "display/glyph_text.h"

#include "display/display_log.h"
#include "display/renderer.h"
#include "platform/os/small_file.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

namespace {

// One FreeType library for the process, made on the first font load and released at exit.
// Opening and closing faces goes through the same mutex, because FreeType does not allow
// two threads to do that on one library at once.
struct freetype_library {
    std::mutex mutex;
    FT_Library library = nullptr;
    ~freetype_library() {
        if (library)
            FT_Done_FreeType(library);
    }
};

freetype_library& freetype() {
    static freetype_library instance;
    return instance;
}

// The path of the font file the system uses for "Arial" (a metric-compatible font where
// Arial itself is not installed); empty when there is none.
std::string arial_font_file() {
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
    if (!pattern)
        return path;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

} // namespace

fontFace::fontFace() {
    // Where the font data comes from is the system's font configuration; the messages are
    // those of the steps they stand for.
    if (!FcInit())
        log_and_throw("Could not get memory device context.");
    const auto path = arial_font_file();
    if (path.empty())
        log_and_throw("Count not create font.");
    const os::small_file_t file = os::read_small_file(path, os::file_kind_t::font);
    if (file.status == os::small_file_t::status_t::refused)
        log_and_throw("The font {} is not read: {}", path, file.why);
    if (!file.read())
        log_and_throw("Font data query returned wrong size.");
    if (file.text.empty())
        log_and_throw("Font has null size");
    data.assign(file.text.begin(), file.text.end());

    auto& ft = freetype();
    std::lock_guard lock(ft.mutex);
    if (!ft.library && FT_Init_FreeType(&ft.library) != 0) {
        ft.library = nullptr;
        log_and_throw("Error occured during library initialization.");
    }
    if (FT_New_Memory_Face(ft.library, data.data(), FT_Long(data.size()), 0, &face) != 0) {
        face = nullptr;
        log_and_throw("Could not open face.");
    }
}

fontFace::~fontFace() {
    if (face) {
        auto& ft = freetype();
        std::lock_guard lock(ft.mutex);
        FT_Done_Face(face);
    }
}

glyphMetrics& displayRenderer::get_glyph(int pixelSize, char c) {
    auto& sized = m_glyph_metrics[pixelSize];
    if (const auto found = sized.find(c); found != sized.end())
        return found->second;

    FT_Face face = m_font.face;
    if (FT_Set_Pixel_Sizes(face, FT_UInt(pixelSize), FT_UInt(pixelSize)) != 0)
        log_and_throw("Error setting the char size.");
    // Widened as a signed value: bytes 128 to 255 find no character and give glyph 0, the
    // font's missing-glyph shape.
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(long(c)));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0)
        log_and_throw("Error loading glyph.");

    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const auto width = int32_t(bitmap.width);
    const auto rows = int32_t(bitmap.rows);
    if (width > 0 && rows > 0) {
        m_glyph_texture.reset();
        m_glyph_texture = make_texture(uint32_t(width), uint32_t(rows), false);
        // White texels whose alpha is the coverage: the tint gives the colour.
        std::vector<uint8_t> texels(size_t(width) * size_t(rows) * 4, 255);
        for (int32_t y = 0; y < rows; ++y) {
            const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
            for (int32_t x = 0; x < width; ++x)
                texels[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3] = row[x];
        }
        bind_texture(m_glyph_views[pixelSize][c], m_glyph_texture, width, texels.data());
    }
    auto& metrics = sized[c];
    metrics = {width, rows, slot->bitmap_left, slot->bitmap_top, int32_t(slot->advance.x)};
    return metrics;
}

void displayRenderer::draw_glyph(char c, const quad_points& positions, const quad_points& texcoords, float red,
                                 float green, float blue, int pixelSize) {
    create_color_buffer(m_text_color_buffer, red, green, blue, 1.0f);
    m_text_color_buffer.reset(); // the binding keeps it alive until it is replaced
    set_quad_vertices(positions, texcoords);
    static constexpr uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    set_index_buffer(indices, 6);
    bind_view(m_glyph_views[pixelSize][c]);
    bind_sampler(m_sampler_text);
    set_topology(d3d11::primitive_topology::triangle_list);
    issue_draw(6);
    bind_default_tint();
}

text_bounds draw_text(displayRenderer& renderer, int view_width, int view_height, float text_scale, std::string text,
                      double x, double y, int size, int orientation, unsigned flags, const float* color) {
    const double px = 2.0 / view_width;
    const double py = 2.0 / view_height;
    const int pixel_size = int(float(size) * text_scale);

    // Measure first: every glyph is loaded before anything is drawn.
    int total = 0, max_rows = 0, max_descent = 0;
    for (const char c : text) {
        const auto& m = renderer.get_glyph(pixel_size, c);
        total += m.advance / 64;
        max_rows = std::max(max_rows, m.rows);
        max_descent = std::max(max_descent, m.rows - m.bearingY);
    }

    const bool vertical = orientation == 1;
    if (!vertical) {
        if (flags & TEXT_ALIGN_CENTER)
            x -= total / 2.0 * px;
        else if (flags & TEXT_ALIGN_RIGHT)
            x -= total * px;
        if (flags & TEXT_ALIGN_TOP)
            y -= max_rows * py;
        else if (flags & TEXT_ALIGN_BOTTOM)
            y += max_descent * py;
        else if (flags & TEXT_ALIGN_MIDDLE)
            y -= max_rows / 2.0 * py;
    } else {
        if (flags & TEXT_ALIGN_CENTER)
            x += max_rows / 2.0 * px;
        else if (flags & TEXT_ALIGN_RIGHT)
            x -= max_descent * px;
        else if (flags & TEXT_ALIGN_LEFT)
            x += max_rows * px;
        if (flags & TEXT_ALIGN_TOP)
            y -= total * py;
        else if ((flags & (TEXT_ALIGN_BOTTOM | TEXT_ALIGN_MIDDLE)) == TEXT_ALIGN_MIDDLE)
            y -= total / 2.0 * py;
    }
    // Every glyph starts on a whole pixel.
    x = std::ceil(x / px) * px;
    y = std::ceil(y / py) * py;

    text_bounds bounds{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                       -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    const float red = color[0], green = color[1], blue = color[2];
    for (const char c : text) {
        const auto m = renderer.get_glyph(pixel_size, c);
        double left, bottom, right, top;
        quad_points texcoords;
        if (!vertical) {
            left = x + m.bearingX * px;
            bottom = y - (m.rows - m.bearingY) * py;
            right = left + m.width * px;
            top = bottom + m.rows * py;
            texcoords = {{{1, 0}, {1, 1}, {0, 1}, {0, 0}}};
            // NOLINTNEXTLINE(bugprone-integer-division): the advance is in 1/64 pixel; whole pixels on purpose
            x += (m.advance / 64) * px;
        } else {
            // A quarter turn counter-clockwise: the glyph's rows run along x.
            left = x - m.bearingY * px;
            bottom = y + m.bearingX * py;
            right = left + m.rows * px;
            top = bottom + m.width * py;
            texcoords = {{{1, 1}, {0, 1}, {0, 0}, {1, 0}}};
            // NOLINTNEXTLINE(bugprone-integer-division): the advance is in 1/64 pixel; whole pixels on purpose
            y += (m.advance / 64) * py;
        }
        const quad_points positions = {{{float(right), float(top)},
                                        {float(right), float(bottom)},
                                        {float(left), float(bottom)},
                                        {float(left), float(top)}}};
        bounds.minX = std::min(bounds.minX, left);
        bounds.minY = std::min(bounds.minY, bottom);
        bounds.maxX = std::max(bounds.maxX, right);
        bounds.maxY = std::max(bounds.maxY, top);
        renderer.draw_glyph(c, positions, texcoords, red, green, blue, pixel_size);
    }
    return bounds;
}
